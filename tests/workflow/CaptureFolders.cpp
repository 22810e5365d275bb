/*
 * Writes synthetic camera images of projected patterns to a folder, either a dot grid capture or a
 * stripe scan in two directions. The camera model comes from one function with fixed geometry,
 * blur and noise, where just the seed varies, and is passed to either writer. Both writers report
 * through their return value whether the images are there.
 */
#include "CaptureFolders.h"

#include "DotScene.h"
#include "core/structuredlight/Cgraycode.h"

#include <QDir>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace capturefolders {

namespace {

const cv::Size kProjector(1920, 1080);

bool write(const QString& folder, const QString& name, const cv::Mat& image)
{
    std::vector<int> parameters;
    if (name.endsWith(QLatin1String(".jpg")))
        parameters = { cv::IMWRITE_JPEG_QUALITY, 95 };
    return cv::imwrite(QDir(folder).filePath(name).toStdString(), image, parameters);
}

} // namespace

StripeCamera camera(unsigned seed)
{
    StripeCamera c;
    c.size = cv::Size(1920, 1080);
    const double a = 3.0 * CV_PI / 180.0;
    const double scale = 0.8;
    // Rotates by 3 degrees, scales by 0.8, shifts and adds slight perspective. The far projector
    // corner (1920, 1080) has the divisor 1.0492 and lands near (1638, 956), still inside the
    // camera image.
    c.projectorToCamera = cv::Matx33d(scale * std::cos(a), -scale * std::sin(a), 230.0, scale * std::sin(a),
        scale * std::cos(a), 60.0, 0.00002, 0.00001, 1);
    c.supersample = 2;
    c.blurSigma = 0.8;
    c.noiseSigma = 1.5;
    c.seed = seed;
    return c;
}

bool writeDotCapture(const QString& folder, const StripeCamera& cam, bool withRings)
{
    Cgraycode grid;
    grid.buildProjektion({ kProjector.width, kProjector.height }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
    DotScene scene;
    scene.camera = cam;
    scene.writeCapture(grid, 20, withRings, folder);
    // Success is judged by the presence of this one image.
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("img_8.jpg")));
}

bool writeStripScan(
    const QString& folder, const StripeCamera& cam, int lineWidth, int codeType, bool withInverse)
{
    if (!QDir().mkpath(folder))
        return false;
    const StripeScan scan = renderStripeScan(kProjector, lineWidth, codeType, withInverse, cam);
    bool ok = write(folder, QStringLiteral("black.tif"), scan.black);
    ok = ok && write(folder, QStringLiteral("white.tif"), scan.white);
    const char* names[2] = { "Hor", "Ver" };
    for (int d = 0; d < 2; ++d) {
        // File numbers start at 1, so the first frame of direction 0 becomes GraycodeHor_1.tif.
        // Once a write fails, ok stays false and the remaining images are skipped.
        for (size_t k = 0; k < scan.frames[d].size(); ++k)
            ok = ok
                && write(folder, QStringLiteral("Graycode%1_%2.tif").arg(QLatin1String(names[d])).arg(k + 1),
                    scan.frames[d][k]);
        for (size_t k = 0; k < scan.inverses[d].size(); ++k)
            ok = ok
                && write(folder,
                    QStringLiteral("Graycode%1Inv_%2.tif").arg(QLatin1String(names[d])).arg(k + 1),
                    scan.inverses[d][k]);
    }
    return ok;
}

} // namespace capturefolders
