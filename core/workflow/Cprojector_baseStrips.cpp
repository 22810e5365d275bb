/*
 * Scans a scene with striped Gray code patterns and writes the resulting point cloud to a PCD
 * file. Black and white pictures come first, because every stripe picture has the black one
 * subtracted and the white one can stand in for inverse pictures. Stripes are then shown for both
 * directions, decoded into index maps and evaluated into correspondences. On request the result is
 * also reduced to the dot grid, which writeResultToDatabase can store later. The working pictures
 * live in stripes until releaseScanState empties it.
 */
#include "Cprojector_base.h"

#include "core/output/RemoteProjector.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/core.hpp>

#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <exception>

namespace {

// Indexed by direction: 0 codes the projector's height with horizontal bars, 1 its width with
// vertical ones.
const char* const kDirectionNames[2] = { "Hor", "Ver" };

} // namespace

// Empties the correspondence cloud but keeps the object, so the next scan can fill it again. The
// stripe grid is not touched.
void Cprojector_base::releaseScanState()
{
    if (stripes.correspondences)
        stripes.correspondences->clear();
    stripes.clearCodeImages();
    stripes.whiteImage.release();
    stripes.blackImage.release();
    stripes.resultImage.release();
}

// With process false the scan returns true after the last picture, and the planes stay in stripes.
// Otherwise true means that the cloud was written and, if wanted, the dot grid filled.
bool Cprojector_base::takeAndProcessStripGraycode(
    int position, TStructuredLightSetting& settings, bool process)
{
    lastFailure.clear();
    const std::shared_ptr<RemoteProjector> projector = captureOutput("takeAndProcessStripGraycode");
    if (!projector)
        return failWith(
            camera ? QStringLiteral("it has no output") : QStringLiteral("no camera is selected"));
    // Nothing of the scan may escape to the command that called it: every failure, the cloud writer's
    // included, ends as false with the scan state released.
    try {
        const QString scanFolder = QDir(path.pict).filePath(
            QStringLiteral("gray_prj_%1_pos_%2").arg(projectorNumber).arg(position));
        const QString dotFolder = dotCaptureFolder(position, false);
        const QDir scan(scanFolder);
        const int timeout = syncTimeout();

        const int width = projector->getWidth();
        const int height = projector->getHeight();
        // Height comes before width, in the same order as the direction index used for usedBits
        // and the stripe planes.
        stripes.setParameter({ height, width }, settings.lineWidth, settings.type);
        stripes.buildProjection(dotCount);

        if (QFileInfo(scanFolder).isDir()) {
            removeDebugImages(scanFolder);
            if (!simulation)
                removeCaptureImages(scanFolder);
        } else {
            QDir().mkpath(scanFolder);
        }
        qCDebug(lcWorkflow).nospace()
            << "Taking images for Projector: " << projectorNumber << " on Position: " << position;

        cv::Mat black;
        if (!snapBlackImage(black, scan.filePath(QStringLiteral("black.tif")), timeout))
            return false;
        projector->drawRectangle(0, 0, width, height);
        if (!simulation) {
            projector->bufferSwapRequest();
            waitForDisplaySync(timeout);
        }
        cv::Mat white;
        if (!snapPicture(white, scan.filePath(QStringLiteral("white.tif"))))
            return false;
        cv::Mat contrast;
        // Removing the black picture leaves the light added by the projector: white 180 and black
        // 20 give 160. cv::subtract saturates, so a pixel that came out darker than black becomes
        // 0 instead of wrapping round.
        cv::subtract(white, black, contrast);
        stripes.whiteImage = contrast;
        stripes.blackImage = black;

        // k counts from 1. With three planes present, k = 4 appends a fourth, while k = 2
        // overwrites index 1, so planes left by an unprocessed scan are replaced and not added to.
        const auto store = [](std::vector<cv::Mat>& planes, int k, const cv::Mat& image) {
            if (int(planes.size()) < k)
                planes.push_back(image);
            else
                planes[size_t(k - 1)] = image;
        };
        // Draws each run of the plane as one bar across the full width or height, then swaps and
        // waits, so the pattern is on display before the next snap.
        const auto show = [&](int direction, const std::vector<bool>& plane) {
            projector->clear(0, 0, 0);
            for (const GraycodeStripes::Run& run : GraycodeStripes::drawInstructionFromVector(plane)) {
                if (direction == 0)
                    projector->drawRectangle(0, run.first, width, run.second);
                else
                    projector->drawRectangle(run.first, 0, run.second, height);
            }
            projector->bufferSwapRequest();
            waitForDisplaySync(timeout);
        };
        for (int direction = 0; direction < 2; ++direction) {
            const int size = direction == 0 ? height : width;
            const int planes = int(stripes.usedBits[direction]);
            const QString name = QString::fromLatin1(kDirectionNames[direction]);
            for (int k = 1; k <= planes; ++k) {
                // Type 1 has its own pattern, and the decoder chosen further down tests the same
                // setting. The two choices must be changed together.
                std::vector<bool> plane = settings.type == 1
                    ? GraycodeStripes::graycodeVector_XOR04(size, k, planes)
                    : GraycodeStripes::graycodeVector(size, k);
                show(direction, plane);
                cv::Mat frame;
                if (!snapPicture(
                        frame, scan.filePath(QStringLiteral("Graycode%1_%2.tif").arg(name).arg(k)))) {
                    releaseScanState();
                    return false;
                }
                cv::Mat normal;
                cv::subtract(frame, black, normal);
                store(stripes.stripeImages[size_t(direction)], k, normal);
                cv::Mat inverse;
                if (settings.inverse) {
                    // The flip turns every lit stripe dark and the other way round. It changes
                    // plane in place, which is fine as the normal pattern has already been
                    // photographed.
                    plane.flip();
                    show(direction, plane);
                    if (!snapPicture(
                            frame, scan.filePath(QStringLiteral("Graycode%1Inv_%2.tif").arg(name).arg(k)))) {
                        releaseScanState();
                        return false;
                    }
                    cv::subtract(frame, black, inverse);
                } else {
                    // Without a second picture the inverse is estimated as the light missing from
                    // the full white: contrast 160 and normal 150 leave 10. This halves the number
                    // of stripe pictures.
                    cv::subtract(contrast, normal, inverse);
                }
                store(stripes.inverseImages[size_t(direction)], k, inverse);
            }
        }
        qCDebug(lcWorkflow) << "Images collected.";
        if (!process)
            return true;

        qCDebug(lcWorkflow) << "Processing...";
        const auto read = [](const QString& file) {
            return QFileInfo(file).isFile() ? ImagingTools::imRead(file, cv::IMREAD_GRAYSCALE) : cv::Mat();
        };
        cv::Mat mask = ImagingTools::combineMask(read(QDir(dotFolder).filePath(QStringLiteral("mask.png"))),
            read(QDir(path.pos).filePath(QStringLiteral("mask_%1.png").arg(position))))
                           .clone();
        if (settings.type == 1)
            stripes.decode_XOR04(settings.threshold, mask);
        else
            stripes.decode(settings.threshold, mask);
        // Smoothing has to come before evaluateIndexMaps, so that the evaluation works on the
        // filtered maps.
        if (settings.medianFilter)
            stripes.medianFilterIndexMaps();
        stripes.evaluateIndexMaps();

        const QString cloudFile
            = QDir(path.gray).filePath(QStringLiteral("scan_%1_%2.pcd").arg(projectorNumber).arg(position));
        // The writer can report trouble in two ways, by a nonzero result handled here or by a
        // pcl::IOException caught below. encodeName turns the path into the encoding the file
        // system expects.
        if (pcl::io::savePCDFileBinaryCompressed(
                QFile::encodeName(cloudFile).toStdString(), *stripes.correspondences)
            != 0) {
            qCWarning(lcWorkflow).noquote()
                << QStringLiteral("Projector %1: the scan cloud could not be written to %2")
                       .arg(projectorNumber)
                       .arg(cloudFile);
            releaseScanState();
            return failWith(QStringLiteral("the scan cloud %1 could not be written").arg(cloudFile));
        }

        ImagingTools::imWrite(scan.filePath(QStringLiteral("Result.tif")), stripes.resultImage);
        const std::vector<cv::Mat>& rowsPlanes = stripes.stripeImages[0];
        const std::vector<cv::Mat>& columnPlanes = stripes.stripeImages[1];
        // back() must not be called on an empty vector, so the check picture is skipped if either
        // direction has no planes.
        if (!rowsPlanes.empty() && !columnPlanes.empty()) {
            cv::Mat check;
            cv::absdiff(rowsPlanes.back(), columnPlanes.back(), check);
            ImagingTools::imWrite(scan.filePath(QStringLiteral("ResultCheck.jpg")), check);
        }

        // Nothing is written to the database here; the cells are copied into the dot grid, where
        // writeResultToDatabase finds them.
        if (settings.inDatabase && stripes.grid) {
            stripes.downsample2GrayCodeMatrix();
            stripes.maskPoints(readDotMask(position, false));
            const Matrix<DotCell>& cells = *stripes.grid;
            // The cells land in a dot grid of their own size, laid out here when it has none or another.
            if (!graycode.gridReady || !graycode.grid || graycode.grid->rowCount() != cells.rowCount()
                || graycode.grid->columnCount() != cells.columnCount()) {
                // The sizes are compared again after the layout, since the copy below uses the row
                // and column numbers of cells for both grids.
                if (!layoutDotGrid(*projector, false) || graycode.grid->rowCount() != cells.rowCount()
                    || graycode.grid->columnCount() != cells.columnCount()) {
                    dropDotGrid();
                    releaseScanState();
                    return false;
                }
            }
            for (unsigned int row = 0; row < cells.rowCount(); ++row)
                for (int column = 0; column < cells.columnCount(); ++column) {
                    const DotCell cell = cells(row, unsigned(column));
                    // A reference, unlike cell, so the assignments below land in the dot grid
                    // itself.
                    DotCell& dot = (*graycode.grid)(row, unsigned(column));
                    dot.imagePoints = cell.imagePoints;
                    dot.x = cell.x;
                    dot.y = cell.y;
                }
        }
        qCDebug(lcWorkflow) << "Finished processing images.";
        releaseScanState();
        return true;
    } catch (const pcl::IOException& e) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: the scan cloud could not be written: %2")
                   .arg(projectorNumber)
                   .arg(QString::fromLocal8Bit(e.what()));
    } catch (const std::exception& e) {
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: stripe scan failed: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLocal8Bit(e.what()));
    } catch (const char* text) {
        // A thrown string literal is no std::exception and needs a handler of its own to get its
        // text into the log.
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Projector %1: stripe scan failed: %2")
                                               .arg(projectorNumber)
                                               .arg(QString::fromLatin1(text));
    } catch (...) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: stripe scan failed").arg(projectorNumber);
    }
    // lastFailure was cleared at the start, so any text in it now comes from this scan. A more
    // precise reason already recorded is kept, and the general one fills the gap.
    if (lastFailure.isEmpty())
        failWith(QStringLiteral("the stripe scan failed"));
    releaseScanState();
    return false;
}
