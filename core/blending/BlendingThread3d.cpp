/*
 * Weighs a list of points for one projector on a worker thread, handing stretches of points with
 * equal y to the kernel as rows. The weights come out in the order of the points.
 */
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
    // Results of an earlier run go first, so an empty list ends with no weights instead of old
    // ones.
    weights.clear();
    if (points.empty())
        return;
    if (mode != 0 && mode != 1) {
        weights.assign(points.size(), 1.0);
        return;
    }
    const BlendKernel3d kernel(projector, mode, projToCam, camToProj, projToImg, imgToProj, fadeouts, gamma,
        globalFadeout, threshold, edgeTaper, gammaOnGlobalFade);
    // Runs of points on one row go through the warp functions' row form.
    weights.resize(points.size());
    std::vector<double> xs;
    for (size_t i = 0; i < points.size();) {
        size_t j = i;
        xs.clear();
        while (j < points.size() && points[j].y == points[i].y)
            xs.push_back(points[j++].x);
        // Writing from index i keeps each weight at its point's index: y values 0.1, 0.1, 0.3 give
        // one call for two points from index 0 and one for a single point from index 2.
        kernel.weightRow(xs.data(), points[i].y, int(xs.size()), weights.data() + i);
        i = j;
    }
}

} // namespace Blending
