/*
 * Checks polygon hulls and polygon distances against known shapes and OpenCV's geometry. Point
 * lists are hulled by polygon() first, and the resulting c2Poly goes both to c2GJK and, through
 * contour(), to OpenCV, so both sides measure the same corners. Distances are compared with
 * referenceDistance(), and a negative distance marks a call that was refused.
 */
#include "platform/cutec2/CuteC2.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

// c2Hull reorders verts in place and returns how many corners remain, so count may be smaller than
// the list. The copy has no bound check: a list must fit the fixed array in c2Poly, and the
// longest one here has six points.
c2Poly polygon(std::vector<c2v> points)
{
    c2Poly poly {};
    for (size_t i = 0; i < points.size(); ++i)
        poly.verts[i] = points[i];
    poly.count = c2Hull(poly.verts, int(points.size()));
    return poly;
}

std::vector<cv::Point2f> contour(const c2Poly& poly)
{
    std::vector<cv::Point2f> points;
    // Only the first count entries are corners; whatever lies behind them is left over from before
    // the hull.
    for (int i = 0; i < poly.count; ++i)
        points.emplace_back(poly.verts[i].x, poly.verts[i].y);
    return points;
}

// OpenCV's answer: 0 when the convex polygons share area, else the smallest vertex-to-outline distance
// (0 for outlines that touch).
double referenceDistance(const c2Poly& a, const c2Poly& b)
{
    const std::vector<cv::Point2f> ca = contour(a);
    const std::vector<cv::Point2f> cb = contour(b);
    std::vector<cv::Point2f> common;
    // The last argument makes a polygon inside the other count as overlap. Without it the "nested"
    // case would fall through to the outline distance, 2 - 0.7 = 1.3, instead of 0.
    if (cv::intersectConvexConvex(ca, cb, common, true) > 0.0f)
        return 0.0;
    double best = 1e30;
    // Separate convex polygons are closest at a vertex of at least one of them, so both vertex
    // sets are measured against the other outline. The test returns a signed distance, hence the
    // abs.
    for (const cv::Point2f& p : ca)
        best = std::min(best, std::abs(cv::pointPolygonTest(cb, p, true)));
    for (const cv::Point2f& p : cb)
        best = std::min(best, std::abs(cv::pointPolygonTest(ca, p, true)));
    return best;
}

// The angle turns the corners about (x, y), and size is the side length. The fifth point repeats
// the first, so each square also makes the hull drop a duplicate.
std::vector<c2v> square(float x, float y, float size, float angleDegrees = 0.0f)
{
    const float c = std::cos(angleDegrees * 3.14159265f / 180.0f) * size / 2;
    const float s = std::sin(angleDegrees * 3.14159265f / 180.0f) * size / 2;
    return { { x - c + s, y - s - c }, { x + c + s, y + s - c }, { x + c - s, y + s + c },
        { x - c - s, y - s + c }, { x - c + s, y - s - c } };
}

} // namespace

TEST(CuteC2, HullIsConvexCounterClockwiseWithoutRepeats)
{
    c2v points[8]
        = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 }, { 0.5f, 0.5f }, { 1, 0 }, { 0.5f, 0 } };
    const int n = c2Hull(points, 8);
    ASSERT_EQ(n, 4) << "repeated, inner and collinear points dropped";
    double area = 0.0;
    // Shoelace sum: twice the signed area, positive only for counter-clockwise order. The unit
    // square gives 2, halved to 1.
    for (int i = 0; i < n; ++i)
        area += double(points[i].x) * points[(i + 1) % n].y - double(points[(i + 1) % n].x) * points[i].y;
    EXPECT_DOUBLE_EQ(area / 2, 1.0) << "counter-clockwise";
    c2v line[3] = { { 0, 0 }, { 1, 1 }, { 2, 2 } };
    // Collinear points enclose nothing, so fewer than three corners may remain.
    EXPECT_LT(c2Hull(line, 3), 3);
}

TEST(CuteC2, DistanceAgreesWithOpenCV)
{
    struct Case
    {
        const char* name;
        std::vector<c2v> a, b;
        // Touching counts as meeting, and the distance must then be exactly 0.
        bool meet;
    };
    const std::vector<Case> cases = {
        { "apart", square(0, 0, 1), square(3, 0, 1), false },
        { "apart diagonally", square(0, 0, 1), square(2, 2.5f, 1), false },
        { "touching edges", square(0, 0, 1), square(1, 0, 1), true },
        { "touching corners", square(0, 0, 1), square(1, 1, 1), true },
        { "crossing", square(0, 0, 1), square(0.5f, 0.3f, 1), true },
        { "nested", square(0, 0, 4), square(0.2f, 0.1f, 1), true },
        { "rotated apart", square(0, 0, 1, 30), square(2, 0.5f, 1, 45), false },
        { "rotated crossing", square(0, 0, 1, 30), square(0.9f, 0, 1, 45), true },
        { "repeated vertices", { { 0, 0 }, { 1, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { 0, 0 } },
            square(2.5f, 0.5f, 1), false },
    };
    for (const Case& c : cases) {
        const c2Poly a = polygon(c.a);
        const c2Poly b = polygon(c.b);
        const float d = c2GJK(
            &a, C2_TYPE_POLY, nullptr, &b, C2_TYPE_POLY, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
        if (c.meet) {
            EXPECT_EQ(d, 0.0f) << c.name;
        } else {
            EXPECT_GT(d, 0.0f) << c.name;
        }
        // For "apart" the gap runs from x = 0.5 to 2.5, so both say 2. For "apart diagonally" it
        // is 1 by 1.5 between two corners, about 1.803.
        EXPECT_NEAR(d, referenceDistance(a, b), 1e-5) << c.name;
        EXPECT_EQ(d,
            c2GJK(
                &b, C2_TYPE_POLY, nullptr, &a, C2_TYPE_POLY, nullptr, nullptr, nullptr, 1, nullptr, nullptr))
            << c.name << " is symmetric";
    }
}

TEST(CuteC2, OtherShapesAndTransformsAreRefused)
{
    const c2Poly a = polygon(square(0, 0, 1));
    // The identity: no shift, cosine 1, sine 0. It would move nothing, yet passing a transform at
    // all is refused.
    const c2x placement { { 0, 0 }, 1, 0 };
    c2v closest {};
    // Each of the three calls differs from the accepted form in one argument: a circle type, a
    // transform, a request for the closest point.
    EXPECT_LT(
        c2GJK(&a, C2_TYPE_CIRCLE, nullptr, &a, C2_TYPE_POLY, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        0.0f);
    EXPECT_LT(
        c2GJK(&a, C2_TYPE_POLY, &placement, &a, C2_TYPE_POLY, nullptr, nullptr, nullptr, 1, nullptr, nullptr),
        0.0f);
    EXPECT_LT(
        c2GJK(&a, C2_TYPE_POLY, nullptr, &a, C2_TYPE_POLY, nullptr, &closest, nullptr, 1, nullptr, nullptr),
        0.0f);
}
