/*
 * Measures the distance between two convex polygons by testing every pair of edges, and builds
 * convex hulls to feed it. c2GJK() refuses unsupported input and passes the rest to
 * polygonDistance(), which returns 0 for containment or meeting edges and otherwise the smallest
 * vertex-to-edge distance. The containment test relies on counter-clockwise order, which c2Hull()
 * produces.
 */
#include "CuteC2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Differences of floats and their products are exact in double, so the touching cases decide exactly.
double cross(const c2v& o, const c2v& a, const c2v& b)
{
    return (double(a.x) - o.x) * (double(b.y) - o.y) - (double(a.y) - o.y) * (double(b.x) - o.x);
}

// Tests the bounding box only, so p must already be known to lie on the line through a and b.
bool onSegment(const c2v& a, const c2v& b, const c2v& p)
{
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y
        && p.y <= std::max(a.y, b.y);
}

int sign(double v)
{
    return v > 0.0 ? 1 : v < 0.0 ? -1 : 0;
}

bool segmentsMeet(const c2v& a, const c2v& b, const c2v& c, const c2v& d)
{
    const int d1 = sign(cross(c, d, a));
    const int d2 = sign(cross(c, d, b));
    const int d3 = sign(cross(a, b, c));
    const int d4 = sign(cross(a, b, d));
    // Strictly opposite signs on both lines mean a proper crossing. Touching ends give a zero and
    // are decided below: (0,0)-(2,0) and (1,0)-(1,3) meet because d3 is 0 and (1,0) lies within
    // the first segment.
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return (d1 == 0 && onSegment(c, d, a)) || (d2 == 0 && onSegment(c, d, b))
        || (d3 == 0 && onSegment(a, b, c)) || (d4 == 0 && onSegment(a, b, d));
}

// Inside or on the outline of a counter-clockwise convex polygon.
bool contains(const c2Poly& poly, const c2v& p)
{
    for (int i = 0; i < poly.count; ++i)
        if (cross(poly.verts[i], poly.verts[(i + 1) % poly.count], p) < 0.0)
            return false;
    return true;
}

double pointSegmentDistance(const c2v& p, const c2v& a, const c2v& b)
{
    const double ex = double(b.x) - a.x;
    const double ey = double(b.y) - a.y;
    const double px = double(p.x) - a.x;
    const double py = double(p.y) - a.y;
    const double length2 = ex * ex + ey * ey;
    // A segment of zero length keeps t at 0, which gives the distance to a instead of a division
    // by zero.
    double t = length2 > 0.0 ? (px * ex + py * ey) / length2 : 0.0;
    t = std::min(1.0, std::max(0.0, t));
    const double dx = px - t * ex;
    const double dy = py - t * ey;
    return std::sqrt(dx * dx + dy * dy);
}

double polygonDistance(const c2Poly& a, const c2Poly& b)
{
    // A polygon nested in the other has no meeting edges, so the loop would report a gap. One
    // vertex each is enough: without meeting edges a polygon lies wholly inside or wholly outside.
    if (contains(a, b.verts[0]) || contains(b, a.verts[0]))
        return 0.0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < a.count; ++i) {
        const c2v& a0 = a.verts[i];
        const c2v& a1 = a.verts[(i + 1) % a.count];
        for (int j = 0; j < b.count; ++j) {
            const c2v& b0 = b.verts[j];
            const c2v& b1 = b.verts[(j + 1) % b.count];
            if (segmentsMeet(a0, a1, b0, b1))
                return 0.0;
            // Only the start points are measured, since each end point is the start of the next
            // edge. The smallest gap between separate polygons always involves a vertex.
            best = std::min({ best, pointSegmentDistance(a0, b0, b1), pointSegmentDistance(b0, a0, a1) });
        }
    }
    return best;
}

} // namespace

int c2Hull(c2v* verts, int count)
{
    count = std::max(0, std::min(count, C2_MAX_POLYGON_VERTS));
    c2v points[C2_MAX_POLYGON_VERTS];
    std::copy(verts, verts + count, points);
    // At most eight points: an insertion sort (std::sort's path for short ranges draws a false array-bounds
    // warning on an array this small).
    const auto before = [](const c2v& a, const c2v& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); };
    for (int i = 1; i < count; ++i)
        for (int j = i; j > 0 && before(points[j], points[j - 1]); --j)
            std::swap(points[j], points[j - 1]);
    count = int(std::unique(points, points + count, [](const c2v& a, const c2v& b) {
        return a.x == b.x && a.y == b.y;
    }) - points);
    if (count < 3) {
        std::copy(points, points + count, verts);
        return count;
    }
    // Monotone chain: lower hull, then upper hull, dropping collinear points.
    c2v hull[2 * C2_MAX_POLYGON_VERTS];
    int k = 0;
    for (int i = 0; i < count; ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    // The lower hull's last point is already stored, so the way back starts one before it, and the
    // limit keeps the lower hull from being popped.
    for (int i = count - 2, lower = k + 1; i >= 0; --i) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    // The chain ends on its starting point again, which is dropped: a unit square gives k = 5 and
    // n = 4, three collinear points k = 3 and n = 2.
    const int n = k - 1;
    std::copy(hull, hull + n, verts);
    return n;
}

float c2GJK(const void* A, C2_TYPE typeA, const c2x* ax, const void* B, C2_TYPE typeB, const c2x* bx,
    c2v* outA, c2v* outB, int, int* iterations, void*)
{
    // Set before the refusals, so the caller's counter is written on those paths too.
    if (iterations)
        *iterations = 0;
    if (!A || !B || typeA != C2_TYPE_POLY || typeB != C2_TYPE_POLY || ax || bx || outA || outB)
        return -1.0f;
    const auto& a = *static_cast<const c2Poly*>(A);
    const auto& b = *static_cast<const c2Poly*>(B);
    // Checked before any vertex is read, as the loops index the fixed arrays up to count.
    if (a.count < 3 || b.count < 3 || a.count > C2_MAX_POLYGON_VERTS || b.count > C2_MAX_POLYGON_VERTS)
        return -1.0f;
    return float(polygonDistance(a, b));
}
