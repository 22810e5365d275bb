/*
 * Previews one clipping scene on several outputs that each show a part of it. imageBox() reduces
 * an output's warp to a bounding box in image space, and the mesh, the shapes and the cross hair
 * are all computed from that same box, so they line up. The outputs and both warp maps are matched
 * by list index and replaced together in setOutputs(). The base class calls the three overridden
 * drawing slots.
 */
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"

#include "core/geometry/WarpingGenerator.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "ui/clipping/ClippingScene.h"

#include <algorithm>
#include <cmath>

ClippingEditorGlobalWindow::ClippingEditorGlobalWindow(QWidget* parent, bool standalone)
    : ClippingEditorWindow(parent, standalone)
{
    hideViewMenu();
}

ClippingEditorGlobalWindow::~ClippingEditorGlobalWindow() = default;

void ClippingEditorGlobalWindow::setOutputs(std::vector<std::shared_ptr<RemoteProjector>> outputs,
    std::map<int, math::Interpolation*> toImage, std::map<int, math::Interpolation*> toProjector)
{
    projToImg = std::move(toImage);
    imgToProj = std::move(toProjector);
    // New warps deserve a new verdict, so each output may warn once more.
    warnedOutputs.clear();
    setProjectors(std::move(outputs));
}

bool ClippingEditorGlobalWindow::imageBox(int index, double& x0, double& y0, double& x1, double& y1)
{
    const auto found = projToImg.find(index);
    const math::Interpolation* warp = found != projToImg.end() ? found->second : nullptr;
    bool usable = warp != nullptr;
    if (usable) {
        std::vector<amath::Avec2<double>> positions;
        std::vector<amath::Avec2<double>> images;
        WarpingGenerator::generateUVWarpingBasic(10, 10, 0, warp, positions, images,
            amath::Avec2<double>(0.0, 0.0), amath::Avec2<double>(1.0, 1.0));
        // The bounds start inside out, so the first sample replaces them all. Without any sample
        // x1 stays below x0 and the extent test below fails.
        x0 = y0 = 1000000.0;
        x1 = y1 = -1000000.0;
        for (const amath::Avec2<double>& p : images) {
            // std::min and std::max keep the old bound when the new value is a NaN, so only this
            // test notices such a sample.
            usable = usable && std::isfinite(p.x) && std::isfinite(p.y);
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        // The drawing divides by the box's extent.
        usable = usable && x1 > x0 && y1 > y0;
    }
    // insert() reports true only for an index not yet in the set. As drawOverlay() comes here on
    // every mouse move, the log would fill up otherwise.
    if (!usable && warnedOutputs.insert(index).second)
        qCWarning(lcUi).noquote() << QStringLiteral("Global clipping: output %1 has no usable warp to the "
                                                    "image space; it is left out of the preview.")
                                         .arg(index);
    return usable;
}

void ClippingEditorGlobalWindow::initRemoteDraw()
{
    sendWarping();
}

void ClippingEditorGlobalWindow::sendWarping()
{
    // Meshes go out only when there are as many warps as outputs.
    if (projectors.empty() || projToImg.size() != projectors.size())
        return;
    for (size_t i = 0; i < projectors.size(); ++i) {
        double x0, y0, x1, y1;
        if (!imageBox(int(i), x0, y0, x1, y1))
            continue;
        RemoteProjector& output = *projectors[i];
        output.clear(255, 255, 255);
        std::vector<amath::Avec2<double>> positions;
        std::vector<amath::Avec2<double>> values;
        // The box is passed as centre and size: 0.25 to 0.75 becomes centre 0.5, size 0.5. The map
        // lookup cannot insert an empty entry, because imageBox() has just found a warp under this
        // index.
        WarpingGenerator::generateUVWarpingCutted(15, 10, amath::Avec2<double>((x0 + x1) / 2, (y0 + y1) / 2),
            0.0, amath::Avec2<double>(x1 - x0, y1 - y0), projToImg[int(i)], positions, values,
            amath::Avec2<double>(0.0, 0.0), amath::Avec2<double>(1.0, 1.0));
        output.switchMode(1);
        output.send2dWarping(positions, values, 15, 10);
        // The render client needs the time to build its mesh before the next one arrives.
        _sleep(100);
    }
}

void ClippingEditorGlobalWindow::drawRemote()
{
    ClippingScene* scene = clippingScene();
    // Unless outputs and both maps are present, the box stays at 0 to 1 and each output shows the
    // whole scene.
    const bool warped = !projToImg.empty() && !imgToProj.empty() && !projectors.empty();
    for (size_t i = 0; i < projectors.size(); ++i) {
        double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
        if (warped && !imageBox(int(i), x0, y0, x1, y1))
            continue;
        scene->drawRemote(projectors[i], x0, y0, x1, y1);
    }
}

void ClippingEditorGlobalWindow::drawOverlay()
{
    const bool warped = !projToImg.empty();
    const QPointF cursor = cursorScenePos();
    for (size_t i = 0; i < projectors.size(); ++i) {
        double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
        if (warped && !imageBox(int(i), x0, y0, x1, y1))
            continue;
        drawCrossHair(*projectors[i], cursor, x0, y0, x1, y1);
    }
}
