#include "core/geometry/HvlWarpData.h"

#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <algorithm>
#include <cmath>

namespace {

std::vector<float> regularCoordinates(int count)
{
    std::vector<float> values;
    if (count <= 0)
        return values;
    const double step = 1.0 / (count - 1);
    for (int i = 0; i < count; ++i)
        values.push_back(float(i * step));
    return values;
}

// The grid of C × R points resampled bilinearly to columns × rows (both at least 2).
QList<QPointF> resampleGrid(const QList<QPointF>& grid, int C, int R, int columns, int rows)
{
    QList<QPointF> out;
    const auto at = [&](int r, int c) { return grid[r * C + c]; };
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const double x = double(j) / (columns - 1) * (C - 1);
            const double y = double(i) / (rows - 1) * (R - 1);
            const int c0 = std::min(C - 1, int(std::floor(x)));
            const int c1 = std::min(C - 1, int(std::floor(x)) + 1);
            const int r0 = std::min(R - 1, int(std::floor(y)));
            const int r1 = std::min(R - 1, int(std::floor(y)) + 1);
            const double fx = x - std::floor(x);
            const double fy = y - std::floor(y);
            out.append((at(r0, c0) * (1.0 - fy) + at(r1, c0) * fy) * (1.0 - fx)
                + (at(r0, c1) * (1.0 - fy) + at(r1, c1) * fy) * fx);
        }
    }
    return out;
}

QList<QPointF> readPairs(const qtXmlSettings& settings, const QString& tag)
{
    const std::vector<double> values = settings.getValue(tag, std::vector<double>());
    QList<QPointF> points;
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        points.append(QPointF(values[i], values[i + 1]));
    return points;
}

void writePairs(qtXmlSettings& settings, const QString& tag, const QList<QPointF>& points)
{
    std::vector<double> values;
    values.reserve(size_t(points.size()) * 2);
    for (const QPointF& p : points) {
        values.push_back(p.x());
        values.push_back(p.y());
    }
    settings.setValue(tag, values);
}

} // namespace

HvlWarpData::HvlWarpData(QObject* parent)
    : QObject(parent)
{
    setGridResolution(3, 3, false);
}

void HvlWarpData::setGridResolution(int newColumns, int newRows, bool resample)
{
    if (newColumns >= 0 && newRows >= 0 && size_t(newColumns) == columns.size()
        && size_t(newRows) == rows.size())
        return;
    if (newColumns == 1 || newRows == 1) {
        qCWarning(lcGeometry).noquote() << QStringLiteral(
            "Warp grid of %1 × %2 points refused: a grid needs at least two columns and two rows")
                                               .arg(newColumns)
                                               .arg(newRows);
        return;
    }
    const int C = int(columns.size());
    const int R = int(rows.size());
    if (resample && C > 1 && R > 1) {
        if (newColumns <= 0 || newRows <= 0) {
            columns.clear();
            rows.clear();
            positions.clear();
            uvs.clear();
        } else {
            positions = resampleGrid(positions, C, R, newColumns, newRows);
            uvs = resampleGrid(uvs, C, R, newColumns, newRows);
            coordinatesFromUvs(newColumns, newRows);
        }
    } else {
        columns = regularCoordinates(newColumns);
        rows = regularCoordinates(newRows);
        initializePoints();
    }
    emit settingsChanged();
}

bool HvlWarpData::setGrid(int newColumns, int newRows, QList<QPointF> newPositions, QList<QPointF> newUvs)
{
    const long long count = (long long)newColumns * newRows;
    if (newColumns < 0 || newRows < 0 || newPositions.size() != count || newUvs.size() != count) {
        setGridResolution(newColumns, newRows, false);
        return false;
    }
    positions = std::move(newPositions);
    uvs = std::move(newUvs);
    coordinatesFromUvs(newColumns, newRows);
    emit settingsChanged();
    return true;
}

void HvlWarpData::coordinatesFromUvs(int columnCount, int rowCount)
{
    columns.clear();
    rows.clear();
    // A grid of no points (say 0 × 5) has no coordinates to take; reading them would run off the list.
    if (uvs.isEmpty())
        return;
    for (int j = 0; j < columnCount; ++j)
        columns.push_back(float(uvs[j].x()));
    for (int i = 0; i < rowCount; ++i)
        rows.push_back(float(uvs[columnCount * i].y()));
}

void HvlWarpData::getGrid(
    int& outColumns, int& outRows, QList<QPointF>& outPositions, QList<QPointF>& outUvs) const
{
    outColumns = int(columns.size());
    outRows = int(rows.size());
    outPositions = positions;
    outUvs = uvs;
}

void HvlWarpData::initializePoints()
{
    positions.clear();
    uvs.clear();
    for (const float v : rows)
        for (const float u : columns) {
            positions.append(QPointF(u, v));
            uvs.append(QPointF(u, v));
        }
}

void HvlWarpData::readFromXML(qtXmlSettings& settings)
{
    const int c = settings.getValue(QStringLiteral("columns"), 0);
    const int r = settings.getValue(QStringLiteral("rows"), 0);
    const QList<QPointF> readPositions = readPairs(settings, QStringLiteral("positions"));
    const QList<QPointF> readUvs = readPairs(settings, QStringLiteral("uvs"));
    const long long count = (long long)c * r;
    if (readPositions.size() != count || readUvs.size() != count)
        mismatchedRead = MismatchedRead { c, r, int(readPositions.size()), int(readUvs.size()) };
    else
        mismatchedRead.reset();
    setGrid(c, r, readPositions, readUvs);
}

void HvlWarpData::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("columns"), int(columns.size()));
    settings.setValue(QStringLiteral("rows"), int(rows.size()));
    writePairs(settings, QStringLiteral("positions"), positions);
    writePairs(settings, QStringLiteral("uvs"), uvs);
}
