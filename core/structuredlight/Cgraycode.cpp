/*
 * Assigns camera points to the projected grid dots they show and grades that assignment.
 * buildProjektion lays out the grid and the bit counts; codeImages and referenceImage must be
 * filled after it, before sort can decode points into cells. makePointsUnique then settles cells
 * hit more than once, calculateMeanDistances measures the spacing that SORfilter thresholds, and
 * confidenceFilter and maskPoints rule out further cells. The steps hand their results on through
 * the cells of the shared grid, which countValidPoints reads.
 */
#include "core/structuredlight/Cgraycode.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/project/Logging.h"

#include <cmath>
#include <limits>

namespace {

// Smallest k with 2^k >= count: 40 gives 6, and 1 gives 0, so a single column or row needs no code
// image.
int bitsFor(int count)
{
    int k = 0;
    while ((int64_t(1) << k) < count)
        ++k;
    return k;
}

// Undoes n ^ (n >> 1) by folding the value onto itself at doubling shifts until a shift leaves
// nothing. For 6 (binary 110), shift 1 gives 5 and shift 2 gives 4; 4 ^ 2 is 6 again.
int64_t grayToBinary(int64_t g)
{
    for (int shift = 1; (g >> shift) != 0; shift <<= 1)
        g ^= g >> shift;
    return g;
}

} // namespace

// The paddings keep off the dot edges, not the centres, hence radius + 2 on both sides. Width
// 1920, paddings 100, radius 8 and 18 columns give a span of 1700, a step of 100 and centres from
// 110 to 1810.
void Cgraycode::buildProjektion(
    cv::Vec2i const& size, cv::Vec2i leftTop, cv::Vec2i rightBottom, int radius, cv::Vec2i count)
{
    columns = static_cast<uint16_t>(count[0]);
    rows = static_cast<int16_t>(count[1]);
    this->radius = static_cast<int16_t>(radius + 2);
    columnBits = bitsFor(columns);
    rowBits = bitsFor(rows);
    // The keys depend on columnBits, so images stored for the previous layout would be read as the
    // wrong bits.
    codeImages.clear();

    auto next = std::make_unique<Matrix<DotCell>>(static_cast<unsigned int>(rows), static_cast<int>(columns));

    // The numerators wrap at 16 bits and the positions accumulate by addition: stored grids and the
    // dots drawn from them must keep the coordinates they always had.
    const int16_t spanX = static_cast<int16_t>(size[0] - rightBottom[0] - 2 * (radius + 2) - leftTop[0]);
    const int16_t spanY = static_cast<int16_t>(size[1] - leftTop[1] - 2 * (radius + 2) - rightBottom[1]);
    // With one column the divisor is 0, but the step is added only after the single dot is placed,
    // so it reaches no cell; the same holds for one row.
    const double dx = double(spanX) / double(columns - 1);
    const double dy = double(spanY) / double(rows - 1);

    double y = leftTop[1] + radius + 2;
    for (int k = 0; k < rows; ++k, y += dy) {
        double x = leftTop[0] + radius + 2;
        for (int j = 0; j < columns; ++j, x += dx) {
            DotCell& cell = (*next)(k, j);
            cell.x = static_cast<int32_t>(std::nearbyint(x));
            cell.y = static_cast<int32_t>(std::nearbyint(y));
            cell.column = j;
            cell.columnCode = j ^ (j >> 1);
            cell.row = k;
            cell.rowCode = k ^ (k >> 1);
        }
    }
    grid = std::move(next);
    gridReady = true;
}

bool Cgraycode::sort(std::vector<cv::Vec2d> const& points, std::vector<cv::Vec3i>& assignments)
{
    assignments.clear();
    if (points.empty())
        return true;
    if (codeImages.empty())
        return false;

    const cv::Mat& first = codeImages.at(0);
    const cv::Size size = first.size();
    for (const auto& entry : codeImages)
        if (entry.second.size() != size || entry.second.type() != CV_8UC1)
            throw "code images differ in size or type";
    if (referenceImage.size() != size || referenceImage.type() != CV_8UC1)
        throw "reference image differs in size or type from the code images";

    // Samples beside the border are clamped to the image, so points near the border still decode.
    auto mean5 = [&](const cv::Mat& image, int x, int y) {
        auto at = [&](int px, int py) {
            px = std::min(std::max(px, 0), size.width - 1);
            py = std::min(std::max(py, 0), size.height - 1);
            return float(image.at<uchar>(py, px));
        };
        return (at(x, y - 1) + at(x - 1, y) + at(x, y) + at(x + 2, y) + at(x, y + 1)) / 5.0f;
    };
    // Bit b comes from key firstKey + b, lowest bit first, and is set where the image is at least
    // as bright as the reference. Column 5 has Gray code 7, so its three lowest bits are all
    // bright, and grayToBinary(7) returns 5.
    auto readCode = [&](int firstKey, int bitCount, int x, int y) {
        int64_t code = 0;
        for (int b = 0; b < bitCount; ++b)
            if (mean5(codeImages.at(firstKey + b), x, y) >= mean5(referenceImage, x, y))
                code |= int64_t(1) << b;
        return grayToBinary(code);
    };

    for (size_t i = 0; i < points.size(); ++i) {
        const cv::Vec2d& p = points[i];
        // Written as a negation so that a NaN coordinate, which fails each comparison, is skipped
        // too.
        if (!(p[0] >= 0 && p[1] >= 0 && p[0] < size.width && p[1] < size.height))
            continue;
        const int x = static_cast<int>(std::nearbyint(p[0]));
        const int y = static_cast<int>(std::nearbyint(p[1]));
        const int64_t column = readCode(0, columnBits, x, y);
        const int64_t row = readCode(columnBits, rowBits, x, y);
        // The bits can express more values than the grid has: 40 columns use 6 bits, so a misread
        // can give 40 to 63, which would index past the grid.
        if (row >= rows || column >= columns)
            continue;
        DotCell& cell = (*grid)(static_cast<unsigned int>(row), static_cast<unsigned int>(column));
        if (!cell.imagePoints.empty())
            cell.unique = false;
        cell.imagePoints.push_back(p);
        assignments.emplace_back(static_cast<int>(i), static_cast<int>(row), static_cast<int>(column));
    }
    return true;
}

// The window is cut at the grid border, leaving at most 3 neighbours in a corner and 8 inside.
// Callers check grid first, since it is dereferenced here.
double Cgraycode::meanNeighbourDistance(
    int row, int column, const cv::Vec2d& p, const std::function<bool(const DotCell&)>& counts) const
{
    double sum = 0.0;
    int n = 0;
    for (int i = std::max(row - 1, 0); i <= std::min(row + 1, int(rows) - 1); ++i)
        for (int j = std::max(column - 1, 0); j <= std::min(column + 1, int(columns) - 1); ++j) {
            if (i == row && j == column)
                continue;
            const DotCell& neighbour = (*grid)(i, j);
            if (neighbour.imagePoints.empty() || !counts(neighbour))
                continue;
            sum += cv::norm(p - neighbour.imagePoints.front());
            ++n;
        }
    return n > 0 ? sum / n : std::numeric_limits<double>::quiet_NaN();
}

// Keeps in an ambiguous cell the candidate with the smallest mean distance to its unique
// neighbours. A settled cell counts as unique for the cells visited after it, so the row-by-row
// order affects the result. Without a unique measured neighbour a cell keeps all its points and
// stays ambiguous.
void Cgraycode::makePointsUnique()
{
    if (!grid)
        return;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            DotCell& cell = (*grid)(i, j);
            if (cell.unique)
                continue;
            double best = std::numeric_limits<double>::infinity();
            int bestIndex = -1;
            for (size_t c = 0; c < cell.imagePoints.size(); ++c) {
                const double d = meanNeighbourDistance(
                    i, j, cell.imagePoints[c], [](const DotCell& n) { return n.unique; });
                if (std::isnan(d))
                    break; // no unique measured neighbour: the same for every candidate
                if (d < best) {
                    best = d;
                    bestIndex = static_cast<int>(c);
                }
            }
            if (bestIndex < 0)
                continue;
            const cv::Vec2d keep = cell.imagePoints[bestIndex];
            cell.imagePoints.assign(1, keep);
            cell.unique = true;
        }
}

// Judges a cell by its first point, so makePointsUnique belongs before it. A cell without measured
// neighbours keeps its old meanDistance, NaN at first, and stays out of the mean.
double Cgraycode::calculateMeanDistances()
{
    double sum = 0.0;
    int n = 0;
    if (grid)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                DotCell& cell = (*grid)(i, j);
                if (cell.imagePoints.empty())
                    continue;
                const double d = meanNeighbourDistance(
                    i, j, cell.imagePoints.front(), [](const DotCell&) { return true; });
                if (std::isnan(d))
                    continue;
                cell.meanDistance = d;
                sum += d;
                ++n;
            }
    meanOfMeanDistances = n > 0 ? sum / n : std::numeric_limits<double>::quiet_NaN();
    return meanOfMeanDistances;
}

// Relies on meanOfMeanDistances from the last calculateMeanDistances. Distances 10, 10, 10 and 30
// have mean 15 and deviation 10, so factor 1 puts the threshold at 25 and flags only the 30.
void Cgraycode::SORfilter(double factor)
{
    if (!grid)
        return;
    double squares = 0.0;
    int n = 0;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const double d = (*grid)(i, j).meanDistance;
            if (std::isnan(d))
                continue;
            squares += (d - meanOfMeanDistances) * (d - meanOfMeanDistances);
            ++n;
        }
    // One cell gives 0 / 0: NaN, and every comparison with the threshold then flags the cell.
    deviation = std::sqrt(squares / double(n - 1));
    const double threshold = meanOfMeanDistances + factor * deviation;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            DotCell& cell = (*grid)(i, j);
            if (!std::isnan(cell.meanDistance))
                cell.outlier = !(cell.meanDistance < threshold);
        }
}

void Cgraycode::confidenceFilter(const std::function<bool(double, double)>& isConfidence)
{
    if (!grid)
        return;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            DotCell& cell = (*grid)(i, j);
            if (!cell.imagePoints.empty()
                && !isConfidence(cell.imagePoints.front()[0], cell.imagePoints.front()[1]))
                cell.valid = false;
        }
}

void Cgraycode::confidenceFilter(CalibratedCamera* camera)
{
    if (!camera || !camera->calibration)
        return;
    // The copied pointer keeps the model alive for the whole pass, even if the camera is given
    // another one meanwhile.
    const std::shared_ptr<CameraCalibration> model = camera->calibration;
    confidenceFilter([&model](double x, double y) { return model->isConfidence(x, y); });
}

int Cgraycode::countValidPoints(bool useOutlierFlag, bool useConfidenceFlag) const
{
    int n = 0;
    if (grid)
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                const DotCell& cell = (*grid)(i, j);
                if (!cell.imagePoints.empty() && cell.unique && !(useOutlierFlag && cell.outlier)
                    && !(useConfidenceFlag && !cell.valid))
                    ++n;
            }
    return n;
}

void Cgraycode::maskPoints(cv::Mat mask)
{
    if (mask.empty() || !grid)
        return;
    if (!dropMaskedCells(*grid, mask))
        qCCritical(lcStructuredLight) << "Dot pattern & mask resolution mismatch, ignoring result filtering.";
}
