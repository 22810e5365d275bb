#include "platform/delaunay/Delaunator.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace delaunator {

namespace {

// Reads the quad-edge structure to name each Delaunay triangle by its vertex ids.
class IndexedSubdiv : public cv::Subdiv2D
{
public:
    using cv::Subdiv2D::Subdiv2D;

    // Vertex-id triples of the triangles whose corners are all real (inserted) vertices.
    std::vector<int> triangleIds() const
    {
        std::vector<int> ids;
        const int total = int(qedges.size() * 4);
        std::vector<bool> seen(std::size_t(total), false);
        for (int e = 4; e < total; e += 2) {
            if (seen[std::size_t(e)] || qedges[std::size_t(e >> 2)].isfree())
                continue;
            const int eb = getEdge(e, NEXT_AROUND_LEFT);
            const int ec = getEdge(eb, NEXT_AROUND_LEFT);
            seen[std::size_t(e)] = seen[std::size_t(eb)] = seen[std::size_t(ec)] = true;
            if (getEdge(ec, NEXT_AROUND_LEFT) != e)
                continue;
            const int a = edgeOrg(e), b = edgeOrg(eb), c = edgeOrg(ec);
            // Ids 0..3 are the dummy and the three corners of the enclosing triangle.
            if (a < 4 || b < 4 || c < 4)
                continue;
            ids.insert(ids.end(), { a, b, c });
        }
        return ids;
    }
};

} // namespace

Delaunator::Delaunator(const std::vector<double>& coords)
{
    const std::size_t n = coords.size() / 2;
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    bool finite = n >= 3;
    for (std::size_t i = 0; i < n && finite; ++i) {
        const double x = coords[2 * i], y = coords[2 * i + 1];
        finite = std::isfinite(x) && std::isfinite(y);
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    // An extent beyond the double range (points at +-1e308) cannot be scaled into the rectangle below.
    if (!finite || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY)) {
        m_error = "not triangulation";
        return;
    }

    // Subdiv2D works in float inside an integer rectangle and starts from a triangle about three times that
    // rectangle. Corners that close keep flat hull triangles out of the triangulation, so the rectangle is
    // made about a thousand times the points' extent, with the points centred; extents beyond 2^20 are
    // shrunk to keep the rectangle within int. The centre is taken from the extent, as min + max may
    // overflow where their difference does not.
    const double range = std::max({ maxX - minX, maxY - minY, 1.0 });
    const double scale = range > double(1 << 20) ? double(1 << 20) / range : 1.0;
    const double cx = std::floor(minX + (maxX - minX) / 2), cy = std::floor(minY + (maxY - minY) / 2);
    const int half = int(std::ceil(range * scale)) * 512 + 2;
    // The positions as Subdiv2D sees them, before rounding to float: bounded by 2^20, so the orientation
    // test below cannot overflow either.
    auto local = [&](std::size_t i, int axis) { return (coords[2 * i + axis] - (axis ? cy : cx)) * scale; };
    std::vector<std::size_t> firstIndexOfVertex;
    std::vector<int> ids;
    try {
        IndexedSubdiv subdiv(cv::Rect(-half, -half, 2 * half, 2 * half));
        for (std::size_t i = 0; i < n; ++i) {
            const cv::Point2f p(float(local(i, 0)), float(local(i, 1)));
            const int id = subdiv.insert(p);
            if (id < 0)
                continue;
            if (std::size_t(id) >= firstIndexOfVertex.size())
                firstIndexOfVertex.resize(std::size_t(id) + 1, std::numeric_limits<std::size_t>::max());
            if (firstIndexOfVertex[std::size_t(id)] == std::numeric_limits<std::size_t>::max())
                firstIndexOfVertex[std::size_t(id)] = i;
        }
        ids = subdiv.triangleIds();
    } catch (const cv::Exception&) {
        ids.clear();
    }

    for (std::size_t t = 0; t + 2 < ids.size(); t += 3) {
        std::size_t tri[3];
        bool known = true;
        for (int k = 0; k < 3; ++k) {
            const std::size_t id = std::size_t(ids[t + std::size_t(k)]);
            known = known && id < firstIndexOfVertex.size()
                && firstIndexOfVertex[id] != std::numeric_limits<std::size_t>::max();
            tri[k] = known ? firstIndexOfVertex[id] : 0;
        }
        if (!known)
            continue;
        const double ax = local(tri[0], 0), ay = local(tri[0], 1);
        const double cross = (local(tri[1], 0) - ax) * (local(tri[2], 1) - ay)
            - (local(tri[1], 1) - ay) * (local(tri[2], 0) - ax);
        if (cross == 0)
            continue;
        if (cross > 0)
            std::swap(tri[1], tri[2]);
        triangles.insert(triangles.end(), { tri[0], tri[1], tri[2] });
    }
    if (triangles.empty())
        m_error = "not triangulation";
}

} // namespace delaunator
