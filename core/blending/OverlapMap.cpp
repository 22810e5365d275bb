/*
 * Computes, per pixel of a projector's grid or of the image, how many projectors cover the point
 * or what their masks sum to, and turns such maps into a black-level lift. The generators gather
 * usable projectors into parallel lists, runRows drops those that cannot contribute and hands out
 * rows, and the row tasks end in sumRow, which adds up the contributing projectors. Tasks work on
 * their own copy of the lists and write separate stretches of the map, so rows need no order among
 * themselves. The lists stay in ascending projector order, on which the rounding of the float sums
 * depends.
 */
#include "core/blending/OverlapMap.h"

#include "core/geometry/Interpolation.h"
#include "core/geometry/ParallelFor.h"
#include "core/project/Logging.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace Blending {

namespace {

// The margin factor of a projector coordinate, 1 inside the chip and 0 at the margin's outer edge;
// each product is stored as float before the next, as the maps have always been summed.
float taperFactor(float value, const Avec2<double>& pj, const ChipOversizeRect& rect)
{
    // The divisor cannot be 0 here: contributes has already established minX <= pj.x, so a
    // negative pj.x implies a negative minX. With minX = -0.1 and pj.x = -0.05 the factor is 0.05
    // / 0.1 = 0.5. In a corner the x and y factors multiply.
    if (pj.x < 0.0)
        value = float(value * ((pj.x - rect.minX) / -rect.minX));
    else if (pj.x > 1.0)
        value = float(value * ((rect.maxX - pj.x) / (rect.maxX - 1.0)));
    if (pj.y < 0.0)
        value = float(value * ((pj.y - rect.minY) / -rect.minY));
    else if (pj.y > 1.0)
        value = float(value * ((rect.maxY - pj.y) / (rect.maxY - 1.0)));
    return value;
}

// Tests whether projector j really shows image point p, by mapping p to the projector and back
// again. pj is an output that is overwritten even when the answer is false, so callers may use it
// only after true.
bool contributes(const OverlapMapData& data, size_t j, const Avec2<double>& p, Avec2<double>& pj)
{
    pj = data.fromImage[j]->perform_ptn(p);
    // The rectangle first: outside it the way back need not be evaluated.
    const ChipOversizeRect& r = data.chipRects[j];
    // Written as a negated "inside" test so that a NaN coordinate from the warp also counts as
    // outside.
    if (!(r.minX <= pj.x && pj.x <= r.maxX && r.minY <= pj.y && pj.y <= r.maxY))
        return false;
    const Avec2<double> back = data.toImage[j]->perform_ptn(pj);
    const double dx = p.x - back.x;
    const double dy = p.y - back.y;
    // The threshold is compared with the squared distance, so no root is taken: 0.001 allows a
    // round-trip error of about 0.032 in normalised image units.
    return dx * dx + dy * dy < data.threshold;
}

int clampedTrunc(double value, int size)
{
    // Scaling by size - 1 puts 1.0 exactly on the last index: with size 5, 0.5 gives 2, 0.99 gives
    // 3 and 1.0 gives 4. Points in the margins clamp to the edge pixel, and the negated comparison
    // sends NaN to 0 before the cast to int.
    const double t = std::trunc(value * (size - 1));
    return !(t > 0.0) ? 0 : t >= size - 1 ? size - 1 : int(t);
}

// Position of the own projector in the lists. If it is not listed, index 0 is returned after a
// debug message, so callers must make sure that the lists are not empty.
size_t ownIndex(const OverlapMapData& data)
{
    for (size_t j = 0; j < data.projectors.size(); ++j)
        if (data.projectors[j] == data.projector)
            return j;
    qCDebug(lcBlending) << "invalid projector number in BlenderCV::generateOverlapMapData";
    return 0;
}

float maskAt(const cv::Mat& mask, int row, int column)
{
    if (mask.empty())
        return 0.0f;
    // Only the upper bounds are clamped; row and column must already be non-negative, as
    // clampedTrunc and the pixel loops deliver them.
    return mask.at<float>(std::min(row, mask.rows - 1), std::min(column, mask.cols - 1));
}

// The parallel lists in ascending projector order; a projector lacking a warp function (or, with
// withMasks, a mask of the grid's size) is left out with one warning. A missing rectangle is the
// chip itself.
OverlapMapData makeLists(const WarpMap& toImage, const WarpMap& fromImage, const MaskMap* masks,
    const ChipRectMap& chipRects, int width, int height, bool requireSize, bool warn = true)
{
    OverlapMapData data;
    QStringList dropped;
    // Iterating a std::map visits the projector numbers in ascending order, which gives the lists
    // their order.
    for (const auto& entry : toImage) {
        const auto back = fromImage.find(entry.first);
        const math::Interpolation* from = back == fromImage.end() ? nullptr : back->second;
        cv::Mat mask;
        bool ok = entry.second && from;
        if (ok && masks) {
            const auto found = masks->find(entry.first);
            ok = found != masks->end() && !found->second.empty()
                && (!requireSize || (found->second.rows == height && found->second.cols == width));
            if (ok)
                mask = found->second;
        }
        if (!ok) {
            dropped << QString::number(entry.first);
            continue;
        }
        data.projectors.push_back(entry.first);
        data.toImage.push_back(entry.second);
        data.fromImage.push_back(back->second);
        // Without masks an empty Mat is pushed all the same, so that index j keeps meaning the
        // same projector in every list.
        data.masks.push_back(mask);
        const auto rect = chipRects.find(entry.first);
        data.chipRects.push_back(rect == chipRects.end() ? ChipOversizeRect() : rect->second);
    }
    if (warn && !dropped.isEmpty())
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Overlap map: projectors %1 lack a warp function or mask and are left out")
                   .arg(dropped.join(QStringLiteral(", ")));
    data.width = width;
    data.height = height;
    return data;
}

ImageFootprint footprintOf(const math::Interpolation& toImage, const ChipOversizeRect& rect, double threshold)
{
    // A contributing point lies within sqrt(threshold) of its way back, which lies in the footprint.
    return imageFootprint(toImage, rect, std::sqrt(std::max(threshold, 0.0)));
}

// Each listed projector's footprint; in projector space those whose footprint misses the own one are
// left out, as they contribute nowhere.
void cull(OverlapMapData& lists, bool imageSpace)
{
    lists.footprints.clear();
    for (size_t j = 0; j < lists.projectors.size(); ++j)
        lists.footprints.push_back(footprintOf(*lists.toImage[j], lists.chipRects[j], lists.threshold));
    const auto own = std::find(lists.projectors.begin(), lists.projectors.end(), lists.projector);
    if (imageSpace || own == lists.projectors.end())
        return;
    // The own region is taken from the bare chip without margins or tolerance, because the own
    // pixel centres all lie inside the chip.
    const ImageFootprint region
        = imageFootprint(*lists.toImage[size_t(own - lists.projectors.begin())], ChipOversizeRect(), 0.0);
    // Copying first carries over the scalar fields such as threshold, taper and size; then only
    // the parallel lists are emptied and refilled.
    OverlapMapData kept = lists;
    kept.projectors.clear();
    kept.toImage.clear();
    kept.fromImage.clear();
    kept.masks.clear();
    kept.chipRects.clear();
    kept.footprints.clear();
    for (size_t j = 0; j < lists.projectors.size(); ++j) {
        // The own projector is kept whatever its footprint says, since runRows and ownIndex look
        // it up again afterwards. Every list has to be filled in the same step to stay parallel.
        if (lists.projectors[j] != lists.projector && !lists.footprints[j].meets(region))
            continue;
        kept.projectors.push_back(lists.projectors[j]);
        kept.toImage.push_back(lists.toImage[j]);
        kept.fromImage.push_back(lists.fromImage[j]);
        kept.masks.push_back(lists.masks[j]);
        kept.chipRects.push_back(lists.chipRects[j]);
        kept.footprints.push_back(lists.footprints[j]);
    }
    lists = std::move(kept);
}

constexpr int kCellPixels = 32;

// Per cell of kCellPixels x kCellPixels pixels of the own grid, row by row, whether another listed
// projector's footprint meets the cell's image.
std::vector<char> reachedCells(const OverlapMapData& lists, size_t own, int cellColumns, int cellRows)
{
    // Cell borders as fractions of the grid, the last one cut to the grid's edge: 100 pixels in 4
    // cells give 0, 0.32, 0.64, 0.96 and 1.
    const auto edges = [](int cells, int pixels) {
        std::vector<double> at;
        for (int i = 0; i <= cells; ++i)
            at.push_back(double(std::min(i * kCellPixels, pixels)) / pixels);
        return at;
    };
    const std::vector<ImageFootprint> cells = cellFootprints(
        *lists.toImage[own], edges(cellColumns, lists.width), edges(cellRows, lists.height));
    // The element type is char rather than bool because runRows walks the flags through data(),
    // which std::vector<bool> does not offer.
    std::vector<char> reached(cells.size(), 0);
    for (size_t n = 0; n < cells.size(); ++n)
        for (size_t k = 0; k < lists.projectors.size() && !reached[n]; ++k)
            reached[n] = k != own && lists.footprints[k].meets(cells[n]) ? 1 : 0;
    return reached;
}

// imageSpace maps keep their value where no projector is listed; projector maps keep it without one.
// In projector space the runs of cells no other projector reaches are computed from the own projector
// alone, without its warp.
void runRows(
    cv::Mat_<float>& map, const OverlapMapData& lists, void (*task)(OverlapMapData), bool imageSpace = false)
{
    if (map.cols < 1 || (!imageSpace && lists.projectors.empty()))
        return;
    OverlapMapData culled = lists;
    cull(culled, imageSpace);
    const auto own = std::find(culled.projectors.begin(), culled.projectors.end(), culled.projector);
    // The split into cells needs an own projector and a map of exactly the listed size, since cell
    // borders are derived from that size. In the other cases each row is computed whole with the
    // culled lists.
    if (imageSpace || own == culled.projectors.end() || map.cols != culled.width || map.rows != culled.height) {
        math::ParallelFor::run(size_t(map.rows), [&](size_t r) {
            // The copy gives each task its own row pointer and index. The warp objects behind the
            // pointers are shared by all copies, and so is the pixel data of the masks.
            OverlapMapData data = culled;
            data.row = map.ptr<float>(int(r));
            data.rowIndex = int(r);
            task(std::move(data));
        });
        return;
    }
    const size_t c = size_t(own - culled.projectors.begin());
    // Rounded up so that a partial cell covers the remainder: 100 columns give 131 / 32 = 4 cells.
    const int cellColumns = (map.cols + kCellPixels - 1) / kCellPixels;
    const int cellRows = (map.rows + kCellPixels - 1) / kCellPixels;
    const std::vector<char> reached = reachedCells(culled, c, cellColumns, cellRows);
    // A list holding the own projector only makes sumRow take its shortcut, which writes the own
    // value without evaluating a warp.
    OverlapMapData alone;
    alone.projector = culled.projector;
    alone.threshold = culled.threshold;
    alone.taper = culled.taper;
    alone.toImage = { culled.toImage[c] };
    alone.fromImage = { culled.fromImage[c] };
    alone.projectors = { culled.projectors[c] };
    alone.masks = { culled.masks[c] };
    alone.chipRects = { culled.chipRects[c] };
    alone.footprints = { culled.footprints[c] };
    alone.width = culled.width;
    alone.height = culled.height;
    math::ParallelFor::run(size_t(map.rows), [&](size_t r) {
        // The flags of the cell row that holds pixel row r: row 70 belongs to cell row 70 / 32 =
        // 2.
        const char* flags = reached.data() + (r / kCellPixels) * size_t(cellColumns);
        for (int begin = 0; begin < cellColumns;) {
            int end = begin + 1;
            // Neighbouring cells with equal flags are merged into one task. For 100 columns with
            // flags 0, 0, 1, 1 this gives columns 0 to 63 with the own projector alone and 64 to
            // 99 with the culled lists.
            while (end < cellColumns && flags[end] == flags[begin])
                ++end;
            OverlapMapData data = flags[begin] ? culled : alone;
            data.row = map.ptr<float>(int(r));
            data.rowIndex = int(r);
            data.columnBegin = begin * kCellPixels;
            data.columnEnd = std::min(end * kCellPixels, map.cols);
            task(std::move(data));
            begin = end;
        }
    });
}

// The same condition under which makeLists lists a projector when no masks are given.
bool hasWarps(int projector, const WarpMap& projToImg, const WarpMap& imgToProj)
{
    const auto a = projToImg.find(projector);
    const auto b = imgToProj.find(projector);
    return a != projToImg.end() && a->second && b != imgToProj.end() && b->second;
}

} // namespace

namespace {

// The one row body of every overlap map: per pixel an image point (through the projector's own warp,
// or the pixel centre itself in image space without an own projector), the own value ownValue(c, i),
// then every other contributing projector's value at its projector point, tapered across the margins.
template <class Own, class Value>
void sumRow(const OverlapMapData& data, bool imageSpace, Own ownValue, Value value)
{
    if (!imageSpace && data.projectors.empty())
        return;
    // In image space c is one past the last index, so j == c never holds and every listed
    // projector is added. An ownValue used there must therefore not index the lists with c.
    const size_t c = imageSpace ? data.projectors.size() : ownIndex(data);
    const int begin = std::max(data.columnBegin, 0), end = std::min(data.columnEnd, data.width);
    if (!imageSpace && data.projectors.size() == 1) {
        // Nobody else to add: the own value alone, without the own warp.
        for (int i = begin; i < end; ++i)
            data.row[i] = ownValue(c, i);
        return;
    }
    const double y = (data.rowIndex + 0.5) / data.height;
    Avec2<double> pj;
    for (int i = begin; i < end; ++i) {
        // Pixels are sampled at their centres: with a width of 4 the x values are 0.125, 0.375,
        // 0.625 and 0.875.
        const Avec2<double> centre((i + 0.5) / data.width, y);
        const Avec2<double> p = imageSpace ? centre : data.toImage[c]->perform_ptn(centre);
        float e = ownValue(c, i);
        for (size_t j = 0; j < data.projectors.size(); ++j) {
            // Ordered by cost: the footprint test rejects most distant points before contributes
            // evaluates up to two warps. Empty footprints mean that no such bound is known.
            // contributes must come last, as it sets the pj used below.
            if (j == c || (!data.footprints.empty() && !data.footprints[j].contains(p))
                || !contributes(data, j, p, pj))
                continue;
            float v = value(j, pj);
            // Only neighbours are tapered; the own value is taken at a pixel centre, which lies
            // inside the chip where the factor would be 1.
            if (data.taper)
                v = taperFactor(v, pj, data.chipRects[j]);
            e += v;
        }
        data.row[i] = e;
    }
}

float maskValue(const OverlapMapData& data, size_t j, const Avec2<double>& pj, int rows, int cols)
{
    return maskAt(data.masks[j], clampedTrunc(pj.y, rows), clampedTrunc(pj.x, cols));
}

void overlapCountImageRow(OverlapMapData data)
{
    // The count starts at 0 here, unlike in overlapCountRow, because in image space no projector
    // is covering the pixel by definition.
    sumRow(
        data, true, [](size_t, int) { return 0.0f; }, [](size_t, const Avec2<double>&) { return 1.0f; });
}

} // namespace

void overlapCountRow(OverlapMapData data)
{
    sumRow(
        data, false, [](size_t, int) { return 1.0f; }, [](size_t, const Avec2<double>&) { return 1.0f; });
}

void overlapMaskSumRow(OverlapMapData data)
{
    // The own mask is read by pixel index, the others through their projector point scaled to the
    // grid's size. That is why the generator admits only masks of exactly height x width.
    sumRow(
        data, false, [&](size_t c, int i) { return maskAt(data.masks[c], data.rowIndex, i); },
        [&](size_t j, const Avec2<double>& pj) { return maskValue(data, j, pj, data.height, data.width); });
}

void addToOverlapMapUnwarped(cv::Mat_<float>& sum, const math::Interpolation& toImage,
    const math::Interpolation& fromImage, const std::function<float(int, int)>& value, int rows, int columns,
    const ChipOversizeRect& chipRect, double threshold, bool taper)
{
    if (sum.cols < 1 || rows < 1 || columns < 1)
        return;
    OverlapMapData lists;
    lists.toImage = { const_cast<math::Interpolation*>(&toImage) };
    lists.fromImage = { const_cast<math::Interpolation*>(&fromImage) };
    // The number is only a filler that keeps the lists parallel; image space has no own projector
    // to look up.
    lists.projectors = { 0 };
    lists.masks = { cv::Mat() };
    lists.chipRects = { chipRect };
    lists.width = sum.cols;
    lists.height = sum.rows;
    lists.threshold = threshold;
    lists.taper = taper;
    // With imageSpace set, cull only computes the footprint and removes nothing, so front() below
    // is valid.
    cull(lists, true);
    // Only the pixel centres inside the footprint can be reached.
    const ImageFootprint& f = lists.footprints.front();
    // Inverts the centre formula (i + 0.5) / n and rounds outwards. With n = 10 a low bound of 0.3
    // gives floor(2.5) = 2, the first column, and a high bound of 0.62 gives ceil(5.7) + 1 = 7,
    // one past the last. A bound that is not finite selects the full range on its side.
    const auto first = [](double low, int n) {
        return std::isfinite(low) ? int(std::clamp(std::floor(low * n - 0.5), 0.0, double(n))) : 0;
    };
    const auto end = [](double high, int n) {
        return std::isfinite(high) ? int(std::clamp(std::ceil(high * n - 0.5) + 1.0, 0.0, double(n))) : n;
    };
    lists.columnBegin = first(f.minX, sum.cols);
    lists.columnEnd = end(f.maxX, sum.cols);
    const int rowBegin = first(f.minY, sum.rows);
    // Keeps the row count from going negative, which the conversion to size_t would turn into a
    // huge number. Columns need no such guard, as sumRow's loop does not run when begin is at or
    // past end.
    const int rowEnd = std::max(end(f.maxY, sum.rows), rowBegin);
    math::ParallelFor::run(size_t(rowEnd - rowBegin), [&](size_t k) {
        const int r = rowBegin + int(k);
        OverlapMapData data = lists;
        data.row = sum.ptr<float>(r);
        data.rowIndex = r;
        // The sum so far is the row's own value, so one projector after another sums as all at once.
        sumRow(
            data, true, [&](size_t, int i) { return data.row[i]; },
            [&](size_t, const Avec2<double>& pj) {
                return value(clampedTrunc(pj.y, rows), clampedTrunc(pj.x, columns));
            });
    });
}

cv::Mat_<float> generateOverlapMapUnwarped(WarpMap toImage, WarpMap fromImage, MaskMap masks, int width,
    int height, ChipRectMap chipRects, double threshold, bool taper)
{
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 0.0f);
    // Masks may differ in size from the image grid here, since each is indexed by its own rows and
    // cols.
    const OverlapMapData lists = makeLists(toImage, fromImage, &masks, chipRects, width, height, false);
    for (size_t j = 0; j < lists.projectors.size(); ++j) {
        const cv::Mat_<float> mask = lists.masks[j];
        addToOverlapMapUnwarped(
            result, *lists.toImage[j], *lists.fromImage[j], [&](int y, int x) { return mask(y, x); },
            mask.rows, mask.cols, lists.chipRects[j], threshold, taper);
    }
    return result;
}

std::vector<int> overlapPartners(int projector, const WarpMap& projToImg, const WarpMap& imgToProj,
    const ChipRectMap& chipRects, double threshold)
{
    // Size 0 x 0 is enough because footprints are in normalised coordinates and no row is
    // computed. The cull is the one runRows performs, so the answer matches the maps only for the
    // same rectangles and threshold.
    OverlapMapData lists = makeLists(projToImg, imgToProj, nullptr, chipRects, 0, 0, false, false);
    lists.projector = projector;
    lists.threshold = threshold;
    cull(lists, false);
    return lists.projectors;
}

cv::Mat_<float> generateOverlapMapUnwarped(WarpMap projToImage, WarpMap imageToProj, int width, int height,
    ChipRectMap chipRects, double threshold, bool)
{
    // Starts at 0, which is the right count where no projector is listed and the rows have nothing
    // to add.
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 0.0f);
    OverlapMapData lists = makeLists(projToImage, imageToProj, nullptr, chipRects, width, height, false);
    lists.threshold = threshold;
    runRows(result, lists, overlapCountImageRow, true);
    return result;
}

cv::Mat_<float> generateOverlapMap(int projector, WarpMap projToImg, WarpMap imgToProj, int width, int height,
    ChipRectMap chipRects, bool taper, double threshold)
{
    // Starts at 1, the projector's own coverage, which stays if runRows finds no listed projector
    // and returns early.
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 1.0f);
    OverlapMapData lists = makeLists(projToImg, imgToProj, nullptr, chipRects, width, height, false);
    lists.projector = projector;
    lists.threshold = threshold;
    lists.taper = taper;
    runRows(result, lists, overlapCountRow);
    return result;
}

cv::Mat_<float> generateOverlapMap(int projector, WarpMap projToImg, WarpMap imgToProj, MaskMap masks,
    int width, int height, ChipRectMap chipRects, double threshold, bool taper)
{
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 1.0f);
    // Passing true drops masks of a different size, with the warning from makeLists.
    OverlapMapData lists = makeLists(projToImg, imgToProj, &masks, chipRects, width, height, true);
    lists.projector = projector;
    lists.threshold = threshold;
    lists.taper = taper;
    runRows(result, lists, overlapMaskSumRow);
    return result;
}

cv::Mat_<float> generateBlackLevelAdjustProjector(int projector, int maxOverlap, float gamma,
    bool splitByCoverage, float blackLevel, WarpMap projToImg, WarpMap imgToProj, int width, int height,
    ChipRectMap chipRects, double threshold, bool taper)
{
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 1.0f);
    if (height < 1 || width < 1)
        return result;
    // Checked before the maps are built, because without the own projector in the lists ownIndex
    // would take the first listed one as the own.
    if (!hasWarps(projector, projToImg, imgToProj)) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Black level: projector %1 has no warp function; no lift").arg(projector);
        result = 0.0f;
        return result;
    }
    const cv::Mat_<float> c
        = generateOverlapMap(projector, projToImg, imgToProj, width, height, chipRects, taper, threshold);
    cv::Mat_<float> c0;
    // The split needs a whole number of projectors, so this second map is made without taper. It
    // is at least 1 everywhere, as the own projector counts itself, so the division below cannot
    // be by 0.
    if (splitByCoverage)
        c0 = generateOverlapMap(projector, projToImg, imgToProj, width, height, chipRects, false, threshold);
    const float e = 1.0f / gamma;
    const float m = float(maxOverlap);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With maxOverlap 1 the divisor m - 1 would be 0.
            if (maxOverlap <= 1) {
                result(y, x) = 0.0f;
                continue;
            }
            // With maxOverlap 3 and gamma 2, coverage 1 gives base 1 and the full blackLevel,
            // coverage 2 gives 0.5 and about 0.707 of it, and coverage 3 gives none. With the
            // split, coverage 2 has base 0.25, hence half of blackLevel.
            float base = (m - c(y, x)) / (m - 1.0f);
            if (splitByCoverage)
                base /= float(int(c0(y, x)));
            // Coverage beyond maxOverlap has no lift; a power of a negative base would be NaN.
            result(y, x) = base > 0.0f && std::isfinite(base) ? std::pow(base, e) * blackLevel : 0.0f;
        }
    return result;
}

cv::Mat_<float> generateBlackLevelAdjustProjector(int projector, float target, float gamma,
    bool splitByCoverage, WarpMap projToImg, WarpMap imgToProj, MaskMap masks, MaskMap weights, int width,
    int height, ChipRectMap chipRects, double threshold, bool taper)
{
    cv::Mat_<float> result(std::max(height, 0), std::max(width, 0), 1.0f);
    if (height < 1 || width < 1)
        return result;
    const auto own = masks.find(projector);
    // The own mask must match the grid exactly, since the loop below reads it pixel by pixel
    // without clamping.
    if (!hasWarps(projector, projToImg, imgToProj) || own == masks.end() || own->second.rows != height
        || own->second.cols != width) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("Black level: projector %1 has no warp function or luminance image; no lift")
                   .arg(projector);
        result = 0.0f;
        return result;
    }
    const cv::Mat_<float> ownMask = own->second;
    const cv::Mat_<float> s = generateOverlapMap(
        projector, projToImg, imgToProj, masks, width, height, chipRects, threshold, taper);
    cv::Mat_<float> w;
    // The weights are summed without taper even when the luminance sum is tapered. w stays empty
    // without the split and is not read then.
    if (splitByCoverage)
        w = generateOverlapMap(
            projector, projToImg, imgToProj, weights, width, height, chipRects, threshold, false);
    const float e = 1.0f / gamma;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const float a = ownMask(y, x);
            float base = 0.0f;
            if (a > 0.0f && a < target) {
                // s already includes the own mask value. For target 1, s = 0.64 and gamma 2 the
                // lift is 0.36^0.5 = 0.6; a weight sum of 2 halves the base before the power,
                // giving about 0.424.
                base = target - s(y, x);
                if (splitByCoverage)
                    base /= w(y, x);
            }
            // A weight sum of 0 or a sum above the target has no lift rather than inf or NaN.
            result(y, x) = base > 0.0f && std::isfinite(base) ? std::pow(base, e) : 0.0f;
        }
    return result;
}

} // namespace Blending
