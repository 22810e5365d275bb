/*
 * Takes pictures with the markers off and on, finds the markers in them and computes the camera
 * position from the matches. The search methods fill a marker map with pixel positions and convert
 * these to image coordinates, which calc3DPosition then pairs with control points. Pictures are
 * shared through markerOff and markerOn: a snap method fills them and the detectors read them. A
 * search therefore comes before calc3DPosition, and both need a camera with a lens model.
 */
#include "core/structuredlight/PosFinder.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/structuredlight/ImagingFindDistoMarker.h"
#include "core/structuredlight/ImagingFindLEDMarker.h"
#include "core/structuredlight/ImagingFindMarkerBinary.h"
#include "core/structuredlight/ImagingFindMarkerCorner.h"
#include "core/structuredlight/ImagingFindMarkerCross.h"
#include "core/structuredlight/ImagingFindMarkerEllips.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/MarkerControl.h"

#include <QDir>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The live spot of one laser picture: what became at least 10 levels brighter than the off picture.
cv::Mat laserSpot(const cv::Mat& live, const cv::Mat& off)
{
    cv::Mat d;
    // With 8-bit greys the difference stops at 0, so pixels that became darker vanish. Off 45 and
    // live 60 leave 15; live 50 gives 5, which the next line clears.
    cv::subtract(live, off, d);
    d.setTo(0, d < 10);
    return d;
}

} // namespace

PosFinder::PosFinder(CalibratedCamera* camera, MarkerControl* control, QString folder, int position)
    : folder(std::move(folder))
    , position(position)
    , camera(camera)
    , control(control)
{
}

// Guards the methods that use camera->calibration without a check of their own. A missing camera
// is reported only by the result, a missing model also by a warning.
bool PosFinder::hasModel() const
{
    if (!camera)
        return false;
    if (!camera->calibration) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The camera %1 has no lens model: its position cannot be found.")
                   .arg(camera->serialNumber);
        return false;
    }
    return true;
}

QString PosFinder::fileName(const char* pattern) const
{
    return QDir(folder).filePath(QString::fromLatin1(pattern).arg(position));
}

bool PosFinder::switchMarkers(bool on)
{
    // A simulated camera has no real markers, so switching succeeds even without a control.
    if (camera && camera->simulation)
        return true;
    if (!control)
        return false;
    return on ? control->switchOn() : control->switchOff();
}

// Takes the picture even when ok is already false, and can only turn ok from true to false. So one
// flag can run through a chain of steps and keep the first failure.
cv::Mat PosFinder::snapGrey(const QString& file, bool& ok)
{
    const QImage picture = camera->snap(file, true);
    if (ok)
        ok = !picture.isNull();
    return picture.isNull() ? cv::Mat() : ImagingTools::QImageToGrayMat(picture);
}

// Runs in the order off, picture, on, picture, off. After a failure the remaining switching is
// skipped, but the second picture is still tried, since user-placed markers can be handled without
// a working switch.
bool PosFinder::snapMarkerOnAndOffImage()
{
    if (!camera)
        return false;
    bool ok = switchMarkers(false);
    markerOff = snapGrey(fileName("black_%1.png"), ok);
    if (ok)
        ok = switchMarkers(true);
    markerOn = snapGrey(fileName("pos_%1.png"), ok);
    return ok ? switchMarkers(false) : false;
}

void PosFinder::toImagePositions(std::map<int, Marker>& markers) const
{
    for (auto& entry : markers) {
        Marker& m = entry.second;
        // Copies, because pixel2Image converts its arguments in place and mx, my have to stay in
        // pixels.
        double x = m.mx, y = m.my;
        if (std::isnan(x) || std::isnan(y)) {
            m.imageX = m.imageY = kNaN;
            continue;
        }
        camera->calibration->pixel2Image(x, y);
        m.imageX = x;
        m.imageY = y;
    }
}

void PosFinder::findUserMarker(std::map<int, Marker>& markers)
{
    for (auto& entry : markers)
        if (entry.second.type == 0) {
            // The expected position is taken as the found one without looking at the picture.
            entry.second.mx = entry.second.x;
            entry.second.my = entry.second.y;
        }
}

namespace {

// Asks of a detector only a calc that takes a marker. A detector may leave mx and my untouched
// when it finds nothing, as the ellipse one does, so a marker not found before stays not-a-number.
template <typename Detector> void runPass(std::map<int, Marker>& markers, int type, Detector&& detector)
{
    for (auto& entry : markers)
        if (entry.second.type == type)
            detector.calc(entry.second);
}

} // namespace

void PosFinder::findBinaryMarker(std::map<int, Marker>& markers)
{
    runPass(markers, 1, ImagingFindMarkerBinary(markerOn, markerOff, config.threshold));
}

void PosFinder::findCircleMarker(std::map<int, Marker>& markers)
{
    runPass(markers, 2, ImagingFindMarkerEllips(markerOn, double(config.threshold)));
}

void PosFinder::findCrossMarker(std::map<int, Marker>& markers)
{
    runPass(markers, 3, ImagingFindMarkerCross(markerOn));
}

void PosFinder::findCornerMarker(std::map<int, Marker>& markers)
{
    runPass(markers, 6, ImagingFindMarkerCorner(markerOn));
}

bool PosFinder::searchAllMarkerPositions(
    std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints)
{
    if (!hasModel())
        return false;
    // Pictures already held are searched as they are; new ones are taken only when both are
    // missing.
    if (markerOn.empty() && markerOff.empty()) {
        if (control && control->type == MarkerControl::LaserPointer) {
            if (!snapMarkerOnAndOffDisto(markers, controlPoints))
                return false;
        } else {
            // The result is ignored on purpose of the checks below: what counts is which pictures
            // exist, not whether the switching worked.
            snapMarkerOnAndOffImage();
        }
    }
    if (markerOn.empty())
        return false;
    // Without an off picture the detectors are skipped and only user-placed markers get a
    // position.
    if (!markerOff.empty()) {
        findBinaryMarker(markers);
        findCircleMarker(markers);
        findCrossMarker(markers);
        findCornerMarker(markers);
    }
    findUserMarker(markers);
    toImagePositions(markers);
    // Dropped so that the next call takes new pictures instead of searching these again.
    markerOn.release();
    markerOff.release();
    return true;
}

// Keeps the plane's own grey where it is at least 10 levels brighter than the off picture, and
// only the small difference elsewhere. With off 40, a plane value of 90 gives 50 + 40 = 90, while
// 45 gives 5 + 0 = 5.
cv::Mat PosFinder::bitPlaneImage(const cv::Mat& plane, const cv::Mat& off)
{
    cv::Mat d;
    cv::subtract(plane, off, d);
    // A deep copy, since clearing pixels in a plain cv::Mat copy would also change the off
    // picture.
    cv::Mat k = off.clone();
    k.setTo(0, d < 10);
    cv::Mat result;
    cv::add(d, k, result);
    return result;
}

bool PosFinder::searchLEDMarkers(std::map<int, Marker>& markers)
{
    if (!hasModel())
        return false;
    if (!snapMarkerOnAndOffImage())
        return false;
    bool ok = switchMarkers(false);
    ledCodes.buildProjektion({ 64, 1 }, { 0, 0 }, { 0, 0 }, 5, { 64, 1 });
    ledCodes.codeImages.clear();
    for (int b = 0; b < 6; ++b) {
        const QString file = QDir(folder).filePath(QStringLiteral("pos_%1_%2.png").arg(position).arg(b));
        bool planeOk = ok;
        // Only the LED controller can show single code planes; any other switch type fails here
        // unless the camera is simulated.
        if (planeOk && !camera->simulation)
            planeOk = control && control->type == MarkerControl::LedController
                && control->codeOSC.switchCodeOn(b);
        const cv::Mat grey = snapGrey(file, planeOk);
        // The subtraction needs equal sizes. One bad plane ends the search, and the planes
        // gathered so far are dropped so that no incomplete code set remains.
        if (!planeOk || grey.empty() || grey.size() != markerOff.size()) {
            ledCodes.codeImages.clear();
            return false;
        }
        ledCodes.codeImages[b] = bitPlaneImage(grey, markerOff);
        ok = true;
    }
    if (!camera->simulation)
        switchMarkers(false);
    // The mean of both pictures: 200 with markers on and 40 with them off give 120.
    cv::addWeighted(markerOn, 0.5, markerOff, 0.5, 0.0, ledCodes.referenceImage);
    // Found LEDs replace the map's content. This comes after the last plane, so a failed capture
    // leaves the caller's markers alone.
    markers.clear();
    // No box: an unattended run would wait for its click. Finding none is no failure of the search.
    if (!ImagingFindLEDMarker(config.threshold).findAll(markers, markerOn, markerOff, ledCodes))
        qCWarning(lcStructuredLight)
            << "No LED markers detected! There are no hotspots detected in the images.";
    toImagePositions(markers);
    return true;
}

// Takes count live pictures and adds the bright spot of each to one common picture, handing every
// single spot to the callback with its index. Since spots are reported as they come, a later
// failure does not undo earlier callbacks.
bool PosFinder::accumulateLaser(
    size_t count, bool& offOk, const std::function<void(size_t, const cv::Mat&)>& each)
{
    offOk = switchMarkers(false);
    markerOff = snapGrey(fileName("black_%1.png"), offOk);
    // Starts as a separate copy of the off picture; sharing its pixels would make each added spot
    // part of the background for the next one.
    markerOn = markerOff.clone();
    for (size_t i = 0; i < count; ++i) {
        if (!offOk || markerOff.empty() || camera->simulation)
            return false;
        const QImage live = camera->snap();
        if (live.isNull())
            return false;
        const cv::Mat g = ImagingTools::QImageToGrayMat(live);
        if (g.size() != markerOff.size())
            return false;
        const cv::Mat d = laserSpot(g, markerOff);
        cv::add(markerOn, d, markerOn);
        each(i, d);
    }
    // Needed for a count of 0, where the same test inside the loop never runs.
    if (!offOk || markerOff.empty())
        return false;
    ImagingTools::imWrite(fileName("pos_%1.png"), markerOn);
    return switchMarkers(false);
}

// Makes only the summed picture, one live picture per marker, and leaves the finding to
// searchAllMarkerPositions.
bool PosFinder::snapMarkerOnAndOffDisto(std::map<int, Marker>& markers, std::map<int, TcontrolPoint>&)
{
    if (!camera)
        return false;
    bool offOk = false;
    return accumulateLaser(markers.size(), offOk, [](size_t, const cv::Mat&) {});
}

bool PosFinder::searchMarkerOnAndOffDisto(
    std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints)
{
    if (!camera)
        return false;
    // Fixes the order of the control points, so that picture i belongs to codes[i]: with codes 7,
    // 12 and 30, the picture with index 1 is stored under 12.
    std::vector<int> codes;
    for (const auto& entry : controlPoints)
        codes.push_back(entry.second.code);
    bool offOk = false;
    ImagingFindDistoMarker detector(config.threshold);
    return accumulateLaser(codes.size(), offOk, [&](size_t i, const cv::Mat& spot) {
        Marker m;
        // The spot arrives as const, so the detector gets pixels of its own to work on.
        cv::Mat d = spot.clone();
        if (detector.findMarker(m, d)) {
            m.controlCode = codes[i];
            markers[codes[i]] = m;
        }
    });
}

bool PosFinder::searchLaserMarkers(
    std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints)
{
    if (!hasModel())
        return false;
    if (!searchMarkerOnAndOffDisto(markers, controlPoints))
        return false;
    toImagePositions(markers);
    return true;
}

// Solves the pose from the markers that were found and have a known control point. False leaves
// reprojected unchanged; on success only entries of used markers are written, and others already
// in the map stay.
bool PosFinder::calc3DPosition(std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints,
    cv::Vec3d& position, cv::Vec3d& rotation, cv::Vec3d& angles, std::map<int, cv::Vec2d>& reprojected)
{
    if (!hasModel())
        return false;
    CameraCalibration& model = *camera->calibration;
    std::vector<cv::Vec2d> imagePoints;
    std::vector<cv::Vec3d> worldPoints;
    std::vector<int> codes;
    for (const auto& entry : markers) {
        const Marker& m = entry.second;
        if (std::isnan(m.mx) || std::isnan(m.my))
            continue;
        const auto point = controlPoints.find(entry.first);
        if (point == controlPoints.end())
            continue;
        const auto byCode = controlPoints.find(m.code);
        if (byCode != controlPoints.end() && byCode->second.newPoint)
            continue;
        // A pair the model cannot use would shift every later reprojection onto the wrong code.
        if (std::isnan(m.imageX) || std::isnan(m.imageY))
            continue;
        // The three lists grow together, so one index means the same marker in each of them.
        imagePoints.emplace_back(m.imageX, m.imageY);
        worldPoints.emplace_back(point->second.x, point->second.y, point->second.z);
        codes.push_back(entry.first);
    }
    std::vector<cv::Vec2d> pixels;
    const bool solved
        = model.calcPos(imagePoints, worldPoints, rotation, angles, position, pixels, config.optimizeCamera);
    if (!solved)
        return false;
    // The models keep the pairs whose pixel lies in their confidence area, in the order given.
    std::vector<int> kept;
    // Repeats the model's selection to learn which codes its pixels belong to. If the third of the
    // codes 1 to 5 lies outside the area, kept is 1, 2, 4, 5 and pixels[2] belongs to code 4.
    for (size_t i = 0; i < imagePoints.size(); ++i) {
        double x = imagePoints[i][0], y = imagePoints[i][1];
        model.image2Pixel(x, y);
        if (model.isConfidence(x, y))
            kept.push_back(codes[i]);
    }
    // Unequal counts mean the pixels cannot be assigned to codes. The pose itself is still valid,
    // hence the true result without reprojections.
    if (kept.size() != pixels.size()) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The camera model returned %1 reprojected points for %2 usable markers: no "
                              "reprojection is stored.")
                   .arg(pixels.size())
                   .arg(kept.size());
        return true;
    }
    for (size_t i = 0; i < kept.size(); ++i)
        reprojected[kept[i]] = pixels[i];
    return true;
}
