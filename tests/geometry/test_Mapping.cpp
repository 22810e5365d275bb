/*
 * Checks Mapping from three sides: tables of hand-worked results, random round trips in which its
 * methods must agree with each other, and the state of its search tree. In the round trips a local
 * point goes out through transform, map gives texture coordinates, a surface point and a signed
 * distance, and uvTransform.applyInverse followed by uvTo3dLocal and transform must lead back.
 * traceScreen and getAsMesh are measured against map and uvTo3dLocal in the same way, so an error
 * in one of these shows up as a disagreement. The random tests use seeds built from the mapping
 * type, which makes a failing round repeatable. The last tests edit public members directly or
 * query from several threads, and expect the tree to follow without help from the caller.
 */
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using amath::Avec2;
using amath::Avec3;

namespace {

using math::kPi;

double rad(double degrees)
{
    return degrees / 180.0 * kPi;
}

struct Mapped
{
    Avec2<double> uv;
    Avec3<double> surface;
    double distance = 0.0;
};

// Maps a single point with seam keeping on. A wrong output size is reported as a non-fatal failure
// and leaves the result default-constructed, so the caller carries on without indexing an empty
// vector.
Mapped mapOne(Mapping& m, const Avec3<double>& p)
{
    std::vector<Avec2<double>> uv;
    std::vector<Avec3<double>> surface;
    std::vector<double> distances;
    m.map({ p }, uv, surface, distances, true);
    EXPECT_EQ(uv.size(), 1u);
    EXPECT_EQ(surface.size(), 1u);
    EXPECT_EQ(distances.size(), 1u);
    Mapped r;
    if (uv.size() == 1 && surface.size() == 1 && distances.size() == 1) {
        r.uv = uv[0];
        r.surface = surface[0];
        r.distance = distances[0];
    }
    return r;
}

std::string typeName(const testing::TestParamInfo<int>& info)
{
    // Indexed by the numeric mapping type, so the order must match the type numbers 0 to 6; a
    // larger parameter would read past the array. The names become part of the test names, which
    // is why they hold only letters.
    static const char* names[] = { "CentralPlane", "ParallelPlane", "Cylinder", "PolarSphere",
        "LongLatSphere", "ReferenceMesh", "Torus" };
    return names[info.param];
}

// A screen of the given type at a random pose (non-uniform scale included) with a random texture
// layout, its shape limits chosen so that the inverse of the mapping exists.
void configureRandomly(Mapping& m, int type, std::mt19937& rng)
{
    std::uniform_real_distribution<double> angle(-180.0, 180.0), offset(-2000.0, 2000.0), factor(0.5, 2.0);
    m.setMappingType(type);
    m.transform.setPos(offset(rng), offset(rng), offset(rng));
    // The pivot stays within ±500, a quarter of the range used for the position.
    m.transform.setPivot(offset(rng) / 4, offset(rng) / 4, offset(rng) / 4);
    m.transform.setScale(factor(rng), factor(rng), factor(rng));
    m.transform.setHeading(angle(rng));
    // Halving the angle keeps the pitch within ±90 degrees.
    m.transform.setPitch(angle(rng) / 2);
    m.transform.setBank(angle(rng));
    m.uvTransform.setRot(angle(rng));
    // Factors between 0.5 and 2 stay clear of zero, so applyInverse can undo the texture layout.
    m.uvTransform.setScale(factor(rng), factor(rng));
    m.uvTransform.setPos(offset(rng) / 1000, offset(rng) / 1000);
    m.cylinder.headingMin = -120;
    m.cylinder.headingMax = 150;
    m.cylinder.height = { -300, 800 };
    m.sphere.pitchMax = 90; // the polar layout is invertible only with the pole at its centre
    m.sphere.pitchMin = -30;
    m.sphereLongLat.headingMin = -100;
    m.sphereLongLat.headingMax = 140;
    m.sphereLongLat.pitchMin = -60;
    m.sphereLongLat.pitchMax = 80;
    // randomLocalPoint has the value 1000 of radius2 written into its test for the torus, so the
    // two must change together.
    m.torus.radius = 300;
    m.torus.radius2 = 1000;
    // The seam lies opposite the middle of the range: (−150 + 170) / 2 = 10, and 10 − 180 = −170.
    // That is inside the 40 degree gap between 170 and −150 that the range leaves open, so no
    // vertex sits on it.
    m.torus.headingMin = -150; // the seam (at −170) then falls between tessellation columns
    m.torus.headingMax = 170;
}

// A local point away from the places where the parameterisation is singular.
Avec3<double> randomLocalPoint(int type, std::mt19937& rng)
{
    std::uniform_real_distribution<double> any(-3000.0, 3000.0), depth(100.0, 3000.0);
    for (;;) {
        // The central plane divides by y, so its points get a y of at least 100; the other types
        // use the full range.
        const Avec3<double> l(any(rng), type == Mapping::Perspective ? depth(rng) : any(rng), any(rng));
        const double radial = std::sqrt(l.x * l.x + l.y * l.y);
        // On the cylinder's axis the heading is undefined, and close to it the round trip would
        // lose precision.
        if (type == Mapping::Cylindrical && radial < 1.0)
            continue;
        // This is the distance from the circle at the centre of the tube, where the angle around
        // the tube is undefined.
        if (type == Mapping::Torus && std::hypot(radial - 1000.0, l.z) < 1.0)
            continue;
        return l;
    }
}

} // namespace

TEST(Mapping, Defaults)
{
    Mapping m;
    EXPECT_EQ(m.getMappingType(), Mapping::Orthographic);
    EXPECT_EQ(m.mappingTypeNames.size(), 7u);
    EXPECT_EQ(m.mappingTypeNames.at(3), "Sperical Polar");
    EXPECT_EQ(m.mappingTypeNames.at(5), "Reference Mesh");
    // Position and pivot both sit at the centre of the texture square, so a bare setRot turns
    // about (0.5, 0.5). The later tests that turn by 90 degrees depend on this.
    EXPECT_EQ(m.uvTransform.getPos(), Avec2<double>(0.5, 0.5));
    EXPECT_EQ(m.uvTransform.getPivot(), Avec2<double>(0.5, 0.5));
    EXPECT_DOUBLE_EQ(m.torus.radius2, 2000);
    EXPECT_DOUBLE_EQ(m.sphere.pitchMin, -90);
    EXPECT_DOUBLE_EQ(m.cylinder.height.max, 1000);
    EXPECT_DOUBLE_EQ(m.plane.distance, 1000);
}

// Setting the type it already has must be a no-op, while a real change emits settingsChanged once
// and marks the search tree as out of date.
TEST(Mapping, SetMappingTypeSignalsOnlyChanges)
{
    Mapping m;
    QSignalSpy spy(&m, &Mapping::settingsChanged);
    // Set by hand, without a tree having been built, just to see which call clears the flag. Type
    // 1 is the default, so the next call changes nothing.
    m.bvhValid = true;
    m.setMappingType(1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(m.bvhValid);
    m.setMappingType(6);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(m.bvhValid);
    // A torus tree is built by tracing only; mapping a torus is analytic.
    std::vector<Avec2<double>> uv;
    std::vector<Avec3<double>> surface;
    m.map({ { 0, 3000, 0 } }, uv, surface);
    EXPECT_FALSE(m.bvhValid);
    Avec3<double> p, n;
    Avec2<double> w;
    EXPECT_TRUE(m.traceScreen({ 10, 5000, 10 }, { 0, -1, 0 }, p, n, w));
    EXPECT_TRUE(m.bvhValid);
    // No mesh has been given to this object, yet mapping in reference mesh mode is still expected
    // to end with the flag set.
    m.setMappingType(5);
    m.map({ { 0, 3000, 0 } }, uv, surface);
    EXPECT_TRUE(m.bvhValid);
}

// One row of the table for map. When checkSurface is false, surface and distance are not compared
// and may be left as placeholders.
struct MapExample
{
    const char* name;
    int type;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It runs after
    // the type is set and before the point is mapped.
    void (*setup)(Mapping&);
    Avec3<double> point;
    Avec2<double> uv;
    bool checkSurface;
    Avec3<double> surface;
    double distance;
};

TEST(Mapping, MapExamples)
{
    const auto none = [](Mapping&) {};
    // The central plane row, traced: the point (250, 500, −250) is scaled by 1000 / 500 = 2 onto
    // the plane y = 1000, giving (500, 1000, −500). The plane is 2000 wide and v runs downwards,
    // so u = 0.5 + 500 / 2000 = 0.75 and v = 0.5 + 500 / 2000 = 0.75. The distance is 500 − 1000 =
    // −500, negative in front of the plane. In the polar rows the distance from the texture centre
    // grows with the angle from the pole: the equator is halfway out by default and reaches the
    // edge once pitchMin is 0.
    const MapExample cases[] = {
        { "parallel plane", 1, none, { 0, 500, 1000 }, { 0.5, 0 }, true, { 0, 1000, 1000 }, -500 },
        { "central plane", 0, none, { 250, 500, -250 }, { 0.75, 0.75 }, true, { 500, 1000, -500 }, -500 },
        { "cylinder front", 2, none, { 0, 2000, 500 }, { 0.5, 0.5 }, true, { 0, 1000, 500 }, 1000 },
        { "cylinder +x", 2, none, { 1000, 0, 0 }, { 0.75, 1 }, true, { 1000, 0, 0 }, 0 },
        { "cylinder -x", 2, none, { -1000, 0, 1000 }, { 0.25, 0 }, true, { -1000, 0, 1000 }, 0 },
        { "cylinder seam", 2, none, { 0, -1000, 250 }, { 0, 0.75 }, true, { 0, -1000, 250 }, 0 },
        { "pole above", 3, none, { 0, 0, 2000 }, { 0.5, 0.5 }, true, { 0, 0, 1000 }, 1000 },
        { "pole +x", 3, none, { 1000, 0, 0 }, { 0.75, 0.5 }, true, { 1000, 0, 0 }, 0 },
        { "pole +y", 3, none, { 0, 1000, 0 }, { 0.5, 0.75 }, true, { 0, 1000, 0 }, 0 },
        { "pole opposite", 3, none, { 0, 0, -500 }, { 1, 0.5 }, true, { 0, 0, -1000 }, -500 },
        { "dome +x", 3, [](Mapping& m) { m.sphere.pitchMin = 0; }, { 1000, 0, 0 }, { 1, 0.5 }, false, {}, 0 },
        { "dome -y", 3, [](Mapping& m) { m.sphere.pitchMin = 0; }, { 0, -1000, 0 }, { 0.5, 0 }, false, {},
            0 },
        { "longlat +x", 4, none, { 1000, 0, 0 }, { 0.75, 0.5 }, true, { 1000, 0, 0 }, 0 },
        { "longlat +y", 4, none, { 0, 1000, 0 }, { 0.5, 0.5 }, true, { 0, 1000, 0 }, 0 },
        { "longlat seam", 4, none, { 0, -2000, 0 }, { 0, 0.5 }, true, { 0, -1000, 0 }, 1000 },
        { "longlat axis", 4, none, { 0, 0, 1000 }, { 0.75, 0 }, true, { 0, 0, 1000 }, 0 },
        { "torus outer equator", 6, none, { 0, 3000, 0 }, { 0.5, 0.5 }, true, { 0, 3000, 0 }, 0 },
        { "torus above", 6, none, { 2000, 0, 1500 }, { 0.75, 0 }, true, { 2000, 0, 1000 }, 500 },
        { "torus inner", 6, none, { 0, 1500, 0 }, { 0.5, -0.5 }, true, { 0, 1000, 0 }, -500 },
        { "torus seam", 6, none, { 0, -3000, 0 }, { 1, 0.5 }, false, {}, 0 },
        { "torus whole tube", 6,
            [](Mapping& m) {
                // With a tube range of 0 to 360, the angle −178.85 has to be read as 181.15, which
                // gives v = (181.15 − 360) / −360 ≈ 0.497. Taken as it stands it would give about
                // 1.497, a full turn away.
                m.torus.pitchMin = 0;
                m.torus.pitchMax = 360;
            },
            { 0, 2000 + 1000 * std::cos(rad(-178.85)), 1000 * std::sin(rad(-178.85)) },
            { 0.5, (181.15 - 360) / -360 }, false, {}, 0 },
    };
    for (const MapExample& k : cases) {
        SCOPED_TRACE(k.name);
        // A new object per row keeps the limits changed by one setup out of the next row.
        Mapping m;
        m.setMappingType(k.type);
        k.setup(m);
        const Mapped r = mapOne(m, k.point);
        expectNear(r.uv, k.uv, 1e-9);
        if (k.checkSurface) {
            expectNear(r.surface, k.surface, 1e-9);
            EXPECT_NEAR(r.distance, k.distance, 1e-9);
        }
    }
}

// For a point with negative y the surface point keeps the signs of x and z: 250 · 1000 / 500 =
// 500, as if y were +500. The distance still uses the real y: −500 − 1000 = −1500.
TEST(Mapping, CentralPlaneBehindTheOrigin)
{
    Mapping m;
    m.setMappingType(Mapping::Perspective);
    const Mapped r = mapOne(m, { 250, -500, -250 });
    expectNear(r.surface, { 500, 1000, -500 }, 1e-9);
    EXPECT_NEAR(r.distance, -1500, 1e-9);
    EXPECT_GT(std::abs(r.uv.x), 1e6); // texture coordinates divide by the clamped y
}

TEST(Mapping, OutputsHoldOneEntryPerPointAndEmptyInputEmptiesThem)
{
    // Type 5 is left out because it needs a mesh; its results are covered by the reference mesh
    // tests below.
    for (int type : { 0, 1, 2, 3, 4, 6 }) {
        Mapping m;
        m.setMappingType(type);
        // The starting sizes 5, 7 and 2 lie on both sides of the three points, so the outputs have
        // to shrink as well as grow.
        std::vector<Avec2<double>> uv(5);
        std::vector<Avec3<double>> surface(7);
        std::vector<double> distances(2);
        m.map({ { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } }, uv, surface, distances);
        EXPECT_EQ(uv.size(), 3u);
        EXPECT_EQ(surface.size(), 3u);
        EXPECT_EQ(distances.size(), 3u);
        m.map({}, uv, surface, distances);
        EXPECT_TRUE(uv.empty() && surface.empty() && distances.empty());
    }
}

// On the parallel plane the point (300, 700, 200) has u = 0.5 + 300 / 2000 = 0.65 and v = 0.5 −
// 200 / 2000 = 0.4, which the turn takes to (0.6, 0.65). Surface and distance are compared
// exactly, since the texture transform must not enter their calculation at all.
TEST(Mapping, TextureTransformChangesOnlyTextureCoordinates)
{
    for (int type : { 0, 1, 2, 3, 4, 6 }) {
        Mapping plain, turned;
        plain.setMappingType(type);
        turned.setMappingType(type);
        turned.uvTransform.setRot(90); // about (0.5, 0.5): (u, v) → (1 − v, u)
        const Mapped a = mapOne(plain, { 300, 700, 200 });
        const Mapped b = mapOne(turned, { 300, 700, 200 });
        EXPECT_EQ(a.surface, b.surface);
        EXPECT_EQ(a.distance, b.distance);
        expectNear(b.uv, { 1 - a.uv.y, a.uv.x }, 1e-12);
    }
}

TEST(Mapping, UnknownTypeLeavesOutputsUntouched)
{
    Mapping m;
    m.setMappingType(9);
    std::vector<Avec2<double>> uv { { 7, 7 } };
    std::vector<Avec3<double>> surface { { 8, 8, 8 } };
    std::vector<double> distances { 1, 2 };
    // With an unknown type the outputs are not even resized: one old entry stays in each, whatever
    // the number of points.
    m.map({ { 1, 2, 3 } }, uv, surface);
    EXPECT_EQ(uv.size(), 1u);
    EXPECT_EQ(uv[0], Avec2<double>(7, 7));
    EXPECT_EQ(surface[0], Avec3<double>(8, 8, 8));
    // The overload with distances differs in one respect: it empties the distances, so a caller
    // cannot take old values for new ones.
    m.map({ { 1, 2, 3 } }, uv, surface, distances);
    EXPECT_EQ(uv[0], Avec2<double>(7, 7));
    EXPECT_TRUE(distances.empty());
    Avec3<double> p(1, 1, 1), n(2, 2, 2);
    Avec2<double> w(3, 3);
    // traceScreen reports no hit and must leave the caller's hit point as it was.
    EXPECT_FALSE(m.traceScreen({ 0, 0, 0 }, { 0, 1, 0 }, p, n, w));
    EXPECT_EQ(p, Avec3<double>(1, 1, 1));
}

// ---- seam keeping, shared by the cylinder, the long/lat sphere and the torus

namespace {

// A local point of the given heading (degrees) on the surface of each type's default shape.
Avec3<double> atHeading(int type, double heading)
{
    const double h = rad(heading);
    switch (type) {
    case Mapping::Cylindrical:
        return { 1000 * std::sin(h), 1000 * std::cos(h), 500 };
    case Mapping::SphericalLongLat:
        return { 1000 * std::sin(h), 1000 * std::cos(h), 0 };
    default:
        return { 3000 * std::sin(h), 3000 * std::cos(h), 0 };
    }
}

// Returns u for each heading, in input order. All points go into one map call because seam keeping
// looks at the set as a whole; mapping them one at a time would never show a shift.
std::vector<double> mappedU(
    int type, const std::vector<double>& headings, bool keep, double hMin = -180, double hMax = 180)
{
    Mapping m;
    m.setMappingType(type);
    // The range is written to all three shapes, and the chosen type picks the one that counts.
    m.cylinder.headingMin = m.sphereLongLat.headingMin = m.torus.headingMin = hMin;
    m.cylinder.headingMax = m.sphereLongLat.headingMax = m.torus.headingMax = hMax;
    std::vector<Avec3<double>> points;
    for (double h : headings)
        points.push_back(atHeading(type, h));
    std::vector<Avec2<double>> uv;
    std::vector<Avec3<double>> surface;
    // In this overload without distances the fourth argument is the seam-keeping flag.
    m.map(points, uv, surface, keep);
    std::vector<double> u;
    for (const auto& w : uv)
        u.push_back(w.x);
    return u;
}

} // namespace

class MappingSeam : public testing::TestWithParam<int>
{
};

// When a set has points on both sides of the seam and none near the centre, the smaller group is
// moved by a full turn to join the larger one. For 170, −170, −175 the lone 170 becomes −190, so u
// = −10 / 360 ≈ −0.028; for 170, 175, −170 the lone −170 becomes 190, so u = 370 / 360 ≈ 1.028.
// Results outside 0 to 1 are therefore correct.
TEST_P(MappingSeam, StraddlingSetStaysTogether)
{
    const int type = GetParam();
    // Linear over the whole turn and deliberately unclamped, so it also gives the expected u for
    // shifted headings such as −190.
    const auto uOf = [](double heading) { return (heading + 180.0) / 360.0; };
    struct Case
    {
        const char* name;
        std::vector<double> headings;
        std::vector<double> expectedHeadings;
    } cases[] = {
        { "two low, one high: the high one moves", { 170, -170, -175 }, { -190, -170, -175 } },
        { "tie: the high one moves", { -170, 170 }, { -170, -190 } },
        { "two high, one low: the low one moves", { 170, 175, -170 }, { 170, 175, 190 } },
        { "a heading near the centre: nothing moves", { 170, -170, -175, 0 }, { 170, -170, -175, 0 } },
        { "one band only: nothing moves", { 170, 160 }, { 170, 160 } },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<double> u = mappedU(type, k.headings, true);
        ASSERT_EQ(u.size(), k.expectedHeadings.size());
        for (size_t i = 0; i < u.size(); ++i)
            EXPECT_NEAR(u[i], uOf(k.expectedHeadings[i]), 1e-9);
    }
    // Repeats the first case against a literal number, independently of uOf.
    const std::vector<double> firstCase = mappedU(type, { 170, -170, -175 }, true);
    EXPECT_NEAR(firstCase[0], -0.028, 5e-4);
}

TEST_P(MappingSeam, NarrowRangeCentresTheSeamOppositeItsMiddle)
{
    // Range −60..60: centre 0, seam at −180; a heading of 100 stays and maps beyond the right edge.
    const std::vector<double> u = mappedU(GetParam(), { 100 }, true, -60, 60);
    // u = (100 + 60) / 120 ≈ 1.33. Had the heading been wrapped to −260, u would be negative
    // instead.
    EXPECT_NEAR(u[0], 160.0 / 120.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(SeamTypes, MappingSeam,
    testing::Values(int(Mapping::Cylindrical), int(Mapping::SphericalLongLat), int(Mapping::Torus)),
    typeName);

// Without seam keeping each point keeps its own side: 350 / 360 ≈ 0.972, 10 / 360 ≈ 0.028 and 5 /
// 360 ≈ 0.014. The same headings with the flag on give −0.028 for the first point.
TEST(Mapping, SeamKeepingCanBeSwitchedOffForCylinderAndLongLat)
{
    for (int type : { 2, 4 }) {
        const std::vector<double> u = mappedU(type, { 170, -170, -175 }, false);
        EXPECT_NEAR(u[0], 0.972, 5e-4);
        EXPECT_NEAR(u[1], 0.028, 5e-4);
        EXPECT_NEAR(u[2], 0.014, 5e-4);
    }
}

// A range of 5 to 5 has no width. The test fixes both outcomes: a finite u with seam keeping, and
// a non-finite one without it, where the heading's offset of 5 is divided by 0.
TEST(Mapping, EmptyHeadingRangeIsGuardedOnlyWithSeamKeeping)
{
    for (int type : { 2, 4 }) {
        const std::vector<double> kept = mappedU(type, { 10 }, true, 5, 5);
        EXPECT_TRUE(std::isfinite(kept[0]));
        const std::vector<double> plain = mappedU(type, { 10 }, false, 5, 5);
        EXPECT_FALSE(std::isfinite(plain[0]));
    }
}

// ---- inverse of the parameterisation

class MappingSurface : public testing::TestWithParam<int>
{
};

// For random poses, texture layouts and points: the surface coordinates and distance that map gives
// lead uvTo3dLocal back to the point, and with depth 0 to the surface point map gives.
TEST_P(MappingSurface, UvTo3dLocalInvertsMap)
{
    const int type = GetParam();
    // The type is part of the seed, so each type gets its own sequence and a failure can be
    // repeated.
    std::mt19937 rng(1000 + type);
    for (int round = 0; round < 20; ++round) {
        Mapping m;
        configureRandomly(m, type, rng);
        std::vector<Avec3<double>> points;
        for (int i = 0; i < 50; ++i)
            points.push_back(m.transform.apply(randomLocalPoint(type, rng)));
        std::vector<Avec2<double>> uv;
        std::vector<Avec3<double>> surface;
        std::vector<double> distances;
        m.map(points, uv, surface, distances);
        ASSERT_EQ(uv.size(), points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            // map returns coordinates with the texture layout already applied, whereas uvTo3dLocal
            // expects them without it, so the layout has to be undone first.
            const Avec2<double> s = m.uvTransform.applyInverse(uv[i]);
            const Avec3<double> back = m.transform.apply(m.uvTo3dLocal(s.x, s.y, distances[i]));
            // Rounding errors grow with the coordinates, so the tolerance is relative for distant
            // points and absolute within one unit of the origin.
            const double scale = std::max(1.0, points[i].length());
            expectNear(back, points[i], 1e-9 * scale);
            expectNear(m.transform.apply(m.uvTo3dLocal(s.x, s.y, 0.0)), surface[i], 1e-9 * scale);
        }
    }
}

// The tessellation's vertices lie on the surface and carry the surface coordinates that map gives
// them; its triangles face along its normals.
TEST_P(MappingSurface, GetAsMeshLiesOnTheSurface)
{
    const int type = GetParam();
    Mapping m;
    std::mt19937 rng(77 + type);
    configureRandomly(m, type, rng);
    const math::CMesh mesh = m.getAsMesh(9, 7);
    // 9 columns by 7 rows give 63 vertices, and 8 by 6 quads of two triangles give 288 indices.
    ASSERT_EQ(mesh.coords.size(), 63u);
    ASSERT_EQ(mesh.indices.size(), 8u * 6u * 6u);
    std::vector<Avec3<double>> world;
    for (const auto& c : mesh.coords)
        world.push_back(m.transform.apply(c));
    std::vector<Avec2<double>> uv;
    std::vector<Avec3<double>> surface;
    std::vector<double> distances;
    // With seam keeping off, the u of a vertex on the cylinder or the long/lat sphere cannot
    // depend on the other vertices, so it can be compared with the mesh directly.
    m.map(world, uv, surface, distances, false);
    for (size_t i = 0; i < world.size(); ++i) {
        EXPECT_NEAR(distances[i], 0.0, 1e-9);
        // The mesh is in local space and its uvs do not include the texture layout, so they go
        // into uvTo3dLocal unchanged, while the u, v from map must first pass through
        // applyInverse.
        expectNear(m.transform.apply(m.uvTo3dLocal(mesh.uvs[i].x, mesh.uvs[i].y, 0.0)), world[i], 1e-8);
        expectNear(m.uvTransform.applyInverse(uv[i]), mesh.uvs[i], 1e-9);
    }
    // Takes the first triangle as a sample: the cross product of its edges shows its winding, and
    // a positive dot product means that it agrees with the vertex normal.
    const long a = mesh.indices[0], b = mesh.indices[1], c = mesh.indices[2];
    const Avec3<double> face = (mesh.coords[b] - mesh.coords[a]).cross(mesh.coords[c] - mesh.coords[a]);
    EXPECT_GT(face.dot(mesh.normals[a]), 0.0);
}

namespace {

// The distance is in local units and equals a world distance only while the transform's scale is
// 1.
double localDistance(Mapping& m, const Avec3<double>& world)
{
    return mapOne(m, world).distance;
}

// The length of the cross product with a unit vector is the distance from the line. For p = (3, 4,
// 0), the origin at zero and direction (2, 0, 0) it is 4. The line is infinite in both directions,
// so a point behind the ray's start also counts as on it; callers must check that separately. The
// direction must not be zero.
double distanceFromLine(const Avec3<double>& p, const Avec3<double>& origin, const Avec3<double>& direction)
{
    return (p - origin).cross(direction.normalized()).length();
}

} // namespace

// Rays aimed at random surface points: every hit lies on the surface and on the ray, its normal is a
// unit vector perpendicular to the surface, and its texture coordinates are those map gives.
TEST_P(MappingSurface, TraceScreenHitsLieOnTheSurface)
{
    const int type = GetParam();
    std::mt19937 rng(500 + type);
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    // The torus is traced on its 73 × 73 tessellation; its chords stay within this of the torus.
    const double onSurface = type == Mapping::Torus ? 2.0 : 1e-8;
    int hits = 0;
    for (int round = 0; round < 10; ++round) {
        Mapping m;
        configureRandomly(m, type, rng);
        m.transform.setScale(1, 1, 1); // keeps local and world distances alike
        for (int i = 0; i < 40; ++i) {
            const Avec3<double> target = m.transform.apply(m.uvTo3dLocal(unit(rng), unit(rng), 0.0));
            const Avec3<double> origin = m.transform.apply(randomLocalPoint(type, rng));
            // Left unnormalised, so traceScreen has to cope with directions of any length.
            const Avec3<double> direction = target - origin;
            Avec3<double> p, n;
            Avec2<double> w;
            // A miss is allowed, for example when a polar target lies in a corner of the texture
            // square, outside the disc. A hit may also fall on another part of the surface before
            // the target, so the checks below compare with the surface and not with the target.
            // The count at the end stops the test from passing on misses alone.
            if (!m.traceScreen(origin, direction, p, n, w))
                continue;
            ++hits;
            EXPECT_NEAR(localDistance(m, p), 0.0, onSurface);
            EXPECT_LT(distanceFromLine(p, origin, direction), 1e-8 * std::max(1.0, origin.length()));
            // The distance check above accepts points behind the origin as well; this one rules
            // them out.
            EXPECT_GT((p - origin).dot(direction), 0.0);
            EXPECT_NEAR(n.length(), 1.0, 1e-12);
            // The remaining checks compare with the exact surface, which the flat triangles of the
            // torus only approximate.
            if (type == Mapping::Torus)
                continue;
            // The surface normal at p from the parameterisation: moving outwards along it keeps (u, v).
            const Avec2<double> s = m.uvTransform.applyInverse(mapOne(m, p).uv);
            Avec3<double> outward = (m.transform.apply(m.uvTo3dLocal(s.x, s.y, 1.0))
                - m.transform.apply(m.uvTo3dLocal(s.x, s.y, 0.0)))
                                        .normalized();
            // Relies on the two plane types having the lowest numbers, 0 and 1.
            if (type <= Mapping::Orthographic) // the central plane's depth runs along the view ray
                outward = m.transform.applyToDirection({ 0, 1, 0 }).normalized();
            // The absolute value is needed because traceScreen turns the normal towards the ray's
            // origin, so it may point either way relative to the outward side.
            EXPECT_NEAR(std::abs(n.dot(outward)), 1.0, 1e-9);
            EXPECT_LE(n.dot(direction), 0.0); // faces the ray's origin
            // Tracing the polar sphere uses a layout mirrored about the centre: for the point
            // (1000, 0, 0) map gives (0.75, 0.5), while traceScreen gives (0.25, 0.5), as the two
            // example tables show.
            if (type != Mapping::SphericalPolar)
                expectNear(w, mapOne(m, p).uv, 1e-9);
        }
    }
    EXPECT_GT(hits, 100);
}

class MappingQuadricSurface : public testing::TestWithParam<int>
{
};

// Rays that start a million units away still put the hit onto the surface and onto the aimed point
// (single-precision hit distances would miss by several hundredths).
TEST_P(MappingQuadricSurface, FarRayOriginsHitToDoublePrecision)
{
    const int type = GetParam();
    std::mt19937 rng(900 + type);
    std::uniform_real_distribution<double> unit(0.1, 0.9), tilt(-0.3, 0.3), far(0.9e6, 1.1e6);
    Mapping m;
    configureRandomly(m, type, rng);
    m.transform.setScale(1, 1, 1);
    for (int i = 0; i < 100; ++i) {
        double u = unit(rng), v = unit(rng);
        if (type == Mapping::SphericalPolar) { // stay inside the disc that pitchMin bounds
            // Uses u as a radius and v as an angle. The radius is at most 0.9 · 0.9 = 0.81, which
            // places the point within 0.405 of the centre, inside the disc of radius 0.5. For u =
            // 0.9 and v = 0.5 the result is (0.095, 0.5).
            const double rho = 0.9 * u, angle = 2 * kPi * v;
            u = 0.5 + 0.5 * rho * std::cos(angle);
            v = 0.5 + 0.5 * rho * std::sin(angle);
        }
        const Avec3<double> onSurface = m.uvTo3dLocal(u, v, 0.0);
        Avec3<double> outward = (m.uvTo3dLocal(u, v, 1.0) - onSurface).normalized();
        if (type <= Mapping::Orthographic)
            outward = Avec3<double>(0, -1, 0); // in front of the plane
        // The tilt is at most 0.3 · √3 ≈ 0.52 long, shorter than the unit vector outward, so the
        // origin always ends up on the outer side. These shapes are planes or convex, so the aimed
        // point is then the first one the ray meets, and the hit can be compared with the target
        // itself.
        const Avec3<double> away = (outward + Avec3<double>(tilt(rng), tilt(rng), tilt(rng))).normalized();
        const Avec3<double> target = m.transform.apply(onSurface);
        const Avec3<double> origin = m.transform.apply(onSurface + away * far(rng));
        Avec3<double> p, n;
        Avec2<double> w;
        ASSERT_TRUE(m.traceScreen(origin, target - origin, p, n, w));
        EXPECT_NEAR(localDistance(m, p), 0.0, 1e-6);
        expectNear(p, target, 1e-6);
    }
}

// ReferenceMesh is absent because it has no parameterisation to invert: uvTo3dLocal returns the
// origin for it.
INSTANTIATE_TEST_SUITE_P(AnalyticTypes, MappingSurface,
    testing::Values(int(Mapping::Perspective), int(Mapping::Orthographic), int(Mapping::Cylindrical),
        int(Mapping::SphericalPolar), int(Mapping::SphericalLongLat), int(Mapping::Torus)),
    typeName);
// The torus is traced on its tessellation, so only these are intersected analytically.
INSTANTIATE_TEST_SUITE_P(AnalyticTypes, MappingQuadricSurface,
    testing::Values(int(Mapping::Perspective), int(Mapping::Orthographic), int(Mapping::Cylindrical),
        int(Mapping::SphericalPolar), int(Mapping::SphericalLongLat)),
    typeName);

// ---- tracing examples

TEST(Mapping, TraceExamples)
{
    struct Case
    {
        const char* name;
        int type;
        // With 0 both sides can be hit. With 1 a hit is dropped where the ray runs against the
        // outward normal, so a ray from outside passes the near wall of the cylinder and hits the
        // far one. With 2 a hit is dropped where the ray runs along that normal, as it does when
        // leaving from inside. The plane's outward side is +y. With 3 the cylinder row expects no
        // hit at all.
        int culling;
        Avec3<double> origin, direction;
        bool hit;
        // The expected normal points back towards the ray's origin, so it is the inward one for
        // rays that start inside.
        Avec3<double> point, normal;
        Avec2<double> uv;
    } cases[] = {
        { "plane ahead", 1, 0, { 0, 0, 0 }, { 0, 1, 0 }, true, { 0, 1000, 0 }, { 0, -1, 0 }, { 0.5, 0.5 } },
        { "plane culled", 1, 2, { 0, 0, 0 }, { 0, 1, 0 }, false, {}, {}, {} },
        { "plane from behind", 1, 0, { 0, 2000, 0 }, { 0, -1, 0 }, true, { 0, 1000, 0 }, { 0, 1, 0 },
            { 0.5, 0.5 } },
        { "plane from behind, culled", 1, 1, { 0, 2000, 0 }, { 0, -1, 0 }, false, {}, {}, {} },
        { "plane parallel ray", 1, 0, { 0, 0, 0 }, { 1, 0, 0 }, false, {}, {}, {} },
        { "plane behind the ray", 1, 0, { 0, 0, 0 }, { 0, -1, 0 }, false, {}, {}, {} },
        { "plane outside its edges", 0, 0, { 0, 0, 0 }, { 3, 1, 0 }, false, {}, {}, {} },
        { "cylinder inner wall", 2, 0, { 0, 0, 0 }, { 0, 1, 0.25 }, true, { 0, 1000, 250 }, { 0, -1, 0 },
            { 0.5, 0.75 } },
        { "cylinder outer wall", 2, 0, { 0, 3000, 500 }, { 0, -1, 0 }, true, { 0, 1000, 500 }, { 0, 1, 0 },
            { 0.5, 0.5 } },
        { "cylinder far side only", 2, 1, { 0, 3000, 500 }, { 0, -1, 0 }, true, { 0, -1000, 500 },
            { 0, 1, 0 }, { 0, 0.5 } },
        { "cylinder near side only", 2, 2, { 0, 3000, 500 }, { 0, -1, 0 }, true, { 0, 1000, 500 },
            { 0, 1, 0 }, { 0.5, 0.5 } },
        { "cylinder from inside, near only", 2, 2, { 0, 0, 500 }, { 0, 1, 0 }, false, {}, {}, {} },
        { "cylinder other culling", 2, 3, { 0, 3000, 500 }, { 0, -1, 0 }, false, {}, {}, {} },
        { "cylinder above its top", 2, 0, { 0, 0, 1500 }, { 0, 1, 0 }, false, {}, {}, {} },
        { "cylinder along its axis", 2, 0, { 0, 0, 0 }, { 0, 0, 1 }, false, {}, {}, {} },
        { "longlat from the centre", 4, 0, { 0, 0, 0 }, { 1, 0, 0 }, true, { 1000, 0, 0 }, { -1, 0, 0 },
            { 0.75, 0.5 } },
        { "polar from the centre", 3, 0, { 0, 0, 0 }, { 1, 0, 0 }, true, { 1000, 0, 0 }, { -1, 0, 0 },
            { 0.25, 0.5 } },
        { "polar along +y", 3, 0, { 0, 0, 0 }, { 0, 1, 0 }, true, { 0, 1000, 0 }, { 0, -1, 0 },
            { 0.5, 0.25 } },
        { "sphere from outside", 4, 0, { 0, 5000, 0 }, { 0, -1, 0 }, true, { 0, 1000, 0 }, { 0, 1, 0 },
            { 0.5, 0.5 } },
        { "sphere missed", 4, 0, { 0, 5000, 1500 }, { 0, -1, 0 }, false, {}, {}, {} },
        { "zero direction", 4, 0, { 0, 0, 0 }, { 0, 0, 0 }, false, {}, {}, {} },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Mapping m;
        m.setMappingType(k.type);
        m.culling = k.culling;
        // Recognisable values that no row expects, used to show that a miss writes to none of the
        // three outputs.
        Avec3<double> p(-7, -7, -7), n(-8, -8, -8);
        Avec2<double> w(-9, -9);
        // A wrong hit flag ends the whole test here, so the rows after it are not run.
        ASSERT_EQ(m.traceScreen(k.origin, k.direction, p, n, w), k.hit);
        if (k.hit) {
            expectNear(p, k.point, 1e-9);
            expectNear(n, k.normal, 1e-12);
            expectNear(w, k.uv, 1e-12);
        } else {
            EXPECT_EQ(p, Avec3<double>(-7, -7, -7));
            EXPECT_EQ(n, Avec3<double>(-8, -8, -8));
            EXPECT_EQ(w, Avec2<double>(-9, -9));
        }
    }
}

TEST(Mapping, TraceGoesThroughTheTransforms)
{
    Mapping m; // parallel plane y = 1000 in its local frame
    m.transform.setPos(100, 200, 300);
    m.transform.setHeading(90); // local +y is world +x
    m.transform.setScale(2, 2, 2);
    m.uvTransform.setRot(90);
    Avec3<double> p, n;
    Avec2<double> w;
    ASSERT_TRUE(m.traceScreen({ 100, 200, 300 }, { 1, 0, 0 }, p, n, w));
    // The plane at local y = 1000 is scaled to 2000 and shifted from x = 100, which gives 2100.
    // The normal must stay a unit vector despite the scale.
    expectNear(p, { 2100, 200, 300 }, 1e-9);
    expectNear(n, { -1, 0, 0 }, 1e-12);
    // The ray meets the middle of the plane, the fixed point of the texture rotation, so the 90
    // degree turn leaves (0.5, 0.5) as it is.
    expectNear(w, { 0.5, 0.5 }, 1e-12);
}

TEST(Mapping, GetAsMeshExamples)
{
    Mapping m;
    math::CMesh mesh = m.getAsMesh(3, 2);
    ASSERT_EQ(mesh.coords.size(), 6u);
    EXPECT_EQ(mesh.indices.size(), 12u);
    // Vertices run row by row from v = 0, which is the upper edge at z = 1000, with u increasing
    // along the row.
    expectNear(mesh.coords[0], { -1000, 1000, 1000 }, 1e-12);
    expectNear(mesh.uvs[0], { 0, 0 }, 1e-12);
    expectNear(mesh.coords[5], { 1000, 1000, -1000 }, 1e-12);
    expectNear(mesh.uvs[5], { 1, 1 }, 1e-12);
    // The vertex index is row · 3 + column. The first quad has the corners 0, 1, 3, 4 and is split
    // into 0, 1, 3 and 1, 4, 3; other code that uses the mesh sees this winding, so the order is
    // fixed here.
    EXPECT_EQ(mesh.indices, (std::vector<long> { 0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4 }));
    // No columns means no vertices, and a single column cannot form a triangle.
    EXPECT_TRUE(m.getAsMesh(0, 4).coords.empty());
    EXPECT_TRUE(m.getAsMesh(1, 4).indices.empty());

    m.setMappingType(Mapping::ReferenceMesh);
    math::CMesh square;
    square.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    square.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    square.indices = { 0, 1, 2 };
    m.setMesh(square);
    // In this mode the given mesh comes back as it is and the requested counts are ignored; 0 by 0
    // would yield nothing for a tessellated type.
    EXPECT_EQ(m.getAsMesh(0, 0).coords, square.coords);
}

// Types without a parameterisation, here the reference mesh (5) and an unknown number (8), give
// the origin. The polar rows follow the layout of map, with +x at u = 0.75, and not the mirrored
// one of traceScreen.
TEST(Mapping, UvTo3dLocalExamples)
{
    struct Case
    {
        int type;
        double u, v;
        Avec3<double> expected;
    } cases[] = {
        { 1, 0.5, 0.5, { 0, 1000, 0 } },
        { 2, 0.5, 0.5, { 0, 1000, 500 } },
        { 3, 0.5, 0.5, { 0, 0, 1000 } },
        { 3, 0.75, 0.5, { 1000, 0, 0 } },
        { 3, 0.5, 0.75, { 0, 1000, 0 } },
        { 5, 0.5, 0.5, { 0, 0, 0 } },
        { 8, 0.5, 0.5, { 0, 0, 0 } },
    };
    for (const Case& k : cases) {
        Mapping m;
        m.setMappingType(k.type);
        expectNear(m.uvTo3dLocal(k.u, k.v, 0.0), k.expected, 1e-9);
    }
}

// ---- reference mesh

namespace {

// The uvs equal x and y, so a hit's texture coordinates can be read off its position. The
// triangles are wound to face +z, which the culling test relies on.
math::CMesh unitSquareAtHeightOne()
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 1 }, { 1, 0, 1 }, { 1, 1, 1 }, { 0, 1, 1 } };
    mesh.uvs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    return mesh;
}

} // namespace

// In mode 0 the ray runs between the point and the local origin: from (0.25, 0.25, 2) it crosses z
// = 1 halfway, at (0.125, 0.125, 1). In mode 6 it is vertical, so x and y are kept. Both modes
// report a distance of 0, although the point is one unit or more from the hit.
TEST(Mapping, ReferenceMeshTraceModes)
{
    Mapping m;
    m.setMappingType(Mapping::ReferenceMesh);
    m.setMesh(unitSquareAtHeightOne());
    m.uvTransform.setScale(1, 1); // identity around the centre
    struct Case
    {
        int traceMode;
        Avec3<double> surface;
        Avec2<double> uv;
    } cases[] = {
        { 0, { 0.125, 0.125, 1 }, { 0.125, 0.125 } },
        { 6, { 0.25, 0.25, 1 }, { 0.25, 0.25 } }, // traced from a million units below
    };
    for (const Case& k : cases) {
        m.traceMode = k.traceMode;
        const Mapped r = mapOne(m, { 0.25, 0.25, 2 });
        expectNear(r.surface, k.surface, 1e-9);
        expectNear(r.uv, k.uv, 1e-9);
        EXPECT_EQ(r.distance, 0.0);
    }
}

// map has no way to signal a miss. It gives the local origin and texture coordinates (0, 0), both
// sent through the transforms, so here they come out as (1, 2, 3) and (1, 0). Only traceScreen
// tells a miss apart, by its return value.
TEST(Mapping, ReferenceMeshMissesAndEmptyMeshMapToTheOrigin)
{
    Mapping m;
    m.setMappingType(Mapping::ReferenceMesh);
    m.transform.setPos(1, 2, 3);
    m.uvTransform.setRot(90); // (0, 0) → (1, 0)
    const Mapped empty = mapOne(m, { 5, 5, 5 });
    expectNear(empty.surface, { 1, 2, 3 }, 1e-12);
    expectNear(empty.uv, { 1, 0 }, 1e-12);
    EXPECT_EQ(empty.distance, 0.0);
    Avec3<double> p, n;
    Avec2<double> w;
    EXPECT_FALSE(m.traceScreen({ 0, 0, 0 }, { 0, 0, 1 }, p, n, w));

    m.setMesh(unitSquareAtHeightOne());
    m.traceMode = 6;
    const Mapped miss = mapOne(m, { 1 + 5, 2 + 5, 3 + 2 }); // local (5, 5, 2): beside the square
    expectNear(miss.surface, { 1, 2, 3 }, 1e-12);
    expectNear(miss.uv, { 1, 0 }, 1e-12);
}

TEST(Mapping, ReferenceMeshTraceAndCulling)
{
    Mapping m;
    m.setMappingType(Mapping::ReferenceMesh);
    m.setMesh(unitSquareAtHeightOne());
    Avec3<double> p, n;
    Avec2<double> w;
    ASSERT_TRUE(m.traceScreen({ 0.5, 0.25, 5 }, { 0, 0, -1 }, p, n, w));
    expectNear(p, { 0.5, 0.25, 1 }, 1e-9);
    expectNear(m.uvTransform.applyInverse(w), { 0.5, 0.25 }, 1e-9);
    // Face normal +z: a ray going down meets it against its normal, which culling 1 rejects. Culling
    // is a public member that editors change directly; the tree follows it without bvhValid cleared.
    m.culling = 1;
    EXPECT_FALSE(m.traceScreen({ 0.5, 0.25, 5 }, { 0, 0, -1 }, p, n, w));
    // From below, the ray runs along the face normal, so culling 1 lets it through.
    EXPECT_TRUE(m.traceScreen({ 0.5, 0.25, -5 }, { 0, 0, 1 }, p, n, w));
    m.culling = 0;
    EXPECT_TRUE(m.traceScreen({ 0.5, 0.25, 5 }, { 0, 0, -1 }, p, n, w));
}

// The torus is a public member that editors change directly: its tessellation follows it without anyone
// clearing bvhValid, and switching back finds the mesh that was given.
TEST(Mapping, SearchTreeFollowsTheTorusAndTheType)
{
    Mapping m;
    m.setMesh(unitSquareAtHeightOne());
    Avec3<double> p, n;
    Avec2<double> w;
    // The outer equator at heading 0 is a vertex of the tessellation: radius2 + radius.
    m.setMappingType(Mapping::Torus);
    // The default range of 360 degrees in 72 steps of 5 puts a column exactly at heading 0, so the
    // hit is exact here, without the chord error found elsewhere on the torus.
    ASSERT_TRUE(m.traceScreen({ 0, 5000, 0 }, { 0, -1, 0 }, p, n, w));
    EXPECT_NEAR(p.y, 3000, 1e-9);
    // Only the radius changes, so the expected hit moves to 2000 + 500 = 2500. A tree kept from
    // the first trace would still answer 3000.
    m.torus.radius = 500;
    ASSERT_TRUE(m.traceScreen({ 0, 5000, 0 }, { 0, -1, 0 }, p, n, w));
    EXPECT_NEAR(p.y, 2500, 1e-9);

    // Back to the mesh, which is still the one given.
    m.mappingType = Mapping::ReferenceMesh;
    ASSERT_TRUE(m.traceScreen({ 0.5, 0.25, 5 }, { 0, 0, -1 }, p, n, w));
    expectNear(p, { 0.5, 0.25, 1 }, 1e-12);
}

// Eight threads map points and trace rays on a mesh whose tree nobody has built yet: the tree is built
// once and every thread gets what one thread alone gets.
TEST(Mapping, ConcurrentQueriesOnAFreshMeshMatchOneThread)
{
    Mapping sphere;
    sphere.setMappingType(Mapping::SphericalLongLat);
    // Limits the sphere to its upper half, so the mesh is an open dome.
    sphere.sphereLongLat.pitchMin = 0;
    const math::CMesh mesh = sphere.getAsMesh(120, 60);

    std::mt19937 rng(99);
    std::uniform_real_distribution<double> any(-1500.0, 1500.0), up(10.0, 1500.0);
    std::vector<Avec3<double>> points(3000);
    for (Avec3<double>& q : points)
        q = { any(rng), any(rng), up(rng) };

    // The reference object and the shared ones must be set up identically, since their results are
    // compared exactly.
    const auto configure = [&mesh](Mapping& m) {
        m.setMappingType(Mapping::ReferenceMesh);
        m.transform.setPos(10, -20, 5);
        m.transform.setHeading(30);
        m.setMesh(mesh);
    };
    struct Result
    {
        std::vector<Avec2<double>> uv;
        std::vector<Avec3<double>> surface;
        std::vector<Avec3<double>> hits;
    };
    // mapFirst decides which query meets the unbuilt tree first. Alternating it between threads
    // makes map and traceScreen compete for the same build.
    const auto run = [&points](Mapping& m, Result& r, bool mapFirst) {
        const auto trace = [&] {
            r.hits.clear();
            for (const Avec3<double>& q : points) {
                // traceScreen leaves p alone on a miss, so (−1, −1, −1) remains as the mark that
                // is counted further down.
                Avec3<double> p(-1, -1, -1), n;
                Avec2<double> w;
                // The rays start at the transform's position, the centre of the dome. Every point
                // has z ≥ 10, so each direction rises by at least 5 and heads for the dome.
                m.traceScreen({ 10, -20, 5 }, q - Avec3<double>(10, -20, 5), p, n, w);
                r.hits.push_back(p);
            }
        };
        if (!mapFirst)
            trace();
        m.map(points, r.uv, r.surface);
        if (mapFirst)
            trace();
    };

    Mapping single;
    configure(single);
    Result expected;
    // Must start before the single-threaded run, because that run's build message is counted too.
    testing::internal::CaptureStdout();
    run(single, expected, true);
    const auto missed = std::count(expected.hits.begin(), expected.hits.end(), Avec3<double>(-1, -1, -1));
    EXPECT_LT(missed, long(points.size() / 2)); // enough hits to compare

    constexpr int kThreads = 8;
    for (int round = 0; round < 3; ++round) {
        Mapping shared;
        configure(shared);
        // Sized before the threads start, and each thread writes only to its own element, so the
        // results need no lock.
        std::vector<Result> results(kThreads);
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads are running;
            // the rest is shared by reference and outlives them thanks to the joins below.
            threads.emplace_back([&, t] {
                ++ready;
                // Spins until all eight threads have arrived, so that their first queries overlap
                // as much as possible.
                while (ready.load() < kThreads) { } // start together
                run(shared, results[size_t(t)], t % 2 == 0);
            });
        }
        for (std::thread& t : threads)
            t.join();
        for (const Result& r : results) {
            // Exact comparison without a tolerance: every thread has to compute the same values on
            // the same tree.
            ASSERT_EQ(r.uv, expected.uv);
            ASSERT_EQ(r.surface, expected.surface);
            ASSERT_EQ(r.hits, expected.hits);
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // One build for the single thread and one per round.
    size_t builds = 0;
    for (size_t at = out.find("[Statistic] Built BVH"); at != std::string::npos;
         at = out.find("[Statistic] Built BVH", at + 1))
        ++builds;
    // One build for the single object plus three shared ones makes 4. A higher count would mean
    // that several threads built the same tree.
    EXPECT_EQ(builds, 4u);
}
