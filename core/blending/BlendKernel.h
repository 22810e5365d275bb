#pragma once

#include "core/blending/BlendWeight.h"
#include "core/geometry/Avec2.h"

#include <vector>

class MappingData;

namespace amath {
class Ctransform2D;
}

namespace Blending {

// The per-point weights with every map lookup done once: the workers, tiles and getBlendingProjector
// share it, so all of them give bit-identical weights. Internal to the blending computation.
class BlendKernel3d
{
public:
    // mode 0 samples projector space, 1 camera space. Entries a mode needs and a map lacks (or holds
    // null) leave that neighbour out, counted in dropped; the projector itself lacking one makes the
    // kernel invalid.
    BlendKernel3d(int projector, int mode, const WarpMap& projToCam, const WarpMap& camToProj,
        const WarpMap& projToImg, const WarpMap& imgToProj, const FadeMap& fadeouts, double gamma,
        const Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade);

    // Invalid kernels give 1.
    double weight(const amath::Avec2<double>& point) const;
    // The weights of the points (xs[i], y), i < n, into out: exactly what weight gives point by point,
    // with the warp functions evaluated a run at a time.
    void weightRow(const double* xs, double y, int n, double* out) const;

    bool valid = false;
    std::vector<int> dropped;

private:
    struct Neighbour
    {
        const math::Interpolation* projToCam;
        const math::Interpolation* projToImg;
        const math::Interpolation* imgToProj;
        const Fadeout* fade;
    };
    double finish(double own, double sum, const amath::Avec2<double>& image) const;

    int mode;
    const math::Interpolation* ownProjToCam = nullptr;
    const math::Interpolation* ownCamToProj = nullptr;
    const math::Interpolation* ownProjToImg = nullptr;
    const Fadeout* ownFade = nullptr;
    std::vector<Neighbour> neighbours;
    double gamma;
    const Fadeout* globalFadeout;
    double threshold;
    bool edgeTaper;
    bool gammaOnGlobalFade;
    bool ownCameraBump = false;
};

// The 2D mapping-mode weights: mode 0 projector space, 1 cut coordinates, 2 image space.
class BlendKernel2d
{
public:
    // transforms must outlive the kernel and belong to one thread (their matrices are cached inside).
    BlendKernel2d(int projector, int mode, const std::map<int, MappingData>& mappings,
        const std::map<int, amath::Ctransform2D>& transforms, const FadeMap& fadeouts, double gamma,
        const Fadeout* globalFadeout, double threshold, bool edgeTaper, bool gammaOnGlobalFade);

    double weight(const amath::Avec2<double>& point) const;

    bool valid = false;
    std::vector<int> dropped;

private:
    struct Entry
    {
        const math::Interpolation* projToImg;
        const math::Interpolation* imgToProj;
        const amath::Ctransform2D* transform;
        const Fadeout* fade;
    };
    bool covers(const Entry& entry, const amath::Avec2<double>& image, amath::Avec2<double>& projector) const;

    int mode;
    Entry own {};
    std::vector<Entry> neighbours;
    double gamma;
    const Fadeout* globalFadeout;
    double threshold;
    bool edgeTaper;
    bool gammaOnGlobalFade;
};

// One warning naming the partners a call leaves out, and one when the projector itself cannot blend.
void reportDropped(int projector, const std::vector<int>& dropped, bool valid);

} // namespace Blending
