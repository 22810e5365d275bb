/*
 * Checks mesh helpers that work on two parallel lists, triples of point codes and triangles with
 * their coordinates, where entry i of one belongs to entry i of the other. Triangulation runs in
 * the plane, either on given positions or on the row and column decoded from the codes, and takes
 * the corner coordinates from the 3D points. Success appends to both lists, while failure reports
 * a message and leaves both as they were. Filtering by edge length and a ray test are checked on
 * hand-made triangles.
 */
#include "core/geometry/Ctriang.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using amath::Avec3;
using amath::Svec3;
using Triples = std::vector<Svec3<unsigned long>>;

namespace {

Triangle tri(
    double ax, double ay, double az, double bx, double by, double bz, double cx, double cy, double cz)
{
    // The corners are stored in the order given, which fixes the winding and so the side the ray
    // test sees as the front.
    Triangle t;
    t.p0x = ax, t.p0y = ay, t.p0z = az, t.p1x = bx, t.p1y = by, t.p1z = bz, t.p2x = cx, t.p2y = cy,
    t.p2z = cz;
    return t;
}

} // namespace

TEST(Ctriang, FilterDropsOverlongTriangles)
{
    const std::vector<Triangle> start = { tri(0, 0, 0, 1, 0, 0, 0, 1, 0), tri(0, 0, 0, 10, 0, 0, 0, 10, 0) };
    const Triples codes = { { 1, 2, 3 }, { 4, 5, 6 } };
    struct Case
    {
        // One pass is enough for 1.8; in a second one the remaining triangle sets its own means
        // and stays. With zero or a negative count nothing is filtered, even at a factor of 0.1
        // that would drop both.
        int iterations;
        double factor;
        std::size_t kept;
    };
    // Means 5.5, 5.5 and 7.78: factor 1.8 gives 14.0 (the 14.14 edge goes), 1.9 gives 14.78.
    for (const Case& c : { Case { 1, 1.8, 1 }, Case { 1, 1.9, 2 }, Case { 2, 1.8, 1 }, Case { 0, 0.1, 2 },
             Case { -1, 0.1, 2 } }) {
        std::vector<Triangle> t = start;
        Triples k = codes;
        Ctriang::filterMesh(k, t, c.iterations, c.factor);
        ASSERT_EQ(t.size(), c.kept) << c.iterations << " " << c.factor;
        ASSERT_EQ(k.size(), c.kept);
        // The surviving code triple and triangle must still be partners.
        EXPECT_EQ(k[0], codes[0]);
        EXPECT_EQ(t[0].p1x, 1.0);
    }
    // An edge equal to the threshold stays: a single triangle's edges are all at most its own mean.
    std::vector<Triangle> one = { tri(0, 0, 0, 2, 0, 0, 0, 2, 0) };
    Triples oneCode = { { 1, 2, 3 } };
    // The means are 2, 2 and 2.83, and with a factor of 1.0 the hypotenuse meets the limit, so
    // only a strictly longer edge may cause a drop.
    Ctriang::filterMesh(oneCode, one, 3, 1.0);
    EXPECT_EQ(one.size(), 1u);

    std::vector<Triangle> none;
    Triples orphan = { { 7, 8, 9 } };
    // With no triangles to match, the codes have to go as well.
    Ctriang::filterMesh(orphan, none, 1, 1.8);
    EXPECT_TRUE(orphan.empty());
}

TEST(Ctriang, RayTestFrontAndBack)
{
    const Triangle t = tri(0, 0, 0, 1, 0, 0, 0, 1, 0);
    const double pi = 3.141592653589793;
    struct Case
    {
        cv::Vec3d origin, direction;
        bool result;
        cv::Vec3d hit; // expected hit afterwards
        double angle; // expected angle afterwards (-1: untouched)
    };
    const cv::Vec3d kept(9, 9, 9);
    // The angle lies between the reversed ray and the normal: 0 from straight in front, pi from
    // straight behind. A miss leaves different traces by its cause. A triangle behind the ray
    // changes neither output, a ray parallel to the plane zeroes the hit alone, and a plane hit
    // outside the triangle or on its edge zeroes the hit and still writes the angle, here 0.
    const Case cases[] = {
        { { 0.25, 0.25, 1 }, { 0, 0, -1 }, true, { 0.25, 0.25, 0 }, 0 },
        { { 0.25, 0.25, -1 }, { 0, 0, 1 }, true, { 0.25, 0.25, 0 }, pi },
        { { 0.25, 0.25, 1 }, { 0, 0, 1 }, false, kept, -1 },
        { { 2, 2, 1 }, { 0, 0, -1 }, false, { 0, 0, 0 }, 0 },
        { { 0.25, 0.25, 1 }, { 1, 0, 0 }, false, { 0, 0, 0 }, -1 },
        { { 0.5, 0, 1 }, { 0, 0, -1 }, false, { 0, 0, 0 }, 0 }, // on an edge
    };
    for (const Case& c : cases) {
        // Start values that tell an output left alone from one set to zero.
        cv::Vec3d hit = kept;
        double angle = -1;
        EXPECT_EQ(Ctriang::isectTriangelRayFront(c.origin, c.direction, t, hit, angle), c.result);
        EXPECT_EQ(hit, c.hit);
        EXPECT_NEAR(angle, c.angle, 1e-12);
    }
    // Oblique rays near the normal must never give a NaN angle.
    for (int i = 1; i < 200; ++i) {
        // With a ray this close to the normal, rounding can push the computed cosine past 1, for
        // which acos returns NaN.
        const cv::Vec3d d(1e-9 * i, -1e-9 * i, -1);
        cv::Vec3d hit;
        double angle = -1;
        ASSERT_TRUE(Ctriang::isectTriangelRayFront({ 0.3, 0.3, 1 }, d / cv::norm(d), t, hit, angle));
        ASSERT_FALSE(std::isnan(angle));
        EXPECT_LT(angle, pi / 2);
    }
}

TEST(Ctriang, TriangulatesGridPositionsAndLiftsThem)
{
    std::vector<double> positions;
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) {
            positions.push_back(c);
            positions.push_back(r);
            // The code carries row and column, so 2003 is row 2, column 3, and the checks below
            // recompute the expected corner from it.
            codes.push_back(1000UL * r + c);
            points.emplace_back(10.0 * c, 5.0, -10.0 * r); // the grid stood up in space
        }
    Triples triples = { { 1, 2, 3 } };
    std::vector<Triangle> triangles = { tri(1, 2, 3, 4, 5, 6, 7, 8, 9) };
    ASSERT_TRUE(Ctriang::triangulatePositions(2, positions, codes, points, triples, triangles));
    // 4 x 5 dots form 3 x 4 cells of two triangles each, 24 in all, after the one already in the
    // list.
    ASSERT_EQ(triangles.size(), 1u + 2 * 4 * 3);
    ASSERT_EQ(triples.size(), triangles.size());
    EXPECT_EQ(triangles[0].p2z, 9.0);
    EXPECT_EQ(triples[0], (Svec3<unsigned long>(1, 2, 3)));
    for (std::size_t i = 1; i < triangles.size(); ++i) {
        const Triangle& t = triangles[i];
        for (int k = 0; k < 3; ++k) {
            const unsigned long code = triples[i][k];
            const double x = k == 0 ? t.p0x : (k == 1 ? t.p1x : t.p2x);
            const double z = k == 0 ? t.p0z : (k == 1 ? t.p1z : t.p2z);
            EXPECT_EQ(x, 10.0 * (code % 1000));
            EXPECT_EQ(z, -10.0 * (code / 1000));
        }
        // Counter-clockwise with rows running down: lifted onto this wall every face points towards -y.
        const cv::Vec3d a(t.p0x, t.p0y, t.p0z), b(t.p1x, t.p1y, t.p1z), c(t.p2x, t.p2y, t.p2z);
        // The wall lies in the plane y = 5, so the normal has no x or z component.
        EXPECT_LT((b - a).cross(c - a)[1], 0);
    }
}

TEST(Ctriang, TriangulationFailuresLeaveOutputsUntouched)
{
    Triples triples = { { 1, 2, 3 } };
    std::vector<Triangle> triangles = { tri(1, 2, 3, 4, 5, 6, 7, 8, 9) };
    const std::vector<Avec3<double>> pts(4);
    {
        MessageCatcher catcher;
        EXPECT_FALSE(Ctriang::triangulatePositions(
            3, { 0, 0, 1, 1 }, { 5, 6 }, { pts[0], pts[1] }, triples, triangles));
        ASSERT_EQ(catcher.caught().size(), 1u);
        EXPECT_EQ(catcher.caught()[0].type, QtInfoMsg);
        EXPECT_EQ(catcher.caught()[0].category, QStringLiteral("sorel.geometry"));
        EXPECT_EQ(catcher.messages()[0], "Projector  3  triangulation failed: too few points");
    }
    {
        MessageCatcher catcher;
        // Four dots on one grid row admit no triangle.
        EXPECT_FALSE(Ctriang::triangulatePositions(
            4, { 0, 2, 1, 2, 2, 2, 3, 2 }, { 1, 2, 3, 4 }, pts, triples, triangles));
        EXPECT_TRUE(
            catcher.contains("sorel.geometry", "Projector  4  triangulation failed: not triangulation"));
        EXPECT_EQ(catcher.count("triangulation failed"), 1);
    }
    EXPECT_EQ(triples.size(), 1u);
    EXPECT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].p0x, 1.0);
}

namespace {

// The codes and flat points of a dot grid of 3 rows and 4 columns: projector + 1, "00", row, "00", column.
void gridCodes(int projector, std::vector<unsigned long>& codes, std::vector<Avec3<double>>& points)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // Projector 0, row 1, column 2 gives 1001002. The addition is done in long long
            // because INT_MAX + 1 would overflow int, and the resulting sixteen-digit code needs a
            // 64-bit unsigned long.
            codes.push_back(std::stoul(std::to_string(static_cast<long long>(projector) + 1) + "00"
                + std::to_string(r) + "00" + std::to_string(c)));
            points.emplace_back(c, r, 0.0);
        }
}

} // namespace

TEST(Ctriang, TriangulatesByDecodedPointCodes)
{
    // The largest projector number decodes like any other.
    for (const int other : { 0, INT_MAX }) {
        std::vector<unsigned long> codes;
        std::vector<Avec3<double>> points;
        gridCodes(other, codes, points);
        Triples triples;
        std::vector<Triangle> triangles;
        ASSERT_TRUE(Ctriang::triangulateProjectorMesh(other, codes, points, triples, triangles)) << other;
        ASSERT_EQ(triangles.size(), 2u * 3 * 2);
        for (const Triangle& t : triangles) {
            // This cross product is twice the signed area, so a triangle of half a unit cell gives
            // 1 in size.
            const double area = (t.p1x - t.p0x) * (t.p2y - t.p0y) - (t.p1y - t.p0y) * (t.p2x - t.p0x);
            EXPECT_DOUBLE_EQ(area, -1.0); // half a grid cell each, counter-clockwise with rows running down
        }
    }
    const int projector = 2;
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    gridCodes(projector, codes, points);
    Triples triples;
    std::vector<Triangle> triangles;
    ASSERT_TRUE(Ctriang::triangulateProjectorMesh(projector, codes, points, triples, triangles));
    MessageCatcher catcher;
    EXPECT_FALSE(
        Ctriang::triangulateProjectorMesh(projector, { codes[0], codes[1] }, points, triples, triangles));
    EXPECT_TRUE(catcher.contains("sorel.geometry", "Projector  2  triangulation failed: too few points"));
    // Still the 12 of the first call, as the failed one added and removed nothing.
    EXPECT_EQ(triangles.size(), 12u);
}

TEST(Ctriang, CodesThatDoNotDecodeFailCleanly)
{
    const struct
    {
        // For INT_MAX the prefix is 214748364800, twelve digits, while the first bad code has
        // eight.
        int projector;
        unsigned long bad;
    } cases[] = {
        { INT_MAX, 10030012 }, // shorter than the prefix
        { 0, 100 }, // nothing after the prefix
        { 0, 1000099999999999ul }, // a column beyond int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bad);
        std::vector<unsigned long> withBad;
        std::vector<Avec3<double>> grid;
        gridCodes(c.projector, withBad, grid);
        // Index 5 is row 1, column 1 of the 3 x 4 grid. One bad code among twelve makes the whole
        // call fail, and no partial mesh is appended.
        withBad[5] = c.bad;
        Triples keptTriples = { { 1, 2, 3 } };
        std::vector<Triangle> kept = { tri(1, 2, 3, 4, 5, 6, 7, 8, 9) };
        MessageCatcher catcher;
        EXPECT_FALSE(Ctriang::triangulateProjectorMesh(c.projector, withBad, grid, keptTriples, kept));
        ASSERT_EQ(catcher.caught().size(), 1u);
        // Too few points is reported as information, but a code that can't be decoded is a
        // warning.
        EXPECT_EQ(catcher.caught()[0].type, QtWarningMsg);
        EXPECT_EQ(catcher.caught()[0].category, QStringLiteral("sorel.geometry"));
        EXPECT_EQ(catcher.messages()[0],
            QStringLiteral("Projector  %1  triangulation failed: code %2 is no point code of this projector")
                .arg(c.projector)
                .arg(c.bad));
        EXPECT_EQ(keptTriples.size(), 1u);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].p2z, 9.0);
    }
}
