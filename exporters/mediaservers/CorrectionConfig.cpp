/*
 * Builds the index of a correction package in memory and hands it to the file writer in one piece.
 * The public fields steer which elements and channel attributes text emits, and surfaceFiles
 * decides between the surface files and the frustum or cutting files with a warpmap. An export run
 * reports channel files it could not produce through leftOut or notWritten, which fill a set of
 * names that text consults. Those reports therefore have to come before write, or the index would
 * still name the files.
 */
#include "exporters/mediaservers/CorrectionConfig.h"

#include "core/database/ProjectorData.h"
#include "core/project/Logging.h"
#include "exporters/Exporter.h"
#include "exporters/general/ExportFile.h"

#include <QFileInfo>

namespace {

// What a text stream writes for a double by default: %g with 6 significant digits, C locale.
QByteArray g(double value)
{
    // Six significant digits, so 2.123456789 is written as 2.12346 and 2.2 stays 2.2.
    return QByteArray::number(value, 'g', 6);
}

QByteArray element(const char* name, const QByteArray& value)
{
    // The value goes in unescaped; the callers pass numbers and fixed text, which hold no markup
    // characters.
    return QByteArray("\t<") + name + '>' + value + "</" + name + ">\n";
}

} // namespace

bool CorrectionConfig::surfaceFiles() const
{
    if (mode == Exporter::ModeReserved)
        return true;
    // Dynamic warping also turns mode 0 into surface output, because just the 2D and projection
    // mapping modes are excluded here.
    return variant == Variant::Unity && dynamicWarping && mode != Exporter::Mode2D
        && mode != Exporter::ModeProjectionMapping;
}

QByteArray CorrectionConfig::text(const std::vector<ProjectorData>& projectors, double projectGamma) const
{
    const bool unity = variant == Variant::Unity;
    const bool twoD = unity && mode == Exporter::Mode2D;
    const bool surface = surfaceFiles();
    // The 2D type exists for Unity alone: an orvantaSDK config in 2D mode gets type 0 and names
    // frustum files. The two conditions cannot both hold, since surfaceFiles is false for Unity in
    // 2D.
    const int type = twoD ? 2 : surface ? 1 : 0;

    QByteArray out("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ovCorrection>\n");
    out += element("type", QByteArray::number(type));
    out += element("gamma", g(projectGamma));
    if (unity) {
        out += element("offset", "0,0,0");
        out += "\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and channel id -->\n";
    } else {
        out += element("input-gamma", g(inputGamma == 0.0 ? projectGamma : inputGamma));
        out += element("output-gamma", g(outputGamma == 0.0 ? projectGamma : outputGamma));
    }

    for (size_t i = 0; i < projectors.size(); ++i) {
        // List position and projector number may differ: a first record with number 5 gives id="0"
        // and "blending_5.png".
        const int p = projectors[i].num;
        QByteArray line("\t<channel id=\"" + QByteArray::number(qulonglong(i)) + '"');
        // Appends one attribute, or nothing at all when the file is listed as unwritten. The name
        // built here must equal the bare file name the export used, because the lookup compares
        // whole names.
        const auto file = [&](const char* attribute, const char* prefix, const char* suffix) {
            const QString name
                = QString::fromLatin1(prefix) + QString::number(p) + QString::fromLatin1(suffix);
            if (unwritten.contains(name))
                return;
            line += QByteArray(" ") + attribute + "=\"" + name.toUtf8() + '"';
        };
        if (shading)
            file("blending", unity ? "blending_" : "shading_", ".png");
        if (secondaryShading && !unity)
            file("secondary-blending", "secondary_shading_", ".png");
        if (blackLevel && !(unity && mode == Exporter::ModeProjectionMapping))
            file("blacklevel", "blackLevelAdjust_", ".png");
        if (directionalShading && !unity && surface)
            file("directional-shading", "directional_shading_", ".png");
        if (surface) {
            file("shape", "shape_", unity ? ".obj" : ".csv");
            file("target", "target_", ".csv");
        } else {
            if (twoD)
                file("cutting", "cutting_", ".csv");
            else
                file("frustum", "frustum_", ".csv");
            file("warpmap", "warpmap_", ".csv");
        }
        if (unity)
            line += " display=\"" + QByteArray::number(qulonglong(i)) + "\" viewport=\"0,0,1,1\"";
        out += line + "></channel>\n";
    }
    out += "</ovCorrection>\n";
    return out;
}

bool CorrectionConfig::write(
    const QString& path, const std::vector<ProjectorData>& projectors, double projectGamma) const
{
    if (ExportFile::write(path, text(projectors, projectGamma), "Failed to open file for writing."))
        return true;
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(path);
    return false;
}

bool CorrectionConfig::leftOut(QSet<QString>& unwritten, const QString& path)
{
    // The folder is stripped so that the entry matches the names text builds: "out/shading_3.png"
    // is stored as "shading_3.png".
    unwritten.insert(QFileInfo(path).fileName());
    return false;
}

bool CorrectionConfig::notWritten(QSet<QString>& unwritten, const QString& path)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(path);
    return leftOut(unwritten, path);
}
