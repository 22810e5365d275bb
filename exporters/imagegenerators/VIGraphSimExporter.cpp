/*
 * Stores the switches of one export and turns a project into a folder of files per projector.
 * run() copies the projector records, makes all folders, and then goes through shapes, target
 * rectangles, blend masks and black-level images, one kind at a time over all projectors. The
 * folder list and the record list share one index, which is how each step finds where to write. A
 * failed file only clears the result, so the later files are still tried. The same members are
 * loaded and saved by the XML methods and edited through the widget.
 */
#include "exporters/imagegenerators/VIGraphSimExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/ViewData.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/imagegenerators/widgets/VIGraphSimEditor.h"

#include <QDir>

namespace {

using amath::Avec2;
using amath::Avec3;

} // namespace

VIGraphSimExporter::VIGraphSimExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    // Only composes the path and creates nothing on disk: a project in "D:/sim" gives
    // "D:/sim/export". Without a project the path stays empty until it is set or read.
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

VIGraphSimExporter::~VIGraphSimExporter() = default;

// Assigns the members directly instead of through the setters, so the setters' change() is not run
// for a load.
void VIGraphSimExporter::readFromXML(qtXmlSettings& settings)
{
    // The fallback 1 makes a missing switch count as on, and a stored number other than 0 also
    // reads as on.
    const auto flag = [&](const char* key) { return settings.getValue(QString::fromLatin1(key), 1) != 0; };
    shape = flag("exportShape");
    blending = flag("exportBlending");
    shading = flag("exportShading");
    clipping = flag("exportClipping");
    uniformity = flag("exportUniformity");
    blackLevelAdjust = flag("blackLevelAdjust");
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    targetRect = flag("exportTargetRect");
    distance = settings.getValue(QStringLiteral("distance"), 0.0);
    overscan = settings.getValue(QStringLiteral("overscan"), 1.05);
}

// The keys have to stay the same as in readFromXML: a key renamed on one side only would silently
// load as its fallback there.
void VIGraphSimExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("exportShape"), shape);
    settings.setValue(QStringLiteral("exportBlending"), blending);
    settings.setValue(QStringLiteral("exportShading"), shading);
    settings.setValue(QStringLiteral("exportClipping"), clipping);
    settings.setValue(QStringLiteral("exportUniformity"), uniformity);
    settings.setValue(QStringLiteral("blackLevelAdjust"), blackLevelAdjust);
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("exportTargetRect"), targetRect);
    settings.writeTag(QStringLiteral("distance"), qtXmlSettings::formatDouble(distance));
    settings.writeTag(QStringLiteral("overscan"), qtXmlSettings::formatDouble(overscan));
}

QWidget* VIGraphSimExporter::getControlWidget()
{
    // The two modes refused here are the ones run() refuses as well, so a change to the supported
    // modes has to touch both places.
    if (mode == ModeProjectionMapping)
        return refusalLabel(tr("PM mode not supported."));
    if (mode == Mode2D)
        return refusalLabel(tr("2D mode not supported."));
    // Created without a parent, so Qt deletes it only once the caller has given it one.
    return new VIGraphSimEditor(this, nullptr);
}

bool VIGraphSimExporter::run(SorelProject* project_)
{
    // Tested before the project, so a refused mode returns without a warning even when the project
    // is null.
    if (mode == Mode2D || mode == ModeProjectionMapping)
        return false;
    if (!project_) {
        qCWarning(lcExporters) << "VI-GraphSim export without a project";
        return false;
    }
    SorelProject& p = *project_;
    // A copy: sampling may rebuild the project's caches.
    const std::vector<ProjectorData> records = p.projectors;
    // Holds one entry per record in the same order. A folder that fails ends the run, so past this
    // loop index i is valid in both lists.
    std::vector<QString> folders;
    for (const ProjectorData& record : records) {
        // Projector number 3 writes to "IG_3". The numbers have to be distinct, as two equal ones
        // would share a folder and overwrite each other's files.
        const QString name = QStringLiteral("IG_%1").arg(record.num);
        QDir folder(exportPath);
        // mkpath also creates missing parents and succeeds on an existing folder, so repeated
        // exports work. A failed cd leaves the directory where it was, so the warning still
        // composes the wanted path.
        if (!folder.mkpath(name) || !folder.cd(name)) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Could not make the folder %1").arg(folder.filePath(name));
            return false;
        }
        folders.push_back(folder.path());
    }
    const auto path
        = [&](size_t i, const char* name) { return QDir(folders[i]).filePath(QLatin1String(name)); };
    bool ok = true;

    if (shape) {
        // Fetched once before the loop and shared by all projectors.
        math::InterpolationBuilder* builder = p.getInterpolationBuilder(SorelProject::FULL_MESH, true);
        for (size_t i = 0; i < records.size(); ++i) {
            const ProjectorData& record = records[i];
            const QString file = path(i, "shape.csv");
            std::vector<Avec3<double>> vertices;
            std::vector<Avec2<double>> uvs;
            const bool built = p.getFullMesh(record.num, record.dim_x, record.dim_y, vertices, uvs, builder,
                Avec2<double>(0, 0), Avec2<double>(1, 1));
            // An empty vertex list counts as no mesh even when the call reports success, so no
            // empty shape file is written.
            if (!built || vertices.empty()) {
                qCWarning(lcExporters).noquote()
                    << QStringLiteral("Projector %1 has no full mesh; %2 not written")
                           .arg(record.num)
                           .arg(file);
                ok = false;
                continue;
            }
            if (!GenericAdvanced3dExporter::writeShapeCSV(file, vertices, uvs, record.dim_x, record.dim_y))
                ok = ExportFile::notWritten(file);
        }
    }

    if (targetRect)
        for (size_t i = 0; i < records.size(); ++i) {
            const QString file = path(i, "target.csv");
            const GenericAdvanced3dExporter::TargetRectangle target
                = GenericAdvanced3dExporter::targetRectangle(
                    p.getViewData(records[i].num), distance, overscan);
            if (!GenericAdvanced3dExporter::writeTargetRectangleCSV(
                    file, target.centre, target.orientation, target.size))
                ok = ExportFile::notWritten(file);
        }

    // saveBlendImage warns about an image it could not write.
    const BlendGenerators& generators = BlendGenerators::current();
    if (shading) {
        // These three switches matter for the blend mask alone. With all of them off, the mask is
        // still generated and saved, since only the shading switch skips the file.
        const int flags = BlendGenerators::flags(blending, clipping, uniformity);
        for (size_t i = 0; i < records.size(); ++i) {
            const ProjectorData& record = records[i];
            // Images are made at the projector's res_x by res_y, while the shape above uses the
            // dim_x by dim_y grid.
            const cv::Mat mask
                = generators.projector3d(p, record.num, record.res_x, record.res_y, flags, false);
            // The &= keeps an earlier failure when a later image succeeds, and unlike && it does
            // not short-circuit, so the save is tried even after ok has become false.
            ok &= ShadingGeneratorCV::saveBlendImage(mask, folders[i], QStringLiteral("blending"), 1);
        }
    }
    // Independent of the shading switch: the black-level image is written even when no blend mask
    // is.
    if (blackLevelAdjust)
        for (size_t i = 0; i < records.size(); ++i) {
            const ProjectorData& record = records[i];
            const cv::Mat mask = generators.blackLevel(p, record.num, true, record.res_x, record.res_y, true);
            ok &= ShadingGeneratorCV::saveBlendImage(mask, folders[i], QStringLiteral("blackLevelAdjust"), 1);
        }
    // A project without projectors gets here with ok still true, having made no folder and no
    // file.
    return ok;
}
