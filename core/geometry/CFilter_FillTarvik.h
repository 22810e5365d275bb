#pragma once

#include "core/geometry/Avec3.h"

#include <vector>

namespace math {
class InterpolationBuilder;
}

// Predicts the dots that a re-measurement missed from how the dots both measurements share have
// moved. On return the measured lists hold only the predicted dots, in reference order; the caller
// adds them to what was measured. A code is shared when it occurs among the measured codes and then
// pairs with its first measured entry. Lists of unequal length fill nothing.
class CFilter_FillTarvik
{
public:
    // Each missing dot moves as the shared dot nearest to it in 3D.
    void calc(const std::vector<unsigned long>& codes, const std::vector<amath::Avec3<double>>& points,
        std::vector<unsigned long>& measuredCodes, std::vector<amath::Avec3<double>>& measuredPoints);
    // Each missing dot moves by two warp functions of the displacement over the dot grid, fitted by
    // builder. Nothing is filled for a grid of one column or row, without a builder, or when a fit is
    // invalid or has fewer shared dots than its type needs to be determined.
    void calcInterpolated(const std::vector<unsigned long>& codes,
        const std::vector<amath::Avec3<double>>& points, std::vector<unsigned long>& measuredCodes,
        std::vector<amath::Avec3<double>>& measuredPoints, int projector, int columns, int rows,
        math::InterpolationBuilder* builder);
};
