/*
 * Exports correction data for each projector in the modes other than 2D, followed by a config.xml
 * that describes the set. run() first writes the geometry, which depends on the mode: shape and
 * target files in ModeReserved, warp maps and frustums otherwise. Blend and black-level masks come
 * next and are common to these modes. Each step adds the files it could not deliver to one set,
 * which is handed to the configuration at the end, so that step has to stay last. A failure lowers
 * the result without stopping the run.
 */
#include "exporters/mediaservers/orvantaSDKExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/mediaservers/CorrectionConfig.h"
#include "exporters/mediaservers/widgets/orvantaSDKEditor.h"

#include <QDir>
#include <QFileInfo>

namespace {

using amath::Avec2;
using amath::Avec3;

} // namespace

orvantaSDKExporter::orvantaSDKExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
    , dynamicWarping(mode_ == ModeReserved)
{
    if (project_)
        exportPath = QDir(project_->projectFolder).filePath(QStringLiteral("export"));
}

orvantaSDKExporter::~orvantaSDKExporter() = default;

void orvantaSDKExporter::readFromXML(qtXmlSettings& settings)
{
    // Flags are stored as numbers: the fallback is passed as 1 or 0, and any non-zero value reads
    // as true.
    const auto read = [&](const char* key, bool fallback) {
        return settings.getValue(QString::fromLatin1(key), fallback ? 1 : 0) != 0;
    };
    primaryShading = read("exportPrimaryShading", true);
    primaryBlending = read("exportPrimaryBlending", true);
    primaryClipping = read("exportPrimaryClipping", true);
    primaryUniformity = read("exportPrimaryUniformity", true);
    secondaryShading = read("exportSecondaryShading", false);
    secondaryBlending = read("exportSecondaryBlending", false);
    secondaryClipping = read("exportSecondaryClipping", true);
    secondaryUniformity = read("exportSecondaryUniformity", true);
    blackLevelAdjust = read("blackLevelAdjust", true);
    directionalShading = read("directionalShading", false);
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    // The fallback repeats the constructor's choice, so settings without this key still follow the
    // mode.
    dynamicWarping = read("dynamicWarping", mode == ModeReserved);
    distance = settings.getValue(QStringLiteral("distance"), 0.0);
    overscan = settings.getValue(QStringLiteral("overscan"), 1.05);
    globalInputGamma = settings.getValue(QStringLiteral("globalInputGamma"), 0.0);
    globalOutputGamma = settings.getValue(QStringLiteral("globalOutputGamma"), 0.0);
}

void orvantaSDKExporter::writeToXML(qtXmlSettings& settings)
{
    // The keys must stay equal to those in readFromXML(); a key renamed on one side alone would
    // load as its fallback, which for the first two secondary flags is off and for the other two
    // on.
    settings.setValue(QStringLiteral("exportPrimaryShading"), primaryShading);
    settings.setValue(QStringLiteral("exportPrimaryBlending"), primaryBlending);
    settings.setValue(QStringLiteral("exportPrimaryClipping"), primaryClipping);
    settings.setValue(QStringLiteral("exportPrimaryUniformity"), primaryUniformity);
    settings.setValue(QStringLiteral("exportSecondaryShading"), secondaryShading);
    settings.setValue(QStringLiteral("exportSecondaryBlending"), secondaryBlending);
    settings.setValue(QStringLiteral("exportSecondaryClipping"), secondaryClipping);
    settings.setValue(QStringLiteral("exportSecondaryUniformity"), secondaryUniformity);
    settings.setValue(QStringLiteral("blackLevelAdjust"), blackLevelAdjust);
    settings.setValue(QStringLiteral("directionalShading"), directionalShading);
    settings.writeTag(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("dynamicWarping"), dynamicWarping);
    settings.writeTag(QStringLiteral("distance"), qtXmlSettings::formatDouble(distance));
    settings.writeTag(QStringLiteral("overscan"), qtXmlSettings::formatDouble(overscan));
    settings.writeTag(QStringLiteral("globalInputGamma"), qtXmlSettings::formatDouble(globalInputGamma));
    settings.writeTag(QStringLiteral("globalOutputGamma"), qtXmlSettings::formatDouble(globalOutputGamma));
}

QWidget* orvantaSDKExporter::getControlWidget()
{
    if (mode == Mode2D)
        return refusalLabel(tr("2D mode not supported."));
    return new orvantaSDKEditor(this, nullptr);
}

// Saves one image per projector and returns false if one could not be saved. Failed paths are
// collected locally first, so a caller that does not want them can pass null for the set; run()
// passes its own so that the configuration learns of them.
bool orvantaSDKExporter::writeDirectionalShading(SorelProject* project_, QSet<QString>* unwritten)
{
    if (!project_)
        return false;
    QSet<QString> failed;
    bool ok = true;
    // Iterates over a temporary copy, which the range-for keeps alive for the whole loop, so
    // changes to the project's list meanwhile do not disturb it.
    for (const ProjectorData& record : std::vector<ProjectorData>(project_->projectors)) {
        const QString path
            = ExportFile::path(exportPath, QStringLiteral("directional_shading_%1.png"), record.num);
        const QImage image
            = readProjectorInfo(project_->findProjectorInfo(record.num), [&](const ProjectorInfo& info) {
                  // The image is 256 x 256 whatever the projector's resolution, and uses the gamma
                  // of the whole project.
                  return info.getDirectionalTweakImage(256, 256, project_->getGamma());
              });
        if (!ExportFile::saveImage(image, path))
            ok = CorrectionConfig::notWritten(failed, path);
    }
    if (unwritten)
        unwritten->unite(failed);
    return ok;
}

bool orvantaSDKExporter::run(SorelProject* project_)
{
    // 2D is refused before the project is looked at, so that case returns without a log entry,
    // while a missing project is logged.
    if (mode == Mode2D)
        return false;
    if (!project_) {
        qCWarning(lcExporters) << "orvantaSDK export without a project";
        return false;
    }
    SorelProject& p = *project_;
    // A copy: sampling may rebuild the project's caches.
    const std::vector<ProjectorData> records = p.projectors;
    // Selects the projection mapping variants throughout: the warp function, the frustum source
    // and the mask generators. The two remaining modes differ from each other only in their
    // geometry files.
    const bool pm = mode == ModeProjectionMapping;
    QSet<QString> unwritten;
    bool ok = true;
    const auto path = [&](const char* pattern, int num) {
        return ExportFile::path(exportPath, QString::fromLatin1(pattern), num);
    };

    if (mode == ModeReserved) {
        // Obtained once and shared by the mesh calls of all projectors.
        math::InterpolationBuilder* builder = p.getInterpolationBuilder(SorelProject::FULL_MESH, true);
        for (const ProjectorData& record : records) {
            const QString file = path("shape_%1.csv", record.num);
            std::vector<Avec3<double>> vertices, normals, tangents, bitangents;
            std::vector<Avec2<double>> uvs;
            const Avec2<double> from(0, 0), to(1, 1);
            // Directional shading needs normals, tangents and bitangents as well, so the mesh is
            // built by the longer overload and written by the matching one below. Both choices
            // must follow the same flag, or the extra lists would be empty when written.
            const bool built = directionalShading
                ? p.getFullMesh(record.num, record.dim_x, record.dim_y, vertices, uvs, normals, tangents,
                    bitangents, builder, from, to)
                : p.getFullMesh(record.num, record.dim_x, record.dim_y, vertices, uvs, builder, from, to);
            // A build that reports success but yields no vertices is treated like a failed one.
            // The continue skips this shape file only; the projector still gets its target file in
            // the next loop.
            if (!built || vertices.empty()) {
                qCWarning(lcExporters).noquote()
                    << QStringLiteral("Projector %1 has no full mesh; %2 not written")
                           .arg(record.num)
                           .arg(file);
                ok = CorrectionConfig::leftOut(unwritten, file);
                continue;
            }
            const bool written = directionalShading
                ? GenericAdvanced3dExporter::writeShapeCSV(
                    file, vertices, uvs, normals, tangents, bitangents, record.dim_x, record.dim_y)
                : GenericAdvanced3dExporter::writeShapeCSV(file, vertices, uvs, record.dim_x, record.dim_y);
            if (!written)
                ok = CorrectionConfig::notWritten(unwritten, file);
        }
        for (const ProjectorData& record : records) {
            const QString file = path("target_%1.csv", record.num);
            // The rectangle is derived from the projector's view together with the distance and
            // overscan settings, not from the mesh, so it does not matter here whether the shape
            // was written.
            const GenericAdvanced3dExporter::TargetRectangle target
                = GenericAdvanced3dExporter::targetRectangle(p.getViewData(record.num), distance, overscan);
            if (!GenericAdvanced3dExporter::writeTargetRectangleCSV(
                    file, target.centre, target.orientation, target.size))
                ok = CorrectionConfig::notWritten(unwritten, file);
        }
        // Runs even when ok is already false, because &= does not short-circuit, and adds its
        // failures to the same set.
        if (directionalShading)
            ok &= writeDirectionalShading(project_, &unwritten);
    } else {
        for (const ProjectorData& record : records) {
            const QString file = path("warpmap_%1.csv", record.num);
            // Projection mapping maps projector points to the ideal image, the other mode to the
            // camera view.
            const math::Interpolation* warp
                = pm ? p.getTransformationProjToIdeal(record.num) : p.getTransformationProjToCam(record.num);
            // Checked before sampling, as the generator is given the raw pointer and the grid
            // size. A projector left out here still gets a frustum file below.
            if (!warp || record.dim_x < 1 || record.dim_y < 1) {
                qCWarning(lcExporters).noquote() << QStringLiteral(
                    "Projector %1 has no warp function or a warp grid of %2 x %3; %4 not written")
                                                        .arg(record.num)
                                                        .arg(record.dim_x)
                                                        .arg(record.dim_y)
                                                        .arg(file);
                ok = CorrectionConfig::leftOut(unwritten, file);
                continue;
            }
            std::vector<Avec2<double>> grid, values;
            WarpingGenerator::generateUVWarpingBasic(
                record.dim_x, record.dim_y, 0, warp, grid, values, Avec2<double>(0, 0), Avec2<double>(1, 1));
            if (!GenericExporter::writeWarpingCSV(file, grid, values, record.dim_x, record.dim_y))
                ok = CorrectionConfig::notWritten(unwritten, file);
        }
        for (const ProjectorData& record : records) {
            const QString file = path("frustum_%1.csv", record.num);
            // Overloads of one writer: projection mapping describes the frustum by the physical
            // device, the other mode by the projector's view.
            const bool written = pm
                ? GenericExporter::writeFrustumCSV(file, p.getPhysicalDeviceData(record.num, true))
                : GenericExporter::writeFrustumCSV(file, p.getViewData(record.num));
            if (!written)
                ok = CorrectionConfig::notWritten(unwritten, file);
        }
    }

    const BlendGenerators& generators = BlendGenerators::current();
    // Writes one mask per projector at its full resolution. It is called up to twice with
    // different name patterns and flags, so the primary and secondary sets differ only in these
    // two arguments. ModeReserved takes the projector3d branch, since only projection mapping sets
    // pm.
    const auto blendSet = [&](const char* pattern, int flags) {
        for (const ProjectorData& record : records) {
            const cv::Mat mask = pm
                ? generators.projectorPM(p, record.num, record.res_x, record.res_y, flags)
                : generators.projector3d(p, record.num, record.res_x, record.res_y, flags, false);
            const QString name = QString::fromLatin1(pattern).arg(record.num);
            // The name goes in without its extension, while the entry for the configuration
            // carries ".png": projector 2 gives "shading_2" here and "shading_2.png" there.
            if (!ShadingGeneratorCV::saveBlendImage(mask, exportPath, name, 1))
                ok = CorrectionConfig::leftOut(unwritten, name + QStringLiteral(".png"));
        }
    };
    if (primaryShading)
        blendSet("shading_%1", BlendGenerators::flags(primaryBlending, primaryClipping, primaryUniformity));
    if (secondaryShading)
        blendSet("secondary_shading_%1",
            BlendGenerators::flags(secondaryBlending, secondaryClipping, secondaryUniformity));
    if (blackLevelAdjust)
        for (const ProjectorData& record : records) {
            // Both generators take the same arguments, so only the callable is chosen here. This
            // mask does not depend on the primary or secondary shading switches.
            const auto& generate = pm ? generators.blackLevelPM : generators.blackLevel;
            const cv::Mat mask = generate(p, record.num, true, record.res_x, record.res_y, true);
            const QString name = QStringLiteral("blackLevelAdjust_%1").arg(record.num);
            if (!ShadingGeneratorCV::saveBlendImage(mask, exportPath, name, 1))
                ok = CorrectionConfig::leftOut(unwritten, name + QStringLiteral(".png"));
        }

    // Filled after the export steps because unwritten is copied in here; a file that failed later
    // would be missing from it. The switches repeat what this run was asked to write, and the set
    // names what did not make it.
    CorrectionConfig config(CorrectionConfig::Variant::OrvantaSDK);
    config.mode = mode;
    config.shading = primaryShading;
    config.secondaryShading = secondaryShading;
    config.blackLevel = blackLevelAdjust;
    config.directionalShading = directionalShading;
    config.inputGamma = globalInputGamma;
    config.outputGamma = globalOutputGamma;
    config.unwritten = unwritten;
    // Written even after earlier failures, from the same copied records the files were made from,
    // so the projector list in both agrees. A failed write turns the result false as well.
    ok &= config.write(QDir(exportPath).filePath(QStringLiteral("config.xml")), records, p.getGamma());
    return ok;
}
