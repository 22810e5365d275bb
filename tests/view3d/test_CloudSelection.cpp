/*
 * Checks the selection functions for point clouds and meshes by comparing their bit vectors and
 * picked indices with answers worked out separately here. Helpers place points at chosen widget
 * pixels and depths, and a hit rule based on OpenCV's pinhole plus a table of modes predict what a
 * rectangle must select. Later tests cover boxes, click picking, region growing and deletion, and
 * the last one mixes these operations at random. Throughout, a selection is a vector<bool> that
 * runs parallel to the points, vertices or triangles it marks, so its length has to follow each
 * change of the data. Expected values depend on the shared view size, camera and drag constants,
 * which have to change together with them.
 */
#include "ui/view3d/CloudSelection.h"

#include "core/geometry/CMesh.h"
#include "ui/view3d/CloudContent.h"
#include "ui/view3d/PointNT.h"
#include "ui/view3d/ViewCamera.h"

#include "tests/view3d/ViewPose.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace CloudSelection;

namespace {

// Several expected fractions and pixel limits below are written out for 400 × 300, for example 260
// / 400 = 0.65, so a new size means recomputing them.
constexpr int kWidth = 400;
constexpr int kHeight = 300;
// Each ordered comparison with NaN is false, so a range test written as "inside if low <= x and x
// <= high" rejects it without a special case.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A slanted camera with an off-centre frustum, so that no axis or symmetry hides a mistake.
const ViewPose kPose { { 100.0, 200.0, 50.0 }, 1000.0, 30.0, -20.0, 5.0 };
// The left and right angles differ, as do the bottom and top ones, so a swapped or mirrored side
// shifts the pixels instead of cancelling out.
const ViewCamera::Tangents kTangents = ViewCamera::tangentsFromAngles(-25.0, 20.0, -15.0, 18.0);

// In view coordinates x runs to the right, y along the viewing direction and z up, hence the y
// axis here.
Eigen::Vector3d forward(const ViewPose& pose)
{
    // The rotation alone is applied, without the eye position, because this is a direction and has
    // to stay of unit length for the dot products that use it.
    return pose.rotation() * Eigen::Vector3d::UnitY();
}

// The world point seen at widget pixel (u, v) at the given depth (negative: behind the eye), straight
// from the view formula.
Eigen::Vector3d atPixel(
    const ViewPose& pose, const ViewCamera::Tangents& t, bool orthographic, double u, double v, double depth)
{
    // Pixel 0 lies on the left tangent and pixel kWidth on the right one, with a linear course
    // between them.
    const double h = t.left + u / kWidth * (t.right - t.left);
    // Widget v grows downwards while the tangents grow upwards, hence 1 - v / kHeight: v = 0 gives
    // the top tangent and v = 300 the bottom one.
    const double w = t.bottom + (1.0 - v / kHeight) * (t.top - t.bottom);
    // In perspective the sideways offset grows with depth; in orthographic view it is fixed by the
    // pose's distance, so points at different depths keep one pixel. A negative perspective depth
    // also flips both offsets, which puts the point on the same line through the eye, behind it.
    const double scale = orthographic ? pose.distance : depth;
    return pose.eye() + pose.rotation() * Eigen::Vector3d(h * scale, depth, w * scale);
}

// Pixels of world points by OpenCV's pinhole at the eye, f and the principal point from the tangents.
std::vector<cv::Point2d> projectWithOpenCv(
    const ViewPose& pose, const ViewCamera::Tangents& t, const std::vector<Eigen::Vector3d>& points)
{
    // Focal length in pixels is the view size divided by the tangent span. The principal point
    // follows from setting the tangent to zero: u = -left · fx and v = top · fy, the latter
    // measured from the top because image v runs downwards.
    const double fx = kWidth / (t.right - t.left);
    const double fy = kHeight / (t.top - t.bottom);
    // Calls the overload that takes a camera matrix; the matrix argument selects it, so this is no
    // recursion.
    return projectWithOpenCv(
        pose, (cv::Mat_<double>(3, 3) << fx, 0, -t.left * fx, 0, fy, t.top * fy, 0, 0, 1), points);
}

// Leaving out the normal gives a zero vector, which stands for "no normal" in these tests and
// counts as facing the camera, since its dot product with the viewing direction is 0.
PointNT pointAt(const Eigen::Vector3d& p, const Eigen::Vector3d& normal = Eigen::Vector3d::Zero())
{
    // PointNT holds single precision, so a point is rounded here and comes back at its pixel only
    // approximately. Tests that need a clear answer keep their points well away from the limits.
    PointNT q;
    q.x = float(p.x());
    q.y = float(p.y());
    q.z = float(p.z());
    q.normal_x = float(normal.x());
    q.normal_y = float(normal.y());
    q.normal_z = float(normal.z());
    return q;
}

// Builds a selection of the given length with only the listed bits set. The indices are not
// checked, so each must be below count; an empty list gives an all-false selection.
std::vector<bool> bitsOf(std::size_t count, std::initializer_list<int> set)
{
    std::vector<bool> bits(count, false);
    for (int i : set)
        bits[std::size_t(i)] = true;
    return bits;
}

// What a selection rule gives one element: in the rectangle and facing (hit) or not, set before or not.
struct ModeRow
{
    // The four fields form one line of a truth table: mode, hit and was are the key, after is the
    // answer.
    Mode mode;
    bool hit;
    bool was;
    bool after;
};
// Four modes times hit or miss times set or clear make 16 rows, so each combination is listed
// once. Remove and Intersect differ in what they keep: with the bit set before, Remove keeps the
// misses and Intersect keeps the hits.
const ModeRow kModeTable[] = {
    { SelectionReplace, true, false, true },
    { SelectionReplace, true, true, true },
    { SelectionReplace, false, false, false },
    { SelectionReplace, false, true, false },
    { SelectionAdd, true, false, true },
    { SelectionAdd, true, true, true },
    { SelectionAdd, false, false, false },
    { SelectionAdd, false, true, true },
    { SelectionRemove, true, false, false },
    { SelectionRemove, true, true, false },
    { SelectionRemove, false, false, false },
    { SelectionRemove, false, true, true },
    { SelectionIntersect, true, false, false },
    { SelectionIntersect, true, true, true },
    { SelectionIntersect, false, false, false },
    { SelectionIntersect, false, true, false },
};

// Looks the answer up instead of computing it, so the expected value does not share a formula with
// the tested code.
bool ruleFor(Mode mode, bool hit, bool was)
{
    for (const ModeRow& row : kModeTable)
        if (row.mode == mode && row.hit == hit && row.was == was)
            return row.after;
    // Reached only if a combination has no row. The failure is recorded without stopping the test,
    // and the false returned afterwards is just a filler.
    ADD_FAILURE() << "no row";
    return false;
}

// The drag runs from the lower right to the upper left, so the corners have to be sorted before
// use. It covers u from 100 to 260 and v from 80 to 220, numbers that expectedHits repeats
// literally.
const QPoint kPress(260, 220);
const QPoint kCurrent(100, 80);

// States the wish for a normal, which normalFor turns into a vector for the pose in use.
enum Facing { Toward, Away, NoNormal };

// Ten points by pixel, depth and normal: inside and outside the drag from kPress to kCurrent, facing
// the camera, facing away and without a normal, one behind the eye and one NaN.
struct FixturePoint
{
    // Widget pixel and depth as atPixel takes them; a negative depth means behind the eye.
    double u, v, depth;
    Facing facing;
};
// Points 0, 1, 2, 7 and 8 lie in the drag, which makes five hits. Of these 2 and 7 face away, so
// three remain with the front-face test. Points 3, 4 and 6 miss to the left, below and to the
// right; point 5 has a pixel inside the drag but lies behind the eye.
const FixturePoint kFixture[] = {
    { 180, 150, 500, Toward }, { 120, 100, 800, NoNormal }, { 250, 210, 300, Away }, { 50, 150, 500, Toward },
    { 180, 250, 600, Away }, { 200, 140, -400, Toward }, { 300, 120, 1500, Toward }, { 140, 200, 900, Away },
    { 230, 90, 200, Toward }, { 190, 160, 700, Toward }, // made NaN below
};

// The sideways part is perpendicular to the viewing direction and adds nothing to the dot product
// with it. After normalising, that product is about -0.83 for Toward and +0.83 for Away, far
// enough from 0 for rounding not to matter.
Eigen::Vector3d normalFor(const ViewPose& pose, Facing facing)
{
    // Slanted, so that only the sign along the viewing direction decides.
    const Eigen::Vector3d side = pose.rotation() * Eigen::Vector3d(0.6, 0.0, 0.3);
    switch (facing) {
    case Toward:
        return (side - forward(pose)).normalized();
    case Away:
        return (side + forward(pose)).normalized();
    case NoNormal:
        break;
    }
    return Eigen::Vector3d::Zero();
}

// The cloud has to be built for the projection it is tested with, because one pixel and depth give
// different world points in perspective and orthographic view. Indices match kFixture.
PointCloudT fixtureCloud(const ViewPose& pose, const ViewCamera::Tangents& t, bool orthographic)
{
    PointCloudT cloud;
    for (const FixturePoint& f : kFixture)
        cloud.push_back(
            pointAt(atPixel(pose, t, orthographic, f.u, f.v, f.depth), normalFor(pose, f.facing)));
    // Only y of the last point becomes NaN, and its x and z stay finite, so code that checked x
    // alone would let it through.
    cloud.back().y = float(kNaN);
    return cloud;
}

// Whether a fixture point is in the drag and, for the front-face test, faces the camera: from the
// point's own pixel (OpenCV's in perspective) and its depth along the viewing direction.
std::vector<bool> expectedHits(const ViewPose& pose, const PointCloudT& cloud, bool orthographic,
    const ViewCamera::Tangents& t, bool frontFaceOnly)
{
    // Reads the stored single-precision coordinates back instead of using the fixture's pixels, so
    // that the prediction and the tested code start from the same rounded points.
    std::vector<Eigen::Vector3d> world;
    for (const PointNT& p : cloud)
        world.emplace_back(p.x, p.y, p.z);
    // Computed for every point, including those behind the eye and the NaN one; the depth test
    // further down keeps their meaningless pixels out of the result.
    const std::vector<cv::Point2d> cv = projectWithOpenCv(pose, t, world);
    std::vector<bool> hits;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const Eigen::Vector3d q = pose.toView(world[i]);
        double u = cv[i].x;
        double v = cv[i].y;
        // OpenCV's pinhole has no parallel projection, so here the pixel comes from inverting
        // atPixel: divide by the pose's distance, then map the tangent range to the view size.
        if (orthographic) {
            u = (q.x() / pose.distance - t.left) / (t.right - t.left) * kWidth;
            v = (1.0 - (q.z() / pose.distance - t.bottom) / (t.top - t.bottom)) * kHeight;
        } else if (q.y() > 0.0) {
            // Compares OpenCV's u with the one from the view formula. This is limited to points in
            // front of the eye, where the division by depth is meaningful.
            const double eigenU = (q.x() / q.y() - t.left) / (t.right - t.left) * kWidth;
            EXPECT_NEAR(u, eigenU, 1e-6) << i;
        }
        const Eigen::Vector3d n(cloud[i].normal_x, cloud[i].normal_y, cloud[i].normal_z);
        // Depth has to be positive, since a point behind the eye projects to the same pixel as its
        // mirror image in front. With a NaN coordinate the comparisons fail, so such a point is a
        // miss.
        const bool inDrag = q.y() > 0.0 && u >= 100 && u <= 260 && v >= 80 && v <= 220;
        // The test is <= 0, not < 0, so that a zero normal passes: point 1 stays a hit with the
        // front-face test on.
        hits.push_back(inDrag && (!frontFaceOnly || n.dot(forward(pose)) <= 0.0));
    }
    return hits;
}

} // namespace

// Shift with Ctrl means intersect even when Alt is held too. Shift or Ctrl alone counts only
// without other modifiers: Shift+Alt falls back to replace instead of add.
TEST(CloudSelection, ModifiersChooseTheRectangleMode)
{
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        Mode mode;
    } cases[] = {
        { Qt::NoModifier, SelectionReplace },
        { Qt::ShiftModifier, SelectionAdd },
        { Qt::ControlModifier, SelectionRemove },
        { Qt::ShiftModifier | Qt::ControlModifier, SelectionIntersect },
        { Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier, SelectionIntersect },
        { Qt::ShiftModifier | Qt::AltModifier, SelectionReplace },
        { Qt::ControlModifier | Qt::MetaModifier, SelectionReplace },
        { Qt::AltModifier, SelectionReplace },
    };
    for (const auto& c : cases)
        EXPECT_EQ(modeFromModifiers(c.modifiers), c.mode) << int(c.modifiers);
}

// Two opposite drags and one along the other diagonal must all give the same rectangle. In x it
// runs from 100 / 400 = 0.25 to 260 / 400 = 0.65. In y the lower edge, pixel 220, becomes the
// start at about 0.267, and pixel 80 becomes the end at about 0.733.
TEST(CloudSelection, RectangleFromPixelsIsNormalisedWithYUpInEitherDragDirection)
{
    for (const auto& corners : { std::make_pair(kPress, kCurrent), std::make_pair(kCurrent, kPress),
             std::make_pair(QPoint(100, 220), QPoint(260, 80)) }) {
        const Rect r = rectFromPixels(corners.first, corners.second, kWidth, kHeight);
        EXPECT_FLOAT_EQ(r.startX, 0.25f);
        EXPECT_FLOAT_EQ(r.endX, 0.65f);
        EXPECT_FLOAT_EQ(r.startY, 1.0f - 220.0f / 300.0f);
        EXPECT_FLOAT_EQ(r.endY, 1.0f - 80.0f / 300.0f);
    }
}

// The four modes over inside/outside × facing/away (and behind the eye, NaN, no normal), from three
// earlier selections, in both projections and with and without the front-face test.
TEST(CloudSelection, RectangleSelectsWhatTheCameraSeesInEveryMode)
{
    // The rectangle holds view fractions and does not depend on the projection, so one serves all
    // combinations.
    const Rect rect = rectFromPixels(kPress, kCurrent, kWidth, kHeight);
    const amath::Ctransform3D view = kPose.camera();
    // Nothing set, all set, and a mixture. In the mixture, hits and misses both occur with the bit
    // set and with it clear, with or without the front-face test, so each row of a mode's table is
    // used.
    const std::vector<std::vector<bool>> earlier
        = { std::vector<bool>(10, false), std::vector<bool>(10, true), bitsOf(10, { 0, 2, 4, 5, 7, 9 }) };
    for (bool orthographic : { false, true }) {
        const PointCloudT cloud = fixtureCloud(kPose, kTangents, orthographic);
        for (bool frontFaceOnly : { false, true }) {
            const Projection projection(view, kTangents, orthographic, frontFaceOnly);
            // Worked out once per cloud and front-face setting; the modes and earlier selections
            // only combine with these hits.
            const std::vector<bool> hits = expectedHits(kPose, cloud, orthographic, kTangents, frontFaceOnly);
            // The fixture covers what it claims: hits and misses, and the front-face test drops some.
            EXPECT_EQ(std::count(hits.begin(), hits.end(), true), frontFaceOnly ? 3 : 5);
            for (Mode mode : { SelectionReplace, SelectionAdd, SelectionRemove, SelectionIntersect }) {
                for (const std::vector<bool>& before : earlier) {
                    // A fresh copy per run, because the call changes the selection in place and
                    // the earlier bits are needed for the comparison.
                    std::vector<bool> selection = before;
                    selectBoxPointCloud(projection, rect, cloud, selection, mode);
                    // Fatal on purpose: the loop after it indexes the selection by point.
                    ASSERT_EQ(selection.size(), cloud.size());
                    for (std::size_t i = 0; i < cloud.size(); ++i)
                        EXPECT_EQ(selection[i], ruleFor(mode, hits[i], before[i]))
                            << "point " << i << " mode " << mode << " ortho " << orthographic << " front "
                            << frontFaceOnly;
                }
            }
        }
    }
}

// The rectangle covers the entire view, so depth alone can exclude a point. All four points share
// pixel (200, 150), which makes the depth sign the only difference between them.
TEST(CloudSelection, PointsBehindTheEyeAreNeverInside)
{
    const Rect whole { 0.0f, 0.0f, 1.0f, 1.0f };
    const amath::Ctransform3D view = kPose.camera();
    for (bool orthographic : { false, true }) {
        // Behind the eye, and just in front of it, at the same pixels.
        PointCloudT cloud;
        for (double depth : { -500.0, -1.0, 1.0, 500.0 })
            cloud.push_back(pointAt(atPixel(kPose, kTangents, orthographic, 200, 150, depth)));
        // Starts empty, so the call also has to bring the selection to the cloud's length; the
        // expected vector has four bits.
        std::vector<bool> selection;
        selectBoxPointCloud(
            Projection(view, kTangents, orthographic, false), whole, cloud, selection, SelectionReplace);
        EXPECT_EQ(selection, bitsOf(4, { 2, 3 })) << "orthographic " << orthographic;
        const Projection projection(view, kTangents, orthographic, false);
        // Points 2 and 3 are both in front at the clicked pixel, at depths 1 and 500. The nearer
        // one is expected, although points 0 and 1 have lower indices.
        EXPECT_EQ(pickPoint(projection, QPointF(200, 150), kWidth, kHeight, 3, cloud), 2);
    }
}

// The two bits do not match the empty cloud's length, and they must survive even in replace mode,
// which would otherwise clear or shrink them.
TEST(CloudSelection, EmptyCloudLeavesTheSelectionAlone)
{
    std::vector<bool> selection = { true, false };
    selectBoxPointCloud(Projection(kPose.camera(), kTangents, false, false), { 0.0f, 0.0f, 1.0f, 1.0f },
        PointCloudT(), selection, SelectionReplace);
    EXPECT_EQ(selection, std::vector<bool>({ true, false }));
}

// Many points in several blocks: the parallel pass sets exactly the bits a plain pass sets.
TEST(CloudSelection, LargeCloudsGiveTheSameBitsAsOnePass)
{
    // The fixed seed repeats the same points on each run with the same standard library. The
    // distributions are implementation-defined, so another library may produce other points, which
    // the test tolerates because it computes its expectation from the cloud.
    std::mt19937 random(47);
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f);
    PointCloudT cloud;
    // An odd count leaves a remainder for any even block size, so the last block is a partial one.
    for (int i = 0; i < 100003; ++i) {
        PointNT p;
        p.x = coordinate(random);
        // Moves the points to y from 1000 to 7000, towards the region the camera looks into.
        p.y = coordinate(random) + 4000.0f;
        p.z = coordinate(random);
        // One point in three gets the opposite normal, which makes the front-face test split the
        // points inside the rectangle.
        p.normal_y = i % 3 == 0 ? 1.0f : -1.0f;
        cloud.push_back(p);
    }
    const Projection projection(kPose.camera(), kTangents, false, true);
    const Rect rect = rectFromPixels(kPress, kCurrent, kWidth, kHeight);
    std::vector<bool> before(cloud.size());
    // A pattern with period 7 does not line up with the words that vector<bool> packs its bits
    // into. Threads writing different bits of one word would lose updates, and the comparison of
    // whole vectors is there to show that.
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = i % 7 < 3;
    for (Mode mode : { SelectionReplace, SelectionAdd, SelectionRemove, SelectionIntersect }) {
        std::vector<bool> expected = before;
        std::size_t hits = 0;
        // The plain pass uses the projection's own project, inside and facing, so this test
        // compares how the work is split and how the mode is applied. The geometry itself is
        // checked against OpenCV in the test with the fixture.
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            double sx, sy, depth;
            projection.project(Eigen::Vector3d(cloud[i].x, cloud[i].y, cloud[i].z), sx, sy, depth);
            const bool hit = projection.inside(rect, sx, sy, depth)
                && projection.facing(
                    Eigen::Vector3d(cloud[i].normal_x, cloud[i].normal_y, cloud[i].normal_z));
            hits += hit;
            expected[i] = ruleFor(mode, hit, before[i]);
        }
        // Guards against an empty comparison: with hardly any hits, both passes would agree
        // trivially.
        ASSERT_GT(hits, 1000u);
        std::vector<bool> selection = before;
        selectBoxPointCloud(projection, rect, cloud, selection, mode);
        EXPECT_EQ(selection, expected) << mode;
    }
}

// The box has no thickness in z, since its bounds are both 5. A point at exactly 5 is still
// inside, which holds only if both ends are inclusive.
TEST(CloudSelection, BoxBoundsAreInclusiveAndNaNIsNeverInside)
{
    const Box box { { -10.0, 0.0, 5.0 }, { 10.0, 20.0, 5.0 } };
    const struct
    {
        double x, y, z;
        bool inside;
    } cases[] = {
        { 0, 10, 5, true },
        { -10, 0, 5, true },
        { 10, 20, 5, true },
        { 10.001, 10, 5, false },
        { 0, -0.001, 5, false },
        { 0, 10, 5.001, false },
        { kNaN, 10, 5, false },
        { 0, kNaN, 5, false },
        { 0, 10, kNaN, false },
    };
    PointCloudT cloud;
    std::vector<bool> expected;
    for (const auto& c : cases) {
        PointNT p;
        p.x = float(c.x);
        p.y = float(c.y);
        p.z = float(c.z);
        cloud.push_back(p);
        expected.push_back(c.inside);
    }
    // All bits start set, so the expected false values prove that the call clears what lies
    // outside and does not merely add.
    std::vector<bool> selection(cloud.size(), true);
    selectInBox(box, cloud, selection);
    EXPECT_EQ(selection, expected);
}

// Each side moves out by 1: x values 1 and 4 give 0 and 5, y values -5 and 2 give -6 and 3, z
// values 3 and 6 give 2 and 7.
TEST(CloudSelection, FittedBoxIsOneMillimetreBeyondTheDataAndEmptyWithoutData)
{
    PointCloudT cloud;
    cloud.push_back(pointAt({ 1, 2, 3 }));
    cloud.push_back(pointAt({ 4, -5, 6 }));
    cloud.push_back(pointAt({ kNaN, 100, kNaN }));
    // The remaining finite coordinate is set to 0, between the other points' -5 and 2, so the
    // expected box is the same whether or not a partly NaN point contributes its finite values.
    cloud.back().y = 0.0f;
    Box box = fitBox(cloud);
    // The NaN coordinates widen nothing.
    EXPECT_EQ(box.min, Eigen::Vector3d(0, -6, 2));
    EXPECT_EQ(box.max, Eigen::Vector3d(5, 3, 7));

    math::CMesh mesh;
    mesh.coords = { { -1, 0, 10 }, { 2, 8, -4 } };
    box = fitBox(mesh);
    EXPECT_EQ(box.min, Eigen::Vector3d(-2, -1, -5));
    EXPECT_EQ(box.max, Eigen::Vector3d(3, 9, 11));

    // Without data the minimum stays at +infinity and the maximum at -infinity. Moving them by 1
    // changes nothing, and no coordinate can satisfy both bounds, so such a box selects nothing
    // and needs no separate flag.
    const double inf = std::numeric_limits<double>::infinity();
    for (const Box& empty : { fitBox(PointCloudT()), fitBox(math::CMesh()) }) {
        EXPECT_EQ(empty.min, Eigen::Vector3d::Constant(inf));
        EXPECT_EQ(empty.max, Eigen::Vector3d::Constant(-inf));
        std::vector<bool> selection;
        selectInBox(empty, cloud, selection);
        EXPECT_EQ(selection, std::vector<bool>(3, false));
    }
}

// A vertex is selected only as part of a whole triangle, so both results have to be read together:
// being inside the box is not enough for a vertex.
TEST(CloudSelection, MeshBoxTakesWholeTrianglesOnSinglePrecisionVertices)
{
    math::CMesh mesh;
    // 10 + 1e-9 rounds to 10 in single precision and so lies on the bound.
    mesh.coords
        = { { 0, 0, 0 }, { 10 + 1e-9, 0, 0 }, { 0, 10, 0 }, { 20, 0, 0 }, { 5, 5, 0 }, { 10, 10, 0 } };
    mesh.indices = { 0, 1, 2, 1, 3, 2, 2, 4, 5 };
    const Box box { { 0, 0, 0 }, { 10, 10, 0 } };
    // Both vectors start all true, and the second box reuses what the first one left. Bits still
    // set afterwards would show that the call adds to the selection instead of replacing it.
    std::vector<bool> triangles(3, true);
    std::vector<bool> vertices(6, true);
    selectInBox(box, mesh, triangles, vertices);
    // Triangle 1 has vertex 3 outside; 0 and 2 are whole, and every vertex but 3 belongs to one of them.
    EXPECT_EQ(triangles, bitsOf(3, { 0, 2 }));
    EXPECT_EQ(vertices, bitsOf(6, { 0, 1, 2, 4, 5 }));

    // Lowering the upper y bound to 5 puts vertices 2 and 5, both at y = 10, outside. Triangles 0
    // and 1 use vertex 2, and triangle 2 uses both.
    const Box narrow { { 0, 0, 0 }, { 10, 5, 0 } };
    selectInBox(narrow, mesh, triangles, vertices);
    // Vertices 0, 1 and 4 are inside, but no triangle is whole.
    EXPECT_EQ(triangles, bitsOf(3, {}));
    EXPECT_EQ(vertices, bitsOf(6, {}));
}

// The rule under test has three steps: combine the vertex hits with the earlier vertex bits by
// mode, select the triangles whose three vertices are then set, and keep only the vertices of
// those triangles.
TEST(CloudSelection, MeshRectangleTakesOnlyTrianglesWithAllThreeVertices)
{
    // The mesh is placed by its shape transform; its vertices are given where the camera sees them.
    amath::Ctransform3D shape;
    // Position, heading and scale all differ from the identity, so leaving out the shape
    // transform, or applying only a part of it, would put the vertices at other pixels.
    shape.setPos(10.0, 2000.0, -5.0);
    shape.setHeading(20.0);
    shape.setScale(2.0, 2.0, 2.0);
    const struct
    {
        double u, v;
    } pixels[]
        = { { 150, 100 }, { 200, 100 }, { 175, 140 }, { 300, 120 }, { 120, 200 }, { 160, 200 }, { 60, 210 } };
    math::CMesh mesh;
    for (const auto& p : pixels) {
        // The pixels say where a vertex appears, so the world point is taken back into the mesh's
        // own coordinates; the selection has to apply the shape again to find it there.
        const Eigen::Vector3d world = atPixel(kPose, kTangents, false, p.u, p.v, 700.0);
        const amath::Avec3<double> local = shape.applyInverse({ world.x(), world.y(), world.z() });
        mesh.coords.push_back(local);
        // Zero normals count as facing, so the front-face test further down depends on the one
        // normal that is changed for it.
        mesh.normals.push_back({ 0.0, 0.0, 0.0 });
    }
    // Triangle 0 inside, 1 with vertex 3 outside, 2 with vertex 6 outside.
    mesh.indices = { 0, 1, 2, 1, 3, 2, 4, 5, 6 };
    const Rect rect = rectFromPixels(kPress, kCurrent, kWidth, kHeight);
    const Projection projection(kPose.camera(), kTangents, false, false);

    const struct
    {
        // Only the earlier vertex bits vary. The triangle bits are all set before each run, and
        // the expected result never depends on them.
        Mode mode;
        std::vector<bool> verticesBefore;
        std::vector<bool> triangles;
        std::vector<bool> vertices;
    } cases[] = {
        { SelectionReplace, bitsOf(7, {}), bitsOf(3, { 0 }), bitsOf(7, { 0, 1, 2 }) },
        // Vertex 6 was selected, so triangle 2 becomes whole.
        { SelectionAdd, bitsOf(7, { 6 }), bitsOf(3, { 0, 2 }), bitsOf(7, { 0, 1, 2, 4, 5, 6 }) },
        { SelectionAdd, bitsOf(7, { 3 }), bitsOf(3, { 0, 1 }), bitsOf(7, { 0, 1, 2, 3 }) },
        // Only the outside vertices stay listed, and they make no triangle.
        { SelectionRemove, bitsOf(7, { 0, 1, 2, 3, 4, 5, 6 }), bitsOf(3, {}), bitsOf(7, {}) },
        { SelectionIntersect, bitsOf(7, { 0, 1, 2, 3 }), bitsOf(3, { 0 }), bitsOf(7, { 0, 1, 2 }) },
        { SelectionIntersect, bitsOf(7, { 0, 1, 4, 5, 6 }), bitsOf(3, {}), bitsOf(7, {}) },
    };
    // In the first case vertices 0, 1, 2, 4 and 5 are in the rectangle, but 4 and 5 belong only to
    // triangle 2, whose vertex 6 is outside. They are dropped and 0, 1 and 2 remain.
    for (const auto& c : cases) {
        std::vector<bool> triangles(3, true);
        std::vector<bool> vertices = c.verticesBefore;
        selectBoxTriangles(projection, rect, mesh, shape, triangles, vertices, c.mode);
        EXPECT_EQ(triangles, c.triangles) << c.mode;
        EXPECT_EQ(vertices, c.vertices) << c.mode;
    }

    // Vertex 0 facing away drops triangle 0 under the front-face test; a mesh without normals passes.
    mesh.normals[0] = { forward(kPose).x(), forward(kPose).y(), forward(kPose).z() };
    // Declared empty, so the calls also have to size them to the mesh. The second call reuses them
    // with the mesh's normals removed.
    std::vector<bool> triangles, vertices;
    selectBoxTriangles(Projection(kPose.camera(), kTangents, false, true), rect, mesh, shape, triangles,
        vertices, SelectionReplace);
    EXPECT_EQ(triangles, bitsOf(3, {}));
    mesh.normals.clear();
    selectBoxTriangles(Projection(kPose.camera(), kTangents, false, true), rect, mesh, shape, triangles,
        vertices, SelectionReplace);
    EXPECT_EQ(triangles, bitsOf(3, { 0 }));
}

// The eye at the origin looking along +Y; a click at the centre of the 400 × 300 view.
class ClickPick : public ::testing::Test
{
protected:
    // The distance of 0 does no harm, because the perspective branch of atPixel scales by depth
    // and does not use it.
    const ViewPose pose { { 0.0, 0.0, 0.0 }, 0.0, 0.0, 0.0, 0.0 };
    // Symmetric tangents put the view's centre pixel exactly on the viewing direction, so the
    // click looks straight along +Y.
    const ViewCamera::Tangents tangents = ViewCamera::symmetricTangents(45.0, kWidth, kHeight);
    const QPointF click { 200.0, 150.0 };

    // Places a point by pixel and depth, so a test can state its offset from the click directly:
    // at(205, 150, 100) is 5 pixels to the right of it at depth 100.
    PointNT at(double u, double v, double depth, Facing facing = NoNormal) const
    {
        return pointAt(atPixel(pose, tangents, false, u, v, depth), normalFor(pose, facing));
    }
    // Returns the index of the picked point, or -1 for none. The defaults are those of an ordinary
    // click: point size 3 and no front-face test.
    long pick(const PointCloudT& cloud, int pointSize = 3, bool frontFaceOnly = false) const
    {
        return pickPoint(Projection(pose.camera(), tangents, false, frontFaceOnly), click, kWidth, kHeight,
            pointSize, cloud);
    }
};

// Depth narrows the candidates first and pixel distance decides among them. With the nearest at
// 100 the limit is 110: depth 105 takes part and wins with 1 pixel against 5, while depth 115 is
// out even at 0 pixels.
TEST_F(ClickPick, AFartherPointWithinATenthOfTheNearestDepthCanWin)
{
    PointCloudT cloud;
    cloud.push_back(at(205, 150, 100)); // nearest, 5 px beside the click
    cloud.push_back(at(201, 150, 105)); // 105 <= 1.1 · 100, 1 px beside
    EXPECT_EQ(pick(cloud), 1);

    cloud[1] = at(200, 150, 115); // right under the click but too deep
    EXPECT_EQ(pick(cloud), 0);
}

TEST_F(ClickPick, WindowIsTwentyPixelsAtPointSizesThreeAndTen)
{
    const struct
    {
        double du, dv;
        bool picked;
    } cases[]
        = { { 9.5, 0, true }, { -9.5, 0, true }, { 0, 9.5, true }, { 0, -9.5, true }, { 10.5, 0, false },
              { -10.5, 0, false }, { 0, 10.5, false }, { 0, -10.5, false }, { 9.5, 9.5, true } };
    for (int pointSize : { 3, 10 }) {
        for (const auto& c : cases) {
            PointCloudT cloud;
            // Offsets stay half a pixel from the limit, so rounding the point to single precision
            // cannot move it across.
            cloud.push_back(at(200 + c.du, 150 + c.dv, 1000));
            EXPECT_EQ(pick(cloud, pointSize), c.picked ? 0 : -1)
                << "size " << pointSize << " offset " << c.du << ", " << c.dv;
        }
    }
}

// Squared pixel distances are 20, 10 and 20 for points 1 to 3, so point 2 wins. Point 0 is 50
// pixels off; its depth of 100 must not set the depth limit, or the points at 300 would all be
// dropped.
TEST_F(ClickPick, TieGoesToTheLowestIndexAndFacingAwayIsNotPicked)
{
    PointCloudT cloud;
    cloud.push_back(at(150, 150, 100));
    cloud.push_back(at(204, 152, 300));
    cloud.push_back(at(197, 151, 300));
    cloud.push_back(at(204, 152, 300));
    EXPECT_EQ(pick(cloud), 2);
    // Now points 1, 2 and 3 are identical, and the first of them has to win.
    cloud[2] = cloud[1];
    EXPECT_EQ(pick(cloud), 1);

    // The point facing away is closer to the click, 1 pixel against 3, so the pick changes only
    // when the front-face test removes it.
    PointCloudT facing;
    facing.push_back(at(200, 151, 300, Away));
    facing.push_back(at(203, 150, 300, Toward));
    EXPECT_EQ(pick(facing, 3, false), 0);
    EXPECT_EQ(pick(facing, 3, true), 1);
    EXPECT_EQ(pick(PointCloudT()), -1);
}

// Triangles are picked by a ray from the eye and not by a pixel window, so a click has to fall
// within the triangle itself.
TEST_F(ClickPick, TriangleUnderTheClickIsPickedByTheViewRay)
{
    amath::Ctransform3D shape;
    shape.setPos(-50.0, 300.0, 20.0);
    shape.setHeading(-35.0);
    shape.setPitch(10.0);
    // Takes the world point back through the shape transform, because pickTriangle receives the
    // mesh in its own coordinates together with the shape.
    const auto local = [&](double u, double v, double depth) {
        const Eigen::Vector3d w = atPixel(pose, tangents, false, u, v, depth);
        return shape.applyInverse({ w.x(), w.y(), w.z() });
    };
    math::CMesh mesh;
    // Triangle 0 behind the eye on the click's ray, 1 far, 2 near, 3 beside the click.
    mesh.coords = { local(150, 100, -200), local(250, 100, -200), local(200, 200, -200), local(150, 100, 900),
        local(250, 100, 900), local(200, 200, 900), local(150, 100, 500), local(250, 100, 500),
        local(200, 200, 500), local(20, 20, 400), local(60, 20, 400), local(40, 60, 400) };
    // Each triangle has its own three vertices, so triangle k uses the coordinates 3k to 3k + 2
    // above.
    mesh.indices = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

    // Overwritten by each viewportToRay call, so every pick uses the ray computed just before it.
    amath::Avec3<double> origin, direction;
    // The viewport position is a fraction with y upwards, hence 1 - v / kHeight for a widget
    // pixel. Triangles 1 and 2 both lie on this ray at depths 900 and 500, and the nearer one wins
    // despite its higher index.
    ViewCamera::viewportToRay(
        pose.camera(), tangents, false, { click.x() / kWidth, 1.0 - click.y() / kHeight }, origin, direction);
    EXPECT_EQ(pickTriangle(mesh, shape, origin, direction), 2);
    // Pixel (40, 30) lies within triangle 3, whose corners are at (20, 20), (60, 20) and (40, 60).
    ViewCamera::viewportToRay(
        pose.camera(), tangents, false, { 40.0 / kWidth, 1.0 - 30.0 / kHeight }, origin, direction);
    EXPECT_EQ(pickTriangle(mesh, shape, origin, direction), 3);
    ViewCamera::viewportToRay(pose.camera(), tangents, false, { 390.0 / kWidth, 0.5 }, origin, direction);
    EXPECT_EQ(pickTriangle(mesh, shape, origin, direction), -1);

    // With only the triangle behind the eye left, the click hits nothing.
    mesh.indices = { 0, 1, 2 };
    // The ray starts at the eye and runs forwards only; treated as an endless line it would meet
    // this triangle at depth -200.
    ViewCamera::viewportToRay(pose.camera(), tangents, false, { 0.5, 0.5 }, origin, direction);
    EXPECT_EQ(pickTriangle(mesh, shape, origin, direction), -1);
}

// The lowest wall row is only about 14.1 mm from the floor's edge, the same as the diagonal of a
// grid cell. Distance alone would therefore let a region cross over, and the normals have to keep
// the planes apart.
TEST(CloudSelection, RegionGrowsOverItsOwnPlaneOnly)
{
    // Two perpendicular 10 × 10 grids (10 mm apart) with exact normals: the floor z = 0 and the wall
    // x = -10 standing on it.
    PointCloudT cloud;
    // Floor and wall points alternate in the cloud, so neither plane is a contiguous range of
    // indices. Both lists are filled in ascending order, which the comparison with the sorted
    // region needs.
    std::vector<int> floor, wall;
    for (int i = 0; i < 10; ++i) {
        for (int j = 0; j < 10; ++j) {
            floor.push_back(int(cloud.size()));
            cloud.push_back(pointAt({ 10.0 * i, 10.0 * j, 0.0 }, { 0, 0, 1 }));
            wall.push_back(int(cloud.size()));
            cloud.push_back(pointAt({ -10.0, 10.0 * j, 10.0 + 10.0 * i }, { 1, 0, 0 }));
        }
    }
    for (const auto& plane : { floor, wall }) {
        // Starts from two opposite corners and from a point within the grid, because the result
        // must not depend on which point of the plane was the seed.
        for (int seed : { plane.front(), plane[45], plane.back() }) {
            std::vector<int> region = growRegion(cloud, seed);
            // The order in which a region grows is no part of what is tested, so it is sorted
            // first. A duplicated index would still show as a difference.
            std::sort(region.begin(), region.end());
            EXPECT_EQ(region, plane) << "seed " << seed;
        }
    }
    // Seeds just below and just beyond the valid range give an empty region; -1 is also what
    // firstSelected returns when nothing is selected, so its result can be passed on directly.
    EXPECT_TRUE(growRegion(cloud, -1).empty());
    EXPECT_TRUE(growRegion(cloud, int(cloud.size())).empty());

    // The lowest set index counts, not the first one listed: bits 3 and 1 give 1.
    EXPECT_EQ(firstSelected(bitsOf(5, { 3, 1 })), 1);
    EXPECT_EQ(firstSelected(bitsOf(5, {})), -1);
}

// With points 1, 4 and 5 selected, the normal deletion leaves 0, 2 and 3, and the inverted one
// leaves 1, 4 and 5. The survivors keep their bits, so all are clear in the first case and all set
// in the second.
TEST(CloudSelection, DeletingPointsKeepsTheOthersInOrderWithTheirBits)
{
    for (bool deleteUnselected : { false, true }) {
        auto cloud = std::make_shared<PointCloudT>();
        for (int i = 0; i < 6; ++i)
            cloud->push_back(pointAt({ double(i), 0, 0 }));
        // Origin, frame and density get values other than the defaults, so the checks at the end
        // can tell that the new cloud starts fresh and does not copy them.
        cloud->sensor_origin_ = Eigen::Vector4f(1, 2, 3, 1);
        cloud->header.frame_id = "scan";
        cloud->is_dense = false;
        // Kept only to compare addresses and not to be read: the call replaces the cloud behind
        // the shared pointer, and the old one may be gone afterwards.
        const PointCloudT* old = cloud.get();
        std::vector<bool> selection = bitsOf(6, { 1, 4, 5 });
        deletePoints(cloud, selection, deleteUnselected);
        std::vector<float> xs;
        for (const PointNT& p : *cloud)
            xs.push_back(p.x);
        EXPECT_EQ(xs, deleteUnselected ? std::vector<float>({ 1, 4, 5 }) : std::vector<float>({ 0, 2, 3 }));
        EXPECT_EQ(selection, std::vector<bool>(3, deleteUnselected));
        EXPECT_NE(cloud.get(), old);
        // The result is an unorganised cloud, a single row whose width is the number of points
        // left.
        EXPECT_EQ(cloud->width, 3u);
        EXPECT_EQ(cloud->height, 1u);
        EXPECT_TRUE(cloud->is_dense);
        EXPECT_EQ(cloud->sensor_origin_, Eigen::Vector4f::Zero());
        EXPECT_EQ(cloud->header.frame_id, "");
    }
}

namespace {

// Two squares of two triangles each, side by side, sharing no vertex; vertex 8 belongs to no triangle.
math::CMesh twoSquares()
{
    // In each vertex u is x / 10, so a test can still tell after renumbering whether a texture
    // coordinate stayed with its vertex. The squares are triangles 0 and 1 on vertices 0 to 3, and
    // triangles 2 and 3 on vertices 4 to 7.
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 5, 0, 0 }, { 6, 0, 0 }, { 6, 1, 0 },
        { 5, 1, 0 }, { 9, 9, 9 } };
    mesh.uvs = { { 0, 0 }, { 0.1, 0 }, { 0.1, 0.1 }, { 0, 0.1 }, { 0.5, 0 }, { 0.6, 0 }, { 0.6, 0.1 },
        { 0.5, 0.1 }, { 0.9, 0.9 } };
    mesh.indices = { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 };
    return mesh;
}

} // namespace

// Removing vertices shifts the ones after them, so the indices have to be renumbered. In the last
// case vertex 1 goes: triangle (0, 2, 3) becomes (0, 1, 2), and (4, 5, 6) becomes (3, 4, 5).
// Vertex 8 disappears in all cases because no triangle uses it.
TEST(CloudSelection, DeletingTrianglesDropsOrphanVerticesAndPadsUvs)
{
    const struct
    {
        std::vector<bool> triangles;
        bool deleteUnselected;
        std::vector<double> xs;
        std::vector<long> indices;
    } cases[] = {
        { bitsOf(4, { 0, 1 }), false, { 5, 6, 6, 5 }, { 0, 1, 2, 0, 2, 3 } },
        { bitsOf(4, { 0, 1 }), true, { 0, 1, 1, 0 }, { 0, 1, 2, 0, 2, 3 } },
        // Triangle 0 goes; vertex 1 with it, the others stay in use by triangle 1.
        { bitsOf(4, { 0 }), false, { 0, 1, 0, 5, 6, 6, 5 }, { 0, 1, 2, 3, 4, 5, 3, 5, 6 } },
    };
    // A mesh without texture coordinates comes out with one zero pair per remaining vertex, so
    // afterwards the two lists have equal length either way.
    for (bool withUvs : { true, false }) {
        for (const auto& c : cases) {
            math::CMesh mesh = twoSquares();
            if (!withUvs)
                mesh.uvs.clear();
            std::vector<bool> triangles = c.triangles;
            std::vector<bool> vertices(mesh.coords.size(), false);
            EXPECT_TRUE(deleteTriangles(mesh, triangles, vertices, c.deleteUnselected));
            std::vector<double> xs;
            for (const auto& v : mesh.coords)
                xs.push_back(v.x);
            EXPECT_EQ(xs, c.xs);
            EXPECT_EQ(mesh.indices, c.indices);
            ASSERT_EQ(mesh.uvs.size(), mesh.coords.size());
            for (std::size_t v = 0; v < mesh.coords.size(); ++v)
                EXPECT_DOUBLE_EQ(mesh.uvs[v].x, withUvs ? mesh.coords[v].x / 10.0 : 0.0);
            // Both selections are rebuilt at the new lengths. Their bits are set when the
            // unselected part was deleted, since what remains is then the selection, and the
            // vertices follow although none was marked before.
            EXPECT_EQ(triangles, std::vector<bool>(mesh.indices.size() / 3, c.deleteUnselected));
            EXPECT_EQ(vertices, std::vector<bool>(mesh.coords.size(), c.deleteUnselected));
        }
    }
}

// A triangle survives only if all three of its vertices do, and a vertex only if a surviving
// triangle uses it.
TEST(CloudSelection, DeletingVerticesTakesTheirTrianglesAlong)
{
    math::CMesh mesh = twoSquares();
    std::vector<bool> triangles(4, false);
    std::vector<bool> vertices = bitsOf(9, { 5 });
    EXPECT_TRUE(deleteVertices(mesh, triangles, vertices, false));
    // Triangle 2 used vertex 5; triangle 3 keeps 4, 6 and 7; the orphan 8 goes too.
    EXPECT_EQ(mesh.coords.size(), 7u);
    // Vertex 5 is gone, so 4, 6 and 7 become 4, 5 and 6 in the last triangle.
    EXPECT_EQ(mesh.indices, std::vector<long>({ 0, 1, 2, 0, 2, 3, 4, 5, 6 }));
    EXPECT_EQ(mesh.uvs.size(), 7u);
    EXPECT_EQ(vertices, std::vector<bool>(7, false));

    mesh = twoSquares();
    triangles.assign(4, false);
    // Vertex 4 is selected and so would be kept, but both of its triangles need vertices that are
    // not. It ends up without a triangle and is dropped, which leaves four vertices and not five.
    vertices = bitsOf(9, { 0, 1, 2, 3, 4 });
    EXPECT_TRUE(deleteVertices(mesh, triangles, vertices, true));
    EXPECT_EQ(mesh.indices, std::vector<long>({ 0, 1, 2, 0, 2, 3 }));
    EXPECT_EQ(vertices, std::vector<bool>(4, true));
    EXPECT_EQ(triangles, std::vector<bool>(2, true));
}

// Deleting with nothing to delete used to mark the whole mesh selected, so the next Del emptied it.
TEST(CloudSelection, MeshDeletionThatDeletesNothingKeepsTheSelections)
{
    const struct
    {
        // Tells which function runs and therefore which selection is the empty one. The other
        // holds a few bits that have to come through unchanged.
        bool byVertices;
        bool deleteUnselected;
        std::vector<bool> triangles;
        std::vector<bool> vertices;
    } cases[] = {
        { false, true, bitsOf(4, {}), bitsOf(9, { 2, 5 }) },
        { false, false, bitsOf(4, {}), bitsOf(9, { 2, 5 }) },
        { true, true, bitsOf(4, { 1 }), bitsOf(9, {}) },
        { true, false, bitsOf(4, { 1 }), bitsOf(9, {}) },
    };
    // An empty selection means no deletion, even in the inverted mode, where "delete everything
    // unselected" would take the entire mesh. The orphan vertex 8 stays as well, so nothing is
    // tidied up on this path.
    for (const auto& c : cases) {
        math::CMesh mesh = twoSquares();
        std::vector<bool> triangles = c.triangles;
        std::vector<bool> vertices = c.vertices;
        const bool deleted = c.byVertices ? deleteVertices(mesh, triangles, vertices, c.deleteUnselected)
                                          : deleteTriangles(mesh, triangles, vertices, c.deleteUnselected);
        EXPECT_FALSE(deleted);
        EXPECT_EQ(mesh.coords.size(), 9u);
        EXPECT_EQ(mesh.indices, twoSquares().indices);
        EXPECT_EQ(triangles, c.triangles);
        EXPECT_EQ(vertices, c.vertices);
    }

    // Keeping every triangle of a mesh without orphans deletes nothing either.
    math::CMesh mesh = twoSquares();
    // Vertex 8 and its texture coordinate go together to keep the lists equally long. Left in, the
    // orphan would itself be something to delete.
    mesh.coords.pop_back();
    mesh.uvs.pop_back();
    // All four triangles are selected and the unselected ones are to be deleted, so none
    // qualifies. The false result goes with an untouched vertex bit 3.
    std::vector<bool> triangles = bitsOf(4, { 0, 1, 2, 3 });
    std::vector<bool> vertices = bitsOf(8, { 3 });
    EXPECT_FALSE(deleteTriangles(mesh, triangles, vertices, true));
    EXPECT_EQ(vertices, bitsOf(8, { 3 }));
    EXPECT_EQ(mesh.indices.size(), 12u);
}

// Random selections, deletions and appends on a cloud and a mesh: every bit vector stays exactly as long
// as what it marks.
TEST(CloudSelection, RandomOperationsKeepTheSelectionSizes)
{
    std::mt19937 random(4711);
    const auto uniform
        = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    // Gives 0 to n - 1, so n has to be at least 1.
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const auto randomPoint = [&] {
        return pointAt({ uniform(-2000, 2000), uniform(-1000, 3000), uniform(-1500, 1500) },
            Eigen::Vector3d(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).normalized());
    };

    auto cloud = std::make_shared<PointCloudT>();
    std::vector<bool> points;
    for (int i = 0; i < 300; ++i) {
        const PointNT p = randomPoint();
        // The points are passed as a range of pointers, first and one past the last, so a single
        // point is &p to &p + 1. Append extends the selection along with the cloud.
        CloudContent::append(*cloud, points, &p, &p + 1);
    }
    math::CMesh mesh;
    // A 12 × 12 grid of vertices 200 apart, in a plane of constant y.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 12; ++j)
            mesh.coords.push_back({ i * 200.0 - 1200.0, 2000.0, j * 200.0 - 1200.0 });
    mesh.uvs.assign(mesh.coords.size(), { 0.0, 0.0 });
    for (int i = 0; i < 11; ++i) {
        for (int j = 0; j < 11; ++j) {
            // Vertex number in row i, column j. The vertex in the next row is 12 further on, so
            // each of the 11 × 11 cells gives two triangles that share the edge from a + 1 to a +
            // 12, 242 in all.
            const long a = i * 12 + j;
            mesh.indices.insert(mesh.indices.end(), { a, a + 12, a + 1, a + 1, a + 12, a + 13 });
        }
    }
    std::vector<bool> vertices(mesh.coords.size(), false);
    std::vector<bool> triangles(mesh.indices.size() / 3, false);
    amath::Ctransform3D shape;
    shape.setHeading(15.0);

    const ViewPose pose { { 0.0, 0.0, 0.0 }, 3000.0, 0.0, 0.0, 0.0 };
    const Projection projection(pose.camera(), kTangents, false, true);
    // The two corners are independent, so the rectangle may be dragged in any direction or have no
    // width or height.
    const auto randomRect = [&] {
        return rectFromPixels(
            QPoint(below(kWidth), below(kHeight)), QPoint(below(kWidth), below(kHeight)), kWidth, kHeight);
    };
    const Mode modes[] = { SelectionReplace, SelectionAdd, SelectionRemove, SelectionIntersect };

    // State carries over from step to step, so operations also meet what earlier ones left,
    // including a cloud or mesh that has become empty. Appending can refill the cloud, but nothing
    // here adds to the mesh.
    for (int step = 0; step < 300; ++step) {
        const int operation = below(10);
        switch (operation) {
        case 0:
            selectBoxPointCloud(projection, randomRect(), *cloud, points, modes[below(4)]);
            break;
        case 1:
            selectBoxTriangles(projection, randomRect(), mesh, shape, triangles, vertices, modes[below(4)]);
            break;
        case 2: {
            const Eigen::Vector3d a(uniform(-2000, 2000), uniform(-1000, 3000), uniform(-1500, 1500));
            // A cube with sides of 1600 around a random centre, applied to the cloud and the mesh
            // alike.
            const Box box { a.array() - 800.0, a.array() + 800.0 };
            selectInBox(box, *cloud, points);
            selectInBox(box, mesh, triangles, vertices);
            break;
        }
        case 3:
            deletePoints(cloud, points, below(2) == 1);
            break;
        case 4:
            deleteTriangles(mesh, triangles, vertices, below(2) == 1);
            break;
        case 5:
            deleteVertices(mesh, triangles, vertices, below(2) == 1);
            break;
        case 6: {
            // Between 0 and 5 points, so appending an empty range is tried too.
            std::vector<PointNT> more(std::size_t(below(6)));
            for (PointNT& p : more)
                p = randomPoint();
            CloudContent::append(*cloud, points, more.data(), more.data() + more.size());
            break;
        }
        case 7: {
            // Inverting keeps the lengths but can leave vertex and triangle bits that disagree,
            // for example a selected triangle with an unselected corner. Later operations have to
            // cope with such input.
            points.flip();
            vertices.flip();
            triangles.flip();
            break;
        }
        case 8: {
            const long picked
                = pickPoint(projection, QPointF(below(kWidth), below(kHeight)), kWidth, kHeight, 3, *cloud);
            // A pick that finds nothing gives -1, which must not be turned into an index.
            if (picked >= 0)
                points[std::size_t(picked)] = true;
            break;
        }
        default:
            // Flips the first and the middle bit. The bound check covers the empty cloud; with a
            // single point both indices are 0 and the two flips cancel.
            for (std::size_t i : { std::size_t(0), cloud->size() / 2 })
                if (i < points.size())
                    points[i] = !points[i];
            break;
        }
        // Checked after every step and fatal, because the next operation would index with the
        // wrong length. The step and operation in the message lead to the one that broke the rule.
        ASSERT_EQ(points.size(), cloud->size()) << "step " << step << " operation " << operation;
        ASSERT_EQ(cloud->width, cloud->size()) << "step " << step;
        ASSERT_EQ(vertices.size(), mesh.coords.size()) << "step " << step << " operation " << operation;
        ASSERT_EQ(triangles.size(), mesh.indices.size() / 3) << "step " << step << " operation " << operation;
        ASSERT_EQ(mesh.uvs.size(), mesh.coords.size()) << "step " << step << " operation " << operation;
    }
}
