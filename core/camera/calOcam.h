#pragma once

#include "CameraCalibration.h"

#include <string>
#include <vector>

// Polynomial omnidirectional model (type "ocam") for fisheye and wide-angle lenses: a pixel at the
// offset (u, v) from the optical centre, ρ = |(u, v)|, looks along (u, a0 + a2ρ² + a3ρ³ + a4ρ⁴, −v) of
// the camera's local frame. Projections invert that polynomial; off-image points are projected too.
class calOcam : public CameraCalibration
{
public:
    struct TcalParam
    {
        double a0 = 0.0; // its sign says on which side of local y the rays lie
        double a2 = 0.0;
        double a3 = 0.0;
        double a4 = 0.0;
        double cx = 0.0; // optical centre in pixels
        double cy = 0.0;
        double c = 1.0; // affine coefficients, applied by the pose refinement only
        double d = 0.0;
        double e = 0.0;
        double confidence = 0.0; // fraction of half the image diagonal; 0 switches the test off
    };

    calOcam(std::string serialCamera, std::string serialLens, const CameraCalibration::TcamParam& camParam,
        const calOcam::TcalParam& calParam, std::string calDate, std::string level, std::string author);

    TcalParam calParam;
    // This model keeps the serials here; the base members of the same names stay empty.
    std::string serialCamera;
    std::string serialLens;

    ~calOcam() override;
    double getConfidence() override;
    cv::Mat dist2undistImage(cv::Mat image) override;
    // Pixels arrive as image coordinates; reprojected gets the model's pixels of the world points appended
    // (without the affine step). False, every output untouched, for fewer than four points, lists of
    // unequal length, a marker the lens cannot see, or a pose that does not come out finite. refine is
    // not read. Reseeds the C library's random generator: one call at a time.
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
        bool refine) override;
    // Not provided for this model: always false.
    bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Mat& rotationMatrix, cv::Vec3d& translation) override;
    // Keeps every point, NaN results included, with its id.
    void projectPoints2Camera(const std::vector<cv::Vec3d>& points, const std::vector<unsigned long>& ids,
        cv::Vec3d rotation, cv::Vec3d orientation, cv::Vec3d position, std::vector<cv::Vec2d>& pixels,
        std::vector<unsigned long>& pixelIds) override;
    // False, pixel untouched, when the lens cannot see the point; off-image pixels are returned.
    bool projectPoint2Camera(const cv::Vec3d& point, cv::Vec3d rotation, cv::Vec3d orientation,
        cv::Vec3d position, cv::Vec2d& pixel) override;
    // Pixel coordinates in; the ray is not normalised.
    void pixel2LocalCam(double x, double y, amath::Avec3<double>& ray) override;
    void dist2undist(double& x, double& y) const override;
    void undist2dist(double& x, double& y) const override;
    bool isConfidence(double x, double y) const override;
    void _init() override;
    bool _calc() override;

    // Fits the polynomial of an ideal equidistant fisheye that reaches halfAngle degrees at radius
    // pixels; writes everything but cx, cy. −1, param untouched, for a zero angle or radius.
    static int makePseudoCalibration(double radius, double halfAngle, calOcam::TcalParam& param);

    // (a0, 0, a2, a3, a4) in ascending powers.
    std::vector<double> coefficients() const;
    // The 3 × 4 world → projection frame pose (local x, −local z, local y) of orientation and position.
    static cv::Mat projectionPose(const cv::Vec3d& orientation, const cv::Vec3d& position);
};

// Points of the projection frame (3 × n, columns X, Y, Z) to pixel offsets u, v (n × 1) from the optical
// centre. A point on the axis sets its X and Y to the smallest normal double in points and lands on the
// centre when the lens sees its side (sign Z = sign a0); NaN where the polynomial has no qualifying root.
void localCam2PixelOffset(std::vector<double> coefficients, cv::Mat points, cv::Mat& u, cv::Mat& v);

// World points through a 3 × 4 pose to pixels (offsets plus centre), appended to pixels in order.
void projectWithPose(const cv::Mat& pose, const std::vector<double>& coefficients,
    const std::vector<cv::Vec3d>& points, cv::Vec2d centre, std::vector<cv::Vec2d>& pixels);

// Refines the first pose of poses in place by Levenberg–Marquardt on the affine-corrected pixel
// residuals; affine is (c, d, e, cx, cy), pixelX/pixelY are 1 × N, worldPoints 3 × N.
void refinePose(std::vector<double> coefficients, std::vector<double> affine, std::vector<cv::Mat>& poses,
    cv::Mat pixelX, cv::Mat pixelY, cv::Mat worldPoints);
