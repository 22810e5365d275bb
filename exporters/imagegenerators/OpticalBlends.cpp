#include "exporters/imagegenerators/OpticalBlends.h"

#include "core/geometry/Interpolation.h"
#include "core/geometry/MathConstants.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"

#include <QFont>
#include <QPainter>
#include <QTextOption>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>

namespace OpticalBlends {

namespace {

using Vec2d = amath::Avec2<double>;

// The simulated projection leaves this many pixels on every side unprocessed: the extended tiles of
// the border tiles reach into it.
constexpr int kBlurMargin = 200;
constexpr int kBlurTiles = 10;
// Smallest mask side for which every tile keeps at least one pixel.
constexpr int kMinBlurSide = 2 * kBlurMargin + kBlurTiles;

// Errors of the simulated screen at or below this are left alone by the correction.
constexpr double kCorrectionThreshold = 0.06;

// File errors of the computation go to standard error, beside the progress lines on standard output;
// through std::cerr like those through std::cout, so a console that takes the streams over sees both.
void writeStandardError(const std::string& line)
{
    std::cerr << line << '\n';
    std::cerr.flush();
}

// Normalised position of pixel index i in a raster of n pixels along one axis.
inline double normalised(int i, int n)
{
    return (i + 0.5) / n;
}

// Every position of a columns × rows raster through first (and then second, when given), row by row on
// all cores; each row is evaluated by the same code on whichever thread, so the values do not depend on
// the thread count.
std::vector<Vec2d> evaluateRaster(
    int columns, int rows, const math::Interpolation* first, const math::Interpolation* second = nullptr)
{
    std::vector<Vec2d> images(size_t(columns) * size_t(rows));
    std::vector<double> xs(columns);
    for (int c = 0; c < columns; ++c)
        xs[c] = normalised(c, columns);
    math::ParallelFor::run(size_t(rows), [&](size_t r) {
        Vec2d* out = images.data() + r * size_t(columns);
        first->perform_row(xs.data(), normalised(int(r), rows), columns, out);
        if (second)
            second->perform_points(out, out, columns);
    });
    return images;
}

// Remap grids of a columns × rows raster: for every pixel the warped normalised position scaled to the
// pixel coordinates of a source of sourceSize.
void buildRemapGrids(int columns, int rows, const math::Interpolation* first,
    const math::Interpolation* second, cv::Size sourceSize, cv::Mat& mapX, cv::Mat& mapY)
{
    const std::vector<Vec2d> images = evaluateRaster(columns, rows, first, second);
    mapX.create(rows, columns, CV_32F);
    mapY.create(rows, columns, CV_32F);
    for (int r = 0; r < rows; ++r) {
        float* px = mapX.ptr<float>(r);
        float* py = mapY.ptr<float>(r);
        const Vec2d* q = images.data() + size_t(r) * size_t(columns);
        for (int c = 0; c < columns; ++c) {
            px[c] = float(q[c].x * sourceSize.width);
            py[c] = float(q[c].y * sourceSize.height);
        }
    }
}

// The blur ellipse as the film sees it: semi-axes cut to whole pixels (a negative extrapolated
// semi-axis counts as 0, which cv::ellipse would refuse), filled, 8-connected.
void drawBlurEllipse(cv::Mat& image, cv::Point centre, const Vec2d& semiAxesMm, double angleDeg,
    double pixelsPerMm, double value)
{
    const int a = std::max(0, int(std::trunc(semiAxesMm.x * pixelsPerMm)));
    const int b = std::max(0, int(std::trunc(semiAxesMm.y * pixelsPerMm)));
    cv::ellipse(
        image, centre, cv::Size(a, b), angleDeg, 0.0, 360.0, cv::Scalar(value), cv::FILLED, cv::LINE_8, 0);
}

// Draws the blur ellipse found at each of the given pixels; the ellipse functions are evaluated at the
// pixels' normalised positions on all cores, the drawing stays serial (ellipses overlap).
void drawEllipsesAt(cv::Mat& image, const std::vector<cv::Point>& centres,
    const math::Interpolation* ellipseSize, const math::Interpolation* ellipseAngle, double pixelsPerMm,
    double value)
{
    if (centres.empty())
        return;
    std::vector<Vec2d> sizes(centres.size());
    for (size_t i = 0; i < centres.size(); ++i)
        sizes[i] = Vec2d(normalised(centres[i].x, image.cols), normalised(centres[i].y, image.rows));
    std::vector<Vec2d> angles = sizes;
    constexpr size_t kChunk = 4096;
    const size_t chunks = (sizes.size() + kChunk - 1) / kChunk;
    math::ParallelFor::run(chunks, [&](size_t k) {
        const size_t begin = k * kChunk;
        const int n = int(std::min(kChunk, sizes.size() - begin));
        ellipseSize->perform_points(sizes.data() + begin, sizes.data() + begin, n);
        ellipseAngle->perform_points(angles.data() + begin, angles.data() + begin, n);
    });
    for (size_t i = 0; i < centres.size(); ++i)
        drawBlurEllipse(image, centres[i], sizes[i], angles[i].x, pixelsPerMm, value);
}

std::vector<cv::Point> nonZeroPoints(const cv::Mat& image)
{
    std::vector<cv::Point> points;
    if (cv::countNonZero(image) > 0)
        cv::findNonZero(image, points);
    return points;
}

// The region (0/255) grown by the blur ellipses centred on its border pixels, as a 0/1 float image.
cv::Mat_<float> growRegion(const cv::Mat& region, const math::Interpolation* ellipseSize,
    const math::Interpolation* ellipseAngle, double pixelsPerMm)
{
    // The default constant border of cv::erode does not erode at the image border.
    cv::Mat eroded;
    cv::erode(region, eroded, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    cv::Mat border = region - eroded;
    cv::Mat grown = region.clone();
    drawEllipsesAt(grown, nonZeroPoints(border), ellipseSize, ellipseAngle, pixelsPerMm, 255.0);
    cv::Mat_<float> result;
    grown.convertTo(result, CV_32F, 1.0 / 255.0);
    return result;
}

// Distance of every pixel to the nearest pixel of the region (0/255), 0 on the region.
cv::Mat distanceToRegion(const cv::Mat& region)
{
    cv::Mat outside = region == 0;
    cv::Mat distance;
    cv::distanceTransform(outside, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE, CV_32F);
    return distance;
}

bool readMaskImage(const std::string& path, cv::Mat_<float>& mask)
{
    const cv::Mat image
        = path.empty() ? cv::Mat() : ImagingTools::imRead(QString::fromStdString(path), cv::IMREAD_GRAYSCALE);
    if (image.empty()) {
        writeStandardError("Can't load image file " + path);
        return false;
    }
    image.convertTo(mask, CV_32F, 1.0 / 255.0);
    return true;
}

bool readBlend(const std::map<int, QString>& blendFiles, int index, cv::Mat_<float>& blend)
{
    const auto it = blendFiles.find(index);
    return readMaskImage(it == blendFiles.end() ? std::string() : it->second.toStdString(), blend);
}

math::Interpolation* lookup(const std::map<int, math::Interpolation*>& functions, int index)
{
    const auto it = functions.find(index);
    return it == functions.end() ? nullptr : it->second;
}

// A run of equal kernel weights in one kernel row: rows dy, columns first .. last, relative to the centre.
struct KernelRun
{
    int dy, first, last;
};

struct BlurTile
{
    cv::Rect inner;
    int reach = 0; // d: how far the extended tile reaches past the inner one
    // The ellipse kernel as runs of one weight (the ellipse is drawn with value 1 and normalised).
    std::vector<KernelRun> runs;
    double weight = 0.0;
};

void setKernel(BlurTile& tile, const cv::Mat_<float>& kernel)
{
    const int half = kernel.rows / 2;
    int count = 0;
    tile.runs.clear();
    for (int r = 0; r < kernel.rows; ++r) {
        const float* row = kernel[r];
        for (int c = 0; c < kernel.cols; ++c) {
            if (row[c] == 0.0f)
                continue;
            const int first = c;
            while (c + 1 < kernel.cols && row[c + 1] != 0.0f)
                ++c;
            tile.runs.push_back({ r - half, first - half, c - half });
            count += c - first + 1;
        }
    }
    tile.weight = 1.0 / count;
}

// The tile grid and one normalised kernel per tile; false when the mask is too small for the grid or
// a kernel reaches past the margin.
bool planBlurTiles(cv::Size size, const math::Interpolation* ellipseSize,
    const math::Interpolation* ellipseAngle, double pixelsPerMm, std::vector<BlurTile>& tiles)
{
    if (size.width < kMinBlurSide || size.height < kMinBlurSide)
        return false;
    const int innerW = size.width - 2 * kBlurMargin;
    const int innerH = size.height - 2 * kBlurMargin;
    const int tw = innerW / kBlurTiles;
    const int th = innerH / kBlurTiles;
    tiles.clear();
    tiles.reserve(kBlurTiles * kBlurTiles);
    for (int n = 0; n < kBlurTiles; ++n) {
        for (int m = 0; m < kBlurTiles; ++m) {
            BlurTile tile;
            const int x0 = kBlurMargin + m * tw;
            const int y0 = kBlurMargin + n * th;
            tile.inner = cv::Rect(x0, y0, m == kBlurTiles - 1 ? innerW - (kBlurTiles - 1) * tw : tw,
                n == kBlurTiles - 1 ? innerH - (kBlurTiles - 1) * th : th);
            // The ellipse of the tile's first pixel, not its centre.
            const Vec2d p(normalised(x0, size.width), normalised(y0, size.height));
            const Vec2d semiAxes = ellipseSize->perform_ptn(p);
            const double angle = ellipseAngle->perform_ptn(p).x;
            const double a = semiAxes.x * pixelsPerMm;
            const double b = semiAxes.y * pixelsPerMm;
            const double largest = std::trunc(std::max(a, b) + 1.0);
            if (!(largest < double(kBlurMargin)))
                return false;
            const int k = 2 * int(std::max(0.0, largest)) + 1;
            tile.reach = k / 2 + 1; // ceil(k / 2) for odd k
            if (tile.reach > kBlurMargin)
                return false;
            cv::Mat_<float> kernel = cv::Mat_<float>::zeros(k, k);
            drawBlurEllipse(kernel, cv::Point(k / 2, k / 2), semiAxes, angle, pixelsPerMm, 1.0);
            setKernel(tile, kernel);
            tiles.push_back(tile);
        }
    }
    return true;
}

// The kernel applied to the tile through running row sums: every run of equal weights adds one difference
// of two row sums, O(k) per pixel instead of the O(k²) of a direct filter, summed in double. Equal to
// filtering the tile's extended neighbourhood with the kernel (all of it lies inside the mask), and far
// faster than OpenCV's filtering of the tiles, which pads every tile to the kernel's size.
void blurTile(const cv::Mat_<double>& rowSums, const BlurTile& tile, cv::Mat_<float>& result)
{
    const int x0 = tile.inner.x;
    const int width = tile.inner.width;
    std::vector<double> sum(size_t(width), 0.0);
    for (int y = tile.inner.y; y < tile.inner.y + tile.inner.height; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (const KernelRun& run : tile.runs) {
            const double* row = rowSums[y + run.dy];
            const double* last = row + x0 + run.last + 1;
            const double* first = row + x0 + run.first;
            for (int x = 0; x < width; ++x)
                sum[size_t(x)] += last[x] - first[x];
        }
        float* out = result[y] + x0;
        for (int x = 0; x < width; ++x)
            out[x] = float(sum[size_t(x)] * tile.weight);
    }
}

cv::Mat_<float> blurTiles(const cv::Mat_<float>& mask, const std::vector<BlurTile>& tiles)
{
    // rowSums(r, i) = the sum of the first i pixels of row r
    cv::Mat_<double> rowSums(mask.rows, mask.cols + 1);
    math::ParallelFor::run(size_t(mask.rows), [&](size_t r) {
        const float* in = mask[int(r)];
        double* out = rowSums[int(r)];
        double running = 0.0;
        out[0] = 0.0;
        for (int c = 0; c < mask.cols; ++c) {
            running += in[c];
            out[c + 1] = running;
        }
    });
    cv::Mat_<float> result = cv::Mat_<float>::zeros(mask.size());
    math::ParallelFor::run(tiles.size(), [&](size_t t) { blurTile(rowSums, tiles[t], result); });
    return result;
}

// A float raster made non-negative: negative and not-a-number elements become 0.
void clampNonNegative(cv::Mat_<float>& image)
{
    for (int r = 0; r < image.rows; ++r) {
        float* p = image[r];
        for (int c = 0; c < image.cols; ++c)
            if (!(p[c] >= 0.0f))
                p[c] = 0.0f;
    }
}

void addWarped(const cv::Mat_<float>& image, const cv::Mat& mapX, const cv::Mat& mapY, cv::Mat_<float>& sum)
{
    cv::Mat warped;
    cv::remap(image, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::add(sum, warped, sum);
}

} // namespace

namespace detail {

cv::Mat_<float> blurMaskByEllipses(cv::Mat_<float> mask, math::Interpolation* ellipseSize,
    math::Interpolation* ellipseAngle, double pixelsPerMm)
{
    std::vector<BlurTile> tiles;
    if (!planBlurTiles(mask.size(), ellipseSize, ellipseAngle, pixelsPerMm, tiles))
        return cv::Mat_<float>();
    return blurTiles(mask, tiles);
}

} // namespace detail

cv::Mat_<float> generateBlendMaskFromBlendFile2(cv::Mat_<float> blend, math::Interpolation* ellipseSize,
    math::Interpolation* ellipseAngle, cv::Mat mapX, cv::Mat mapY, double pixelsPerMm)
{
    const cv::Size blendSize = blend.size();

    cv::Mat_<float> warped;
    cv::remap(blend, warped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    cv::Mat frame = cv::Mat::zeros(blendSize, CV_8U);
    cv::rectangle(frame, cv::Rect(0, 0, blendSize.width, blendSize.height), cv::Scalar(255), 4, cv::LINE_8);
    cv::Mat frameWarped;
    cv::remap(frame, frameWarped, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));

    cv::Mat footprint;
    cv::remap(cv::Mat(blendSize, CV_8U, cv::Scalar(255)), footprint, mapX, mapY, cv::INTER_LINEAR,
        cv::BORDER_CONSTANT, cv::Scalar(0));

    // The footprint grown by the ellipses along the projector's edge.
    cv::Mat grownFootprint = cv::Mat::zeros(warped.size(), CV_8U);
    drawEllipsesAt(
        grownFootprint, nonZeroPoints(frameWarped > 128), ellipseSize, ellipseAngle, pixelsPerMm, 255.0);
    cv::add(grownFootprint, footprint, grownFootprint);

    cv::Mat_<float> inside = cv::Mat_<float>::zeros(warped.size());
    warped.copyTo(inside, grownFootprint != 0);
    inside.setTo(0.0f, inside <= 0.01f);

    const cv::Mat lit = inside >= 1.0f;
    const cv::Mat dark = inside <= 0.0f;
    const cv::Mat toLit = distanceToRegion(lit);
    const cv::Mat toDark = distanceToRegion(dark);

    cv::Mat_<float> litGrowth = cv::Mat_<float>::zeros(warped.size());
    growRegion(lit, ellipseSize, ellipseAngle, pixelsPerMm).copyTo(litGrowth, toLit < toDark);
    cv::Mat_<float> darkGrowth = cv::Mat_<float>::zeros(warped.size());
    growRegion(dark, ellipseSize, ellipseAngle, pixelsPerMm).copyTo(darkGrowth, toDark < toLit);

    cv::Mat_<float> result = inside - darkGrowth + litGrowth;
    result.setTo(0.0f, result <= 0.0f);
    result.setTo(1.0f, result > 1.0f);
    return result;
}

std::vector<cv::Mat_<float>> correctMutualMaskErrors(std::map<int, QString> blendFiles,
    std::vector<cv::Mat_<float>> masks, std::map<int, math::Interpolation*> screenToProjector,
    std::map<int, math::Interpolation*> projectorToScreen,
    std::map<int, math::Interpolation*> projectorToPrint,
    std::map<int, math::Interpolation*> printToProjector, std::map<int, math::Interpolation*> ellipseSize,
    std::map<int, math::Interpolation*> ellipseAngle, double pixelsPerMm, cv::Mat_<float> overlapMap,
    cv::Mat_<float>& maskSum, cv::Mat_<float>& blendSum)
{
    Q_UNUSED(overlapMap)
    const int screenCols = maskSum.cols;
    const int screenRows = maskSum.rows;
    const int count = int(masks.size());

    // The tiled blur needs room for its margin; smaller masks would make it read outside the image.
    for (const cv::Mat_<float>& mask : masks) {
        if (mask.cols < kMinBlurSide || mask.rows < kMinBlurSide) {
            qCWarning(lcExporters).noquote()
                << QString("Optical masks of %1 x %2 pixels are too small to simulate; "
                           "they are used without mutual correction.")
                       .arg(mask.cols)
                       .arg(mask.rows);
            return masks;
        }
    }
    const auto missingWarp = [](int index) {
        qCWarning(lcExporters).noquote() << QString(
            "No warp function for projector %1; the optical masks are used without mutual correction.")
                                                .arg(index);
    };

    // 1. The ideal screen: the sum of all blend images.
    for (int i = 0; i < int(blendFiles.size()); ++i) {
        cv::Mat_<float> blend;
        if (!readBlend(blendFiles, i, blend))
            return masks;
        const math::Interpolation* toProjector = lookup(screenToProjector, i);
        if (!toProjector) {
            missingWarp(i);
            return masks;
        }
        sorel::writeStandardOutput(QString("generate warping map (screen to Prj) %1").arg(i));
        cv::Mat mapX, mapY;
        buildRemapGrids(screenCols, screenRows, toProjector, nullptr, blend.size(), mapX, mapY);
        sorel::writeStandardOutput("done");
        addWarped(blend, mapX, mapY, blendSum);
    }
    clampNonNegative(blendSum);

    // 2. The screen as the given masks make it.
    maskSum = cv::Mat_<float>::zeros(screenRows, screenCols);
    std::vector<std::vector<BlurTile>> tiles(count);
    std::vector<cv::Mat> toScreenX(count), toScreenY(count);
    for (int i = 0; i < count; ++i) {
        cv::Mat_<float> blend;
        if (!readBlend(blendFiles, i, blend))
            return masks;
        math::Interpolation* size = lookup(ellipseSize, i);
        if (!size) {
            UserPrompt::ask(UserPrompt::Icon::Warning, "Error",
                QString("No ellipse data for projector%1 defined.").arg(i));
            return masks;
        }
        math::Interpolation* angle = lookup(ellipseAngle, i);
        const math::Interpolation* toProjector = lookup(screenToProjector, i);
        const math::Interpolation* toPrint = lookup(projectorToPrint, i);
        if (!angle || !toProjector || !toPrint || !lookup(projectorToScreen, i)
            || !lookup(printToProjector, i)) {
            missingWarp(i);
            return masks;
        }
        if (!planBlurTiles(masks[i].size(), size, angle, pixelsPerMm, tiles[i])) {
            qCWarning(lcExporters).noquote() << QString(
                "The blur ellipses of projector %1 are too large to simulate; the optical masks are "
                "used without mutual correction.")
                                                    .arg(i);
            return masks;
        }
        const cv::Mat_<float> blurred = blurTiles(masks[i], tiles[i]);
        sorel::writeStandardOutput(QString("generate warping map (mask to screen) %1").arg(i));
        buildRemapGrids(
            screenCols, screenRows, toProjector, toPrint, masks[i].size(), toScreenX[i], toScreenY[i]);
        sorel::writeStandardOutput("done");
        addWarped(blurred, toScreenX[i], toScreenY[i], maskSum);
    }
    const cv::Mat_<float> error = maskSum - blendSum;
    const double e0 = cv::norm(error, cv::NORM_L1);

    // 3. One pass: where the screen is too bright and the mask brighter than the ideal blend (or too
    // dark and the mask darker), the mask pixel falls back to the blend value.
    maskSum = cv::Mat_<float>::zeros(screenRows, screenCols);
    std::vector<cv::Mat_<float>> corrected;
    corrected.reserve(count);
    for (int i = 0; i < count; ++i) {
        cv::Mat_<float> blend;
        if (!readBlend(blendFiles, i, blend))
            return masks;
        const cv::Mat_<float>& mask = masks[i];
        cv::Mat_<float> fixedMask = mask.clone();
        const math::Interpolation* toProjector = printToProjector.at(i);
        const math::Interpolation* toScreen = projectorToScreen.at(i);
        std::vector<double> xs(mask.cols);
        for (int c = 0; c < mask.cols; ++c)
            xs[c] = normalised(c, mask.cols);
        math::ParallelFor::run(size_t(mask.rows), [&](size_t row) {
            const int r = int(row);
            std::vector<Vec2d> projector(mask.cols);
            std::vector<Vec2d> screen(mask.cols);
            toProjector->perform_row(xs.data(), normalised(r, mask.rows), mask.cols, projector.data());
            toScreen->perform_points(projector.data(), screen.data(), mask.cols);
            const float* m = mask[r];
            float* out = fixedMask[r];
            for (int c = 0; c < mask.cols; ++c) {
                const double bx = std::round(projector[c].x * blend.cols);
                const double by = std::round(projector[c].y * blend.rows);
                const double u = std::floor(screen[c].x * screenCols - 0.5);
                const double v = std::floor(screen[c].y * screenRows - 0.5);
                if (!(u >= 0 && u < screenCols && v >= 0 && v < screenRows))
                    continue;
                const double e = error(int(v), int(u));
                if (!(std::abs(e) > kCorrectionThreshold))
                    continue;
                if (!(bx >= 0 && bx < blend.cols && by >= 0 && by < blend.rows))
                    continue;
                const float ideal = blend(int(by), int(bx));
                if (e * (double(m[c]) - double(ideal)) > 0)
                    out[c] = ideal;
            }
        });
        corrected.push_back(fixedMask);
        const cv::Mat_<float> blurred = blurTiles(fixedMask, tiles[i]);
        sorel::writeStandardOutput(QString("generate warping map (mask to screen) %1").arg(i));
        sorel::writeStandardOutput("done");
        addWarped(blurred, toScreenX[i], toScreenY[i], maskSum);
    }
    const double e1 = cv::norm(maskSum - blendSum, cv::NORM_L1);
    if (e1 < e0)
        masks = corrected;

    // 4. The simulation of the pass, normalised; a screen without light stays 0.
    clampNonNegative(maskSum);
    double maximum = 0.0;
    cv::minMaxLoc(maskSum, nullptr, &maximum);
    if (maximum > 0.0)
        maskSum /= maximum;
    return masks;
}

void applyHalfetoning(const cv::Mat_<float>& mask, QPainter& painter, double maskPixelsPerMm,
    double painterUnitsPerMm, double& linesPerMm, float randomValue)
{
    if (!(linesPerMm > 0.5)) { // also a ruling that is not a number
        qCDebug(lcExporters) << "Value for lines per mm is smaller than 0.5.";
        return;
    }
    // Whole-pixel cells; rulings finer than the mask's own pixels (the editor allows them) get cells of
    // one pixel instead of none.
    const int n = std::max(1, int(std::floor(maskPixelsPerMm / linesPerMm + 0.5)));
    linesPerMm = maskPixelsPerMm / n;
    if (mask.empty())
        return;

    cv::Mat mask64;
    mask.convertTo(mask64, CV_64F);
    const cv::Mat box = cv::Mat(n, 1, CV_64F, cv::Scalar(1.0 / n));
    cv::Mat_<double> mean;
    cv::sepFilter2D(mask64, mean, CV_64F, box, box, cv::Point(-1, -1), 0.0, cv::BORDER_REFLECT_101);

    const auto pixel
        = [&](int x, int y) { return x >= 0 && y >= 0 && x < mean.cols && y < mean.rows ? mean(y, x) : 0.0; };
    const int cellRows = mask.rows / n;
    const int cellCols = mask.cols / n;
    cv::Mat_<double> cells(cellRows, cellCols);
    int firstRow = cellRows, lastRow = -1, firstCol = cellCols, lastCol = -1;
    for (int i = 0; i < cellRows; ++i) {
        for (int j = 0; j < cellCols; ++j) {
            const double x = j * n + n / 2.0;
            const double y = i * n + n / 2.0;
            const int x0 = int(std::floor(x));
            const int y0 = int(std::floor(y));
            const double fx = x - x0;
            const double fy = y - y0;
            const double v = (1 - fy) * ((1 - fx) * pixel(x0, y0) + fx * pixel(x0 + 1, y0))
                + fy * ((1 - fx) * pixel(x0, y0 + 1) + fx * pixel(x0 + 1, y0 + 1));
            cells(i, j) = v;
            if (v > 0) {
                firstRow = std::min(firstRow, i);
                lastRow = std::max(lastRow, i);
                firstCol = std::min(firstCol, j);
                lastCol = std::max(lastCol, j);
            }
        }
    }

    const double u = painterUnitsPerMm;
    const double w = u / linesPerMm;
    const double cellArea = w * w;
    painter.setPen(Qt::NoPen);
    painter.fillRect(
        QRectF(0, 0, mask.cols * u / maskPixelsPerMm, mask.rows * u / maskPixelsPerMm), Qt::black);
    if (lastRow < 0)
        return;
    painter.fillRect(
        QRectF(firstCol * w, firstRow * w, (lastCol + 1 - firstCol) * w, (lastRow + 1 - firstRow) * w),
        Qt::white);

    // Park-Miller minimal standard, seeded anew on every call so that a mask always prints the same.
    std::uint64_t state = 1;
    const auto next = [&state]() {
        state = (48271u * state) % 2147483647u;
        return double(state);
    };
    const double range = 2147483646.0;
    const auto uniform = [&]() {
        const double x1 = next();
        const double x2 = next();
        return ((x1 - 1) + (x2 - 1) * range) / (range * range);
    };

    for (int i = firstRow; i <= lastRow; ++i) {
        for (int j = firstCol; j <= lastCol; ++j) {
            const double x = j * w;
            const double y = i * w;
            const double a = cellArea * cells(i, j);
            const bool whiteDot = a <= 0.6 * cellArea;
            const double share = whiteDot ? a : cellArea - a;
            const double rho = share >= 0 ? std::sqrt(share / math::kPi) : 0.0;
            double dx = 0, dy = 0;
            if (randomValue > 0) {
                const double amplitude = (w - 2 * rho) * 0.5 * randomValue;
                dx = amplitude * (2 * uniform() - 1);
                dy = amplitude * (2 * uniform() - 1);
            }
            if (whiteDot) {
                painter.fillRect(QRectF(x, y, w, w), Qt::black);
                painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
            } else if (rho > 0) {
                painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
            }
            if (rho > 0)
                painter.drawEllipse(QRectF(x + w / 2 + dx - rho, y + w / 2 + dy - rho, 2 * rho, 2 * rho));
        }
    }
}

void drawPunchingMarks(QPainter& painter, QPoint centre, int width, int height, float radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::white, Qt::SolidPattern));
    const int hw = width / 2;
    const int hh = height / 2;
    const QPoint offsets[] = { { -hw, -hh }, { 0, -hh }, { hw, -hh }, { -hw, 0 }, { hw, 0 }, { -hw, hh },
        { 0, hh }, { hw, hh } };
    for (const QPoint& offset : offsets) {
        const QPoint c = centre + offset;
        painter.drawEllipse(QRectF(c.x() - radius, c.y() - radius, 2.0 * radius, 2.0 * radius));
    }
}

void drawProjectorName(QPainter& painter, QSize imageSize, double x, double y, QString name)
{
    const int w = imageSize.width();
    const int h = int(imageSize.height() * 0.125);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Qt refuses pixel sizes below 1 with a warning; only images of a few pixels come near it.
    font.setPixelSize(std::max(1, int(h * 0.15)));
    painter.setFont(font);
    const int left = int(std::trunc(x));
    const int top = int(std::trunc(y));
    const int boxWidth = int(w * 0.25);
    painter.drawText(QRectF(left, top, boxWidth, h), name + " front", QTextOption());
    painter.scale(-1.0, 1.0);
    painter.drawText(QRectF(left - w, top, boxWidth, h), name + " backside", QTextOption());
    painter.scale(-1.0, 1.0);
}

} // namespace OpticalBlends
