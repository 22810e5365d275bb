#pragma once

#include "core/blending/BlendWeight.h"

#include <QThread>

#include <vector>

namespace Blending {

// Computes the weights of one list of points on its own thread. mode 0: points in projector space,
// 1: in camera space; any other mode gives 1 per point. The owner sets projector, points and mode,
// starts the worker, waits, then reads weights; a finished worker may be started again.
class BlendingThread3d : public QThread
{
    Q_OBJECT

public:
    BlendingThread3d(const WarpMap& projToCam, const WarpMap& camToProj, const WarpMap& projToImg,
        const WarpMap& imgToProj, const FadeMap& fadeouts, double gamma, Fadeout* globalFadeout,
        double threshold, bool edgeTaper, bool gammaOnGlobalFade, QObject* parent = nullptr);
    ~BlendingThread3d() override;

    WarpMap projToCam;
    WarpMap camToProj;
    WarpMap projToImg;
    WarpMap imgToProj;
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
