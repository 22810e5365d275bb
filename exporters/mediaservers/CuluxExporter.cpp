/*
 * Exports warp meshes, frustum descriptions and blend masks per projector, and keeps the settings
 * that steer this. The mode picks one of two paths: run3d works from view records and
 * camera-to-projector functions, run2d from the cutting rectangles on the content plane. Both
 * iterate over a copy of the projector records, collect failures in one flag and go on with the
 * next projector. The list pbInfos is paired with the project's records by position, so
 * onProjectorCountChanged runs after construction, after loading and on the project's
 * databaseChanged signal.
 */
#include "exporters/mediaservers/CuluxExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ProjectorRows.h"
#include "exporters/general/ExportFile.h"
#include "exporters/mediaservers/DirectXMesh.h"
#include "exporters/mediaservers/widgets/CuluxEditor.h"

using amath::Avec2;

namespace {

// Handed to the blend generators of both paths, so 3D and 2D masks are requested with the same
// component value.
constexpr int kAllComponents = 0xFFFF;
constexpr int kGreyPng = 2;

// Gives the warning only; the caller has to clear its own result flag.
void noWarpFunction(int projector)
{
    qCWarning(lcExporters).noquote() << QStringLiteral(
        "Projector %1 has no warp function; its Pandoras Box meshes are left out.")
                                            .arg(projector);
}

} // namespace

CuluxExporter::CuluxExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : Exporter(parent, project_, mode_)
    , numericId(numericId_)
{
    exportPath
        = project ? joinPath(project->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project)
        connect(project, &SorelProjectBase::databaseChanged, this, &CuluxExporter::onProjectorCountChanged);
    // The signal covers later changes only, so the list is matched to the existing records once by
    // hand.
    onProjectorCountChanged();
}

CuluxExporter::~CuluxExporter() = default;

float CuluxExporter::pixelsPerUnit(int resX) const
{
    // Mode 0 scales with the projector: 1920 pixels give 1920 / 16 = 120 pixels per unit. Any
    // other mode ignores resX: the default of 8.333333 units per 1000 pixels also gives about 120,
    // so a 3840 pixel projector then spans 32 units instead of 16.
    return unitTranslationMode == 0 ? float(resX / 16.0) : float(1000.0 / double(unitsPer1000px));
}

void CuluxExporter::setPBInfo(int index, const PBInfo& info)
{
    // The index is a list position, not a projector number. The negative test must come before the
    // conversion to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= int(pbInfos.size()))
        return;
    change(pbInfos[size_t(index)], info);
}

std::vector<PBResolution> CuluxExporter::getPBResolutions() const
{
    // Same order as the projector records, so entry i belongs to entry i of pbInfos; empty without
    // a project.
    std::vector<PBResolution> resolutions;
    if (project)
        for (const ProjectorData& projector : project->projectors)
            resolutions.push_back({ projector.res_x, projector.res_y });
    return resolutions;
}

void CuluxExporter::onProjectorCountChanged()
{
    // The callback takes nothing over from the projector record, and settingsChanged is emitted
    // only when the helper returns true.
    if (followProjectorCount(pbInfos, project, [](PBInfo&, const ProjectorData&) {}))
        emit settingsChanged();
}

void CuluxExporter::readFromXML(qtXmlSettings& settings)
{
    // Flags are read as integers; any value other than 0 counts as true.
    const auto flag = [&](const char* key, bool fallback) {
        return settings.getValue(QString::fromLatin1(key), int(fallback)) != 0;
    };
    const auto number = [&](const char* key, double fallback) {
        return float(settings.getValue(QString::fromLatin1(key), fallback));
    };
    // A missing key gives an empty path here, not the "export" folder the constructor sets.
    exportPath = settings.getValue(QStringLiteral("exportPath"), QString());
    warping = flag("warping", true);
    shading = flag("shading", true);
    bla = flag("bla", true);
    contentWidth = number("contentWidth", 16.0);
    contentHeight = number("contentHeight", 10.0);
    camDistance = number("camDistance", 25.0);
    pbIP = settings.getValue(QStringLiteral("pbIP"), QStringLiteral("127.0.0.1"));
    pbDomain = settings.getValue(QStringLiteral("pbDomain"), 0);
    pbAutomation = flag("pbAutomation", false);
    invertY = flag("invertY", false);
    pixels = flag("pixels", false);
    unitTranslationMode = settings.getValue(QStringLiteral("unit"), 1);
    // The fallback 1000 / 120 is the 8.333333 of the member's initial value.
    unitsPer1000px = number("unitsPer1000px", 1000.0 / 120.0);
    // The rows below are appended, so without this a second load would leave the old entries in
    // front of the new ones.
    pbInfos.clear();
    readRowGroup(settings, QStringLiteral("pbs"), QStringLiteral("pb"), [&](int, const QDomElement& e) {
        PBInfo info;
        info.siteID = qtXmlSettings::parseInt(e.attribute(QStringLiteral("siteID")));
        info.domainID = qtXmlSettings::parseInt(e.attribute(QStringLiteral("domainID")));
        pbInfos.push_back(info);
    });
    // The stored rows may stem from a different number of projectors, so this has to come after
    // they are read.
    onProjectorCountChanged();
}

void CuluxExporter::writeToXML(qtXmlSettings& settings)
{
    // The keys must stay the same as in readFromXML; a key changed on one side makes the next load
    // fall back to its default.
    settings.setValue(QStringLiteral("exportPath"), exportPath);
    settings.setValue(QStringLiteral("warping"), warping);
    settings.setValue(QStringLiteral("shading"), shading);
    settings.setValue(QStringLiteral("bla"), bla);
    settings.setValue(QStringLiteral("contentWidth"), contentWidth);
    settings.setValue(QStringLiteral("contentHeight"), contentHeight);
    settings.setValue(QStringLiteral("camDistance"), camDistance);
    settings.setValue(QStringLiteral("pbIP"), pbIP);
    settings.setValue(QStringLiteral("pbDomain"), pbDomain);
    settings.setValue(QStringLiteral("pbAutomation"), pbAutomation);
    settings.setValue(QStringLiteral("invertY"), invertY);
    settings.setValue(QStringLiteral("pixels"), pixels);
    settings.setValue(QStringLiteral("unit"), unitTranslationMode);
    settings.setValue(QStringLiteral("unitsPer1000px"), unitsPer1000px);
    writeRowGroup(settings, QStringLiteral("pbs"), QStringLiteral("pb"), pbInfos,
        [](QDomElement& e, const PBInfo& info) {
            e.setAttribute(QStringLiteral("siteID"), info.siteID);
            e.setAttribute(QStringLiteral("domainID"), info.domainID);
        });
}

QWidget* CuluxExporter::getControlWidget()
{
    // Created without a parent, so the caller has to give the editor one or delete it.
    return new CuluxEditor(this, nullptr);
}

bool CuluxExporter::writeMesh(const QString& path, const std::vector<Avec2<double>>& positions,
    const std::vector<Avec2<double>>& texcoords, int columns, int rows, int width, int height)
{
    return writeDirectXMesh(path, positions, texcoords, columns, rows, width, height);
}

bool CuluxExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    return is3dPath() ? run3d(*project_) : run2d(*project_);
}

bool CuluxExporter::run3d(SorelProject& project_)
{
    bool ok = true;
    // A copy: the generators may refresh the project's caches.
    const std::vector<ProjectorData> records = project_.projectors;
    for (const ProjectorData& projector : records) {
        const int n = projector.num;
        const ViewData view = project_.getViewData(n);
        if (warping) {
            // Without a function only the mesh is skipped; the frustum text and the mask of this
            // projector are still written.
            const math::Interpolation* function = project_.getTransformationCamToProj(n);
            if (!function) {
                noWarpFunction(n);
                ok = false;
            } else {
                // This generator fills the grid first and the warped points second, the reverse of
                // the one in run2d. Both lists have the same type, so swapping them would compile
                // and exchange positions and texture coordinates.
                std::vector<Avec2<double>> grid, warped;
                WarpingGenerator::generateUVWarpingBasic(projector.dim_x, projector.dim_y, 0, function, grid,
                    warped, Avec2<double>(0, 0), Avec2<double>(1, 1));
                // With &= the call on the right runs even when ok is already false, so one failed
                // file does not stop the later ones; && would skip them.
                ok &= writeMesh(ExportFile::path(exportPath, QStringLiteral("warping_%1.X"), n), warped, grid,
                    projector.dim_x, projector.dim_y, projector.res_x, projector.res_y);
            }
        }
        ok &= writeFrustumText(ExportFile::path(exportPath, QStringLiteral("frustum_%1.txt"), n), view,
            projector.res_x, projector.res_y);
        if (shading) {
            const BlendGenerators& generators = BlendGenerators::current();
            // Only the two modes of is3dPath get here, so anything but projection mapping means
            // the 3D mode.
            const auto& generate = mode == ModeProjectionMapping ? generators.cameraPM : generators.camera3d;
            // The mask is generated at the full pixel resolution, while the mesh above uses the
            // coarser-or-equal grid dimensions dim_x and dim_y.
            const cv::Mat mask = generate(project_, n, projector.res_x, projector.res_y, kAllComponents);
            ok &= ShadingGeneratorCV::saveBlendImage(
                mask, exportPath, QStringLiteral("shading_%1").arg(n), kGreyPng);
        }
    }
    return ok;
}

bool CuluxExporter::run2d(SorelProject& project_)
{
    const std::vector<ProjectorData> records = project_.projectors;
    // Looks for a rotated cutting rectangle before any file is written, so that cancelling leaves
    // the folder as it was.
    for (const ProjectorData& projector : records) {
        if (project_.getMappingData(projector.num).angle == 0.0)
            continue;
        // With the default content size of 16 by 10 a rotated rectangle raises the question; with
        // 10 by 10 the export goes on unasked.
        if (contentWidth != contentHeight) {
            const QString text = tr("Rotated cutting rectangles are only supported for 1:1 content size.\n"
                                    "Use Extras->Layout Cutting Rectangles to set zero rotation or adapt "
                                    "the the content size.\n"
                                    "Do you want continue export?");
            if (UserPrompt::ask(UserPrompt::Icon::Warning, tr("Pandoras Box Exporter"), text,
                    UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel)
                != UserPrompt::Ok)
                return false;
        }
        // The first rotated projector settles the matter, so the question appears at most once per
        // run.
        break;
    }

    bool ok = true;
    // The unit square as a 2 x 2 grid, row by row. Used below as both positions and texture
    // coordinates, it makes the layer mesh a plain unwarped quad.
    const std::vector<Avec2<double>> corners { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (const ProjectorData& projector : records) {
        const int n = projector.num;
        const MappingData mapping = project_.getMappingData(n);
        if (warping) {
            // A missing function drops both the warping and the layer mesh; the frustum text still
            // follows.
            if (!mapping.imageToProj) {
                noWarpFunction(n);
                ok = false;
            } else {
                std::vector<Avec2<double>> warped, grid;
                WarpingGenerator::generateVertexWarpingCutted(projector.dim_x, projector.dim_y,
                    Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
                    Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), warped, grid,
                    Avec2<double>(1, 1));
                ok &= writeMesh(ExportFile::path(exportPath, QStringLiteral("warping_%1.X"), n), warped, grid,
                    projector.dim_x, projector.dim_y, projector.res_x, projector.res_y);
                ok &= writeMesh(ExportFile::path(exportPath, QStringLiteral("layer_%1.X"), n), corners,
                    corners, 2, 2, projector.res_x, projector.res_y);
            }
        }
        ok &= writeFrustumText(ExportFile::path(exportPath, QStringLiteral("frustum_%1.txt"), n), mapping,
            projector.res_x, projector.res_y);
    }
    // One call handles the masks for the whole project, so it stands after the loop. The "%1"
    // stays unfilled here, unlike in run3d, where the number is inserted per projector.
    if (shading)
        ok &= ShadingGeneratorCV::exportBlendingCut2d(
            project_, exportPath, kGreyPng, kAllComponents, QStringLiteral("shading_%1"));
    return ok;
}
