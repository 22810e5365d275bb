/*
 * Checks the thinning of clouds and the plane, cylinder and sphere fits against answers found by
 * other means: cubes counted in standard containers, a least-squares normal from numpy, and the
 * geometry the points were made from. The fit tests share one path: SceneBuilder makes a noisy,
 * shuffled cloud with a truth flag per point, sampleOf thins and splits it, and the fit gets that
 * sample together with a full cloud. The transform, the bounds and the inlier flags that come back
 * are then compared with the known shape. Scenes are drawn from fixed seeds, and the tests share
 * no state.
 */
#include "ui/view3d/CloudFitting.h"

#include "tests/common/TestUtil.h"
#include "tests/view3d/CleaningScenes.h"
#include "ui/view3d/PointNT.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTextStream>

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>

namespace {

// Points fill a square slab from 0 to extent in x and y but only a hundredth of that in z, so from
// a moderate edge on the cubes form a single layer.
PointCloudT randomCloud(std::size_t count, float extent, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(0.0f, extent);
    PointCloudT cloud;
    for (std::size_t i = 0; i < count; ++i) {
        PointNT p;
        p.x = coordinate(rng);
        p.y = coordinate(rng);
        p.z = coordinate(rng) * 0.01f;
        cloud.push_back(p);
    }
    return cloud;
}

// Occupied cubes of edge `edge` anchored at the origin, counted without the point library.
std::size_t occupiedCubes(const PointCloudT& cloud, float edge)
{
    // The index uses floor, not truncation: at edge 1 an x of -0.5 belongs to cube -1 and 0.5 to
    // cube 0, where a plain cast would put both in cube 0. Only cubes that hold a point enter the
    // set.
    std::set<std::tuple<long, long, long>> cubes;
    for (const PointNT& p : cloud)
        cubes.emplace(
            long(std::floor(p.x / edge)), long(std::floor(p.y / edge)), long(std::floor(p.z / edge)));
    return cubes.size();
}

} // namespace

TEST(CloudFitting, DownsampleDoublesTheEdgeUntilTheBudgetHolds)
{
    const PointCloudT cloud = randomCloud(100000, 10000.0f, 7);
    PointCloudT thinned;
    const float returned = CloudFitting::downsample(cloud, thinned, 10000);
    // The returned edge is one doubling beyond the one last used for filtering. Here 128 leaves
    // one layer of at most 79 * 79 = 6241 cubes, since z stays below 100, while at 64 the points
    // fill far more than 10000; so last is 128 and the returned value 256. The two counts below
    // show that last is the first edge to hold the budget.
    const float last = returned / 2.0f;
    EXPECT_LE(thinned.size(), 10000u);
    EXPECT_EQ(thinned.size(), occupiedCubes(cloud, last));
    EXPECT_GT(occupiedCubes(cloud, last / 2.0f), 10000u);
    EXPECT_EQ(std::log2(returned), std::round(std::log2(returned)));
    EXPECT_EQ(thinned.height, 1u);
}

TEST(CloudFitting, DownsampleKeepsASmallCloudAndAnExplicitLeaf)
{
    const PointCloudT cloud = randomCloud(500, 1000.0f, 3);
    PointCloudT copy;
    EXPECT_EQ(CloudFitting::downsample(cloud, copy, 500), -1.0f);
    ASSERT_EQ(copy.size(), cloud.size());
    EXPECT_EQ(copy.width, 500u);
    EXPECT_EQ(copy.height, 1u);
    for (std::size_t i = 0; i < cloud.size(); ++i)
        EXPECT_EQ(copy[i].getVector3fMap(), cloud[i].getVector3fMap());

    PointCloudT filtered;
    EXPECT_EQ(CloudFitting::downsample(cloud, filtered, 500, 200.0f), 200.0f);
    EXPECT_EQ(filtered.size(), occupiedCubes(cloud, 200.0f));
}

// The budget's edge is found by counting cubes, then filtered once: the same points and edge as filtering
// at every doubling, for clouds about the origin, far from it, with invalid points and of a wide extent.
TEST(CloudFitting, DownsampleEqualsFilteringAtEveryDoubling)
{
    PointCloudT centred = randomCloud(20000, 3000.0f, 11);
    for (std::size_t i = 0; i < centred.size(); i += 3)
        centred[i].x -= 2000.0f;
    PointCloudT far = randomCloud(20000, 700.0f, 12);
    for (PointNT& p : far.points)
        p.y -= 123456.0f;
    PointCloudT invalid = randomCloud(5000, 500.0f, 13);
    // PCL takes is_dense as the promise that no coordinate is invalid. With one NaN in the cloud
    // it must be false, or the filter may compute a cube from the NaN.
    invalid[7].z = std::numeric_limits<float>::quiet_NaN();
    invalid.is_dense = false;
    PointCloudT wide = randomCloud(5000, 500.0f, 14);
    // One far point stretches the box to about 3,000,000 * 500 * 5 = 7.5e9 cubes at edge 1, beyond
    // a 32-bit index.
    wide[3].x = 3.0e6f;
    for (const auto& [name, cloud, budget] :
        { std::make_tuple("centred", &centred, 1000), std::make_tuple("far", &far, 3000),
            std::make_tuple("invalid", &invalid, 400), std::make_tuple("wide", &wide, 4000) }) {
        SCOPED_TRACE(name);
        PointCloudT plain;
        float edge = 1.0f;
        // The plain reference: filter, then double, until the budget holds. The doubling after the
        // last filter must stay, as downsample returns the edge in that form.
        do {
            CloudFitting::voxelFilter(*cloud, plain, edge);
            edge *= 2.0f;
        } while (plain.size() > std::size_t(budget));
        PointCloudT thinned;
        EXPECT_EQ(CloudFitting::downsample(*cloud, thinned, budget), edge);
        ASSERT_EQ(thinned.size(), plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i)
            ASSERT_EQ(thinned[i].getVector4fMap(), plain[i].getVector4fMap()) << i;
    }
}

// A budget of 0 (the spin box allows it) must end, with at most one point.
TEST(CloudFitting, DownsampleBudgetBelowOneCountsAsOne)
{
    // Points on both sides of the origin never share a cube of finite edge.
    PointCloudT cloud = randomCloud(2000, 1000.0f, 5);
    for (std::size_t i = 0; i < cloud.size(); i += 2)
        cloud[i].x = -cloud[i].x;
    // Filtering a cloud with valid points leaves at least one, so a loop waiting for a size of 0
    // or less would not end; 0 and -5 must therefore act like 1.
    for (const int budget : { 0, -5, 1 }) {
        SCOPED_TRACE(budget);
        PointCloudT thinned;
        CloudFitting::downsample(cloud, thinned, budget);
        EXPECT_EQ(thinned.size(), 1u);
    }
}

// Beyond 2^31 cubes one grid of the point library gives up and copies its input; each case here spans
// more, along x alone or along y and z too.
TEST(CloudFitting, VoxelFilterOfAHugeExtentKeepsEveryCubesCentroid)
{
    const struct
    {
        const char* name;
        std::vector<PointNT> points;
        float leaf;
    } cases[] = {
        { "30 x 20 x 8 m at 10 mm", cleaningScenes::farCornerPatches(20000, 21), 10.0f },
        { "a 60 x 40 m wall at 1 mm",
            cleaningScenes::inCubes(
                { { { 0, 0, 0 }, { 4, 4, 4 } }, { { 0, 59995, 0 }, { 4, 59999, 4 } },
                    { { 5, 0, 39995 }, { 9, 4, 39999 } }, { { 5, 30000, 20000 }, { 9, 30004, 20004 } },
                    { { 0, 59995, 39995 }, { 9, 59999, 39999 } } },
                500, 1.0f, 22),
            1.0f },
    };
    // The wall has 60000 * 40000 = 2.4e9 cubes in one layer alone, past 2^31 = 2.15e9; 30 x 20 x 8
    // m at 10 mm has 3000 * 2000 * 800 = 4.8e9.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each cube's mean position and intensity, summed in double without the point library.
        std::map<std::tuple<long, long, long>, std::array<double, 5>> cubes;
        for (const PointNT& p : c.points) {
            // A new key starts with five zeros, since operator[] value-initialises the array; the
            // fifth entry counts the points.
            auto& sum = cubes[{ long(std::floor(double(p.x) / c.leaf)),
                long(std::floor(double(p.y) / c.leaf)), long(std::floor(double(p.z) / c.leaf)) }];
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
            sum[3] += p.intensity;
            sum[4] += 1.0;
        }
        const PointCloudT cloud = cleaningScenes::cloudOf(c.points);
        PointCloudT thinned;
        EXPECT_EQ(CloudFitting::downsample(cloud, thinned, int(cloud.size()), c.leaf), c.leaf);
        ASSERT_EQ(thinned.size(), cubes.size());
        EXPECT_EQ(thinned.width, thinned.size());
        EXPECT_EQ(thinned.height, 1u);
        std::set<std::tuple<long, long, long>> seen;
        for (const PointNT& p : thinned) {
            const std::tuple<long, long, long> cube { long(std::floor(double(p.x) / c.leaf)),
                long(std::floor(double(p.y) / c.leaf)), long(std::floor(double(p.z) / c.leaf)) };
            // Equal counts, no cube twice and each cube found among the expected ones together
            // mean a one-to-one match, whatever order the points come in.
            ASSERT_TRUE(seen.insert(cube).second) << "a cube twice";
            const auto found = cubes.find(cube);
            ASSERT_NE(found, cubes.end());
            const std::array<double, 5>& sum = found->second;
            // Between 32768 and 65536 floats lie 1/256 = 0.0039 apart, so the bound leaves room
            // for two such steps at the far end of the wall.
            EXPECT_NEAR(p.x, sum[0] / sum[4], 0.01);
            EXPECT_NEAR(p.y, sum[1] / sum[4], 0.01);
            EXPECT_NEAR(p.z, sum[2] / sum[4], 0.01);
            EXPECT_NEAR(p.intensity, sum[3] / sum[4], 1e-4);
        }
    }
}

namespace {

using amath::Avec3;
using Eigen::Vector3d;

constexpr double kPi = 3.141592653589793;
double rad(double degrees)
{
    return degrees / 180.0 * kPi;
}
double deg(double radians)
{
    return radians / kPi * 180.0;
}

Vector3d eigen(const Avec3<double>& v)
{
    return { v.x, v.y, v.z };
}
Vector3d localAxis(const amath::Ctransform3D& t, const Avec3<double>& axis)
{
    return eigen(t.applyToDirection(axis)).normalized();
}
double angleBetween(const Vector3d& a, const Vector3d& b)
{
    // atan2 of cross and dot keeps its precision near 0° and 180°, where acos of the dot product
    // loses it; the sphere test asks for less than 1e-9°. The lengths cancel, so the vectors need
    // not be unit vectors.
    return deg(std::atan2(a.cross(b).norm(), a.dot(b)));
}

// A seeded scene: surface points with 1 mm noise along their exact normals, and 15 % outliers with
// random normals.
struct Scene
{
    PointCloudT cloud;
    // One flag for each point of cloud, at the same index; later compared with the fit's inlier
    // flags.
    std::vector<bool> onSurface;
};

// Draws points, noise and outliers from one generator. The callbacks passed to build() may call
// uniform() on the same builder, so adding, removing or reordering a draw changes the rest of the
// scene.
class SceneBuilder
{
public:
    explicit SceneBuilder(unsigned seed)
        : rng(seed)
    {
    }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    double noise() { return std::normal_distribution<double>(0.0, 1.0)(rng); }

    // `surface` gives a point and its unit normal for two parameters in [0, 1), `outlier` a position.
    Scene build(std::size_t count, const std::function<void(double, double, Vector3d&, Vector3d&)>& surface,
        const std::function<Vector3d()>& outlier)
    {
        Scene scene;
        // Multiplied first, as 15 / 85 alone is 0 in integers. 20000 surface points get 3529
        // outliers, which is 15 % of the total of 23529.
        const std::size_t outliers = count * 15 / 85;
        for (std::size_t i = 0; i < count + outliers; ++i) {
            Vector3d p, n;
            if (i < count) {
                surface(uniform(0, 1), uniform(0, 1), p, n);
                p += n * noise();
            } else {
                p = outlier();
                n = Vector3d(noise(), noise(), noise()).normalized();
            }
            PointNT point;
            point.x = float(p.x());
            point.y = float(p.y());
            point.z = float(p.z());
            point.normal_x = float(n.x());
            point.normal_y = float(n.y());
            point.normal_z = float(n.z());
            scene.cloud.push_back(point);
            scene.onSurface.push_back(i < count);
        }
        // Shuffled, so the surface points are not one block.
        std::vector<std::size_t> order(scene.cloud.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Indices are shuffled instead of points, so that the cloud and its flags are rearranged
        // in the same way.
        std::shuffle(order.begin(), order.end(), rng);
        Scene shuffled;
        for (std::size_t i : order) {
            shuffled.cloud.push_back(scene.cloud[i]);
            shuffled.onSurface.push_back(scene.onSurface[i]);
        }
        return shuffled;
    }

private:
    std::mt19937 rng;
};

struct Sample
{
    CloudFitting::Positions positions;
    CloudFitting::Normals normals;
};

// Thins the scene and splits it into the form the fits take. Scenes of 23529 points exceed the
// default budget; the one of 5882 in the last test is within it and stays unthinned.
Sample sampleOf(const PointCloudT& cloud, int budget = 10000)
{
    PointCloudT thinned;
    CloudFitting::downsample(cloud, thinned, budget);
    Sample s;
    CloudFitting::split(thinned, s.positions, s.normals);
    return s;
}

// The share of the points whose truth equals `of` that were selected: with true how much of the
// surface was found, with false how many outliers slipped in. 19900 of 20000 give 0.995. At least
// one such point is needed: 0 / 0 is NaN, and the EXPECT comparisons on it fail.
double selectedShare(const std::vector<bool>& selection, const std::vector<bool>& truth, bool of)
{
    std::size_t total = 0, selected = 0;
    for (std::size_t i = 0; i < truth.size(); ++i)
        if (truth[i] == of) {
            ++total;
            selected += selection[i] ? 1 : 0;
        }
    return double(selected) / double(total);
}

// The least-squares normal of the surface points, by numpy: the independent answer the fit must meet.
Vector3d numpyPlaneNormal(const Scene& scene)
{
    const QString folder = makeTempDir();
    const QString file = folder + QStringLiteral("/points.txt");
    {
        // The block ends before python starts: the stream is destroyed first and flushes into the
        // file, then the file closes. Without it the script could read only a part of the points.
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        QTextStream text(&out);
        text.setRealNumberPrecision(9);
        for (std::size_t i = 0; i < scene.cloud.size(); ++i)
            if (scene.onSurface[i])
                text << scene.cloud[i].x << ' ' << scene.cloud[i].y << ' ' << scene.cloud[i].z << '\n';
    }
    int code = 0;
    QString errors;
    // The rows of vt come in order of falling spread, so vt[2] is the direction in which the
    // centred points vary least, the plane's normal. Its sign is arbitrary.
    const QString output
        = runPython(QStringLiteral("import sys, numpy as np\n"
                                   "p = np.loadtxt(sys.argv[1])\n"
                                   "_, _, vt = np.linalg.svd(p - p.mean(axis=0), full_matrices=False)\n"
                                   "print('%.12f %.12f %.12f' % tuple(vt[2]))\n"),
            { file }, &code, &errors);
    QDir(folder).removeRecursively();
    EXPECT_EQ(code, 0) << errors.toStdString();
    const QStringList values = output.trimmed().split(' ');
    // On a failure the caller gets a zero vector, which its check for unit length turns into a
    // stop.
    if (values.size() != 3)
        return Vector3d::Zero();
    return { values[0].toDouble(), values[1].toDouble(), values[2].toDouble() };
}

} // namespace

TEST(CloudFitting, PlaneMeetsTheLeastSquaresNormalWithCentredExtentsAndTheSignAndUpRules)
{
    // A 1600 × 900 mm rectangle turned by heading and tilt; `facing` is the sense of the point normals.
    const struct
    {
        const char* name;
        double heading, tilt; // the plane normal: from +y turned by heading about z, then tilted up
        double facing;
        Vector3d up; // the rule: (0, 1, 0) when the normal is within about 25.8° of vertical
    } cases[] = {
        { "wall, normals towards -y", 0, 0, -1, { 0, 0, 1 } },
        { "wall, normals towards +y", 0, 0, 1, { 0, 0, 1 } },
        { "turned and tilted wall", 35, 20, 1, { 0, 0, 1 } },
        { "tilted just beyond the vertical rule", -50, 64, -1, { 0, 0, 1 } },
        { "floor, normals up", 10, 90, 1, { 0, 1, 0 } },
        { "ceiling tilted 20°, normals down", 70, 70, -1, { 0, 1, 0 } },
    };
    unsigned seed = 11;
    // A tilt of 64° leaves the normal 26° from vertical, just outside the rule, so up stays z; 70°
    // leaves 20°, inside it, and up becomes y.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3d n(std::sin(rad(c.heading)) * std::cos(rad(c.tilt)),
            std::cos(rad(c.heading)) * std::cos(rad(c.tilt)), std::sin(rad(c.tilt)));
        // Edges along the shape's local axes: local x lies square to the normal and to the up vector.
        const Vector3d u = c.up.cross(n).normalized();
        const Vector3d v = n.cross(u);
        const Vector3d centre(300, 2500, 1200);
        const double halfU = 800, halfV = 450;
        SceneBuilder builder(seed++);
        // Outliers above and below the rectangle only, so none can widen its extent.
        const Scene scene = builder.build(
            20000,
            [&](double a, double b, Vector3d& p, Vector3d& normal) {
                p = centre + u * ((2 * a - 1) * halfU) + v * ((2 * b - 1) * halfV);
                normal = n * c.facing;
            },
            [&] {
                return Vector3d(centre + u * builder.uniform(-halfU, halfU)
                    + v * builder.uniform(-halfV, halfV) + n * builder.uniform(-400, 400));
            });
        const Vector3d truth = numpyPlaneNormal(scene);
        ASSERT_NEAR(truth.norm(), 1.0, 1e-6);

        const Sample sample = sampleOf(scene.cloud);
        CloudFitting::PlaneFit fit;
        // The sample feeds the fit, while the inlier flags refer to scene.cloud, the full cloud;
        // that is why they can be compared with onSurface.
        ASSERT_EQ(CloudFitting::fitPlane(sample.positions, sample.normals, scene.cloud, 10.0, fit),
            CloudFitting::FitOutcome::Fitted);
        const Vector3d normal = localAxis(fit.transform, { 0, 1, 0 });
        // Both signs are tried, as the sign of numpy's normal means nothing; the sign rule is
        // checked in the next line.
        EXPECT_LT(std::min(angleBetween(normal, truth), angleBetween(normal, -truth)), 0.1);
        EXPECT_LT(normal.dot(n * c.facing), 0.0) << "the plane faces against the point normals";
        const Vector3d localX = localAxis(fit.transform, { 1, 0, 0 });
        const Vector3d localZ = localAxis(fit.transform, { 0, 0, 1 });
        EXPECT_NEAR(localX.dot(c.up), 0.0, 1e-9);
        EXPECT_GT(localZ.dot(c.up), 0.0);

        // Exact, not near: the transform sits at the middle of the extents, so the two limits must
        // be one number with both signs.
        EXPECT_EQ(fit.xMin, -fit.xMax);
        EXPECT_EQ(fit.zMin, -fit.zMax);
        EXPECT_NEAR(fit.xMax, halfU, 6.0);
        EXPECT_NEAR(fit.zMax, halfV, 6.0);
        EXPECT_LT((eigen(fit.transform.getPos()) - centre).norm(), 6.0);
        EXPECT_EQ(fit.transform.getScale(), Avec3<double>(1, 1, 1));
        EXPECT_GT(selectedShare(fit.inliers, scene.onSurface, true), 0.99);
        EXPECT_LT(selectedShare(fit.inliers, scene.onSurface, false), 0.05);
    }
}

TEST(CloudFitting, CylinderKeepsATiltedAxisAndOrdersItsHeadingsByTheNormals)
{
    // A 220° arc of radius 2000 and height 1500 about an axis tilted from +z; inwards: the normals point
    // to the axis, as scanned from inside.
    const struct
    {
        const char* name;
        Vector3d axis;
        bool inwards;
    } cases[] = {
        { "tilted 10° towards x", { std::sin(rad(10)), 0, std::cos(rad(10)) }, true },
        { "tilted 10° towards x, normals outwards", { std::sin(rad(10)), 0, std::cos(rad(10)) }, false },
        { "tilted 10° towards -x and y", Vector3d(-0.17, 0.1, 1).normalized(), true },
        { "vertical, given pointing down", { 0, 0, -1 }, true },
        { "lying near x", Vector3d(1, 0.05, 0.1).normalized(), false },
    };
    unsigned seed = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3d centre(-400, 3000, 1500);
        const Vector3d a = c.axis;
        // Two unit vectors square to the axis and to each other. Where e1 points is up to Eigen,
        // so the arc's place around the axis is arbitrary.
        const Vector3d e1 = a.unitOrthogonal();
        const Vector3d e2 = a.cross(e1);
        const double radius = 2000, halfHeight = 750;
        SceneBuilder builder(seed++);
        const Scene scene = builder.build(
            20000,
            [&](double s, double t, Vector3d& p, Vector3d& normal) {
                const double angle = rad(-110 + 220 * s);
                const Vector3d radial = e1 * std::cos(angle) + e2 * std::sin(angle);
                p = centre + a * ((2 * t - 1) * halfHeight) + radial * radius;
                normal = c.inwards ? Vector3d(-radial) : radial;
            },
            [&] {
                const double angle = rad(builder.uniform(-110, 110));
                return Vector3d(centre + a * builder.uniform(-halfHeight, halfHeight)
                    + (e1 * std::cos(angle) + e2 * std::sin(angle)) * builder.uniform(1400, 2600));
            });

        const Sample sample = sampleOf(scene.cloud);
        CloudFitting::CylinderFit fit;
        // The start's pivot must survive the fit; its heading of 33° must not, as the vertical
        // case expects a heading near 0.
        amath::Ctransform3D start;
        start.setPivot(1, 2, 3);
        start.setHeading(33);
        ASSERT_EQ(CloudFitting::fitCylinder(sample.positions, sample.normals, scene.cloud, 10.0, start, fit),
            CloudFitting::FitOutcome::Fitted);
        // An axis has no sense of its own, and the fit is expected to point it upwards; (0, 0, -1)
        // is therefore compared as (0, 0, 1).
        const Vector3d upward = a.z() < 0 ? Vector3d(-a) : a;
        EXPECT_LT(angleBetween(localAxis(fit.transform, { 0, 0, 1 }), upward), 0.5);
        EXPECT_NEAR(fit.radius, radius, 5.0);
        EXPECT_EQ(fit.heightMin, -fit.heightMax);
        EXPECT_NEAR(fit.heightMax, halfHeight, 10.0);
        EXPECT_EQ(fit.transform.getPivot(), Avec3<double>(1, 2, 3));
        EXPECT_EQ(fit.transform.getScale(), Avec3<double>(1, 1, 1));
        // The axis centre, seen without the pivot.
        amath::Ctransform3D unpivoted = fit.transform;
        unpivoted.setPivot(0, 0, 0);
        EXPECT_LT((eigen(unpivoted.apply({ 0, 0, 0 })) - centre).norm(), 10.0);
        // The headings span the whole circle, not the 220° arc. Their order carries the side: -180
        // to 180 for normals towards the axis, 180 to -180 for normals away from it.
        EXPECT_EQ(fit.headingMin, c.inwards ? -180.0 : 180.0);
        EXPECT_EQ(fit.headingMax, -fit.headingMin);
        EXPECT_GT(selectedShare(fit.inliers, scene.onSurface, true), 0.99);
        if (a.z() == -1) {
            EXPECT_NEAR(fit.transform.getHeading(), 0.0, 0.5);
            EXPECT_NEAR(fit.transform.getPitch(), 0.0, 0.5);
            EXPECT_NEAR(fit.transform.getBank(), 0.0, 0.5);
        }
    }
}

TEST(CloudFitting, SphereSnapsItsHeadingAndBoundsThePatchFromEitherSide)
{
    // A patch of a 3000 mm sphere between the world headings `from` and `to` (from +y towards +x) and
    // elevations -10° to 40°. Headings are expected in the fitted frame, whose own heading is `frame`.
    const struct
    {
        const char* name;
        double from, to;
        // 0 keeps the world heading, 1 turns the frame to the nearest axis, 2 to the middle of the
        // patch; 7 must act like 0. For 60 to 140 the middle is 100: mode 1 gives a frame of 90
        // and bounds -30 to 50, mode 2 a frame of 100 and bounds -40 to 40.
        int snap;
        // A patch seen from outside swaps the expected heading bounds, 90 to -30 instead of -30 to
        // 90; the pitch bounds stay in order.
        bool inwards;
        double frame, headingMin, headingMax;
    } cases[] = {
        { "no snap, both sides", -30, 90, 0, true, 0, -30, 90 },
        { "no snap, both sides, seen from outside", -30, 90, 0, false, 0, 90, -30 },
        { "nearest axis +x", 60, 140, 1, true, 90, -30, 50 },
        { "nearest axis -y", 150, 230, 1, true, 180, -30, 50 },
        { "towards the centroid", 60, 140, 2, true, 100, -40, 40 },
        { "unknown mode as no snap", 60, 140, 7, true, 0, 60, 140 },
        { "all on the +x side", 30, 110, 0, true, 0, 30, 110 },
        { "all on the -x side, seen from outside", -150, -40, 0, false, 0, -40, -150 },
    };
    unsigned seed = 31;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Vector3d centre(200, -300, 800);
        const double radius = 3000;
        const auto direction = [](double heading, double elevation) {
            return Vector3d(std::sin(rad(heading)) * std::cos(rad(elevation)),
                std::cos(rad(heading)) * std::cos(rad(elevation)), std::sin(rad(elevation)));
        };
        SceneBuilder builder(seed++);
        const Scene scene = builder.build(
            20000,
            [&](double s, double t, Vector3d& p, Vector3d& normal) {
                const Vector3d d = direction(c.from + (c.to - c.from) * s, -10 + 50 * t);
                p = centre + d * radius;
                normal = c.inwards ? Vector3d(-d) : d;
            },
            [&] {
                // Same angles as the patch, radius off by 400 at most: outliers cannot widen the
                // heading or pitch bounds.
                return Vector3d(centre
                    + direction(builder.uniform(c.from, c.to), builder.uniform(-10, 40))
                        * builder.uniform(2600, 3400));
            });

        const Sample sample = sampleOf(scene.cloud);
        CloudFitting::SphereFit fit;
        amath::Ctransform3D start;
        start.setPivot(1, 2, 3);
        start.setPitch(20);
        // Unlike the other two fits this one takes no sample normals. The side the patch is seen
        // from can then come only from the normals in the full cloud.
        ASSERT_EQ(CloudFitting::fitSphere(sample.positions, scene.cloud, 10.0, c.snap, start, fit),
            CloudFitting::FitOutcome::Fitted);
        EXPECT_NEAR(fit.radius, radius, 5.0);
        EXPECT_LT((eigen(fit.transform.getPos()) - centre).norm(), 5.0);
        EXPECT_EQ(fit.transform.getPivot(), Avec3<double>(1, 2, 3));
        EXPECT_LT(angleBetween(localAxis(fit.transform, { 0, 1, 0 }), direction(c.frame, 0)), 0.5);
        // The start's pitch of 20° must be gone: the fitted frame turns by heading only.
        EXPECT_LT(angleBetween(localAxis(fit.transform, { 0, 0, 1 }), Vector3d::UnitZ()), 1e-9);
        EXPECT_NEAR(fit.headingMin, c.headingMin, 1.0);
        EXPECT_NEAR(fit.headingMax, c.headingMax, 1.0);
        EXPECT_NEAR(fit.pitchMin, -10, 1.0);
        EXPECT_NEAR(fit.pitchMax, 40, 1.0);
        EXPECT_GT(selectedShare(fit.inliers, scene.onSurface, true), 0.99);
    }
}

// Points whose normals match no shape (none estimated) leave the result as it was.
TEST(CloudFitting, NoInlierLeavesTheFitUntouched)
{
    SceneBuilder builder(41);
    const Scene scene = builder.build(
        5000,
        [](double a, double b, Vector3d& p, Vector3d& normal) {
            const double angle = rad(-60 + 120 * a);
            normal = Vector3d(std::sin(angle), std::cos(angle), 0);
            p = normal * 2000 + Vector3d(0, 0, 1000 * b);
        },
        [&] {
            return Vector3d(builder.uniform(-1000, 1000), builder.uniform(0, 1000), builder.uniform(0, 1000));
        });
    // The sample keeps its true normals, so a shape can be found in it; only the full cloud below
    // loses them, which puts the failure in the choice of inliers.
    const Sample sample = sampleOf(scene.cloud);
    PointCloudT unestimated = scene.cloud;
    for (PointNT& p : unestimated)
        p.normal_x = p.normal_y = p.normal_z = 0.0f;
    amath::Ctransform3D start;
    start.setPos(5, 6, 7);

    CloudFitting::PlaneFit plane;
    // 42 and the start position are markers: they must still be there afterwards, as a fit that
    // finds no inlier may not write any part of its result.
    plane.xMax = 42;
    plane.transform = start;
    EXPECT_EQ(CloudFitting::fitPlane(sample.positions, sample.normals, unestimated, 10.0, plane),
        CloudFitting::FitOutcome::NoInlier);
    EXPECT_EQ(plane.xMax, 42);
    EXPECT_EQ(plane.transform.getPos(), start.getPos());
    EXPECT_TRUE(plane.inliers.empty());

    CloudFitting::CylinderFit cylinder;
    cylinder.radius = 42;
    EXPECT_EQ(CloudFitting::fitCylinder(sample.positions, sample.normals, unestimated, 10.0, start, cylinder),
        CloudFitting::FitOutcome::NoInlier);
    EXPECT_EQ(cylinder.radius, 42);
    EXPECT_TRUE(cylinder.inliers.empty());

    CloudFitting::SphereFit sphere;
    sphere.radius = 42;
    EXPECT_EQ(CloudFitting::fitSphere(sample.positions, unestimated, 10.0, 0, start, sphere),
        CloudFitting::FitOutcome::NoInlier);
    EXPECT_EQ(sphere.radius, 42);
    EXPECT_TRUE(sphere.inliers.empty());
}
