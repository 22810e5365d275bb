#pragma once

#include "core/geometry/Interpolation.h"

// The gentle projector-to-image homography the exporter benchmarks warp through, as a plain function
// and as the warp function an exporter evaluates.
inline amath::Avec2<double> benchHomography(const amath::Avec2<double>& p)
{
    const double w = 0.1 * p.x + 0.05 * p.y + 1.0;
    return { (0.8 * p.x + 0.1 * p.y + 0.05) / w, (0.05 * p.x + 0.9 * p.y + 0.02) / w };
}

class BenchHomography : public math::Interpolation
{
public:
    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return benchHomography(p);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::RATIONAL; }
};
