#include "core/geometry/TriangleMerge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace math {

namespace {

// The bits of x, y and z with -0.0 taken as 0.0: equal keys exactly when the points compare equal
// (for points without a NaN, which the caller keeps out).
struct PointKey
{
    uint64_t bits[3];
    bool operator==(const PointKey& other) const
    {
        return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
    }
};

struct PointKeyHash
{
    size_t operator()(const PointKey& key) const
    {
        uint64_t h = 1469598103934665603ull;
        for (uint64_t b : key.bits)
            h = (h ^ (b ^ (b >> 29))) * 1099511628211ull;
        return size_t(h);
    }
};

uint64_t keyBits(double value)
{
    if (value == 0.0)
        value = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double spanFraction(double value, double minimum, double maximum)
{
    const double extent = maximum - minimum;
    return extent != 0.0 ? (value - minimum) / extent : 0.0;
}

} // namespace

void mergeTriangleCorners(const std::vector<amath::Avec3<double>>& corners,
    const std::vector<unsigned long>& cornerIndices, std::vector<amath::Avec3<double>>& vertices,
    std::vector<amath::Avec2<double>>& uvs, std::vector<long>& indices)
{
    vertices.clear();
    uvs.clear();
    indices.clear();

    // The box starts at fixed bounds, as stored meshes (millimetres) lie well inside them.
    double minX = 500000.0, minY = 500000.0, maxX = -500000.0, maxY = -500000.0;
    for (const amath::Avec3<double>& p : corners) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }

    // A hash of the first occurrence gives what a first-match walk over the merged list gives, in
    // linear instead of quadratic time.
    std::unordered_map<PointKey, long, PointKeyHash> firstOf;
    indices.reserve(cornerIndices.size());
    for (unsigned long cornerIndex : cornerIndices) {
        if (cornerIndex >= corners.size())
            continue;
        const amath::Avec3<double>& p = corners[cornerIndex];
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) {
            indices.push_back(long(vertices.size()));
            vertices.push_back(p);
            continue;
        }
        const PointKey key { { keyBits(p.x), keyBits(p.y), keyBits(p.z) } };
        const auto [found, inserted] = firstOf.emplace(key, long(vertices.size()));
        if (inserted)
            vertices.push_back(p);
        indices.push_back(found->second);
    }

    uvs.reserve(vertices.size());
    for (const amath::Avec3<double>& p : vertices)
        uvs.emplace_back(spanFraction(p.x, minX, maxX), spanFraction(p.y, minY, maxY));
}

} // namespace math
