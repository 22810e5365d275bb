#include "platform/delaunay/Delaunator.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>
#include <set>

namespace {

struct P
{
    double x, y;
};

P at(const std::vector<double>& c, std::size_t i)
{
    return { c[2 * i], c[2 * i + 1] };
}

// Twice the signed area with y up.
double cross(const P& a, const P& b, const P& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// Positive when d lies strictly inside the circle through a, b, c (a, b, c counter-clockwise with y up).
long double inCircle(const P& a, const P& b, const P& c, const P& d)
{
    const long double adx = a.x - d.x, ady = a.y - d.y, bdx = b.x - d.x, bdy = b.y - d.y, cdx = c.x - d.x,
                      cdy = c.y - d.y;
    return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy)
        - (bdx * bdx + bdy * bdy) * (adx * cdy - cdx * ady)
        + (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
}

void expectDelaunay(const std::vector<double>& coords, const std::vector<std::size_t>& tris, double tolerance)
{
    const std::size_t n = coords.size() / 2;
    std::set<std::set<std::size_t>> distinct;
    for (std::size_t t = 0; t < tris.size(); t += 3) {
        const P a = at(coords, tris[t]), b = at(coords, tris[t + 1]), c = at(coords, tris[t + 2]);
        ASSERT_LT(cross(a, b, c), 0) << "triangle " << t / 3 << " is not clockwise with y up";
        distinct.insert({ tris[t], tris[t + 1], tris[t + 2] });
        for (std::size_t i = 0; i < n; ++i) {
            if (i == tris[t] || i == tris[t + 1] || i == tris[t + 2])
                continue;
            ASSERT_LE(double(inCircle(a, c, b, at(coords, i))), tolerance)
                << "point " << i << " in triangle " << t / 3;
        }
    }
    EXPECT_EQ(distinct.size(), tris.size() / 3) << "a triangle is listed twice";
}

// Triangles of cv::Subdiv2D's own list with all corners in rect. Its enclosing triangle is made far larger
// than the points, since corners close to the points keep some hull triangles out of its triangulation.
int subdivTriangleCount(const std::vector<double>& coords, cv::Rect rect)
{
    cv::Subdiv2D subdiv(cv::Rect(
        rect.x - 1000 * rect.width, rect.y - 1000 * rect.height, 2001 * rect.width, 2001 * rect.height));
    for (std::size_t i = 0; i < coords.size() / 2; ++i)
        subdiv.insert(cv::Point2f(float(coords[2 * i]), float(coords[2 * i + 1])));
    std::vector<cv::Vec6f> list;
    subdiv.getTriangleList(list);
    int count = 0;
    for (const cv::Vec6f& t : list) {
        bool inside = true;
        for (int k = 0; k < 3; ++k)
            inside = inside && rect.contains(cv::Point2f(t[2 * k], t[2 * k + 1]));
        count += inside;
    }
    return count;
}

} // namespace

TEST(Delaunator, RandomPointsAreDelaunay)
{
    std::mt19937 rng(11);
    for (int n : { 3, 4, 10, 100, 600 }) {
        std::uniform_real_distribution<double> u(0, 1000);
        std::vector<double> coords;
        std::vector<cv::Point2f> pts;
        for (int i = 0; i < n; ++i) {
            coords.push_back(u(rng));
            coords.push_back(u(rng));
            pts.emplace_back(float(coords[2 * i]), float(coords[2 * i + 1]));
        }
        const delaunator::Delaunator d(coords);
        ASSERT_TRUE(d.valid()) << n;
        expectDelaunay(coords, d.triangles, 1e-6);
        // Points in general position: 2n - 2 - h triangles for h hull points.
        std::vector<int> hull;
        cv::convexHull(pts, hull);
        EXPECT_EQ(int(d.triangles.size() / 3), 2 * n - 2 - int(hull.size())) << n;
        EXPECT_EQ(int(d.triangles.size() / 3), subdivTriangleCount(coords, cv::Rect(0, 0, 1001, 1001))) << n;
    }
}

// Dot grids: all four corners of every cell lie on one circle, and the grid may sit anywhere.
TEST(Delaunator, RegularGrids)
{
    for (const P& offset : { P { 0, 0 }, P { -37, 12 }, P { 0.5, -0.25 } }) {
        const int cols = 11, rows = 7;
        std::vector<double> coords;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                coords.push_back(c * 3 + offset.x);
                coords.push_back(r * 3 + offset.y);
            }
        const delaunator::Delaunator d(coords);
        ASSERT_TRUE(d.valid());
        EXPECT_EQ(d.triangles.size() / 3, std::size_t(2 * (cols - 1) * (rows - 1)));
        expectDelaunay(coords, d.triangles, 1e-9);
        double area = 0;
        for (std::size_t t = 0; t < d.triangles.size(); t += 3)
            area -= cross(
                at(coords, d.triangles[t]), at(coords, d.triangles[t + 1]), at(coords, d.triangles[t + 2]));
        EXPECT_DOUBLE_EQ(area / 2, 9.0 * (cols - 1) * (rows - 1));
    }
}

TEST(Delaunator, PointsWithoutTriangleFailCleanly)
{
    const std::vector<std::vector<double>> cases = {
        {},
        { 1, 1, 2, 2 },
        { 0, 0, 1, 1, 2, 2, 3, 3, 10, 10 }, // one line
        { 5, 0, 5, 1, 5, 7, 5, 2 }, // one vertical line
        { 4, 4, 4, 4, 4, 4 }, // one point three times
        { 0, 0, 1, 0, std::nan(""), 1 },
    };
    for (const std::vector<double>& c : cases) {
        const delaunator::Delaunator d(c);
        EXPECT_FALSE(d.valid()) << c.size();
        EXPECT_EQ(d.error(), "not triangulation");
        EXPECT_TRUE(d.triangles.empty());
    }
}

TEST(Delaunator, CoincidentPointsTakePartOnce)
{
    const std::vector<double> coords = { 0, 0, 4, 0, 0, 4, 4, 0, 4, 4 };
    const delaunator::Delaunator d(coords);
    ASSERT_TRUE(d.valid());
    EXPECT_EQ(d.triangles.size(), 6u);
    for (std::size_t i : d.triangles)
        EXPECT_NE(i, 3u) << "the repeated point must appear under its first index";
}

// Coordinates whose extent overflows a double fail like points on one line; a finite extent near the
// top of the range still triangulates.
TEST(Delaunator, ExtentBeyondDoubleRange)
{
    const double big = 1e308;
    const std::vector<std::vector<double>> failing = {
        { -big, 0, big, 0, 0, 1 },
        { 0, -big, 0, big, 1, 0 },
        { -big, -big, big, big, -big, big },
        { 1.7e308, 0, -1.7e308, 0, 0, 1.7e308, 0, -1.7e308 },
    };
    for (const std::vector<double>& c : failing) {
        const delaunator::Delaunator d(c);
        EXPECT_FALSE(d.valid()) << c[0] << " " << c[1];
        EXPECT_EQ(d.error(), "not triangulation");
        EXPECT_TRUE(d.triangles.empty());
    }
    // Both far from zero with an extent that fits: centre and orientation must not overflow.
    const std::vector<double> far = { 1.7e308, 1.7e308, 0.9e308, 1.7e308, 1.7e308, 0.9e308 };
    const delaunator::Delaunator d(far);
    ASSERT_TRUE(d.valid());
    ASSERT_EQ(d.triangles.size(), 3u);
    EXPECT_LT(cross(at(far, d.triangles[0]), at(far, d.triangles[1]), at(far, d.triangles[2])), 0);
}
