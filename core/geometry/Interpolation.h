#pragma once

#include "core/geometry/Avec2.h"

#include <vector>

namespace math {

// A 2D warp function fitted by its builder and afterwards only read; evaluation may run on several
// threads at once. Unit-free: it maps whatever coordinates it was fitted on.
class Interpolation
{
public:
    enum INTERPOLATION_TYPE : int {
        POLYNOM = 0,
        SPLINE = 1,
        COMBINE = 2,
        RATIONAL = 3,
        IDENTITY = 100,
    };

    virtual ~Interpolation() = default;

    // Replaces every point of the list, in index order, by its image.
    virtual void perform_ptn(std::vector<amath::Avec2<double>>& points) const;
    virtual amath::Avec2<double> perform_ptn(const amath::Avec2<double>& point) const = 0;
    // A run of points along one row of a grid: out[i] is the image of (xs[i], y), i < n. Warp functions
    // with a faster form for many points override this and perform_points; their values agree with
    // perform_ptn within 1e-9 and do not depend on n or on a point's place in the run.
    virtual void perform_row(const double* xs, double y, int n, amath::Avec2<double>* out) const;
    // out[i] is the image of in[i], i < n; in and out may be the same array.
    virtual void perform_points(const amath::Avec2<double>* in, amath::Avec2<double>* out, int n) const;
    virtual bool isValid() const = 0;
    virtual INTERPOLATION_TYPE type() const = 0;
};

} // namespace math
