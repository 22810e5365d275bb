#pragma once

class QSizeF;

// The zoom scheme of the picture views: in by 2 up to 4, out by 0.5 down to 1/32, fit with a 4 px
// clearance. Scales are the view transform's horizontal element, compared in single precision.
namespace ZoomSteps {

constexpr float maxScale = 4.0f;
constexpr float minScale = 0.03125f;

// One zoom step: scale the current transform by `factor`, after resetting it when `reset` is set.
struct Step
{
    bool reset = false;
    double factor = 1.0;
};

Step zoomIn(float scale);
Step zoomOut(float scale);

// The scale that fits `scene` into a view widget of size `view`; 1 when the scene has no area.
float fitScale(const QSizeF& view, const QSizeF& scene);

// The scale after applying `step` to a transform of scale `scale`.
double applied(float scale, const Step& step);

} // namespace ZoomSteps
