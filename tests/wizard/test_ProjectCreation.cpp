/*
 * Checks the geometry and error handling behind creating a project from the wizard's values.
 * shapeScreen writes the values into a Mapping, and referenceMarkers then reads that Mapping to
 * place its points, so the two are tested as a chain. The expected points are computed separately
 * by the small helpers on top. The remaining tests cover refused screen types, the tolerance for
 * comparing coordinates and a project that has no channels.
 */
#include "ui/wizard/ProjectCreation.h"

#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

struct Point
{
    double x, y, z;
};

// A cylinder or sphere-segment point at heading h (from +y towards +x) and pitch p, in degrees.
Point onSphere(double r, double pitch, double heading, double raise = 0)
{
    // Pitch raises the point and shrinks its distance from the axis by cos(p). With radius 6000,
    // pitch 40, heading 0 and raise 1500 the point is 0, 4596.27, 5356.73.
    const double p = qDegreesToRadians(pitch), h = qDegreesToRadians(heading);
    return { r * std::cos(p) * std::sin(h), r * std::cos(p) * std::cos(h), r * std::sin(p) + raise };
}

Point onCylinder(double r, double heading, double z)
{
    const double h = qDegreesToRadians(heading);
    return { r * std::sin(h), r * std::cos(h), z };
}

// The tolerance absorbs rounding in sine and cosine: at heading 180, sin gives a tiny number
// rather than 0, so an exact comparison would fail on the seam.
bool near(const TcontrolPoint& marker, const Point& p)
{
    return std::abs(marker.x - p.x) < 1e-6 && std::abs(marker.y - p.y) < 1e-6
        && std::abs(marker.z - p.z) < 1e-6;
}

} // namespace

// Markers sit at the left end, middle and right end of the lower and the upper edge, six in all.
// The angle of a curved screen is centred on heading 0, so 90 degrees run from -45 to 45, and the
// upper edge is bottom plus height: 100 + 3000 = 3100.
TEST(ProjectCreation, ReferenceMarkersOnCornersAndEdgeMiddles)
{
    AssistantValues plane;
    plane.plane_width = 4000;
    plane.plane_height = 2000;
    plane.plane_bottom = 300;
    AssistantValues cylinder90;
    cylinder90.cylinder_radius = 5000;
    cylinder90.cylinder_height = 3000;
    cylinder90.cylinder_bottom = 100;
    cylinder90.cylinder_angle = 90;
    AssistantValues cylinder360 = cylinder90;
    // The ends at -180 and 180 degrees are the same place, so they give one marker per edge and
    // the count falls from six to four.
    cylinder360.cylinder_angle = 360;
    AssistantValues sphere;
    sphere.sphere_radius = 6000;
    sphere.sphere_pitchMin = -10;
    sphere.sphere_pitchMax = 40;
    sphere.sphere_heading = 120;
    sphere.sphere_posZ = 1500;

    const struct
    {
        const char* what;
        int type;
        AssistantValues values;
        std::vector<Point> expected;
    } cases[] = {
        { "plane", Mapping::Orthographic, plane,
            { { -2000, 0, 300 }, { 0, 0, 300 }, { 2000, 0, 300 }, { -2000, 0, 2300 }, { 0, 0, 2300 },
                { 2000, 0, 2300 } } },
        { "cylinder 90", Mapping::Cylindrical, cylinder90,
            { onCylinder(5000, -45, 100), onCylinder(5000, 0, 100), onCylinder(5000, 45, 100),
                onCylinder(5000, -45, 3100), onCylinder(5000, 0, 3100), onCylinder(5000, 45, 3100) } },
        // Both ends of the sampling lie on the seam behind the viewer.
        { "cylinder 360", Mapping::Cylindrical, cylinder360,
            { onCylinder(5000, 180, 100), onCylinder(5000, 0, 100), onCylinder(5000, 180, 3100),
                onCylinder(5000, 0, 3100) } },
        { "sphere segment raised", Mapping::SphericalLongLat, sphere,
            { onSphere(6000, -10, -60, 1500), onSphere(6000, -10, 0, 1500), onSphere(6000, -10, 60, 1500),
                onSphere(6000, 40, -60, 1500), onSphere(6000, 40, 0, 1500), onSphere(6000, 40, 60, 1500) } },
    };
    for (const auto& c : cases) {
        Mapping screen;
        // A pose left over from before must not survive the shaping.
        screen.transform.setHeading(30);
        screen.transform.setPos(7, 8, 9);
        ASSERT_TRUE(ProjectCreation::shapeScreen(screen, c.type, c.values)) << c.what;
        EXPECT_EQ(screen.getMappingType(), c.type) << c.what;
        const std::vector<TcontrolPoint> markers = ProjectCreation::referenceMarkers(screen);
        // Together with the search below this rules out extra markers: the expected points are
        // distinct, so equal counts leave none over.
        ASSERT_EQ(markers.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < markers.size(); ++i) {
            // Codes run from 0 in the order of the list, whereas the positions below are looked
            // for in any order.
            EXPECT_EQ(markers[i].code, int(i)) << c.what;
            EXPECT_TRUE(markers[i].name.empty());
            EXPECT_FALSE(markers[i].newPoint);
        }
        for (const Point& p : c.expected)
            EXPECT_TRUE(std::any_of(
                markers.begin(), markers.end(), [&](const TcontrolPoint& m) { return near(m, p); }))
                << c.what << ": no marker at " << p.x << ", " << p.y << ", " << p.z;
    }
}

// A refused type must leave the screen as it was. It starts as Cylindrical, which is none of the
// refused types, so a type set before the refusal would show.
TEST(ProjectCreation, OtherScreenTypesAreNotShaped)
{
    for (int type :
        { int(Mapping::Perspective), int(Mapping::SphericalPolar), int(Mapping::ReferenceMesh) }) {
        Mapping screen;
        screen.setMappingType(Mapping::Cylindrical);
        EXPECT_FALSE(ProjectCreation::shapeScreen(screen, type, AssistantValues())) << type;
        EXPECT_EQ(screen.getMappingType(), int(Mapping::Cylindrical));
    }
}

// The fixed limit of 0.1 includes its end and decides for ordinary sizes. Near 1e9 neighbouring
// floats are 64 apart, so 60 more rounds to the next float and counts as equal, while 300 more is
// several steps away.
TEST(ProjectCreation, CoordinatesCountAsEqualWithinATenthOrOneFloatStep)
{
    const struct
    {
        double a, b;
        bool same;
    } cases[] = { { 0, 0.1, true }, { 0, 0.1001, false }, { -5, -5.09, true }, { 1000, 1000.2, false },
        { 1e9, 1e9 + 60, true }, { 1e9, 1e9 + 300, false }, { 1.2e-16, -1.2e-16, true } };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectCreation::sameCoordinate(c.a, c.b), c.same) << c.a << " " << c.b;
}

// A project just constructed has no channels to take the row. The call has to return false and put
// a text into error.
TEST(ProjectCreation, ChannelsOfAProjectWithoutThemFailWithoutACrash)
{
    SorelProjectKestrel project;
    QString error;
    EXPECT_FALSE(ProjectCreation::applyChannels(
        project, { { "Projector 0", "127.0.0.1", "0", "11000", "1920", "1080" } }, 1, 0, 0, &error));
    EXPECT_FALSE(error.isEmpty());
}
