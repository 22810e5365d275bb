#pragma once

#include <opencv2/core/mat.hpp>

class CameraCalibration;

// Removes a camera model's lens distortion and warps frames of one size onto an upright rectangle, as
// the blend-mask capture needs for every frame of a capture. For a pinhole model the undistortion map
// is built once and each frame is remapped, which gives the same bytes as undistorting it on its own;
// other models undistort frame by frame. Results are 8-bit like the input; the border is black. The
// model must outlive the rectifier.
class FrameRectifier
{
public:
    FrameRectifier(CameraCalibration& model, cv::Size frameSize);

    // The frame with the lens distortion removed; frames of another size are undistorted on their own.
    cv::Mat undistort(const cv::Mat& frame) const;
    // Sets the perspective transform (undistorted pixels to rectified pixels) and the rectified size.
    void setTransform(const cv::Mat& perspective, cv::Size rectifiedSize);
    // Undistorted, then warped with the transform (bilinear).
    cv::Mat rectify(const cv::Mat& frame) const;

private:
    CameraCalibration& model;
    cv::Size frameSize;
    cv::Mat map1, map2; // empty unless the model is a pinhole model
    cv::Mat perspective;
    cv::Size rectifiedSize;
};
