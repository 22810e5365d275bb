#include "ReferenceGrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cmath>

namespace ReferenceGrid {

namespace {

// Picture pixels to metres: the offset from the centre of a 1392 x 1040 picture, y turned upward.
constexpr double kPixel = 0.00465;
constexpr double kOffsetX = -3.234075;
constexpr double kOffsetY = 2.415675;

// Whitespace-separated tokens of a file, read a block at a time, with the line each begins on.
class Tokens
{
public:
    static constexpr int kLimit = 512;

    explicit Tokens(QFile& file)
        : file(file)
    {
    }

    // The next token; false at the end of the file or for a token too long to be a number we read
    // (the rest of such a file is not read; tooLong() tells the two apart).
    bool next(QByteArray& token)
    {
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
                if (c == '\n')
                    ++currentLine;
                if (!token.isEmpty())
                    return true;
                continue;
            }
            if (token.size() == kLimit) {
                overlong = true;
                return false;
            }
            if (token.isEmpty())
                start = currentLine;
            token.append(c);
        }
    }

    // The line (from 1) the last token began on, or the last line after the end.
    int line() const { return start; }
    int lastLine() const { return currentLine; }
    bool tooLong() const { return overlong; }

private:
    QFile& file;
    QByteArray block;
    int position = 0;
    int currentLine = 1;
    int start = 1;
    bool overlong = false;
};

QString gridText(const char* text)
{
    return QCoreApplication::translate("ReferenceGrid", text);
}

// A token as the user can read it in a notice: printable, and short.
QString shownToken(const QByteArray& token)
{
    QString shown;
    for (const char c : token.left(24))
        shown.append(c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : QChar(0xfffd));
    if (token.size() > 24)
        shown.append(QStringLiteral("..."));
    return shown;
}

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

Result read(const QString& path, std::vector<Point>& points, Refusal* refusal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (refusal)
            *refusal = Refusal { 0, 0, file.errorString() };
        return Result::CannotOpen;
    }
    std::vector<Point> read;
    read.reserve(kPoints);
    Tokens tokens(file);
    QByteArray token;
    // Why record i was refused; the field names follow the file's order.
    const auto refuse = [&](int i, const char* field) {
        if (!refusal)
            return Result::Incomplete;
        if (tokens.tooLong())
            *refusal = Refusal { tokens.line(), i + 1,
                gridText("the %1 is longer than %2 characters").arg(gridText(field)).arg(Tokens::kLimit) };
        else if (token.isEmpty())
            *refusal = Refusal { tokens.lastLine(), i + 1,
                gridText("the file ends after %1 of %2 points").arg(i).arg(kPoints) };
        else
            *refusal = Refusal { tokens.line(), i + 1,
                gridText("the %1 \"%2\" is not a number").arg(gridText(field), shownToken(token)) };
        return Result::Incomplete;
    };
    for (int i = 0; i < kPoints; ++i) {
        Point point;
        bool ok = false;
        if (!tokens.next(token))
            return refuse(i, QT_TRANSLATE_NOOP("ReferenceGrid", "id"));
        // The id is only reported: any finite number will do (numeric tools write ids as decimals).
        const double id = token.toDouble(&ok);
        ok = ok && std::isfinite(id) && std::abs(id) < 9e18;
        if (!ok)
            return refuse(i, QT_TRANSLATE_NOOP("ReferenceGrid", "id"));
        point.id = static_cast<long long>(id);
        double x = 0, y = 0;
        if (!tokens.next(token) || !coordinate(token, x))
            return refuse(i, QT_TRANSLATE_NOOP("ReferenceGrid", "x"));
        if (!tokens.next(token) || !coordinate(token, y))
            return refuse(i, QT_TRANSLATE_NOOP("ReferenceGrid", "y"));
        point.x = x * kPixel + kOffsetX;
        point.y = y * -kPixel + kOffsetY;
        read.push_back(point);
    }
    points = std::move(read);
    return Result::Read;
}

QString describe(const QString& path, const Refusal& refusal)
{
    const QString file = QDir::toNativeSeparators(path);
    if (refusal.line <= 0)
        return gridText("%1 could not be opened: %2.").arg(file, refusal.reason);
    return gridText("%1, line %2, point %3: %4.")
        .arg(file)
        .arg(refusal.line)
        .arg(refusal.record)
        .arg(refusal.reason);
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
