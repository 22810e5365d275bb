#pragma once

#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace math {
class Interpolation;
}

// The clipping window of a whole blend region: its shapes lie in the image space all projectors of
// the region share. Each render client gets a coarse warp mesh that maps its projector's part of the
// image space onto its pixels; the shapes are then drawn as if every projector showed a plain
// rectangle of the image. An output whose warp is missing, maps everything onto one line or point, or
// gives no finite values is left out, with one warning until the outputs are set again.
class ClippingEditorGlobalWindow : public ClippingEditorWindow
{
    Q_OBJECT

public:
    explicit ClippingEditorGlobalWindow(QWidget* parent = nullptr, bool standalone = false);
    ~ClippingEditorGlobalWindow() override;

    // The outputs and, under their list indices, each projector's warp from its normalised pixels to
    // the normalised image space (projToImg) and back. The window owns none of them.
    void setOutputs(std::vector<std::shared_ptr<RemoteProjector>> outputs,
        std::map<int, math::Interpolation*> projToImg, std::map<int, math::Interpolation*> imgToProj);

    // The mesh of each output (warped mode 1), then a blocking 100 ms for the client to take it.
    void sendWarping();

    // The normalised image-space rectangle output `index` covers, sampled on a 10 x 10 grid of its
    // projector's pixels; false, with one warning, when it has no usable warp.
    bool imageBox(int index, double& x0, double& y0, double& x1, double& y1);

public slots:
    void initRemoteDraw() override;
    void drawRemote() override;
    void drawOverlay() override;

private:
    std::map<int, math::Interpolation*> projToImg;
    std::map<int, math::Interpolation*> imgToProj;
    std::set<int> warnedOutputs;
};
