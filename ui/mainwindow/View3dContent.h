#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <QStringList>

#include <functional>
#include <vector>

class CameraCalibration;
class CameraRay;
class Mapping;
class SorelProjectKestrel;

// The visibility switches of the 3D tab's options menu.
struct View3dSwitches
{
    bool screens = true;
    bool referencePoints = true;
    bool geometry = true;
    bool measuredPoints = true;
    bool tarvikPoints = true;
    bool scanPoints = false;
};

// What the window steers the 3D view by: the projector-list rows in selection order, the current
// screen index, the current row of the positions table and which reference points are selected.
struct View3dSelection
{
    std::vector<int> projectorRows;
    int currentScreen = -1;
    int currentPositionRow = -1;
    std::function<bool(int code)> isMarkerSelected;
};

// Points with one colour each, as flat arrays of 3 floats per point (position in mm, then RGB).
struct View3dCloud
{
    std::vector<float> positions;
    std::vector<float> colours;

    int count() const { return int(positions.size() / 3); }
    void reserve(int points);
    void append(double x, double y, double z, double error, double fullScale);
    // The points with their errors, as far as both lists go.
    void append(
        const std::vector<amath::Avec3<double>>& points, const std::vector<double>& errors, double fullScale);
};

// One screen's mapping slot: placement, highlight and the builder call of its type.
struct View3dScreen
{
    enum class Shape { None, Plane, Cylinder, Sphere, Torus, Mesh };

    amath::Ctransform3D transform;
    bool current = false; // drawn with its axes in (1, 0.75, 0), else grey (0.4, 0.4, 0.4)
    float colour[3] = { 0.4f, 0.4f, 0.4f };
    Shape shape = Shape::None;
    // The builder's arguments in its own order; lengths in mm, angles in radians.
    // Plane: x0, x1, z0, z1, depth. Cylinder: radius, z0, z1, heading0, heading1.
    // Sphere and torus: ring radius (0 for a sphere), tube radius, pitch0, pitch1, heading0, heading1.
    double arguments[6] = { 0, 0, 0, 0, 0, 0 };
    int columns = 0;
    int rows = 0;
    // Shape::Mesh: 3 floats per vertex, 2 per texture coordinate, 32-bit triangle indices.
    std::vector<float> vertices;
    std::vector<float> texCoords;
    std::vector<unsigned> indices;
};

// The merged triangle meshes of the selected projectors, one vertex per triangle corner.
struct View3dMesh
{
    std::vector<float> positions;
    std::vector<float> colours; // RGBA per vertex when coloured by deviation, else empty (white)
    std::vector<unsigned> indices;

    bool byDeviation() const { return !colours.empty(); }
};

// The camera slot of one camera position.
struct View3dCamera
{
    amath::Ctransform3D transform;
    bool current = false; // its axes drawn
    // False when the pose names a camera the project does not have: the glyph stays as it was.
    bool rebuildGlyph = true;
    double left = 0, right = 0, bottom = 0, top = 0, distance = 0; // the frustum, mm at distance
    float colour[3] = { 0.0f, 1.0f, 0.0f };
};

// Housing of every camera glyph: x0, x1, z1, z0, y front, y back (mm).
constexpr double kCameraHousing[6] = { -125.0, 125.0, 125.0, -125.0, 0.0, -250.0 };

// The whole content of the main window's 3D tab, computed from the project without a view or a GL
// context. Measured, Tarvik and scan data and meshes are those of the projector numbers of the selected
// rows; cameras are found by their serial. Reads the project, changes nothing in it.
struct View3dContent
{
    int screenCount = 0; // mapping slots
    // The screens before the first one of type -1, which ends the rebuild there.
    std::vector<View3dScreen> screens;
    bool complete = true; // false: nothing below was computed and the view keeps what it showed

    View3dCloud measured; // error colour, full scale 100
    View3dCloud tarvik; // full scale pi/2
    View3dCloud scan; // intensity as error, full scale 100; empty while its switch is off
    std::vector<amath::Avec3<double>> referencePoints[2]; // not selected, selected
    QStringList referenceLabels[2];
    View3dMesh mesh;
    int cameraSlotCount = 0; // one per position, then one per projector record (hidden)
    std::vector<View3dCamera> cameras; // one per position with a pose, in the database's order
    std::vector<amath::Avec3<double>> footprint; // where the posed cameras' image borders meet the screens

    static View3dContent compute(
        SorelProjectKestrel& project, const View3dSelection& selection, const View3dSwitches& switches);

    // Blue at error 0 through green to red at fullScale and above: QColor::fromHsvF's RGB for hue
    // max(0, 0.6666 (1 - error / fullScale)).
    static void errorColour(double error, double fullScale, float rgb[3]);
    // The name followed by a blank and the code.
    static QString referenceLabel(const std::string& name, int code);
    // The camera's image border in image coordinates, 50 samples per edge with the four edges taken in
    // turn, undistorted.
    static std::vector<amath::Avec2<double>> undistortedBorder(const CameraCalibration& model);
    // Where the rays through the undistorted border points first meet one of the screens; a ray that
    // meets none adds nothing.
    static void appendFootprint(const std::vector<Mapping*>& screens, const CameraRay& camera,
        const std::vector<amath::Avec2<double>>& border, std::vector<amath::Avec3<double>>& footprint);
};
