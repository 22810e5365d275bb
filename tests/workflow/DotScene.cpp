/*
 * Draws a dot grid as projector pictures, sends each one through a camera rendering and writes the
 * frames under the file names of a dot capture. The member writeCapture only binds this scene's
 * camera and projector size to the static one, which does the drawing and saving. toCamera applies
 * the camera's homography to single points, which tells where a dot of the written pictures should
 * be found.
 */
#include "DotScene.h"

#include <QDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

DotScene DotScene::standard()
{
    DotScene scene;
    scene.camera.size = cv::Size(2448, 2048);
    const double a = 3.0 * CV_PI / 180.0;
    const double s = 1.15;
    // Turned by 3 degrees, scaled, with a slight perspective so that the dots are not all alike.
    const cv::Matx33d affine(
        s * std::cos(a), -s * std::sin(a), 150.0, s * std::sin(a), s * std::cos(a), 300.0, 0, 0, 1);
    // The last row makes the divisor 1 + 2e-5 x - 1e-5 y, which is 1.0384 at projector pixel
    // (1920, 0) and 0.9892 at (0, 1080).
    const cv::Matx33d perspective(1, 0, 0, 0, 1, 0, 2e-5, -1e-5, 1);
    scene.camera.projectorToCamera = affine * perspective;
    scene.camera.supersample = 3;
    scene.camera.blurSigma = 1.2;
    scene.camera.noiseSigma = 2.0;
    return scene;
}

// The division by the third coordinate applies the perspective. In the standard scene projector
// pixel (0, 0) lands on (150, 300), the translation of the affine part.
cv::Vec2d DotScene::toCamera(double x, double y) const
{
    const cv::Vec3d h = camera.projectorToCamera * cv::Vec3d(x, y, 1.0);
    return cv::Vec2d(h[0] / h[2], h[1] / h[2]);
}

void DotScene::writeCapture(
    const Cgraycode& layout, int radius, bool rings, const QString& folder, const cv::Mat& dotMask) const
{
    writeCapture(
        layout, projector, radius, rings, folder,
        [this](const cv::Mat& image, unsigned seed) { return renderFrame(image, camera, seed); }, dotMask);
}

void DotScene::writeCapture(const Cgraycode& layout, cv::Size projector, int radius, bool rings,
    const QString& folder, const std::function<cv::Mat(const cv::Mat&, unsigned)>& render,
    const cv::Mat& dotMask)
{
    QDir().mkpath(folder);
    const QDir dir(folder);
    const Matrix<DotCell>& grid = *layout.grid;
    const auto picture = [&](auto lit, int style) {
        cv::Mat image = cv::Mat::zeros(projector, CV_8UC1);
        for (unsigned row = 0; row < grid.rowCount(); ++row)
            for (int column = 0; column < grid.columnCount(); ++column) {
                // The mask is read as 8-bit values by grid row and column, not by projector pixel.
                if (!dotMask.empty() && dotMask.at<uchar>(int(row), column) != 0)
                    continue;
                const DotCell cell = grid(row, unsigned(column));
                if (!lit(cell))
                    continue;
                cv::circle(image, { cell.x, cell.y }, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8);
                // A ring is the full disc with a black disc of two thirds of its radius on top.
                // Integer division gives 13 for radius 20, so 7 pixels stay lit.
                if (style == 1)
                    cv::circle(
                        image, { cell.x, cell.y }, (2 * radius) / 3, cv::Scalar(0), cv::FILLED, cv::LINE_8);
            }
        return image;
    };
    // The seed counts up with each saved frame, so frames get different seeds while a second run
    // repeats them. The optional ring picture takes one too and shifts those of the bit pictures
    // by one.
    unsigned seed = 1;
    const auto save = [&](const char* name, const cv::Mat& image, bool jpeg) {
        const cv::Mat frame = render(image, seed++);
        const std::vector<int> quality { cv::IMWRITE_JPEG_QUALITY, 95 };
        cv::imwrite(dir.filePath(QString::fromLatin1(name)).toStdString(), frame,
            jpeg ? quality : std::vector<int>());
    };
    save("ImageBlack.tif", cv::Mat::zeros(projector, CV_8UC1), false);
    save("ImageAllPoints.tif", picture([](const DotCell&) { return true; }, 0), false);
    if (rings)
        save("ImageAllRings.tif", picture([](const DotCell&) { return true; }, 1), false);
    for (int bit = 0; bit < layout.columnBits; ++bit)
        save(QStringLiteral("img_%1.jpg").arg(bit).toLatin1().constData(),
            picture([bit](const DotCell& c) { return ((c.columnCode >> bit) & 1) != 0; }, 0), true);
    // Row bits continue the numbering after the column bits: with five column bits, row bit 0 goes
    // to img_5.jpg.
    for (int bit = 0; bit < layout.rowBits; ++bit)
        save(QStringLiteral("img_%1.jpg").arg(layout.columnBits + bit).toLatin1().constData(),
            picture([bit](const DotCell& c) { return ((c.rowCode >> bit) & 1) != 0; }, 0), true);
}
