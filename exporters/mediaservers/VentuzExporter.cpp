/*
 * Writes up to four kinds of output per project into the export folder: a warp mesh for each
 * projector, one text file with all camera frustums, blend images and black-level images. Each
 * kind has its own switch, stored with the settings, and run() works through them in that order.
 * In 2D the geometry comes from each projector's cutting rectangle; otherwise it comes from its
 * view and its camera-to-projector transformation. A failed item makes the overall result false
 * but does not stop the items after it.
 */
#include "exporters/mediaservers/VentuzExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ExportFile.h"
#include "exporters/mediaservers/widgets/Ventuz2dEditor.h"
#include "exporters/mediaservers/widgets/Ventuz3dEditor.h"

#include <QDir>

#include <cmath>

using amath::Avec2;

VentuzExporter::VentuzExporter(int numericId_, QObject* parent, SorelProject* project_, int mode_)
    : ColladaExporter(numericId_, parent, project_, mode_)
{
}

VentuzExporter::~VentuzExporter() = default;

// Keys absent from the settings switch every output on and set the three lengths to 10. The key
// names must stay the same as in writeToXML, or saved values are silently replaced by these
// defaults.
void VentuzExporter::readFromXML(qtXmlSettings& settings)
{
    ColladaExporter::readFromXML(settings);
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    frustum = settings.getValue(QStringLiteral("frustum"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    contentWidth = float(settings.getValue(QStringLiteral("contentWidth"), 10.0));
    contentHeight = float(settings.getValue(QStringLiteral("contentHeight"), 10.0));
    // frustumBlock divides by this in 2D, so it has to be non-zero there, and in the same unit as
    // the content size.
    camDistance = float(settings.getValue(QStringLiteral("camDistance"), 10.0));
}

void VentuzExporter::writeToXML(qtXmlSettings& settings)
{
    ColladaExporter::writeToXML(settings);
    settings.setValue(QStringLiteral("warping"), warping);
    settings.setValue(QStringLiteral("frustum"), frustum);
    settings.setValue(QStringLiteral("shading"), shading);
    settings.setValue(QStringLiteral("bla"), bla);
    settings.setValue(QStringLiteral("contentWidth"), contentWidth);
    settings.setValue(QStringLiteral("contentHeight"), contentHeight);
    settings.setValue(QStringLiteral("camDistance"), camDistance);
}

QWidget* VentuzExporter::getControlWidget()
{
    if (twoD())
        return new Ventuz2dEditor(this);
    return new Ventuz3dEditor(this);
}

// The frustum text has no place for the rectangle's angle: frustumBlock uses only its size and
// centre, whereas writeMesh does pass the angle on. Hence the question to the user.
bool VentuzExporter::acceptRotatedCutting(SorelProject& project_)
{
    for (const ProjectorData& projector : std::vector<ProjectorData>(project_.projectors)) {
        // An exact comparison, so even a tiny remaining angle counts as rotated.
        if (project_.getMappingData(projector.num).angle == 0.0)
            continue;
        const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning, tr("Ventuz Exporter"),
            tr("Cutting rectangles must be unrotated for Ventuz Frustum export work properly.\n"
               "Use Extras->Layout Cutting Rectangles to fix this problem.\n"
               "Do you want continue export?"),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel);
        // The first rotated rectangle settles it for all projectors, so the user is asked once per
        // export at most.
        return answer == UserPrompt::Ok;
    }
    return true;
}

// Fills positions and uvs from the warp function on an nx by ny grid and writes them as one mesh
// file. The grid size comes from the mapping in 2D and from the projector record otherwise.
bool VentuzExporter::writeMesh(SorelProject& project_, const ProjectorData& projector)
{
    const QString file = QDir(exportPath).filePath(QStringLiteral("ShapingData_%1.dae").arg(projector.num));
    std::vector<Avec2<double>> positions, uvs;
    int nx = projector.dim_x;
    int ny = projector.dim_y;
    if (twoD()) {
        const MappingData mapping = project_.getMappingData(projector.num);
        nx = mapping.gridColumns;
        ny = mapping.gridRows;
        if (mapping.imageToProj && nx >= 1 && ny >= 1)
            WarpingGenerator::generateVertexWarpingCutted(nx, ny,
                Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
                Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), positions, uvs,
                Avec2<double>(1, 1));
    } else if (const math::Interpolation* warp = project_.getTransformationCamToProj(projector.num)) {
        // This generator takes uvs before positions, the reverse of the 2D call above; both are
        // vectors of the same type, so the compiler would not notice a swap.
        if (nx >= 1 && ny >= 1)
            WarpingGenerator::generateUVWarpingBasic(
                nx, ny, 0, warp, uvs, positions, Avec2<double>(0, 0), Avec2<double>(1, 1));
    }
    // Still empty when there was no warp function or the grid had a side below 1, since the
    // generators were then not called. The warning names this projector and run() goes on with the
    // next.
    if (positions.empty()) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Projector %1 has no warp function or a warp grid of %2 x %3; %4 is left out.")
                   .arg(projector.num)
                   .arg(nx)
                   .arg(ny)
                   .arg(file);
        return false;
    }
    // nx and ny must be the values the points were generated with, as they describe how the flat
    // lists form a grid.
    return writeWarpingDAE(file, positions, uvs, nx, ny, projector.num);
}

// Size and centre describe the picture on a plane at distance 1 from the camera, in both modes: 2D
// divides lengths by the camera distance, 3D takes tangents of the view angles.
QByteArray VentuzExporter::frustumBlock(SorelProject& project_, const ProjectorData& projector) const
{
    double x = 0, y = 0, z = 0, pan = 0, tilt = 0, roll = 0;
    double width = 0, height = 0, centreX = 0, centreY = 0;
    if (twoD()) {
        const MappingData mapping = project_.getMappingData(projector.num);
        const double distance = camDistance;
        // The 2D camera sits in front of the content's middle and looks straight at it, so x, y
        // and the three angles stay 0.
        z = -distance;
        // With content width and distance both 10, a rectangle of width 0.5 centred at 0.75 gives
        // a width of 0.5 * 10 / 10 = 0.5 and a centre of (0.75 - 0.5) * 10 / 10 = 0.25.
        width = mapping.width * double(contentWidth) / distance;
        height = mapping.height * double(contentHeight) / distance;
        centreX = (mapping.centreX - 0.5) * double(contentWidth) / distance;
        // The mapping's y runs downwards and is turned over first: a centre at 0.25, above the
        // middle, gives (0.75 - 0.5), a positive offset.
        centreY = ((1.0 - mapping.centreY) - 0.5) * double(contentHeight) / distance;
    } else {
        const ViewData view = project_.getViewData(projector.num);
        // Ventuz is y up: the record's y and z change places, millimetres become metres.
        x = double(view.x) * 0.001;
        y = double(view.z) * 0.001;
        z = double(view.y) * 0.001;
        pan = -double(view.heading);
        tilt = view.pitch;
        roll = view.roll;
        const auto tangent = [](float degrees) { return std::tan(math::degToRadPiFirst(degrees)); };
        // Left and bottom are negated to become signed positions on the plane. Left and right of
        // 45 degrees give -1 and 1, so width 2 and centre 0; left 0 and right 45 give width 1 and
        // centre 0.5, an off-axis frustum.
        const double right = tangent(view.right), left = tangent(-view.left);
        const double top = tangent(view.top), bottom = tangent(-view.bottom);
        width = right - left;
        height = top - bottom;
        centreX = (right + left) * 0.5;
        centreY = (top + bottom) * 0.5;
    }
    const auto f = ExportFile::fixed;
    QByteArray text;
    text += QByteArray::fromStdString(projector.name) + " (" + QByteArray::fromStdString(projector.ip) + ':'
        + QByteArray::number(projector.port) + ", " + QByteArray::number(projector.res_x) + 'x'
        + QByteArray::number(projector.res_y) + ")\n";
    text += "---------------------------------\n";
    text += "Camera:\n";
    text += "\tPosition: \n";
    text += "\t\tx: " + f(x, 3) + "\n\t\ty: " + f(y, 3) + "\n\t\tz: " + f(z, 3) + '\n';
    text += "\tDirection: \n";
    text += "\t\tpan: " + f(pan, 2) + "\n\t\ttilt: " + f(tilt, 2) + "\n\t\troll: " + f(roll, 2) + '\n';
    text += '\n';
    text += "Perspective Projection:\n";
    text += "\tSize: \n";
    text += "\t\twidth: " + f(width, 7) + "\n\t\theight: " + f(height, 7) + '\n';
    text += "\tCenter: \n";
    text += "\t\tx: " + f(centreX, 7) + "\n\t\ty: " + f(centreY, 7) + '\n';
    text += "\tDepth Range: \n";
    // Fixed text in both modes; the camera distance and the content size do not affect the depth
    // range.
    text += "\t\tnear: 1\n\t\tfar: 10000\n";
    text += '\n';
    return text;
}

// Without a project, or when the user cancels the question in 2D, it returns false before any file
// is written.
bool VentuzExporter::run(SorelProject* project_)
{
    if (!project_)
        return false;
    if (twoD() && !acceptRotatedCutting(*project_))
        return false;
    // A copy: sampling may rebuild the project's caches.
    const std::vector<ProjectorData> records = project_->projectors;
    // Combined with &= and not &&, so the call on the right runs even after an earlier failure and
    // every projector gets its turn.
    bool ok = true;
    if (warping) {
        for (const ProjectorData& projector : records)
            ok &= writeMesh(*project_, projector);
    }
    if (frustum) {
        // The blocks of all projectors are collected first and the file is written once, in the
        // order of the records.
        QByteArray text;
        for (const ProjectorData& projector : records)
            text += frustumBlock(*project_, projector);
        const QString file = QDir(exportPath).filePath(QStringLiteral("frustum_values.txt"));
        if (!ExportFile::write(file, text, "Failed to open file for writing.")) {
            qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(file);
            ok = false;
        }
    }
    if (shading) {
        // The placeholder is passed on unfilled, unlike the mesh and black-level names, which get
        // their projector number in this class.
        const QString pattern = QStringLiteral("blending_%1");
        ok &= twoD() ? ShadingGeneratorCV::exportBlendingCut2d(*project_, exportPath, 1, 255, pattern)
                     : ShadingGeneratorCV::exportBlendingCamera3d(*project_, exportPath, 1, 255, pattern);
    }
    if (bla) {
        for (const ProjectorData& projector : records) {
            // Made at the projector's own resolution, one image per projector.
            const cv::Mat mask = BlendGenerators::current().blackLevel(
                *project_, projector.num, true, projector.res_x, projector.res_y, true);
            ok &= ShadingGeneratorCV::saveBlendImage(
                mask, exportPath, QStringLiteral("blackLevelAdjust_%1").arg(projector.num), 1);
        }
    }
    return ok;
}
