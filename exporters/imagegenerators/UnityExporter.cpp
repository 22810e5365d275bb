/*
 * Exports warp, surface, frustum, cutting and image files for Unity, with a config.xml that
 * indexes them. run picks the writers by mapping mode, adds the blend and black level images in
 * every mode and writes config.xml last. The per-projector writers share the set unwritten: a file
 * that has no data or cannot be written is entered there, the loop goes on with the next
 * projector, and config.xml leaves that file out. That is why the configuration has to follow all
 * other steps. Failures along the way make the result false without ending the run.
 */
#include "exporters/imagegenerators/UnityExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/ViewData.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/imagegenerators/widgets/UnityEditor.h"
#include "exporters/mediaservers/CorrectionConfig.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

using amath::Avec2;
using amath::Avec3;

const char* const kTitle = "Unity Export";

// For a file that cannot be produced because its input is absent: logs the reason and enters the
// path in unwritten. The callers assign the returned value to their ok flag, so it has to stay a
// failure value.
bool missing(QSet<QString>& unwritten, int num, const char* what, const QString& path)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Projector %1 has no %2; %3 not written")
                                            .arg(num)
                                            .arg(QLatin1String(what))
                                            .arg(path);
    return CorrectionConfig::leftOut(unwritten, path);
}

} // namespace

// Dynamic warping starts switched on in ModeReserved alone; readFromXML uses the same rule for a
// missing tag, and the two should change together.
UnityExporter::UnityExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , dynamicWarping(mode_ == ModeReserved)
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

UnityExporter::~UnityExporter() = default;

void UnityExporter::setCuttingTransform(const amath::Ctransform2D& value)
{
    // The comparison is exact, so the smallest difference counts as a change, while setting an
    // equal transform emits nothing and cannot start a loop between an editor and this object.
    const amath::Ctransform2D& t = cuttingTransform;
    if (t.getPos() == value.getPos() && t.getPivot() == value.getPivot() && t.getScale() == value.getScale()
        && t.getRot() == value.getRot())
        return;
    // The copy takes the seven parameters and leaves its matrices to be rebuilt.
    cuttingTransform = value;
    // Emitted after the assignment, so a slot that reads the transform back gets the new value.
    emit settingsChanged();
}

void UnityExporter::readFromXML(qtXmlSettings& settings)
{
    const auto read = [&](const char* key, bool fallback) {
        // Switches are stored as numbers: the fallback is turned into 1 or 0, and any value other
        // than 0 reads as on.
        return settings.getValue(QString::fromLatin1(key), fallback ? 1 : 0) != 0;
    };
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    shading = read("exportShading", true);
    blackLevelAdjust = read("blackLevelAdjust", true);
    const QString tag = QStringLiteral("cuttingTransform");
    // The switch is an attribute of the tag itself, so it is read from the level above, before the
    // tag is entered.
    cuttingTransformEnabled = settings.getAttribute(tag, QStringLiteral("enabled"), 0) != 0;
    // Without the tag the switch falls back to off, but the transform keeps the values it had
    // before loading.
    if (settings.tagExists(tag)) {
        // The object returned by enter has to live as long as the nested reads and end with this
        // block; the settings after it belong to the parent level again.
        const auto inCuttingTransform = settings.enter(tag);
        cuttingTransform.readFromXML(settings);
    }
    dynamicWarping = read("dynamicWarping", mode == ModeReserved);
    distance = settings.getValue(QStringLiteral("distance"), 0.0);
    overscan = settings.getValue(QStringLiteral("overscan"), 1.05);
}

void UnityExporter::writeToXML(qtXmlSettings& settings)
{
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("exportShading"), shading);
    settings.setValue(QStringLiteral("blackLevelAdjust"), blackLevelAdjust);
    const QString tag = QStringLiteral("cuttingTransform");
    // The tag has to exist before its attribute is set and before it is entered below.
    settings.ensureTag(tag);
    settings.setAttribute(tag, QStringLiteral("enabled"), cuttingTransformEnabled ? 1 : 0);
    {
        // The braces limit the nested level to the transform; without them the three settings
        // below would be written while still inside cuttingTransform.
        const auto inCuttingTransform = settings.enter(tag);
        cuttingTransform.writeToXML(settings);
    }
    settings.setValue(QStringLiteral("dynamicWarping"), dynamicWarping);
    settings.writeTag(QStringLiteral("distance"), qtXmlSettings::formatDouble(distance));
    settings.writeTag(QStringLiteral("overscan"), qtXmlSettings::formatDouble(overscan));
}

QWidget* UnityExporter::getControlWidget()
{
    // No mode is refused, as run has a branch for each of them; the editor is told which one it
    // serves.
    return new UnityEditor(this, nullptr, mode);
}

// Writes the files of the surface-based output in two passes, first a mesh per projector, then a
// target rectangle per projector. The passes are independent: a projector without a mesh still
// gets its rectangle, and only the missing file is entered in unwritten.
bool UnityExporter::writeSurfaces(
    SorelProject& p, const std::vector<ProjectorData>& records, QSet<QString>& unwritten)
{
    bool ok = true;
    // Fetched once and handed to getFullMesh for every projector.
    math::InterpolationBuilder* builder = p.getInterpolationBuilder(SorelProject::FULL_MESH, true);
    for (const ProjectorData& record : records) {
        const QString file = ExportFile::path(exportPath, QStringLiteral("shape_%1.obj"), record.num);
        std::vector<Avec3<double>> vertices;
        std::vector<Avec2<double>> uvs;
        // A successful call that yields no vertices counts as missing too, so no empty shape file
        // is written.
        if (!p.getFullMesh(record.num, record.dim_x, record.dim_y, vertices, uvs, builder,
                Avec2<double>(0, 0), Avec2<double>(1, 1))
            || vertices.empty()) {
            ok = missing(unwritten, record.num, "full mesh", file);
            continue;
        }
        // Project coordinates, as the target rectangles.
        if (!GenericAdvanced3dExporter::writeShapeOBJ(file, vertices, uvs, record.dim_x, record.dim_y,
                { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, false, false))
            ok = CorrectionConfig::notWritten(unwritten, file);
    }
    for (const ProjectorData& record : records) {
        const QString file = ExportFile::path(exportPath, QStringLiteral("target_%1.csv"), record.num);
        // The rectangle comes from the projector's view; the distance and overscan settings affect
        // this file and nothing else in the export.
        const GenericAdvanced3dExporter::TargetRectangle target
            = GenericAdvanced3dExporter::targetRectangle(p.getViewData(record.num), distance, overscan);
        if (!GenericAdvanced3dExporter::writeTargetRectangleCSV(
                file, target.centre, target.orientation, target.size))
            ok = CorrectionConfig::notWritten(unwritten, file);
    }
    return ok;
}

// Writes one warp map per projector and, outside the 2D mode, one frustum file. The mode decides
// which function is sampled: the image mapping in 2D, projector to ideal in projection mapping,
// projector to camera otherwise.
bool UnityExporter::writeWarpMaps(
    SorelProject& p, const std::vector<ProjectorData>& records, QSet<QString>& unwritten)
{
    const bool pm = mode == ModeProjectionMapping;
    bool ok = true;
    for (const ProjectorData& record : records) {
        const QString file = ExportFile::path(exportPath, QStringLiteral("warpmap_%1.csv"), record.num);
        std::vector<Avec2<double>> grid, values;
        if (mode == Mode2D) {
            // The copy keeps projToImage alive while the generator below works with the bare
            // pointer.
            const MappingData md = p.getMappingData(record.num);
            // An absent function or a grid without columns or rows leaves nothing to sample; the
            // projector is skipped and the others go on.
            if (!md.projToImage || md.gridColumns < 1 || md.gridRows < 1) {
                ok = missing(unwritten, record.num, "mapping data", file);
                continue;
            }
            WarpingGenerator::generateUVWarpingCutted(md.gridColumns, md.gridRows,
                Avec2<double>(md.centreX, md.centreY), md.angle, Avec2<double>(md.width, md.height),
                md.projToImage.get(), grid, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
        } else {
            const math::Interpolation* warp
                = pm ? p.getTransformationProjToIdeal(record.num) : p.getTransformationProjToCam(record.num);
            if (!warp || record.dim_x < 1 || record.dim_y < 1) {
                ok = missing(unwritten, record.num, "warp function", file);
                continue;
            }
            WarpingGenerator::generateUVWarpingBasic(
                record.dim_x, record.dim_y, 0, warp, grid, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
        }
        if (!GenericExporter::writeWarpingCSV(file, grid, values, record.dim_x, record.dim_y))
            ok = CorrectionConfig::notWritten(unwritten, file);
    }
    // The 2D mode has no frustum files, so the second pass is for the other modes alone.
    if (mode == Mode2D)
        return ok;
    // Goes through all projectors again, including those whose warp map was left out above.
    for (const ProjectorData& record : records) {
        const QString file = ExportFile::path(exportPath, QStringLiteral("frustum_%1.csv"), record.num);
        // Projection mapping takes the frustum from the physical device data, the other modes from
        // the projector's view.
        const bool written = pm
            ? GenericExporter::writeFrustumCSV(file, p.getPhysicalDeviceData(record.num, true))
            : GenericExporter::writeFrustumCSV(file, p.getViewData(record.num));
        if (!written)
            ok = CorrectionConfig::notWritten(unwritten, file);
    }
    return ok;
}

// Exports the screen meshes twice: converted to Unity's axes into the assets folder, and in
// project coordinates into the export folder. It does not take the unwritten set, so a failure
// here shows in the result but not in config.xml.
bool UnityExporter::writeScreenMeshes(SorelProject& p)
{
    const QString assets = QDir(exportPath).filePath(QStringLiteral("assets"));
    // mkpath also creates missing parents, the export folder among them. If the folder cannot be
    // made, the function gives up before the second export too, although that one does not use
    // assets.
    if (!QDir().mkpath(assets) || !QFileInfo(assets).isDir()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Could not create %1; no screen mesh written").arg(assets);
        return false;
    }
    // Unity's axes: x to the left of ours, y up, z our y; metres. Its texture origin is at the bottom.
    bool ok = GenericExporter::exportMappingMeshes(
        p, assets, { -1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 }, true, 0.001, true);
    // Identity axes and a scale of 1 keep the project's own coordinates here. In the call above,
    // the point (1000, 2000, 3000) becomes (-1, 3, 2).
    ok &= GenericExporter::exportMappingMeshes(
        p, exportPath, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, false, 1.0, true);
    return ok;
}

// Writes the blend masks and the black level masks at each projector's own resolution; each kind
// has its own switch, and a mask that cannot be saved does not hold up the rest.
bool UnityExporter::writeImages(
    SorelProject& p, const std::vector<ProjectorData>& records, QSet<QString>& unwritten)
{
    const BlendGenerators& generators = BlendGenerators::current();
    bool ok = true;
    if (shading)
        for (const ProjectorData& record : records) {
            // ModeReserved and Mode3D share one generator; what remains after the 2D test is
            // projection mapping.
            const cv::Mat mask = mode == ModeReserved || mode == Mode3D
                ? generators.projector3d(p, record.num, record.res_x, record.res_y, 0xFFFF, false)
                : mode == Mode2D ? generators.projector2d(p, record.num, record.res_x, record.res_y, 0xFFFF)
                                 : generators.projectorPM(p, record.num, record.res_x, record.res_y, 0xFFFF);
            // saveBlendImage gets the name without an extension, while the entry in unwritten
            // needs the .png of the finished file.
            const QString name = QStringLiteral("blending_%1").arg(record.num);
            if (!ShadingGeneratorCV::saveBlendImage(mask, exportPath, name, 1))
                ok = CorrectionConfig::leftOut(unwritten, name + QStringLiteral(".png"));
        }
    if (blackLevelAdjust)
        for (const ProjectorData& record : records) {
            // Only projection mapping has a black level generator of its own; all other modes use
            // the common one.
            const auto& generate
                = mode == ModeProjectionMapping ? generators.blackLevelPM : generators.blackLevel;
            const cv::Mat mask = generate(p, record.num, true, record.res_x, record.res_y, true);
            const QString name = QStringLiteral("blackLevelAdjust_%1").arg(record.num);
            if (!ShadingGeneratorCV::saveBlendImage(mask, exportPath, name, 1))
                ok = CorrectionConfig::leftOut(unwritten, name + QStringLiteral(".png"));
        }
    return ok;
}

bool UnityExporter::run(SorelProject* project_)
{
    if (!project_) {
        qCWarning(lcExporters) << "Unity export without a project";
        return false;
    }
    SorelProject& p = *project_;
    // A copy: sampling may rebuild the project's caches.
    const std::vector<ProjectorData> records = p.projectors;
    // Filled by the writers below and handed to config.xml at the end.
    QSet<QString> unwritten;
    bool ok = true;

    if (mode == ModeReserved) {
        // With &= the call on the right is made even when ok is already false, so one failed step
        // does not suppress the later ones; && would skip them.
        ok &= writeSurfaces(p, records, unwritten);
    } else if (mode == ModeProjectionMapping) {
        ok &= writeWarpMaps(p, records, unwritten);
        ok &= writeScreenMeshes(p);
    } else if (mode == Mode2D) {
        ok &= writeWarpMaps(p, records, unwritten);
        ok &= GenericExporter::exportCuttingFiles(
            p, exportPath, cuttingTransformEnabled, cuttingTransform, QString::fromLatin1(kTitle));
        // The refusal wrote none of them, and config.xml names only what this run wrote.
        if (GenericExporter::cuttingRefused(p, cuttingTransformEnabled, cuttingTransform)) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Unity: rotated cutting rectangles with a non-uniform cutting scale; no "
                                  "cutting file is written and config.xml names none.");
            // Each projector's cutting file is entered under the path it would have had, which
            // keeps it out of config.xml.
            for (const ProjectorData& record : records)
                CorrectionConfig::leftOut(
                    unwritten, ExportFile::path(exportPath, QStringLiteral("cutting_%1.csv"), record.num));
        }
    } else {
        ok &= writeWarpMaps(p, records, unwritten);
        // config.xml then indexes the fourth mode's files; they have to be there.
        if (dynamicWarping)
            ok &= writeSurfaces(p, records, unwritten);
    }

    ok &= writeImages(p, records, unwritten);

    CorrectionConfig config(CorrectionConfig::Variant::Unity);
    config.mode = mode;
    config.shading = shading;
    config.blackLevel = blackLevelAdjust;
    config.dynamicWarping = dynamicWarping;
    // Copied in only now, after the last writer has added its entries; taken earlier, config.xml
    // could name files that do not exist.
    config.unwritten = unwritten;
    ok &= config.write(QDir(exportPath).filePath(QStringLiteral("config.xml")), records, p.getGamma());
    return ok;
}
