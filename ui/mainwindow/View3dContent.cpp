/*
 * Collects what the 3D view shows into one View3dContent of plain values and flat float arrays.
 * compute() converts the screens first and stops if one has no type; then it adds the points of
 * the selected projectors, their scans if switched on, the reference points, the triangle meshes
 * and the cameras with their footprint on the screens. Measured points, scans and meshes get their
 * colours from the same error scale in errorColour(). The helpers append to the content or clouds
 * they are handed, so the arrays that describe one item must grow together.
 */
#include "ui/mainwindow/View3dContent.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "core/workflow/CameraRay.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/view3d/ScanCloud.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The error at which the colour scale reaches red, for measured points, scans and meshes.
constexpr double kPointFullScale = 100.0;
// How far from the camera the frustum of the current position extends.
constexpr double kCurrentFrustumLength = 5000.0;

double radians(double degrees)
{
    return degrees * math::kDegToRad;
}

// The projector numbers of the rows, in row order; rows beyond the list are skipped.
std::vector<int> projectorNumbers(const SorelProjectKestrel& project, const std::vector<int>& rows)
{
    std::vector<int> numbers;
    for (const int row : rows)
        if (row >= 0 && size_t(row) < project.projectors.size())
            numbers.push_back(project.projectors[size_t(row)].num);
    return numbers;
}

void appendFloats(std::vector<float>& to, const amath::Avec3<double>& p)
{
    to.push_back(float(p.x));
    to.push_back(float(p.y));
    to.push_back(float(p.z));
}

View3dScreen screenSlot(Mapping& screen, bool current)
{
    View3dScreen slot;
    slot.transform = screen.transform;
    slot.current = current;
    if (current) {
        slot.colour[0] = 1.0f;
        slot.colour[1] = 0.75f;
        slot.colour[2] = 0.0f;
    }
    // Stores the shape with its arguments, whose meaning depends on their order, and the grid it
    // is drawn with. The copy does not check the size: slot.arguments must hold the longest list
    // below, six values.
    const auto set
        = [&slot](View3dScreen::Shape shape, std::initializer_list<double> arguments, int columns, int rows) {
              slot.shape = shape;
              std::copy(arguments.begin(), arguments.end(), slot.arguments);
              slot.columns = columns;
              slot.rows = rows;
          };
    switch (screen.getMappingType()) {
    case Mapping::Orthographic: {
        const math::Cplane& p = screen.plane;
        set(View3dScreen::Shape::Plane, { p.width.min, p.width.max, p.height.min, p.height.max, p.distance },
            9, 7);
        break;
    }
    case Mapping::Cylindrical: {
        // Lengths are passed as they are, while the headings go from degrees to radians.
        const math::Ccylinder& c = screen.cylinder;
        set(View3dScreen::Shape::Cylinder,
            { c.radius, c.height.min, c.height.max, radians(c.headingMin), radians(c.headingMax) }, 36, 16);
        break;
    }
    case Mapping::SphericalPolar:
    case Mapping::SphericalLongLat: {
        // Uses the same six-value layout as the torus, with 0 in place of its first radius.
        const math::Csphere& s
            = screen.getMappingType() == Mapping::SphericalPolar ? screen.sphere : screen.sphereLongLat;
        set(View3dScreen::Shape::Sphere,
            { 0.0, s.radius, radians(s.pitchMin), radians(s.pitchMax), radians(s.headingMin),
                radians(s.headingMax) },
            33, 17);
        break;
    }
    case Mapping::Torus: {
        const math::CTorus& t = screen.torus;
        set(View3dScreen::Shape::Torus,
            { t.radius2, t.radius, radians(t.pitchMin), radians(t.pitchMax), radians(t.headingMin),
                radians(t.headingMax) },
            33, 17);
        break;
    }
    case Mapping::ReferenceMesh: {
        const math::CMesh& mesh = screen.referenceMesh;
        slot.shape = View3dScreen::Shape::Mesh;
        slot.vertices.reserve(mesh.coords.size() * 3);
        for (const auto& v : mesh.coords)
            appendFloats(slot.vertices, v);
        // Texture coordinates are used only if there is one per vertex. Otherwise the zeros
        // assigned below stay, which keeps two floats for each vertex.
        const bool withUvs = mesh.uvs.size() == mesh.coords.size();
        slot.texCoords.assign(mesh.coords.size() * 2, 0.0f);
        if (withUvs)
            for (size_t i = 0; i < mesh.uvs.size(); ++i) {
                slot.texCoords[2 * i] = float(mesh.uvs[i].x);
                slot.texCoords[2 * i + 1] = float(mesh.uvs[i].y);
            }
        slot.indices.reserve(mesh.indices.size());
        for (const long index : mesh.indices)
            slot.indices.push_back(unsigned(index));
        break;
    }
    // Other types keep the slot's default shape but still yield a slot, so slot indices match
    // those of project.screens.
    default:
        break;
    }
    return slot;
}

// The projector's measured or Tarvik points with their errors, from the database's cache in place when it
// is valid.
void appendCoords(DbSqlite3& database, int number, bool tarvik, View3dCloud& cloud, double fullScale)
{
    const DbSqlite3::CachedCoords cached = database.cachedCoords(number, tarvik);
    if (cached.points) {
        // The cache supplies points and errors as a pair, so testing the points is enough to use
        // both.
        cloud.append(*cached.points, *cached.errors, fullScale);
        return;
    }
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> errors;
    std::vector<std::string> names;
    if (tarvik)
        database.getTarvikCoords(number, codes, points, errors, false);
    else
        database.getCoords(number, codes, points, errors, names, false);
    cloud.append(points, errors, fullScale);
}

void splitReferencePoints(
    SorelProjectKestrel& project, const View3dSelection& selection, View3dContent& content)
{
    std::vector<TcontrolPoint> points;
    project.database->getControlPoints(points);
    for (const TcontrolPoint& point : points) {
        // Group 1 holds the selected points, group 0 the rest; without a selection callback all of
        // them go to group 0.
        const int group = selection.isMarkerSelected && selection.isMarkerSelected(point.code) ? 1 : 0;
        content.referencePoints[group].emplace_back(point.x, point.y, point.z);
        // One label per point in the same group, so label i belongs to point i.
        content.referenceLabels[group] << View3dContent::referenceLabel(point.name, point.code);
    }
}

void appendScanClouds(SorelProjectKestrel& project, const std::vector<int>& numbers, View3dCloud& cloud)
{
    const QDir body(project.getPath().body);
    QStringList files;
    for (const int number : numbers) {
        const QString file = body.filePath(QStringLiteral("scan3d_%1.pcd").arg(number));
        if (QFileInfo(file).isFile())
            files << file;
    }
    // One reader serves all files; a file it cannot read is skipped and the others are still
    // shown.
    ScanCloud scan;
    for (const QString& file : files) {
        if (!scan.read(file))
            continue;
        cloud.reserve(cloud.count() + int(scan.size()));
        for (size_t i = 0; i < scan.size(); ++i) {
            float x, y, z, intensity;
            scan.point(i, x, y, z, intensity);
            // The intensity takes the place of the error, so 0 appears blue and 100 or more red.
            cloud.append(x, y, z, intensity, kPointFullScale);
        }
    }
}

void mergeMeshes(SorelProjectKestrel& project, const std::vector<int>& numbers, View3dMesh& mesh)
{
    const std::map<int, std::vector<amath::Avec3<double>>> triangles = project.getTriangles(false);
    // Three-dimensional corners of all chosen projectors in one list, in the order of the numbers;
    // a projector without triangles is passed over.
    std::vector<amath::Avec3<double>> corners;
    for (const int number : numbers) {
        const auto found = triangles.find(number);
        if (found != triangles.end())
            corners.insert(corners.end(), found->second.begin(), found->second.end());
    }
    mesh.positions.reserve(corners.size() * 3);
    mesh.indices.reserve(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        appendFloats(mesh.positions, corners[i]);
        // Corners are not shared between triangles, so the indices simply count 0, 1, 2 and so on.
        mesh.indices.push_back(unsigned(i));
    }
    // Deviations are coloured only against a single screen that is not itself a reference mesh. In
    // other cases the colours stay empty.
    if (project.screens.size() != 1 || project.screens.front()->getMappingType() == Mapping::ReferenceMesh)
        return;
    std::vector<amath::Avec2<double>> uv;
    std::vector<amath::Avec3<double>> mapped;
    project.screens.front()->map(corners, uv, mapped);
    // Corner i is compared with mapped point i, which needs equal counts; if they differ, the mesh
    // stays uncoloured.
    if (mapped.size() != corners.size())
        return;
    mesh.colours.reserve(corners.size() * 4);
    for (size_t i = 0; i < corners.size(); ++i) {
        float rgb[3];
        // The distance between a corner and its mapped point on the screen is the error: 50 lies
        // halfway along the scale and appears green.
        View3dContent::errorColour((corners[i] - mapped[i]).length(), kPointFullScale, rgb);
        mesh.colours.insert(mesh.colours.end(), { rgb[0], rgb[1], rgb[2], 0.0f });
    }
}

void placeCameras(SorelProjectKestrel& project, const View3dSelection& selection, View3dContent& content)
{
    const bool tarvik = project.tarvikMode;
    const std::vector<int> positions = project.database->getPositions(tarvik);
    // Positions that share a camera share its border, which is undistorted once.
    std::map<const CameraCalibration*, std::vector<amath::Avec2<double>>> borders;
    // Counts the projectors as well, although the camera list gets entries for the positions only.
    content.cameraSlotCount = int(project.projectors.size() + positions.size());
    // Each pass adds exactly one camera, even without pose or calibration, so that entry k stays
    // the position in row k, which is how the current row is matched.
    for (size_t k = 0; k < positions.size(); ++k) {
        View3dCamera camera;
        camera.current = int(k) == selection.currentPositionRow;
        amath::Avec3<double> translation, rotation, angles;
        std::string cameraId;
        // Without a pose the entry keeps its default transform and serves only to hold the row's
        // place.
        if (!project.database->getCal(positions[k], translation, rotation, angles, cameraId, tarvik)) {
            content.cameras.push_back(camera);
            continue;
        }
        camera.transform.setPos(translation);
        camera.transform.setHeading(angles.x);
        camera.transform.setPitch(angles.y);
        camera.transform.setBank(angles.z);
        const CalibratedCamera* device = project.getCamera(cameraId);
        const std::shared_ptr<CameraCalibration> model = device ? device->calibration : nullptr;
        if (!model) {
            // The pose is known but there is no calibration to derive a frustum or footprint from.
            camera.rebuildGlyph = false;
            content.cameras.push_back(camera);
            continue;
        }
        if (camera.current) {
            // Taken without its sign, since a negative focal length would swap left with right and
            // bottom with top.
            const double f = std::abs(model->getFocalLength());
            const double w = model->camParam.xp_max * model->camParam.dxp;
            const double h = model->camParam.yp_max * model->camParam.dyp;
            // Similar triangles scale the half image size to the frustum's far end: a width of 36
            // and a focal length of 24 give 0.5 * 36 / 24 * 5000 = 3750 to each side.
            camera.left = -0.5 * w / f * kCurrentFrustumLength;
            camera.right = 0.5 * w / f * kCurrentFrustumLength;
            camera.bottom = -0.5 * h / f * kCurrentFrustumLength;
            camera.top = 0.5 * h / f * kCurrentFrustumLength;
            camera.distance = kCurrentFrustumLength;
        } else {
            std::fill(camera.colour, camera.colour + 3, 0.4f);
        }
        content.cameras.push_back(camera);
        // Keyed by the address of the calibration, so positions share an entry only if they use
        // the same object.
        auto border = borders.find(model.get());
        if (border == borders.end())
            border = borders.emplace(model.get(), View3dContent::undistortedBorder(*model)).first;
        // The hits of all positions go into one list, with nothing to tell which camera a point
        // came from.
        View3dContent::appendFootprint(
            project.screens, CameraRay(model, translation, angles), border->second, content.footprint);
    }
}

} // namespace

void View3dCloud::reserve(int points)
{
    // Takes a number of points and reserves three floats for each, both for coordinates and for
    // colours.
    positions.reserve(size_t(points) * 3);
    colours.reserve(size_t(points) * 3);
}

void View3dCloud::append(
    const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors, double fullScale)
{
    // Points without an error, or errors without a point, at the end of the longer list are
    // ignored.
    const size_t n = std::min(points.size(), errors.size());
    // Serves as the offset into both arrays, which requires that they have equal length on entry;
    // both append functions keep it so.
    const size_t at = positions.size();
    positions.resize(at + 3 * n);
    colours.resize(at + 3 * n);
    // Taken after the resize, which may move the storage.
    float* p = positions.data() + at;
    float* c = colours.data() + at;
    for (size_t i = 0; i < n; ++i, p += 3, c += 3) {
        p[0] = float(points[i].x);
        p[1] = float(points[i].y);
        p[2] = float(points[i].z);
        View3dContent::errorColour(errors[i], fullScale, c);
    }
}

void View3dCloud::append(double x, double y, double z, double error, double fullScale)
{
    positions.insert(positions.end(), { float(x), float(y), float(z) });
    const size_t at = colours.size();
    colours.resize(at + 3);
    View3dContent::errorColour(error, fullScale, &colours[at]);
}

void View3dContent::errorColour(double error, double fullScale, float rgb[3])
{
    // QColor keeps hues in hundredths of a degree, so a table of those steps gives its colours exactly,
    // without building a QColor for each of a million points.
    constexpr int kHueSteps = 36000;
    // Built on the first call and kept for the rest of the run, three floats per step. The extra
    // step is needed because a hue of 1.0 gives index 36000.
    static const std::vector<float> table = [] {
        std::vector<float> colours;
        colours.reserve(3 * (kHueSteps + 1));
        for (int i = 0; i <= kHueSteps; ++i) {
            const QColor c = QColor::fromHsvF(double(i) / kHueSteps, 1.0, 1.0, 1.0);
            colours.insert(colours.end(), { float(c.redF()), float(c.greenF()), float(c.blueF()) });
        }
        return colours;
    }();
    // Error 0 gives hue 0.6666 (blue), half of fullScale 0.3333 (green), and fullScale or more is
    // held at 0 (red). Negative errors run past blue and stop at 1.0, which is red again. The
    // clamps keep the table index in range.
    const double hue = std::min(1.0, std::max(0.0, 0.6666 * (1.0 - error / fullScale)));
    const float* entry = &table[3 * size_t(qRound(hue * kHueSteps))];
    std::copy(entry, entry + 3, rgb);
}

QString View3dContent::referenceLabel(const std::string& name, int code)
{
    // The code is inserted into the translated part only, so a %1 within the name stays as it is.
    // Name P with code 7 reads "P 7".
    return QString::fromStdString(name) + QCoreApplication::translate("MainWindowKestrel", " %1").arg(code);
}

std::vector<amath::Avec2<double>> View3dContent::undistortedBorder(const CameraCalibration& model)
{
    // Pixel count times pixel size gives the extent of the image in the model's own units, centred
    // on 0 in the samples below.
    const double w = model.camParam.xp_max * model.camParam.dxp;
    const double h = model.camParam.yp_max * model.camParam.dyp;
    constexpr int kSamplesPerEdge = 50;
    std::vector<amath::Avec2<double>> border;
    border.reserve(4 * kSamplesPerEdge);
    for (int i = 0; i < kSamplesPerEdge; ++i) {
        // Stays below 1, so each edge leaves out its end point and each corner occurs once, making
        // 200 samples in all.
        const double t = double(i) / kSamplesPerEdge;
        // One sample per edge and step: the points alternate between the four edges, so the result
        // is a set of border points and not an outline to be joined in order.
        const double samples[4][2] = { { w * t - w / 2, -h / 2 }, { w / 2, h * t - h / 2 },
            { -w / 2, h / 2 - h * t }, { w / 2 - w * t, h / 2 } };
        for (const auto& sample : samples) {
            double x = sample[0];
            double y = sample[1];
            // Replaces x and y by the undistorted coordinates in place.
            model.dist2undist(x, y);
            border.emplace_back(x, y);
        }
    }
    return border;
}

void View3dContent::appendFootprint(const std::vector<Mapping*>& screens, const CameraRay& camera,
    const std::vector<amath::Avec2<double>>& border, std::vector<amath::Avec3<double>>& footprint)
{
    if (!camera.usable())
        return;
    for (const amath::Avec2<double>& p : border) {
        amath::Avec3<double> hit;
        // A ray that hits no screen adds nothing, so the footprint may be shorter than the border
        // and does not mark the gap.
        if (CameraRay::nearestHit(screens, camera.origin, camera.direction(p.x, p.y), hit))
            footprint.push_back(hit);
    }
}

View3dContent View3dContent::compute(
    SorelProjectKestrel& project, const View3dSelection& selection, const View3dSwitches& switches)
{
    View3dContent content;
    if (!project.database || !project.database->isOpen)
        return content;
    // Set to the full number before the loop, so it holds even if the loop below ends early.
    content.screenCount = int(project.screens.size());
    for (size_t i = 0; i < project.screens.size(); ++i) {
        Mapping* screen = project.screens[i];
        // A screen without a type ends the computation: the content is marked incomplete and holds
        // only the screens before it, with no points, meshes or cameras.
        if (screen->getMappingType() == -1) {
            content.complete = false;
            return content;
        }
        content.screens.push_back(screenSlot(*screen, int(i) == selection.currentScreen));
    }

    const std::vector<int> numbers = projectorNumbers(project, selection.projectorRows);
    DbSqlite3& database = *project.database;
    for (const int number : numbers) {
        appendCoords(database, number, false, content.measured, kPointFullScale);
        // Both tables are read whatever the project's mode. The Tarvik errors use their own scale,
        // which reaches red at half pi instead of 100.
        appendCoords(database, number, true, content.tarvik, math::kHalfPi);
    }
    // The scan files are opened only on request; the other parts are computed regardless of this
    // switch.
    if (switches.scanPoints)
        appendScanClouds(project, numbers, content.scan);
    splitReferencePoints(project, selection, content);
    mergeMeshes(project, numbers, content.mesh);
    placeCameras(project, selection, content);
    return content;
}
