#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace delaunator {

// 2D Delaunay triangulation of the points (coords[2i], coords[2i + 1]). triangles holds three point
// indices per triangle, each triangle counter-clockwise when y points down (clockwise with y up).
// Coinciding points take part once, under their first index; coordinates are resolved in single
// precision about the points' centre. When the points admit no triangle (fewer than three distinct
// points, all on one line, non-finite coordinates, or an extent beyond the double range) valid() is false,
// triangles is empty and error() says "not triangulation".
class Delaunator
{
public:
    explicit Delaunator(const std::vector<double>& coords);

    bool valid() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    std::vector<std::size_t> triangles;

private:
    std::string m_error;
};

} // namespace delaunator
