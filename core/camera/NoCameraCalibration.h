/*
 * Declares a model that overrides all pure virtual methods of CameraCalibration, so it can be
 * created and passed wherever a model is expected. It adds no state; the conversions between
 * pixel, image and local camera coordinates stay those of the base class.
 */
#pragma once

#include "CameraCalibration.h"

// The neutral model (type "None"): no camera or lens data; every projection and pose reports nothing
// and every point passes the confidence test.
class NoCameraCalibration : public CameraCalibration
{
public:
    NoCameraCalibration();

    cv::Mat dist2undistImage(cv::Mat image) override;
    // Returns false without writing to any output, so a caller must test the result before using
    // the pose.
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
        bool refine) override;
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Mat& rotationMatrix, cv::Vec3d& translation) override;
    void projectPoints2Camera(const std::vector<cv::Vec3d>& points, const std::vector<unsigned long>& ids,
        cv::Vec3d rotation, cv::Vec3d orientation, cv::Vec3d position, std::vector<cv::Vec2d>& pixels,
        std::vector<unsigned long>& pixelIds) override;
    bool projectPoint2Camera(const cv::Vec3d& point, cv::Vec3d rotation, cv::Vec3d orientation,
        cv::Vec3d position, cv::Vec2d& pixel) override;
    void dist2undist(double& x, double& y) const override;
    void undist2dist(double& x, double& y) const override;
    // Holds for NaN and for points outside the image too.
    bool isConfidence(double x, double y) const override;
    // Returns zero, so a caller that divides by the focal length has to check it first.
    double getFocalLength() override;
    void _init() override;
    bool _calc() override;
};
