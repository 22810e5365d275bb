/*
 * Answers the whole camera model interface with fixed results, so that callers can hold a model
 * without having a calibration; pose and projection calls leave their output arguments as they
 * were.
 */
#include "NoCameraCalibration.h"

NoCameraCalibration::NoCameraCalibration()
{
    type = "None";
}

cv::Mat NoCameraCalibration::dist2undistImage(cv::Mat image)
{
    // A cv::Mat copy shares its pixels, so writing to the result also changes the caller's image.
    return image;
}

bool NoCameraCalibration::calcPos(const std::vector<cv::Vec2d>&, const std::vector<cv::Vec3d>&, cv::Vec3d&,
    cv::Vec3d&, cv::Vec3d&, std::vector<cv::Vec2d>&, bool)
{
    return false;
}

bool NoCameraCalibration::calcPos(
    const std::vector<cv::Vec2d>&, const std::vector<cv::Vec3d>&, cv::Mat&, cv::Vec3d&)
{
    return false;
}

void NoCameraCalibration::projectPoints2Camera(const std::vector<cv::Vec3d>&,
    const std::vector<unsigned long>&, cv::Vec3d, cv::Vec3d, cv::Vec3d, std::vector<cv::Vec2d>&,
    std::vector<unsigned long>&)
{
}

bool NoCameraCalibration::projectPoint2Camera(const cv::Vec3d&, cv::Vec3d, cv::Vec3d, cv::Vec3d, cv::Vec2d&)
{
    return false;
}

// Coordinates pass through unchanged, as for a lens without distortion.
void NoCameraCalibration::dist2undist(double&, double&) const { }

void NoCameraCalibration::undist2dist(double&, double&) const { }

bool NoCameraCalibration::isConfidence(double, double) const
{
    return true;
}

double NoCameraCalibration::getFocalLength()
{
    return 0.0;
}

void NoCameraCalibration::_init() { }

bool NoCameraCalibration::_calc()
{
    return true;
}
