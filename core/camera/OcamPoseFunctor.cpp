/*
 * Computes the reprojection error that a least-squares solver drives down: world points are
 * rotated and shifted into the camera frame, projected by localCam2PixelOffset, corrected by the
 * affine terms and subtracted from the measured pixels.
 */
#include "OcamPoseFunctor.h"

#include "calOcam.h"

#include <opencv2/calib3d.hpp>

int OcamPoseFunctor::operator()(const Eigen::VectorXd& parameters, Eigen::VectorXd& residuals) const
{
    cv::Mat r;
    cv::Rodrigues(cv::Vec3d(parameters(0), parameters(1), parameters(2)), r);
    const int n = worldPoints.cols;
    cv::Mat q(3, n, CV_64F);
    // Rodrigues delivers a continuous 3 × 3 matrix of doubles, so rm[3 * k + j] is row k, column
    // j.
    const double* rm = r.ptr<double>();
    for (int i = 0; i < n; ++i) {
        const double x = worldPoints.at<double>(0, i);
        const double y = worldPoints.at<double>(1, i);
        const double z = worldPoints.at<double>(2, i);
        for (int k = 0; k < 3; ++k)
            q.at<double>(k, i) = rm[3 * k] * x + rm[3 * k + 1] * y + rm[3 * k + 2] * z + parameters(3 + k);
    }
    cv::Mat u, v;
    localCam2PixelOffset(coefficients, q, u, v);
    const double c = affine[0], d = affine[1], e = affine[2], cx = affine[3], cy = affine[4];
    for (int i = 0; i < n; ++i) {
        const double xs = u.at<double>(i);
        const double ys = v.at<double>(i);
        // Point 2 fills entries 4 and 5, so residuals must already hold 2N values.
        residuals(2 * i) = pixelX.at<double>(i) - (c * xs + d * ys + cx);
        residuals(2 * i + 1) = pixelY.at<double>(i) - (e * xs + ys + cy);
    }
    return 0;
}
