/*
 * Checks a point cloud file's header against the file itself and only then lets the point library
 * load it. The check walks the header lines up to DATA, compares the announced fields and sizes
 * with each other, and then compares them with the bytes that follow; text data is also counted
 * line by line. It stops at the first problem and returns it as text, so an empty string means the
 * file passed. Loading turns a failed check or an exception from the library into a null cloud
 * with a reason.
 */
#include "core/structuredlight/ScanFileReader.h"

#include <pcl/io/pcd_io.h>

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdint>
#include <exception>

namespace {

// Longer than any header the point library writes; a file without DATA within it is no scan.
constexpr qint64 kMaxHeaderBytes = 65536;
// Far beyond what a scan holds; they keep the size arithmetic below within 64 bits.
constexpr qint64 kMaxSide = 0x7FFFFFFF;
// With these limits a point takes at most 256 × 65536 × 8 = 2^27 bytes, so the data size of fewer
// than 2^31 points stays below 2^58.
constexpr int kMaxFields = 256;
constexpr qint64 kMaxCount = 65536;

// Zero passes, so callers that need a positive number test for that themselves. A word that is no
// number leaves 0 in value.
bool toCount(const QByteArray& word, qint64 max, qint64& value)
{
    bool ok = false;
    value = word.toLongLong(&ok); // locale-independent
    return ok && value >= 0 && value <= max;
}

// Puts the number together byte by byte, independent of the machine's byte order and alignment;
// the caller must make sure that four bytes follow at. The bytes 16, 1, 0, 0 give 16 + 256 = 272.
std::uint32_t littleEndian32(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
        | (std::uint32_t(b[3]) << 24);
}

// The point library reads a line of other than `values` values as a point anyway, its missing values 0:
// the first of the `points` lines it reads (empty ones it skips) that holds another count.
QString asciiLineProblem(QFile& in, qint64 points, qint64 values)
{
    constexpr qint64 kBlock = 1 << 20;
    // This state lives outside the block loop, so a line or a value cut by a block boundary still
    // counts as one.
    qint64 line = 0, count = 0;
    bool inValue = false, empty = true;
    // Closes the current line and resets the state for the next. A line of blanks or a lone
    // carriage return is not empty here: it counts as a line with 0 values and is reported.
    const auto endLine = [&]() -> QString {
        if (!empty) {
            ++line;
            if (count != values)
                return QStringLiteral("data line %1 holds %2 values, not %3")
                    .arg(line)
                    .arg(count)
                    .arg(values);
        }
        count = 0;
        inValue = false;
        empty = true;
        return QString();
    };
    while (line < points) {
        // An empty block ends the loop; the last line may lack its newline, so it is closed here.
        const QByteArray block = in.read(kBlock);
        if (block.isEmpty())
            return endLine();
        for (const char c : block) {
            if (c == '\n') {
                // Stops at the first bad line or after the announced number of lines; anything
                // behind them is not looked at.
                const QString problem = endLine();
                if (!problem.isEmpty() || line == points)
                    return problem;
                continue;
            }
            empty = false;
            if (c == ' ' || c == '\t' || c == '\r') {
                inValue = false;
            } else if (!inValue) {
                inValue = true;
                ++count;
            }
        }
    }
    return QString();
}

} // namespace

QString ScanFileReader::checkHeader(const QString& file)
{
    return checkHeader(file, { QStringLiteral("x"), QStringLiteral("y") });
}

QString ScanFileReader::checkHeader(const QString& file, const QStringList& floatFields, bool doublesToo)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be opened");
    const qint64 fileSize = in.size();
    if (fileSize == 0)
        return QStringLiteral("empty file");

    QList<QByteArray> fields, sizes, types, counts;
    bool haveCounts = false;
    qint64 width = -1, height = -1, points = -1;
    QByteArray data;
    // Runs until DATA has named a format. Keywords may come in any order before it, and a repeated
    // one replaces the earlier value.
    for (int lineNumber = 1; data.isEmpty(); ++lineNumber) {
        // This test and the length limit of readLine together keep a large file without line
        // breaks from being read whole.
        if (in.pos() >= kMaxHeaderBytes || in.atEnd())
            return QStringLiteral("no DATA line in the header");
        const QByteArray line = in.readLine(kMaxHeaderBytes).simplified();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> words = line.split(' ');
        const QByteArray key = words.takeFirst();
        qint64 value = 0;
        if (key == "FIELDS")
            fields = words;
        else if (key == "SIZE")
            sizes = words;
        else if (key == "TYPE")
            types = words;
        else if (key == "COUNT") {
            counts = words;
            haveCounts = true;
        } else if (key == "WIDTH" || key == "HEIGHT" || key == "POINTS") {
            if (words.size() != 1 || !toCount(words.front(), kMaxSide, value))
                return QStringLiteral("%1 is not a count").arg(QString::fromLatin1(key));
            (key == "WIDTH" ? width : key == "HEIGHT" ? height : points) = value;
        } else if (key == "DATA") {
            if (words.size() != 1)
                return QStringLiteral("DATA names no format");
            data = words.front();
        } else if (key != "VERSION" && key != "VIEWPOINT") {
            // The point library dereferences null on a header line it does not know.
            return QStringLiteral("header line %1 starts with the unknown word \"%2\"")
                .arg(lineNumber)
                .arg(QString::fromLatin1(key.left(32)));
        }
    }
    // DATA was the last line read, so this is the first byte of the data, and the reads further
    // down continue from here.
    const qint64 dataAt = in.pos();

    if (fields.isEmpty() || fields.size() > kMaxFields)
        return QStringLiteral("FIELDS missing");
    if (sizes.size() != fields.size() || types.size() != fields.size()
        || (haveCounts && counts.size() != fields.size()))
        return QStringLiteral("FIELDS, SIZE, TYPE and COUNT differ in length");
    qint64 pointStep = 0, values = 0;
    QList<bool> found;
    for (int i = 0; i < floatFields.size(); ++i)
        found << false;
    for (int i = 0; i < fields.size(); ++i) {
        qint64 size = 0, count = 1;
        if (!toCount(sizes[i], 8, size) || (size != 1 && size != 2 && size != 4 && size != 8))
            return QStringLiteral("SIZE of field %1 is not 1, 2, 4 or 8").arg(QString::fromLatin1(fields[i]));
        // Only F is tied to a size: F with 2 bytes is refused, while U with 2 bytes passes.
        if ((types[i] != "F" || size < 4) && types[i] != "I" && types[i] != "U")
            return QStringLiteral("TYPE of field %1 is not F of 4 or 8 bytes, I or U")
                .arg(QString::fromLatin1(fields[i]));
        // Without a COUNT line each field keeps the count 1 set above.
        if (haveCounts && (!toCount(counts[i], kMaxCount, count) || count == 0))
            return QStringLiteral("COUNT of field %1 is not positive").arg(QString::fromLatin1(fields[i]));
        // A required field must hold a single value. If its name appears twice, the last one
        // decides.
        const bool singleFloat = (size == 4 || (doublesToo && size == 8)) && types[i] == "F" && count == 1;
        const int required = floatFields.indexOf(QString::fromLatin1(fields[i]));
        if (required >= 0)
            found[required] = singleFloat;
        pointStep += size * count;
        values += count;
    }
    if (found.contains(false) && doublesToo)
        return QStringLiteral("fields %1 are not all floats").arg(floatFields.join(QStringLiteral(", ")));
    if (found.contains(false))
        return floatFields.size() == 2 ? QStringLiteral("fields %1 and %2 are not both 32-bit floats")
                                             .arg(floatFields[0], floatFields[1])
                                       : QStringLiteral("fields %1 are not all 32-bit floats")
                                             .arg(floatFields.join(QStringLiteral(", ")));
    if (width < 1 || height < 1 || points < 1)
        return QStringLiteral("WIDTH, HEIGHT and POINTS not all positive");
    // Both factors are below 2^31, so the product fits into 64 bits.
    if (width * height != points)
        return QStringLiteral("WIDTH x HEIGHT differs from POINTS");

    const qint64 left = fileSize - dataAt;
    // Three points of two values need 6 characters and 5 separators, 3 × 2 × 2 - 1 = 11 bytes, as
    // the last separator may be missing.
    if (data == "ascii") {
        // One character and one separator per value at least.
        if (left < points * values * 2 - 1)
            return QStringLiteral("data shorter than POINTS");
        return asciiLineProblem(in, points, values);
    } else if (data == "binary") {
        // Bytes beyond the last point are accepted.
        if (left < points * pointStep)
            return QStringLiteral("data shorter than POINTS");
    } else if (data == "binary_compressed") {
        const QByteArray sizesWord = in.read(8);
        if (sizesWord.size() != 8)
            return QStringLiteral("compressed sizes missing");
        const qint64 compressed = littleEndian32(sizesWord, 0);
        const qint64 uncompressed = littleEndian32(sizesWord, 4);
        // The two size words take 8 of the remaining bytes.
        if (compressed > left - 8)
            return QStringLiteral("compressed data shorter than its size");
        // Must match exactly: 100 points with two 4-byte fields give 800.
        if (uncompressed != points * pointStep)
            return QStringLiteral("uncompressed size differs from POINTS");
    } else {
        return QStringLiteral("unknown DATA format %1").arg(QString::fromLatin1(data));
    }
    return QString();
}

pcl::PointCloud<pcl::PointXY>::Ptr ScanFileReader::read(const QString& file, QString* problem)
{
    QString reason = checkHeader(file);
    pcl::PointCloud<pcl::PointXY>::Ptr cloud;
    if (reason.isEmpty()) {
        try {
            auto read = std::make_shared<pcl::PointCloud<pcl::PointXY>>();
            pcl::PCDReader reader;
            // The cloud is handed over only after a successful read, so a partly filled one never
            // reaches the caller.
            if (reader.read(QFile::encodeName(file).toStdString(), *read) < 0)
                reason = QStringLiteral("the point library cannot read it");
            else
                cloud = read;
        } catch (const std::exception& e) {
            reason = QStringLiteral("the point library failed: %1").arg(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            reason = QStringLiteral("the point library failed");
        }
    }
    // Written on success too, which clears an old reason in the caller's string.
    if (problem)
        *problem = reason;
    return cloud;
}
