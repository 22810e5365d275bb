/*
 * Splits the control points into selected and other ones, hands each group to the 3D view as a
 * labelled cloud, then moves the first camera to the pose and requests a redraw.
 */
#include "PosFinderView.h"

#include "core/database/TcontrolPoint.h"
#include "ui/recognition/FinderLabels.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

namespace finder {

void showControlPoints(HvlGLWidget& view, const std::map<int, TcontrolPoint>& controlPoints,
    const std::set<int>& selectedIds, const cv::Vec3d& translation, const cv::Vec3d& yawPitchRoll)
{
    if (!view.isValid())
        return;
    view.setNumberOfClouds(2);
    // Cloud 0 takes the selected points and cloud 1 the others; both are passed on each call, even
    // when a group is empty.
    ControlPointClouds clouds = controlPointClouds(controlPoints, selectedIds);
    view.setCloudNamed(clouds.selected.points, clouds.selected.labels, 1.0f, 1.0f, 1.0f, 0, 5.0f);
    view.setCloudNamed(clouds.others.points, clouds.others.labels, 0.66f, 0.66f, 0.66f, 1, 2.5f);
    if (!view.cameras.empty()) {
        // The view works in metres; the pose angles are the camera transform's, in degrees.
        amath::Ctransform3D& camera = view.cameras.front().transform;
        // A translation of 2500 mm becomes 2.5.
        camera.setPos(translation[0] * 0.001, translation[1] * 0.001, translation[2] * 0.001);
        camera.setHeading(yawPitchRoll[0]);
        camera.setPitch(yawPitchRoll[1]);
        camera.setBank(yawPitchRoll[2]);
    }
    view.update();
}

} // namespace finder
