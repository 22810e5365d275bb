/*
 * Holds the parts of a camera model that do not depend on the kind of lens model: conversion
 * between pixel and metric image coordinates, the confidence circle, a check on point lists and
 * the reading of parameter files. deriveImageGeometry computes the shared factors, offsets and
 * radii from camParam; the conversions and confidenceTest then only read them, so it must run
 * again whenever the image size or pixel pitch changes.
 */
#include "CameraCalibration.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cmath>

// Starts invalid with all derived values at zero; until deriveImageGeometry has run, image2Pixel
// maps every finite point to (0, 0).
CameraCalibration::CameraCalibration()
    : valid(false)
    , diagonalPx(0.0)
    , diagonalMetric(0.0)
    , confidenceRadiusPx(0.0)
    , confidenceRadiusMetric(0.0)
    , useConfidence(false)
    , invDxp(0.0)
    , invDyp(0.0)
    , imageOriginX(0.0)
    , imageOriginY(0.0)
    , pixelCenterX(0.0)
    , pixelCenterY(0.0)
    , mirrorX(false)
    , mirrorY(false)
{
}

CameraCalibration::~CameraCalibration() = default;

double CameraCalibration::getConfidence()
{
    return 1.0;
}

// Converts in place to metric coordinates with the origin in the image centre and y pointing up.
// For 640 pixels at pitch 0.01, imageOriginX is -3.195, so column 0 gives -3.195 and column 639
// gives 3.195.
void CameraCalibration::pixel2Image(double& x, double& y) const
{
    x = camParam.dxp * x + imageOriginX;
    y = imageOriginY - camParam.dyp * y;
}

// Exact inverse of pixel2Image apart from rounding: in the same example, -3.195 times 100 plus
// 319.5 is column 0 again.
void CameraCalibration::image2Pixel(double& x, double& y) const
{
    x = invDxp * x + pixelCenterX;
    y = pixelCenterY - invDyp * y;
}

// Goes from pixel to metric to undistorted coordinates, in that order. The ray looks along
// negative y, with the image's y as its third component, and is not normalised. x and y are
// copies, so the caller's values stay.
void CameraCalibration::pixel2LocalCam(double x, double y, amath::Avec3<double>& ray)
{
    pixel2Image(x, y);
    dist2undist(x, y);
    const double f = getFocalLength();
    ray = amath::Avec3<double>(x, -f, y);
}

double CameraCalibration::getFocalLength()
{
    return 1.0;
}

// Needs non-zero dxp and dyp, as it divides by both. Pixel centres count from 0, hence the w - 1.
// For 640 by 480 the pixel diagonal is 800, so a confidence of 0.9 gives a radius of 360 pixels.
void CameraCalibration::deriveImageGeometry(double confidence)
{
    const double w = camParam.xp_max;
    const double h = camParam.yp_max;
    invDxp = 1.0 / camParam.dxp;
    invDyp = 1.0 / camParam.dyp;
    imageOriginX = camParam.dxp * (1.0 - w) / 2.0;
    imageOriginY = camParam.dyp * (h - 1.0) / 2.0;
    pixelCenterX = (w - 1.0) / 2.0;
    pixelCenterY = (h - 1.0) / 2.0;
    diagonalPx = std::sqrt(w * w + h * h);
    diagonalMetric = std::sqrt(w * camParam.dxp * w * camParam.dxp + h * camParam.dyp * h * camParam.dyp);
    confidenceRadiusPx = diagonalPx * confidence / 2.0;
    confidenceRadiusMetric = diagonalMetric * confidence / 2.0;
}

// The point and centre must be in pixels. The confidence argument only switches the test off when
// 0; the radius comes from deriveImageGeometry. With radius 360 and centre (319.5, 239.5), the
// corner (0, 0) is about 399 away and fails.
bool CameraCalibration::confidenceTest(double x, double y, double cx, double cy, double confidence) const
{
    if (!useConfidence || confidence == 0.0)
        return true;
    const double distance = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
    // Written so that a NaN distance passes.
    return !(distance > confidenceRadiusPx);
}

bool CameraCalibration::usablePairLists(std::size_t imagePoints, std::size_t worldPoints)
{
    // Too few points are refused silently, before the lengths are compared; only a mismatch with
    // at least four image points is logged.
    if (imagePoints < 4)
        return false;
    if (worldPoints != imagePoints) {
        qCWarning(lcCamera).noquote() << QStringLiteral("calcPos: %1 image points but %2 world points")
                                             .arg(imagePoints)
                                             .arg(worldPoints);
        return false;
    }
    return true;
}

// Returns the full file names, while types receives the parameters under the name up to the first
// dot, so cam.a.xml becomes cam. Both lists have the same order and length, because an entry that
// fails to load is added to neither. The former content of types is replaced.
std::vector<std::string> CameraCalibration::readCameraParameterFiles(
    std::string folder, std::vector<std::pair<std::string, CameraCalibration::TcamParam>>& types)
{
    const QDir dir(QString::fromLocal8Bit(folder.c_str()));
    std::vector<std::pair<std::string, TcamParam>> read;
    std::vector<std::string> names;
    for (const QString& entry : dir.entryList()) {
        qtXmlSettings settings;
        if (!settings.loadFile(dir.filePath(entry), false, false))
            continue;
        TcamParam param;
        // A missing section leaves its defaults: values of the same name elsewhere are not taken.
        if (const auto inDefault = settings.enter(QStringLiteral("default"))) {
            param.xp_max = settings.getValue(QStringLiteral("width"), 0);
            param.yp_max = settings.getValue(QStringLiteral("height"), 0);
        }
        if (const auto inParameter = settings.enter(QStringLiteral("parameter"))) {
            param.dxp = settings.getValue(QStringLiteral("dxp"), 0.0);
            param.dyp = settings.getValue(QStringLiteral("dyp"), 0.0);
            param.delay = settings.getValue(QStringLiteral("delay"), 0);
        }
        read.emplace_back(entry.split(QLatin1Char('.')).first().toLocal8Bit().toStdString(), param);
        names.push_back(entry.toLocal8Bit().toStdString());
    }
    types = std::move(read);
    return names;
}

// If the file cannot be loaded, the outputs stay untouched. Once loaded they are reset first, so a
// missing section shows as -1 or an empty string and the result is still true.
bool CameraCalibration::readCameraConfigFile(
    std::string path, int& type, int& subtype, int& mode, std::string& manufactor)
{
    qtXmlSettings settings;
    if (!settings.loadFile(QString::fromLocal8Bit(path.c_str()), false, false))
        return false;
    type = subtype = mode = -1;
    manufactor.clear();
    if (const auto inDefault = settings.enter(QStringLiteral("default"))) {
        type = settings.getValue(QStringLiteral("type"), -1);
        subtype = settings.getValue(QStringLiteral("subtype"), -1);
        mode = settings.getValue(QStringLiteral("mode"), -1);
    }
    if (const auto inParameter = settings.enter(QStringLiteral("parameter"))) {
        manufactor = settings.getValue(QStringLiteral("manufactor"), QString()).toLocal8Bit().toStdString();
    }
    return true;
}
