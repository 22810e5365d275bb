/*
 * Checks the bounding rectangle that a MappingData record computes from its image points, and how
 * copies of a record share their warp functions. The constructor's last argument picks the
 * rectangle: 0 gives one parallel to the axes, 1 the smallest turned one, compared here with
 * OpenCV's minAreaRect. In both modes the outline is stored as five corners, the fifth repeating
 * the first, and the scale acts about the centre. setBoundingRect replaces that rectangle with
 * given values, and minBoundRect_AspectRatio computes one without a record.
 */
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "core/geometry/MathConstants.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QtConcurrent>

#include <atomic>
#include <cmath>
#include <memory>

using amath::Avec2;
using V2 = Avec2<double>;

namespace {

using math::kPi;


} // namespace

TEST(MappingData, EmptyRecord)
{
    const MappingData empty;
    EXPECT_EQ(empty.projector, 0);
    EXPECT_EQ(empty.gridColumns, 0);
    EXPECT_EQ(empty.resolutionX, 0);
    EXPECT_EQ(empty.boundingBoxScale, 1.0f);
    EXPECT_EQ(empty.boundingBoxMode, 0);
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_TRUE(empty.images.empty());
    EXPECT_EQ(empty.projToImage, nullptr);
    EXPECT_EQ(empty.imageToProj, nullptr);
}

TEST(MappingData, AxisParallelRectangleIsScaledAndClamped)
{
    const std::vector<V2> images = { { 0.2, 0.1 }, { 0.6, 0.5 }, { 0.4, 0.3 } };
    const std::vector<V2> positions = { { 0, 0 }, { 1, 1 }, { 0.5, 0.5 } };
    // The points span 0.2 to 0.6 in x and 0.1 to 0.5 in y, so the centre is (0.4, 0.3) and the
    // unscaled size 0.4 by 0.4. Scale 1.5 gives 0.6 by 0.6, that is 0.3 to each side: x from 0.1
    // to 0.7, y from 0 to 0.6.
    const MappingData d(3, positions, images, nullptr, nullptr, 3, 1, 1920, 1200, 1.5f, 0);
    EXPECT_EQ(d.projector, 3);
    EXPECT_EQ(d.resolutionY, 1200);
    EXPECT_NEAR(d.centreX, 0.4, 1e-12);
    EXPECT_NEAR(d.centreY, 0.3, 1e-12);
    EXPECT_NEAR(d.width, 0.6, 1e-12);
    EXPECT_NEAR(d.height, 0.6, 1e-12);
    EXPECT_EQ(d.angle, 0.0);
    const std::vector<V2> want = { { 0.1, 0 }, { 0.7, 0 }, { 0.7, 0.6 }, { 0.1, 0.6 }, { 0.1, 0 } };
    ASSERT_EQ(d.corners.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        expectNear(d.corners[i], want[i], 1e-12);

    // With scale 1 the corners are the extremes of the points themselves.
    const MappingData tight(0, positions, images, nullptr, nullptr, 3, 1, 0, 0, 1.0f, 0);
    expectNear(tight.corners[0], V2(0.2, 0.1), 1e-15);
    expectNear(tight.corners[2], V2(0.6, 0.5), 1e-15);

    // Without points there is nothing to bound, and the corners fall back to the unit square.
    const MappingData none(0, {}, {}, nullptr, nullptr, 0, 0, 0, 0, 1.0f, 0);
    expectNear(none.corners[0], V2(0, 0), 0);
    expectNear(none.corners[2], V2(1, 1), 0);
}

TEST(MappingData, RotatedRectangleFollowsOpenCvAndStartsAtTheOriginCorner)
{
    for (double degrees : { 0.0, 20.0, 75.0, 110.0, 160.0, -35.0, -100.0, 200.0 }) {
        for (float scale : { 1.0f, 1.2f }) {
            SCOPED_TRACE(testing::Message() << degrees << " degrees, scale " << scale);
            const Projection p = projection(degrees);
            const MappingData d(1, p.positions, p.images, nullptr, nullptr, 40, 25, 40, 25, scale, 1);

            const cv::RotatedRect box = cv::minAreaRect(toCv(p.images));
            cv::Point2f pts[4];
            box.points(pts);
            std::vector<V2> want;
            for (const auto& q : pts)
                want.emplace_back(
                    box.center.x + scale * (q.x - box.center.x), box.center.y + scale * (q.y - box.center.y));
            ASSERT_EQ(d.corners.size(), 5u);
            EXPECT_EQ(d.corners[4], d.corners[0]);
            // The start corner may differ from OpenCV's, so the corners are compared as a set,
            // leaving out the fifth, which only closes the outline. The tolerance allows for
            // OpenCV's corners being single precision.
            EXPECT_TRUE(sameCornerSet({ d.corners.begin(), d.corners.begin() + 4 }, want, 1e-5));
            EXPECT_NEAR(d.centreX, box.center.x, 1e-6);
            EXPECT_NEAR(d.centreY, box.center.y, 1e-6);

            // Whole quarter turns away from OpenCV's angle, width and height exchanged on odd turns.
            const double turns = (d.angle - box.angle) / 90.0;
            EXPECT_NEAR(turns, std::round(turns), 1e-6); // OpenCV gives its angle in single precision
            // Brings the turn count into 0 to 3 even when it is negative, as % keeps the sign in
            // C++: -1 gives 3. An odd k means that the record's width runs along OpenCV's height.
            const int k = int(((std::lround(turns) % 4) + 4) % 4);
            const double w = scale * (k % 2 ? box.size.height : box.size.width);
            const double h = scale * (k % 2 ? box.size.width : box.size.height);
            EXPECT_NEAR(d.width, w, 1e-6);
            EXPECT_NEAR(d.height, h, 1e-6);

            // The first corner is the one nearest to where the projector's origin lands.
            size_t nearest = 0;
            for (size_t i = 1; i < 4; ++i)
                if ((d.corners[i] - p.originImage).length() < (d.corners[nearest] - p.originImage).length())
                    nearest = i;
            EXPECT_EQ(nearest, 0u);
            // Corner order and angle agree: the first edge runs along the angle.
            const V2 edge = d.corners[1] - d.corners[0];
            const double t = d.angle / 180.0 * kPi;
            expectNear(edge, V2(std::cos(t), std::sin(t)) * d.width, 1e-6, "first edge");
        }
    }
}

TEST(MappingData, SetBoundingRect)
{
    MappingData d(0, { { 0, 0 } }, { { 0.3, 0.3 } }, nullptr, nullptr, 1, 1, 1, 1, 1.0f, 0);
    d.setBoundingRect(V2(0.5, 0.5), V2(0.2, 0.1), 90.0);
    EXPECT_EQ(d.centreX, 0.5);
    EXPECT_EQ(d.width, 0.2);
    EXPECT_EQ(d.height, 0.1);
    EXPECT_EQ(d.angle, 90.0);
    // Before turning, the first corner lies at (-0.1, -0.05) from the centre. A quarter turn maps
    // (x, y) to (-y, x), giving (0.05, -0.1), hence (0.55, 0.4).
    const std::vector<V2> want
        = { { 0.55, 0.4 }, { 0.55, 0.6 }, { 0.45, 0.6 }, { 0.45, 0.4 }, { 0.55, 0.4 } };
    ASSERT_EQ(d.corners.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        expectNear(d.corners[i], want[i], 1e-12);
}

TEST(MappingData, MinBoundRectAspectRatio)
{
    struct Case
    {
        double degrees;
        double aspect;
    };
    for (const Case c :
        { Case { 10, 1.3 }, Case { 10, 0.7 }, Case { 100, 1.3 }, Case { 100, 0.7 }, Case { 45, 1.0 } }) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, aspect " << c.aspect);
        const Projection p = projection(c.degrees);
        std::vector<double> xs, ys;
        double angle = 0.0;
        V2 centre, size;
        MappingData::minBoundRect_AspectRatio(p.images, xs, ys, angle, centre, size, 1.1, c.aspect);
        ASSERT_EQ(xs.size(), 5u);
        ASSERT_EQ(ys.size(), 5u);
        EXPECT_EQ(xs[4], xs[0]);
        const cv::RotatedRect box = cv::minAreaRect(toCv(p.images));
        // The factor 1.1 applies to both sides, so the area grows by 1.1 * 1.1 = 1.21. Comparing
        // areas works whichever side became x.
        EXPECT_NEAR(size.x * size.y, 1.21 * box.size.width * box.size.height, 1e-6);
        // The wanted aspect decides which side of the box counts as the width: above 1 the
        // rectangle is at least as high as it is wide, below 1 the reverse. For exactly 1 neither
        // is required.
        if (c.aspect > 1.0) {
            EXPECT_GE(size.y / size.x, 1.0);
        }
        if (c.aspect < 1.0) {
            EXPECT_LE(size.y / size.x, 1.0);
        }
        expectNear(centre, V2(box.center.x, box.center.y), 1e-6);
        // Radians; the first edge runs along the angle.
        expectNear(V2(xs[1] - xs[0], ys[1] - ys[0]), V2(std::cos(angle), std::sin(angle)) * size.x, 1e-6);
    }
}

TEST(MappingData, CopiesShareTheirWarpFunctions)
{
    std::vector<V2> src, dst;
    for (int i = 0; i < 50; ++i) {
        src.emplace_back((i % 7) / 6.0 + 0.01 * i, (i / 7) / 7.0);
        dst.emplace_back(src.back().x * 0.9 + 0.05, src.back().y + 0.02 * std::sin(src.back().x * 3));
    }
    math::SplineInterpolationBuilder builder;
    std::shared_ptr<const math::Interpolation> forward = builder.getPtr(src, dst);
    std::shared_ptr<const math::Interpolation> backward = builder.getPtr(dst, src);
    // A weak pointer shows whether the function is still alive without keeping it alive.
    std::weak_ptr<const math::Interpolation> watch = forward;
    const V2 probe(0.4, 0.6);
    const V2 expected = forward->perform_ptn(probe);

    auto record = std::make_unique<MappingData>(2, src, dst, forward, backward, 7, 8, 7, 8, 1.0f, 0);
    MappingData copy = *record;
    record.reset();
    EXPECT_EQ(copy.images.size(), 50u);

    // A worker evaluates through its copy while the project drops and rebuilds its own functions.
    std::atomic<bool> start { false };
    std::atomic<int> mismatches { 0 };
    // The worker reads the copy by reference: a by-value capture would live on in the pool's task
    // object for an unspecified time after waitForFinished().
    QFuture<void> worker = QtConcurrent::run([&copy, &start, &mismatches, probe, expected] {
        // Holds the evaluations back until both local pointers are gone, so that the copy's
        // reference is what keeps the function alive.
        while (!start)
            QThread::yieldCurrentThread();
        for (int i = 0; i < 2000; ++i)
            if (copy.projToImage->perform_ptn(probe) != expected)
                ++mismatches;
    });
    forward.reset();
    backward.reset();
    start = true;
    // The worker must be done before copy is assigned below, because it reads copy by reference.
    worker.waitForFinished();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_FALSE(watch.expired()); // the copy here still holds it
    copy = MappingData();
    EXPECT_TRUE(watch.expired());
}
