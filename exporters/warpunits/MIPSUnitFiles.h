#pragma once

#include "core/geometry/Avec2.h"
#include "core/output/DeviceWaits.h"

#include <QByteArray>
#include <QString>

#include <vector>

class QImage;

// The files a projectiondesign MIPS warp/blend unit loads and the two exchanges that hand them over
// on its port 30030. Documents are plain 8-bit text with line feeds and tab indentation; several MIPS
// documents follow one another in one command file without separator. Grid and warped lists hold
// cols × rows points row by row, x fastest, in normalised coordinates 0..1.

// The unit's port for both exchanges.
constexpr int kMIPSPort = 30030;

// The three start documents: load started, warp calibration, resolution W x H.
QByteArray mipsStartCommands(int width, int height);
// The regular mesh, written column by column with ids in storage order.
QByteArray mipsCreateGridCommand(
    const std::vector<amath::Avec2<double>>& grid, int cols, int rows, int width, int height);
// The mesh edges as curves: line ids from 1001, control-point ids from cols·rows + 1.
QByteArray mipsLineGroupCommand(
    const std::vector<amath::Avec2<double>>& grid, int cols, int rows, int width, int height);
QByteArray mipsAlgorithmCommand();
// Every control point moved to its warped position, in storage order.
QByteArray mipsEditControlPointsCommand(
    const std::vector<amath::Avec2<double>>& warped, int cols, int rows, int width, int height);
QByteArray mipsColorCorrectionCommands(const QString& fileName);
QByteArray mipsFinishCommands();
QByteArray mipsSaveBinaryCommand();
// The whole command file: the builders above in order, twelve documents.
QByteArray mipsCommandFile(const std::vector<amath::Avec2<double>>& grid,
    const std::vector<amath::Avec2<double>>& warped, int cols, int rows, int width, int height,
    const QString& cctFileName);

// The installation document; pixel positions scale by W and H (the commands by W − 1 and H − 1).
// An empty cct file name leaves out its element.
QByteArray mipsInstallationDocument(const QString& name, int number, int width, int height, int cols,
    int rows, const std::vector<amath::Avec2<double>>& warped, const QString& cctFileName, bool autoAccept);

// The 16-bit blend gain (15 fraction bits) of each 8-bit channel value: (c / 255)^2.2.
const std::vector<quint16>& mipsGainTable();

// The binary colour-correction file: header "CCT", W, H (big-endian), 02 0F, then per pixel the
// black-level bytes red, green, blue and the three blend gains. Either image may be null or empty
// (neutral values); one of another size is scaled to W × H without smoothing. Written whole or not
// at all; false, with one warning naming the path, when it could not be written. Rows are filled in
// parallel; the bytes do not depend on the thread count.
bool writeCctFile(const QString& path, int width, int height, const QImage* blend, const QImage* blackLevel);
// The file's bytes, apart from where they go.
QByteArray cctFileBytes(int width, int height, const QImage* blend, const QImage* blackLevel);

// connect, write, reply: the unit's installation exchange and its colour-correction transfer.
inline DeviceWaits mipsInstallationWaits()
{
    return DeviceWaits { 1000, 3000, 3000 };
}
inline DeviceWaits mipsCctWaits()
{
    return DeviceWaits { 1000, 180000, 10000 };
}

// Sends the document's raw bytes over a connection of its own and prints up to two answer lines on
// standard output without judging them. False, with one warning naming host and port, when the unit
// did not accept the connection ("aborted") or did not take every byte.
bool sendInstallation(const QByteArray& document, const QString& address, int port = kMIPSPort,
    const DeviceWaits& waits = mipsInstallationWaits());
// The same for the raw bytes of a colour-correction file (one answer line). False, with a warning,
// also when the file cannot be read; then nothing is sent.
bool sendCctFile(const QString& path, const QString& address, int port = kMIPSPort,
    const DeviceWaits& waits = mipsCctWaits());
