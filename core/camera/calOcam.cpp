/*
 * Converts between world points, camera rays and pixels for a lens described by a quartic in the
 * distance from the optical centre. Pixel to ray is a plain evaluation of that quartic; the way
 * back needs a root for each point off the axis. World points go through projectionPose for the 3
 * × 4 pose, then projectWithPose, which transforms them, has localCam2PixelOffset find the offsets
 * and adds the centre. NaN marks a point the lens cannot see, and callers have to test for it. A
 * separate static routine fits the quartic to an ideal fisheye.
 */
#include "calOcam.h"

#include "PolynomialRoot.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"

#include <Eigen/SVD>

#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Beyond this slope Z/√(X² + Y²) the linear term alone fixes the radius (ρ = a0/m to the last bit),
// and the polynomial's other roots lie far outside any bound a solver could use.
constexpr double kAxisSlope = 1e100;

} // namespace

// Solves a0 + a2ρ² + a3ρ³ + a4ρ⁴ = mρ with m = Z/√(X² + Y²), then stretches (X, Y) to length ρ.
// With a0 = −200 and the higher terms zero, (3, 4, −10) has radial 5 and m = −2, so −200 + 2ρ = 0
// gives ρ = 100, scale 20 and the offset (60, 80).
void localCam2PixelOffset(std::vector<double> coefficients, cv::Mat points, cv::Mat& u, cv::Mat& v)
{
    const int n = points.cols;
    u.create(n, 1, CV_64F);
    v.create(n, 1, CV_64F);
    double c[5] = { coefficients[0], 0.0, coefficients[2], coefficients[3], coefficients[4] };
    double* xs = points.ptr<double>(0);
    double* ys = points.ptr<double>(1);
    const double* zs = points.ptr<double>(2);
    double* us = u.ptr<double>();
    double* vs = v.ptr<double>();
    for (int i = 0; i < n; ++i) {
        const bool onAxis = xs[i] == 0.0 && ys[i] == 0.0;
        // A cv::Mat passed by value still shares its data, so this write reaches the caller's
        // matrix.
        if (onAxis)
            xs[i] = ys[i] = DBL_MIN;
        const double x = xs[i];
        const double y = ys[i];
        const double z = zs[i];
        if (onAxis) {
            // The centre on the side the lens sees; the centre of projection itself has no direction.
            const bool seen = z != 0.0 && c[0] / z > 0.0;
            us[i] = vs[i] = seen ? 0.0 : kNaN;
            continue;
        }
        double radial = std::sqrt(x * x + y * y);
        if (!(radial >= DBL_MIN))
            radial = std::hypot(x, y); // the squares underflowed
        const double m = z / radial;
        double scale; // ρ / √(X² + Y²)
        // The negated comparison also sends a NaN slope here; if Z is NaN, s > 0 fails as well and
        // the result stays NaN.
        if (!(std::fabs(m) <= kAxisSlope)) {
            // Next to the axis ρ = a0/m to the last bit: the offset is (X, Y)·a0/Z on the side the lens sees.
            const double s = c[0] / z;
            scale = s > 0.0 ? s : kNaN;
        } else {
            // Bringing mρ to the other side puts −m in the linear slot, the one coefficient that
            // changes from point to point.
            c[1] = -m;
            scale = math::smallestPositiveRoot(c) / radial;
        }
        us[i] = x * scale;
        vs[i] = y * scale;
    }
}

// The pose is read as twelve consecutive doubles, so it must be a continuous CV_64F matrix, not a
// view into a wider one.
void projectWithPose(const cv::Mat& pose, const std::vector<double>& coefficients,
    const std::vector<cv::Vec3d>& points, cv::Vec2d centre, std::vector<cv::Vec2d>& pixels)
{
    const int n = int(points.size());
    cv::Mat q(3, n, CV_64F);
    const double* p = pose.ptr<double>();
    for (int i = 0; i < n; ++i) {
        const cv::Vec3d& w = points[std::size_t(i)];
        for (int r = 0; r < 3; ++r)
            q.at<double>(r, i) = p[4 * r] * w[0] + p[4 * r + 1] * w[1] + p[4 * r + 2] * w[2] + p[4 * r + 3];
    }
    cv::Mat u, v;
    localCam2PixelOffset(coefficients, q, u, v);
    pixels.reserve(pixels.size() + std::size_t(n));
    for (int i = 0; i < n; ++i)
        pixels.emplace_back(u.at<double>(i) + centre[0], v.at<double>(i) + centre[1]);
}

calOcam::calOcam(std::string serialCamera_, std::string serialLens_,
    const CameraCalibration::TcamParam& camParam_, const calOcam::TcalParam& calParam_, std::string calDate_,
    std::string level_, std::string author_)
{
    mirrorX = mirrorY = false;
    valid = false;
    cameraMatrix = cv::Mat(3, 3, CV_64F);
    distCoeffs = cv::Mat(1, 5, CV_64F);
    serialCamera = std::move(serialCamera_);
    serialLens = std::move(serialLens_);
    camParam = camParam_;
    calParam = calParam_;
    type = "ocam";
    // Needs calParam in place, since _calc reads the confidence from it, and turns valid to true.
    _calc();
    calDate = std::move(calDate_);
    level = std::move(level_);
    author = std::move(author_);
}

calOcam::~calOcam() = default;

double calOcam::getConfidence()
{
    return calParam.confidence;
}

// The returned Mat shares its pixels with the argument; clone it before writing to either.
cv::Mat calOcam::dist2undistImage(cv::Mat image)
{
    return image;
}

bool calOcam::calcPos(const std::vector<cv::Vec2d>&, const std::vector<cv::Vec3d>&, cv::Mat&, cv::Vec3d&)
{
    return false;
}

// The zero holds the place of the linear term, which localCam2PixelOffset fills for each point.
std::vector<double> calOcam::coefficients() const
{
    return { calParam.a0, 0.0, calParam.a2, calParam.a3, calParam.a4 };
}

// The row order undoes the axis choice of pixel2LocalCam: a local (3, −10, −4) becomes (3, 4,
// −10), so X and Y run along u and v and Z along the polynomial's value.
cv::Mat calOcam::projectionPose(const cv::Vec3d& orientation, const cv::Vec3d& position)
{
    amath::Ctransform3D transform;
    transform.setPos(position[0], position[1], position[2]);
    transform.setHeading(orientation[0]);
    transform.setPitch(orientation[1]);
    transform.setBank(orientation[2]);
    const Eigen::Matrix4d n = transform.getInverseMatrix();
    cv::Mat pose(3, 4, CV_64F);
    for (int k = 0; k < 4; ++k) {
        pose.at<double>(0, k) = n(0, k);
        pose.at<double>(1, k) = -n(2, k);
        pose.at<double>(2, k) = n(1, k);
    }
    return pose;
}

void calOcam::projectPoints2Camera(const std::vector<cv::Vec3d>& points,
    const std::vector<unsigned long>& ids, cv::Vec3d, cv::Vec3d orientation, cv::Vec3d position,
    std::vector<cv::Vec2d>& pixels, std::vector<unsigned long>& pixelIds)
{
    if (points.empty())
        return;
    projectWithPose(projectionPose(orientation, position), coefficients(), points,
        cv::Vec2d(calParam.cx, calParam.cy), pixels);
    // Ids are appended unchecked, so ids must be as long as points for the two outputs to stay in
    // step.
    pixelIds.insert(pixelIds.end(), ids.begin(), ids.end());
}

bool calOcam::projectPoint2Camera(
    const cv::Vec3d& point, cv::Vec3d, cv::Vec3d orientation, cv::Vec3d position, cv::Vec2d& pixel)
{
    std::vector<cv::Vec2d> projected;
    projectWithPose(projectionPose(orientation, position), coefficients(), { point },
        cv::Vec2d(calParam.cx, calParam.cy), projected);
    if (!std::isfinite(projected[0][0]) || !std::isfinite(projected[0][1]))
        return false;
    pixel = projected[0];
    return true;
}

// Inverse of the projection up to length: a0 = −200 alone and the offset (60, 80) give ρ = 100 and
// the ray (60, −200, −80). The optical centre itself gives (0, a0, 0).
void calOcam::pixel2LocalCam(double x, double y, amath::Avec3<double>& ray)
{
    const double u = x - calParam.cx;
    const double v = y - calParam.cy;
    const double rho = std::sqrt(u * u + v * v);
    const double rho2 = rho * rho;
    const double w = calParam.a0 + calParam.a2 * rho2 + calParam.a3 * rho2 * rho + calParam.a4 * rho2 * rho2;
    ray = amath::Avec3<double>(u, w, -v);
}

// Coordinates pass unchanged in both directions, as the polynomial already contains the lens's
// distortion.
void calOcam::dist2undist(double&, double&) const { }

void calOcam::undist2dist(double&, double&) const { }

bool calOcam::isConfidence(double x, double y) const
{
    return confidenceTest(x, y, calParam.cx, calParam.cy, calParam.confidence);
}

// calParam and camParam keep their values; valid stays false until _calc runs again.
void calOcam::_init()
{
    mirrorX = mirrorY = false;
    serialCamera.clear();
    serialLens.clear();
    valid = false;
}

bool calOcam::_calc()
{
    deriveImageGeometry(calParam.confidence);
    valid = true;
    return true;
}

int calOcam::makePseudoCalibration(double radius, double halfAngle, calOcam::TcalParam& param)
{
    // A zero radius would fit the polynomial to infinite samples.
    if (halfAngle == 0.0 || radius == 0.0)
        return -1;
    // r90 is the radius at which rays stand 90° off the axis, b the angle per pixel in radians.
    // Radius 1000 at 100° gives r90 = 900 and 0.1° per pixel, so w(450) = 450 · cot 45° = 450.
    const double r90 = (90.0 / halfAngle) * radius;
    const double b = (math::kPi / 2.0) / r90;
    const auto w = [b](double rho) { return rho * std::cos(rho * b) / std::sin(rho * b); };

    std::vector<double> xs;
    std::vector<double> ws;
    // Mirrored samples make the data even in x, so the fit's odd terms vanish up to rounding.
    const auto addPair = [&](double x, double value) {
        xs.push_back(x);
        ws.push_back(value);
        xs.push_back(-x);
        ws.push_back(value);
    };
    xs.push_back(0.0);
    // w(0) would be 0/0; a hundredth of a pixel off the centre stands in for the limit 1/b.
    ws.push_back(w(0.01));
    if (r90 > 1.0)
        for (int i = 1; i < r90; i += 50)
            addPair(i, w(i));
    addPair(r90, 0.0);
    // Samples up to a tenth beyond r90 hold the curve where w turns negative.
    for (int j = int(r90 + 1.0); j < 1.1 * r90; j += 50)
        addPair(j, w(j));

    // The complete bivariate quartic in (x, y) with y = 0 throughout: the minimum-norm solution gives
    // the columns holding y the coefficient 0.
    const int rows = int(xs.size());
    Eigen::MatrixXd design(rows, 15);
    Eigen::VectorXd rhs(rows);
    for (int r = 0; r < rows; ++r) {
        const double x = xs[std::size_t(r)];
        const double y = 0.0;
        int column = 0;
        for (int degree = 0; degree <= 4; ++degree)
            for (int yPower = 0; yPower <= degree; ++yPower)
                design(r, column++) = std::pow(x, degree - yPower) * std::pow(y, yPower);
        rhs(r) = ws[std::size_t(r)];
    }
    const Eigen::VectorXd k
        = Eigen::JacobiSVD<Eigen::MatrixXd>(design, Eigen::ComputeFullU | Eigen::ComputeFullV).solve(rhs);
    // Checked before the first write, so a failed fit leaves param untouched too.
    if (!k.allFinite())
        return -1;
    // Columns run by degree, then by power of y, which puts 1, x², x³ and x⁴ at 0, 3, 6 and 10.
    // The x term at 1 is dropped, since the model has no linear coefficient.
    param.a0 = k(0);
    param.a2 = k(3);
    param.a3 = k(6);
    param.a4 = k(10);
    param.c = 1.0;
    param.d = 0.0;
    param.e = 0.0;
    param.confidence = 1.0;
    return 0;
}
