/*
 * Models a pinhole camera with radial and tangential distortion on top of OpenCV: lens correction,
 * pose from point pairs and projection of world points. The constructor resets the model, takes
 * the parameters and lets _calc derive the matrix, coefficients and focal length the other methods
 * read. Both calcPos forms filter their input through selectPairs, and both projection methods go
 * through projectWithRotation. OpenCV exceptions during the derivation and the pose solving are
 * logged and reported as false.
 */
#include "calCV.h"

#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <limits>

namespace {

// Keeps rounding from pushing asin and acos out of their domain; NaN stays NaN (a looking-straight-up
// pose has an undetermined heading and bank).
double unitClamp(double value)
{
    return value > 1.0 ? 1.0 : (value < -1.0 ? -1.0 : value);
}

} // namespace

calCV::calCV(std::string serialCamera_, std::string serialLens_,
    const CameraCalibration::TcamParam& camParam_, const calCV::TcalParam& calParam_, std::string calDate_,
    std::string level_, std::string author_)
{
    cameraMatrix = cv::Mat(3, 3, CV_64F);
    distCoeffs = cv::Mat(1, 5, CV_64F);
    // Has to run before calParam is assigned, because it zeroes distortion coefficients and focal
    // lengths there.
    _init();
    type = "ocv";
    serialCamera = std::move(serialCamera_);
    serialLens = std::move(serialLens_);
    calParam = calParam_;
    camParam = camParam_;
    // Needs both parameter sets in place. The result is not returned from here: after a failure
    // the object exists with valid false.
    _calc();
    calDate = std::move(calDate_);
    level = std::move(level_);
    author = std::move(author_);
}

double calCV::getConfidence()
{
    return calParam.confidence;
}

// Builds the matrix afresh from calParam, so that a principal point moved by an earlier refined
// calcPos does not carry over into the next one.
void calCV::writeCameraMatrix()
{
    cameraMatrix = (cv::Mat_<double>(3, 3) << calParam.fx, 0.0, calParam.cx, 0.0, calParam.fy, calParam.cy,
        0.0, 0.0, 1.0);
}

bool calCV::_calc()
{
    valid = false;
    try {
        writeCameraMatrix();
        // OpenCV's order puts K3 last, after the two tangential terms.
        distCoeffs
            = (cv::Mat_<double>(1, 5) << calParam.K1, calParam.K2, calParam.P1, calParam.P2, calParam.K3);
        deriveImageGeometry(calParam.confidence);
        double fovx, fovy, f, aspect;
        cv::Point2d principal;
        // The sensor size is passed in units of the pixel pitch, so f comes back in that unit: fx
        // = 2000 at a pitch of 0.005 gives 10.
        cv::calibrationMatrixValues(cameraMatrix, cv::Size(int(camParam.xp_max), int(camParam.yp_max)),
            camParam.xp_max * camParam.dxp, camParam.yp_max * camParam.dyp, fovx, fovy, f, principal, aspect);
        focalLength = f;
    } catch (const cv::Exception& e) {
        qCDebug(lcCamera).noquote() << QString::fromStdString(e.what());
        _init();
        return false;
    }
    valid = true;
    return true;
}

void calCV::_init()
{
    mirrorX = mirrorY = false;
    calParam.K1 = calParam.K2 = calParam.K3 = calParam.P1 = calParam.P2 = 0.0;
    calParam.cx = calParam.fx = calParam.fy = 0.0;
    focalLength = 1.0;
    valid = false;
}

double calCV::getFocalLength()
{
    return focalLength;
}

bool calCV::isConfidence(double x, double y) const
{
    // The circle is centred on the principal point, not on the image centre.
    return confidenceTest(x, y, calParam.cx, calParam.cy, calParam.confidence);
}

// Takes and returns image coordinates; the correction itself runs in pixels, hence the conversion
// at both ends.
void calCV::dist2undist(double& x, double& y) const
{
    image2Pixel(x, y);
    std::vector<cv::Point2d> in { cv::Point2d(x, y) };
    std::vector<cv::Point2d> out;
    // Without a new camera matrix the results are normalised ray slopes, which the lines below
    // scale to pixels: a slope of 0.1 at focal length 10 and pitch 0.005 lies 200 pixels from the
    // centre.
    cv::undistortPoints(in, out, cameraMatrix, distCoeffs);
    // The ideal camera is centred on the pixel centre, so that its rays and the model's own
    // projection agree.
    x = out[0].x * focalLength / camParam.dxp + pixelCenterX;
    y = out[0].y * focalLength / camParam.dyp + pixelCenterY;
    pixel2Image(x, y);
}

void calCV::undist2dist(double& x, double& y) const
{
    const TcalParam& p = calParam;
    const double xs = (x - p.cx) / p.fx;
    const double ys = (y - p.cy) / p.fy;
    const double r2 = xs * xs + ys * ys;
    // Distorting is a closed formula and needs no iteration. With K1 = -0.1, the other
    // coefficients 0 and a normalised point (0.5, 0), r2 is 0.25, radial 0.975 and xd 0.4875.
    const double radial = 1.0 + p.K1 * r2 + p.K2 * r2 * r2 + p.K3 * r2 * r2 * r2;
    const double xd = xs * radial + 2.0 * p.P1 * xs * ys + p.P2 * (r2 + 2.0 * xs * xs);
    const double yd = ys * radial + p.P1 * (r2 + 2.0 * ys * ys) + 2.0 * p.P2 * xs * ys;
    x = xd * p.fx + p.cx;
    y = yd * p.fy + p.cy;
}

cv::Mat calCV::dist2undistImage(cv::Mat image)
{
    cv::Mat result;
    cv::undistort(image, result, cameraMatrix, distCoeffs);
    return result;
}

bool calCV::selectPairs(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
    std::vector<cv::Point3d>& world, std::vector<cv::Point2d>& pixels) const
{
    // A true result only says that the lists were usable. The filter below can leave fewer pairs
    // than came in, even none, and OpenCV then decides whether they suffice.
    if (!usablePairLists(imagePoints.size(), worldPoints.size()))
        return false;
    for (std::size_t i = 0; i < imagePoints.size(); ++i) {
        double x = imagePoints[i][0];
        double y = imagePoints[i][1];
        // Only NaN differs from itself, so this skips pairs without a measured image point.
        if (x != x || y != y)
            continue;
        // The confidence circle is in pixels.
        image2Pixel(x, y);
        if (!isConfidence(x, y))
            continue;
        // World point and pixel are appended together, which keeps equal indices paired after
        // pairs are skipped.
        world.emplace_back(worldPoints[i][0], worldPoints[i][1], worldPoints[i][2]);
        pixels.emplace_back(x, y);
    }
    return true;
}

bool calCV::calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
    cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
    bool refine)
{
    // Cleared first, so a failed call leaves zeros rather than the caller's earlier pose.
    rotation = orientation = position = cv::Vec3d(0.0, 0.0, 0.0);
    std::vector<cv::Point3d> world;
    std::vector<cv::Point2d> pixels;
    if (!selectPairs(imagePoints, worldPoints, world, pixels))
        return false;

    cv::Vec3d rvec, tvec;
    try {
        writeCameraMatrix();
        if (!refine) {
            if (!cv::solvePnP(
                    world, pixels, cameraMatrix, distCoeffs, rvec, tvec, false, cv::SOLVEPNP_ITERATIVE))
                return false;
        } else {
            // calibrateCamera takes single-precision points, one list per view; the pose is
            // treated as a calibration with a single view.
            std::vector<std::vector<cv::Point3f>> worldViews(1);
            std::vector<std::vector<cv::Point2f>> pixelViews(1);
            for (std::size_t i = 0; i < world.size(); ++i) {
                worldViews[0].emplace_back(float(world[i].x), float(world[i].y), float(world[i].z));
                pixelViews[0].emplace_back(float(pixels[i].x), float(pixels[i].y));
            }
            std::vector<cv::Mat> rvecs, tvecs;
            // The focal length stays fixed while principal point and distortion may move;
            // calibrateCamera writes them back to cameraMatrix and distCoeffs, and the
            // reprojection below uses them. The intrinsic guess is also what makes OpenCV accept
            // world points that are not in one plane.
            const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO
                | cv::CALIB_FIX_FOCAL_LENGTH | cv::CALIB_RATIONAL_MODEL;
            // The camera's own image size: a principal point outside it makes OpenCV refuse.
            cv::calibrateCamera(worldViews, pixelViews, cv::Size(int(camParam.xp_max), int(camParam.yp_max)),
                cameraMatrix, distCoeffs, rvecs, tvecs, flags,
                cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 30,
                    std::numeric_limits<double>::epsilon()));
            rvec = cv::Vec3d(rvecs[0].reshape(1, 3));
            tvec = cv::Vec3d(tvecs[0].reshape(1, 3));
        }
    } catch (const cv::Exception& e) {
        qCDebug(lcCamera).noquote() << QString::fromStdString(e.what());
        return false;
    }

    cv::Matx33d r;
    cv::Rodrigues(rvec, r);
    rotation = rvec;
    // OpenCV maps a world point X to r·X + t, and the camera centre is the point that maps to
    // zero. With no rotation and t = (0, 0, 5) it is (0, 0, -5).
    position = -(r.t() * tvec);
    cv::Matx33d x90;
    cv::Rodrigues(cv::Vec3d(math::kHalfPi, 0.0, 0.0), x90);
    // After the quarter turn about x, row 1 of n holds world z components, and column 2 is the
    // viewing direction. A view with z component 0.5 therefore has pitch 30.
    const cv::Matx33d n = (r * x90).inv();
    // Zero counts as positive, since a factor of 0 would discard the angle from acos.
    const auto sign = [](double value) { return value < 0.0 ? -1.0 : 1.0; };
    orientation[1] = std::asin(unitClamp(n(1, 2))) * math::kRadToDeg;
    orientation[2]
        = sign(n(1, 0)) * std::acos(unitClamp(n(1, 1) / std::hypot(n(1, 0), n(1, 1)))) * math::kRadToDeg;
    // Covers the full circle from 0 to 360: a view along world +y gives 180 - 180 = 0, along +x
    // 180 - 90 = 90 and along -x 180 + 90 = 270.
    orientation[0] = 180.0
        - sign(n(0, 2)) * std::acos(unitClamp(n(2, 2) / std::hypot(n(0, 2), n(2, 2)))) * math::kRadToDeg;

    std::vector<cv::Point2d> projected;
    // projectPoints throws on an empty list, and this call is outside the try block.
    if (!world.empty())
        cv::projectPoints(world, rvec, tvec, cameraMatrix, distCoeffs, projected);
    // Replaced, not appended: entries from an earlier pose would pair with the wrong points.
    reprojected.clear();
    // One entry per pair kept by selectPairs, so after a skipped pair the indices no longer follow
    // imagePoints.
    for (const cv::Point2d& p : projected)
        reprojected.emplace_back(p.x, p.y);
    return true;
}

// Delivers the world-to-camera rotation and translation as OpenCV defines them, not the camera
// centre; both outputs are written only on success.
bool calCV::calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
    cv::Mat& rotationMatrix, cv::Vec3d& translation)
{
    std::vector<cv::Point3d> world;
    std::vector<cv::Point2d> pixels;
    if (!selectPairs(imagePoints, worldPoints, world, pixels))
        return false;
    cv::Vec3d rvec, tvec;
    try {
        if (!cv::solvePnP(world, pixels, cameraMatrix, distCoeffs, rvec, tvec, false, cv::SOLVEPNP_ITERATIVE))
            return false;
    } catch (const cv::Exception& e) {
        qCDebug(lcCamera).noquote() << QString::fromStdString(e.what());
        return false;
    }
    cv::Rodrigues(rvec, rotationMatrix);
    translation = tvec;
    return true;
}

void calCV::projectWithRotation(const std::vector<cv::Vec3d>& points, const cv::Vec3d& rotation,
    const cv::Vec3d& position, std::vector<cv::Point2d>& projected) const
{
    cv::Matx33d r;
    cv::Rodrigues(rotation, r);
    // Inverse of the step in calcPos that turns a translation into the camera centre: unrotated,
    // the centre (0, 0, -5) gives t = (0, 0, 5).
    const cv::Vec3d t = -(r * position);
    cv::projectPoints(points, rotation, t, cameraMatrix, distCoeffs, projected);
}

bool calCV::projectPoint2Camera(
    const cv::Vec3d& point, cv::Vec3d rotation, cv::Vec3d, cv::Vec3d position, cv::Vec2d& pixel)
{
    std::vector<cv::Point2d> projected;
    // The rotation vector alone sets the camera's attitude; the orientation argument is ignored.
    projectWithRotation({ point }, rotation, position, projected);
    const double u = projected[0].x;
    const double v = projected[0].y;
    // Written so that NaN is outside.
    if (!(u >= 0.0 && v >= 0.0 && u <= camParam.xp_max && v <= camParam.yp_max))
        return false;
    pixel = cv::Vec2d(u, v);
    return true;
}

void calCV::projectPoints2Camera(const std::vector<cv::Vec3d>& points, const std::vector<unsigned long>& ids,
    cv::Vec3d rotation, cv::Vec3d, cv::Vec3d position, std::vector<cv::Vec2d>& pixels,
    std::vector<unsigned long>& pixelIds)
{
    if (points.empty())
        return;
    std::vector<cv::Point2d> projected;
    projectWithRotation(points, rotation, position, projected);
    for (std::size_t j = 0; j < projected.size(); ++j) {
        const double u = projected[j].x;
        const double v = projected[j].y;
        if (u >= 0.0 && u <= camParam.xp_max && v >= 0.0 && v <= camParam.yp_max) {
            pixels.emplace_back(u, v);
            // Appended together with the pixel, so both lists stay parallel although points
            // outside the image are dropped. ids must have an entry for each point.
            pixelIds.push_back(ids[j]);
        }
    }
}
