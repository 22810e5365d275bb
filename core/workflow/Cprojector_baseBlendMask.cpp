/*
 * Captures the dot grid of one projector position, straightens the pictures onto the rectangle
 * spanned by four corner markers and writes the dots' ellipses in project units. The black,
 * all-dots and code-bit pictures come first; frameCorners then follows the measured corners
 * through the lens undistortion, and the transform built from them is applied to the pictures
 * before detection. Decoding works on the shared graycode member, whose code images are
 * overwritten with rectified differences, so processing needs a fresh set. Surveyed control points
 * give the units per pixel that scaleEllipse applies. A failure during processing drops the code
 * images and returns false.
 */
#include "Cprojector_base.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/MathConstants.h"
#include "core/output/RemoteProjector.h"
#include "core/project/CaughtException.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/findPoints.h"
#include "core/workflow/FrameRectifier.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <map>

namespace {

const char* const kTransformFailed = "Matrix calculation for perspective image transform failed.";

// Corners 1-4 found in the black frame and carried through the lens undistortion; false, with the
// message of the step that failed, when they are not four usable ones.
bool frameCorners(const std::vector<Marker>& markers, const cv::Mat& black, const FrameRectifier& rectifier,
    std::vector<cv::Point2f>& corners)
{
    // The outer loop runs over the codes, so the points stand in code order however the list is
    // sorted; the transform target later pairs with them by index. Markers with a NaN coordinate
    // are passed over.
    std::vector<cv::Point2f> measured;
    for (int code = 1; code <= 4; ++code)
        for (const Marker& marker : markers)
            if (marker.code == code && !std::isnan(marker.mx) && !std::isnan(marker.my))
                measured.emplace_back(float(marker.mx), float(marker.my));
    // Three or five points end here alike, because the perspective transform takes exactly four
    // pairs.
    if (measured.size() != 4) {
        qCDebug(lcWorkflow).nospace()
            << "Rectangle corner markers not correct, 4 expected. No. of corner markers: " << measured.size();
        return false;
    }

    const char* const outOfRange
        = "Couldn't detect frame markers in undistorted image. Markers may be out of ROI range.";
    // Each corner becomes one white pixel on a black picture, so undistorting that picture shows
    // where the corner moves. The black frame lends only its size.
    cv::Mat spots = cv::Mat::zeros(black.size(), CV_8UC1);
    for (const cv::Point2f& c : measured) {
        const int row = int(std::lround(c.y));
        const int column = int(std::lround(c.x));
        // A corner outside the frame cannot be followed through the undistortion.
        if (row < 0 || column < 0 || row >= spots.rows || column >= spots.cols) {
            qCDebug(lcWorkflow) << outOfRange;
            return false;
        }
        spots.at<uchar>(row, column) = 255;
    }
    const cv::Mat undistorted = rectifier.undistort(spots);
    corners.clear();
    for (const cv::Point2f& c : measured) {
        // The search reaches 75 pixels to either side of the measured position, clipped to the
        // picture, with the end exclusive. A corner at y = 40 gives int(-35), hence row 0, and
        // ends before row 115 or the picture's last row.
        const int rowBegin = std::max(int(c.y - 75), 0);
        const int rowEnd = std::min(int(c.y + 75), undistorted.rows);
        const int columnBegin = std::max(int(c.x - 75), 0);
        const int columnEnd = std::min(int(c.x + 75), undistorted.cols);
        // Starting at -1 lets a black pixel become the best one, so the check below sees 0 for a
        // black window and -1 for an empty one. On a tie the first pixel in row order wins.
        int bestValue = -1, bestRow = 0, bestColumn = 0;
        for (int row = rowBegin; row < rowEnd; ++row)
            for (int column = columnBegin; column < columnEnd; ++column) {
                const int value = undistorted.at<uchar>(row, column);
                if (value > bestValue) {
                    bestValue = value;
                    bestRow = row;
                    bestColumn = column;
                }
            }
        // An all-black window has no corner in it.
        if (bestValue <= 0 || bestColumn == 0) {
            qCDebug(lcWorkflow) << outOfRange;
            return false;
        }
        corners.emplace_back(float(bestColumn), float(bestRow));
    }
    return true;
}

} // namespace

cv::RotatedRect Cprojector_base::scaleEllipse(cv::RotatedRect e, double sx, double sy)
{
    // Both original axes are kept because the swap below needs them after the size has been
    // overwritten.
    const float w0 = e.size.width, h0 = e.size.height;
    e.center.x = float(sx * e.center.x);
    e.center.y = float(sy * e.center.y);
    e.size.width = float(sx * w0);
    e.size.height = float(sy * h0);
    double a = e.angle;
    // An ellipse turned by 90 degrees with its axes exchanged is the same ellipse, so angles from
    // 90 up to 180 fold into the range where the tangent is finite and not negative. With axes 10
    // by 4 at 120 degrees, sx = 2 and sy = 3, the size becomes 12 by 20, a becomes 30, and the
    // result is atan(1.5 * tan 30), about 40.9 degrees.
    if (a >= 90.0) {
        e.size.width = float(sy * h0);
        e.size.height = float(sx * w0);
        a -= 90.0;
    }
    // The angle of the line at a in a frame stretched by sx, sy.
    e.angle = float(math::radToDeg(std::atan((sy / sx) * std::tan(math::degToRadPiFirst(a)))));
    return e;
}

bool Cprojector_base::takeAndProcessBlendMask(int position, std::vector<Marker>& markers,
    std::vector<TcontrolPoint> controlPoints, bool process, int* validCount)
{
    lastFailure.clear();
    const std::shared_ptr<RemoteProjector> projector = captureOutput("takeAndProcessBlendMask");
    if (!projector)
        return false;
    // An output from captureOutput implies a selected camera, so the pointer can be followed here.
    // The shared pointer keeps the calibration alive during the capture; it may be empty, which
    // matters only once processing starts.
    const std::shared_ptr<CameraCalibration> model = camera->calibration;
    const QString folder = dotCaptureFolder(position, false);
    const QDir dir(folder);
    const int timeout = syncTimeout();
    const cv::Mat dotMask = readDotMask(position, false);
    // The layout is checked before the folder is prepared, so a failed layout leaves the pictures
    // of an earlier capture in place.
    if (!layoutDotGrid(*projector, false)) {
        dropDotGrid();
        return false;
    }
    prepareCaptureFolder(folder, position);

    cv::Mat black, points;
    if (!snapBlackImage(black, dir.filePath(QStringLiteral("ImageBlack.tif")), timeout))
        return false;
    if (!snapDotImage(points, dir.filePath(QStringLiteral("ImageAllPoints.tif")), timeout, dotMask, 0))
        return false;
    const bool planes = simulation ? loadGraycodeImages(graycode, folder)
                                   : takeGraycodeImages(graycode, dotMask, folder, timeout);
    if (!planes) {
        dropCodeImages();
        return false;
    }
    projector->clear(0, 0, 0);
    projector->bufferSwapRequest();
    qCDebug(lcWorkflow) << "Images collected.";
    // Without processing the code images stay in graycode and validCount is left untouched.
    if (!process)
        return true;

    qCDebug(lcWorkflow) << "Processing...";
    // This mask covers camera pixels and is rectified with the pictures, while dotMask has one
    // pixel per grid dot and goes to maskPoints as it is.
    const cv::Mat mask = cameraMask(position, folder, false);
    if (!model) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: the camera has no model; no blend mask").arg(projectorNumber);
        dropCodeImages();
        return false;
    }
    try {
        FrameRectifier rectifier(*model, black.size());
        std::vector<cv::Point2f> c;
        if (!frameCorners(markers, black, rectifier, c)) {
            qCDebug(lcWorkflow) << kTransformFailed;
            dropCodeImages();
            return false;
        }
        // Opposite sides differ under perspective, so the longer one sets the size: corners 2-3
        // against 4-1 for the width, 1-2 against 3-4 for the height. Sides of 800.4 and 790 pixels
        // give a width of 800.
        const int width = int(std::lround(std::max(cv::norm(c[1] - c[2]), cv::norm(c[3] - c[0]))));
        const int height = int(std::lround(std::max(cv::norm(c[0] - c[1]), cv::norm(c[2] - c[3]))));
        // The order must match the corner codes: 1 goes to the top left, 2 to the bottom left, 3
        // to the bottom right and 4 to the top right. A width of 800 puts the right edge at x =
        // 799.
        const std::vector<cv::Point2f> target { { 0.0f, 0.0f }, { 0.0f, float(height - 1) },
            { float(width - 1), float(height - 1) }, { float(width - 1), 0.0f } };
        rectifier.setTransform(cv::getPerspectiveTransform(c, target), cv::Size(width, height));
        const cv::Mat blackCut = rectifier.rectify(black);

        detectionImages images;
        images.black = blackCut;
        try {
            images.points = rectifier.rectify(points);
            if (!mask.empty())
                images.mask = rectifier.rectify(mask);
            // Each code image is replaced in place by its rectified picture minus the black one,
            // which removes ambient light. On 8-bit grey the subtraction stops at zero: 200 - 30
            // gives 170, 20 - 30 gives 0.
            for (auto& plane : graycode.codeImages) {
                cv::Mat cut = rectifier.rectify(plane.second);
                cv::subtract(cut, blackCut, plane.second);
            }
        } catch (...) {
            sorel::warnCaughtException(lcWorkflow, QStringLiteral("Perspective transformation failed"));
            qCDebug(lcWorkflow) << "Perspective transformation failed.";
            dropCodeImages();
            return false;
        }

        const detectionResult result
            = findPoints(folder, images, detection, dotCount[0] * dotCount[1], debugImages);
        // Four result images are required because indices 3 and 1 are read further down.
        if (!result.success || result.points.empty() || result.images.size() < 4) {
            dropCodeImages();
            return false;
        }
        graycode.referenceImage = result.images[3];
        std::vector<cv::Vec3i> assignments;
        graycode.sort(result.points, assignments);
        graycode.maskPoints(dotMask);
        graycode.makePointsUnique();
        // The same two flags steer the filters, the count and the marker picture, so the marks of
        // a filter that did not run are not consulted. Without a kestrel object the SOR filter is
        // off.
        const bool sor = kestrel && kestrel->SOR;
        if (sor) {
            graycode.calculateMeanDistances();
            graycode.SORfilter(kestrel->SIGMA);
        }
        const bool confidence = model->useConfidence;
        if (confidence)
            graycode.confidenceFilter(camera);
        const int valid = graycode.countValidPoints(sor, confidence);
        qCDebug(lcWorkflow).nospace()
            << "Result: " << valid << " of " << getNumbersOfMaskPoints(position, false) << " points detected";
        // Only this exit sets validCount to zero; the other failures leave the caller's value
        // alone.
        if (valid == 0) {
            dropCodeImages();
            if (validCount)
                *validCount = 0;
            return false;
        }

        ImagingTools::imWrite(dir.filePath(QStringLiteral("ImageBlack_cut.tif")), blackCut);
        ImagingTools::imWrite(dir.filePath(QStringLiteral("ImageAllPoints_cut.tif")), images.points);

        // The pointers refer to the by-value controlPoints parameter, which must not be resized
        // while they are in use.
        std::vector<const TcontrolPoint*> frame;
        int perCode[4] = { 0, 0, 0, 0 };
        for (int code = 1; code <= 4; ++code)
            for (const TcontrolPoint& point : controlPoints)
                if (point.code == code) {
                    frame.push_back(&point);
                    ++perCode[code - 1];
                }
        // The frame's size in project units comes from the surveyed corners 1-3.
        if (perCode[0] < 1 || perCode[1] < 1 || perCode[2] < 1) {
            qCWarning(lcWorkflow).noquote() << QStringLiteral(
                "Projector %1: control points 1, 2 and 3 are needed to scale the blend mask; "
                "no ellipse data written")
                                                   .arg(projectorNumber);
            dropCodeImages();
            return false;
        }
        // The distance is taken in all three dimensions, so a frame tilted in space still yields
        // its true side lengths.
        const auto distance = [](const TcontrolPoint* a, const TcontrolPoint* b) {
            return std::sqrt((a->x - b->x) * (a->x - b->x) + (a->y - b->y) * (a->y - b->y)
                + (a->z - b->z) * (a->z - b->z));
        };
        const double sx = distance(frame[1], frame[2]) / width;
        const double sy = distance(frame[0], frame[1]) / height;

        // The scaled list keeps the order of result.ellipses, so one assignment index serves both.
        std::vector<cv::RotatedRect> scaled;
        for (const cv::RotatedRect& e : result.ellipses)
            scaled.push_back(scaleEllipse(e, sx, sy));

        // The sorting's last assignment of a cell names its ellipse.
        std::map<std::pair<int, int>, int> assigned;
        // A triple holds ellipse index, row and column. After {7, 2, 3} and then {9, 2, 3}, the
        // cell in row 2, column 3 names ellipse 9.
        for (const cv::Vec3i& a : assignments)
            assigned[{ a[1], a[2] }] = a[0];

        // The name carries only the projector number, so a capture of another position replaces
        // the file; the position is recorded inside it.
        QFile file(QDir(path.koord).filePath(QStringLiteral("ellipseData_%1.imi").arg(projectorNumber)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            qCDebug(lcWorkflow) << "Failed to open file for writing.";
        } else {
            cv::Mat annotated = images.points.clone();
            const cv::Scalar white(255, 255, 255);
            QTextStream out(&file);
            out << "prj " << projectorNumber << '\n';
            out << "pos " << position << '\n';
            const Matrix<DotCell>& grid = *graycode.grid;
            for (unsigned int row = 0; row < grid.rowCount(); ++row)
                for (int column = 0; column < grid.columnCount(); ++column) {
                    const auto found = assigned.find({ int(row), column });
                    // A cell without a dot of its own has no measured ellipse; another dot's would be a
                    // fabricated sample.
                    if (found == assigned.end() || found->second < 0
                        || size_t(found->second) >= scaled.size())
                        continue;
                    const DotCell cell = grid(row, unsigned(column));
                    const cv::RotatedRect& e = scaled[size_t(found->second)];
                    // The size is halved because the file takes semi-axes: a scaled width of 12 is
                    // written as 6.
                    out << row << ' ' << column << ' ' << cell.x << ' ' << cell.y << ' ' << e.center.x << ' '
                        << e.center.y << ' ' << e.size.width / 2 << ' ' << e.size.height / 2 << ' ' << e.angle
                        << '\n';
                    // The drawing uses the unscaled ellipse, since the annotated picture is in
                    // rectified pixels, not project units.
                    const cv::RotatedRect& u = result.ellipses[size_t(found->second)];
                    const std::string label = std::to_string(row) + ", " + std::to_string(column);
                    cv::putText(annotated, label,
                        cv::Point(int(std::lround(u.center.x + 25)), int(std::lround(u.center.y + 25))),
                        cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 0.3, white, 1, cv::LINE_8);
                    cv::drawMarker(annotated,
                        cv::Point(int(std::lround(u.center.x)), int(std::lround(u.center.y))), white,
                        cv::MARKER_CROSS, 10, 1, cv::LINE_8);
                    cv::ellipse(annotated, u, white, 1, cv::LINE_8);
                }
            // The text stream buffers its output, so it is flushed before the file beneath it is
            // closed.
            out.flush();
            file.close();
            ImagingTools::imWrite(dir.filePath(QStringLiteral("BlendMaskResult.jpg")), annotated);
        }

        writeMarkerImage(*graycode.grid, folder, result.images[1].clone(), sor, confidence);
        dropCodeImages();
        if (validCount)
            *validCount = valid;
        return true;
    } catch (...) {
        sorel::warnCaughtException(lcWorkflow, QStringLiteral("Processing error"));
        qCWarning(lcWorkflow) << "Processing error, found no points.";
        dropCodeImages();
        return false;
    }
}
