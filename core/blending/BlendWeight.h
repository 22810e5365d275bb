#pragma once

#include "core/geometry/Avec2.h"

#include <map>
#include <memory>

class Fadeout;

namespace math {
class Interpolation;
}

namespace Blending {

// Warp functions keyed by projector number, borrowed from the project (not owned).
using WarpMap = std::map<int, math::Interpolation*>;
// Fade shapes keyed by projector number; the shapes are shared read-only by all workers.
using FadeMap = std::map<int, std::shared_ptr<Fadeout>>;

// 4u(1 - u) 4v(1 - v) inside the unit square, 0 outside: 1 at the centre, 0 on the edges.
inline double edgeBump(const amath::Avec2<double>& p)
{
    const double u = p.x;
    const double v = p.y;
    if (!(u >= 0.0 && u <= 1.0 && v >= 0.0 && v <= 1.0))
        return 0.0;
    return (2.0 - 2.0 * v) * (2.0 * v * (2.0 * u * (2.0 - 2.0 * u)));
}

// The blend weight of projector at a point of its own projector space: its fade against the fades of
// every projector of imgToProj whose way image -> projector -> image returns within threshold (a
// squared distance in image units), raised to 1/gamma and times the optional global fade at the
// image point. camToProj is not read. A neighbour lacking an entry is left out; the projector itself
// lacking one gives 1. Pure: safe from several threads at once.
double getBlendingProjector(int projector, amath::Avec2<double> point, const WarpMap& projToCam,
    const WarpMap& camToProj, const WarpMap& projToImg, const WarpMap& imgToProj, const FadeMap& fadeouts,
    double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade);

} // namespace Blending
