/*
 * Looks up and edits a grid of fade values, blending linearly between the nodes around a point.
 * fadeAt does this for one point; RowSampler splits the same arithmetic into a column part worked
 * out once and a part per row, and fadeRaster drives it over a whole raster. Loading and resizing
 * leave fadeValues with exactly columns times rows entries, which the index arithmetic of the
 * lookups relies on.
 */
#include "BrightAdjustGrid.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Lower and upper node of a coordinate already scaled to node units. The upper node counts from the
// truncated position (a negative one from -1), so points left of the grid blend node 0 with node 1
// as the grid has always done; both stay inside 0 ... n - 1, also for NaN.
void nodePair(double scaled, int n, int& lower, int& upper)
{
    // With n = 3, 1.4 gives nodes 1 and 2, 2.0 gives 2 and 2, -0.3 gives 0 and 1, and -1.5 gives 0
    // and 0. The limits are tested on the double because casting NaN or a value too large for int
    // is undefined.
    const double t = std::trunc(scaled);
    lower = !(t > 0.0) ? 0 : t >= n - 1 ? n - 1 : int(t);
    const double next = (t >= 0.0 ? t : -1.0) + 1.0;
    upper = next >= n - 1 ? n - 1 : int(next);
}

} // namespace

BrightAdjustGrid::BrightAdjustGrid()
    : fadeValues(size_t(columns) * size_t(rows), 1.0)
{
}

double BrightAdjustGrid::fadeAt(const amath::Avec2<double>& p) const
{
    // A list longer than the grid still passes, as its surplus is never indexed; a shorter one
    // would be read past its end.
    if (columns < 1 || rows < 1 || fadeValues.size() < size_t(columns) * size_t(rows))
        return 1.0;
    // With 3 columns, x = 0.7 gives fx = 1.4, nodes 1 and 2 and tx = 0.4, so the result is 0.6 of
    // column 1 plus 0.4 of column 2.
    const double fx = p.x * (columns - 1);
    const double fy = p.y * (rows - 1);
    const double tx = fx - std::floor(fx);
    const double ty = fy - std::floor(fy);
    int i0, i1, j0, j1;
    nodePair(fx, columns, i0, i1);
    nodePair(fy, rows, j0, j1);
    const auto v = [&](int i, int j) { return fadeValues[size_t(j) * size_t(columns) + size_t(i)]; };
    const double a = v(i0, j0) * (1.0 - ty) + v(i0, j1) * ty;
    const double b = v(i1, j0) * (1.0 - ty) + v(i1, j1) * ty;
    return a * (1.0 - tx) + b * tx;
}

// Holds a reference to the grid and derives the neutral flag and node indices just once, so the
// grid must outlive the sampler and keep its size.
BrightAdjustGrid::RowSampler::RowSampler(const BrightAdjustGrid& grid, const std::vector<double>& xs)
    : grid(grid)
    , neutral(grid.columns < 1 || grid.rows < 1
          || grid.fadeValues.size() < size_t(grid.columns) * size_t(grid.rows))
    , lower(xs.size())
    , upper(xs.size())
    , fraction(xs.size())
{
    if (neutral)
        return;
    // The same operations as fadeAt, split into the part of a pixel column and that of a row.
    for (size_t x = 0; x < xs.size(); ++x) {
        const double fx = xs[x] * (grid.columns - 1);
        fraction[x] = fx - std::floor(fx);
        nodePair(fx, grid.columns, lower[x], upper[x]);
    }
}

void BrightAdjustGrid::RowSampler::row(double y, double* out) const
{
    if (neutral) {
        std::fill(out, out + fraction.size(), 1.0);
        return;
    }
    const int columns = grid.columns;
    const double fy = y * (grid.rows - 1);
    const double ty = fy - std::floor(fy);
    int j0, j1;
    nodePair(fy, grid.rows, j0, j1);
    const double* top = grid.fadeValues.data() + size_t(j0) * size_t(columns);
    const double* bottom = grid.fadeValues.data() + size_t(j1) * size_t(columns);
    // Scratch space is local to the call, so rows running at the same time share none.
    // setResolution accepts more columns than maximumSize, and such a row goes to the heap.
    double blended[maximumSize];
    std::vector<double> wide;
    double* b = blended;
    if (columns > maximumSize) {
        wide.resize(size_t(columns));
        b = wide.data();
    }
    // Blending along y first and along x afterwards repeats the order of fadeAt; the other order
    // could round differently.
    for (int i = 0; i < columns; ++i)
        b[i] = top[i] * (1.0 - ty) + bottom[i] * ty;
    for (size_t x = 0; x < fraction.size(); ++x)
        out[x] = b[lower[x]] * (1.0 - fraction[x]) + b[upper[x]] * fraction[x];
}

void BrightAdjustGrid::fadeRaster(
    int width, int height, const std::function<void(int row, const double* values)>& rowDone) const
{
    if (width < 1 || height < 1)
        return;
    std::vector<double> xs(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        xs[size_t(x)] = nodePosition(x, width);
    const RowSampler sampler(*this, xs);
    std::vector<double> values(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        sampler.row(nodePosition(y, height), values.data());
        // The next row overwrites the same buffer, so rowDone must use or copy the values before
        // it returns.
        rowDone(y, values.data());
    }
}

void BrightAdjustGrid::readFromXML(qtXmlSettings& settings)
{
    const QString resolution = QStringLiteral("resolution");
    const QString owner = QStringLiteral("BrightAdjustGrid");
    const int newColumns = settings.getBoundedAttribute(
        resolution, QStringLiteral("columns"), 3, minimumSize, maximumSize, lcBlending, owner);
    const int newRows = settings.getBoundedAttribute(
        resolution, QStringLiteral("rows"), 3, minimumSize, maximumSize, lcBlending, owner);
    setResolution(unsigned(newColumns), unsigned(newRows), false);
    // Values stored with a refused size fit no grid this one holds; its refusal was the one warning.
    if (newColumns != settings.getAttribute(resolution, QStringLiteral("columns"), 3)
        || newRows != settings.getAttribute(resolution, QStringLiteral("rows"), 3))
        return;

    // The reset above must come first: the list passed as the default then already holds 1.0 for
    // each node of the new size.
    fadeValues = settings.getValue(QStringLiteral("fadeValues"), fadeValues);
    fitValues();
}

void BrightAdjustGrid::fitValues()
{
    // A list that does not match the size would make fadeAt read past its end or ignore nodes.
    const size_t nodes = columns > 0 && rows > 0 ? size_t(columns) * size_t(rows) : 0;
    if (fadeValues.size() != nodes) {
        qCWarning(lcBlending).noquote()
            << QStringLiteral("BrightAdjustGrid: \"fadeValues\" holds %1 values for %2 x %3 nodes; %4")
                   .arg(fadeValues.size())
                   .arg(columns)
                   .arg(rows)
                   .arg(fadeValues.size() < nodes ? QStringLiteral("padded with 1.0")
                                                  : QStringLiteral("cut to %1").arg(nodes));
        fadeValues.resize(nodes, 1.0);
    }
}

void BrightAdjustGrid::writeToXML(qtXmlSettings& settings)
{
    const QString resolution = QStringLiteral("resolution");
    settings.ensureTag(resolution);
    settings.setAttribute(resolution, QStringLiteral("columns"), columns);
    settings.setAttribute(resolution, QStringLiteral("rows"), rows);
    settings.setValue(QStringLiteral("fadeValues"), fadeValues);
}

void BrightAdjustGrid::setResolution(unsigned int newColumns, unsigned int newRows, bool resample)
{
    // The sizes are stored as int, so larger requests are capped before the casts.
    newColumns = std::min<unsigned int>(newColumns, INT_MAX);
    newRows = std::min<unsigned int>(newRows, INT_MAX);
    std::vector<double> values;
    values.reserve(size_t(newColumns) * size_t(newRows));
    if (resample) {
        // fadeAt reads the present size and values, so the members are replaced only after this
        // loop. Going from 3 to 5 columns, new node 1 lies at 0.25, which is 0.5 in old node
        // units, and becomes the mean of old nodes 0 and 1.
        for (unsigned int j = 0; j < newRows; ++j)
            for (unsigned int i = 0; i < newColumns; ++i)
                values.push_back(fadeAt(amath::Avec2<double>(
                    nodePosition(int(i), int(newColumns)), nodePosition(int(j), int(newRows)))));
    } else {
        values.assign(size_t(newColumns) * size_t(newRows), 1.0);
    }
    columns = int(newColumns);
    rows = int(newRows);
    fadeValues = std::move(values);
}
