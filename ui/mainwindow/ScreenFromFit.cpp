/*
 * Moves shapes between measurements, dialogs and a screen's Mapping. One part gathers the point
 * clouds and estimated projector positions for the point-cloud editor; the others write a fitted
 * shape, assistant values or a fitting result onto a screen, or read the screen back into dialog
 * values. The writers set the shape parameters first, then the parts of the transform that belong
 * to that shape, and emit settingsChanged() last, so that listeners see the finished state.
 * Reference points enter through the import and leave through the list of surveyed points.
 */
#include "ui/mainwindow/ScreenFromFit.h"

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using amath::Avec3;

namespace {

// The record the position estimate starts from; it is never stored.
PhysicalDeviceData freshDevice()
{
    PhysicalDeviceData device;
    device.boxTop = 0;
    device.boxBottom = 200;
    device.boxFront = 100;
    device.boxBack = 100;
    return device;
}

// Copies the position alone; the target's angles, scale and pivot stay, so each caller chooses
// which parts of a pose it takes over.
void takePosition(const amath::Ctransform3D& from, amath::Ctransform3D& to)
{
    to.setPos(from.getPos());
}

void takeAngles(const amath::Ctransform3D& from, amath::Ctransform3D& to)
{
    // Set angle by angle, which leaves the target's position and scale as they were.
    to.setHeading(from.getHeading());
    to.setPitch(from.getPitch());
    to.setBank(from.getBank());
}

} // namespace

ScreenCloudSources collectScreenSources(SorelProjectKestrel& project)
{
    ScreenCloudSources sources;
    const QDir body(project.getPath().body);
    for (const ProjectorData& record : project.projectors) {
        std::vector<amath::Avec2<int>> pixels;
        std::vector<Avec3<double>> points;
        project.getCoordPairs(record.num, pixels, points, project.tarvikMode, false);
        PhysicalDeviceData device = freshDevice();
        // Reads the pairs and leaves its estimate in the temporary device record, from which the
        // position is taken below. It has to run before the points are moved into the result.
        FrustumGenerator::findProjectorPosition(record, device, points, pixels, false);
        const Avec3<double> position(device.pos_x, device.pos_y, device.pos_z);
        const QString scan = body.filePath(QStringLiteral("scan3d_%1.pcd").arg(record.num));
        // A scan file takes precedence over measured pairs; a projector with neither adds nothing
        // to the result.
        if (QFileInfo::exists(scan)) {
            sources.scanFiles << scan;
            // Pushed together with the file name, so that index i of both lists means the same
            // projector.
            sources.scanPositions.push_back(position);
        } else if (!points.empty()) {
            sources.measured.push_back({ record.num, std::move(points), position });
        }
    }
    return sources;
}

bool applyFittedShape(const FittedShape& shape, Mapping& screen)
{
    const amath::Ctransform3D& fitted = shape.shapeTransform;
    amath::Ctransform3D& transform = screen.transform;
    switch (shape.fittingType) {
    case FittedShape::Plane:
        screen.setMappingType(Mapping::Orthographic);
        screen.plane.width = { shape.planeXMin, shape.planeXMax };
        screen.plane.height = { shape.planeZMin, shape.planeZMax };
        // The plane goes through the origin of its own frame; the fitted transform taken over
        // below places it in the world.
        screen.plane.distance = 0.0;
        break;
    case FittedShape::Cylinder:
        screen.setMappingType(Mapping::Cylindrical);
        screen.cylinder.radius = shape.cylinderRadius;
        screen.cylinder.height = { shape.cylinderHeightMin, shape.cylinderHeightMax };
        screen.cylinder.headingMin = shape.cylinderHeadingMin;
        screen.cylinder.headingMax = shape.cylinderHeadingMax;
        break;
    case FittedShape::Sphere:
        screen.setMappingType(Mapping::SphericalLongLat);
        // The plain sphere is filled as well as the long/lat one, since assistantValues() reads
        // its dome radius and lower pitch from there.
        screen.sphere.radius = shape.sphereRadius;
        screen.sphere.pitchMin = shape.spherePitchMin;
        screen.sphereLongLat.radius = shape.sphereRadius;
        screen.sphereLongLat.pitchMin = shape.spherePitchMin;
        screen.sphereLongLat.pitchMax = shape.spherePitchMax;
        screen.sphereLongLat.headingMin = shape.sphereHeadingMin;
        screen.sphereLongLat.headingMax = shape.sphereHeadingMax;
        break;
    case FittedShape::Mesh:
        screen.setMappingType(Mapping::ReferenceMesh);
        screen.setMesh(shape.mesh);
        break;
    default:
        // Leaves before the transform is touched and without a signal.
        return false;
    }
    takePosition(fitted, transform);
    takeAngles(fitted, transform);
    // For the other shapes the fitted scale is part of the result, whereas a plane's size is
    // already given by its extents.
    if (shape.fittingType != FittedShape::Plane)
        transform.setScale(fitted.getScale());
    emit screen.settingsChanged();
    return true;
}

QString importPointsTitle()
{
    return QStringLiteral("Import Points");
}

QString importPointsWarning()
{
    return QStringLiteral("Too many or no points selected. Please select up to 100 points.");
}

bool appendImportedPoints(std::vector<TcontrolPoint>& list, const std::vector<Avec3<double>>& points)
{
    // Checked before anything is appended, so an import is taken whole or not at all: 100 points
    // pass, 101 are refused.
    if (points.empty() || points.size() > size_t(kMaxImportedPoints))
        return false;
    // Starting at -1 makes the first code 0 for an empty list. With codes 3 and 7 present, the
    // next two points get 8 and 9, and gaps are not filled.
    int largest = -1;
    for (const TcontrolPoint& point : list)
        largest = std::max(largest, point.code);
    for (const Avec3<double>& p : points) {
        TcontrolPoint point;
        point.code = ++largest;
        point.x = p.x;
        point.y = p.y;
        point.z = p.z;
        // The coordinates are known already, so the point counts as surveyed and fittingPoints()
        // includes it.
        point.newPoint = false;
        list.push_back(point);
    }
    return true;
}

QString screenAssistantTitle()
{
    return QStringLiteral("Screen Assistant");
}

QString screenAssistantWarning()
{
    return QStringLiteral("The current screen typ is not supported.");
}

bool assistantSupports(int screenType)
{
    // Relies on the numeric order of the Mapping types: whatever is numbered between these two is
    // accepted.
    return screenType >= Mapping::Orthographic && screenType <= Mapping::ReferenceMesh;
}

std::vector<int> assistantTypes()
{
    return { Mapping::Orthographic, Mapping::Cylindrical, Mapping::SphericalLongLat };
}

int assistantPreselection(int screenType)
{
    const std::vector<int> offered = assistantTypes();
    // A polar sphere, for example, is not among the offered types and yields -1.
    return std::find(offered.begin(), offered.end(), screenType) != offered.end() ? screenType : -1;
}

AssistantValues assistantValues(const Mapping& screen)
{
    // All groups are filled whatever the screen's type, so the values of the other shapes are at
    // hand when the user switches.
    AssistantValues v;
    // Only the width survives, not where it lies: an extent of 0 to 4000 becomes 4000, and
    // applyAssistantValues() writes it back as -2000 to 2000.
    v.plane_width = screen.plane.width.max - screen.plane.width.min;
    v.plane_height = screen.plane.height.max - screen.plane.height.min;
    // The lower edge is kept beside the height, so a vertical extent of -500 to 1500 becomes
    // bottom -500 and height 2000 and can be restored exactly.
    v.plane_bottom = screen.plane.height.min;
    v.cylinder_radius = screen.cylinder.radius;
    v.cylinder_height = screen.cylinder.height.max - screen.cylinder.height.min;
    v.cylinder_bottom = screen.cylinder.height.min;
    v.cylinder_angle = screen.cylinder.headingMax - screen.cylinder.headingMin;
    v.dome_radius = screen.sphere.radius;
    v.dome_pitchMin = screen.sphere.pitchMin;
    v.dome_posZ = screen.transform.getPos().z;
    v.sphere_radius = screen.sphereLongLat.radius;
    v.sphere_pitchMin = screen.sphereLongLat.pitchMin;
    v.sphere_pitchMax = screen.sphereLongLat.pitchMax;
    v.sphere_heading = screen.sphereLongLat.headingMax - screen.sphereLongLat.headingMin;
    v.sphere_posZ = screen.transform.getPos().z;
    return v;
}

bool applyAssistantValues(int screenType, const AssistantValues& v, Mapping& screen)
{
    // Plane and cylinder carry their vertical offset in the height extent and stay at the origin;
    // only the sphere changes z.
    Avec3<double> position(0.0, 0.0, 0.0);
    switch (screenType) {
    case Mapping::Orthographic:
        screen.setMappingType(screenType);
        screen.plane.height = { v.plane_bottom, v.plane_bottom + v.plane_height };
        screen.plane.width = { -v.plane_width / 2.0, v.plane_width / 2.0 };
        screen.plane.distance = 0.0;
        break;
    case Mapping::Cylindrical:
        screen.setMappingType(screenType);
        screen.cylinder.radius = v.cylinder_radius;
        screen.cylinder.height = { v.cylinder_bottom, v.cylinder_bottom + v.cylinder_height };
        // The opening is centred on heading 0: an angle of 120 gives -60 to 60.
        screen.cylinder.headingMin = -v.cylinder_angle / 2.0;
        screen.cylinder.headingMax = v.cylinder_angle / 2.0;
        break;
    case Mapping::SphericalLongLat:
        screen.setMappingType(screenType);
        screen.sphereLongLat.radius = v.sphere_radius;
        screen.sphereLongLat.pitchMin = v.sphere_pitchMin;
        screen.sphereLongLat.pitchMax = v.sphere_pitchMax;
        screen.sphereLongLat.headingMin = -v.sphere_heading / 2.0;
        screen.sphereLongLat.headingMax = v.sphere_heading / 2.0;
        position.z = v.sphere_posZ;
        break;
    default:
        return false;
    }
    amath::Ctransform3D& transform = screen.transform;
    // Replaces the whole pose. Position, turn, pivot and scale that the screen had before are
    // lost, because the values describe an upright, unscaled shape.
    transform.setPos(position);
    transform.setPivot(0.0, 0.0, 0.0);
    transform.setScale(1.0, 1.0, 1.0);
    transform.setHeading(0.0);
    transform.setPitch(0.0);
    transform.setBank(0.0);
    emit screen.settingsChanged();
    return true;
}

QString screenFittingTitle()
{
    return QStringLiteral("Screen Fitting");
}

QString screenFittingWarning()
{
    return QStringLiteral("Current Screentype not supported");
}

bool fittingSupports(int screenType)
{
    return screenType < Mapping::ReferenceMesh;
}

FittingValues fittingPreset(const Mapping& screen)
{
    FittingValues preset;
    const int type = screen.getMappingType();
    if (type == Mapping::Cylindrical || type == Mapping::SphericalPolar
        || type == Mapping::SphericalLongLat) {
        // A plane leaves this false and its transform at the default.
        preset.presetTransform = true;
        preset.transform = screen.transform;
    }
    if (type == Mapping::Cylindrical) {
        preset.cylinderRadius = screen.cylinder.radius;
        preset.cylinderHeight = screen.cylinder.height.max - screen.cylinder.height.min;
    } else if (type == Mapping::SphericalPolar) {
        preset.sphereRadius = screen.sphere.radius;
    } else if (type == Mapping::SphericalLongLat) {
        preset.sphereRadius = screen.sphereLongLat.radius;
    }
    return preset;
}

int fittingTypeIndex(int screenType)
{
    switch (screenType) {
    case Mapping::Orthographic:
    case Mapping::Cylindrical:
        // The index follows from the numeric values of these two types, so renumbering them in
        // Mapping would shift it. Both sphere types share index 2.
        return screenType - 1;
    case Mapping::SphericalPolar:
    case Mapping::SphericalLongLat:
        return 2;
    default:
        return -1;
    }
}

std::vector<Avec3<double>> fittingPoints(const std::vector<TcontrolPoint>& points)
{
    std::vector<Avec3<double>> surveyed;
    for (const TcontrolPoint& point : points)
        if (!point.newPoint)
            surveyed.emplace_back(point.x, point.y, point.z);
    return surveyed;
}

void applyFittingResult(const FittingValues& result, Mapping& screen)
{
    amath::Ctransform3D& transform = screen.transform;
    // The screen's own type selects the branch and is not changed, unlike in the other two
    // writers.
    switch (screen.getMappingType()) {
    case Mapping::Orthographic:
        screen.plane.width = { -1000.0, 1000.0 };
        screen.plane.height = { -1000.0, 1000.0 };
        screen.plane.distance = 0.0;
        takePosition(result.transform, transform);
        takeAngles(result.transform, transform);
        break;
    case Mapping::Cylindrical:
        screen.cylinder.radius = result.cylinderRadius;
        // A height of 3000 becomes -1500 to 1500, so the former lower edge is not kept and the
        // position stands for the middle of the cylinder.
        screen.cylinder.height = { -result.cylinderHeight / 2.0, result.cylinderHeight / 2.0 };
        takePosition(result.transform, transform);
        takeAngles(result.transform, transform);
        break;
    case Mapping::SphericalPolar:
        screen.sphere.radius = result.sphereRadius;
        takePosition(result.transform, transform);
        // Spheres take the scale but keep the screen's angles; planes and cylinders do the
        // reverse.
        transform.setScale(result.transform.getScale());
        break;
    case Mapping::SphericalLongLat:
        screen.sphereLongLat.radius = result.sphereRadius;
        takePosition(result.transform, transform);
        transform.setScale(result.transform.getScale());
        break;
    default:
        break;
    }
    emit screen.settingsChanged();
}
