#include "CaptureFolders.h"

#include "core/structuredlight/Cgraycode.h"

#include <QDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>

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
    if (!QDir().mkpath(folder))
        return false;
    Cgraycode grid;
    const int radius = 20;
    grid.buildProjektion({ kProjector.width, kProjector.height }, { 0, 0 }, { 0, 0 }, radius, { 25, 15 });
    const auto pattern = [&](const std::function<bool(const DotCell&)>& lit, bool rings) {
        cv::Mat image(kProjector, CV_8UC1, cv::Scalar(0));
        for (unsigned row = 0; row < unsigned(grid.rows); ++row)
            for (unsigned column = 0; column < grid.columns; ++column) {
                const DotCell cell = (*grid.grid)(row, column);
                if (!lit(cell))
                    continue;
                cv::circle(image, { cell.x, cell.y }, radius, cv::Scalar(255), cv::FILLED);
                if (rings)
                    cv::circle(image, { cell.x, cell.y }, (2 * radius) / 3, cv::Scalar(0), cv::FILLED);
            }
        return image;
    };
    unsigned frame = 0;
    const auto frameOf = [&](const cv::Mat& projector) { return renderFrame(projector, cam, ++frame); };
    bool ok = write(
        folder, QStringLiteral("ImageBlack.tif"), frameOf(cv::Mat(kProjector, CV_8UC1, cv::Scalar(0))));
    ok = ok
        && write(folder, QStringLiteral("ImageAllPoints.tif"),
            frameOf(pattern([](const DotCell&) { return true; }, false)));
    if (withRings)
        ok = ok
            && write(folder, QStringLiteral("ImageAllRings.tif"),
                frameOf(pattern([](const DotCell&) { return true; }, true)));
    for (int b = 0; b < grid.columnBits; ++b)
        ok = ok
            && write(folder, QStringLiteral("img_%1.jpg").arg(b),
                frameOf(pattern([b](const DotCell& c) { return (c.columnCode >> b) & 1; }, false)));
    for (int b = 0; b < grid.rowBits; ++b)
        ok = ok
            && write(folder, QStringLiteral("img_%1.jpg").arg(grid.columnBits + b),
                frameOf(pattern([b](const DotCell& c) { return (c.rowCode >> b) & 1; }, false)));
    return ok;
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
