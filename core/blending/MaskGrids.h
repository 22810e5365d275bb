#pragma once

#include "core/geometry/Avec2.h"

#include <opencv2/core.hpp>

#include <functional>

class BrightAdjustGrid;
class ProjectorInfo;

namespace Blending {

// Multiplies every pixel of a CV_32FC3 mask by grid^(1/gamma) at position(x, y): brightness on all
// three channels, blue, green and red on channels 0, 1 and 2. A null brightness grid, or a null colour
// triple, is not applied; so is a brightness grid of 1.0 everywhere, or a triple all of 1.0, which
// would multiply by exactly 1.
void applyGrids(cv::Mat& mask, const BrightAdjustGrid* brightness, const BrightAdjustGrid* blue,
    const BrightAdjustGrid* green, const BrightAdjustGrid* red, double gamma,
    const std::function<amath::Avec2<double>(int x, int y)>& position);

// The projector's own grids as the blend masks apply them: its uniformity grid with the uniformity
// flag (32), its white-point grids with the white-tweak flag (64).
void applyProjectorGrids(cv::Mat& mask, const ProjectorInfo& info, double gamma, int flags,
    const std::function<amath::Avec2<double>(int x, int y)>& position);

} // namespace Blending
