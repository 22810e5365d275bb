#include "ReferenceGrid.h"

#include <QFile>

#include <cmath>

namespace ReferenceGrid {

namespace {

// Picture pixels to metres: the offset from the centre of a 1392 x 1040 picture, y turned upward.
constexpr double kPixel = 0.00465;
constexpr double kOffsetX = -3.234075;
constexpr double kOffsetY = 2.415675;

// Whitespace-separated tokens of a file, read a block at a time.
class Tokens
{
public:
    explicit Tokens(QFile& file)
        : file(file)
    {
    }

    // The next token; false at the end of the file or for a token too long to be a number we read
    // (the rest of such a file is not read).
    bool next(QByteArray& token)
    {
        constexpr int limit = 512;
        token.clear();
        for (;;) {
            if (position == block.size()) {
                block = file.read(64 * 1024);
                position = 0;
                if (block.isEmpty())
                    return !token.isEmpty();
            }
            const char c = block[position++];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                if (!token.isEmpty())
                    return true;
                continue;
            }
            if (token.size() == limit)
                return false;
            token.append(c);
        }
    }

private:
    QFile& file;
    QByteArray block;
    int position = 0;
};

// A coordinate as the file format keeps it, in single precision; false for anything but a finite
// number. QByteArray reads the C notation whatever the user's locale.
bool coordinate(const QByteArray& token, double& value)
{
    bool ok = false;
    const float number = float(token.toDouble(&ok));
    if (!ok || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

} // namespace

Result read(const QString& path, std::vector<Point>& points)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result::CannotOpen;
    std::vector<Point> read;
    read.reserve(kPoints);
    Tokens tokens(file);
    QByteArray token;
    for (int i = 0; i < kPoints; ++i) {
        Point point;
        bool ok = false;
        if (!tokens.next(token))
            return Result::Incomplete;
        // The id is only reported: any finite number will do (numeric tools write ids as decimals).
        const double id = token.toDouble(&ok);
        ok = ok && std::isfinite(id) && std::abs(id) < 9e18;
        point.id = ok ? static_cast<long long>(id) : 0;
        double x = 0, y = 0;
        if (!ok || !tokens.next(token) || !coordinate(token, x) || !tokens.next(token)
            || !coordinate(token, y))
            return Result::Incomplete;
        point.x = x * kPixel + kOffsetX;
        point.y = y * -kPixel + kOffsetY;
        read.push_back(point);
    }
    points = std::move(read);
    return Result::Read;
}

math::CMesh mesh(const std::vector<Point>& points)
{
    math::CMesh mesh;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const size_t i = size_t(r * kColumns + c);
            const Point point = i < points.size() ? points[i] : Point();
            mesh.coords.emplace_back(1000 * point.x, 6000, 1000 * point.y);
            mesh.uvs.emplace_back(c * 0.0625, r / 12.0);
            if (c < kColumns - 1 && r < kRows - 1) {
                const long a = r * kColumns + c;
                const long below = a + kColumns;
                mesh.indices.insert(mesh.indices.end(), { a, a + 1, below, a + 1, below + 1, below });
            }
        }
    return mesh;
}

} // namespace ReferenceGrid
