/*
 * Computes zoom steps from the current scale alone: a step multiplies the scale or, where that
 * would pass a limit, resets the transform to the limit itself.
 */
#include "ui/recognition/ZoomSteps.h"

#include <QSizeF>

#include <algorithm>

namespace ZoomSteps {

Step zoomIn(float scale)
{
    // From 2 doubling still gives 4; from 3 it would give 6, so the step resets to 4.
    if (scale * 2.0f <= maxScale)
        return { false, 2.0 };
    return { true, maxScale };
}

Step zoomOut(float scale)
{
    if (scale * 0.5f >= minScale)
        return { false, 0.5 };
    return { true, minScale };
}

float fitScale(const QSizeF& view, const QSizeF& scene)
{
    if (!(scene.width() > 0.0) || !(scene.height() > 0.0))
        return 1.0f;
    const float fx = (float(view.width()) - 4.0f) / float(scene.width());
    const float fy = (float(view.height()) - 4.0f) / float(scene.height());
    return std::min(fx, fy);
}

double applied(float scale, const Step& step)
{
    return step.reset ? step.factor : double(scale) * step.factor;
}

} // namespace ZoomSteps
