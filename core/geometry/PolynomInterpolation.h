#pragma once

#include "core/geometry/Interpolation.h"

#include <vector>

namespace math {

// A 2D polynomial of total degree d, least-squares fitted; monomials ordered by total degree h and
// within it by the power of y: 1, x, y, x², xy, y², x³, ...
class PolynomInterpolation : public Interpolation
{
public:
    void calc_ptn(std::vector<amath::Avec2<double>> src, std::vector<amath::Avec2<double>> dst, int degree);

    using Interpolation::perform_ptn;
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& point) const override;
    // Per row the polynomial in x alone (its coefficients summed over the powers of y once), evaluated
    // by Horner's scheme at every point.
    void perform_row(const double* xs, double y, int n, amath::Avec2<double>* out) const override;
    // Many points without a virtual call per point, degree 5 by Horner's scheme in y, then in x.
    void perform_points(const amath::Avec2<double>* in, amath::Avec2<double>* out, int n) const override;
    bool isValid() const override { return fitted; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

    int getDegree() const { return degree; }
    // One (x polynomial, y polynomial) coefficient pair per monomial.
    const std::vector<amath::Avec2<double>>& getCoefficients() const { return coefficients; }

    static int monomialCount(int degree);

private:
    amath::Avec2<double> evaluateDegree5(double x, double y) const;

    std::vector<amath::Avec2<double>> coefficients;
    int degree = 5;
    bool fitted = false;
};

} // namespace math
