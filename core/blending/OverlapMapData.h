#pragma once

#include "core/blending/ChipOversizeRect.h"
#include "core/blending/ImageFootprint.h"

#include <opencv2/core.hpp>

#include <climits>
#include <vector>

namespace math {
class Interpolation;
}

namespace Blending {

// What one row task of an overlap map reads. The lists are parallel: index j describes projectors[j];
// footprints, when given, bound where projector j can contribute. row is not owned; width floats are
// written there.
struct OverlapMapData
{
    int projector = 0;
    double threshold = 0.001;
    bool taper = false;
    float* row = nullptr;
    std::vector<math::Interpolation*> toImage;
    std::vector<math::Interpolation*> fromImage;
    std::vector<int> projectors;
    std::vector<cv::Mat> masks;
    std::vector<ChipOversizeRect> chipRects;
    std::vector<ImageFootprint> footprints;
    int width = 0;
    int height = 0;
    int rowIndex = 0;
    // The columns of the row to compute; the others keep their value.
    int columnBegin = 0;
    int columnEnd = INT_MAX;
};

} // namespace Blending
