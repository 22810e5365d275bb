/*
 * Removes lens distortion from a frame and then warps it through a perspective matrix. The
 * constructor precomputes remap tables when the model is a calCV with a camera matrix and the
 * frame size is not empty. setTransform() has to come before rectify(), which hands the stored
 * matrix and size straight to OpenCV.
 */
#include "FrameRectifier.h"

#include "core/camera/CameraCalibration.h"
#include "core/camera/calCV.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

FrameRectifier::FrameRectifier(CameraCalibration& model, cv::Size frameSize)
    : model(model)
    , frameSize(frameSize)
{
    // cv::undistort remaps through a fixed-point map of this very kind, so one map for all frames
    // changes no byte of the result.
    if (auto* pinhole = dynamic_cast<calCV*>(&model))
        if (!pinhole->cameraMatrix.empty() && frameSize.area() > 0)
            cv::initUndistortRectifyMap(pinhole->cameraMatrix, pinhole->distCoeffs, cv::noArray(),
                pinhole->cameraMatrix, frameSize, CV_16SC2, map1, map2);
}

cv::Mat FrameRectifier::undistort(const cv::Mat& frame) const
{
    if (map1.empty() || frame.size() != frameSize)
        return model.dist2undistImage(frame);
    cv::Mat result;
    cv::remap(frame, result, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return result;
}

void FrameRectifier::setTransform(const cv::Mat& perspective, cv::Size rectifiedSize)
{
    // Assigning a cv::Mat shares its data, so a later in-place change of the caller's matrix also
    // changes this transform.
    this->perspective = perspective;
    this->rectifiedSize = rectifiedSize;
}

cv::Mat FrameRectifier::rectify(const cv::Mat& frame) const
{
    cv::Mat result;
    cv::warpPerspective(undistort(frame), result, perspective, rectifiedSize, cv::INTER_LINEAR,
        cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return result;
}
