#include "core/geometry/CombineInterpolation.h"

#include "core/project/Logging.h"

#include <algorithm>

namespace math {

void CombineInterpolation::calc_ptn(
    std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst, amath::Avec2<int> dim)
{
    if (dim.x < 1 || dim.y < 1) {
        qCWarning(lcGeometry).noquote()
            << QStringLiteral("CombineInterpolation: grid %1 x %2 raised to at least 1 x 1")
                   .arg(dim.x)
                   .arg(dim.y);
        dim = amath::Avec2<int>(std::max(dim.x, 1), std::max(dim.y, 1));
    }
    spline.setRegularization(0.0);
    spline.calc_ptn(src, dst);

    std::vector<amath::Avec2<double>> nodes;
    nodes.reserve(size_t(dim.x + 1) * size_t(dim.y + 1));
    for (int a = 0; a <= dim.x; ++a)
        for (int b = 0; b <= dim.y; ++b)
            nodes.emplace_back(double(a) / double(dim.x), double(b) / double(dim.y));
    std::vector<amath::Avec2<double>> samples = nodes;
    spline.perform_ptn(samples);

    rational.calc_ptn(std::move(nodes), std::move(samples), dim, 3, 3);
    // A spline that could not be solved leaves nothing worth interpolating.
    fitted = spline.isValid();
}

void CombineInterpolation::perform_ptn(std::vector<amath::Avec2<double>>& points) const
{
    rational.perform_ptn(points);
}

amath::Avec2<double> CombineInterpolation::perform_ptn(const amath::Avec2<double>& point) const
{
    return rational.perform_ptn(point);
}

} // namespace math
