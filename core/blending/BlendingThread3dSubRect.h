#pragma once

#include "core/blending/BlendWeight.h"

#include <opencv2/core.hpp>

struct c2Poly;

namespace Blending {

using OutlineMap = std::map<int, std::shared_ptr<c2Poly>>;

// One tile of a tiled projector mask: columns colStart ... colEnd - 1 and rows rowStart ... rowEnd - 1
// of a width x height mask. Its copies of the maps are culled to the neighbours whose outline meets
// the tile's; the outlines are shared read-only by all tiles.
class BlendingThread3dSubRect
{
public:
    BlendingThread3dSubRect(const WarpMap& projToCam, const WarpMap& camToProj, const WarpMap& projToImg,
        const WarpMap& imgToProj, const FadeMap& fadeouts, OutlineMap outlines, cv::Mat_<float>& output,
        int colStart, int colEnd, int rowStart, int rowEnd, int width, int height, int projector,
        double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade);

    // Writes the tile's part of output only, so tiles may run at once.
    static void calculate(BlendingThread3dSubRect* tile);

    WarpMap projToCam;
    WarpMap camToProj;
    WarpMap projToImg;
    WarpMap imgToProj;
    FadeMap fadeouts;
    OutlineMap outlines;
    cv::Mat_<float>* output;
    int colStart;
    int colEnd;
    int rowStart;
    int rowEnd;
    int width;
    int height;
    double gamma;
    Fadeout* globalFadeout;
    double threshold;
    bool edgeTaper;
    bool gammaOnGlobalFade;
    int projector;
};

// The convex outline of the five corners (x, y), or null when they span no area.
std::shared_ptr<c2Poly> outlinePolygon(const std::vector<double>& xs, const std::vector<double>& ys);
// Whether two outlines touch or overlap.
bool outlinesMeet(const c2Poly& a, const c2Poly& b);

} // namespace Blending
