/*
 * Numbers control points and creates them from screen positions or as placeholders, and thins out
 * vertices that nearly coincide. The thinning sorts kept vertices into a hashed grid whose cells
 * grow with the coordinates, so a vertex is compared only with those in nearby cells. The grid
 * merely preselects: the tolerance comparison makes the decision, so the search radius must never
 * be smaller than what that comparison accepts.
 */
#include "ui/screen/ControlPointGeneration.h"

#include "core/structuredlight/CodeMarkerTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

namespace {

constexpr float kAbsoluteTolerance = 0.1f;
constexpr float kRelativeTolerance = std::numeric_limits<float>::epsilon(); // 2^-23

// Either tolerance is enough. The absolute one decides for small values: 10 and 10.05 are near, 10
// and 10.2 are not. Above about 839,000 the relative one is the larger, for example 0.5 at
// 4,194,304.
bool valuesNear(double a, double b)
{
    const float fa = static_cast<float>(a);
    const float fb = static_cast<float>(b);
    const float difference = std::fabs(fa - fb);
    return difference <= kAbsoluteTolerance
        || difference <= kRelativeTolerance * std::max(std::fabs(fa), std::fabs(fb));
}

// Cells of 0.25 below 2^21; beyond, where the relative tolerance takes over, cells of four
// single-precision steps. The key is monotonic in the value, so a search interval maps to a key range.
constexpr double kLinearLimit = 2097152.0; // 2^21
constexpr std::int64_t kLinearKeys = 8388608; // 2^21 / 0.25

std::int64_t cellKey(double value)
{
    // floor() rather than truncation keeps the cells around zero equally wide: 10.3 gives key 41
    // and -0.1 gives -1. The outer keys join on without a gap, as values just below 2^21 give
    // 8388607 and 2^21 itself gives 8388608.
    if (std::fabs(value) < kLinearLimit)
        return static_cast<std::int64_t>(std::floor(value * 4.0));
    const auto steps = [](double magnitude) {
        // The upper end of a search interval can lie beyond the single-precision range, so it is
        // held at the largest float.
        const float f = static_cast<float>(std::min(magnitude, double(std::numeric_limits<float>::max())));
        const float limit = static_cast<float>(kLinearLimit);
        std::uint32_t bits = 0;
        std::uint32_t limitBits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        std::memcpy(&limitBits, &limit, sizeof limitBits);
        // The bit patterns of positive floats, read as integers, rise by one per representable
        // value, so the difference counts steps and the shift groups them by four. 2^22 lies 2^23
        // steps above 2^21, which gives 2097152 cells.
        return static_cast<std::int64_t>((bits - limitBits) >> 2);
    };
    return value > 0 ? kLinearKeys + steps(value) : -kLinearKeys - 1 - steps(-value);
}

struct CellIndex
{
    std::int64_t x, y, z;
    bool operator==(const CellIndex& other) const { return x == other.x && y == other.y && z == other.z; }
};

struct CellHash
{
    size_t operator()(const CellIndex& c) const
    {
        // Unsigned arithmetic lets negative keys wrap harmlessly; a collision costs only time,
        // since operator== still separates the cells.
        std::uint64_t h = static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(c.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// How far a value near this one can lie, generously: besides the tolerances themselves, each value
// may have moved by half a single-precision step (at most 2^-23 of its magnitude) in the conversion.
double searchRadius(double value)
{
    // For 10 this is about 0.101, so the interval 9.899 to 10.101 touches keys 39 and 40.
    return double(kAbsoluteTolerance) * 1.01 + 4.0 * double(kRelativeTolerance) * std::fabs(value) + 1e-9;
}

} // namespace

int nextControlPointCode(const std::vector<TcontrolPoint>& points)
{
    if (points.empty())
        return 0;
    // Starts from a real code instead of 0, so negative codes count as well. Gaps are not filled:
    // codes 3 and 7 give 8.
    int largest = points.front().code;
    for (const TcontrolPoint& point : points)
        largest = std::max(largest, point.code);
    return largest + 1;
}

int smallestFreeControlPointCode(const std::vector<TcontrolPoint>& points)
{
    std::set<int> used;
    for (const TcontrolPoint& point : points)
        used.insert(point.code);
    // Codes 0, 1 and 3 give 2. Counting starts at 0, so negative codes have no influence, and
    // duplicates collapse in the set.
    int code = 0;
    while (used.count(code))
        ++code;
    return code;
}

const std::vector<int>& codeMarkerIds()
{
    return codeMarkerLabels();
}

bool verticesNear(const amath::Avec3<double>& a, const amath::Avec3<double>& b)
{
    return valuesNear(a.x, b.x) && valuesNear(a.y, b.y) && valuesNear(a.z, b.z);
}

// The first vertex of a cluster stays and the input order is preserved. Vertices are compared with
// kept ones only, so the result depends on the order: along one axis 0, 0.08, 0.16 keeps 0 and
// 0.16, while 0.08, 0, 0.16 keeps just 0.08.
std::vector<amath::Avec3<double>> distinctVertices(const std::vector<amath::Avec3<double>>& vertices)
{
    std::vector<amath::Avec3<double>> kept;
    std::unordered_map<CellIndex, std::vector<size_t>, CellHash> cells;
    cells.reserve(vertices.size());
    for (const amath::Avec3<double>& vertex : vertices) {
        const double coords[3] = { vertex.x, vertex.y, vertex.z };
        // A coordinate that is not finite in single precision is near nothing.
        if (!std::all_of(std::begin(coords), std::end(coords),
                [](double c) { return std::isfinite(static_cast<float>(c)); })) {
            // It enters no cell, because cellKey() needs finite values, and so later vertices are
            // not compared with it.
            kept.push_back(vertex);
            continue;
        }
        std::int64_t low[3];
        std::int64_t high[3];
        for (int axis = 0; axis < 3; ++axis) {
            const double radius = searchRadius(coords[axis]);
            low[axis] = cellKey(coords[axis] - radius);
            high[axis] = cellKey(coords[axis] + radius);
        }
        bool near = false;
        for (std::int64_t x = low[0]; x <= high[0] && !near; ++x)
            for (std::int64_t y = low[1]; y <= high[1] && !near; ++y)
                for (std::int64_t z = low[2]; z <= high[2] && !near; ++z) {
                    const auto cell = cells.find({ x, y, z });
                    if (cell == cells.end())
                        continue;
                    // Sharing a cell does not make two vertices near, as a cell is wider than the
                    // absolute tolerance.
                    for (size_t index : cell->second)
                        if (verticesNear(kept[index], vertex)) {
                            near = true;
                            break;
                        }
                }
        if (near)
            continue;
        // kept.size() is the index the vertex is about to get, so this must come before the
        // push_back.
        cells[{ cellKey(coords[0]), cellKey(coords[1]), cellKey(coords[2]) }].push_back(kept.size());
        kept.push_back(vertex);
    }
    return kept;
}

std::vector<TcontrolPoint> markersOnScreen(const std::vector<amath::Avec3<double>>& candidates,
    const amath::Ctransform3D& screenTransform, int firstCode)
{
    amath::Ctransform3D transform = screenTransform;
    // Done on a copy because the caller's transform is const; the matrix is brought up to date
    // before any point is transformed.
    transform.updateMatrix();
    std::vector<TcontrolPoint> points;
    points.reserve(candidates.size());
    int code = firstCode;
    for (const amath::Avec3<double>& candidate : candidates) {
        const amath::Avec3<double> world = transform.apply(candidate);
        TcontrolPoint point;
        // Codes follow the order of the candidates: three of them with firstCode 20 get 20, 21 and
        // 22.
        point.code = code++;
        point.x = world.x;
        point.y = world.y;
        point.z = world.z;
        points.push_back(point);
    }
    return points;
}

std::vector<TcontrolPoint> placeholderPoints(int count, int firstCode)
{
    // A negative count gives an empty list; cast directly to size_t it would ask for an enormous
    // one.
    std::vector<TcontrolPoint> points(static_cast<size_t>(std::max(count, 0)));
    for (TcontrolPoint& point : points) {
        point.code = firstCode++;
        point.newPoint = true;
    }
    return points;
}

void convertIndexesToCodeMarkerIds(
    std::vector<TcontrolPoint>& points, const std::vector<int>& rows, int shift)
{
    const std::vector<int>& ids = codeMarkerIds();
    const long long last = static_cast<long long>(ids.size()) - 1;
    for (int row : rows) {
        TcontrolPoint& point = points.at(static_cast<size_t>(row));
        // The present code is taken as an index into the marker ids, and a shifted index beyond
        // either end uses the first or last id. The code is overwritten, so a row listed twice is
        // converted twice.
        const long long index = std::clamp(static_cast<long long>(point.code) + shift, 0LL, last);
        point.code = ids[static_cast<size_t>(index)];
    }
}

void shiftControlPointCodes(std::vector<TcontrolPoint>& points, const std::vector<int>& rows, int shift)
{
    for (int row : rows) {
        // at() throws for a row outside the list, negative ones included; the rows before it have
        // then already been changed.
        TcontrolPoint& point = points.at(static_cast<size_t>(row));
        // Adding in 64 bits avoids overflow before the limits apply. Code 5 shifted by -8 becomes
        // 0, so different codes can end up equal.
        const long long code = std::max(static_cast<long long>(point.code) + shift, 0LL);
        point.code = static_cast<int>(std::min<long long>(code, std::numeric_limits<int>::max()));
    }
}
