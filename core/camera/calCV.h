#pragma once

#include "CameraCalibration.h"

#include <string>
#include <vector>

// Pinhole model (type "ocv") with OpenCV's five-coefficient radial and tangential distortion. The pose
// computations rewrite cameraMatrix and, when refining, cameraMatrix and distCoeffs for the model's
// lifetime; the scalar fields of calParam stay as constructed.
class calCV : public CameraCalibration
{
public:
    struct TcalParam
    {
        double K1 = 0.0;
        double K2 = 0.0;
        double K3 = 0.0;
        double P1 = 0.0;
        double P2 = 0.0;
        double cx = 0.0; // principal point in pixels
        double cy = 0.0;
        double fx = 0.0; // focal lengths in pixels
        double fy = 0.0;
        double confidence = 0.0;
    };

    calCV(std::string serialCamera, std::string serialLens, const CameraCalibration::TcamParam& camParam,
        const calCV::TcalParam& calParam, std::string calDate, std::string level, std::string author);

    TcalParam calParam;
    double focalLength = 1.0; // in image units

    double getConfidence() override;
    cv::Mat dist2undistImage(cv::Mat image) override;
    // imagePoints in image coordinates; points with a NaN coordinate or outside the confidence circle are
    // skipped; on success reprojected is replaced by the kept points' pixels. The pose outputs are zeroed
    // first; false for fewer than four points, lists of unequal length or a failure of OpenCV.
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
        bool refine) override;
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Mat& rotationMatrix, cv::Vec3d& translation) override;
    // Only pixels within 0 ≤ u ≤ W, 0 ≤ v ≤ H are given out.
    void projectPoints2Camera(const std::vector<cv::Vec3d>& points, const std::vector<unsigned long>& ids,
        cv::Vec3d rotation, cv::Vec3d orientation, cv::Vec3d position, std::vector<cv::Vec2d>& pixels,
        std::vector<unsigned long>& pixelIds) override;
    bool projectPoint2Camera(const cv::Vec3d& point, cv::Vec3d rotation, cv::Vec3d orientation,
        cv::Vec3d position, cv::Vec2d& pixel) override;
    // Image coordinates in and out, onto the ideal camera of the same pitch centred on the image.
    void dist2undist(double& x, double& y) const override;
    // Pixel coordinates in and out, with the distortion of the scalar fields.
    void undist2dist(double& x, double& y) const override;
    bool isConfidence(double x, double y) const override;
    double getFocalLength() override;
    void _init() override;
    bool _calc() override;

private:
    // The pairs with usable image points, world points beside pixels; false when the lists are too short
    // or of unequal length.
    bool selectPairs(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        std::vector<cv::Point3d>& world, std::vector<cv::Point2d>& pixels) const;
    void writeCameraMatrix();
    void projectWithRotation(const std::vector<cv::Vec3d>& points, const cv::Vec3d& rotation,
        const cv::Vec3d& position, std::vector<cv::Point2d>& projected) const;
};
