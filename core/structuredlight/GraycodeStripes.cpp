/*
 * Creates Gray-code stripe patterns and turns their camera images into projector-to-camera
 * correspondences. setParameter fixes the bit counts and clears the cloud, and the vector methods
 * give the pattern planes to project. Once the white, stripe and inverse images are stored, decode
 * or decode_XOR04 fills indexMaps, medianFilterIndexMaps may smooth them, and evaluateIndexMaps
 * averages the camera pixels of each code pair into correspondences. buildProjection lays out a
 * coarser grid, into which downsample2GrayCodeMatrix then copies cloud points. Direction 0 is the
 * row code and direction 1 the column code throughout.
 */
#include "core/structuredlight/GraycodeStripes.h"

#include "core/project/Logging.h"

#include <QtConcurrent>

#include <opencv2/imgproc.hpp>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Rows per decoding task: fixed, so the split never depends on the machine.
constexpr int kBandRows = 64;

} // namespace

// Both directions need their slot from the start, because evaluateIndexMaps reads indexMaps[0] and
// [1] without checking the count.
GraycodeStripes::GraycodeStripes()
    : stripeImages(2)
    , inverseImages(2)
    , indexMaps(2)
    , correspondences(std::make_shared<Cloud>())
{
}

GraycodeStripes::~GraycodeStripes() = default;

// The resolution is (height, width), and one code covers half a line. For (1080, 1920) and line
// width 4 both axes need 11 bits and use 11 - (2 - 1) = 10, so a code is 2 pixels wide and the
// cloud measures 960 by 540, each point NaN until it is seen.
void GraycodeStripes::setParameter(std::pair<int, int> resolution, int lineWidth, int codeType)
{
    this->resolution = resolution;
    this->codeType = codeType;
    if (lineWidth < 1) {
        // A zero width would give a cloud of infinite size; the settings only offer powers of two.
        qCWarning(lcStructuredLight) << "Line width" << lineWidth << "is not usable, using 2.";
        lineWidth = 2;
    }
    const int sizes[2] = { resolution.first, resolution.second };
    for (int axis = 0; axis < 2; ++axis) {
        int n = 0;
        while ((int64_t(1) << n) < sizes[axis])
            ++n;
        bits[axis] = n;
        const double used = double(n) - (std::log2(double(lineWidth)) - 1.0);
        usedBits[axis] = used > 0.0 ? static_cast<unsigned int>(used) : 0u;
    }
    const uint32_t width = static_cast<uint32_t>(std::max(0, 2 * resolution.second / lineWidth));
    const uint32_t height = static_cast<uint32_t>(std::max(0, 2 * resolution.first / lineWidth));
    pcl::PointXY unseen;
    unseen.x = kNaN;
    unseen.y = kNaN;
    correspondences->points.assign(size_t(width) * height, unseen);
    correspondences->width = width;
    correspondences->height = height;
    correspondences->is_dense = true;
}

// Plane 1 is the coarsest bit and plane b the finest. For length 8, b is 3: plane 1 shifts by 2
// and lights pixels 4 to 7, plane 3 shifts by 0 and gives 01100110. A length of 1 needs no bits
// and stays dark.
std::vector<bool> GraycodeStripes::graycodeVector(int length, int plane)
{
    if (length <= 0)
        return {};
    const int b = static_cast<int>(std::ceil(std::log(double(length)) / std::log(2.0)));
    if (b < plane) {
        qCWarning(lcStructuredLight).noquote() << "Bit depth to large! Using n = " + QString::number(b);
        plane = b;
    }
    std::vector<bool> result(size_t(length), false);
    // A plane of 0 or less would shift by the whole code: every pixel dark.
    if (plane < 1)
        return result;
    const int shift = b - plane;
    for (int i = 0; i < length; ++i)
        result[size_t(i)] = (((i ^ (i >> 1)) >> shift) & 1) != 0;
    return result;
}

// Planes before usedBits - 1 are XORed with that plane, which breaks their wide stripes into
// narrow ones; the last two stay plain. With 10 used bits, planes 1 to 8 are combined with plane
// 9. decodeDirections reverses this and must keep the same split.
std::vector<bool> GraycodeStripes::graycodeVector_XOR04(int length, int plane, int usedBits)
{
    std::vector<bool> result = graycodeVector(length, plane);
    if (plane < usedBits - 1) {
        const std::vector<bool> base = graycodeVector(length, usedBits - 1);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = result[i] != base[i];
    }
    return result;
}

// Lists the lit stretches as (start, length), so 01100110 gives (1, 2) and (5, 2); a dark plane
// gives an empty list.
std::vector<GraycodeStripes::Run> GraycodeStripes::drawInstructionFromVector(const std::vector<bool>& plane)
{
    std::vector<Run> runs;
    const size_t n = plane.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && !plane[i])
            ++i;
        if (i == n)
            break;
        const size_t start = i;
        while (i < n && plane[i])
            ++i;
        runs.emplace_back(static_cast<uint16_t>(start), static_cast<uint16_t>(i - start));
    }
    return runs;
}

// Each unused fine bit doubles the width of a code: 11 bits with 10 used give 2 pixels.
int GraycodeStripes::pixelsPerCode(int axis) const
{
    return usedBits[axis] < static_cast<unsigned int>(bits[axis]) ? 1 << (bits[axis] - int(usedBits[axis]))
                                                                  : 1;
}

// Spreads the dots over the codes in whole steps and pins the last row and column to the last
// code, which takes up the rounding. With 960 codes of 2 pixels and 21 columns the step is 48:
// column 19 gets code 912 at x = 1825, column 20 code 959 at x = 1919.
void GraycodeStripes::buildProjection(cv::Vec2i count)
{
    const int columns = count[0];
    const int rows = count[1];
    if (rows <= 0 || columns <= 0)
        throw "row and column not null";
    auto next = std::make_unique<Matrix<DotCell>>(static_cast<unsigned int>(rows), columns);

    const int d = pixelsPerCode(0);
    const int g = pixelsPerCode(1);
    const int columnCodes = resolution.second / g;
    const int rowCodes = resolution.first / d;
    const int sc = columns > 1 ? static_cast<int>(std::round(double(columnCodes) / double(columns - 1))) : 0;
    const int sr = rows > 1 ? static_cast<int>(std::round(double(rowCodes) / double(rows - 1))) : 0;
    for (int k = 0; k < rows; ++k) {
        const int q = k == rows - 1 ? rowCodes - 1 : k * sr;
        for (int i = 0; i < columns; ++i) {
            const int p = i == columns - 1 ? columnCodes - 1 : i * sc;
            DotCell& cell = (*next)(k, i);
            cell.x = g / 2 + g * p;
            cell.y = d / 2 + d * q;
            cell.column = i;
            cell.row = k;
            // Codes count from 1 here, as in the index maps, where 0 is kept for undecodable
            // pixels.
            cell.columnCode = (p + 1) ^ ((p + 1) >> 1);
            cell.rowCode = (q + 1) ^ ((q + 1) >> 1);
            cell.meanDistance = 0.0;
            cell.valid = false;
            cell.unique = false;
            cell.outlier = false;
        }
    }
    grid = std::move(next);
}

void GraycodeStripes::decode(int threshold, cv::Mat& mask)
{
    decodeDirections(threshold, mask, false);
}

void GraycodeStripes::decode_XOR04(int threshold, cv::Mat& mask)
{
    decodeDirections(threshold, mask, true);
}

// All frames are checked before any work starts, so a throw leaves the previous index maps as they
// were. The results are built in out and replace indexMaps only after the last band is done.
void GraycodeStripes::decodeDirections(int threshold, const cv::Mat& mask, bool xor04)
{
    const cv::Size size = whiteImage.size();
    if (whiteImage.type() != CV_8UC1)
        throw "white image is not 8-bit gray";
    if (!mask.empty() && (mask.size() != size || mask.type() != CV_8UC1))
        throw "decode mask differs in size or type from the white image";
    const int directions = static_cast<int>(stripeImages.size());
    for (int d = 0; d < directions; ++d) {
        if (inverseImages.size() <= size_t(d) || inverseImages[d].size() != stripeImages[d].size())
            throw "stripe and inverse frames differ in number";
        for (size_t k = 0; k < stripeImages[d].size(); ++k)
            if (stripeImages[d][k].size() != size || inverseImages[d][k].size() != size
                || stripeImages[d][k].type() != CV_8UC1 || inverseImages[d][k].type() != CV_8UC1)
                throw "stripe frames differ in size or type from the white image";
    }

    struct Band
    {
        int direction, firstRow, endRow;
    };
    std::vector<Band> bands;
    std::vector<cv::Mat> out(size_t(std::max(directions, 0)));
    for (int d = 0; d < directions; ++d) {
        // The base plane is the last but one frame, so fewer than two frames cannot be decoded
        // this way.
        if (xor04 && stripeImages[d].size() < 2)
            continue; // keeps its previous map
        out[d] = cv::Mat::zeros(size, CV_16UC1);
        for (int y = 0; y < size.height; y += kBandRows)
            bands.push_back({ d, y, std::min(y + kBandRows, size.height) });
    }

    // Bands cover separate rows of maps allocated beforehand, so the tasks write without locking.
    // The captured locals stay valid because blockingMap returns only when all bands are finished.
    auto kernel = [&](const Band& band) {
        const std::vector<cv::Mat>& stripes = stripeImages[band.direction];
        const std::vector<cv::Mat>& inverses = inverseImages[band.direction];
        const int n = static_cast<int>(stripes.size());
        const int width = size.width;
        std::vector<uint32_t> gray(static_cast<size_t>(width));
        std::vector<uint8_t> base(static_cast<size_t>(width));
        for (int y = band.firstRow; y < band.endRow; ++y) {
            std::fill(gray.begin(), gray.end(), 0u);
            if (xor04) {
                const uint8_t* s = stripes[n - 2].ptr<uint8_t>(y);
                const uint8_t* v = inverses[n - 2].ptr<uint8_t>(y);
                for (int x = 0; x < width; ++x)
                    base[x] = s[x] > v[x] ? 1 : 0;
            }
            for (int k = 0; k < n; ++k) {
                const uint8_t* s = stripes[k].ptr<uint8_t>(y);
                const uint8_t* v = inverses[k].ptr<uint8_t>(y);
                // XORing with the base a second time restores the plain bit; frames n - 2 and n -
                // 1 were projected without it. Frames arrive coarsest first, so each shift moves
                // the earlier bits up.
                if (xor04 && k < n - 2) {
                    for (int x = 0; x < width; ++x)
                        gray[x] = (gray[x] << 1) | (uint32_t(s[x] > v[x]) ^ base[x]);
                } else {
                    for (int x = 0; x < width; ++x)
                        gray[x] = (gray[x] << 1) | uint32_t(s[x] > v[x]);
                }
            }
            const uint8_t* white = whiteImage.ptr<uint8_t>(y);
            const uint8_t* allowed = mask.empty() ? nullptr : mask.ptr<uint8_t>(y);
            uint16_t* o = out[band.direction].ptr<uint16_t>(y);
            for (int x = 0; x < width; ++x) {
                uint32_t v = gray[x];
                // Gray to binary for all 32 bits without a loop: 6 becomes 6 ^ 3 = 5, then 5 ^ 1 =
                // 4, and the later shifts change nothing. The map stores 4 + 1 = 5, leaving 0 for
                // pixels that are masked or too dark.
                v ^= v >> 1;
                v ^= v >> 2;
                v ^= v >> 4;
                v ^= v >> 8;
                v ^= v >> 16;
                const bool decodable = (allowed == nullptr || allowed[x] != 0) && int(white[x]) > threshold;
                o[x] = decodable ? static_cast<uint16_t>(v + 1) : 0;
            }
        }
    };
    QtConcurrent::blockingMap(bands, kernel);

    if (indexMaps.size() < size_t(directions))
        indexMaps.resize(size_t(directions));
    for (int d = 0; d < directions; ++d)
        if (!out[d].empty())
            indexMaps[d] = out[d];
}

// Belongs between decoding and evaluateIndexMaps. A stray code surrounded by eight pixels of code
// 57 becomes 57, while a pixel with five or more zeros in its 3 by 3 window becomes undecodable.
void GraycodeStripes::medianFilterIndexMaps()
{
    for (cv::Mat& map : indexMaps)
        if (!map.empty()) {
            cv::Mat filtered;
            cv::medianBlur(map, filtered, 3);
            map = filtered;
        }
}

// If just one map is empty the sizes differ and the call throws; only two empty maps count as
// nothing decoded.
void GraycodeStripes::evaluateIndexMaps()
{
    const cv::Mat& rowMap = indexMaps[0];
    const cv::Mat& columnMap = indexMaps[1];
    if (rowMap.empty() && columnMap.empty()) {
        resultImage.release(); // nothing decoded yet
        return;
    }
    if (rowMap.size() != columnMap.size() || rowMap.type() != CV_16UC1 || columnMap.type() != CV_16UC1)
        throw "index maps differ in size or type";
    const int width = rowMap.cols;
    const int height = rowMap.rows;
    const uint32_t cloudWidth = correspondences->width;
    const uint32_t cloudHeight = correspondences->height;

    // The groups of one code pair are the 8-connected components of the pixels that carry it; a
    // union-find over one raster pass finds them all at once. Per component the count, the exact
    // integer sums and the first pixel in column-major order reproduce the largest-first-formed rule.
    std::vector<int32_t> label(size_t(width) * height, -1);
    std::vector<int32_t> parent;
    // Finds the root label and halves the path on the way. unite hangs the larger root under the
    // smaller, so a parent never has a higher number than its child and no cycle can form.
    auto find = [&](int32_t a) {
        while (parent[a] != a) {
            parent[a] = parent[parent[a]];
            a = parent[a];
        }
        return a;
    };
    auto unite = [&](int32_t a, int32_t b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    };
    // Packs the column code into the upper and the row code into the lower 16 bits: column 3 and
    // row 5 give 196613. Codes start at 1, so 0 can mean no usable pair; codes beyond the cloud
    // are dropped here and cannot index past it later.
    auto keyAt = [&](int x, int y) -> uint32_t {
        const uint32_t c = columnMap.at<uint16_t>(y, x);
        const uint32_t r = rowMap.at<uint16_t>(y, x);
        if (c == 0 || r == 0 || c > cloudWidth || r > cloudHeight)
            return 0;
        return (c << 16) | r;
    };

    std::vector<uint32_t> previousKeys(size_t(width), 0), keys(size_t(width), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            keys[x] = keyAt(x, y);
        int32_t* row = label.data() + size_t(y) * width;
        const int32_t* above = y > 0 ? row - width : nullptr;
        for (int x = 0; x < width; ++x) {
            const uint32_t key = keys[x];
            if (key == 0)
                continue;
            int32_t l = -1;
            auto join = [&](int32_t neighbour) {
                if (l < 0)
                    l = neighbour;
                else if (neighbour != l)
                    unite(l, neighbour);
            };
            // Only the left and the three upper neighbours are compared; the other four come later
            // in the pass and will look back at this pixel. Touching two differently labelled
            // groups merges them.
            if (x > 0 && keys[x - 1] == key)
                join(row[x - 1]);
            if (above) {
                if (x > 0 && previousKeys[x - 1] == key)
                    join(above[x - 1]);
                if (previousKeys[x] == key)
                    join(above[x]);
                if (x + 1 < width && previousKeys[x + 1] == key)
                    join(above[x + 1]);
            }
            if (l < 0) {
                l = static_cast<int32_t>(parent.size());
                parent.push_back(l);
            }
            row[x] = l;
        }
        std::swap(previousKeys, keys);
    }

    struct Component
    {
        int64_t count = 0, sumX = 0, sumY = 0;
        int64_t first = std::numeric_limits<int64_t>::max(); // column-major index of its first pixel
        uint32_t key = 0;
    };
    std::vector<Component> components(parent.size());
    for (int y = 0; y < height; ++y) {
        const int32_t* row = label.data() + size_t(y) * width;
        for (int x = 0; x < width; ++x) {
            if (row[x] < 0)
                continue;
            Component& c = components[find(row[x])];
            ++c.count;
            c.sumX += x;
            c.sumY += y;
            // With height 1080, pixel (2, 5) has index 2165; the smaller index wins between groups
            // of equal size.
            c.first = std::min(c.first, int64_t(x) * height + y);
            if (c.key == 0)
                c.key = keyAt(x, y);
        }
    }
    // Releases four bytes per camera pixel before the next table is allocated.
    std::vector<int32_t>().swap(label);

    std::vector<int32_t> best(size_t(cloudWidth) * cloudHeight, -1);
    for (size_t i = 0; i < components.size(); ++i) {
        const Component& c = components[i];
        // Labels merged into another root collected no pixels and have no key to index with.
        if (c.count == 0)
            continue;
        const size_t cell = size_t((c.key & 0xffff) - 1) * cloudWidth + ((c.key >> 16) - 1);
        const int32_t current = best[cell];
        if (current < 0 || c.count > components[current].count
            || (c.count == components[current].count && c.first < components[current].first))
            best[cell] = static_cast<int32_t>(i);
    }
    for (uint32_t r = 0; r < cloudHeight; ++r)
        for (uint32_t c = 0; c < cloudWidth; ++c) {
            // A pair without pixels leaves its cloud point untouched: NaN since setParameter,
            // unless an earlier evaluation filled it.
            const int32_t i = best[size_t(r) * cloudWidth + c];
            if (i < 0)
                continue;
            const Component& comp = components[i];
            pcl::PointXY& p = correspondences->at(static_cast<int>(c), static_cast<int>(r));
            p.x = static_cast<float>(double(comp.sumX) / double(comp.count));
            p.y = static_cast<float>(double(comp.sumY) / double(comp.count));
        }

    // Preview image: row code in green, column code in red, and blue 64 (255 * 0.25, rounded)
    // where both are non-zero. Scaling to 8 bits rounds small codes away: in a cloud 960 wide,
    // code 1 becomes 0 and code 2 becomes 1.
    cv::Mat a, b, both;
    columnMap.convertTo(a, CV_8U, 255.0 / double(cloudWidth));
    rowMap.convertTo(b, CV_8U, 255.0 / double(cloudHeight));
    cv::bitwise_and(a != 0, b != 0, both);
    both.convertTo(both, CV_8U, 0.25);
    cv::merge(std::vector<cv::Mat> { both, b, a }, resultImage);
}

// Needs the grid of buildProjection and the cloud of evaluateIndexMaps. Points are appended, while
// the check below reads the first one, so the cells should still be empty.
void GraycodeStripes::downsample2GrayCodeMatrix()
{
    if (!grid)
        return;
    const int rows = static_cast<int>(grid->rowCount());
    const int columns = grid->columnCount();
    const int cloudWidth = static_cast<int>(correspondences->width);
    const int cloudHeight = static_cast<int>(correspondences->height);
    const int d = pixelsPerCode(0);
    const int g = pixelsPerCode(1);

    // Each cell samples the band it was laid out on, so the camera point and the projector dot it is
    // stored under belong together.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            DotCell& cell = (*grid)(i, j);
            // Inverts the layout of buildProjection: x = 1825 with 2-pixel codes gives (1825 - 1)
            // / 2 = 912. The clamp keeps the index inside the cloud.
            const int column = std::min(std::max((cell.x - g / 2) / g, 0), cloudWidth - 1);
            const int row = std::min(std::max((cell.y - d / 2) / d, 0), cloudHeight - 1);
            const pcl::PointXY& p = correspondences->at(column, row);
            cell.imagePoints.emplace_back(double(p.x), double(p.y));
        }

    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> deviation(size_t(rows) * columns, nan);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const DotCell& cell = (*grid)(i, j);
            if (cell.imagePoints.empty())
                continue;
            double sx = 0.0, sy = 0.0;
            int n = 0;
            for (int a = std::max(i - 1, 0); a <= std::min(i + 1, rows - 1); ++a)
                for (int b = std::max(j - 1, 0); b <= std::min(j + 1, columns - 1); ++b) {
                    const DotCell& other = (*grid)(a, b);
                    if (other.imagePoints.empty())
                        continue;
                    sx += other.imagePoints.front()[0];
                    sy += other.imagePoints.front()[1];
                    ++n;
                }
            const cv::Vec2d& p = cell.imagePoints.front();
            // The mean includes the cell itself, so a point displaced by 60 pixels in an even
            // neighbourhood of nine deviates by 60 * 8 / 9 = 53.3 and is dropped. A NaN in the
            // window makes dev NaN, which the comparison lets through as NaN.
            const double dev = std::hypot(p[0] - sx / n, p[1] - sy / n);
            deviation[size_t(i) * columns + j] = dev > 50.0 ? nan : dev;
        }
    // Points are removed only after all deviations are known, so no cell is judged by a
    // neighbourhood already thinned out.
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            if (std::isnan(deviation[size_t(i) * columns + j]))
                std::vector<cv::Vec2d>().swap((*grid)(i, j).imagePoints);
}

void GraycodeStripes::maskPoints(cv::Mat mask)
{
    if (mask.empty() || !grid)
        return;
    if (!dropMaskedCells(*grid, mask))
        qCWarning(lcStructuredLight) << "Dot pattern & mask resolution mismatch, ignoring result filtering.";
}

// Leaves one empty list per direction, which keeps indexing by direction valid; the white image
// and the index maps stay.
void GraycodeStripes::clearCodeImages()
{
    stripeImages.assign(2, {});
    inverseImages.assign(2, {});
}
