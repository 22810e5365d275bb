/*
 * Checks line hits on triangles and meshes, the recovery of a point from several camera stations,
 * the least-squares meeting point of rays, and the thinning of close positions. For the camera
 * tests, ring places stations with lookAt, project makes their pixels with OpenCV, and observe
 * converts both into the lists that resectForward takes. triangulate and a pseudo-inverse give
 * independent OpenCV answers to compare with. Outputs are often preset to odd values, so that a
 * call that should leave them alone can be told from one that writes them.
 */
#include "core/geometry/Cintersect.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>

using amath::Avec2;
using amath::Avec3;
using math::Cintersect;
using math::Cline3;
using V3 = Avec3<double>;

namespace {

const V3 P0(0, 0, 0), P1(1, 0, 0), P2(0, 1, 0); // unit normal +z

struct TriangleCase
{
    const char* what;
    Cline3 line;
    // Kept as a plain int so that the table can also pass a value outside the named filters, such
    // as 7.
    int facing;
    bool hit;
    bool planeHit; // point, t, u and v written: also by a miss outside the triangle
    double u, v;
};

TEST(Cintersect, LineToTriangle)
{
    const V3 up(0, 0, 1), down(0, 0, -1);
    // With this triangle u and v equal the x and y of the hit, and a hit needs u + v of at most 1:
    // 0.8 + 0.8 = 1.6 is outside. Entering means the direction runs against the +z normal, leaving
    // means it runs along it. In the two nearly parallel cases the line would reach z = 0 at t =
    // 10, where x is 0.25, so only the angle decides the outcome.
    const TriangleCase cases[] = {
        { "midpoint of P1P2", { { 0.5, 0.5, 2 }, down }, Cintersect::AnyFacing, true, true, 0.5, 0.5 },
        { "through P0", { { 0, 0, -3 }, up }, Cintersect::AnyFacing, true, true, 0, 0 },
        { "outside", { { 0.8, 0.8, 1 }, down }, Cintersect::AnyFacing, false, true, 0.8, 0.8 },
        { "back face, entering only", { { 0.2, 0.2, -1 }, up }, Cintersect::Entering, false, false, 0.2,
            0.2 },
        { "back face, leaving only", { { 0.2, 0.2, -1 }, up }, Cintersect::Leaving, true, true, 0.2, 0.2 },
        { "front face, leaving only", { { 0.2, 0.2, 1 }, down }, Cintersect::Leaving, false, false, 0.2,
            0.2 },
        { "front face, entering only", { { 0.2, 0.2, 1 }, down }, Cintersect::Entering, true, true, 0.2,
            0.2 },
        { "unknown filter acts as any", { { 0.2, 0.2, -1 }, up }, 7, true, true, 0.2, 0.2 },
        // |n · d| of exactly 1e-4 counts as parallel; just above it the plane is hit.
        { "parallel at 1e-4", { { 0.25 - 10, 0.25, -1e-3 }, { 1, 0, 1e-4 } }, Cintersect::AnyFacing, false,
            false, 0, 0 },
        { "hit above 1e-4", { { 0.25 - 10, 0.25, -10 * 1.0001e-4 }, { 1, 0, 1.0001e-4 } },
            Cintersect::AnyFacing, true, true, 0.25, 0.25 },
    };
    for (const TriangleCase& c : cases) {
        // The preset values lie outside what the cases produce, so a result that was not written
        // can be recognised.
        V3 point(9, 9, 9);
        double u = -1, v = -1, t = 0;
        EXPECT_EQ(Cintersect::line2triangle(c.line, P0, P1, P2, point, u, v, t, c.facing), c.hit) << c.what;
        if (!c.planeHit) {
            expectNear(point, V3(9, 9, 9), 0.0);
            EXPECT_EQ(u, -1) << c.what;
        } else {
            EXPECT_NEAR(u, c.u, 1e-9) << c.what;
            EXPECT_NEAR(v, c.v, 1e-9) << c.what;
            // Holds t to units of the direction as passed in, whatever its length.
            expectNear(point, c.line.origin + c.line.direction * t, 1e-12);
            EXPECT_NEAR(point.z, 0.0, 1e-12) << c.what;
        }
    }
    V3 point;
    double u, v, t;
    // The third corner lies on the line through P0 and P1, so the area and the normal are zero.
    EXPECT_FALSE(
        Cintersect::line2triangle({ { 0, 0, 1 }, { 0, 0, -1 } }, P0, P1, V3(2, 0, 0), point, u, v, t, 0))
        << "a degenerate triangle has no plane";
}

// Two triangles stacked along z, the line along +z from the origin.
math::CMesh stacked(double zFirst, double zSecond)
{
    math::CMesh mesh;
    for (double z : { zFirst, zSecond }) {
        mesh.coords.insert(mesh.coords.end(), { V3(-1, -1, z), V3(2, -1, z), V3(-1, 2, z) });
        mesh.uvs.insert(mesh.uvs.end(), { Avec2<double>(z, 0), Avec2<double>(z, 0), Avec2<double>(z, 0) });
    }
    mesh.indices = { 0, 1, 2, 3, 4, 5 };
    return mesh;
}

TEST(Cintersect, LineToMeshPicksNearestAndSide)
{
    const Cline3 line { { 0, 0, 0 }, { 0, 0, 1 } };
    V3 point;
    Avec2<double> uv;
    // Behind at |t| 1, in front at 5.
    const math::CMesh mesh = stacked(-1, 5);
    // The return value is the index of the triangle hit, or -1. Without the forward flag the layer
    // at z = -1 wins with |t| = 1 against 5; with it only the layer at 5 is left.
    EXPECT_EQ(Cintersect::line2mesh(line, mesh, point, uv, 0, false), 0);
    expectNear(point, V3(0, 0, -1));
    expectNear(uv, Avec2<double>(-1, 0), 1e-12, "nearest by |t|");
    EXPECT_EQ(Cintersect::line2mesh(line, mesh, point, uv, 0, true), 1);
    expectNear(point, V3(0, 0, 5));
    expectNear(uv, Avec2<double>(5, 0), 1e-12, "forward only");

    EXPECT_EQ(Cintersect::line2mesh(line, stacked(3, 3), point, uv, 0, false), 0) << "first of equals";

    math::CMesh trailing = stacked(3, 4);
    // One whole triangle and two left-over indices. The left-overs are ignored, and the result 0
    // counts triangles in the index list, although this one uses vertices 3 to 5.
    trailing.indices = { 3, 4, 5, 0, 1 };
    EXPECT_EQ(Cintersect::line2mesh(line, trailing, point, uv, 0, false), 0);
    expectNear(point, V3(0, 0, 4));

    math::CMesh tooFew = stacked(3, 4);
    tooFew.indices = { 0, 1 };
    point = V3(7, 7, 7);
    uv = Avec2<double>(7, 7);
    EXPECT_EQ(Cintersect::line2mesh(line, tooFew, point, uv, 0, false), -1);
    expectNear(point, V3(7, 7, 7));
    expectNear(uv, Avec2<double>(7, 7), 0.0, "untouched on a miss");
}

TEST(Cintersect, LineToMeshSkipsMissingVertices)
{
    const Cline3 line { { 0, 0, 0 }, { 0, 0, 1 } };
    math::CMesh mesh = stacked(2, 4);
    // The first triangle names vertex 99 of six and the second a negative one. Both are skipped
    // but still counted, so the valid triangle keeps index 2.
    mesh.indices = { 0, 1, 99, -1, 1, 2, 3, 4, 5 };
    V3 point;
    Avec2<double> uv(7, 7);
    EXPECT_EQ(Cintersect::line2mesh(line, mesh, point, uv, 0, false), 2);
    expectNear(point, V3(0, 0, 4));
    expectNear(uv, Avec2<double>(4, 0), 1e-12, "uv of the valid triangle");

    // uvs covering only the first triangle: the second is hit, its uv cannot be interpolated.
    mesh = stacked(4, 2);
    // The hit is still reported with its point when uvs are missing; only uv keeps its old value.
    mesh.uvs.resize(3);
    uv = Avec2<double>(7, 7);
    EXPECT_EQ(Cintersect::line2mesh(line, mesh, point, uv, 0, false), 1);
    expectNear(point, V3(0, 0, 2));
    expectNear(uv, Avec2<double>(7, 7), 0.0, "uv untouched");
}

TEST(Cintersect, LineToMeshOnTessellatedSphere)
{
    Mapping sphere;
    sphere.setMappingType(Mapping::SphericalLongLat);
    const double R = sphere.sphereLongLat.radius;
    // Counts are of vertices: 36 steps over 360 degrees and 18 over 180 both give 10 degrees.
    const int columns = 37, rows = 19; // 10 degree cells
    const math::CMesh mesh = sphere.getAsMesh(columns, rows);
    // A flat triangle of the grid lies within R (1 − cos(half its diagonal)) of the sphere.
    const double sag = R * (1.0 - std::cos(0.5 * std::hypot(10.0, 10.0) * math::kDegToRad));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> heading(-170, 170), pitch(-70, 70);
    for (int k = 0; k < 200; ++k) {
        const double h = heading(rng) * math::kDegToRad, p = pitch(rng) * math::kDegToRad;
        // The origin is off centre but well inside the sphere, so each line crosses the surface
        // once ahead and once behind, and the forward flag picks the one that traceScreen is
        // compared with.
        const V3 origin(0.1 * R * std::sin(h), 0, 0.05 * R);
        const V3 direction(std::cos(p) * std::sin(h), std::cos(p) * std::cos(h), std::sin(p));
        V3 hit, exact, normal;
        Avec2<double> uv, exactUv;
        ASSERT_TRUE(sphere.traceScreen(origin, direction, exact, normal, exactUv));
        ASSERT_GE(Cintersect::line2mesh({ origin, direction }, mesh, hit, uv, 0, true), 0);
        // The sag is measured along the radius. A line that meets the surface at a slant travels
        // further through the same gap, by 1 / |d · n|.
        EXPECT_LE((hit - exact).length(), sag / std::abs(direction.dot(normal)));
        // Flat triangles with corners on a sphere cut inside it, so a hit can fall short of R but
        // not exceed it beyond rounding.
        EXPECT_LE(hit.length(), R + 1e-9);
        EXPECT_GE(hit.length(), R - sag);
        expectNear(uv, exactUv, 1.0 / (rows - 1), "texture coordinate within one cell");
    }
}

// Stations on a ring looking at the origin, in OpenCV's convention (x right, y down, z forward).
struct Station
{
    cv::Matx33d R;
    cv::Vec3d rvec, tvec, centre;
};

// The viewing direction must not be parallel to world z, or the cross product that gives x
// vanishes. Looking along +y gives x = (1, 0, 0) and y = (0, 0, -1), which is down in the image.
Station lookAt(const cv::Vec3d& centre, const cv::Vec3d& target)
{
    const cv::Vec3d z = cv::normalize(target - centre);
    const cv::Vec3d x = cv::normalize(z.cross(cv::Vec3d(0, 0, 1)));
    const cv::Vec3d y = z.cross(x);
    Station s;
    // The camera axes are the rows, so R takes world directions into the camera, and tvec has to
    // be -R · centre for the centre to map to zero.
    s.R = cv::Matx33d(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
    cv::Rodrigues(s.R, s.rvec);
    s.tvec = -(s.R * centre);
    s.centre = centre;
    return s;
}

constexpr double kF = 1800, kCx = 960, kCy = 540;

cv::Point2d project(const Station& s, const cv::Point3d& X)
{
    const cv::Matx33d K(kF, 0, kCx, 0, kF, kCy, 0, 0, 1);
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(std::vector<cv::Point3d> { X }, s.rvec, s.tvec, K, cv::noArray(), pixels);
    return pixels[0];
}

struct Observations
{
    std::vector<V3> stations, rotations;
    std::vector<double> focal;
    std::vector<Avec2<double>> image;
};

// Both lists must run in the same order, one pixel for each station. A pixel at (1000, 500)
// becomes (40, 40) after centring and flipping y, in the same pixel unit as the focal length.
Observations observe(const std::vector<Station>& stations, const std::vector<cv::Point2d>& pixels)
{
    Observations o;
    for (size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        o.stations.emplace_back(s.centre[0], s.centre[1], s.centre[2]);
        o.rotations.emplace_back(s.rvec[0], s.rvec[1], s.rvec[2]);
        o.focal.push_back(kF);
        // Centred image coordinates with y up.
        o.image.emplace_back(pixels[i].x - kCx, -(pixels[i].y - kCy));
    }
    return o;
}

std::vector<Station> ring(int count)
{
    std::vector<Station> stations;
    for (int i = 0; i < count; ++i) {
        // Angles run evenly from -40 to 40 degrees: two stations stand at the ends, three at -40,
        // 0 and 40. The maximum avoids dividing by zero for a single station.
        const double a = (-40.0 + 80.0 * i / std::max(1, count - 1)) * math::kDegToRad;
        stations.push_back(lookAt(cv::Vec3d(5 * std::sin(a), -5 * std::cos(a), 0.3 * i), cv::Vec3d(0, 0, 0)));
    }
    return stations;
}

cv::Point3d triangulate(const Station& a, const Station& b, const cv::Point2d& pa, const cv::Point2d& pb)
{
    const cv::Matx33d K(kF, 0, kCx, 0, kF, kCy, 0, 0, 1);
    const auto P = [&K](const Station& s) {
        cv::Matx34d Rt;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                Rt(r, c) = s.R(r, c);
            Rt(r, 3) = s.tvec[r];
        }
        // The conversion to cv::Mat copies the product by default, so the matrix stays valid after
        // the lambda returns.
        return cv::Mat(K * Rt);
    };
    cv::Mat X;
    cv::triangulatePoints(P(a), P(b), cv::Mat(cv::Matx21d(pa.x, pa.y)), cv::Mat(cv::Matx21d(pb.x, pb.y)), X);
    // The solution is homogeneous, so the first three entries are divided by the fourth.
    return cv::Point3d(X.at<double>(0) / X.at<double>(3), X.at<double>(1) / X.at<double>(3),
        X.at<double>(2) / X.at<double>(3));
}

TEST(Cintersect, ResectForwardRecoversProjectedPoints)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> box(-1, 1);
    std::normal_distribution<double> noise(0, 0.3);
    for (int count : { 2, 4 }) {
        const std::vector<Station> stations = ring(count);
        for (int k = 0; k < 50; ++k) {
            const cv::Point3d X(box(rng), box(rng), box(rng));
            std::vector<cv::Point2d> pixels;
            for (const Station& s : stations)
                pixels.push_back(project(s, X));
            Observations o = observe(stations, pixels);
            V3 point;
            const double residual
                = Cintersect::resectForward(o.stations, o.rotations, o.focal, o.image, point);
            // Without noise the rays meet in the point itself, so only rounding is allowed for.
            expectNear(point, V3(X.x, X.y, X.z), 1e-9);
            EXPECT_LT(residual, 1e-6);

            // With pixel noise both stay within the noise of OpenCV's two-view triangulation.
            for (cv::Point2d& p : pixels)
                p += cv::Point2d(noise(rng), noise(rng));
            o = observe(stations, pixels);
            ASSERT_FALSE(
                std::isnan(Cintersect::resectForward(o.stations, o.rotations, o.focal, o.image, point)));
            const cv::Point3d cvX
                = triangulate(stations.front(), stations.back(), pixels.front(), pixels.back());
            // The reference uses only the first and last station. With four stations resectForward
            // has more data, so the two answers are comparable only for a pair.
            if (count == 2) {
                EXPECT_LT((point - V3(cvX.x, cvX.y, cvX.z)).length(), 2e-4);
            }
            // A pixel error of 0.3 at a distance of about 5 is 0.3 * 5 / 1800, or roughly 8e-4, so
            // the limit is about six times that.
            EXPECT_LT((point - V3(X.x, X.y, X.z)).length(), 5e-3);
        }
    }
}

// The pseudo-inverse solution and its residual, through OpenCV alone.
TEST(Cintersect, ResectForwardMatchesPseudoInverse)
{
    const std::vector<Station> stations = ring(4);
    std::vector<cv::Point2d> pixels;
    for (const Station& s : stations)
        pixels.push_back(project(s, cv::Point3d(0.2, -0.4, 0.3)) + cv::Point2d(0.7, -0.4));
    // The same station twice leaves the system rank-deficient: the minimum-norm point on its ray.
    const std::vector<std::vector<size_t>> sets { { 0, 1 }, { 0, 1, 2, 3 }, { 2, 2 } };
    for (const std::vector<size_t>& set : sets) {
        const size_t n = set.size();
        std::vector<Station> used;
        std::vector<cv::Point2d> seen;
        for (size_t i : set) {
            used.push_back(stations[i]);
            seen.push_back(pixels[i]);
        }
        const Observations o = observe(used, seen);
        cv::Mat A(int(2 * n), 3, CV_64F), b(int(2 * n), 1, CV_64F);
        for (size_t i = 0; i < n; ++i) {
            cv::Matx33d R;
            cv::Rodrigues(used[i].rvec, R);
            for (int c = 0; c < 3; ++c) {
                // From x = f (R0 · (X - C)) / (R2 · (X - C)), multiplying out gives a row that is
                // linear in X. The second row has -f because image y points up while the camera's
                // y points down.
                A.at<double>(int(2 * i), c) = kF * R(0, c) - o.image[i].x * R(2, c);
                A.at<double>(int(2 * i + 1), c) = -kF * R(1, c) - o.image[i].y * R(2, c);
            }
            for (int r = 0; r < 2; ++r)
                b.at<double>(int(2 * i) + r) = A.row(int(2 * i) + r).dot(cv::Mat(used[i].centre).t());
        }
        cv::Mat Ainv;
        cv::invert(A, Ainv, cv::DECOMP_SVD);
        const cv::Mat X = Ainv * b;
        // Two equations for each station minus three unknowns: the divisor is 1 for two stations
        // and 5 for four.
        const double expected = std::sqrt(cv::norm(A * X - b, cv::NORM_L2SQR) / double(2 * n - 3));
        V3 point;
        // The absolute part of the tolerance matters where the residual is practically zero, as
        // with the doubled station.
        EXPECT_NEAR(Cintersect::resectForward(o.stations, o.rotations, o.focal, o.image, point), expected,
            1e-9 * expected + 1e-12)
            << n << " stations; the divisor is 2n - 3";
        expectNear(point, V3(X.at<double>(0), X.at<double>(1), X.at<double>(2)), 1e-9);
    }
}

TEST(Cintersect, ResectForwardRejectsTooFewOrUnequal)
{
    const std::vector<Station> stations = ring(2);
    std::vector<cv::Point2d> pixels;
    for (const Station& s : stations)
        pixels.push_back(project(s, cv::Point3d(0.1, 0.2, 0.3)));
    const Observations o = observe(stations, pixels);
    const V3 untouched(5, 6, 7);
    // Checked once at the end, so it covers all three rejected calls: a single station, a focal
    // list that is too short and a station list that is too long.
    V3 point = untouched;
    EXPECT_TRUE(std::isnan(Cintersect::resectForward(
        { o.stations[0] }, { o.rotations[0] }, { o.focal[0] }, { o.image[0] }, point)));
    Observations shortened = o;
    shortened.focal.pop_back();
    EXPECT_TRUE(std::isnan(Cintersect::resectForward(
        shortened.stations, shortened.rotations, shortened.focal, shortened.image, point)));
    shortened = o;
    shortened.stations.push_back(V3());
    EXPECT_TRUE(std::isnan(Cintersect::resectForward(
        shortened.stations, shortened.rotations, shortened.focal, shortened.image, point)));
    expectNear(point, untouched, 0.0);
}

TEST(Cintersect, LeastSquareRayIntersection)
{
    V3 point(5, 6, 7);
    EXPECT_TRUE(std::isnan(Cintersect::leastSquareRayIntersection({ V3() }, { V3(1, 0, 0) }, point)))
        << "one ray";
    EXPECT_TRUE(
        std::isnan(Cintersect::leastSquareRayIntersection({ V3(), V3(1, 0, 0) }, { V3(1, 0, 0) }, point)))
        << "unequal lists";
    expectNear(point, V3(5, 6, 7), 0.0);

    // The first ray stays at y = 1, z = 3 and the second at x = 1, z = 3, so they meet at (1, 1,
    // 3). Their directions have lengths 4 and 0.5, which must not influence the result.
    EXPECT_NEAR(Cintersect::leastSquareRayIntersection(
                    { V3(-2, 1, 3), V3(1, -4, 3) }, { V3(4, 0, 0), V3(0, 0.5, 0) }, point),
        0.0, 1e-12);
    expectNear(point, V3(1, 1, 3), 1e-12);

    // Parallel rays: the minimum-norm point halfway between them.
    EXPECT_NEAR(Cintersect::leastSquareRayIntersection(
                    { V3(0, 0, 1), V3(0, 0, -1) }, { V3(1, 0, 0), V3(3, 0, 0) }, point),
        1.0, 1e-12);
    // Every point of the x axis is 1 away from both rays, which explains the residual of 1. The
    // minimum-norm rule then picks the origin.
    expectNear(point, V3(0, 0, 0), 1e-12);

    // Rays from the stations towards projected points meet at the point; agree with OpenCV.
    const std::vector<Station> stations = ring(3);
    const cv::Matx33d Kinv = cv::Matx33d(kF, 0, kCx, 0, kF, kCy, 0, 0, 1).inv();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> box(-1, 1);
    for (int k = 0; k < 20; ++k) {
        const cv::Point3d X(box(rng), box(rng), box(rng));
        std::vector<V3> origins, directions;
        std::vector<cv::Point2d> pixels;
        for (const Station& s : stations) {
            const cv::Point2d p = project(s, X);
            pixels.push_back(p);
            // The inverse camera matrix turns the pixel into a camera direction, and the
            // transposed rotation takes that into the world. Scaling by 10 below keeps the
            // directions from being unit vectors.
            const cv::Vec3d d = s.R.t() * (Kinv * cv::Vec3d(p.x, p.y, 1));
            origins.emplace_back(s.centre[0], s.centre[1], s.centre[2]);
            directions.emplace_back(d[0] * 10, d[1] * 10, d[2] * 10);
        }
        EXPECT_LT(Cintersect::leastSquareRayIntersection(origins, directions, point), 1e-9);
        expectNear(point, V3(X.x, X.y, X.z), 1e-9);
        // Stations 0 and 2 are the outer ones, whose 80 degrees of separation give the reference a
        // well-conditioned pair.
        const cv::Point3d cvX = triangulate(stations[0], stations[2], pixels[0], pixels[2]);
        expectNear(point, V3(cvX.x, cvX.y, cvX.z), 1e-8);
    }
}

TEST(Cintersect, ReduceClosePositions)
{
    const struct
    {
        std::vector<double> along;
        double minDistance;
        // Indices into the input, not positions. In the first case 0.5 is dropped for being too
        // near 0, 1.2 stays because it is measured against the kept 0 and not the dropped 0.5, and
        // 1.6 is only 0.4 from 1.2. A minimum distance of 0 keeps even identical positions.
        std::vector<int> kept;
    } cases[] = {
        { { 0, 0.5, 1.2, 1.6 }, 1.0, { 0, 2 } }, { {}, 1.0, {} }, { { 3 }, 1.0, { 0 } },
        { { 0, 1, 2 }, 1.0, { 0, 1, 2 } }, // exactly minDistance apart is far enough
        { { 0, 0, 0 }, 0.0, { 0, 1, 2 } },
        { { 1.6, 1.2, 0.5, 0 }, 1.0, { 0, 2 } }, // order decides which survives
    };
    for (const auto& c : cases) {
        // Since (0.6, 0.8) has length 1, distances in space equal the differences between the
        // numbers in the table.
        std::vector<V3> positions;
        for (double x : c.along)
            positions.emplace_back(x * 0.6, x * 0.8, 0); // unit direction
        EXPECT_EQ(Cintersect::reduceClosePositions(positions, c.minDistance), c.kept);
    }
}

} // namespace
