/*
 * Checks the two solvers that build a Ctransform3D from three points: originFrame(), whose inverse
 * brings the first point to the origin and the others onto chosen axes and planes, and
 * threePointTransform(), which carries a source triple onto a target triple. Results are checked
 * by multiplying the transform's 4x4 matrix with points through Eigen, so the class's own inverse
 * is not relied on. Both solvers refuse points that coincide or lie on one line; they then return
 * false, leave the position and scale of the passed transform alone and fill in an error text.
 * Random points come from fixed seeds.
 */
#include "ui/mainwindow/ReferenceFrames.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <random>

using amath::Avec3;
using amath::Ctransform3D;

namespace {

Eigen::Vector3d toEigen(const Avec3<double>& p)
{
    return Eigen::Vector3d(p.x, p.y, p.z);
}

// Where T's inverse puts a point, inverted here from T's matrix rather than taken from T.
Eigen::Vector3d underInverse(const Ctransform3D& frame, const Avec3<double>& p)
{
    const Eigen::Matrix4d inverse = frame.getMatrix().inverse();
    return (inverse * toEigen(p).homogeneous()).head<3>();
}

Eigen::Vector3d under(const Ctransform3D& transform, const Avec3<double>& p)
{
    return (transform.getMatrix() * toEigen(p).homogeneous()).head<3>();
}

double angleOffZero(double degrees)
{
    // The remainder lies between -180 and 180, so an angle just under a full turn counts as near
    // zero: 359 gives 1, and 720 gives 0.
    return std::abs(std::remainder(degrees, 360.0));
}

ReferenceTriple randomTriple(std::mt19937& random)
{
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    ReferenceTriple points;
    // Draws again until the points give a well-conditioned frame: the first two at least 50 apart,
    // and the sine of the angle at the first point at least 0.1, about 5.7 degrees. The cross
    // product's length is the product of both sides and that sine. Flatter triples would magnify
    // rounding errors, which the tight tolerances of the tests do not allow for.
    do {
        for (Avec3<double>& p : points)
            p = Avec3<double>(coordinate(random), coordinate(random), coordinate(random));
    } while (!spansFrame(points) || (points[1] - points[0]).length() < 50.0
        || (points[1] - points[0]).cross(points[2] - points[0]).length()
            < 0.1 * (points[1] - points[0]).length() * (points[2] - points[0]).length());
    return points;
}

const ReferenceTriple kWall { Avec3<double>(100.0, 0.0, 0.0), Avec3<double>(100.0, 10.0, 0.0),
    Avec3<double>(100.0, 0.0, 10.0) };

} // namespace

TEST(ReferenceFramesTest, ThreePointsOnAWallMoveTheWorldOnlyAlongX)
{
    Ctransform3D frame;
    ASSERT_TRUE(originFrame(kWall, OriginMode::FrontTop, 0.0, frame));
    EXPECT_NEAR(angleOffZero(frame.getHeading()), 0.0, 1e-12);
    EXPECT_NEAR(angleOffZero(frame.getPitch()), 0.0, 1e-12);
    EXPECT_NEAR(angleOffZero(frame.getBank()), 0.0, 1e-12);
    // The first point goes to the origin, so 100 is taken from x: (5, 6, 7) becomes (-95, 6, 7).
    const Eigen::Vector3d moved = underInverse(frame, Avec3<double>(5.0, 6.0, 7.0));
    EXPECT_NEAR((moved - Eigen::Vector3d(-95.0, 6.0, 7.0)).norm(), 0.0, 1e-12);
}

TEST(ReferenceFramesTest, ATargetLengthScalesTheWorldSoTheFirstTwoPointsEndUpThatFarApart)
{
    Ctransform3D frame;
    ASSERT_TRUE(originFrame(kWall, OriginMode::FrontTop, 20.0, frame));
    EXPECT_NEAR((underInverse(frame, kWall[1]) - underInverse(frame, kWall[0])).norm(), 20.0, 1e-12);
    // Everything doubles about the first point.
    const Eigen::Vector3d moved = underInverse(frame, Avec3<double>(103.0, -4.0, 5.0));
    // The point lies (3, -4, 5) from the first wall point, and the factor is 20 / 10 = 2, which
    // gives (6, -8, 10).
    EXPECT_NEAR((moved - Eigen::Vector3d(6.0, -8.0, 10.0)).norm(), 0.0, 1e-12);
}

TEST(ReferenceFramesTest, EachModePutsTheThreePointsWhereItsNameSays)
{
    std::mt19937 random(1139);
    std::uniform_real_distribution<double> target(1.0, 5000.0);
    for (const OriginMode mode : { OriginMode::FrontTop, OriginMode::FrontRight, OriginMode::RightTop }) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " trial " << trial);
            const ReferenceTriple points = randomTriple(random);
            // Even trials pass 0, which keeps the source size; odd ones ask for a length between 1
            // and 5000.
            const double length = trial % 2 ? target(random) : 0.0;
            Ctransform3D frame;
            ASSERT_TRUE(originFrame(points, mode, length, frame));
            const Eigen::Vector3d p0 = underInverse(frame, points[0]);
            const Eigen::Vector3d p1 = underInverse(frame, points[1]);
            const Eigen::Vector3d p2 = underInverse(frame, points[2]);
            const double expected = length > 0.0 ? length : (points[1] - points[0]).length();
            // The allowance grows with the size of the result: 1e-9 up to a length of 1000, and
            // 5e-9 at 5000.
            const double tolerance = 1e-9 * std::max(1.0, expected / 1000.0);
            EXPECT_NEAR(p0.norm(), 0.0, tolerance);
            EXPECT_NEAR(p1.norm(), expected, tolerance);
            // In each mode the second point lies on a positive axis and the third in a half-plane
            // beside it: +y with the third towards +z, +y with the third towards +x, or +x with
            // the third towards +z. The signs matter, since the zero distances alone would also
            // accept a frame turned by half a circle.
            switch (mode) {
            case OriginMode::FrontTop:
                EXPECT_NEAR(p1.x(), 0.0, tolerance);
                EXPECT_NEAR(p1.z(), 0.0, tolerance);
                EXPECT_GT(p1.y(), 0.0);
                EXPECT_NEAR(p2.x(), 0.0, tolerance);
                EXPECT_GT(p2.z(), 0.0);
                break;
            case OriginMode::FrontRight:
                EXPECT_NEAR(p1.x(), 0.0, tolerance);
                EXPECT_NEAR(p1.z(), 0.0, tolerance);
                EXPECT_GT(p1.y(), 0.0);
                EXPECT_NEAR(p2.z(), 0.0, tolerance);
                EXPECT_GT(p2.x(), 0.0);
                break;
            case OriginMode::RightTop:
                EXPECT_NEAR(p1.y(), 0.0, tolerance);
                EXPECT_NEAR(p1.z(), 0.0, tolerance);
                EXPECT_GT(p1.x(), 0.0);
                EXPECT_NEAR(p2.y(), 0.0, tolerance);
                EXPECT_GT(p2.z(), 0.0);
                break;
            }
        }
    }
}

TEST(ReferenceFramesTest, TargetsThatAreAKnownSimilarityOfTheSourcesGiveThatSimilarity)
{
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> angle(-170.0, 170.0);
    std::uniform_real_distribution<double> pitch(-80.0, 80.0);
    std::uniform_real_distribution<double> offset(-5000.0, 5000.0);
    std::uniform_real_distribution<double> factor(0.2, 5.0);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const bool scaling = trial % 2 == 0;
        Ctransform3D known;
        known.setPos(offset(random), offset(random), offset(random));
        known.setHeading(angle(random));
        known.setPitch(pitch(random));
        known.setBank(angle(random));
        // Without scaling the solver gives a scale of 1, so the known transform must have that as
        // well for the two to agree.
        const double s = scaling ? factor(random) : 1.0;
        known.setScale(s, s, s);
        const ReferenceTriple source = randomTriple(random);
        ReferenceTriple target;
        for (size_t i = 0; i < 3; ++i)
            target[i] = known.apply(source[i]);
        Ctransform3D m;
        ASSERT_TRUE(threePointTransform(source, target, scaling, m));
        EXPECT_NEAR(m.getScale().x, s, 1e-12 * s);
        const Eigen::Matrix4d difference = m.getMatrix() - known.getMatrix();
        const double linear = difference.topLeftCorner<3, 3>().cwiseAbs().maxCoeff();
        // From here on `offset` is the largest error in the translation column and hides the
        // distribution of that name. Its limit is looser than the one for the 3x3 part because
        // positions reach into the thousands.
        const double offset = difference.topRightCorner<3, 1>().cwiseAbs().maxCoeff();
        EXPECT_LT(linear, 1e-12 * s);
        EXPECT_LT(offset, 1e-8);
    }
}

TEST(ReferenceFramesTest, IdenticalTriplesGiveTheIdentity)
{
    std::mt19937 random(7);
    const ReferenceTriple points = randomTriple(random);
    Ctransform3D m;
    // Starts from other values to show that the solver overwrites position, heading and scale
    // instead of building on them.
    m.setPos(1.0, 2.0, 3.0);
    m.setHeading(45.0);
    m.setScale(3.0, 3.0, 3.0);
    ASSERT_TRUE(threePointTransform(points, points, true, m));
    EXPECT_NEAR(m.getPos().length(), 0.0, 1e-9);
    EXPECT_NEAR(angleOffZero(m.getHeading()), 0.0, 1e-9);
    EXPECT_NEAR(angleOffZero(m.getPitch()), 0.0, 1e-9);
    EXPECT_NEAR(angleOffZero(m.getBank()), 0.0, 1e-9);
    for (double component : { m.getScale().x, m.getScale().y, m.getScale().z })
        EXPECT_NEAR(component, 1.0, 1e-12);
}

TEST(ReferenceFramesTest, WithoutScalingTargetsTwiceAsFarApartOnlyTurnAndMoveTheSources)
{
    std::mt19937 random(99);
    const ReferenceTriple source = randomTriple(random);
    Ctransform3D rigid;
    rigid.setPos(300.0, -200.0, 50.0);
    rigid.setHeading(30.0);
    rigid.setPitch(-10.0);
    rigid.setBank(5.0);
    ReferenceTriple target;
    // Spreads the source to twice its size about its first point before the rigid move, so a
    // transform without scaling cannot meet all three targets.
    for (size_t i = 0; i < 3; ++i)
        target[i] = rigid.apply(source[0] + (source[i] - source[0]) * 2.0);
    Ctransform3D m;
    ASSERT_TRUE(threePointTransform(source, target, false, m));
    EXPECT_EQ(m.getScale().x, 1.0);
    const Eigen::Vector3d t0 = toEigen(target[0]);
    const Eigen::Vector3d axis = (toEigen(target[1]) - t0).normalized();
    // Unit normal of the target plane; the third point has to stay in that plane even though it
    // cannot reach its target.
    const Eigen::Vector3d normal = axis.cross(toEigen(target[2]) - t0).normalized();
    const Eigen::Vector3d s0 = under(m, source[0]);
    const Eigen::Vector3d s1 = under(m, source[1]);
    const Eigen::Vector3d s2 = under(m, source[2]);
    EXPECT_NEAR((s0 - t0).norm(), 0.0, 1e-9);
    // On the ray from T0 through T1, at the source distance, so not on T1.
    EXPECT_NEAR((s1 - t0).cross(axis).norm(), 0.0, 1e-9);
    EXPECT_NEAR((s1 - t0).dot(axis), (source[1] - source[0]).length(), 1e-9);
    // The target lies twice as far out, so the gap equals the source distance, which
    // randomTriple() keeps at 50 or more.
    EXPECT_GT((s1 - toEigen(target[1])).norm(), 1.0);
    EXPECT_NEAR((s2 - t0).dot(normal), 0.0, 1e-9);
    EXPECT_GT((s2 - toEigen(target[2])).norm(), 1.0);
    // Distances among the sources are kept.
    EXPECT_NEAR((s2 - s1).norm(), (source[2] - source[1]).length(), 1e-9);
}

TEST(ReferenceFramesTest, PointsThatSpanNoFrameAreRefusedWithTheirText)
{
    const Avec3<double> a(10.0, 20.0, 30.0);
    const Avec3<double> b(110.0, 20.0, 30.0);
    const Avec3<double> c(10.0, 120.0, 30.0);
    struct Case
    {
        const char* name;
        ReferenceTriple points;
    };
    // With a = (10, 20, 30) and b = (110, 20, 30), the last two cases give (360, 20, 30) and (60,
    // 20, 30), both on the line through a and b.
    const Case cases[] = {
        { "first two coincide", { a, a, c } },
        { "third on the first", { a, b, a } },
        { "all three coincide", { a, a, a } },
        { "three on one line", { a, b, a + (b - a) * 3.5 } },
        { "third between the first two", { a, b, (a + b) * 0.5 } },
    };
    const ReferenceTriple good { a, b, c };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(spansFrame(entry.points));
        for (const OriginMode mode : { OriginMode::FrontTop, OriginMode::FrontRight, OriginMode::RightTop }) {
            for (const double target : { 0.0, 20.0 }) {
                Ctransform3D frame;
                frame.setPos(1.0, 2.0, 3.0);
                QString error;
                EXPECT_FALSE(originFrame(entry.points, mode, target, frame, &error));
                EXPECT_EQ(error, undefinedFrameText());
                EXPECT_EQ(frame.getPos(), Avec3<double>(1.0, 2.0, 3.0));
                EXPECT_EQ(frame.getScale(), Avec3<double>(1.0, 1.0, 1.0));
            }
        }
        for (const bool scaling : { false, true }) {
            // Each bad triple is tried as source and as target, with a good one on the other side,
            // so that both are seen to be checked.
            for (const bool sourceBad : { false, true }) {
                Ctransform3D m;
                QString error;
                EXPECT_FALSE(threePointTransform(
                    sourceBad ? entry.points : good, sourceBad ? good : entry.points, scaling, m, &error));
                EXPECT_EQ(error, undefinedFrameText());
                EXPECT_EQ(m.getScale(), Avec3<double>(1.0, 1.0, 1.0));
            }
        }
    }
    EXPECT_TRUE(spansFrame(good));
}
