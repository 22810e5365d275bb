#pragma once

#include <Eigen/Geometry>

#include <cmath>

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
};
