// The omnidirectional model's pose from point pairs: a linear estimate of [R | t], a choice of its sign
// by reprojection, and a Levenberg–Marquardt refinement on pixel residuals.
#include "OcamPoseFunctor.h"
#include "calOcam.h"

#include "core/geometry/Ctransform3D.h"
#include "core/project/Logging.h"

#include <Eigen/Eigenvalues>
#include <opencv2/calib3d.hpp>
#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

bool allFinite(const cv::Mat& m)
{
    return cv::checkRange(
        m, true, nullptr, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
}

bool allFinite(const cv::Vec3d& v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Σ |u − pu| + |v − pv| of the candidate's projection against the measured offsets; NaN stays NaN.
double signError(const cv::Mat& candidate, const cv::Mat& homogeneous,
    const std::vector<double>& coefficients, const std::vector<cv::Vec2d>& offsets)
{
    cv::Mat q = candidate * homogeneous;
    cv::Mat pu, pv;
    localCam2PixelOffset(coefficients, q, pu, pv);
    double error = 0.0;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        error += std::fabs(offsets[i][0] - pu.at<double>(int(i)))
            + std::fabs(offsets[i][1] - pv.at<double>(int(i)));
    return error;
}

// Marker coordinates about their centroid along their principal axes, the flattest last. Markers on a
// plane then lie in z = 0, where the unknown third column of the linear estimate is the one the
// refinement rebuilds from the other two; elsewhere the plane's offset would mix into the translation
// and the solver start far off.
struct MarkerFrame
{
    cv::Matx33d axes; // rows: the frame's axes in world coordinates
    cv::Vec3d centroid;

    explicit MarkerFrame(const std::vector<cv::Vec3d>& points)
    {
        centroid = cv::Vec3d(0, 0, 0);
        for (const cv::Vec3d& p : points)
            centroid += p;
        centroid *= 1.0 / double(points.size());
        Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
        for (const cv::Vec3d& p : points) {
            const Eigen::Vector3d d(p[0] - centroid[0], p[1] - centroid[1], p[2] - centroid[2]);
            covariance += d * d.transpose();
        }
        const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
        // Eigenvalues ascending: the largest spread first, the flattest direction last.
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 3; ++k)
                axes(row, k) = solver.eigenvectors()(k, 2 - row);
        if (cv::determinant(axes) < 0)
            for (int k = 0; k < 3; ++k)
                axes(1, k) = -axes(1, k);
    }
    cv::Vec3d toFrame(const cv::Vec3d& p) const { return axes * (p - centroid); }
};

} // namespace

void refinePose(std::vector<double> coefficients, std::vector<double> affine, std::vector<cv::Mat>& poses,
    cv::Mat pixelX, cv::Mat pixelY, cv::Mat worldPoints)
{
    cv::Mat& pose = poses.front();
    cv::Mat block = pose(cv::Rect(0, 0, 3, 3));
    // Right-handed before it becomes a rotation vector.
    cv::Mat third = block.col(0).cross(block.col(1));
    third.copyTo(block.col(2));
    cv::Vec3d rvec;
    cv::Rodrigues(block, rvec);

    Eigen::VectorXd parameters(6);
    for (int k = 0; k < 3; ++k) {
        parameters(k) = rvec[k];
        parameters(3 + k) = pose.at<double>(k, 3);
    }

    OcamPoseFunctor functor;
    functor.inputs_ = 6;
    functor.values_ = 2 * worldPoints.cols;
    for (int k = 0; k < 5; ++k)
        functor.affine[std::size_t(k)] = affine[std::size_t(k)];
    functor.coefficients = std::move(coefficients);
    functor.pixelX = pixelX;
    functor.pixelY = pixelY;
    functor.worldPoints = worldPoints;

    Eigen::NumericalDiff<OcamPoseFunctor> numericalDiff(functor, 0.0);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<OcamPoseFunctor>> solver(numericalDiff);
    solver.parameters.factor = 100.0;
    solver.parameters.maxfev = 2000;
    solver.parameters.ftol = std::sqrt(std::numeric_limits<double>::epsilon());
    solver.parameters.xtol = 1e-4;
    solver.parameters.gtol = 0.0;
    solver.useExternalScaling = false;
    // Whatever the status, the last parameters are the result; calcPos judges them.
    solver.minimize(parameters);

    cv::Mat rotation;
    cv::Rodrigues(cv::Vec3d(parameters(0), parameters(1), parameters(2)), rotation);
    rotation.copyTo(block);
    for (int k = 0; k < 3; ++k)
        pose.at<double>(k, 3) = parameters(3 + k);
}

bool calOcam::calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
    cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
    bool)
{
    const int n = int(imagePoints.size());
    if (!usablePairLists(imagePoints.size(), worldPoints.size()))
        return false;
    const std::vector<double> coeffs = coefficients();
    const std::vector<double> affine { calParam.c, calParam.d, calParam.e, calParam.cx, calParam.cy };

    const MarkerFrame frame(worldPoints);
    // The jitter keeps the linear system's solution unique up to scale for markers in one plane.
    std::srand(unsigned(std::time(nullptr)));
    cv::Mat jittered(4, n, CV_64F);
    for (int i = 0; i < n; ++i) {
        cv::Vec3d p = worldPoints[std::size_t(i)];
        for (int k = 0; k < 3; ++k)
            p[k] += double(std::rand()) / 2147483647.0 / 10.0;
        p = frame.toFrame(p);
        for (int k = 0; k < 3; ++k)
            jittered.at<double>(k, i) = p[k];
        jittered.at<double>(3, i) = 1.0;
    }

    std::vector<cv::Vec2d> offsets(static_cast<std::size_t>(n));
    cv::Mat pixelX(1, n, CV_64F);
    cv::Mat pixelY(1, n, CV_64F);
    cv::Mat a = cv::Mat::zeros(3 * n, 12, CV_64F);
    for (int i = 0; i < n; ++i) {
        double x = imagePoints[std::size_t(i)][0];
        double y = imagePoints[std::size_t(i)][1];
        image2Pixel(x, y);
        pixelX.at<double>(i) = x;
        pixelY.at<double>(i) = y;
        const double u = x - calParam.cx;
        const double v = y - calParam.cy;
        const double rho = std::sqrt(u * u + v * v);
        double w = 0.0;
        double power = 1.0;
        for (int k = 0; k <= 4; ++k) {
            w += coeffs[std::size_t(k)] * power;
            power *= rho;
        }
        offsets[std::size_t(i)] = cv::Vec2d(u, v);
        const double X = jittered.at<double>(0, i), Y = jittered.at<double>(1, i),
                     Z = jittered.at<double>(2, i);
        const double r0[12] = { 0, 0, 0, -w * X, -w * Y, -w * Z, v * X, v * Y, v * Z, 0, -w, v };
        const double r1[12] = { w * X, w * Y, w * Z, 0, 0, 0, -u * X, -u * Y, -u * Z, w, 0, -u };
        const double r2[12] = { -v * X, -v * Y, -v * Z, u * X, u * Y, u * Z, 0, 0, 0, -v, u, 0 };
        for (int k = 0; k < 12; ++k) {
            a.at<double>(3 * i, k) = r0[k];
            a.at<double>(3 * i + 1, k) = r1[k];
            a.at<double>(3 * i + 2, k) = r2[k];
        }
    }
    cv::Mat singular, left, vt;
    cv::SVD::compute(a, singular, left, vt);
    const double* h = vt.ptr<double>(11);
    cv::Mat m = (cv::Mat_<double>(3, 4) << h[0], h[1], h[2], h[9], h[3], h[4], h[5], h[10], h[6], h[7], h[8],
        h[11]);
    const double s = 1.0 / std::sqrt(h[0] * h[0] + h[3] * h[3] + h[6] * h[6]);
    const cv::Mat c1 = -s * m;
    const cv::Mat c2 = s * m;
    const double e1 = signError(c1, jittered, coeffs, offsets);
    const double e2 = signError(c2, jittered, coeffs, offsets);
    const bool second = e1 > e2 || e1 != e1;
    // NaN under both signs: a marker lies where the lens cannot see, and its NaN residuals would send
    // the solver anywhere.
    const bool seen = std::isfinite(second ? e2 : e1);
    std::vector<cv::Mat> poses { second ? c2.clone() : c1.clone() };
    if (!seen) {
        qCWarning(lcCamera).noquote() << QStringLiteral("calcPos: no finite pose from %1 points").arg(n);
        return false;
    }

    cv::Mat world(3, n, CV_64F);
    for (int i = 0; i < n; ++i) {
        const cv::Vec3d p = frame.toFrame(worldPoints[std::size_t(i)]);
        for (int k = 0; k < 3; ++k)
            world.at<double>(k, i) = p[k];
    }
    refinePose(coeffs, affine, poses, pixelX, pixelY, world);

    // Back from the marker frame: R·X + t = R″·axes·(X − centroid) + t″.
    const cv::Matx33d rFrame = cv::Matx33d(poses.front()(cv::Rect(0, 0, 3, 3)));
    const cv::Vec3d tFrame(
        poses.front().at<double>(0, 3), poses.front().at<double>(1, 3), poses.front().at<double>(2, 3));
    const cv::Matx33d r = rFrame * frame.axes;
    const cv::Vec3d t = tFrame - r * frame.centroid;
    cv::Mat pose(3, 4, CV_64F);
    for (int row = 0; row < 3; ++row) {
        for (int k = 0; k < 3; ++k)
            pose.at<double>(row, k) = r(row, k);
        pose.at<double>(row, 3) = t[row];
    }
    const cv::Vec3d centre = -(r.t() * t);
    const amath::Avec3<double> d = amath::Avec3<double>(r(2, 0), r(2, 1), r(2, 2)).normalized();
    const amath::Avec3<double> up = amath::Avec3<double>(-r(1, 0), -r(1, 1), -r(1, 2)).normalized();
    amath::Ctransform3D transform;
    transform.setPos(centre[0], centre[1], centre[2]);
    transform.setDirection(d, up);
    const amath::Avec3<double> phiThetaCappa = transform.getPhiThetaCappa();
    const cv::Vec3d newRotation(phiThetaCappa.x, phiThetaCappa.y, phiThetaCappa.z);
    const cv::Vec3d newOrientation(transform.getHeading(), transform.getPitch(), transform.getBank());

    std::vector<cv::Vec2d> pixels;
    projectWithPose(pose, coeffs, worldPoints, cv::Vec2d(calParam.cx, calParam.cy), pixels);
    bool pixelsFinite = true;
    for (const cv::Vec2d& p : pixels)
        pixelsFinite = pixelsFinite && std::isfinite(p[0]) && std::isfinite(p[1]);
    if (!allFinite(pose) || !allFinite(newRotation) || !allFinite(newOrientation) || !pixelsFinite) {
        qCWarning(lcCamera).noquote() << QStringLiteral("calcPos: no finite pose from %1 points").arg(n);
        return false;
    }
    rotation = newRotation;
    orientation = newOrientation;
    position = centre;
    reprojected.insert(reprojected.end(), pixels.begin(), pixels.end());
    return true;
}
