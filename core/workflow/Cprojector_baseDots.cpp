/*
 * Captures a projector's dot pattern through the camera and turns the pictures into a grid of
 * decoded dots in graycode. A full run takes a black picture, one of all dots, rings if wanted,
 * and one per code bit; findPoints then locates the dots, and graycode assigns and filters them.
 * The fast run takes new detection pictures but reads the code pictures back from disk. If it
 * fails after collecting its pictures, it leaves them in heldImages, and the next full run for the
 * same folder uses them instead of taking them again. Both runs leave the reason for a false
 * return in lastFailure.
 */
#include "Cprojector_base.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/output/RemoteProjector.h"
#include "core/project/CaughtException.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/structuredlight/findPoints.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// None of these names is used for a captured picture, so they can be deleted even in simulation,
// where the captures themselves must stay on disk.
const char* const kDebugImages[] = { "ImageMarker.jpg", "ImageAllPoints_kor.jpg", "ImageAverage.jpg",
    "imageBinar.jpg", "imageBinar_0.jpg", "imageBinar_1.jpg", "contours.jpg" };

QString noDotsFound(int expected)
{
    return QStringLiteral("the detector found no dots in ImageAllPoints.tif (%1 expected)").arg(expected);
}

} // namespace

// For projector 1 at position 4 this gives simul_prj_1_pos_4 below path.pict, or tarvik_1_pos_4
// below path.tarvikPict. The full run, the fast run and the strip scan's mask lookup must agree on
// this name, as they read each other's files there.
QString Cprojector_base::dotCaptureFolder(int position, bool tarvik) const
{
    if (tarvik)
        return QDir(path.tarvikPict)
            .filePath(QStringLiteral("tarvik_%1_pos_%2").arg(projectorNumber).arg(position));
    return QDir(path.pict).filePath(QStringLiteral("simul_prj_%1_pos_%2").arg(projectorNumber).arg(position));
}

// A null return has two causes, no camera or no output. Callers that report a reason tell them
// apart by testing camera afterwards.
std::shared_ptr<RemoteProjector> Cprojector_base::captureOutput(const char* operation) const
{
    // Without a camera no picture can be taken, and a capture that drew first would leave the
    // projector lit for nothing; both are checked before anything is shown.
    if (!camera) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no camera selected; %2 captures nothing")
                   .arg(projectorNumber)
                   .arg(operation);
        return nullptr;
    }
    return output(operation);
}

// Merges two optional masks, one stored per position and one lying beside the capture. A missing
// file becomes an empty Mat before combineMask sees it, and the clone gives the result pixels of
// its own.
cv::Mat Cprojector_base::cameraMask(int position, const QString& folder, bool tarvik) const
{
    const auto read = [](const QString& file) {
        return QFileInfo(file).isFile() ? ImagingTools::imRead(file, cv::IMREAD_GRAYSCALE) : cv::Mat();
    };
    const cv::Mat atPosition = read(
        QDir(tarvik ? path.tarvikPos : path.pos).filePath(QStringLiteral("mask_%1.png").arg(position)));
    const cv::Mat ofCapture = read(QDir(folder).filePath(QStringLiteral("mask.png")));
    return ImagingTools::combineMask(ofCapture, atPosition).clone();
}

// Frees the pictures but leaves the grid alone, so decoded dots outlive this call and can still be
// written to the database.
void Cprojector_base::dropCodeImages()
{
    graycode.codeImages.clear();
    graycode.referenceImage.release();
}

void Cprojector_base::dropDotGrid()
{
    // A grid that failed to lay out must not pass for this capture's result.
    graycode.grid.reset();
    // Users of the grid test this flag as well as the pointer, so the two are reset together.
    graycode.gridReady = false;
    dropCodeImages();
}

// Returns false in every case, so a caller can record the reason and leave in one statement. The
// prefix and the full stop are added here: for projector 2, "cancelled before black.tif" becomes
// "Projector 2: cancelled before black.tif."
bool Cprojector_base::failWith(const QString& reason)
{
    lastFailure = QStringLiteral("Projector %1: %2.").arg(projectorNumber).arg(reason);
    return false;
}

// Takes one picture of whatever is on display and converts it to grey. The caller's image is
// assigned on success alone; after a cancel or a failed snap it still holds what it had before.
bool Cprojector_base::snapPicture(cv::Mat& image, const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    // Asked here, after the frame's sync wait in which an Abort arrives, so no further frame is shown.
    if (stopRequested && stopRequested()) {
        qCDebug(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: capture cancelled before %2").arg(projectorNumber).arg(name);
        return failWith(QStringLiteral("cancelled before %1").arg(name));
    }
    // A missing camera yields a null QImage, which ends in the same failure branch as a picture
    // that could not be taken.
    const QImage picture = camera ? camera->snap(file, true) : QImage();
    cv::Mat grey = picture.isNull() ? cv::Mat() : ImagingTools::QImageToGrayMat(picture);
    if (grey.empty())
        return failWith((simulation ? QStringLiteral("the stored picture %1 could not be read")
                                    : QStringLiteral("the camera gave no picture for %1"))
                            .arg(name));
    image = grey;
    return true;
}

bool Cprojector_base::snapBlackImage(cv::Mat& image, QString file, int timeout)
{
    const std::shared_ptr<RemoteProjector> projector = captureOutput("snapBlackImage");
    if (!projector)
        return false;
    projector->clear(0, 0, 0);
    // A real camera needs the black frame swapped in and the sync wait finished before the snap,
    // or it would still see the previous frame. In simulation the picture comes from disk, so both
    // are skipped.
    if (!simulation) {
        projector->bufferSwapRequest();
        waitForDisplaySync(timeout);
    }
    return snapPicture(image, file);
}

// Shows all dots in one frame, where takeGraycodeImages passes false for the fourth argument and
// steps through the bits. The callers use style 0 for the dot picture and style 1 for the ring
// picture. The image is left alone on failure.
bool Cprojector_base::snapDotImage(cv::Mat& image, QString file, int timeout, cv::Mat dotMask, int style)
{
    const std::shared_ptr<RemoteProjector> projector = captureOutput("snapDotImage");
    if (!projector)
        return false;
    projectDotPattern(*projector, 0, true, true, dotRadius, dotMask, style);
    if (!simulation)
        waitForDisplaySync(timeout);
    return snapPicture(image, file);
}

// Projects and photographs one plane per code bit, columns first and rows after them. It stops at
// the first picture that fails and leaves the planes taken so far in grid, so the caller has to
// drop them.
bool Cprojector_base::takeGraycodeImages(Cgraycode& grid, cv::Mat dotMask, QString folder, int timeout)
{
    const std::shared_ptr<RemoteProjector> projector = captureOutput("takeGraycodeImages");
    if (!projector)
        return false;
    const QDir dir(folder);
    const auto take = [&](int bit, bool xAxis, int plane) {
        projectDotPattern(*projector, bit, xAxis, false, dotRadius, dotMask, 0);
        waitForDisplaySync(timeout);
        cv::Mat picture;
        if (!snapPicture(picture, dir.filePath(QStringLiteral("img_%1.jpg").arg(plane))))
            return false;
        grid.codeImages[plane] = picture;
        return true;
    };
    for (int i = 0; i < grid.columnBits; ++i)
        if (!take(i, true, i))
            return false;
    // Row bits count from 0 again while the plane number runs on. With 5 column bits, row bit 2
    // becomes plane 7 and is stored as img_7.jpg; loadGraycodeImages depends on this numbering.
    for (int j = 0; j < grid.rowBits; ++j)
        if (!take(j, false, grid.columnBits + j))
            return false;
    return true;
}

// Fills the same plane numbers as takeGraycodeImages, but from the files of an earlier capture.
// One missing or unreadable file fails the whole set, because a dot's code needs every bit; planes
// already read stay in grid for the caller to drop.
bool Cprojector_base::loadGraycodeImages(Cgraycode& grid, QString folder)
{
    const QDir dir(folder);
    for (int n = 0; n < grid.columnBits + grid.rowBits; ++n) {
        const QString file = dir.filePath(QStringLiteral("img_%1.jpg").arg(n));
        const cv::Mat picture
            = QFileInfo(file).isFile() ? ImagingTools::imRead(file, cv::IMREAD_GRAYSCALE) : cv::Mat();
        if (picture.empty()) {
            qCWarning(lcWorkflow) << "Error loading gray code image.";
            return failWith(
                QStringLiteral("the stored picture %1 could not be read").arg(QFileInfo(file).fileName()));
        }
        grid.codeImages[n] = picture;
    }
    return true;
}

// Draws a cross and a "row, column" label for each dot that passes the filters. The Mat is passed
// by value but shares its pixels with the caller's, so callers hand in a clone. The two flags say
// whether the outlier and confidence marks count; a filter that did not run must not hide dots.
void Cprojector_base::writeMarkerImage(
    const Matrix<DotCell>& grid, QString folder, cv::Mat image, bool useOutlierFlag, bool useConfidenceFlag)
{
    const cv::Scalar white = cv::Scalar::all(255);
    for (unsigned int row = 0; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column) {
            const DotCell cell = grid(row, unsigned(column));
            if (cell.imagePoints.empty() || !cell.unique)
                continue;
            if ((useOutlierFlag && cell.outlier) || (useConfidenceFlag && !cell.valid))
                continue;
            const cv::Vec2d p = cell.imagePoints.front();
            const std::string label = std::to_string(row) + ", " + std::to_string(column);
            // The label sits 10 pixels right of and below the dot: a dot at (100.6, 50.2) gets its
            // cross at (101, 50) and its text at (111, 60).
            cv::putText(image, label, cv::Point(int(std::lround(p[0] + 10)), int(std::lround(p[1] + 10))),
                cv::FONT_HERSHEY_SCRIPT_SIMPLEX, 0.3, white, 1, cv::LINE_8);
            cv::drawMarker(image, cv::Point(int(std::lround(p[0])), int(std::lround(p[1]))), white,
                cv::MARKER_CROSS, 10, 1, cv::LINE_8);
        }
    ImagingTools::imWrite(QDir(folder).filePath(QStringLiteral("ImageMarker.jpg")), image);
}

// Replacing the whole struct drops pictures, mask and the captured flag in one step, so the flag
// cannot outlive the pictures it describes.
void Cprojector_base::releaseDetectionImages()
{
    heldImages = detectionImages();
    heldFolder.clear();
}

void Cprojector_base::removeDebugImages(QString folder)
{
    QDir dir(folder);
    for (const char* name : kDebugImages)
        if (dir.exists(QString::fromLatin1(name)))
            dir.remove(QString::fromLatin1(name));
}

// Takes every jpg and tif, hidden ones included. A mask.png in the folder survives because of its
// extension, and cameraMask reads it after the capture.
void Cprojector_base::removeCaptureImages(QString folder)
{
    QDir dir(folder);
    for (const QString& name :
        dir.entryList({ QStringLiteral("*.jpg"), QStringLiteral("*.tif") }, QDir::Files | QDir::Hidden))
        dir.remove(name);
}

void Cprojector_base::prepareCaptureFolder(const QString& folder, int position)
{
    if (QFileInfo(folder).isDir()) {
        removeDebugImages(folder);
        // Simulated captures read the stored pictures back; only a camera replaces them.
        if (!simulation)
            removeCaptureImages(folder);
    } else {
        QDir().mkpath(folder);
    }
    qCDebug(lcWorkflow).nospace() << "Projector: " << projectorNumber << " Position: " << position;
}

// Runs a full capture and, if process is set, the decoding. With process false it returns true
// once the pictures are collected, leaving them in heldImages and graycode. count may be null; it
// is written on success and set to 0 when dots were found but none is valid, while other failures
// leave it untouched.
bool Cprojector_base::takeAndProcessDotGraycode(
    int position, unsigned int calibrationMode, bool process, int* count, bool tarvik)
{
    lastFailure.clear();
    const std::shared_ptr<RemoteProjector> projector = captureOutput("takeAndProcessDotGraycode");
    if (!projector)
        return failWith(
            camera ? QStringLiteral("it has no output") : QStringLiteral("no camera is selected"));
    // The model stays alive for the whole capture even if the camera is given another one meanwhile.
    const std::shared_ptr<CameraCalibration> model = camera->calibration;
    const QString folder = dotCaptureFolder(position, tarvik);
    const QDir dir(folder);
    const int timeout = syncTimeout();
    const cv::Mat dotMask = readDotMask(position, tarvik);
    // The grid is laid out before the folder is prepared, so a layout that fails leaves the stored
    // pictures in place.
    if (!layoutDotGrid(*projector, tarvik)) {
        dropDotGrid();
        return false;
    }
    prepareCaptureFolder(folder, position);

    // Pictures held by a fast capture belong to the folder they were taken for; another position's
    // must not pass for this one's.
    if (heldImages.captured && heldFolder != folder) {
        qCDebug(lcWorkflow).noquote() << QStringLiteral("Projector %1: dropping the pictures held for %2")
                                             .arg(projectorNumber)
                                             .arg(heldFolder);
        releaseDetectionImages();
    }
    // Mode 2 alone needs the additional ring picture.
    const bool rings = calibrationMode == 2;
    if (!heldImages.captured) {
        // The pictures go straight into heldImages, but captured is not set here. A sequence
        // broken off halfway is therefore taken anew by the next run instead of being reused.
        if (!snapBlackImage(heldImages.black, dir.filePath(QStringLiteral("ImageBlack.tif")), timeout))
            return false;
        if (!snapDotImage(
                heldImages.points, dir.filePath(QStringLiteral("ImageAllPoints.tif")), timeout, dotMask, 0))
            return false;
        if (rings
            && !snapDotImage(
                heldImages.rings, dir.filePath(QStringLiteral("ImageAllRings.tif")), timeout, dotMask, 1))
            return false;
        heldFolder = folder;
    } else {
        // Outside simulation prepareCaptureFolder has just deleted the tif files, so the held
        // pictures are written back to keep the folder complete.
        ImagingTools::imWrite(dir.filePath(QStringLiteral("ImageBlack.tif")), heldImages.black);
        ImagingTools::imWrite(dir.filePath(QStringLiteral("ImageAllPoints.tif")), heldImages.points);
        if (rings)
            ImagingTools::imWrite(dir.filePath(QStringLiteral("ImageAllRings.tif")), heldImages.rings);
    }

    const bool planes = simulation ? loadGraycodeImages(graycode, folder)
                                   : takeGraycodeImages(graycode, dotMask, folder, timeout);
    if (!planes) {
        releaseDetectionImages();
        dropCodeImages();
        return false;
    }
    projector->clear(0, 0, 0);
    projector->bufferSwapRequest();
    qCDebug(lcWorkflow) << "Images collected.";
    if (!process)
        return true;

    try {
        qCDebug(lcWorkflow) << "Processing...";
        heldImages.mask = cameraMask(position, folder, tarvik);
        const int expected = dotCount[0] * dotCount[1];
        const detectionResult result = findPoints(folder, heldImages, detection, expected, debugImages);
        // Four images are required because index 3 serves below as the reference image and as the
        // background of the marker picture.
        if (!result.success || result.points.empty() || result.images.size() < 4) {
            releaseDetectionImages();
            dropCodeImages();
            return failWith(noDotsFound(expected));
        }
        graycode.referenceImage = result.images[3];
        std::vector<cv::Vec3i> assignments;
        graycode.sort(result.points, assignments);
        graycode.maskPoints(dotMask);
        graycode.makePointsUnique();
        // The switches sor and confidence decide which filters run and are then passed to the
        // count and to the marker picture, so both judge dots by the marks that were really
        // computed. A missing kestrel or model switches its filter off.
        const bool sor = kestrel && kestrel->SOR;
        if (sor) {
            graycode.calculateMeanDistances();
            graycode.SORfilter(kestrel->SIGMA);
        }
        const bool confidence = model && model->useConfidence;
        if (confidence)
            graycode.confidenceFilter(camera);
        const int valid = graycode.countValidPoints(sor, confidence);
        const int active = getNumbersOfMaskPoints(position, tarvik);
        qCDebug(lcWorkflow).nospace() << "Result: " << valid << " of " << active << " points detected";
        // Finding dots is not enough: if no code could be decoded the run fails, and the message
        // gives both the number found and the number the mask leaves active.
        if (valid == 0) {
            releaseDetectionImages();
            dropCodeImages();
            if (count)
                *count = 0;
            return failWith(
                QStringLiteral("%1 dots found in ImageAllPoints.tif, but none of them was decoded "
                               "valid from the code pictures (%2 expected)")
                    .arg(result.points.size())
                    .arg(active));
        }
        // referenceImage shares its pixels with result.images[3]; the clone keeps crosses and
        // labels out of it.
        writeMarkerImage(*graycode.grid, folder, result.images[3].clone(), sor, confidence);
        releaseDetectionImages();
        dropCodeImages();
        if (count)
            *count = valid;
        return true;
    } catch (...) {
        sorel::warnCaughtException(lcWorkflow, QStringLiteral("Processing error"));
        qCWarning(lcWorkflow) << "Processing error, found no points.";
        releaseDetectionImages();
        dropCodeImages();
        return failWith(QStringLiteral("the pictures could not be processed"));
    }
}

// Checks quickly whether an earlier result still holds, without projecting the code planes again.
// It succeeds when the number of detected dots, the number of valid dots and previousCount are all
// equal and at least 1.
bool Cprojector_base::fastDotTarvik(int position, int previousCount, unsigned int calibrationMode)
{
    lastFailure.clear();
    const std::shared_ptr<RemoteProjector> projector = captureOutput("fastDotTarvik");
    if (!projector)
        return failWith(
            camera ? QStringLiteral("it has no output") : QStringLiteral("no camera is selected"));
    const std::shared_ptr<CameraCalibration> model = camera->calibration;
    const QString folder = dotCaptureFolder(position, true);
    const QDir dir(folder);
    const int timeout = syncTimeout();
    if (!layoutDotGrid(*projector, true)) {
        dropDotGrid();
        return false;
    }
    const cv::Mat dotMask = readDotMask(position, true);

    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(folder);
    } else if (!simulation) {
        // These three files alone are removed. The img_ files of the earlier full capture must
        // remain, since loadGraycodeImages reads them below.
        for (const char* name : { "ImageBlack.tif", "ImageAllPoints.tif", "ImageAllRings.tif" })
            QFile::remove(dir.filePath(QString::fromLatin1(name)));
    }
    qCDebug(lcWorkflow).nospace() << "Projector: " << projectorNumber << " on Position: " << position;

    // New pictures replace whatever was held, so the held set is always of one folder.
    releaseDetectionImages();
    if (!snapBlackImage(heldImages.black, dir.filePath(QStringLiteral("ImageBlack.tif")), timeout))
        return false;
    if (!snapDotImage(
            heldImages.points, dir.filePath(QStringLiteral("ImageAllPoints.tif")), timeout, dotMask, 0))
        return false;
    if (calibrationMode == 2
        && !snapDotImage(
            heldImages.rings, dir.filePath(QStringLiteral("ImageAllRings.tif")), timeout, dotMask, 1))
        return false;
    // If a code picture is missing the run ends before captured is set, so the new detection
    // pictures are not offered for reuse.
    if (!loadGraycodeImages(graycode, folder)) {
        dropCodeImages();
        return false;
    }
    projector->clear(0, 0, 0);
    qCDebug(lcWorkflow) << "Images collected.";
    qCDebug(lcWorkflow) << "Processing...";
    // From here on every failure keeps the held pictures, and a full run for this folder can go on
    // from them. Success releases them at the end.
    heldImages.captured = true;
    heldFolder = folder;

    try {
        heldImages.mask = cameraMask(position, folder, true);
        const int expected = dotCount[0] * dotCount[1];
        const detectionResult result = findPoints(folder, heldImages, detection, expected, debugImages);
        if (!result.success || result.points.empty() || result.images.size() < 4) {
            dropCodeImages();
            return failWith(noDotsFound(expected));
        }
        graycode.referenceImage = result.images[3];
        std::vector<cv::Vec3i> assignments;
        graycode.sort(result.points, assignments);
        graycode.makePointsUnique();
        const bool sor = kestrel && kestrel->SOR;
        if (sor) {
            graycode.calculateMeanDistances();
            graycode.SORfilter(kestrel->SIGMA);
        }
        const bool confidence = model && model->useConfidence;
        if (confidence)
            graycode.confidenceFilter(camera);
        const int valid = graycode.countValidPoints(sor, confidence);
        const int detected = int(result.points.size());
        qCDebug(lcWorkflow).nospace() << "Point count detected / valid / previous: " << detected << "/"
                                      << valid << "/" << previousCount;
        // With previousCount 200, finding 200 dots of which 199 are valid fails, and so does 201
        // found and 201 valid. The grid is kept in either case, and the code pictures are dropped.
        if (detected != valid || valid != previousCount || detected < 1) {
            dropCodeImages();
            return failWith(
                QStringLiteral("%1 dots found in ImageAllPoints.tif, %2 of them valid, %3 expected")
                    .arg(detected)
                    .arg(valid)
                    .arg(previousCount));
        }
        // Mode 3 draws on image 1 and the other modes on image 3; the size check above covers both
        // indices.
        writeMarkerImage(
            *graycode.grid, folder, result.images[calibrationMode == 3 ? 1 : 3].clone(), sor, confidence);
        dropCodeImages();
        releaseDetectionImages();
        return true;
    } catch (...) {
        sorel::warnCaughtException(lcWorkflow, QStringLiteral("Processing error"));
        qCWarning(lcWorkflow) << "Processing error, found no points.";
        dropCodeImages();
        return failWith(QStringLiteral("the pictures could not be processed"));
    }
}
