/*
 * Weighs a list of points for one projector on a worker thread: run reads the public fields the
 * owner set beforehand, builds one kernel from the worker's own copies of the maps and appends one
 * weight per point in order.
 */
#include "core/blending/BlendingThread2d.h"

#include "core/blending/BlendKernel.h"

namespace Blending {

BlendingThread2d::BlendingThread2d(std::map<int, MappingData>& mappings_,
    std::map<int, amath::Ctransform2D>& transforms_, const FadeMap& fadeouts_, double gamma_,
    Fadeout* globalFadeout_, double threshold_, bool edgeTaper_, bool gammaOnGlobalFade_)
    : mappings(mappings_)
    , transforms(transforms_)
    , fadeouts(fadeouts_)
    , gamma(gamma_)
    , globalFadeout(globalFadeout_)
    , threshold(threshold_)
    , edgeTaper(edgeTaper_)
    , gammaOnGlobalFade(gammaOnGlobalFade_)
{
}

BlendingThread2d::~BlendingThread2d()
{
    // The members are destroyed right after this body, so a run still reading them must end first.
    wait();
}

void BlendingThread2d::run()
{
    weights.clear();
    if (points.empty())
        return;
    if (mode < 0 || mode > 2) {
        weights.assign(points.size(), 1.0);
        return;
    }
    const BlendKernel2d kernel(projector, mode, mappings, transforms, fadeouts, gamma, globalFadeout,
        threshold, edgeTaper, gammaOnGlobalFade);
    for (const amath::Avec2<double>& point : points)
        weights.push_back(kernel.weight(point));
}

} // namespace Blending
