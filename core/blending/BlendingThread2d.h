#pragma once

#include "core/blending/BlendWeight.h"
#include "core/geometry/Ctransform2D.h"
#include "core/geometry/MappingData.h"

#include <QThread>

#include <vector>

namespace Blending {

// The 2D mapping-mode worker: mode 0 points in projector space, 1 in the projector's cut coordinates
// (0 ... 1 across its bounding rectangle), 2 in image space; any other mode gives 1 per point. Used
// as BlendingThread3d. Each worker owns its transforms, whose matrices are cached on first use.
class BlendingThread2d : public QThread
{
    Q_OBJECT

public:
    BlendingThread2d(std::map<int, MappingData>& mappings, std::map<int, amath::Ctransform2D>& transforms,
        const FadeMap& fadeouts, double gamma, Fadeout* globalFadeout, double threshold, bool edgeTaper,
        bool gammaOnGlobalFade);
    ~BlendingThread2d() override;

    std::map<int, MappingData> mappings;
    std::map<int, amath::Ctransform2D> transforms;
    FadeMap fadeouts;
    double gamma;
    Fadeout* globalFadeout;
    double threshold;
    bool edgeTaper;
    bool gammaOnGlobalFade;
    int projector = 0;
    std::vector<amath::Avec2<double>> points;
    int mode = 0;
    std::vector<double> weights;

protected:
    void run() override;
};

} // namespace Blending
