#include "core/geometry/Interpolation.h"

namespace math {

void Interpolation::perform_ptn(std::vector<amath::Avec2<double>>& points) const
{
    for (auto& p : points)
        p = perform_ptn(p);
}

void Interpolation::perform_row(const double* xs, double y, int n, amath::Avec2<double>* out) const
{
    for (int i = 0; i < n; ++i)
        out[i] = perform_ptn(amath::Avec2<double>(xs[i], y));
}

void Interpolation::perform_points(const amath::Avec2<double>* in, amath::Avec2<double>* out, int n) const
{
    for (int i = 0; i < n; ++i)
        out[i] = perform_ptn(in[i]);
}

} // namespace math
