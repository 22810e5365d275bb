#pragma once

#include "core/blending/BlendWeight.h"
#include "core/blending/OverlapMapData.h"

#include <functional>
#include <map>
#include <vector>

namespace Blending {

using ChipRectMap = std::map<int, ChipOversizeRect>;
using MaskMap = std::map<int, cv::Mat_<float>>;

// Row tasks. A listed projector contributes at an image point when its way image -> projector -> image
// returns within threshold and its projector point lies in its chip rectangle; with taper its
// contribution falls linearly across the oversize margins.
// Coverage of one row of projector's grid: 1 for itself plus each contributing neighbour.
void overlapCountRow(OverlapMapData data);
// Mask sum of one row of projector's grid: its own mask value plus each neighbour's at its own pixel.
void overlapMaskSumRow(OverlapMapData data);

// Adds one projector's share to an image-space mask sum: at each pixel centre of sum where it
// contributes, value(row, column) of its mask of rows x columns pixels, tapered across the margins with
// taper. Adding the projectors one by one in ascending order gives generateOverlapMapUnwarped's sum.
void addToOverlapMapUnwarped(cv::Mat_<float>& sum, const math::Interpolation& toImage,
    const math::Interpolation& fromImage, const std::function<float(int, int)>& value, int rows, int columns,
    const ChipOversizeRect& chipRect, double threshold, bool taper);

// The projectors that can contribute to projector's overlap maps, in ascending order: itself and those
// whose image footprint meets its own; every listed one when projector lacks its warp functions.
std::vector<int> overlapPartners(int projector, const WarpMap& projToImg, const WarpMap& imgToProj,
    const ChipRectMap& chipRects, double threshold);

// The image-space mask sum, height x width. A projector lacking a warp function, mask or rectangle is
// left out with a warning.
cv::Mat_<float> generateOverlapMapUnwarped(WarpMap toImage, WarpMap fromImage, MaskMap masks, int width,
    int height, ChipRectMap chipRects, double threshold, bool taper);

// How many projectors show each pixel centre of the image-space grid: those whose way image ->
// projector -> image returns within threshold and whose projector point lies in its chip rectangle
// (border included). The last argument has no effect. A projector lacking a warp function is left out
// with a warning; one lacking a rectangle is tested against its chip.
cv::Mat_<float> generateOverlapMapUnwarped(WarpMap projToImage, WarpMap imageToProj, int width, int height,
    ChipRectMap chipRects, double threshold, bool);

// The coverage map of projector's pixel grid.
cv::Mat_<float> generateOverlapMap(int projector, WarpMap projToImg, WarpMap imgToProj, int width, int height,
    ChipRectMap chipRects, bool taper, double threshold);
// The mask-sum map of projector's pixel grid; every mask must have height rows and width columns.
cv::Mat_<float> generateOverlapMap(int projector, WarpMap projToImg, WarpMap imgToProj, MaskMap masks,
    int width, int height, ChipRectMap chipRects, double threshold, bool taper);

// The black-level lift from the coverage: ((maxOverlap - c) / (maxOverlap - 1))^(1/gamma) x blackLevel,
// the base divided by the number of covering projectors with splitByCoverage. 0 where the base is not
// positive or not finite (coverage at or above maxOverlap), and everywhere for maxOverlap <= 1.
cv::Mat_<float> generateBlackLevelAdjustProjector(int projector, int maxOverlap, float gamma,
    bool splitByCoverage, float blackLevel, WarpMap projToImg, WarpMap imgToProj, int width, int height,
    ChipRectMap chipRects, double threshold, bool taper);
// The black-level lift from luminance images: (target - summed masks)^(1/gamma), divided by the
// summed weights with splitByCoverage, where the projector's own mask lies strictly between 0 and
// target; 0 elsewhere and where the result would not be finite. Without the projector's own mask the
// lift is 0, with a warning.
cv::Mat_<float> generateBlackLevelAdjustProjector(int projector, float target, float gamma,
    bool splitByCoverage, WarpMap projToImg, WarpMap imgToProj, MaskMap masks, MaskMap weights, int width,
    int height, ChipRectMap chipRects, double threshold, bool taper);

} // namespace Blending
