/*
 * Holds the data side of mask editing: a mask is an 8-bit image with one pixel per projector dot,
 * 255 for masked and 0 for open. Masks are read from files, matched to the dot grid, turned into a
 * list of dots for editing and written back. Other functions count how many other positions show a
 * dot, choose its colours, map scene points to projector pixels and derive a mask from measured
 * codes. An empty or wrongly sized mask is replaced rather than scaled.
 */
#include "MaskEditModel.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Avec2.h"
#include "core/project/Helpers.h"
#include "core/project/ImagingTools.h"

#include <QFileInfo>

#include <opencv2/core.hpp>

#include <exception>

namespace MaskEdit {

bool masks(uchar value)
{
    // 128 itself is open, 129 is masked.
    return value > 128;
}

std::vector<Dot> dotsOf(const cv::Mat& mask)
{
    std::vector<Dot> dots;
    if (mask.empty() || mask.type() != CV_8UC1)
        return dots;
    dots.reserve(size_t(mask.total()));
    // Runs column by column, so a mask of 2 rows lists (0, 0), (0, 1), (1, 0) as column and row.
    // Code that relies on the index of a dot depends on this order.
    for (int column = 0; column < mask.cols; ++column)
        for (int row = 0; row < mask.rows; ++row)
            dots.push_back({ column, row, masks(mask.at<uchar>(row, column)) });
    return dots;
}

void writeDots(const std::vector<Dot>& dots, cv::Mat& mask)
{
    if (mask.empty() || mask.type() != CV_8UC1)
        return;
    // Dots outside the mask are skipped, and pixels without a dot in the list keep their value.
    for (const Dot& dot : dots)
        if (dot.column >= 0 && dot.row >= 0 && dot.column < mask.cols && dot.row < mask.rows)
            mask.at<uchar>(dot.row, dot.column) = dot.masked ? 255 : 0;
}

cv::Mat readMask(const QString& file)
{
    return QFileInfo(file).isFile() ? ImagingTools::imRead(file, cv::IMREAD_GRAYSCALE) : cv::Mat();
}

namespace {
bool fits(const cv::Mat& mask, cv::Size grid)
{
    return !mask.empty() && mask.type() == CV_8UC1 && mask.size() == grid;
}
} // namespace

cv::Mat fittingMask(const cv::Mat& loaded, const cv::Mat& base, cv::Size grid)
{
    // This result shares its pixels with loaded. The base is cloned instead, so edits to a
    // position's mask do not reach the base mask.
    if (fits(loaded, grid))
        return loaded;
    if (fits(base, grid))
        return base.clone();
    return cv::Mat::zeros(grid, CV_8UC1);
}

// Counts for each dot how many other positions with this projector active leave it open. If one of
// three such positions has no mask, one masks the dot and one leaves it open, the dot gets 2.
cv::Mat usageCounts(
    DbSqlite3& database, const Tpath& path, bool tarvik, int projector, int ownPosition, cv::Size grid)
{
    cv::Mat counts = cv::Mat::zeros(grid, CV_32SC1);
    if (grid.width <= 0 || grid.height <= 0 || projector < 0)
        return counts;
    for (int position : database.getPositions(tarvik)) {
        if (position == ownPosition)
            continue;
        std::vector<bool> active;
        std::vector<int> numbers;
        database.getPosition(position, active, numbers, tarvik);
        // The flags are indexed by projector number.
        if (size_t(projector) >= active.size() || !active[size_t(projector)])
            continue;
        cv::Mat mask = readMask(dotMaskFile(path, tarvik, projector, position));
        // A position without a fitting mask of its own falls back to the one stored under position
        // -1.
        if (!fits(mask, grid))
            mask = readMask(dotMaskFile(path, tarvik, projector, -1));
        if (!fits(mask, grid))
            counts += 1;
        else {
            cv::Mat shown;
            // The comparison gives 255 for open dots and 0 for the others; the factor 1/255 turns
            // that into the 1 or 0 to add.
            cv::Mat(mask < 128).convertTo(shown, CV_32SC1, 1.0 / 255.0);
            counts += shown;
        }
    }
    return counts;
}

DotLook dotLook(bool masked, int usage, bool viewAllPositions, bool baseMasked)
{
    DotLook look;
    look.fill = masked ? QColor(16, 16, 16) : QColor(255, 255, 255);
    look.outline = masked ? QColor(64, 64, 64) : QColor(255, 255, 255);
    // The order matters: the usage colour replaces the outline set above, and the base mask then
    // darkens whatever was chosen, so orange (255, 128, 0) becomes (76, 38, 0).
    if (viewAllPositions) {
        look.wideOutline = true;
        look.outline = usage >= 1 ? QColor(255, 128, 0) : QColor(64, 64, 64);
    }
    if (baseMasked) {
        const auto darken = [](const QColor& c) {
            return QColor(int(c.red() * 0.3), int(c.green() * 0.3), int(c.blue() * 0.3));
        };
        look.fill = darken(look.fill);
        look.outline = darken(look.outline);
    }
    return look;
}

QPoint projectorPixel(const QPointF& scenePoint, const QRectF& sceneRect, const PatternLayout& layout)
{
    // Without an area there is nothing to divide by, so the top left corner of the usable range is
    // returned.
    if (sceneRect.width() <= 0.0 || sceneRect.height() <= 0.0)
        return QPoint(layout.radius + layout.left, layout.radius + layout.top);
    const double d = layout.radius;
    // The scene's width is spread over the pattern width less the margins and one radius at each
    // side. With width 1920, radius 10 and margins of 20, the left edge gives 30, the middle 960
    // and the right edge 1890.
    const double column = (scenePoint.x() - sceneRect.x()) / sceneRect.width()
            * (layout.width - 2.0 * d - layout.left - layout.right)
        + d + layout.left;
    const double row = (scenePoint.y() - sceneRect.y()) / sceneRect.height()
            * (layout.height - 2.0 * d - layout.top - layout.bottom)
        + d + layout.top;
    return QPoint(int(column), int(row));
}

// A negative position asks for the projector's codes without naming a position. The points come
// along with the query and are dropped.
std::vector<unsigned long> detectedCodes(DbSqlite3& database, int projector, int position, bool tarvik)
{
    std::vector<unsigned long> codes;
    if (tarvik) {
        std::vector<cv::Vec2d> points;
        if (position < 0)
            database.getTarvikPoints(projector, codes, points);
        else
            database.getTarvikPoints(projector, position, codes, points);
    } else {
        std::vector<amath::Avec2<double>> points;
        if (position < 0)
            database.getPoints(projector, codes, points);
        else
            database.getPoints(projector, position, codes, points);
    }
    return codes;
}

cv::Mat measuredDotMask(int projector, const std::vector<unsigned long>& codes, cv::Size size)
{
    // Starts fully masked; each code that decodes to a dot on the grid opens its pixel, and a
    // repeated code changes nothing more.
    cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
    for (unsigned long code : codes) {
        int column = -1;
        int row = -1;
        try {
            decodeMarker(projector, code, column, row);
        } catch (const std::exception&) {
            continue; // not a dot code of this projector
        }
        if (column >= 0 && row >= 0 && column < mask.cols && row < mask.rows)
            mask.at<uchar>(row, column) = 0;
    }
    return mask;
}

} // namespace MaskEdit
