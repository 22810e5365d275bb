/*
 * Exports warp geometry, soft edge mask and black level mask for each projector into a numbered
 * folder and, where direct upload is on, hands them to the projector. run() drives it all:
 * geometry travels inside a framed TCP command, images go by FTP and are then switched on by
 * further commands. Settings rows for the units follow the project's projectors and are matched to
 * them by index. Failures are gathered into the result while the export goes on; only a folder
 * that cannot be made stops it at once.
 */
#include "exporters/warpunits/BarcoExporter.h"

#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/MappingData.h"
#include "core/geometry/WarpingGenerator.h"
#include "core/output/DeviceCommandConnection.h"
#include "core/project/CurlGlobal.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/BarcoGeometryFile.h"
#include "exporters/warpunits/UnitTable.h"
#include "exporters/warpunits/WarpUnitFile.h"
#include "exporters/warpunits/widgets/BarcoEditor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>

#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <memory>

using amath::Avec2;

namespace {

// Points per side, so the geometry has 32 x 32 cells in both modes.
constexpr int kGridSize = 33;
// FTP waits: the connection, each server reply, and a transfer that moves no data.
constexpr long kFtpConnectMs = 3000;
// Serves three limits in uploadFile: a server reply, the server's connection back for the data,
// and, added to kFtpConnectMs, the connection with its login, 13 seconds in all.
constexpr long kFtpReplySeconds = 10;
// Used with a limit of 1 byte per second: a transfer slower than that for 10 seconds is given up.
constexpr long kFtpStallSeconds = 10;
// Counts the first transfer too, so at most two resumes follow it.
constexpr int kFtpAttempts = 3;

// What the server told a transfer: the size it reports, its last reply line, and whether the login
// on the current connection went through.
struct FtpReplies
{
    // Taken from the Content-Length line libcurl makes out of the server's answer to a size query;
    // uploadFile continues the file from here.
    long resumeOffset = 0;
    QByteArray lastReply;
    // Set by the 220 greeting. Without it a 2xx reply is not taken for a login.
    bool greeted = false;
    bool loggedIn = false;
};

size_t readChunk(char* buffer, size_t size, size_t count, void* data)
{
    QFile* file = static_cast<QFile*>(data);
    const qint64 n = file->read(buffer, qint64(size * count));
    // QFile reports an error as -1, which as an unsigned size would be huge, so the transfer is
    // aborted instead. A return of 0 at the end of the file tells libcurl that the upload is
    // complete.
    if (n < 0)
        return CURL_READFUNC_ABORT;
    return size_t(n);
}

// libcurl hands the FTP server's reply lines to the header callback as well.
size_t headerLine(char* buffer, size_t size, size_t count, void* data)
{
    FtpReplies& replies = *static_cast<FtpReplies*>(data);
    // The buffer libcurl passes has no terminating zero, so it is copied into a string before
    // sscanf reads it.
    const std::string line(buffer, size * count);
    long length = 0;
    if (std::sscanf(line.c_str(), "Content-Length: %ld\n", &length) == 1)
        replies.resumeOffset = length;
    // The last line of a reply: three digits and a space.
    if (line.size() > 3 && std::isdigit(quint8(line[0])) && std::isdigit(quint8(line[1]))
        && std::isdigit(quint8(line[2])) && line[3] == ' ') {
        replies.lastReply = QByteArray::fromStdString(line).trimmed();
        // 220 greets a new connection; before the login nothing else is answered with 2xx.
        if (line.compare(0, 3, "220") == 0) {
            // A new connection has to log in again, so an earlier login no longer counts. In the
            // sequence 220, 331, 230 the first sets greeted, the second changes nothing and the
            // third sets loggedIn.
            replies.greeted = true;
            replies.loggedIn = false;
        } else if (replies.greeted && line[0] == '2') {
            replies.loggedIn = true;
        }
    }
    // A smaller number than was handed over would make libcurl abort the transfer.
    return size * count;
}

// A refused login, folder or file: asking again changes nothing, and repeated failed logins can lock
// the account.
bool refused(CURLcode result, const FtpReplies& replies)
{
    // For a failed upload the reply decides: 553 is final, while a 4xx such as 452 is temporary
    // and may be tried again.
    return result == CURLE_LOGIN_DENIED || result == CURLE_REMOTE_ACCESS_DENIED
        || (result == CURLE_UPLOAD_FAILED && replies.lastReply.startsWith('5'));
}

// Takes what libcurl would otherwise write to standard output, its default, such as the header
// lines of the size query.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Handles from curl_url() have to be released with curl_url_cleanup, not with delete.
struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// Sum of the bytes modulo 256. The cast matters where char is signed: 0xD3 and 0x41 add up to
// 0x114, which leaves 0x14.
quint8 checksumOf(const QByteArray& bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += quint8(c);
    return quint8(sum & 0xFF);
}

void print(const QString& line)
{
    sorel::writeStandardOutput(line);
}

} // namespace

BarcoExporter::BarcoExporter(QObject* parent, SorelProject* project, int mode)
    : Exporter(parent, project, mode)
{
    exportPath
        = project ? joinPath(project->projectFolder, QStringLiteral("export")) : QStringLiteral("export");
    if (project)
        connect(project, &SorelProjectBase::databaseChanged, this, &BarcoExporter::onProjectorCountChanged);
    // Called once by hand so that the rows match a project that is already loaded; later changes
    // arrive through the signal.
    onProjectorCountChanged();
}

BarcoExporter::~BarcoExporter() = default;

void BarcoExporter::setExportPath(QString v)
{
    change(exportPath, v);
}
void BarcoExporter::enableWarping(bool v)
{
    change(warping, v);
}
void BarcoExporter::enableShading(bool v)
{
    change(shading, v);
}
void BarcoExporter::enableBLA(bool v)
{
    change(bla, v);
}
void BarcoExporter::enableDirectUpload(bool v)
{
    change(directUpload, v);
}

void BarcoExporter::onProjectorCountChanged()
{
    // The callback writes the projector's number into its row. The signal goes out only when the
    // helper returns true, so an unchanged list does not refill the editor.
    if (followProjectorCount(warpUnitInfos, project,
            [](WUInfo& row, const ProjectorData& projector) { row.num = projector.num; }))
        emit settingsChanged();
}

void BarcoExporter::readFromXML(qtXmlSettings& settings)
{
    exportPath = settings.getValue(QStringLiteral("export_path"), QString());
    // Where a key is missing, warping, shading and black level are on and direct upload is off.
    warping = settings.getValue(QStringLiteral("warping"), 1) != 0;
    shading = settings.getValue(QStringLiteral("shading"), 1) != 0;
    bla = settings.getValue(QStringLiteral("bla"), 1) != 0;
    directUpload = settings.getValue(QStringLiteral("directUpload"), 0) != 0;
    // The rows below are appended, so without this a second read would add to the old ones, and
    // the indices run() uses would no longer fit the projectors.
    warpUnitInfos.clear();
    readRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), [&](int, const QDomElement& e) {
        WUInfo entry;
        readUnitAttributes(e, entry);
        warpUnitInfos.push_back(entry);
    });
}

void BarcoExporter::writeToXML(qtXmlSettings& settings)
{
    settings.setValue(QStringLiteral("export_path"), exportPath);
    settings.setValue(QStringLiteral("warping"), int(warping));
    settings.setValue(QStringLiteral("shading"), int(shading));
    settings.setValue(QStringLiteral("bla"), int(bla));
    settings.setValue(QStringLiteral("directUpload"), int(directUpload));
    // Group and row names have to match those in readFromXML, or the unit rows are lost on the
    // next load.
    writeRowGroup(settings, QStringLiteral("wus"), QStringLiteral("wu"), warpUnitInfos,
        [&](QDomElement& e, const WUInfo& entry) { writeUnitAttributes(e, entry); });
}

QWidget* BarcoExporter::getControlWidget()
{
    // Created without a parent, so the caller has to take ownership.
    return new BarcoEditor(this, nullptr);
}

// Fills mapped and grid from the projector's warp function, in 2D from the mapping data and
// otherwise from the camera-to-projector function. Without such a function it warns and returns
// false with both vectors untouched; run() then goes on with the projector's images.
bool BarcoExporter::generateWarping(SorelProject* project_, int projectorNumber,
    std::vector<Avec2<double>>& mapped, std::vector<Avec2<double>>& grid)
{
    if (mode == Mode2D) {
        const MappingData mapping = project_->getMappingData(projectorNumber);
        if (!mapping.imageToProj) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Projector %1 has no warp function; its geometry is left out.")
                       .arg(projectorNumber);
            return false;
        }
        // The raw pointer belongs to mapping, which therefore has to live until this call is done.
        WarpingGenerator::generateVertexWarpingCutted(kGridSize, kGridSize,
            Avec2<double>(mapping.centreX, mapping.centreY), mapping.angle,
            Avec2<double>(mapping.width, mapping.height), mapping.imageToProj.get(), mapped, grid,
            Avec2<double>(1, 1));
        return true;
    }
    const math::Interpolation* function = project_->getTransformationCamToProj(projectorNumber);
    if (!function) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("Projector %1 has no warp function; its geometry is left out.")
                   .arg(projectorNumber);
        return false;
    }
    // The output vectors stand in the opposite order to the 2D call: grid first, then mapped.
    WarpingGenerator::generateUVWarpingBasic(
        kGridSize, kGridSize, 0, function, grid, mapped, Avec2<double>(0, 0), Avec2<double>(1, 1));
    return true;
}

cv::Mat BarcoExporter::generateBlending(SorelProject* project_, int projectorNumber, int width, int height)
{
    const cv::Mat mask = mode == Mode2D
        ? ShadingGeneratorCV::generateBlendingProjector2d(*project_, projectorNumber, width, height, 65535)
        : ShadingGeneratorCV::generateBlendingProjector3d(
            *project_, projectorNumber, width, height, 65535, false);
    // Both modes end as one float channel, which is what softEdge in run() expects before it
    // scales to bytes.
    return ShadingGeneratorCV::color2Gray_32f(mask);
}

bool BarcoExporter::run(SorelProject* project_)
{
    bool ok = true;
    const int count = int(project_->projectors.size());
    for (int i = 0; i < count; ++i) {
        // The folder is named after the index in the project, not after the projector's number.
        const QString folderPath = QDir(exportPath).absoluteFilePath(QString::number(i));
        QDir folder(folderPath);
        // The only failure that ends the whole export; the others clear ok and leave the next
        // projector its turn.
        if (!folder.exists() && !QDir().mkpath(folderPath)) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("Could not enter the folder %1.").arg(folderPath);
            return false;
        }
        const ProjectorData projector = project_->getProjectorDataAt(i);
        // There may be fewer unit rows than projectors. A projector without one is exported with
        // default values and its own resolution, and nothing is uploaded.
        const bool hasEntry = i < int(warpUnitInfos.size());
        const WUInfo entry = hasEntry ? warpUnitInfos[size_t(i)] : WUInfo();
        // Decides only about the upload; the files are written in either case.
        const bool unit = directUpload && hasEntry && entry.upload;
        // The override applies to the two masks. The geometry below is always built with the
        // projector's own resolution.
        const int width = hasEntry && entry.override_export_resolution ? entry.res_x : projector.res_x;
        const int height = hasEntry && entry.override_export_resolution ? entry.res_y : projector.res_y;
        const QString where = QStringLiteral("%1:%2").arg(entry.ip).arg(commandPort);
        bool unitOk = true;

        if (warping) {
            std::vector<Avec2<double>> mapped, grid;
            if (!generateWarping(project_, projector.num, mapped, grid)) {
                ok = false;
            } else {
                const QByteArray geometry
                    = BarcoGeometryFile::build(mapped, grid, projector.res_x, projector.res_y);
                const bool written
                    = WarpUnitFile::write(folder.filePath(QStringLiteral("Warping.xml")), geometry);
                // Combined with &= so that a later success does not hide an earlier failure.
                ok &= written;
                if (unit && written) {
                    // The projector is told to show the geometry only once it holds all of it.
                    const QByteArray upload
                        = QByteArray(1, char(0xCC)) + "Warping.xml" + '\0' + geometry + '\0';
                    // The second command is sent only if the first was acknowledged. The file goes
                    // up as Warping.xml and is shown under Custom/Warping.xml.
                    unitOk = sendProjectorCommand(
                                 entry.ip, QStringLiteral("Upload Geometry on BARCO: "), upload, true)
                        && sendProjectorCommand(entry.ip, QStringLiteral("Showing Geometry on BARCO: "),
                            QByteArray(1, char(0xD3)) + "Custom/Warping.xml" + '\0', true);
                }
            }
        }
        // Shared by both masks: writes the image and, for a unit, uploads it and sends the mode
        // commands. first and second are the mode numbers, 2 and 4 for alpha.tiff, 3 and 5 for
        // beta.tiff. Results go into ok and unitOk of the current projector.
        const auto softEdge = [&](const cv::Mat& mask, const char* name, int first, int second) {
            cv::Mat bytes;
            // Scales floats from 0 to 1 up to bytes: 0.2 becomes 51. OpenCV rounds, and clamps
            // what falls outside 0 to 255.
            mask.convertTo(bytes, CV_8U, 255.0);
            const QString file = folder.filePath(QLatin1String(name));
            const bool written = WarpUnitFile::writeMat(file, bytes);
            ok &= written;
            if (!unit || !written)
                return;
            // The empty user makes it an anonymous login.
            if (!uploadFile(file, entry.ip, QStringLiteral("D/Display/Softedge/") + QLatin1String(name),
                    QString(), QString(), ftpPort)) {
                unitOk = false;
                // Without the image on the projector the mode commands have nothing to switch to,
                // so they are left out.
                return;
            }
            // The length is given because the bytes contain zeros, which would end a C string.
            // modeBytes(2, 0) gives FD 18 01 00 00 00 02 00.
            const auto modeBytes = [](int a, int b) {
                return QByteArray::fromRawData("\xFD\x18\x01\x00\x00\x00", 6) + char(a) + char(b);
            };
            const QString modeText = QStringLiteral("Set soft edge mode on BARCO: ");
            // Sent strictly in this order, and the first command not acknowledged ends the chain.
            // For alpha.tiff the pairs are 2 0, 4 0 and 4 1, then the refresh.
            const bool chain = sendProjectorCommand(entry.ip, modeText, modeBytes(first, 0), false)
                && sendProjectorCommand(entry.ip, modeText, modeBytes(second, 0), false)
                && sendProjectorCommand(entry.ip, modeText, modeBytes(second, 1), false)
                && sendProjectorCommand(entry.ip, QStringLiteral("Refresh soft edge on BARCO: "),
                    QByteArray::fromRawData("\xFD\x18\x08", 3), false);
            const bool stored
                = sendProjectorCommand(entry.ip, QStringLiteral("Store soft edge Configuration on BARCO: "),
                    QByteArray::fromRawData("\xFD\x18\x07", 3), false);
            // The store command is sent whatever the chain returned, but the unit counts as done
            // only if both went through.
            unitOk &= chain && stored;
        };
        if (shading)
            softEdge(generateBlending(project_, projector.num, width, height), "alpha.tiff", 2, 4);
        if (bla) {
            const cv::Mat mask
                = ShadingGeneratorCV::color2Gray_32f(ShadingGeneratorCV::generateBlackLevelAdjustProjector(
                    *project_, projector.num, true, width, height, true));
            softEdge(mask, "beta.tiff", 3, 5);
        }
        // One warning per projector, however many of its steps failed; the files in its folder
        // stay.
        if (!unitOk) {
            qCWarning(lcExporters).noquote()
                << QStringLiteral("The Barco projector %1 did not take everything.").arg(where);
            ok = false;
        }
    }
    return ok;
}

// Sends one command over a connection of its own and waits for the answer. True only if the whole
// frame went out and the projector acknowledged it; silence until the time limit counts as a
// failure. The geometry flag only adds a line to the output.
bool BarcoExporter::sendProjectorCommand(
    const QString& address, const QString& text, const QByteArray& command, bool geometry)
{
    print(text + address + QStringLiteral("..."));
    DeviceCommandConnection connection(address, quint16(commandPort), waits);
    if (!connection.isOpen()) {
        print(QStringLiteral("Connection could not be established!"));
        return false;
    }
    if (geometry)
        print(QStringLiteral("transfer cct..."));
    // Frame: FE, 00, command, checksum, FF. The checksum covers the 00 and the command: FD 18 08
    // adds up to 0x11D, so 1D is sent. The command goes in as it stands and only the checksum
    // passes through escapeByte, whereas commandFrame escapes the whole body.
    QByteArray frame(1, char(0xFE));
    frame += char(0x00);
    frame += command;
    frame += escapeByte(checksumOf(QByteArray(1, char(0x00)) + command));
    frame += char(0xFF);
    QTcpSocket& socket = connection.socket();
    socket.write(frame);
    // Ends when the buffer is empty or a wait fails. The time limit holds for each wait, not for
    // the whole frame, so a long geometry may take longer as long as it moves.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(waits.write)) { }
    // An empty buffer alone is not enough; the connection has to be still standing for an answer
    // to come.
    const bool written = socket.bytesToWrite() == 0 && socket.state() == QAbstractSocket::ConnectedState;
    QByteArray reply;
    if (written) {
        QElapsedTimer clock;
        clock.start();
        reply = socket.read(1023);
        // isAcknowledged needs six bytes, and they may arrive in pieces. Each wait gets only what
        // is left of the limit: with a limit of 1000 ms and 400 gone, the next one lasts at most
        // 600.
        while (reply.size() < 6 && clock.elapsed() < waits.reply
            && socket.waitForReadyRead(int(waits.reply - clock.elapsed())))
            reply += socket.read(1023 - reply.size());
        if (!reply.isEmpty())
            print(QStringLiteral("Answer: ") + QString::fromLatin1(reply));
    }
    print(QStringLiteral("finished"));
    return written && isAcknowledged(reply);
}

// FE and FF delimit a frame and 80 starts an escape, so none of them may appear as plain data.
// Each becomes 80 followed by the value less 0x80: FF turns into 80 7F, FE into 80 7E, 80 into 80
// 00.
QByteArray BarcoExporter::escapeByte(int value)
{
    switch (value & 0xFF) {
    case 0xFF:
        return QByteArray::fromRawData("\x80\x7F", 2);
    case 0xFE:
        return QByteArray::fromRawData("\x80\x7E", 2);
    case 0x80:
        // The explicit length keeps the second byte, a zero, which would otherwise end the string.
        return QByteArray("\x80\x00", 2);
    default:
        return QByteArray(1, char(value & 0xFF));
    }
}

// The checksum is taken over the unescaped body and then escaped itself. The command FE gives the
// body 00 FE with checksum FE, so the frame is FE 00 80 7E 80 7E FF.
QByteArray BarcoExporter::commandFrame(const QByteArray& command)
{
    const QByteArray body = QByteArray(1, char(0x00)) + command;
    QByteArray frame(1, char(0xFE));
    for (char c : body)
        frame += escapeByte(quint8(c));
    frame += escapeByte(checksumOf(body));
    frame += char(0xFF);
    return frame;
}

bool BarcoExporter::isAcknowledged(const QByteArray& reply, QString* text)
{
    QString meaning;
    // Bytes 2 and 3 carry the verdict: 00 06 is an acknowledgement, 00 15 a refusal, anything else
    // an error. A reply shorter than six bytes leaves the text empty, which tells the caller that
    // no complete answer came.
    if (reply.size() >= 6) {
        if (reply[2] == 0x00 && reply[3] == 0x06)
            meaning = QStringLiteral("ACK");
        else if (reply[2] == 0x00 && reply[3] == 0x15)
            meaning = QStringLiteral("NACK");
        else
            meaning = QStringLiteral("ERROR");
    }
    if (text)
        *text = meaning;
    return meaning == QLatin1String("ACK");
}

// Unlike sendProjectorCommand it uses a socket the caller has opened and leaves it open, so
// several commands can share one connection.
bool BarcoExporter::sendCommand(QTcpSocket& socket, QByteArray command, const DeviceWaits& waits)
{
    qCDebug(lcExporters).noquote() << QStringLiteral("RawComand: ") + QString::fromLatin1(command.toHex());
    const QByteArray frame = commandFrame(command);
    qCDebug(lcExporters).noquote() << QStringLiteral("Final Comand: ") + QString::fromLatin1(frame.toHex());
    // Throws away what is left of an earlier answer; it would be taken for the reply to this
    // command.
    socket.readAll();
    if (socket.state() != QAbstractSocket::ConnectedState)
        return false;
    socket.write(frame);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(waits.write)) { }
    if (socket.bytesToWrite() > 0 || socket.state() != QAbstractSocket::ConnectedState)
        return false;
    // Read until the acknowledgement is complete, so a reply in two pieces is not cut.
    QElapsedTimer clock;
    clock.start();
    QByteArray reply = socket.readAll();
    while (reply.size() < 6 && clock.elapsed() < waits.reply
        && socket.waitForReadyRead(int(waits.reply - clock.elapsed())))
        reply += socket.readAll();
    QString meaning;
    const bool acknowledged = isAcknowledged(reply, &meaning);
    // Empty means that no complete answer came within the time limit, so there is nothing to
    // print.
    if (!meaning.isEmpty())
        print(meaning);
    return acknowledged;
}

// Uploads one file by FTP and resumes it if the connection breaks after the login. Returns true
// once libcurl reports a complete transfer; otherwise one warning says whether the file could not
// be opened, the address was unusable, the server refused or the transfer failed.
bool BarcoExporter::uploadFile(const QString& localPath, const QString& host, const QString& remotePath,
    const QString& user, const QString& password, int port)
{
    // Declared before the curl handle and so destroyed after it, because readChunk reads from this
    // object during the transfer.
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcExporters).noquote() << file.errorString();
        return false;
    }
    // Put together part by part, so that a character in the host or path cannot be read as another
    // part of the address; an invalid host makes curl_url_set fail.
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    // The slash only separates host and path: libcurl takes the rest as relative to the folder the
    // login starts in.
    const QByteArray pathBytes = (QStringLiteral("/") + remotePath).toUtf8();
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, hostBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, portBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, pathBytes.constData(), CURLU_URLENCODE) != CURLUE_OK) {
        qCWarning(lcExporters).noquote() << QStringLiteral("The FTP address %1 is no valid host.").arg(host);
        return false;
    }
    // libcurl's global setup has to succeed before a handle is made. This handle uses url, so it
    // is declared later and released first.
    std::unique_ptr<CURL, EasyDeleter> easy(CurlGlobal::ensure() ? curl_easy_init() : nullptr);
    if (!easy) {
        qCWarning(lcExporters).noquote() << QStringLiteral("No FTP transfer can be made.");
        return false;
    }
    CURL* e = easy.get();
    FtpReplies replies;
    const QByteArray userBytes = user.toUtf8();
    const QByteArray passwordBytes = password.toUtf8();
    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, headerLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &replies);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, readChunk);
    curl_easy_setopt(e, CURLOPT_READDATA, &file);
    // Active mode: the server opens the data connection back to this machine, and "-" lets libcurl
    // pick the local address. The accept timeout below limits the wait for it.
    curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, 1L);
    // The first attempt replaces a file already on the server; only a resume appends.
    curl_easy_setopt(e, CURLOPT_APPEND, 0L);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // libcurl counts the greeting and the login into the connection, and servers answer a wrong
    // password only after a delay.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, kFtpConnectMs + kFtpReplySeconds * 1000);
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, kFtpReplySeconds * 1000);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kFtpReplySeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kFtpStallSeconds);
    // The protocol trace would carry the login.
    curl_easy_setopt(e, CURLOPT_VERBOSE, user.isEmpty() ? 1L : 0L);
    // Without a user nothing is set, and libcurl logs in as anonymous.
    if (!user.isEmpty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, passwordBytes.constData());
    }
    CURLcode result = curl_easy_perform(e);
    // Only a transfer that broke after the login is resumed.
    for (int attempt = 2;
         attempt <= kFtpAttempts && result != CURLE_OK && replies.loggedIn && !refused(result, replies);
         ++attempt) {
        // Ask for the size of what arrived, then append the rest.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        // With the body off, libcurl only asks for the file's size and reports it as a
        // Content-Length line, which headerLine stores in resumeOffset.
        curl_easy_setopt(e, CURLOPT_HEADER, 1L);
        result = curl_easy_perform(e);
        // A failed size query uses up one attempt; the loop condition then decides whether another
        // is worth making.
        if (result != CURLE_OK)
            continue;
        curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(e, CURLOPT_HEADER, 0L);
        // Turning the body back on makes the handle download; it must upload again.
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        // If 600,000 of 1,000,000 bytes had arrived, reading goes on at byte 600,000 and the
        // remaining 400,000 are appended.
        file.seek(replies.resumeOffset);
        curl_easy_setopt(e, CURLOPT_APPEND, 1L);
        result = curl_easy_perform(e);
    }
    if (result == CURLE_OK)
        return true;
    const QString reply = QString::fromUtf8(replies.lastReply);
    if (result == CURLE_LOGIN_DENIED) {
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The FTP server %1 refused the login for user %2: %3")
                   .arg(host, user.isEmpty() ? QStringLiteral("anonymous") : user, reply);
    } else if (refused(result, replies)) {
        // Access is denied on the way to the folder, an upload failure is the file's own.
        const QString refusedPath
            = result == CURLE_REMOTE_ACCESS_DENIED ? remotePath.section(QLatin1Char('/'), 0, -2) : remotePath;
        // Names what was refused: for D/Display/Softedge/alpha.tiff that is the folder
        // D/Display/Softedge when access was denied, and the file itself when the upload failed.
        qCWarning(lcExporters).noquote()
            << QStringLiteral("The FTP server %1 refused to create %2: %3").arg(host, refusedPath, reply);
    } else {
        // Neither login nor path was refused, for example after a timeout or a lost connection, so
        // libcurl's own text says more than the last reply.
        qCWarning(lcExporters).noquote() << QString::fromUtf8(curl_easy_strerror(result));
    }
    return false;
}
