/*
 * Checks the plane, sphere and cylinder fits by building points from a known shape, fitting them
 * and comparing the model with the numbers that built it. The plane and sphere fits take their
 * points through toCloud as floats, while the cylinder fit gets the doubles directly, mostly from
 * cylinderPoints. Random input comes from generators with fixed seeds, so a failure can be
 * repeated. The thread tests compare results without tolerance, and the last one changes the size
 * of the global pool and has to put it back.
 */
#include "core/geometry/Cfitting.h"
#include "core/geometry/MathConstants.h"
#include "platform/cylinderfit/ApprCylinder3.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <random>

using amath::Avec3;
using V3 = Avec3<double>;
using Cloud = pcl::PointCloud<pcl::PointXYZ>;

namespace {

using math::kPi;

// Coordinates are narrowed to float, which near 1000 rounds by up to about 3e-5. An empty list
// gives an empty cloud, which is a different case from a null pointer.
std::shared_ptr<Cloud> toCloud(const std::vector<V3>& points)
{
    auto cloud = std::make_shared<Cloud>();
    for (const V3& p : points)
        cloud->push_back(pcl::PointXYZ(float(p.x), float(p.y), float(p.z)));
    return cloud;
}

// Points on a cylinder of the given axis, radius and axial range [0, height] from base, with noise.
std::vector<V3> cylinderPoints(
    const V3& base, const V3& axis, double radius, double height, int count, double noise, std::mt19937& rng)
{
    const V3 a = axis.normalized();
    // The helper vector must not be nearly parallel to the axis, or the cross product shrinks
    // towards zero and cannot be normalised. For the axis (0, 0, 1) the x direction is taken
    // instead of z.
    const V3 u = (std::fabs(a.z) < 0.9 ? a.cross(V3(0, 0, 1)) : a.cross(V3(1, 0, 0))).normalized();
    const V3 v = a.cross(u);
    std::uniform_real_distribution<double> uni(0, 1);
    // A normal distribution needs a positive deviation, so 1 stands in when noise is 0. It is not
    // drawn from in that case.
    std::normal_distribution<double> gauss(0, noise > 0 ? noise : 1);
    std::vector<V3> points;
    for (int i = 0; i < count; ++i) {
        const double phi = 2 * kPi * i / count;
        const double h = i % 2 ? 0.0 : height; // both ends present, so the extent is exact
        // Up to 12 points alternate between the two ends: with count 6 and height 5 the heights
        // are 5, 0, 5, 0, 5, 0. Larger sets get random heights, which would almost surely miss the
        // ends.
        const double t = count > 12 ? uni(rng) * height : h;
        const double r = radius + (noise > 0 ? gauss(rng) : 0.0);
        points.push_back(base + a * t + u * (r * std::cos(phi)) + v * (r * std::sin(phi)));
    }
    if (count > 12) {
        // Two noise-free points replace random ones, one at height 0 and one at full height, so
        // the axial extent of a large set is exactly the given height.
        points[0] = base + u * radius;
        points[1] = base + a * height + v * radius;
    }
    return points;
}

} // namespace

TEST(Cfitting, PlaneOnBothEstimators)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1000, 1000);
    std::normal_distribution<double> noise(0, 0.5);
    std::vector<V3> flat, tilted;
    const V3 n = V3(0.2, -0.4, 1).normalized();
    for (int i = 0; i < 300; ++i) {
        flat.emplace_back(u(rng), u(rng), 100);
        const double x = u(rng), y = u(rng);
        // The point solves n · p = 50 for z. Dividing the noise by n.z turns a vertical shift into
        // a distance of deviation 0.5 measured along the normal.
        tilted.emplace_back(x, y, (50 - n.x * x - n.y * y) / n.z + noise(rng) / n.z);
    }
    for (int method : { 0, 1 }) {
        const Eigen::VectorXf f = math::Cfitting::plane_pcl(toCloud(flat), 25, 200, method);
        ASSERT_EQ(f.size(), 4);
        // A plane and its negated coefficients are the same plane, so the sign is fixed by making
        // the z part positive. For z = 100 the model is then (0, 0, 1, -100), as the fourth entry
        // is the offset in n · p + d = 0.
        const float s = f[2] > 0 ? 1.f : -1.f;
        EXPECT_NEAR(s * f[0], 0, 1e-6);
        EXPECT_NEAR(s * f[1], 0, 1e-6);
        EXPECT_NEAR(s * f[2], 1, 1e-6);
        EXPECT_NEAR(s * f[3], -100, 1e-3);

        const Eigen::VectorXf t = math::Cfitting::plane_pcl(toCloud(tilted), 25, 200, method);
        ASSERT_EQ(t.size(), 4);
        const double st = t[2] > 0 ? 1 : -1;
        EXPECT_NEAR(Eigen::Vector3d(t[0], t[1], t[2]).norm(), 1, 1e-5);
        // The fitted normal may be off by at most 0.005 rad, about 0.29 degrees.
        EXPECT_GT(st * (t[0] * n.x + t[1] * n.y + t[2] * n.z), std::cos(0.005)) << method;
        EXPECT_NEAR(st * t[3], -50, 3.0) << method;
    }
}

TEST(Cfitting, SphereOnBothEstimators)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 1);
    std::normal_distribution<double> noise(0, 0.5);
    std::vector<V3> exact, noisy;
    const V3 c(10, 20, 30);
    for (int i = 0; i < 300; ++i) {
        const V3 d = V3(g(rng), g(rng), std::fabs(g(rng))).normalized(); // a dome, as measured screens are
        exact.push_back(c + d * 500.0);
        noisy.push_back(c + d * (500.0 + noise(rng)));
    }
    for (int method : { 0, 1 }) {
        const Eigen::VectorXf e = math::Cfitting::sphere_pcl(toCloud(exact), 25, 200, method);
        ASSERT_EQ(e.size(), 4);
        EXPECT_NEAR(e[0], 10, 0.01);
        EXPECT_NEAR(e[1], 20, 0.01);
        EXPECT_NEAR(e[2], 30, 0.01);
        EXPECT_NEAR(e[3], 500, 0.01);
        const Eigen::VectorXf r = math::Cfitting::sphere_pcl(toCloud(noisy), 25, 200, method);
        ASSERT_EQ(r.size(), 4);
        // The tolerance is far wider than the noise of 0.5 because a dome shows only one side of
        // the sphere: moving the centre along z can be partly made up for by a change of radius.
        EXPECT_NEAR((Eigen::Vector3f(r[0], r[1], r[2]) - Eigen::Vector3f(10, 20, 30)).norm(), 0, 8.0)
            << method;
        EXPECT_NEAR(r[3], 500, 8.0) << method;
    }
}

TEST(Cfitting, TooFewPointsForSampleConsensusGiveNoModel)
{
    // No model is reported as a vector of size 0. The inputs are an empty cloud, two points for a
    // plane, which needs three, three points for a sphere, which needs four, and a null cloud.
    EXPECT_EQ(math::Cfitting::plane_pcl(toCloud({}), 25, 100, 0).size(), 0);
    EXPECT_EQ(math::Cfitting::plane_pcl(toCloud({ V3(0, 0, 0), V3(1, 0, 0) }), 25, 100, 1).size(), 0);
    EXPECT_EQ(
        math::Cfitting::sphere_pcl(toCloud({ V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0) }), 25, 100, 0).size(), 0);
    EXPECT_EQ(math::Cfitting::plane_pcl(nullptr, 25, 100, 0).size(), 0);
}

TEST(Cfitting, CylinderExactOnZAxis)
{
    std::mt19937 rng(1);
    const std::vector<V3> points = cylinderPoints(V3(0, 0, 0), V3(0, 0, 1), 800, 600, 400, 0, rng);
    const Eigen::VectorXf f = math::Cfitting::cylinder_gte(points, V3(0, 0, 1));
    ASSERT_EQ(f.size(), 9);
    // The result holds the centre in entries 0 to 2, the unit axis in 3 to 5, then radius, height
    // and fit error. The centre lies halfway up the axis, hence z = 300 for a height of 600.
    EXPECT_NEAR(f[0], 0, 1e-3);
    EXPECT_NEAR(f[1], 0, 1e-3);
    EXPECT_NEAR(f[2], 300, 1e-3);
    EXPECT_EQ(f[3], 0.f);
    EXPECT_EQ(f[4], 0.f);
    EXPECT_EQ(f[5], 1.f);
    EXPECT_NEAR(f[6], 800, 1e-3);
    EXPECT_NEAR(f[7], 600, 1e-3);
    EXPECT_NEAR(f[8], 0, 1e-2);

    // The hint is accepted and has no influence.
    const Eigen::VectorXf g = math::Cfitting::cylinder_gte(points, V3(1, 0, 0));
    EXPECT_EQ(f, g);
}

TEST(Cfitting, CylinderTiltedDownwardWithNoise)
{
    std::mt19937 rng(2);
    // A direction on the search grid (azimuth step 37, polar step 100), reversed to point downwards.
    const double theta = 37 * 2 * kPi / 1024, phi = 100 * (kPi / 2) / 512;
    const V3 axis(-std::cos(theta) * std::sin(phi), -std::sin(theta) * std::sin(phi), -std::cos(phi));
    const V3 base(100, -200, 50);
    const std::vector<V3> points = cylinderPoints(base, axis, 250, 400, 2000, 0.3, rng);
    const Eigen::VectorXf f = math::Cfitting::cylinder_gte(points, V3());
    ASSERT_EQ(f.size(), 9);
    const V3 dir(f[3], f[4], f[5]);
    EXPECT_GE(dir.z, 0);
    EXPECT_NEAR(dir.length(), 1, 1e-6);
    // The fit returns the axis with z not negative, while this cylinder was built pointing down.
    // The two directions are therefore opposite, and the dot product is negated before the
    // comparison.
    EXPECT_GT(-dir.dot(axis), std::cos(0.004));
    const V3 centre = base + axis * 200.0;
    EXPECT_NEAR((V3(f[0], f[1], f[2]) - centre).length(), 0, 1.5);
    EXPECT_NEAR(f[6], 250, 0.5);
    EXPECT_NEAR(f[7], 400, 2.0);
    EXPECT_GT(f[8], 0);
}

TEST(Cfitting, CylinderNeedsSixPoints)
{
    std::mt19937 rng(4);
    std::vector<V3> six = cylinderPoints(V3(0, 0, 0), V3(0, 0, 1), 10, 5, 6, 0, rng);
    // Dropping one point puts the set just below the minimum, while the full set sits exactly on
    // it.
    std::vector<V3> five(six.begin(), six.end() - 1);
    {
        // The inner scope ends the catcher before the later calls, so the count of one message
        // belongs to the five-point fit alone.
        MessageCatcher catcher;
        EXPECT_EQ(math::Cfitting::cylinder_gte(five, V3()).size(), 0);
        EXPECT_TRUE(catcher.contains(
            "sorel.geometry", QStringLiteral("Cylinder fit failed: Fitting requires at least 6 points.")));
        EXPECT_EQ(catcher.caught().size(), 1u);
    }
    EXPECT_EQ(math::Cfitting::cylinder_gte(six, V3()).size(), 9);
    EXPECT_EQ(math::Cfitting::cylinder_gte({}, V3()).size(), 0);

    const cylinderfit::ApprCylinder3 fitter(2, 16, 8);
    // Recognisable starting values show that a failed fit leaves all four outputs as they were.
    Eigen::Vector3d c(1, 2, 3), d(4, 5, 6);
    double r2 = 7, err = 8;
    std::vector<Eigen::Vector3d> data;
    for (const V3& p : five)
        data.emplace_back(p.x, p.y, p.z);
    EXPECT_FALSE(fitter(data, c, d, r2, err));
    EXPECT_EQ(c, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(d, Eigen::Vector3d(4, 5, 6));
    EXPECT_EQ(r2, 7);
    EXPECT_EQ(err, 8);
}

// The search's winner is the first minimum in search order, whatever the number of workers.
TEST(ApprCylinder3, ResultIndependentOfThreadCount)
{
    std::mt19937 rng(9);
    for (const V3& axis : { V3(0.3, 0.1, 1), V3(1, 0, 0), V3(0, 0, 1) }) {
        const std::vector<V3> pts = cylinderPoints(V3(5, 6, 7), axis, 40, 90, 500, 0.2, rng);
        std::vector<Eigen::Vector3d> data;
        for (const V3& p : pts)
            data.emplace_back(p.x, p.y, p.z);
        Eigen::Vector3d c0, d0;
        double r0 = 0, e0 = 0;
        ASSERT_TRUE(cylinderfit::ApprCylinder3(0, 256, 128)(data, c0, d0, r0, e0));
        // The counts include 3 and 5, which divide neither 256 nor 128, and 200, which is larger
        // than 128. Uneven shares of work must not change which minimum wins.
        for (unsigned threads : { 1u, 2u, 3u, 5u, 8u, 200u }) {
            Eigen::Vector3d c, d;
            double r = 0, e = 0;
            ASSERT_TRUE(cylinderfit::ApprCylinder3(threads, 256, 128)(data, c, d, r, e));
            // Equality is exact on purpose: a tolerance would hide a different winner with nearly
            // the same error.
            EXPECT_EQ(c, c0) << threads;
            EXPECT_EQ(d, d0) << threads;
            EXPECT_EQ(r, r0) << threads;
            EXPECT_EQ(e, e0) << threads;
        }
        // The absolute value accepts either direction along the axis.
        EXPECT_GT(std::fabs(d0.dot(Eigen::Vector3d(axis.x, axis.y, axis.z).normalized())), std::cos(0.02));
    }
}

// The fit runs on the global pool: its result is the same whatever size the pool has, and a fit
// started from a pool thread of a pool that has no other thread still finishes.
TEST(Cfitting, CylinderSameOnAnyPoolSizeAndFromInsideThePool)
{
    std::mt19937 rng(21);
    const std::vector<V3> points = cylinderPoints(V3(1, 2, 3), V3(0.2, -0.3, 1), 120, 300, 800, 0.5, rng);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its size is remembered here and restored
    // before the nested fit below.
    const int previous = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    const Eigen::VectorXf single = math::Cfitting::cylinder_gte(points, V3());
    ASSERT_EQ(single.size(), 9);
    for (int threads : { 2, 3, 8 }) {
        pool->setMaxThreadCount(threads);
        const Eigen::VectorXf many = math::Cfitting::cylinder_gte(points, V3());
        ASSERT_EQ(many.size(), 9);
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(many(k), single(k)) << threads << " threads, entry " << k;
    }

    pool->setMaxThreadCount(previous);
    std::vector<Eigen::Vector3d> data;
    for (const V3& p : points)
        data.emplace_back(p.x, p.y, p.z);
    Eigen::Vector3d c, d;
    double r2 = 0, err = 0;
    bool fitted = false;
    EXPECT_TRUE(finishesOnAFullPool(
        [&](int) { fitted = cylinderfit::ApprCylinder3(8, 64, 32)(data, c, d, r2, err); }));
    // Finishing and fitting are checked apart, since a run that ends without a model would still
    // satisfy the check above.
    EXPECT_TRUE(fitted);
}
