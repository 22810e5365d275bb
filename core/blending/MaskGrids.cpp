/*
 * Scales a blend mask in place by correction grids sampled at a caller-supplied position for each
 * pixel. applyProjectorGrids turns the flag bits into grid pointers, with null meaning "not
 * requested", and applyGrids does the pixel work. The mask keeps its values if no grid would
 * change it, or if it is empty or not CV_32FC3.
 */
#include "core/blending/MaskGrids.h"

#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/ProjectorInfo.h"

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace Blending {

namespace {

bool isNeutral(const BrightAdjustGrid* grid)
{
    return !grid
        || std::all_of(grid->fadeValues.begin(), grid->fadeValues.end(), [](double v) { return v == 1.0; });
}

} // namespace

void applyGrids(cv::Mat& mask, const BrightAdjustGrid* brightness, const BrightAdjustGrid* blue,
    const BrightAdjustGrid* green, const BrightAdjustGrid* red, double gamma,
    const std::function<Avec2<double>(int x, int y)>& position)
{
    const bool uniformity = !isNeutral(brightness);
    // The colour grids act only as a complete triple: one null pointer switches off all three,
    // while one non-neutral grid is enough to apply them all.
    const bool tweak = blue && green && red && !(isNeutral(blue) && isNeutral(green) && isNeutral(red));
    if (mask.empty() || mask.type() != CV_32FC3 || (!uniformity && !tweak))
        return;
    // The grids hold linear factors and the mask is gamma-encoded: with gamma 2 a grid value of
    // 0.5 multiplies by about 0.707, which squares back to 0.5. Gamma must not be 0.
    const double e = 1.0 / gamma;
    for (int y = 0; y < mask.rows; ++y) {
        auto* row = mask.ptr<cv::Vec3f>(y);
        for (int x = 0; x < mask.cols; ++x) {
            const Avec2<double> p = position(x, y);
            double factor[3] = { 1.0, 1.0, 1.0 };
            if (uniformity) {
                const double g = std::pow(brightness->fadeAt(p), e);
                factor[0] = factor[1] = factor[2] = g;
            }
            if (tweak) {
                factor[0] *= std::pow(blue->fadeAt(p), e);
                factor[1] *= std::pow(green->fadeAt(p), e);
                factor[2] *= std::pow(red->fadeAt(p), e);
            }
            for (int c = 0; c < 3; ++c)
                row[x][c] = float(double(row[x][c]) * factor[c]);
        }
    }
}

void applyProjectorGrids(cv::Mat& mask, const ProjectorInfo& info, double gamma, int flags,
    const std::function<Avec2<double>(int x, int y)>& position)
{
    const bool uniformity = flags & ShadingGeneratorCV::SHADING_UNIFORMITY;
    const bool tweak = flags & ShadingGeneratorCV::SHADING_WHITE_TWEAK;
    applyGrids(mask, uniformity ? &info.grid : nullptr, tweak ? &info.whiteTweakB : nullptr,
        tweak ? &info.whiteTweakG : nullptr, tweak ? &info.whiteTweakR : nullptr, gamma, position);
}

} // namespace Blending
