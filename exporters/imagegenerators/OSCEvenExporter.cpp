/*
 * Writes a warp and blend map, produced by DDSExporter, and an XML camera description for the
 * projectors of a 3D project. run() goes over the projectors twice, first for the maps and then
 * for the cameras, so a folder failure in the second pass leaves maps without camera files.
 * enter() makes and opens the folder before each file is written, and cameraParameters turns the
 * angles of a view into the text of the XML file.
 */
#include "exporters/imagegenerators/OSCEvenExporter.h"

#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "exporters/general/DDSExporter.h"
#include "exporters/general/ExportFile.h"
#include "exporters/imagegenerators/widgets/OSCEvenEditor.h"

#include <QDir>

#include <cmath>
#include <vector>

namespace {

QByteArray number(double value)
{
    return ExportFile::fixed(value, 7);
}

// Makes folder/(pattern with the number) with its parents and enters it; false, with a warning, when
// that fails.
bool enter(const QString& folder, const QString& pattern, int number, QDir& dir)
{
    const QString sub = pattern.arg(number);
    dir = QDir(folder);
    // The result of mkpath is not looked at: cd decides, and it also succeeds for a folder that
    // was there before. When cd fails, dir stays at the parent folder, so filePath(sub) in the
    // warning still names the folder asked for.
    dir.mkpath(sub);
    if (dir.cd(sub))
        return true;
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "OSC Even: the folder %1 could not be made; the export stops")
                                            .arg(dir.filePath(sub));
    return false;
}

} // namespace

OSCEvenExporter::OSCEvenExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : GenericExporter(parent, project_, mode_)
    , numericId(numericId_)
{
    setWarpType(3);
    setShadingType(1);
    setBlending(true);
    setClipping(true);
    setBlackLevelAdjust(false);
}

OSCEvenExporter::~OSCEvenExporter() = default;

QWidget* OSCEvenExporter::getControlWidget()
{
    if (mode != Mode3D)
        return refusalLabel(tr("2D mode not supported."));
    return new OSCEvenEditor(this, nullptr);
}

QByteArray OSCEvenExporter::cameraParameters(const ViewData& view)
{
    // The angles are divided in single precision, as the image generator's own tools do.
    const double heading = math::degToRadFloatDivided(-view.heading);
    const double pitch = math::degToRadFloatDivided(view.pitch);
    const double roll = math::degToRadFloatDivided(view.roll);
    // The tangents are the edges of the view at distance 1 from the camera; left and bottom are
    // negated to lie on the negative side. The angles have to stay under 90 degrees, beyond which
    // tan changes sign and the edges would swap sides.
    const float tL = float(std::tan(math::degToRadFactor(-double(view.left))));
    const float tR = float(std::tan(math::degToRadFactor(view.right)));
    const float tB = float(std::tan(math::degToRadFactor(-double(view.bottom))));
    const float tT = float(std::tan(math::degToRadFactor(view.top)));
    // The scale is half the distance between two edges and the shift is their midpoint. A left of
    // 0 and a right of 45 degrees give tL = 0 and tR = 1, so sx = 0.5 and tx = 0.5; with 45 on
    // both sides sx is 1 and tx is 0.
    const float sx = (tR - tL) * 0.5f;
    const float sy = (tT - tB) * 0.5f;
    const float tx = tR - sx;
    const float ty = tT - sy;

    QByteArray out;
    out += "<perpectiveCamera>\n";
    out += "\t<rotation heading=\"" + number(heading) + "\" pitch=\"" + number(pitch) + "\" roll=\""
        + number(roll) + "\"></rotation>\n";
    out += "\t<scaling x=\"" + number(sx) + "\" y=\"" + number(sy) + "\"></scaling>\n";
    out += "\t<skew x=\"0.0\" y=\"0.0\"></skew>\n";
    out += "\t<keystone x=\"0.0\" y=\"0.0\"></keystone>\n";
    out += "\t<shift x=\"" + number(tx) + "\" y=\"" + number(ty) + "\"></shift>\n";
    out += "\t<version>2</version>\n";
    out += "</perpectiveCamera>\n";
    return out;
}

bool OSCEvenExporter::run(SorelProject* project_)
{
    if (mode != Mode3D || !project_)
        return false;
    SorelProject& p = *project_;
    const std::vector<ProjectorData> records = p.projectors;
    const QString folder = getExportPath();
    bool ok = true;
    for (const ProjectorData& record : records) {
        QDir maps;
        if (!enter(folder, QStringLiteral("P%1/maps"), record.num, maps))
            return false;
        // The DDS export's own map, without black level.
        if (!DDSExporter::writeProjectorMap(
                p, record, Mode3D, maps.absoluteFilePath(QStringLiteral("combined.dds")), true, false, false))
            ok = false;
    }
    for (const ProjectorData& record : records) {
        QDir config;
        if (!enter(folder, QStringLiteral("P%1/config"), record.num, config))
            return false;
        const QString path = config.absoluteFilePath(QStringLiteral("cameraParameters.xml"));
        if (!ExportFile::write(
                path, cameraParameters(p.getViewData(record.num)), "Failed to open file for writing.")) {
            qCWarning(lcExporters).noquote() << QStringLiteral("OSC Even: could not write %1").arg(path);
            ok = false;
        }
    }
    return ok;
}
