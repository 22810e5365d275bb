/*
 * Turns what a graphics view shows into pixel positions that a test can compare exactly. A grab of
 * the viewport is searched for one colour, and the points found are matched against the expected
 * cross shape. Separately, a flat grey picture can be written to disk as input.
 */
#include "PictureProbe.h"

#include <QDir>
#include <QGraphicsView>
#include <QPixmap>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <set>

namespace pictureprobe {

QImage grabViewport(QGraphicsView& view)
{
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

std::vector<QPoint> pixelsOf(const QImage& image, QColor colour)
{
    std::vector<QPoint> found;
    const QRgb wanted = colour.rgb();
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb needs a 32-bit image, such as the RGB32 one from grabViewport.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask leaves out the alpha byte, so only red, green and blue must match.
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffffu) == (wanted & 0xffffffu))
                found.emplace_back(x, y);
    }
    return found;
}

bool isCrossAt(const std::vector<QPoint>& pixels, QPoint centre, QString* why)
{
    std::set<std::pair<int, int>> expected;
    // Both arms reach 4 pixels each way and share the centre, which the set keeps once: 9 + 9 - 1
    // = 17 points.
    for (int d = -4; d <= 4; ++d) {
        expected.insert({ centre.x() + d, centre.y() });
        expected.insert({ centre.x(), centre.y() + d });
    }
    std::set<std::pair<int, int>> seen;
    for (const QPoint& p : pixels)
        seen.insert({ p.x(), p.y() });
    if (seen == expected)
        return true;
    if (why) {
        QStringList extra;
        for (const auto& p : seen)
            if (!expected.count(p))
                extra << QStringLiteral("(%1,%2)").arg(p.first).arg(p.second);
        QStringList missing;
        for (const auto& p : expected)
            if (!seen.count(p))
                missing << QStringLiteral("(%1,%2)").arg(p.first).arg(p.second);
        *why = QStringLiteral("centre (%1,%2): extra %3; missing %4")
                   .arg(centre.x())
                   .arg(centre.y())
                   .arg(extra.join(' '), missing.join(' '));
    }
    return false;
}

QString writeGreyImage(const QString& folder, const QString& name, int width, int height, int grey)
{
    const QString path = QDir(folder).filePath(name);
    // cv::Mat takes rows before columns, hence height first.
    cv::imwrite(path.toStdString(), cv::Mat(height, width, CV_8UC1, cv::Scalar(grey)));
    return path;
}

} // namespace pictureprobe
