#pragma once

#include "core/blending/BlendWeight.h"

#include <opencv2/core.hpp>

class MappingData;

namespace Blending {

// Whole blend masks of one projector: height rows x width columns of float weights, element (r, c) at
// the pixel centre ((c + 0.5) / width, (r + 0.5) / height) of the sampled space. Each call blocks until
// the mask is complete. A partner lacking a warp function or fade is left out, and a projector lacking
// one gets a mask of 1, each with one warning per call.

// Projector space without camera maps and without edge taper.
cv::Mat_<float> generateBlendingProjector(int projector, WarpMap projToImg, WarpMap imgToProj,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool gammaOnGlobalFade);
// Projector space, row by row on worker threads.
cv::Mat_<float> generateBlendingProjector(int projector, WarpMap projToCam, WarpMap camToProj,
    WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts, int width, int height, double gamma,
    Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade);
// As the row form, with the neighbours whose stored outline does not meet the projector's left out.
cv::Mat_<float> generateBlendingProjector2(int projector, std::map<int, MappingData> mappings,
    WarpMap projToCam, WarpMap camToProj, WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts,
    int width, int height, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
    bool gammaOnGlobalFade);
// In tiles on the global thread pool, each culled to the neighbours whose footprint meets it; a tile
// whose border weights agree is filled without per-pixel work.
cv::Mat_<float> generateBlendingProjector4(int projector, std::map<int, MappingData> mappings,
    WarpMap projToCam, WarpMap camToProj, WarpMap projToImg, WarpMap imgToProj, const FadeMap& fadeouts,
    int width, int height, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
    bool gammaOnGlobalFade);
// Sampled in camera space.
cv::Mat_<float> generateBlendingCamera(int projector, WarpMap projToCam, WarpMap camToProj, WarpMap projToImg,
    WarpMap imgToProj, const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout,
    double threshold, bool edgeTaper, bool gammaOnGlobalFade);
// The 2D mapping mode in projector space.
cv::Mat_<float> generateBlendingProjector(int projector, std::map<int, MappingData>& mappings,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool edgeTaper, bool gammaOnGlobalFade);
// The 2D mapping mode over the source image, edge taper on; globalFade may be null.
cv::Mat_<float> generateBlendingUnwarped(int projector, std::map<int, MappingData>& mappingData,
    const FadeMap& fades, int width, int height, double gamma, Fadeout* globalFade, double threshold,
    bool linear);
// The 2D mapping mode over the projector's cut window (its bounding rectangle), edge taper on.
cv::Mat_<float> generateBlendingCut(int projector, std::map<int, MappingData>& mappings,
    const FadeMap& fadeouts, int width, int height, double gamma, Fadeout* globalFadeout, double threshold,
    bool gammaOnGlobalFade);

} // namespace Blending
