#pragma once

namespace math {

// The smallest root of c[0] + c[1]·x + … + c[4]·x⁴ whose real part is positive and whose imaginary
// part is below 1e-6 in magnitude, to full double precision; NaN when there is none. Leading
// coefficients of magnitude ≤ DBL_EPSILON count as zero (the degree never drops below 1), and a
// complex pair closer than 1e-6 to the real axis counts as a root at its real part, so the choice is
// the one an eigenvalue or Durand–Kerner solver followed by that filter would make.
double smallestPositiveRoot(const double (&c)[5]);

} // namespace math
