/*
 * Turns warp meshes, blend images and black-level images into the byte streams a MIPS unit loads,
 * and sends two of them over TCP. The command builders all end in mipsDocument(), which wraps
 * ready-made lines, and mipsCommandFile() strings their results together in the order the unit has
 * to see them. The point ids tie the commands together: the grid command hands them out, and the
 * edge and edit commands refer to them, so all three must number the mesh alike. The
 * colour-correction bytes are built completely in memory before they reach a file. Both senders go
 * through exchange(), which opens a connection, writes, reads the answers and reports. The only
 * state kept between calls is the constant gain table.
 */
#include "exporters/warpunits/MIPSUnitFiles.h"

#include "core/geometry/ParallelFor.h"
#include "core/output/DeviceCommandConnection.h"
#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QImage>

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace {

const char* const kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

// Lines of one document, each indented by its tab count and ended by a line feed.
class Lines
{
public:
    // Returns the object itself so that calls can be chained; the text must not bring its own line
    // feed.
    Lines& line(int tabs, const QByteArray& text)
    {
        out.append(tabs, '\t');
        out += text;
        out += '\n';
        return *this;
    }
    Lines& value(int tabs, const char* tag, const QByteArray& text)
    {
        return line(tabs, QByteArray("<") + tag + '>' + text + "</" + tag + '>');
    }
    QByteArray out;
};

QByteArray number(int value)
{
    return QByteArray::number(value);
}

QByteArray coordinate(double value)
{
    return qtXmlSettings::formatDouble(value).toLatin1();
}

// The command lines are appended as they are, so they must already carry their two or more tabs
// and a closing line feed. No XML declaration is written, because several of these documents
// follow one another in a single stream.
QByteArray mipsDocument(const QByteArray& commandLines)
{
    Lines doc;
    doc.line(0,
        QByteArray("<MIPS xmlns:xsi=\"") + kSchemaInstance
            + "\" xsi:noNamespaceSchemaLocation=\"mips_unit.xsd\">");
    doc.line(1, "<MIPSCmds>");
    doc.out += commandLines;
    doc.line(1, "</MIPSCmds>");
    doc.line(0, "</MIPS>");
    return doc.out;
}

QByteArray oneLineDocument(const QByteArray& line)
{
    return mipsDocument(Lines().line(2, line).out);
}

// Expects pixel coordinates: the callers scale the normalised values first. The children sit one
// tab deeper than the tag.
void point(Lines& lines, int tabs, const char* tag, int id, double x, double y)
{
    lines.line(tabs, QByteArray("<") + tag + '>');
    lines.value(tabs + 1, "Id", number(id));
    lines.value(tabs + 1, "X", coordinate(x));
    lines.value(tabs + 1, "Y", coordinate(y));
    lines.line(tabs, QByteArray("</") + tag + '>');
}

void print(const QString& line)
{
    sorel::writeStandardOutput(line);
}

// Writes every byte on the open connection within the write wait.
bool writeAll(QTcpSocket& socket, const QByteArray& bytes, int waitMs)
{
    // The socket buffers what it is given, so this only tells whether the bytes were queued; a
    // count other than the full size, -1 included, ends the attempt.
    if (socket.write(bytes) != bytes.size())
        return false;
    // One clock runs over all rounds, so waitMs limits the whole transfer and not each wait: with
    // 3000 ms allowed and 1200 ms gone, the next round waits at most 1800 ms. The lower bound of 1
    // matters because time can run out between the check and the call, and Qt takes -1 as waiting
    // without limit.
    QElapsedTimer clock;
    clock.start();
    while (socket.bytesToWrite() > 0 && clock.elapsed() < waitMs
        && socket.waitForBytesWritten(int(std::max<qint64>(1, waitMs - clock.elapsed())))) { }
    // An empty buffer means the bytes went to the operating system; whether the unit understood
    // them is not known here.
    return socket.bytesToWrite() == 0;
}

// One answer line of at most 1023 bytes, or a null array when none came within the wait.
QByteArray answerLine(QTcpSocket& socket, int waitMs)
{
    // Bytes that came together with an earlier answer are already buffered; waiting for new ones
    // first would hold up or lose that second line.
    if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(waitMs))
        return QByteArray();
    // readLine() also returns text without a line end, so an answer that has arrived only in part
    // counts as a line.
    QByteArray line = socket.readLine(1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Null is reserved for "no answer", so a blank answer line must come back as empty but not
    // null; exchange() prints the one and skips the other.
    return line.isNull() ? QByteArray("") : line;
}

void warnUnit(const QString& what, const QString& address, int port)
{
    qCWarning(lcExporters).noquote()
        << QStringLiteral("The MIPS unit %1:%2 %3.").arg(address).arg(port).arg(what);
}

// One exchange on a connection of its own: the payload's raw bytes, then up to `answers` answer lines
// printed unjudged. False, with a warning, when the unit refused the connection or did not take all.
bool exchange(const QByteArray& payload, const QString& address, int port, const DeviceWaits& waits,
    const QString& progress, int answers, const QString& what)
{
    print(QStringLiteral("connecting ") + address + QStringLiteral("..."));
    DeviceCommandConnection connection(address, quint16(port), waits);
    if (!connection.isOpen()) {
        print(QStringLiteral("aborted"));
        warnUnit(QStringLiteral("did not accept the connection"), address, port);
        return false;
    }
    QTcpSocket& socket = connection.socket();
    // The progress words and the first answer share one line of output.
    QString pending = progress;
    // The result is kept until the end: answers are still read and printed after a short write.
    const bool written = writeAll(socket, payload, waits.write);
    // Each answer has its own wait. A unit that keeps the connection open but stays silent can
    // therefore hold up an installation, with two answers at 3000 ms, for about 6 seconds.
    for (int i = 0; i < answers; ++i) {
        const QByteArray answer = answerLine(socket, waits.reply);
        if (!answer.isNull()) {
            print(pending + QString::fromUtf8(answer));
            // Cleared so that the progress words lead the first answer only. If no answer comes
            // they are still pending and end up in front of "finished".
            pending.clear();
        }
    }
    print(pending + QStringLiteral("finished"));
    // Only the write decides the result; missing answers do not make the exchange fail.
    if (!written) {
        warnUnit(QStringLiteral("did not take ") + what, address, port);
        return false;
    }
    return true;
}

} // namespace

// Each command stands in a document of its own; the size is written as one text, such as
// 1920x1200.
QByteArray mipsStartCommands(int width, int height)
{
    return oneLineDocument("<LoadConfigState>LOAD_STARTED</LoadConfigState>")
        + oneLineDocument("<MIPSState>UNIT_STATE_CALIBRATE_WARP</MIPSState>")
        + oneLineDocument("<SetResolution>" + number(width) + 'x' + number(height) + "</SetResolution>");
}

// The points are written column by column, but their ids follow the row-by-row storage. A mesh of
// 3 × 2 points is written with the ids 1, 4, 2, 5, 3, 6. Scaling by size minus one puts 1.0 on the
// last pixel, 1919 for a width of 1920. The list must hold at least cols × rows points, as nothing
// checks it.
QByteArray mipsCreateGridCommand(
    const std::vector<Avec2<double>>& grid, int cols, int rows, int width, int height)
{
    Lines lines;
    lines.line(2, "<CalibrateCmd>").line(3, "<CreateGrid>").line(4, "<ManualAtt>");
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y) {
            const Avec2<double>& g = grid[size_t(y * cols + x)];
            point(lines, 5, "PointList", y * cols + x + 1, g.x * (width - 1), g.y * (height - 1));
        }
    // The size counts cells, not points: 3 × 2 points give 2 and 1.
    lines.line(5, "<GridSize>");
    lines.value(6, "X", number(cols - 1)).value(6, "Y", number(rows - 1));
    lines.line(5, "</GridSize>");
    lines.line(4, "</ManualAtt>").line(3, "</CreateGrid>").line(2, "</CalibrateCmd>");
    return mipsDocument(lines.out);
}

// Describes each edge between neighbouring points by its two end points, which reuse the grid ids,
// and two inner points with new ids at one and two thirds of the way. A mesh of 3 × 2 points has 7
// edges, so the line ids run from 1001 to 1007 and the inner points from 7 to 20.
QByteArray mipsLineGroupCommand(
    const std::vector<Avec2<double>>& grid, int cols, int rows, int width, int height)
{
    const double f = width - 1;
    const double g = height - 1;
    // Same scaling as in mipsCreateGridCommand(), so that an end point has the same position under
    // the same id in both commands.
    const auto P = [&](int x, int y) {
        const Avec2<double>& p = grid[size_t(y * cols + x)];
        return Avec2<double>(p.x * f, p.y * g);
    };
    Lines lines;
    lines.line(2, "<CalibrateCmd>").line(3, "<LineGroup>");
    lines.line(4, "<Id>6</Id>");
    lines.line(4, "<VisualizationMode>UNIT_STATE_CALIBRATE_WARP</VisualizationMode>");
    int lineId = 1001;
    int control = cols * rows + 1;
    // Writes one edge and moves both counters on, the inner ids by two; the order of the calls
    // therefore decides the numbering.
    const auto edge
        = [&](int h0, Avec2<double> p0, int h1, Avec2<double> p1, Avec2<double> q0, Avec2<double> q1) {
              lines.line(4, "<LineList>");
              lines.value(5, "Id", number(lineId));
              point(lines, 5, "P0", h0, p0.x, p0.y);
              point(lines, 5, "P1", h1, p1.x, p1.y);
              point(lines, 5, "Q0", control, q0.x, q0.y);
              point(lines, 5, "Q1", control + 1, q1.x, q1.y);
              lines.line(4, "</LineList>");
              ++lineId;
              control += 2;
          };
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y) {
            const int h = y * cols + x + 1;
            const Avec2<double> p = P(x, y);
            if (x < cols - 1) {
                const Avec2<double> next = P(x + 1, y);
                // The step is rounded to single precision, which can show in the written digits.
                // From x = 0 to 960 it is 320, giving inner points at 320 and 640. They keep the y
                // of the start point, which fits the regular mesh, where a row lies at one height.
                const double d = double(float((next.x - p.x) / 3.0));
                edge(h, p, h + 1, next, Avec2<double>(p.x + d, p.y), Avec2<double>(p.x + 2 * d, p.y));
            }
            if (y < rows - 1) {
                const Avec2<double> below = P(x, y + 1);
                const double e = double(float((below.y - p.y) / 3.0));
                edge(h, p, h + cols, below, Avec2<double>(p.x, p.y + e), Avec2<double>(p.x, p.y + 2 * e));
            }
        }
    lines.line(3, "</LineGroup>").line(2, "</CalibrateCmd>");
    return mipsDocument(lines.out);
}

// Fixed text; the blanks at the end of three of the lines are part of the bytes sent.
QByteArray mipsAlgorithmCommand()
{
    Lines lines;
    lines.line(2, "<CalibrateCmd>").line(3, "<MIPSAlgorithms> ");
    lines.line(4, "<Id>3</Id>");
    lines.line(4, "<Transform>ALG_MESH_WARP_TRANSFORM</Transform> ");
    lines.line(4, "<Edit>EDIT_ADD</Edit>");
    lines.line(3, "</MIPSAlgorithms> ").line(2, "</CalibrateCmd>");
    return mipsDocument(lines.out);
}

// Id k + 1 equals the y · cols + x + 1 of the grid command, so the warped list must be in the same
// order as the grid list. Only the mesh points appear, not the inner points of the edges. Values
// outside 0..1 are not clamped: -0.01 at a width of 1920 becomes -19.19.
QByteArray mipsEditControlPointsCommand(
    const std::vector<Avec2<double>>& warped, int cols, int rows, int width, int height)
{
    Lines lines;
    lines.line(2, "<CalibrateCmd>");
    for (int k = 0; k < cols * rows; ++k)
        point(lines, 3, "EditCtrlPoint", k + 1, warped[size_t(k)].x * (width - 1),
            warped[size_t(k)].y * (height - 1));
    lines.line(2, "</CalibrateCmd>");
    return mipsDocument(lines.out);
}

// Switches the unit to colour calibration before naming the file. The command carries the name
// only; the content travels separately through sendCctFile().
QByteArray mipsColorCorrectionCommands(const QString& fileName)
{
    Lines lines;
    lines.line(2, "<OnlineCalibrateCmd>").line(2, "<ColorCorrection>");
    lines.value(3, "LoadCct", fileName.toUtf8());
    lines.line(2, "</ColorCorrection>").line(2, "</OnlineCalibrateCmd>");
    return oneLineDocument("<MIPSState>UNIT_STATE_CALIBRATE_COLOR</MIPSState>") + mipsDocument(lines.out);
}

// Closes what mipsStartCommands() opened: the unit goes online first, then the load is declared
// finished.
QByteArray mipsFinishCommands()
{
    return oneLineDocument("<MIPSState>UNIT_STATE_ONLINE</MIPSState>")
        + oneLineDocument("<LoadConfigState>LOAD_FINISHED</LoadConfigState>");
}

QByteArray mipsSaveBinaryCommand()
{
    Lines lines;
    lines.line(2, "<FileCommand>").line(3, "<Command>SAVE_BINARY</Command>").line(2, "</FileCommand>");
    return mipsDocument(lines.out);
}

// The order matters: the grid command defines the point ids before the edges and the edits use
// them, and saving comes after the load is finished.
QByteArray mipsCommandFile(const std::vector<Avec2<double>>& grid, const std::vector<Avec2<double>>& warped,
    int cols, int rows, int width, int height, const QString& cctFileName)
{
    return mipsStartCommands(width, height) + mipsCreateGridCommand(grid, cols, rows, width, height)
        + mipsLineGroupCommand(grid, cols, rows, width, height) + mipsAlgorithmCommand()
        + mipsEditControlPointsCommand(warped, cols, rows, width, height)
        + mipsColorCorrectionCommands(cctFileName) + mipsFinishCommands() + mipsSaveBinaryCommand();
}

// The trailing underscore of number_ keeps the parameter from hiding the number() helper used in
// the body. Unlike the grid command, the points are written row by row and are identified by
// column and row instead of an id.
QByteArray mipsInstallationDocument(const QString& name, int number_, int width, int height, int cols,
    int rows, const std::vector<Avec2<double>>& warped, const QString& cctFileName, bool autoAccept)
{
    Lines doc;
    doc.line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    doc.line(0,
        QByteArray("<MIPSInstallation XsdVersion=\"VER_0_1\" "
                   "xsi:noNamespaceSchemaLocation=\"MIPSInstallation.xsd\" xmlns:xsi=\"")
            + kSchemaInstance + "\">");
    doc.line(1, "<Channel>");
    doc.value(2, "Name", name.toUtf8()).value(2, "Id", number(number_));
    doc.line(1, "</Channel>");
    doc.line(1, "<Resolution>");
    doc.value(2, "X", number(width)).value(2, "Y", number(height));
    doc.line(1, "</Resolution>");
    doc.line(1, "<AttGeometry>");
    doc.line(2, "<Algorithm>MESH_WARP</Algorithm>");
    doc.line(2, "<ControlPointArray>");
    // Cells again, which is also the highest index used below: 4 columns of points give 3, and the
    // positions run from 0 to 3.
    doc.value(3, "Column", number(cols - 1)).value(3, "Row", number(rows - 1));
    doc.line(2, "</ControlPointArray>");
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            const Avec2<double>& w = warped[size_t(y * cols + x)];
            doc.line(2, "<ControlPointList>");
            doc.line(2, "<ArrayPosition>");
            doc.value(3, "Column", number(x)).value(3, "Row", number(y));
            doc.line(2, "</ArrayPosition>");
            doc.line(2, "<PixelPosition>");
            doc.value(3, "X", coordinate(w.x * width)).value(3, "Y", coordinate(w.y * height));
            doc.line(2, "</PixelPosition>");
            doc.line(2, "</ControlPointList>");
        }
    doc.line(1, "</AttGeometry>");
    doc.line(1, "<AutoOnline>false</AutoOnline>");
    if (!cctFileName.isEmpty())
        doc.value(1, "CctFileName", cctFileName.toUtf8());
    doc.value(1, "AutoAccept", autoAccept ? "true" : "false");
    doc.line(0, "</MIPSInstallation>");
    return doc.out;
}

// Built on the first call and constant afterwards; the language makes that first call thread-safe.
// The product is truncated, not rounded: 0 gives 0, 128 gives 7193 and 255 gives 32768, which is
// 0x8000 or exactly 1.0 and still fits into 16 bits.
const std::vector<quint16>& mipsGainTable()
{
    static const std::vector<quint16> table = [] {
        std::vector<quint16> gains(256);
        for (int c = 0; c < 256; ++c) {
            const float v = float(std::pow(double(c) / 255.0, 2.2));
            gains[size_t(c)] = quint16(quint32(v * 32768.0f) & 0xFFFF);
        }
        return gains;
    }();
    return table;
}

QByteArray cctFileBytes(int width, int height, const QImage* blend, const QImage* blackLevel)
{
    // Brings an image to the output size with three bytes per pixel, or returns a null image,
    // which the loop below reads as neutral values.
    const auto prepared = [width, height](const QImage* image) {
        if (!image || image->isNull())
            return QImage();
        QImage scaled = image->size() == QSize(width, height)
            ? *image
            : image->scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // Scaling yields a null image for an empty target size or when memory runs out; the file
        // then gets neutral values instead of reads past the image.
        if (scaled.size() != QSize(width, height))
            return QImage();
        return scaled.format() == QImage::Format_RGB888 ? scaled
                                                        : scaled.convertToFormat(QImage::Format_RGB888);
    };
    const QImage gains = prepared(blend);
    const QImage offsets = prepared(blackLevel);
    // A negative size counts as zero, leaving just the nine header bytes.
    const int w = std::max(width, 0);
    const int h = std::max(height, 0);

    // Nine bytes per pixel after nine of header: 1920 × 1200 gives 20,736,009. The product is
    // formed in qsizetype to avoid an int overflow. The array may start uninitialised because the
    // header and the records together fill every byte.
    QByteArray bytes(9 + qsizetype(9) * w * h, Qt::Uninitialized);
    uchar* out = reinterpret_cast<uchar*>(bytes.data());
    out[0] = 'C';
    out[1] = 'C';
    out[2] = 'T';
    // High byte first: a width of 1920 is 0x0780 and is stored as 07 80.
    out[3] = uchar((width >> 8) & 0xFF);
    out[4] = uchar(width & 0xFF);
    out[5] = uchar((height >> 8) & 0xFF);
    out[6] = uchar(height & 0xFF);
    out[7] = 0x02;
    out[8] = 0x0F;
    const std::vector<quint16>& table = mipsGainTable();
    constexpr size_t kRowsPerTask = 32;
    // The division rounds up so that a last, shorter block is not lost: 1200 rows make 38 blocks,
    // the last with 16 rows. Each block writes only the records of its own rows, so the tasks need
    // no lock.
    math::ParallelFor::run((size_t(h) + kRowsPerTask - 1) / kRowsPerTask, [&](size_t block) {
        const int end = int(std::min(size_t(h), (block + 1) * kRowsPerTask));
        for (int y = int(block * kRowsPerTask); y < end; ++y) {
            uchar* record = out + 9 + size_t(9) * size_t(w) * size_t(y);
            // Fetched anew for each row because QImage pads its rows to four bytes. The const
            // access also keeps the shared image from being detached while several threads read
            // it.
            const uchar* gain = gains.isNull() ? nullptr : gains.constScanLine(y);
            const uchar* offset = offsets.isNull() ? nullptr : offsets.constScanLine(y);
            for (int x = 0; x < w; ++x, record += 9) {
                if (offset) {
                    record[0] = offset[3 * x];
                    record[1] = offset[3 * x + 1];
                    record[2] = offset[3 * x + 2];
                } else {
                    record[0] = record[1] = record[2] = 0;
                }
                for (int c = 0; c < 3; ++c) {
                    // Without a blend image the gain is 1.0, the same value the table gives for
                    // 255. The three gains follow the offset bytes, high byte first, so green lies
                    // in bytes 5 and 6 of the record.
                    const quint16 v = gain ? table[gain[3 * x + c]] : quint16(0x8000);
                    record[3 + 2 * c] = uchar(v >> 8);
                    record[4 + 2 * c] = uchar(v & 0xFF);
                }
            }
        }
    });
    return bytes;
}

bool writeCctFile(const QString& path, int width, int height, const QImage* blend, const QImage* blackLevel)
{
    const QByteArray bytes = cctFileBytes(width, height, blend, blackLevel);
    // A short write makes the callback return false, which counts as a failed write just like a
    // file that cannot be created.
    if (!AtomicFile::write(path, [&](QIODevice& file) { return file.write(bytes) == bytes.size(); })) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1.").arg(path);
        return false;
    }
    print(QStringLiteral("finished generating binary cct file ") + path);
    return true;
}

bool sendInstallation(const QByteArray& document, const QString& address, int port, const DeviceWaits& waits)
{
    return exchange(document, address, port, waits,
        QStringLiteral("transfer ATT...") + QString::number(document.size()), 2,
        QStringLiteral("the whole installation"));
}

// The file is read completely and closed before the connection opens, so an unreadable file causes
// no contact with the unit and the file is not held open during a long transfer.
bool sendCctFile(const QString& path, const QString& address, int port, const DeviceWaits& waits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcExporters).noquote() << QStringLiteral("Could not read %1; nothing was sent.").arg(path);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    return exchange(bytes, address, port, waits, QStringLiteral("transfer cct..."), 1,
        QStringLiteral("the whole file %1").arg(path));
}
