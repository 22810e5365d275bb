#include "MeshPoints.h"

#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/InterpolationFactory.h"
#include "core/geometry/ResampleMeshModifier.h"
#include "core/project/AtomicFile.h"
#include "core/project/Helpers.h"
#include "core/project/ReadFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <memory>

using amath::Avec2;
using amath::Avec3;

namespace meshpoints {

namespace {

// Longer lines hold no point of ours: they are read as empty lines, skipped piece by piece, so that a
// file without line ends costs no more memory than this.
constexpr qint64 kLineLimit = 1 << 20;

// The lines of a device as UTF-8 text without their line ends ("\n" or "\r\n"; a "\r" left on a
// line would be one more field after a trailing separator). The decoder drops a byte-order mark.
class Lines
{
public:
    // One buffer for every line: asking the device for a fresh megabyte per line costs more than the
    // reading itself.
    explicit Lines(QIODevice& device)
        : device(device)
        , buffer(int(kLineLimit + 1), Qt::Uninitialized)
    {
    }

    bool next(QString& line)
    {
        if (device.atEnd())
            return false;
        qint64 size = readPiece();
        if (size <= 0 && !device.atEnd())
            return false; // a read error: what was read so far stands
        size = std::max<qint64>(size, 0);
        const char* bytes = buffer.constData();
        const bool ended = size > 0 && bytes[size - 1] == '\n';
        if (!ended && !device.atEnd()) {
            // Still a line, so that a header is the first line whatever its length.
            skipRestOfLine();
            line.clear();
            return true;
        }
        if (ended)
            --size;
        if (size > 0 && bytes[size - 1] == '\r')
            --size;
        line = QString::fromUtf8(bytes, int(size));
        return true;
    }

private:
    // Up to kLineLimit bytes of the current line, its "\n" included; -1 on a read error.
    qint64 readPiece() { return device.readLine(buffer.data(), kLineLimit + 1); }

    void skipRestOfLine()
    {
        while (!device.atEnd()) {
            const qint64 size = readPiece();
            if (size <= 0 || buffer.at(int(size - 1)) == '\n')
                return;
        }
    }

    QIODevice& device;
    QByteArray buffer;
};

QString cellText(double value, int decimals)
{
    return QString::fromStdString(toString(value, decimals));
}

} // namespace

double cellNumber(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

CellRow rowOf(const Avec3<double>& position)
{
    return { cellText(position.x, 2), cellText(position.y, 2), cellText(position.z, 2), QStringLiteral("0.0"),
        QStringLiteral("0.0") };
}

CellRow rowOf(const TablePoint& point)
{
    const Avec3<double>& p = point.position;
    return { cellText(p.x, 2), cellText(p.y, 2), cellText(p.z, 2), cellText(point.uv.x, 6),
        cellText(point.uv.y, 6) };
}

TablePoint pointOf(const CellRow& row)
{
    TablePoint point;
    point.position = Avec3<double>(cellNumber(row[0]), cellNumber(row[1]), cellNumber(row[2]));
    point.uv = Avec2<double>(cellNumber(row[3]), cellNumber(row[4]));
    return point;
}

std::vector<Avec3<double>> readText(QIODevice& device)
{
    std::vector<Avec3<double>> points;
    Lines lines(device);
    QString line;
    while (lines.next(line)) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 3 && fields.size() != 4)
            continue;
        const int x = fields.size() - 3; // a leading name is not read
        points.emplace_back(cellNumber(fields[x]), cellNumber(fields[x + 1]), cellNumber(fields[x + 2]));
    }
    return points;
}

std::optional<std::vector<Avec3<double>>> readTextFile(const QString& fileName)
{
    return readOpenedFile(fileName, QIODevice::ReadOnly, [](QIODevice& device) { return readText(device); });
}

std::vector<TablePoint> readCsv(QIODevice& device)
{
    std::vector<TablePoint> points;
    Lines lines(device);
    QString line;
    if (!lines.next(line)) // the header
        return points;
    while (lines.next(line)) {
        const QStringList fields = line.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        if (fields.size() != 5 && fields.size() != 6)
            continue;
        const int x = fields.size() - 5;
        TablePoint point;
        point.position
            = Avec3<double>(cellNumber(fields[x]), cellNumber(fields[x + 1]), cellNumber(fields[x + 2]));
        point.uv = Avec2<double>(cellNumber(fields[x + 3]), cellNumber(fields[x + 4]));
        points.push_back(point);
    }
    return points;
}

std::optional<std::vector<TablePoint>> readCsvFile(const QString& fileName)
{
    return readOpenedFile(fileName, QIODevice::ReadOnly, [](QIODevice& device) { return readCsv(device); });
}

std::vector<CellRow> readAdvanced3d(QIODevice& device)
{
    std::vector<CellRow> rows;
    Lines lines(device);
    QString line;
    if (!lines.next(line)) // the header
        return rows;
    while (lines.next(line)) {
        const QStringList fields = line.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        if (fields.size() != 7)
            continue;
        rows.push_back({ fields[0], fields[1], fields[2], fields[3], fields[4] });
    }
    return rows;
}

std::optional<std::vector<CellRow>> readAdvanced3dFile(const QString& fileName)
{
    return readOpenedFile(
        fileName, QIODevice::ReadOnly, [](QIODevice& device) { return readAdvanced3d(device); });
}

bool writeTable(const QString& fileName, const std::vector<CellRow>& rows)
{
    // The CSV reader drops empty fields, and a separator or line end inside a cell splits it: each
    // would cost the row. Such a cell is written as the number it counts as (an empty one as 0).
    const auto field = [](const QString& cell) {
        const bool splits = cell.isEmpty() || cell.contains(QLatin1Char(';')) || cell.contains(QLatin1Char('\n'))
            || cell.contains(QLatin1Char('\r'));
        return splits ? QString::number(cellNumber(cell), 'g', 17) : cell;
    };
    QByteArray text("x;y;z;u;v;\n");
    for (const CellRow& row : rows) {
        const QStringList cells { field(row[0]), field(row[1]), field(row[2]), field(row[3]), field(row[4]) };
        text += cells.join(QLatin1Char(';')).toUtf8() + '\n';
    }
    return AtomicFile::write(
        fileName, [&text](QIODevice& device) { return device.write(text) == text.size(); });
}

Wall generateWall(
    const std::vector<Avec3<double>>& points, double overscan, double heightMin, double heightMax)
{
    Wall wall;
    if (points.size() < 2) {
        wall.status = Wall::Status::TooFewPoints;
        return wall;
    }
    double length = 0.0;
    for (size_t k = 1; k < points.size(); ++k)
        length += (points[k] - points[k - 1]).length();
    if (!(length > 0.0) || !std::isfinite(length)) {
        wall.status = Wall::Status::NoLength;
        return wall;
    }
    const double height = heightMax - heightMin;
    if (height == 0.0 || !std::isfinite(height)) {
        wall.status = Wall::Status::NoHeight;
        return wall;
    }

    // The added end segments are e²/|d| long, so exactly e only where the end segment is e long.
    const double e = overscan * length;
    const auto extended = [e](const Avec3<double>& end, const Avec3<double>& neighbour) {
        const Avec3<double> d = end - neighbour;
        const double d2 = d.lengthSquared();
        return d2 != 0.0 ? end + d * (e * e / d2) : end + d;
    };
    std::vector<Avec3<double>> q;
    q.reserve(points.size() + 2);
    q.push_back(extended(points[0], points[1]));
    q.insert(q.end(), points.begin(), points.end());
    q.push_back(extended(points[points.size() - 1], points[points.size() - 2]));
    const size_t m = q.size();

    // u is 0 at the first table point and 1 at the last.
    std::vector<double> u(m);
    double s = -(q[1] - q[0]).length();
    u[0] = s / length;
    for (size_t k = 1; k < m; ++k) {
        s += (q[k] - q[k - 1]).length();
        u[k] = s / length;
    }

    const double z[4]
        = { heightMax + overscan * height, heightMax, heightMin, heightMin - overscan * height };
    const double v[4] = { -overscan, 0.0, 1.0, 1.0 + overscan };
    math::CMesh& mesh = wall.mesh;
    mesh.coords.reserve(4 * m);
    mesh.uvs.reserve(4 * m);
    for (int r = 0; r < 4; ++r)
        for (size_t k = 0; k < m; ++k) {
            mesh.coords.emplace_back(q[k].x, q[k].y, z[r]);
            mesh.uvs.emplace_back(u[k], v[r]);
        }
    // Coordinates whose squares overflow would still give no numbers here.
    for (size_t i = 0; i < mesh.coords.size(); ++i) {
        const Avec3<double>& c = mesh.coords[i];
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z) || !std::isfinite(mesh.uvs[i].x)
            || !std::isfinite(mesh.uvs[i].y)) {
            wall.mesh = math::CMesh();
            wall.status = Wall::Status::NoLength;
            return wall;
        }
    }
    mesh.indices.reserve(18 * (m - 1));
    const long n = long(m);
    for (long r = 0; r < 3; ++r)
        for (long k = 0; k + 1 < n; ++k) {
            mesh.indices.insert(mesh.indices.end(), { r * n + k, r * n + k + 1, (r + 1) * n + k });
            mesh.indices.insert(mesh.indices.end(), { r * n + k + 1, (r + 1) * n + k + 1, (r + 1) * n + k });
        }
    wall.status = Wall::Status::Ok;
    wall.aspectRatio = length / height;
    return wall;
}

std::vector<unsigned> gridIndices(int columns, int rows)
{
    std::vector<unsigned> indices;
    if (columns < 2 || rows < 2)
        return indices;
    indices.reserve(6 * size_t(columns - 1) * size_t(rows - 1));
    const unsigned n = unsigned(columns);
    for (unsigned r = 0; r + 1 < unsigned(rows); ++r)
        for (unsigned c = 0; c + 1 < n; ++c) {
            const unsigned k = r * n + c;
            indices.insert(indices.end(), { k, k + 1, k + n, k + 1, k + n + 1, k + n });
        }
    return indices;
}

std::vector<Avec3<double>> previewGrid(std::vector<Avec3<double>> points, std::vector<Avec2<double>> uvs,
    const PreviewSettings& settings, std::function<bool()> cancelled)
{
    // The generator offers the polynomial and the spline only.
    if (settings.type != math::Interpolation::POLYNOM && settings.type != math::Interpolation::SPLINE)
        return {};
    math::InterpolationFactory factory;
    factory.type = math::Interpolation::INTERPOLATION_TYPE(settings.type);
    factory.degree = settings.degree;
    factory.dimX = 30;
    factory.dimY = 30;
    const std::unique_ptr<math::InterpolationBuilder> builder(factory.getBuilder(factory.type));
    if (!builder)
        return {};
    builder->setCancelCheck(cancelled);
    std::vector<Avec3<double>> vertices;
    std::vector<Avec2<double>> sampledUvs;
    ResampleMeshModifier::generateFullMesh(settings.columns, settings.rows, points, uvs, vertices, sampledUvs,
        builder.get(), settings.origin, settings.corner);
    if (cancelled && cancelled())
        return {};
    // A fit that is valid by its own account can still diverge; such a grid is no preview.
    for (const Avec3<double>& p : vertices)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return {};
    return vertices;
}

} // namespace meshpoints
