/*
 * Turns three kinds of point file into lists of points: white-space text, semicolon Disto rows and
 * OBJ vertex lines. Each reader walks an open device line by line, counts the separators before
 * splitting, and skips a line of the wrong shape instead of giving up on the file. The variants
 * taking a file name open it and pass the device to the matching reader. importDisto wraps the
 * Disto reader in a file chooser, a warning and a printout. Disto values are multiplied by 1000
 * and OBJ values by the caller's scale, while text values stay as read.
 */
#include "ui/screen/FittingPointFiles.h"

#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/ReadFile.h"
#include "core/project/UserPrompt.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>

#include <cmath>
#include <string>

using amath::Avec3;

namespace FittingPointFiles {

namespace {

// Not a number, "nan" and "inf" alike give none.
std::optional<double> finiteNumber(const std::string& text)
{
    bool ok = false;
    const double value = QByteArray::fromStdString(text).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isFinite(const Avec3<double>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Pieces first..first + 2 as a point times scale; none unless all three and the product are finite.
std::optional<Avec3<double>> finitePoint(const std::vector<std::string>& pieces, size_t first, double scale)
{
    const std::optional<double> x = finiteNumber(pieces[first]);
    const std::optional<double> y = finiteNumber(pieces[first + 1]);
    const std::optional<double> z = finiteNumber(pieces[first + 2]);
    if (!x || !y || !z)
        return std::nullopt;
    // The product is tested as well as the parts, since 1e306 times 1000 overflows to infinity.
    // The caller must make sure that first + 2 is a valid index.
    const Avec3<double> p = Avec3<double>(*x, *y, *z) * scale;
    if (!isFinite(p))
        return std::nullopt;
    return p;
}

// One byte line without its '\n'; a '\r' before it stays.
QByteArray nextLine(QIODevice& device)
{
    QByteArray line = device.readLine();
    if (line.endsWith('\n'))
        line.chop(1);
    return line;
}

// The white space of "\s".
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || (c >= QLatin1Char('\t') && c <= QLatin1Char('\r'));
}

// How many parts a split at runs of white space gives (empty ones kept), counted up to `limit`.
int partCount(const QString& line, int limit)
{
    int parts = 1;
    // A run counts once, at its first character. Leading white space counts too, because the split
    // then yields an empty first part: " 1 2 3" has 4 parts.
    for (int i = 0; i < line.size() && parts < limit; ++i)
        if (isBlank(line.at(i)) && (i == 0 || !isBlank(line.at(i - 1))))
            ++parts;
    return parts;
}

// How many pieces a split at blanks gives (empty ones dropped), counted up to `limit`.
int pieceCount(const QByteArray& line, int limit)
{
    int pieces = 0;
    for (int i = 0; i < line.size() && pieces < limit; ++i)
        if (line.at(i) != ' ' && (i == 0 || line.at(i - 1) == ' '))
            ++pieces;
    return pieces;
}

// Every empty field between two semicolons gets one blank, as two passes of replacing ";;" by "; ;" do.
std::string blankEmptyFields(const std::string& line)
{
    std::string result;
    result.reserve(line.size() + line.size() / 2);
    // "a;;;b" becomes "a; ; ;b". Looking ahead in the unchanged input handles a run of semicolons
    // in one pass.
    for (size_t i = 0; i < line.size(); ++i) {
        result += line[i];
        if (line[i] == ';' && i + 1 < line.size() && line[i + 1] == ';')
            result += ' ';
    }
    return result;
}

} // namespace

std::vector<Avec3<double>> readText(QIODevice& device)
{
    static const QRegularExpression separators(QStringLiteral("\\s+"));
    std::vector<Avec3<double>> points;
    QTextStream stream(&device);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    while (!stream.atEnd()) {
        QString line = stream.readLine();
        // White space at the end would make an empty last part and shift the coordinates.
        int end = line.size();
        while (end > 0 && isBlank(line.at(end - 1)))
            --end;
        line.truncate(end);
        // Counted first: a huge line of many parts is skipped without building them.
        const int count = partCount(line, 5);
        if (count != 3 && count != 4)
            continue;
        const QStringList parts = line.split(separators);
        if (parts.size() != count)
            continue;
        // The coordinates are the last three parts: from index 0 in "1 2 3", from index 1 in "P7 1
        // 2 3". An indented "1 2 3" also splits into four, with an empty name in front, and reads
        // the same.
        const int first = parts.size() - 3;
        double values[3];
        for (int i = 0; i < 3; ++i)
            values[i] = finiteNumber(parts.at(first + i).toStdString()).value_or(0.0);
        points.emplace_back(values[0], values[1], values[2]);
    }
    return points;
}

std::optional<std::vector<Avec3<double>>> readTextFile(const QString& fileName)
{
    // Text mode turns "\r\n" into "\n" on reading; the other two file variants open without it and
    // deal with the '\r' themselves.
    return readOpenedFile(
        fileName, QIODevice::ReadOnly | QIODevice::Text, [](QIODevice& d) { return readText(d); });
}

std::vector<DistoPoint> readDisto(QIODevice& device)
{
    constexpr size_t kFields = 19;
    std::vector<DistoPoint> points;
    Avec3<double> origin(0.0, 0.0, 0.0);
    while (!device.atEnd()) {
        const QByteArray bytes = nextLine(device);
        // Only 18 to 20 semicolons can leave 19 pieces once empty fields hold a blank.
        const int separators = bytes.count(';');
        if (separators < 18 || separators > 20)
            continue;
        const std::string line = blankEmptyFields(bytes.toStdString());
        const std::vector<std::string> pieces = splitString(line, ";");
        // The size test has to come first, since the fields are taken by index from here on.
        if (pieces.size() != kFields || pieces[0].compare(0, 3, "Lin") == 0)
            continue;
        const std::optional<Avec3<double>> measured = finitePoint(pieces, 2, 1000.0);
        if (!measured)
            continue;
        // The origin is replaced before the subtraction, so an origin row itself lands on (0, 0,
        // 0). With an origin at x = 1.0 m, a later row at 1.25 m gives 1250 - 1000 = 250 mm. Rows
        // ahead of the first origin keep their own coordinates.
        if (pieces[0] == " ")
            origin = *measured;
        DistoPoint point;
        point.position = *measured - origin;
        const std::vector<std::string> id = splitString(pieces[1], "_");
        if (id.size() >= 2) {
            bool ok = false;
            // "P_12" gives 12; a second piece that is not a whole number gives 0, and the point is
            // kept.
            const unsigned long number = QByteArray::fromStdString(id[1]).toULong(&ok, 10);
            point.number = ok ? number : 0;
        }
        points.push_back(point);
    }
    return points;
}

std::optional<std::vector<DistoPoint>> readDistoFile(const QString& fileName)
{
    return readOpenedFile(fileName, QIODevice::ReadOnly, [](QIODevice& d) { return readDisto(d); });
}

std::optional<std::vector<Avec3<double>>> importDisto(QWidget* parent, const QString& folder, QString* chosen)
{
    // The fitting dialog's texts, so both dialogs share their translation.
    const QString title = QCoreApplication::translate("dlgFitting", "Select PointCloud");
    const QString fileName = UserPrompt::chooseFile(UserPrompt::FileMode::Open, title, folder,
        QCoreApplication::translate("dlgFitting", "Disto 3D Files (*.csv)"));
    if (fileName.isEmpty())
        return std::nullopt;
    // Set before the file is read, so the caller learns the name even when opening fails; a
    // cancelled chooser leaves it untouched.
    if (chosen)
        *chosen = fileName;
    const std::optional<std::vector<DistoPoint>> read = readDistoFile(fileName);
    if (!read) {
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            QCoreApplication::translate("dlgFitting", "Unable to open %1.").arg(fileName), UserPrompt::Ok,
            UserPrompt::Ok, parent);
        return std::nullopt;
    }
    std::vector<Avec3<double>> points;
    points.reserve(read->size());
    for (const DistoPoint& point : *read) {
        sorel::writeStandardOutput(QStringLiteral("%1: %2, %3, %4")
                                       .arg(point.number)
                                       .arg(QString::fromStdString(formatGeneral(point.position.x)),
                                           QString::fromStdString(formatGeneral(point.position.y)),
                                           QString::fromStdString(formatGeneral(point.position.z))));
        points.push_back(point.position);
    }
    return points;
}

std::vector<Avec3<double>> readObj(QIODevice& device, double scale, bool flipYZ)
{
    std::vector<Avec3<double>> points;
    while (!device.atEnd()) {
        const QByteArray line = nextLine(device);
        // Only blanks separate pieces here, not tabs. A vertex with a fourth number, such as "v 1
        // 2 3 1", has five pieces and is skipped.
        if (pieceCount(line, 5) != 4)
            continue;
        const std::vector<std::string> pieces = splitString(line.toStdString(), " ");
        if (pieces.size() != 4 || pieces[0] != "v")
            continue;
        const std::optional<Avec3<double>> p = finitePoint(pieces, 1, scale);
        // The swap follows the scaling and changes no sign: "v 1 2 3" with scale 10 becomes (10,
        // 30, 20).
        if (p)
            points.push_back(flipYZ ? Avec3<double>(p->x, p->z, p->y) : *p);
    }
    return points;
}

std::optional<std::vector<Avec3<double>>> readObjFile(const QString& fileName, double scale, bool flipYZ)
{
    return readOpenedFile(
        fileName, QIODevice::ReadOnly, [scale, flipYZ](QIODevice& d) { return readObj(d, scale, flipYZ); });
}

} // namespace FittingPointFiles
