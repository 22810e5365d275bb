/*
 * Reads survey point lists into TcontrolPoint records, with one parser per file layout. The text
 * formats share one path: readPoints runs readLines, which checks and decodes each line and hands
 * it to the format's lambda, and the lambda appends a point, skips the line or ends the reading.
 * What a parser must remember between lines lives in variables its lambda captures, so each call
 * starts afresh. Workbooks are read cell by cell through QXlsx instead. A coordinate that is no
 * number becomes 0 and does not fail the file.
 */
#include "ui/screen/SurveyFiles.h"

#include "core/project/Logging.h"
#include "platform/qxlsx/Document.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace {

// These readers are no QObject, so the context under which translations are looked up is given by
// name.
QString tr(const char* text)
{
    return QCoreApplication::translate("SurveyFiles", text);
}

// Hands each line of a text file (UTF-8, line ends and a leading byte-order mark removed) to `take`
// until it returns false. False, with the reason, when the file cannot be opened or is no text.
bool readLines(const QString& fileName, const std::function<bool(const QString&)>& take, QString& problem)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qCDebug(lcUi) << "Failed to open file for reading.";
        problem = tr("the file cannot be opened");
        return false;
    }
    for (int number = 1; !file.atEnd(); ++number) {
        // Read in bounded pieces, so a file without line ends is refused before it fills memory.
        QByteArray line = file.readLine(SurveyFiles::maxLineBytes + 2);
        if (line.endsWith('\n'))
            line.chop(1);
        // The read limit of two bytes more leaves room for a full line of 65536 bytes with its
        // line end, and still lets one byte too many show here. An overlong line therefore cannot
        // pass as two shorter ones.
        if (line.size() > SurveyFiles::maxLineBytes) {
            problem = tr("line %1 is longer than %2 bytes").arg(number).arg(SurveyFiles::maxLineBytes);
            return false;
        }
        // ASCII characters carry a zero byte in UTF-16, so such a text file is refused here as
        // well.
        if (line.contains('\0')) {
            problem = tr("line %1 holds a NUL byte; this is no text file").arg(number);
            return false;
        }
        if (number == 1 && line.startsWith("\xEF\xBB\xBF"))
            line.remove(0, 3);
        // A false from take is a deliberate stop and no failure: unless the device reports an
        // error, the function still returns true.
        if (!take(QString::fromUtf8(line)))
            break;
    }
    if (file.error() != QFileDevice::NoError) {
        problem = file.errorString();
        return false;
    }
    return true;
}

// The decimal number of the text; 0 when it is none or not finite.
double number(const QString& text)
{
    // A decimal comma is not accepted: "1.5" gives 1.5, while "1,5", "nan" and an empty field give
    // 0.
    bool ok = false;
    const double value = text.toDouble(&ok); // always the C locale
    return ok && std::isfinite(value) ? value : 0.0;
}

double number(const QVariant& value)
{
    bool ok = false;
    const double result = value.toDouble(&ok);
    return ok && std::isfinite(result) ? result : 0.0;
}

int unsignedCode(const QString& text)
{
    // "12a" gives 0, and so does 3000000000, which fits a uint but not the int returned.
    bool ok = false;
    const uint code = text.toUInt(&ok, 10);
    return ok && code <= uint(INT_MAX) ? int(code) : 0;
}

const QRegularExpression& fieldSeparator()
{
    // A run of white space, or a single comma or semicolon.
    static const QRegularExpression separator(QStringLiteral("\\s+|[,;]"));
    return separator;
}

// The four fields id, x, y, z of a Nova or plain text line.
TcontrolPoint idPoint(const QStringList& fields, double scale)
{
    // Both callers check for exactly four fields first, and the at() calls below rely on that.
    TcontrolPoint point;
    SurveyFiles::splitPointId(fields.at(0), point.name, point.code);
    point.x = scale * number(fields.at(1));
    point.y = scale * number(fields.at(2));
    point.z = scale * number(fields.at(3));
    return point;
}

// Runs the line reader; the points count only when the whole file was read.
SurveyFiles::Result readPoints(const QString& file,
    const std::function<bool(const QString&, std::vector<TcontrolPoint>&, SurveyFiles::Result&)>& take)
{
    SurveyFiles::Result result;
    std::vector<TcontrolPoint> points;
    if (readLines(
            file, [&](const QString& line) { return take(line, points, result); }, result.problem))
        result.points = std::move(points);
    return result;
}

} // namespace

void SurveyFiles::splitPointId(const QString& id, std::string& name, int& code)
{
    int digit = 0;
    // Comparing with 0 to 9 keeps digits of other scripts in the name.
    while (digit < id.size() && (id.at(digit) < QLatin1Char('0') || id.at(digit) > QLatin1Char('9')))
        ++digit;
    name = id.left(digit).toLocal8Bit().toStdString();
    // "P12" splits at index 1 into "P" and 12. "P1-2" gives "P" and 0, because "1-2" as a whole is
    // no number.
    code = digit < id.size() ? unsignedCode(id.mid(digit)) : 0;
}

SurveyFiles::Result SurveyFiles::readDisto3d(const QString& file, double scale)
{
    // The origin lasts from line to line. Until a line sets it, it is 0 and coordinates are only
    // scaled.
    double originX = 0, originY = 0, originZ = 0;
    return readPoints(file, [&](const QString& line, std::vector<TcontrolPoint>& points, Result&) {
        const QStringList fields = line.split(QLatin1Char(';'));
        // The count is tested first, so the fields read below exist.
        if (fields.size() != 20 || fields.at(1).contains(QLatin1String("Lin")))
            return true;
        // An empty second field makes this line the origin for itself and those after it. With
        // scale 1000, an x of 2 here sets originX to 2000: this line is stored with x = 0, and a
        // later x of 5 becomes 3000.
        if (fields.at(1).isEmpty()) {
            originX = scale * number(fields.at(3));
            originY = scale * number(fields.at(4));
            originZ = scale * number(fields.at(5));
        }
        TcontrolPoint point;
        // An id without "_" carries no number.
        const QStringList id = fields.at(2).split(QLatin1Char('_'));
        // Only the part after the first "_" counts: "P_7_2" gives 7. The name is not filled in.
        point.code = id.size() > 1 ? unsignedCode(id.at(1)) : 0;
        point.x = scale * number(fields.at(3)) - originX;
        point.y = scale * number(fields.at(4)) - originY;
        point.z = scale * number(fields.at(5)) - originZ;
        points.push_back(point);
        return true;
    });
}

SurveyFiles::Result SurveyFiles::readNova(const QString& file, double scale)
{
    Result result = readPoints(file, [&](const QString& line, std::vector<TcontrolPoint>& points, Result&) {
        // Empty parts are kept here, so "P1, 10 20 30" has five fields, one of them empty between
        // comma and blank, and is skipped.
        const QStringList fields = line.split(fieldSeparator());
        // The column heading has four fields as well, so it must be recognised by its text.
        if (fields.size() == 4 && !fields.at(1).contains(QLatin1String("Punkt-ID")))
            points.push_back(idPoint(fields, scale));
        return true;
    });
    std::reverse(result.points.begin(), result.points.end());
    return result;
}

SurveyFiles::Result SurveyFiles::readText(const QString& file, double scale)
{
    return readPoints(file, [&](const QString& line, std::vector<TcontrolPoint>& points, Result&) {
        // Dropping empty parts accepts "P1, 10, 20, 30" and indented lines. A missing value leaves
        // three fields, as in "P1,,20,30", and the line is skipped.
        const QStringList fields = line.split(fieldSeparator(), Qt::SkipEmptyParts);
        if (fields.size() == 4)
            points.push_back(idPoint(fields, scale));
        return true;
    });
}

SurveyFiles::Result SurveyFiles::readDst360(const QString& file, double scale)
{
    // A negative count means that the header has not been read yet; the first line sets it.
    int fieldCount = -1;
    int xColumn = 0, yColumn = 0, zColumn = 0;
    return readPoints(file, [&](QString line, std::vector<TcontrolPoint>& points, Result& result) {
        // Either separator is accepted by turning commas into semicolons. A number with a decimal
        // comma thus splits in two, which the field count below reveals.
        const QStringList fields = line.replace(QLatin1Char(','), QLatin1Char(';')).split(QLatin1Char(';'));
        if (fieldCount < 0) {
            fieldCount = fields.size();
            // The last matching header field wins; y and z columns must not also name an earlier axis.
            for (int i = 0; i < fields.size(); ++i) {
                // With "id;X [m];Y [m];Z [m]" the columns become 1, 2 and 3. A field "xy" sets
                // only the x column.
                const QString header = fields.at(i).toLower();
                const bool x = header.contains(QLatin1Char('x'));
                const bool y = header.contains(QLatin1Char('y'));
                if (x)
                    xColumn = i;
                if (y && !x)
                    yColumn = i;
                if (header.contains(QLatin1Char('z')) && !x && !y)
                    zColumn = i;
            }
            return true;
        }
        // The columns were found within the header's field count, so an equal count here
        // guarantees that they exist. An empty line counts as one field.
        if (fields.size() != fieldCount) {
            qCDebug(lcUi) << "Data mismatch between header and point data. Use . as decimal separator.";
            result.mismatch = true;
            return false;
        }
        TcontrolPoint point;
        splitPointId(fields.at(0), point.name, point.code);
        point.x = scale * number(fields.at(xColumn));
        point.y = scale * number(fields.at(yColumn));
        point.z = scale * number(fields.at(zColumn));
        points.push_back(point);
        return true;
    });
}

SurveyFiles::Result SurveyFiles::readXlsx(const QString& file, double scale)
{
    Result result;
    // Opening the file on its own first separates an unreadable file from a broken workbook, which
    // gets its own message below. The temporary QFile closes it again at once.
    if (!QFile(file).open(QIODevice::ReadOnly)) {
        qCDebug(lcUi) << "Failed to open file for reading.";
        result.problem = tr("the file cannot be opened");
        return result;
    }
    const QXlsx::Document workbook(file);
    if (!workbook.isLoadPackage()) {
        result.problem = tr("the file is no readable Excel workbook");
        return result;
    }
    const QXlsx::CellRange range = workbook.dimension();
    // A sheet this small gives no points and no problem text, so it counts as read.
    if (range.columnCount() < 4 || range.rowCount() < 2)
        return result;

    // QXlsx numbers columns from 1, so 0 can stand for a heading not found.
    int codeColumn = 0, xColumn = 0, yColumn = 0, zColumn = 0;
    for (int column = range.firstColumn(); column <= range.lastColumn(); ++column) {
        const auto cell = workbook.cellAt(range.firstRow(), column);
        if (!cell)
            continue;
        // The whole heading must match, in either case: "x" is accepted, "X [m]" is not.
        const QString header = cell->value().toString().toUpper();
        if (header == QLatin1String("CODE"))
            codeColumn = column;
        else if (header == QLatin1String("X"))
            xColumn = column;
        else if (header == QLatin1String("Y"))
            yColumn = column;
        else if (header == QLatin1String("Z"))
            zColumn = column;
    }
    int firstRow = range.firstRow() + 1;
    // A single missing heading is enough to drop the others too and go by position.
    if (codeColumn == 0 || xColumn == 0 || yColumn == 0 || zColumn == 0) {
        // Without a header the range's own rows and its first four columns hold code, x, y and z.
        firstRow = range.firstRow();
        codeColumn = range.firstColumn();
        xColumn = codeColumn + 1;
        yColumn = codeColumn + 2;
        zColumn = codeColumn + 3;
    }
    for (int row = firstRow; row <= range.lastRow(); ++row) {
        const auto code = workbook.cellAt(row, codeColumn);
        const auto x = workbook.cellAt(row, xColumn);
        const auto y = workbook.cellAt(row, yColumn);
        const auto z = workbook.cellAt(row, zColumn);
        // A row lacking one of the cells is skipped, whereas a coordinate cell holding text still
        // gives a point, with 0 in that place.
        if (!code || !x || !y || !z)
            continue;
        TcontrolPoint point;
        bool ok = false;
        point.code = code->value().toInt(&ok);
        if (!ok)
            point.code = 0;
        // Full double precision: survey coordinates in metres need more digits than a float has.
        point.x = number(x->value()) * scale;
        point.y = number(y->value()) * scale;
        point.z = number(z->value()) * scale;
        result.points.push_back(point);
    }
    return result;
}
