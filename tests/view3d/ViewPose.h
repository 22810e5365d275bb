#pragma once

#include "core/geometry/Ctransform3D.h"

#include <Eigen/Geometry>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <vector>

// The orbit camera written out on its own: R = Rz(-heading) Rx(pitch) Ry(bank) in degrees, the eye at
// c - d R(0, 1, 0), the view frame X right, Y forward, Z up.
struct ViewPose
{
    Eigen::Vector3d centre;
    double distance;
    double heading;
    double pitch;
    double bank;

    Eigen::Matrix3d rotation() const
    {
        const double k = M_PI / 180.0;
        return (Eigen::AngleAxisd(-heading * k, Eigen::Vector3d::UnitZ())
            * Eigen::AngleAxisd(pitch * k, Eigen::Vector3d::UnitX())
            * Eigen::AngleAxisd(bank * k, Eigen::Vector3d::UnitY()))
            .toRotationMatrix();
    }
    Eigen::Vector3d eye() const { return centre - distance * rotation() * Eigen::Vector3d::UnitY(); }
    // World point in the view frame.
    Eigen::Vector3d toView(const Eigen::Vector3d& world) const
    {
        return rotation().transpose() * (world - eye());
    }
    // The same camera as the view's transform: position = centre, pivot (0, distance, 0).
    amath::Ctransform3D camera() const
    {
        amath::Ctransform3D view;
        view.setPos(centre.x(), centre.y(), centre.z());
        view.setPivot(0.0, distance, 0.0);
        view.setHeading(heading);
        view.setPitch(pitch);
        view.setBank(bank);
        return view;
    }
};

// Pixels (y downwards) of world points by OpenCV's pinhole at the pose's eye with camera matrix k.
inline std::vector<cv::Point2d> projectWithOpenCv(
    const ViewPose& pose, const cv::Mat& k, const std::vector<Eigen::Vector3d>& points)
{
    // OpenCV's camera looks along +z with y down: (x, y, z)_cv = (x, -z, y)_view.
    Eigen::Matrix3d viewToCv;
    viewToCv << 1, 0, 0, 0, 0, -1, 0, 1, 0;
    const Eigen::Matrix3d rotation = viewToCv * pose.rotation().transpose();
    const Eigen::Vector3d translation = -rotation * pose.eye();
    cv::Mat r(3, 3, CV_64F);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.at<double>(i, j) = rotation(i, j);
    cv::Mat rvec;
    cv::Rodrigues(r, rvec);
    const cv::Mat tvec = (cv::Mat_<double>(3, 1) << translation.x(), translation.y(), translation.z());
    std::vector<cv::Point3d> objectPoints;
    for (const Eigen::Vector3d& p : points)
        objectPoints.emplace_back(p.x(), p.y(), p.z());
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(objectPoints, rvec, tvec, k, cv::noArray(), pixels);
    return pixels;
}
