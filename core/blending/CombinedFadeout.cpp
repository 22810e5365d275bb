#include "CombinedFadeout.h"

double CombinedFadeout::fadeAt(const amath::Avec2<double>& p) const
{
    // No counted reference per point: shapes neither change nor go away while a blend computation
    // runs, and the atomic count traffic on shared shapes made eight threads slower than one.
    double value = 1.0;
    for (const std::shared_ptr<Fadeout>& factor : factors)
        if (factor)
            value *= factor->fadeAt(p);
    return value;
}
