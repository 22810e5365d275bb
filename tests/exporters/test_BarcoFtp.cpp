#include "exporters/warpunits/BarcoExporter.h"
#include "exporters/warpunits/BarcoHDXExporter.h"

#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/FtpStandIn.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Makes content in which a shifted or restarted transfer shows. With i * 7 alone the bytes would
// repeat every 256; the slow term i / 251 breaks that. Byte 0 is 0, byte 256 is 1 and byte 65536
// is 5, so a resume that began again with the start of the file would not compare equal.
QByteArray pattern(int size)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 251) & 0xFF);
    return out;
}

// Writes the content to a fixed name in the folder, so a second call there replaces the first
// file. The file is closed when the function returns, before the path is used for an upload.
QString localFile(const QString& folder, const QByteArray& content)
{
    const QString path = QDir(folder).filePath("local.tiff");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(BarcoFtp, LoginTravelsBesideTheUrlAndIsNeverPrinted)
{
    // The password contains @, : and /, which separate the parts of a URL. Put into the URL as it
    // is, it would be split in the wrong places, so the server's log must show it whole.
    FtpStandIn server({ "--user", "projector", "--password", "p@ss:w/rd" });
    ASSERT_GT(server.port, 0);
    const QString local = makeTempDir();
    const QByteArray content = pattern(5000);
    MessageCatcher messages;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = BarcoExporter::uploadFile(localFile(local, content), "127.0.0.1",
        "D/Display/Softedge/alpha.tiff", "projector", "p@ss:w/rd", server.port);
    // Both streams are joined, since a transfer log could go to either. The messages caught by the
    // handler are searched separately below.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_EQ(server.stored("D/Display/Softedge/alpha.tiff"), content);
    EXPECT_TRUE(server.log().contains("PASS p@ss:w/rd"));
    EXPECT_EQ(out.find("p@ss"), std::string::npos);
    for (const QString& m : messages.messages())
        EXPECT_FALSE(m.contains("p@ss")) << m.toStdString();
    QDir(local).removeRecursively();
}

TEST(BarcoFtp, ACutTransferResumesByAppending)
{
    // The content has 204800 bytes, more than the 65536 after which the server cuts the transfer,
    // so the first attempt cannot finish.
    FtpStandIn server({ "--cut", "65536" });
    ASSERT_GT(server.port, 0);
    const QString local = makeTempDir();
    const QByteArray content = pattern(200 * 1024);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        BarcoExporter::uploadFile(localFile(local, content), "127.0.0.1", "alpha.tiff", {}, {}, server.port));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.stored("alpha.tiff").size(), content.size());
    EXPECT_EQ(server.stored("alpha.tiff"), content);
    // One STOR followed by one APPE means that the rest was appended instead of the file being
    // sent again. No RETR may occur, so the stored part is not downloaded for comparison.
    EXPECT_EQ(server.log().filter(QRegularExpression("^STOR ")).size(), 1);
    EXPECT_EQ(server.log().filter(QRegularExpression("^APPE ")).size(), 1);
    EXPECT_TRUE(server.log().filter(QRegularExpression("^RETR ")).isEmpty());
    QDir(local).removeRecursively();
}

TEST(BarcoFtp, NoTransferWithoutFileOrValidHost)
{
    FtpStandIn server;
    ASSERT_GT(server.port, 0);
    MessageCatcher messages;
    EXPECT_FALSE(
        BarcoExporter::uploadFile("/nonexistent/alpha.tiff", "127.0.0.1", "alpha.tiff", {}, {}, server.port));
    const QString local = makeTempDir();
    const QString file = localFile(local, pattern(10));
    // Each of these would change its meaning inside a URL: the text before @ would become a user
    // name, and the text after / a path. They are refused before any connection, so the server's
    // log stays empty, and the message count of 3 covers just these hosts.
    for (const char* host : { "127.0.0.1@elsewhere", "a b", "127.0.0.1/x" })
        EXPECT_FALSE(BarcoExporter::uploadFile(file, host, "alpha.tiff", {}, {}, server.port)) << host;
    EXPECT_TRUE(server.log().isEmpty());
    EXPECT_EQ(messages.count("is no valid host"), 3);
    QDir(local).removeRecursively();
}

TEST(BarcoFtp, ARefusedLoginIsNamedAndTriedOnce)
{
    // The stand-in answers a wrong password after 3 s, as pyftpdlib does.
    FtpStandIn server({ "--user", "projector", "--password", "right" });
    ASSERT_GT(server.port, 0);
    const QString local = makeTempDir();
    MessageCatcher messages;
    EXPECT_FALSE(BarcoExporter::uploadFile(
        localFile(local, pattern(100)), "127.0.0.1", "alpha.tiff", "projector", "n0t-it", server.port));
    // A single PASS shows that the refused login is not repeated; each further try would cost the
    // delay of the server again. The message gives the user name and the reply code 530 but not
    // the password.
    EXPECT_EQ(server.log().filter(QRegularExpression("^PASS ")).size(), 1);
    EXPECT_EQ(messages.count("The FTP server 127.0.0.1 refused the login for user projector: 530 "), 1)
        << messages.messages().join('\n').toStdString();
    EXPECT_FALSE(messages.contains("n0t-it"));
    QDir(local).removeRecursively();
}

TEST(BarcoFtp, ARefusedCreationNamesTheServersReplyAndIsTriedOnce)
{
    // The server's rights allow neither a new folder nor a new file. A remote path with folders
    // already fails at MKD, and a bare file name gets as far as STOR, so the message has to name a
    // different thing in each case.
    const struct
    {
        const char* remotePath;
        const char* refused;
        const char* command;
    } cases[] = {
        { "D/Display/Softedge/alpha.tiff", "D/Display/Softedge", "^MKD " },
        { "alpha.tiff", "alpha.tiff", "^STOR " },
    };
    const QString local = makeTempDir();
    const QString file = localFile(local, pattern(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remotePath);
        FtpStandIn server({ "--perm", "elr" });
        ASSERT_GT(server.port, 0);
        MessageCatcher messages;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(BarcoExporter::uploadFile(file, "127.0.0.1", c.remotePath, {}, {}, server.port));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(messages.count(QStringLiteral("The FTP server 127.0.0.1 refused to create %1: 550 ")
                                     .arg(QLatin1String(c.refused))),
            1)
            << messages.messages().join('\n').toStdString();
        const QStringList log = server.log();
        EXPECT_EQ(log.filter(QRegularExpression(c.command)).size(), 1);
        EXPECT_EQ(log.filter(QRegularExpression("^USER ")).size(), 1);
        // SIZE and APPE belong to resuming a cut transfer. A refusal is final, so neither may
        // follow, and one USER means one login.
        EXPECT_TRUE(log.filter(QRegularExpression("^(SIZE|APPE) ")).isEmpty())
            << log.join('\n').toStdString();
    }
    QDir(local).removeRecursively();
}

namespace {

class FtpRampBarco : public BarcoExporter
{
public:
    using BarcoExporter::BarcoExporter;
    cv::Mat generateBlending(SorelProject*, int, int width, int height) override
    {
        return horizontalRamp(width, height);
    }
};

// A project with one projector of 64 by 40 pixels and a warp that changes nothing. The valid flag
// lets a run use that warp without a calibration.
class FtpRunTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        folder = createProject(project);
        HvlChannel* channel = project.addChannel(64, 40);
        num = channel->number;
        project.cameraWarpsValid = true;
        project.transformationsCamToProj[num] = std::make_shared<AffineWarp>(1.0, 0.0, 1.0, 0.0);
    }
    SorelProject project;
    QString folder;
    int num = 0;
};

// Builds the expected frame for one soft-edge mode. The constant bytes FD + 18 + 01 add up to 116
// hex, of which 16 remains, so the checksum is 16 + a + b. For (2, 0) that is 18, as the literal
// frame in the test below confirms.
QByteArray softEdgeMode(int a, int b)
{
    return bytes({ 0xFE, 0x00, 0xFD, 0x18, 0x01, 0x00, 0x00, 0x00, a, b, (0x16 + a + b) & 0xFF, 0xFF });
}

} // namespace

TEST_F(FtpRunTest, BarcoSoftEdgeChainFollowsTheUploadedMask)
{
    FtpStandIn server;
    ASSERT_GT(server.port, 0);
    FtpRampBarco exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = QDir(folder).filePath("out");
    // Leaves the mask as the only thing to upload, so each command the peer receives belongs to
    // the soft edge.
    exporter.warping = exporter.bla = false;
    exporter.directUpload = true;
    exporter.ftpPort = server.port;
    exporter.waits = DeviceWaits { 1000, 5000, 500 };
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    const QByteArray store = bytes({ 0xFE, 0x00, 0xFD, 0x18, 0x07, 0x1C, 0xFF });
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kAck);
        exporter.commandPort = peer.port();
        EXPECT_TRUE(exporter.run(&project));
        const std::vector<QByteArray> streams = peer.received();
        // Five commands arrive on five connections, and their order matters: three mode changes,
        // one further command and at last the one that stores the configuration.
        ASSERT_EQ(streams.size(), 5u);
        EXPECT_EQ(streams[0].toHex(), softEdgeMode(2, 0).toHex());
        EXPECT_EQ(streams[0].toHex(), QByteArray("fe00fd1801000000020018ff"));
        EXPECT_EQ(streams[1], softEdgeMode(4, 0));
        EXPECT_EQ(streams[2], softEdgeMode(4, 1));
        EXPECT_EQ(streams[3], bytes({ 0xFE, 0x00, 0xFD, 0x18, 0x08, 0x1D, 0xFF }));
        EXPECT_EQ(streams[4], store);
        EXPECT_EQ(server.stored("D/Display/Softedge/alpha.tiff"),
            fileBytes(QDir(folder).filePath("out/0/alpha.tiff")));
    }
    {
        // A refused first soft-edge mode: only the configuration is stored.
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kNack);
        // The new peer has its own port, so the exporter must be pointed at it before the second
        // run.
        exporter.commandPort = peer.port();
        EXPECT_FALSE(exporter.run(&project));
        const std::vector<QByteArray> streams = peer.received();
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0], softEdgeMode(2, 0));
        EXPECT_EQ(streams[1], store);
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST_F(FtpRunTest, HDXSetsTheUploadedWarpFile)
{
    FtpStandIn server({ "--user", "u", "--password", "p@ss:w/rd" });
    ASSERT_GT(server.port, 0);
    const QString exportPath = QDir(folder).filePath("export");
    // The folder is created here, before the run writes its warp file into it.
    QDir().mkpath(exportPath);
    BarcoHDXExporter exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = exportPath;
    exporter.shading = false;
    exporter.directUpload = true;
    exporter.ftpPort = server.port;
    exporter.setFtpUser("u");
    exporter.setFtpPassword("p@ss:w/rd");
    exporter.waits = DeviceWaits { 1000, 5000, 500 };
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    TcpPeer peer(TcpPeer::Mode::Answer, 0, kAck);
    exporter.hdxPort = peer.port();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(exporter.run(&project));
    const std::string printed = testing::internal::GetCapturedStdout();
    // The file is named after the channel number, not after the position in the list.
    const QString name = QStringLiteral("warpmap_%1.txt").arg(num);
    EXPECT_EQ(server.stored(name), fileBytes(QDir(exportPath).filePath(name)));
    // The three frames must arrive in this order, with the file name sent between the other two.
    // Explicit lengths keep the arrays independent of zero bytes.
    QByteArray expected = BarcoExporter::commandFrame(bytes({ 0x20, 0xA1, 0x00, 0x02 }))
        + BarcoExporter::commandFrame(QByteArray("\x20\xA1\x80", 3) + name.toLatin1() + QByteArray(1, '\0'))
        + BarcoExporter::commandFrame(bytes({ 0x20, 0x82, 0x00 }));
    EXPECT_EQ(peer.all().toHex(), expected.toHex());
    // The 80 inside the second command is escaped to 80 00, so a zero must follow it before the
    // file name begins.
    EXPECT_TRUE(peer.all().contains(QByteArray("\x20\xA1\x80\x00", 4)));
    EXPECT_NE(printed.find("Set warp file on BARCO: 127.0.0.1..." + name.toStdString()), std::string::npos);
    EXPECT_EQ(printed.find("p@ss"), std::string::npos);
}
