#pragma once

#include "core/geometry/Avec3.h"

#include <Eigen/Core>

#include <memory>
#include <vector>

class CameraCalibration;
class Mapping;

// A camera at a stored pose (position in mm, heading, pitch, bank in degrees of its Ctransform3D): turns
// the model's undistorted image points into world rays that leave the camera towards what it saw. Only
// "ocam", "ocv" and "cap" models make rays; any other model, or none, leaves the pose unusable.
class CameraRay
{
public:
    CameraRay() = default;
    CameraRay(std::shared_ptr<CameraCalibration> model, const amath::Avec3<double>& position,
        const amath::Avec3<double>& angles);

    bool usable() const { return kind != NoRays; }
    // The world direction (not normalised) through an undistorted image point; zero when not usable.
    amath::Avec3<double> direction(double x, double y) const;

    // The hit nearest to origin among the surfaces, a later one replacing the kept one only when strictly
    // nearer; false, hit untouched, when none is hit.
    static bool nearestHit(const std::vector<Mapping*>& surfaces, const amath::Avec3<double>& origin,
        const amath::Avec3<double>& direction, amath::Avec3<double>& hit);
    // The factor by which an "ocam" model's weight falls towards its confidence circle, max(0, 1 - r /
    // (halfDiagonal * confidence)) with r and halfDiagonal in one unit; 1 for other models and for a
    // confidence of 0, with which the model trusts its whole image.
    static double confidenceFalloff(CameraCalibration& model, double r, double halfDiagonal);

    std::shared_ptr<CameraCalibration> model;
    amath::Avec3<double> origin;

private:
    enum Kind { NoRays, Omnidirectional, Pinhole };
    Kind kind = NoRays;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity(); // local camera frame to world
    double focalLength = 0.0; // image units
};
