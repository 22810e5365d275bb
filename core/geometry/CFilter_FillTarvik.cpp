#include "core/geometry/CFilter_FillTarvik.h"

#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/PolynomInterpolation.h"
#include "core/project/Helpers.h"

#include <memory>
#include <unordered_map>

using amath::Avec2;
using amath::Avec3;

namespace {

// For every reference index, the measured index its code pairs with, or −1. Built once: searching
// the measured list per reference dot and again per missing dot grows with the cube of the sizes.
std::vector<long> pairWithMeasured(
    const std::vector<unsigned long>& codes, const std::vector<unsigned long>& measuredCodes)
{
    std::unordered_map<unsigned long, long> firstMeasured;
    firstMeasured.reserve(measuredCodes.size());
    for (size_t i = 0; i < measuredCodes.size(); ++i)
        firstMeasured.emplace(measuredCodes[i], long(i));
    std::vector<long> pairs(codes.size(), -1);
    for (size_t j = 0; j < codes.size(); ++j) {
        const auto found = firstMeasured.find(codes[j]);
        if (found != firstMeasured.end())
            pairs[j] = found->second;
    }
    return pairs;
}

// How many point pairs a fit of this kind needs before it describes the displacement at all: a
// degree-d polynomial has (d + 1)(d + 2) / 2 coefficients, a spline (also inside a combined fit) an
// affine part of three; below that the fit reports itself valid but predicts nothing sensible.
size_t pairsNeeded(const math::Interpolation& f)
{
    switch (f.type()) {
    case math::Interpolation::POLYNOM: {
        const auto* polynom = dynamic_cast<const math::PolynomInterpolation*>(&f);
        return polynom ? size_t(math::PolynomInterpolation::monomialCount(polynom->getDegree())) : 0;
    }
    case math::Interpolation::SPLINE:
    case math::Interpolation::COMBINE:
    case math::Interpolation::RATIONAL:
        return 3;
    default:
        return 0;
    }
}

// Codes and points travel as parallel lists; a mismatch would pair a code with another dot's point.
bool listsMatch(const std::vector<unsigned long>& codes, const std::vector<Avec3<double>>& points,
    const std::vector<unsigned long>& measuredCodes, const std::vector<Avec3<double>>& measuredPoints)
{
    return codes.size() == points.size() && measuredCodes.size() == measuredPoints.size();
}

Avec2<double> gridPosition(int projector, unsigned long code, int columns, int rows)
{
    int column = 0, row = 0;
    decodeMarker(projector, code, column, row);
    return Avec2<double>(double(column) / double(columns - 1), double(row) / double(rows - 1));
}

} // namespace

void CFilter_FillTarvik::calc(const std::vector<unsigned long>& codes,
    const std::vector<Avec3<double>>& points, std::vector<unsigned long>& measuredCodes,
    std::vector<Avec3<double>>& measuredPoints)
{
    std::vector<unsigned long> filledCodes;
    std::vector<Avec3<double>> filledPoints;
    if (!measuredCodes.empty() && !codes.empty()
        && listsMatch(codes, points, measuredCodes, measuredPoints)) {
        const std::vector<long> pairs = pairWithMeasured(codes, measuredCodes);
        std::vector<size_t> shared;
        for (size_t i = 0; i < codes.size(); ++i)
            if (pairs[i] >= 0)
                shared.push_back(i);
        for (size_t f = 0; f < codes.size(); ++f) {
            if (pairs[f] >= 0)
                continue;
            double nearest = 1e9;
            long J = -1;
            for (const size_t i : shared) {
                const double distance = (points[i] - points[f]).length();
                if (distance < nearest) {
                    nearest = distance;
                    J = long(i);
                }
            }
            if (J < 0)
                continue;
            filledCodes.push_back(codes[f]);
            filledPoints.push_back(
                points[f] + (measuredPoints[size_t(pairs[size_t(J)])] - points[size_t(J)]));
        }
    }
    measuredCodes = std::move(filledCodes);
    measuredPoints = std::move(filledPoints);
}

void CFilter_FillTarvik::calcInterpolated(const std::vector<unsigned long>& codes,
    const std::vector<Avec3<double>>& points, std::vector<unsigned long>& measuredCodes,
    std::vector<Avec3<double>>& measuredPoints, int projector, int columns, int rows,
    math::InterpolationBuilder* builder)
{
    std::vector<unsigned long> filledCodes;
    std::vector<Avec3<double>> filledPoints;
    // A single column or row has no grid spacing to normalise by.
    if (!measuredCodes.empty() && builder && columns > 1 && rows > 1
        && listsMatch(codes, points, measuredCodes, measuredPoints)) {
        const std::vector<long> pairs = pairWithMeasured(codes, measuredCodes);
        std::vector<Avec2<double>> grid, shiftXY, shiftXZ;
        for (size_t j = 0; j < codes.size(); ++j) {
            if (pairs[j] < 0)
                continue;
            const Avec3<double> d = measuredPoints[size_t(pairs[j])] - points[j];
            grid.push_back(gridPosition(projector, codes[j], columns, rows));
            shiftXY.emplace_back(d.x, d.y);
            shiftXZ.emplace_back(d.x, d.z);
        }
        const std::unique_ptr<math::Interpolation> f1(builder->get(grid, shiftXY));
        const std::unique_ptr<math::Interpolation> f2(builder->get(grid, shiftXZ));
        const auto usable = [&grid](const std::unique_ptr<math::Interpolation>& f) {
            return f && f->isValid() && grid.size() >= pairsNeeded(*f);
        };
        if (usable(f1) && usable(f2)) {
            for (size_t j = 0; j < codes.size(); ++j) {
                if (pairs[j] >= 0)
                    continue;
                const Avec2<double> g = gridPosition(projector, codes[j], columns, rows);
                const Avec2<double> p = f1->perform_ptn(g);
                const Avec2<double> q = f2->perform_ptn(g);
                filledCodes.push_back(codes[j]);
                filledPoints.push_back(points[j] + Avec3<double>(p.x, p.y, q.y));
            }
        }
    }
    measuredCodes = std::move(filledCodes);
    measuredPoints = std::move(filledPoints);
}
