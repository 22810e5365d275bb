#include "core/blending/BlendingThread3d.h"

#include "core/blending/BlendKernel.h"

namespace Blending {

BlendingThread3d::BlendingThread3d(const WarpMap& projToCam_, const WarpMap& camToProj_,
    const WarpMap& projToImg_, const WarpMap& imgToProj_, const FadeMap& fadeouts_, double gamma_,
    Fadeout* globalFadeout_, double threshold_, bool edgeTaper_, bool gammaOnGlobalFade_, QObject* parent)
    : QThread(parent)
    , projToCam(projToCam_)
    , camToProj(camToProj_)
    , projToImg(projToImg_)
    , imgToProj(imgToProj_)
    , fadeouts(fadeouts_)
    , gamma(gamma_)
    , globalFadeout(globalFadeout_)
    , threshold(threshold_)
    , edgeTaper(edgeTaper_)
    , gammaOnGlobalFade(gammaOnGlobalFade_)
{
}

BlendingThread3d::~BlendingThread3d()
{
    wait();
}

void BlendingThread3d::run()
{
    weights.clear();
    if (points.empty())
        return;
    if (mode != 0 && mode != 1) {
        weights.assign(points.size(), 1.0);
        return;
    }
    const BlendKernel3d kernel(projector, mode, projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    for (const amath::Avec2<double>& point : points)
        weights.push_back(kernel.weight(point));
}

} // namespace Blending
