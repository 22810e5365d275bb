/*
 * Runs OstrelExporter against a local FtpStandIn server, which takes FTP uploads and OSC
 * datagrams, and compares the server's log with what should have arrived. The fixture cuts the
 * project down to two projectors and replaces the blend generators by fakes that record their
 * calls. run() writes the files and queues the uploads, but the transfers move only while the
 * event loop turns. Tests that upload therefore create their signal spy, call run() and then wait
 * in settle() before they look at the log. Where something must not arrive, they keep the loop
 * going a little longer. Further tests cover URL building, progress, blend options, prompts and
 * the settings' way through XML.
 */
#include "exporters/mediaservers/OstrelExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/CredentialStore.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/ServerUrl.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/FtpStandIn.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The fixed start of an activation message. OSC ends a string with a zero byte and pads it to a
// multiple of 4: the path has 23 characters and one zero (24 bytes), the type tag ",s" two
// characters and two zeros (4 bytes), together 28. The length must be given because a plain
// literal would end at the first zero.
const QByteArray kAddress("/activateCorrectionPath\0,s\0\0", 28);

// Runs the event loop until done() holds or timeoutMs have passed.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // time limit.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Returns after about 20 ms at the latest while events keep coming, so done() and the
        // clock are looked at often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The log lines that show what arrived: the STOR commands, stored files and datagrams. The two
// receivers log on threads of their own, so datagrams that follow each other are put in order.
QStringList traffic(const QStringList& log)
{
    QStringList lines = log.filter(QRegularExpression(QStringLiteral("^(STOR|FILE|OSC) ")));
    // Sorts each unbroken run of OSC lines and leaves all else in place. For FILE, OSC 9, OSC 5
    // the first pass finds an empty run at 0 and steps to 1; the second finds the run from 1 to 3
    // and sorts it to OSC 5, OSC 9. The line at end is no OSC line, so the next pass can start
    // behind it.
    for (int i = 0; i < lines.size();) {
        int end = i;
        while (end < lines.size() && lines[end].startsWith(QLatin1String("OSC ")))
            ++end;
        std::sort(lines.begin() + i, lines.begin() + end);
        i = end + 1;
    }
    return lines;
}

QString osc(int port, const QByteArray& datagram)
{
    // Builds the line the server logs for a datagram: the receiving port, then the bytes in hex.
    // Bytes and padding are thus compared exactly.
    return QStringLiteral("OSC %1 %2").arg(port).arg(QString::fromLatin1(datagram.toHex()));
}

class OstrelTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Lets the signal spies record the project pointer that activateCorrection carries, so
        // that a test can read it back with value().
        qRegisterMetaType<SorelProject*>();
        CredentialStore::setKeychainEnabled(false);
        // Two projectors, 0 and 1, small enough to be quick.
        project.projectors.erase(std::remove_if(project.projectors.begin(), project.projectors.end(),
                                     [this](const ProjectorData& r) { return r.num == tiny; }),
            project.projectors.end());
        // Only the big projector is resized; the small one keeps its own width of 64. The sizes
        // differ, so a test can tell whose image was asked for.
        for (ProjectorData& record : project.projectors)
            if (record.num == big) {
                record.res_x = 80;
                record.res_y = 50;
            }
        // Each fake notes its arguments in calls and returns a constant image of the requested
        // size. A test can then see which generator ran, for which projector and with which
        // options.
        table.projector2d = [this](SorelProject&, int num, int width, int height, int flags) {
            calls.push_back({ num, width, height, flags, '2' });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.0, 0.5, 1.0));
        };
        table.projector3d = [this](SorelProject&, int num, int width, int height, int flags, bool cull) {
            calls.push_back({ num, width, height, flags, cull ? 'c' : '3' });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.25, 0.5, 1.0));
        };
        table.blackLevel = [this](SorelProject&, int num, bool split, int width, int height, bool tweak) {
            // The flags field is reused here: it is 1 only if the split and the tweak were both
            // asked for.
            calls.push_back({ num, width, height, split && tweak ? 1 : 0, 'l' });
            return cv::Mat(height, width, CV_32FC1, cv::Scalar(1.0));
        };
        scope = std::make_unique<BlendGenerators::Scope>(table);
    }
    void TearDown() override
    {
        scope.reset();
        CredentialStore::setKeychainEnabled(true);
        ExportTest::TearDown();
    }
    // An exporter of the 3D mode aimed at the stand-in: every unit on 127.0.0.1, OSC ports in turn.
    std::unique_ptr<OstrelExporter> exporter(const FtpStandIn* server, int mode = Exporter::Mode3D)
    {
        auto e = std::make_unique<OstrelExporter>(34, nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setFtpUpload(true);
        e->setFtpActivate(true);
        // With a null server the units keep their default addresses and ports. Tests that pass
        // null switch the upload off, call single methods or set addresses of their own.
        if (server) {
            e->setFtpPort(server->port);
            for (size_t i = 0; i < e->getWarpUnitInfos()->size(); ++i) {
                OstrelExporter::WUInfo& unit = (*e->getWarpUnitInfos())[i];
                unit.ip = QStringLiteral("127.0.0.1");
                // A unit beyond the server's list of OSC ports keeps its default port.
                if (i < server->oscPorts.size())
                    unit.oscPort = server->oscPorts[i];
            }
        }
        return e;
    }
    // Waits until the export has told its clients (or decided not to) and no transfer is left.
    static bool settle(OstrelExporter& e, QSignalSpy& activations, int count = 1)
    {
        // The count covers the whole life of the spy, so after a second finished run on the same
        // exporter the caller must ask for 2. The signal alone is not enough either, since
        // transfers may still be open.
        return waitUntil([&] { return activations.count() >= count && e.pendingUploads() == 0; });
    }
    void checkSpoiledExport(const std::function<void()>& spoil, const QStringList& stored,
        const QString& warning, bool activated0, bool activated1);
    // Unrotated cutting rectangles, so the 2D mode does not ask.
    void alignCutting()
    {
        setCutting(big, 0.5, 0.5, 0.0, 1.0, 1.0);
        setCutting(small, 0.5, 0.5, 0.0, 1.0, 1.0);
    }

    struct Call
    {
        int projector, width, height, flags;
        // The generator that was called: '2' for 2D, '3' for 3D without culling, 'c' for 3D with
        // culling and 'l' for the black level.
        char kind;
    };
    BlendGenerators table;
    std::unique_ptr<BlendGenerators::Scope> scope;
    std::vector<Call> calls;
};

} // namespace

TEST_F(OstrelTest, UploadsThenActivatesEveryClientOnce)
{
    // The folder follows as a second padded string. "corr" takes 4 characters and 4 zeros, giving
    // 36 bytes in all; an empty folder is 4 zeros, giving 32.
    const QByteArray corr = kAddress + QByteArray("corr\0\0\0\0", 8);
    const QByteArray empty = kAddress + QByteArray(4, '\0');
    ASSERT_EQ(corr.size(), 36);
    ASSERT_EQ(empty.size(), 32);
    // Too long for an activation message. This case leaves both units without upload, so the name
    // matters for the datagram alone.
    const QString longFolder(1100, QLatin1Char('a'));
    const struct Case
    {
        const char* name;
        QString folder;
        bool upload0, upload1, activate;
        bool fixedPorts; // the default 13000 and 14000 instead of free ports
        QStringList stored; // STOR paths in order
        QByteArray datagram; // what each client receives; empty: nothing
    } cases[] = {
        { "all uploaded", "corr", true, true, true, false,
            { "/corr/warpmap_0.csv", "/corr/warpmap_1.csv", "/corr/blending_0.png", "/corr/blending_1.png" },
            corr },
        { "no remote folder", "", true, true, true, false,
            { "//warpmap_0.csv", "//warpmap_1.csv", "//blending_0.png", "//blending_1.png" }, empty },
        { "a '#' stays in the path", "corr#x", true, false, true, false,
            { "/corr#x/warpmap_0.csv", "/corr#x/blending_0.png" }, kAddress + QByteArray("corr#x\0\0", 8) },
        { "every unit off", "corr", false, false, true, false, {}, corr },
        { "no activation asked", "corr", true, true, false, false,
            { "/corr/warpmap_0.csv", "/corr/warpmap_1.csv", "/corr/blending_0.png", "/corr/blending_1.png" },
            {} },
        { "default and 14000", "corr", false, false, true, true, {}, corr },
        { "folder too long", longFolder, false, false, true, false, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList options;
        // Port 0 lets the system pick free ports. The fixed pair is needed in one case only, to
        // show that a unit with the default port is reached.
        for (const char* port : c.fixedPorts ? std::vector<const char*> { "13000", "14000" }
                                             : std::vector<const char*> { "0", "0" })
            options << QStringLiteral("--osc-port") << QLatin1String(port);
        FtpStandIn server(options);
        ASSERT_GT(server.port, 0);
        ASSERT_EQ(server.oscPorts.size(), 2u);
        // Creates the target folder on the server. The name is cut to 200 characters because file
        // systems commonly refuse longer ones near 255; the case this affects stores no file.
        QDir(server.folder).mkpath(QStringLiteral("root/") + c.folder.left(200));
        auto e = exporter(&server);
        // Unit 0 takes its port from a fresh WUInfo instead of a literal. The datagram arrives
        // only if that default is 13000, where the server listens.
        if (c.fixedPorts) {
            (*e->getWarpUnitInfos())[0].oscPort = OstrelExporter::WUInfo().oscPort;
            (*e->getWarpUnitInfos())[1].oscPort = 14000;
        }
        e->setFtpRemoteFolder(c.folder);
        e->setFtpActivate(c.activate);
        (*e->getWarpUnitInfos())[0].upload = c.upload0;
        (*e->getWarpUnitInfos())[1].upload = c.upload1;
        // The spy must exist before run(): with no unit to upload to, the signal is emitted inside
        // run() and would be missed.
        QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
        MessageCatcher messages;
        ASSERT_TRUE(e->run(&project));
        if (!c.upload0 && !c.upload1) {
            EXPECT_EQ(activations.count(), 1) << "no upload: the end of the run activates";
        }
        ASSERT_TRUE(settle(*e, activations));
        // Both clients get the message, even a unit whose upload is off. An empty expected
        // datagram means that activation was not asked for or did not fit.
        const int expectedDatagrams = c.datagram.isEmpty() ? 0 : 2;
        ASSERT_TRUE(server.waitForLines(QStringLiteral("OSC "), expectedDatagrams));
        // The signal comes exactly once in every case, also when no datagram follows. It reports
        // that the export is through, not that clients were told.
        EXPECT_EQ(activations.count(), 1);
        ASSERT_EQ(activations.at(0).at(0).value<SorelProject*>(), &project);

        // Each path gives a STOR line directly followed by its FILE line, which holds only if the
        // transfers run one after the other. The stored name loses its leading slashes: from
        // "//warpmap_0.csv" mid(1) leaves "/warpmap_0.csv", and the pattern removes the second
        // one.
        QStringList expected;
        for (const QString& path : c.stored)
            expected << QStringLiteral("STOR ") + path
                     << QStringLiteral("FILE ") + path.mid(1).remove(QRegularExpression("^/"));
        if (!c.datagram.isEmpty()) {
            QStringList datagrams { osc(server.oscPorts[0], c.datagram),
                osc(server.oscPorts[1], c.datagram) };
            // traffic() sorts neighbouring datagrams, and with free ports either unit may have the
            // lower number, so the expected lines need the same order.
            datagrams.sort();
            expected << datagrams;
        }
        EXPECT_EQ(traffic(server.log()), expected) << server.log().join('\n').toStdString();
        if (!c.stored.isEmpty()) {
            // One login serves all files of the run, although they belong to two units.
            EXPECT_EQ(server.log().filter(QRegularExpression("^USER ")).size(), 1);
        }
        for (const QString& path : c.stored) {
            EXPECT_EQ(server.stored(path), read(QFileInfo(path).fileName())) << qPrintable(path);
        }
        if (c.fixedPorts) {
            EXPECT_EQ(server.oscPorts, (std::vector<int> { 13000, 14000 }));
        }
        EXPECT_EQ(messages.count(QStringLiteral("does not fit into an activation message")),
            c.folder.size() > 1000 ? 1 : 0);
    }
}

TEST_F(OstrelTest, WithoutUploadNothingIsSentWhateverActivationSays)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    auto e = exporter(&server);
    // exporter() has switched upload and activation on; only the upload is taken back. The files
    // are still written, but no signal comes at all.
    e->setFtpUpload(false);
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(e->pendingUploads(), 0);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(files(), QStringList({ "blending_0.png", "blending_1.png", "warpmap_0.csv", "warpmap_1.csv" }));
}

// The second export starts before any reply of the first arrived: the first's replies count only for
// it, so one activation per unit follows the last of the eight files.
TEST_F(OstrelTest, TwoRunsInARowActivateOnceAfterTheLastFile)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    auto e = exporter(&server);
    e->setFtpRemoteFolder(QString());
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    ASSERT_TRUE(e->run(&project));
    ASSERT_TRUE(e->run(&project));
    // Two runs of four files each. The event loop has not turned since the first run, so no
    // transfer can have finished.
    EXPECT_EQ(e->pendingUploads(), 8);
    ASSERT_TRUE(settle(*e, activations));
    ASSERT_TRUE(server.waitForLines(QStringLiteral("OSC "), 2));
    // Anything still to come would have followed the last reply at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(activations.count(), 1);
    // Without the STOR lines, eight files and two datagrams remain. The position of the datagrams
    // shows that no client was told before the last file was stored.
    const QStringList seen = traffic(server.log()).filter(QRegularExpression("^(FILE|OSC) "));
    ASSERT_EQ(seen.size(), 10) << seen.join('\n').toStdString();
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(seen[i].startsWith("FILE ")) << qPrintable(seen[i]);
    }
    const QByteArray empty = kAddress + QByteArray(4, '\0');
    QStringList datagrams { osc(server.oscPorts[0], empty), osc(server.oscPorts[1], empty) };
    datagrams.sort();
    EXPECT_EQ(seen.mid(8), datagrams);
}

TEST_F(OstrelTest, AFailedTransferBarsOnlyItsUnitsActivation)
{
    const struct Case
    {
        const char* name;
        QStringList options;
        const char* user;
        const char* password;
        const char* folder;
        // Counts the warnings about transfers that were tried. A missing folder fails each of the
        // four files. A refused login fails the first and drops the other 3, as they would meet
        // the same refusal. A cut transfer fails alone, and the rest go on.
        int failures;
        int dropped; // transfers not tried after a refused login
        bool activated1; // unit 1 still told to activate
        const char* words; // how the first failure is named
    } cases[] = {
        { "remote folder missing", {}, "", "", "missing", 4, 0, false,
            "failed: the server refused the folder /missing or the file in it (the server's reply: " },
        { "login refused", { "--user", "u", "--password", "right" }, "u", "wrong", "", 1, 3, false,
            "failed: the server refused the login for user u (the server's reply: " },
        // Only the first file (unit 0's warp map) is cut.
        { "transfer cut", { "--cut", "100" }, "", "", "", 1, 0, true, "failed: " },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpStandIn server(c.options + QStringList { "--osc-port", "0", "--osc-port", "0" });
        ASSERT_GT(server.port, 0);
        auto e = exporter(&server);
        e->setFtpUser(QString::fromLatin1(c.user));
        e->setFtpPassword(QString::fromLatin1(c.password));
        e->setFtpRemoteFolder(QString::fromLatin1(c.folder));
        QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
        MessageCatcher messages;
        ASSERT_TRUE(e->run(&project));
        ASSERT_TRUE(settle(*e, activations));
        // settle() only covers the sending side. The datagram is logged by the server at its own
        // pace and has to be awaited.
        if (c.activated1) {
            ASSERT_TRUE(server.waitForLines(QStringLiteral("OSC "), 1))
                << server.log().join('\n').toStdString() << messages.messages().join('\n').toStdString();
        }
        // Leaves time for a datagram that should not come, so that the exact comparison below can
        // notice it.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_EQ(messages.count(QStringLiteral("to the Ostrel client 127.0.0.1 failed: ")), c.failures)
            << messages.messages().join('\n').toStdString();
        // At least one, since the last case looks for no more than "failed: ". The exact number of
        // failures is checked above.
        EXPECT_GE(messages.count(QString::fromLatin1(c.words)), 1)
            << messages.messages().join('\n').toStdString();
        // Known causes must be named in words of their own; this phrase is the general wording.
        EXPECT_EQ(messages.count(QStringLiteral("network error")), 0)
            << messages.messages().join('\n').toStdString();
        EXPECT_EQ(
            messages.count(QStringLiteral("The %1 further uploads to the Ostrel client 127.0.0.1 are dropped")
                               .arg(c.dropped)),
            c.dropped > 0 ? 1 : 0);
        // A single PASS line shows that the refused password was not tried again for the remaining
        // files.
        if (c.dropped > 0) {
            EXPECT_EQ(server.log().filter(QRegularExpression("^PASS ")).size(), 1);
        }
        // In all three cases unit 0 is left incomplete, and this is said once, however many of its
        // files failed.
        EXPECT_EQ(
            messages.count(QStringLiteral("The Ostrel client 127.0.0.1 of projector 0 lacks files")), 1);
        const QStringList datagrams = server.log().filter(QRegularExpression("^OSC "));
        // The only datagram allowed is the one to unit 1. In the case that sends it the folder is
        // empty, hence the four zero bytes.
        EXPECT_EQ(datagrams,
            c.activated1 ? QStringList { osc(server.oscPorts[1], kAddress + QByteArray(4, '\0')) }
                         : QStringList())
            << server.log().join('\n').toStdString();
        // The password of the refused login must not turn up in any warning.
        EXPECT_FALSE(messages.contains(QStringLiteral("wrong")));
    }
}

// No server on the port: named as such, the later uploads to that client dropped.
TEST_F(OstrelTest, NoServerOnThePortIsNamedSo)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    QTcpServer closed;
    // Listening with no port given takes a free one. Closing the server again leaves a port number
    // on which nobody answers.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    auto e = exporter(&server);
    e->setFtpPort(port);
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    MessageCatcher messages;
    ASSERT_TRUE(e->run(&project));
    // The signal is emitted even though the uploads failed, so settle() ends here as well. Whether
    // a client is told is decided unit by unit.
    ASSERT_TRUE(settle(*e, activations, 1));
    EXPECT_EQ(
        messages.count(QStringLiteral("The upload of warpmap_0.csv to the Ostrel client 127.0.0.1 failed: "
                                      "no FTP server answers at 127.0.0.1:%1")
                           .arg(port)),
        1)
        << messages.messages().join('\n').toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("network error")), 0);
}

TEST_F(OstrelTest, ASilentServerIsAbortedAfterTheStallTime)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    // This peer accepts the connection but sends nothing, so the transfer neither fails nor moves.
    TcpPeer peer(TcpPeer::Mode::Never);
    auto e = exporter(&server);
    e->setFtpPort(peer.port());
    // Replaces the default of 10000 ms to keep the test short. It has to be set before run().
    e->stallTimeoutMs = 300;
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    MessageCatcher messages;
    ASSERT_TRUE(e->run(&project));
    ASSERT_TRUE(settle(*e, activations, 1));
    // Only 1 is running because the files go up one at a time. The other 3 of the four are waiting
    // and are dropped, as the later message says.
    EXPECT_EQ(
        messages.count(QStringLiteral("No Ostrel upload moved for 300 ms; the 1 running are aborted.")), 1)
        << messages.messages().join('\n').toStdString();
    EXPECT_EQ(
        messages.count(QStringLiteral("The upload of warpmap_0.csv to the Ostrel client 127.0.0.1 failed: "
                                      "the server gave no answer in time")),
        1)
        << messages.messages().join('\n').toStdString();
    EXPECT_EQ(
        messages.count(QStringLiteral("The 3 further uploads to the Ostrel client 127.0.0.1 are dropped.")),
        1);
    EXPECT_TRUE(server.log().filter(QRegularExpression("^OSC ")).isEmpty());
    // A connection was really made, so the abort came from the silence and not from a refused
    // connection.
    EXPECT_GE(peer.connections(), 1);
}

TEST_F(OstrelTest, DeletedWithUploadsPendingWarnsWithTheirCount)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    auto e = exporter(&server);
    MessageCatcher messages;
    ASSERT_TRUE(e->run(&project));
    // Two files for each of two units, all still open because the event loop has not turned since
    // run().
    EXPECT_EQ(e->pendingUploads(), 4);
    // Destroys the exporter with its transfers open. The loop below gives late replies their
    // chance: they must neither reach the deleted object nor cause an activation.
    e.reset();
    EXPECT_EQ(messages.count(QStringLiteral("closed with 4 uploads under way")), 1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_TRUE(server.log().filter(QRegularExpression("^OSC ")).isEmpty());
}

// What the run did not write is not uploaded, not even an older file of that name; the unit it
// belongs to is not told to activate.
void OstrelTest::checkSpoiledExport(const std::function<void()>& spoil, const QStringList& stored,
    const QString& warning, bool activated0, bool activated1)
{
    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    // Puts a file of an earlier export in place. If the run fails to write warpmap_1.csv, this one
    // would be picked up by any upload that looked only for the name.
    QFile old(file(QStringLiteral("warpmap_1.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // Runs before the exporter is built, so the exporter sees the project or folder already
    // spoiled.
    spoil();
    auto e = exporter(&server);
    e->setFtpRemoteFolder(QString());
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    MessageCatcher messages;
    // The run reports failure, yet the files it did write are uploaded and the complete unit is
    // activated.
    EXPECT_FALSE(e->run(&project));
    ASSERT_TRUE(settle(*e, activations));
    // Every caller expects exactly one activated unit, so one datagram is awaited. The loop after
    // it leaves time for a second that should not come.
    ASSERT_TRUE(server.waitForLines(QStringLiteral("OSC "), 1));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(messages.count(warning), 1) << messages.messages().join('\n').toStdString();
    QStringList expected;
    for (const QString& name : stored)
        expected << QStringLiteral("FILE ") + name;
    EXPECT_EQ(server.log().filter(QRegularExpression("^FILE ")), expected);
    QStringList datagrams;
    if (activated0)
        datagrams << osc(server.oscPorts[0], kAddress + QByteArray(4, '\0'));
    if (activated1)
        datagrams << osc(server.oscPorts[1], kAddress + QByteArray(4, '\0'));
    EXPECT_EQ(server.log().filter(QRegularExpression("^OSC ")), datagrams);
}

// Projector numbers with a gap: number 5 has no table entry.
TEST_F(OstrelTest, ANumberPastTheTableIsExportedButNeitherUploadedNorActivated)
{
    checkSpoiledExport(
        [this] {
            // The exporter's table has two entries, for the numbers 0 and 1, so the number 5 lies
            // outside it.
            for (ProjectorData& r : project.projectors)
                if (r.num == small)
                    r.num = 5;
            // The new number needs warp functions of its own. Without them the run would fail for
            // the reason that the next test covers.
            installWarpChains(project, 5, forwards[small], inverses[small]);
        },
        { "warpmap_0.csv", "blending_0.png" }, "Projector 5 has no entry in the Ostrel unit table", true,
        false);
    EXPECT_TRUE(files().contains("warpmap_5.csv"));
    EXPECT_TRUE(files().contains("blending_5.png"));
}

TEST_F(OstrelTest, AProjectorWithoutWarpFunctionFailsTheRun)
{
    // The blend image of projector 1 is still written and uploaded. Its unit is not activated,
    // though, because the map is missing.
    checkSpoiledExport([this] { dropWarps(small); }, { "warpmap_0.csv", "blending_0.png", "blending_1.png" },
        "Projector 1 has no warp function", true, false);
    // The old map is neither overwritten nor deleted, and it was not uploaded either, since only
    // files written by this run count.
    EXPECT_EQ(read(QStringLiteral("warpmap_1.csv")), QByteArray("old"));
}

TEST_F(OstrelTest, AnImageThatCannotBeWrittenFailsTheRun)
{
    // A directory of that name makes writing the image fail without touching any access rights.
    // Unit 1 is complete in this case, so it alone is activated.
    checkSpoiledExport([this] { QDir(exportDir).mkdir(QStringLiteral("blending_0.png")); },
        { "warpmap_0.csv", "warpmap_1.csv", "blending_1.png" }, "Could not write blend image", false, true);
}

TEST_F(OstrelTest, TheLoginIsSentButNeverStoredPrintedOrLogged)
{
    const QString password = QStringLiteral("p@ss:w/rd");
    FtpStandIn server({ "--user", "u", "--password", password, "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    MessageCatcher messages;
    // Capturing starts before the exporter exists, so whatever it prints during both runs is
    // caught.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto e = exporter(&server);
    e->setFtpUser(QStringLiteral("u"));
    e->setFtpPassword(password);
    e->setFtpRemoteFolder(QString());
    QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
    ASSERT_TRUE(e->run(&project));
    ASSERT_TRUE(settle(*e, activations));
    // A failing transfer: Qt's error text would quote the URL with the login.
    e->setFtpRemoteFolder(QStringLiteral("missing"));
    ASSERT_TRUE(e->run(&project));
    // The spy has already seen the first run, hence 2.
    ASSERT_TRUE(settle(*e, activations, 2));

    const QString saved = QDir(projectFolder).filePath(QStringLiteral("ostrel.xml"));
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    e->writeToXML(xml);
    ASSERT_TRUE(xml.saveFile(saved, false));
    // Ends the capture ahead of the checks, so that their own failure text reaches the console
    // again.
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    EXPECT_EQ(server.stored(QStringLiteral("warpmap_0.csv")), read(QStringLiteral("warpmap_0.csv")));
    // The server received the exact password, so the special characters survived the way through
    // the URL.
    EXPECT_TRUE(server.log().contains(QStringLiteral("PASS ") + password));
    EXPECT_EQ(out.find("p@ss"), std::string::npos);
    for (const QString& m : messages.messages()) {
        EXPECT_FALSE(m.contains(QStringLiteral("p@ss"))) << m.toStdString();
    }
    // All four come from the second run, which shows that its warnings were really among the
    // messages searched for the password.
    EXPECT_EQ(messages.count(QStringLiteral("to the Ostrel client 127.0.0.1 failed: ")), 4);
    EXPECT_FALSE(fileBytes(saved).contains("p@ss"));
    EXPECT_TRUE(fileBytes(saved).contains("<ftpUser>u</ftpUser>"));
    QString stored;
    ASSERT_TRUE(CredentialStore::read(ServerUrl::credentialKey(&project, "Ostrel"), "ftpPassword", stored));
    EXPECT_EQ(stored, password);

    // Read back, the login comes from the store.
    OstrelExporter back(34, nullptr, &project, Exporter::Mode3D);
    back.readFromXML(xml);
    EXPECT_EQ(back.getFtpUser(), QStringLiteral("u"));
    EXPECT_EQ(back.getFtpPassword(), password);
}

TEST_F(OstrelTest, AddressesAreBuiltPartByPartOrRefused)
{
    const QUrl url = OstrelExporter::uploadUrl("10.0.0.5", 2121, "", "warpmap_0.csv", "u@x", "p@ss:w/rd");
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("ftp"));
    EXPECT_EQ(url.host(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(url.port(), 2121);
    // The path is a slash, the folder, a slash and the name. An empty folder therefore gives two
    // slashes in a row.
    EXPECT_EQ(url.path(), QStringLiteral("//warpmap_0.csv"));
    EXPECT_EQ(url.userName(), QStringLiteral("u@x"));
    EXPECT_EQ(url.password(), QStringLiteral("p@ss:w/rd"));
    // In a URL parsed from text, # would start a fragment and ? a query, and the file would go to
    // another place. Set as a path, both stay part of the folder name.
    const QUrl hash = OstrelExporter::uploadUrl("127.0.0.1", 21, "corr#x?y", "f.csv", "", "");
    EXPECT_EQ(hash.path(), QStringLiteral("/corr#x?y/f.csv"));
    EXPECT_FALSE(hash.hasFragment());
    EXPECT_FALSE(hash.hasQuery());

    // These hosts hold a path with a fragment, a space, nothing at all, or a login; the ports 0
    // and 65536 lie just outside the range from 1 to 65535. Each must be refused rather than
    // trimmed to something usable.
    const struct
    {
        const char* host;
        int port;
    } refused[] = { { "127.0.0.1/corr/renamed.bin#", 21 }, { "a b", 21 }, { "", 21 }, { "u:p@127.0.0.1", 21 },
        { "127.0.0.1", 0 }, { "127.0.0.1", 65536 } };
    FtpStandIn server;
    ASSERT_GT(server.port, 0);
    auto e = exporter(nullptr);
    for (const auto& r : refused) {
        SCOPED_TRACE(r.host);
        MessageCatcher messages;
        EXPECT_FALSE(OstrelExporter::uploadUrl(r.host, r.port, "corr", "f.csv", "", "").isValid());
        EXPECT_EQ(messages.count(QStringLiteral("is no FTP host")), 1);
        // Through the exporter: a unit with that address, no request.
        (*e->getWarpUnitInfos())[0].ip = QString::fromLatin1(r.host);
        // For a bad host the port is that of the running server, so only the host can be the
        // reason for the refusal. For a bad port that port itself is used.
        e->setFtpPort(r.port == 21 ? server.port : r.port);
        EXPECT_FALSE(e->uploadFile(file("warpmap_0.csv"), QString::fromLatin1(r.host)));
        EXPECT_EQ(e->pendingUploads(), 0);
    }
    // A host that is no unit's.
    (*e->getWarpUnitInfos())[0].ip = QStringLiteral("10.0.0.5");
    MessageCatcher messages;
    e->setFtpPort(server.port);
    EXPECT_FALSE(e->uploadFile(file("warpmap_0.csv"), QStringLiteral("127.0.0.1")));
    EXPECT_EQ(messages.count(QStringLiteral("\"127.0.0.1\" is no Ostrel unit's address")), 1);
    EXPECT_EQ(e->pendingUploads(), 0);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    // Covers all attempts above: not even a connection reached the server, whose port most of them
    // were given.
    EXPECT_TRUE(server.log().isEmpty());
}

TEST_F(OstrelTest, UnreachableClientsAreWarnedNotSentTo)
{
    const struct
    {
        const char* ip;
        int port;
        const char* warning;
    } cases[] = {
        { "0.0.0.0", 13000, "does not resolve" },
        { "no-such-host.invalid", 13000, "does not resolve" },
        { "127.0.0.1", 0, "is no port" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        auto e = exporter(nullptr);
        // Both units get the same bad target, so two warnings are expected, one per unit.
        for (OstrelExporter::WUInfo& unit : *e->getWarpUnitInfos()) {
            unit.ip = QString::fromLatin1(c.ip);
            unit.oscPort = c.port;
        }
        MessageCatcher messages;
        // Called directly, so the check of address and port is tested without an export or an
        // upload before it.
        e->activateRemoteCorrection(&project);
        EXPECT_EQ(messages.count(QLatin1String(c.warning)), 2)
            << messages.messages().join('\n').toStdString();
    }
}

TEST_F(OstrelTest, ProgressIsOneBarOverTheExportsBytes)
{
    auto e = exporter(nullptr);
    QSignalSpy bar(e.get(), &OstrelExporter::updateProgressBar);
    // 50 of 200 bytes are 25 percent. A total of 0, as in the next call, must give 0 and not a
    // division by zero.
    e->uploadProgress(50, 200);
    e->uploadProgress(7, 0);
    ASSERT_EQ(bar.count(), 2);
    EXPECT_EQ(bar.at(0).at(0).toInt(), 25);
    EXPECT_EQ(bar.at(1).at(0).toInt(), 0);

    FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
    ASSERT_GT(server.port, 0);
    auto up = exporter(&server);
    // Bigger images make bigger files, so that progress is reported more often than once per file.
    up->setExportResolution(true, 400, 300);
    up->setFtpRemoteFolder(QString());
    QSignalSpy percent(up.get(), &OstrelExporter::updateProgressBar);
    QSignalSpy activations(up.get(), &OstrelExporter::activateCorrection);
    ASSERT_TRUE(up->run(&project));
    ASSERT_TRUE(settle(*up, activations));
    ASSERT_GT(percent.count(), 4);
    int last = 0;
    // The value may stand still but not fall. A bar that counted each file by itself would jump
    // back at the start of the next one.
    for (const QList<QVariant>& value : percent) {
        EXPECT_GE(value.at(0).toInt(), last);
        last = value.at(0).toInt();
    }
    EXPECT_EQ(last, 100);
    // The images were asked at the overriding size.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].width, 400);
    EXPECT_EQ(calls[1].height, 300);
}

TEST_F(OstrelTest, FilesModesAndBlendOptions)
{
    const struct Case
    {
        const char* name;
        int mode;
        bool shading, blending, clipping, uniformity, blackLevel;
        QStringList files;
        // For the 2D and 3D kinds, the bits handed to the generator. Switching off blending,
        // clipping and uniformity clears three of them: 0xFFFF less 0xFFDC is 0x23, which is the
        // bits 0, 1 and 5. For the black level it is 1 when split and tweak are both set.
        int flags;
        char kind;
    } cases[] = {
        { "3D, shading", Exporter::Mode3D, true, true, true, true, false,
            { "blending_0.png", "blending_1.png", "warpmap_0.csv", "warpmap_1.csv" }, 0xFFFF, '3' },
        { "2D, all options off", Exporter::Mode2D, true, false, false, false, false,
            { "blending_0.png", "blending_1.png", "warpmap_0.csv", "warpmap_1.csv" }, 0xFFDC, '2' },
        { "black level only", Exporter::Mode2D, false, true, true, true, true,
            { "blackLevelAdjust_0.png", "blackLevelAdjust_1.png", "warpmap_0.csv", "warpmap_1.csv" }, 1,
            'l' },
    };
    alignCutting();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case writes to the same folder, so files of the case before would spoil the exact
        // list.
        for (const QString& name : files())
            QFile::remove(file(name));
        calls.clear();
        auto e = exporter(nullptr, c.mode);
        e->setFtpUpload(false);
        e->setShadingEnabled(c.shading);
        e->setBlendingEnabled(c.blending);
        e->setClippingEnabled(c.clipping);
        e->setUniformityEnabled(c.uniformity);
        e->setBlackLevelAdjust(c.blackLevel);
        ASSERT_TRUE(e->run(&project));
        EXPECT_EQ(files(), c.files);
        // One call per projector: with the black level on, its generator runs instead of the blend
        // generators, not in addition to them.
        ASSERT_EQ(calls.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(calls[i].kind, c.kind);
            EXPECT_EQ(calls[i].flags, c.flags);
        }
        EXPECT_EQ(calls[0].projector, big);
        EXPECT_EQ(calls[0].width, 80);
        EXPECT_EQ(calls[1].width, 64);
    }
    // The warp map of the 3D mode: the projector grid through projector-to-camera.
    const QByteArray csv = read(QStringLiteral("warpmap_1.csv"));
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[0], QByteArray("x;y;u;v;column;row"));
}

TEST_F(OstrelTest, ARotatedCuttingRectangleAsksFirst)
{
    alignCutting();
    // A third value other than 0 turns the rectangle. One turned projector is enough for the
    // question.
    setCutting(small, 0.5, 0.5, 0.5, 0.8, 0.8);
    // Cancel goes first because the files written after Ok would break the check for an empty
    // folder.
    for (UserPrompt::Button answer : { UserPrompt::Cancel, UserPrompt::Ok }) {
        SCOPED_TRACE(UserPrompt::buttonName(answer).toStdString());
        FtpStandIn server({ "--osc-port", "0", "--osc-port", "0" });
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            asked.push_back(r);
            return answer;
        });
        auto e = exporter(&server, Exporter::Mode2D);
        QSignalSpy activations(e.get(), &OstrelExporter::activateCorrection);
        // The answer decides the result: a cancelled question makes run() return false before it
        // writes or uploads anything.
        EXPECT_EQ(e->run(&project), answer == UserPrompt::Ok);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, QStringLiteral("Ostrel Exporter"));
        EXPECT_TRUE(asked[0].text.startsWith(QStringLiteral("Cutting rectangles must be unrotated")));
        EXPECT_TRUE(asked[0].text.endsWith(QStringLiteral("\nDo you want continue export?")));
        EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
        EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
        if (answer == UserPrompt::Cancel) {
            EXPECT_TRUE(files().isEmpty());
            EXPECT_EQ(e->pendingUploads(), 0);
            EXPECT_EQ(activations.count(), 0);
        } else {
            EXPECT_EQ(files().size(), 4);
            // Lets the uploads finish before the exporter and the server go out of scope at the
            // end of the pass.
            ASSERT_TRUE(settle(*e, activations));
        }
    }
    // The 3D mode does not ask.
    std::vector<UserPrompt::Request> asked;
    // The rectangle is still turned. This handler would cancel, so a question in 3D mode would
    // show twice: in asked and in a failed run.
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        asked.push_back(r);
        return UserPrompt::Cancel;
    });
    auto e = exporter(nullptr, Exporter::Mode3D);
    e->setFtpUpload(false);
    EXPECT_TRUE(e->run(&project));
    EXPECT_TRUE(asked.empty());
}

TEST_F(OstrelTest, SettingsDefaultsTableAndRoundTrip)
{
    OstrelExporter fresh(34, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 34);
    EXPECT_EQ(fresh.supportedMappingModes(), 3);
    // Without setExportPath() the exporter starts with a folder named export inside the project
    // folder.
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.isShadingEnabled() && fresh.isBlendingEnabled() && fresh.isClippingEnabled()
        && fresh.isUniformityEnabled());
    EXPECT_FALSE(
        fresh.isBlackLevelAdjustEnabled() || fresh.isFtpUploadEnabled() || fresh.isFtpActivateEnabled());
    EXPECT_EQ(fresh.getFtpPort(), 21);
    EXPECT_EQ(fresh.stallTimeoutMs, 10000);
    EXPECT_EQ(fresh.getExportResolutionX(), 1024);
    ASSERT_EQ(fresh.getWarpUnitInfos()->size(), 2u);
    // Compares a whole entry with a default one; the two lines below pin the address and port that
    // this default stands for.
    EXPECT_EQ((*fresh.getWarpUnitInfos())[1], OstrelExporter::WUInfo());
    EXPECT_EQ((*fresh.getWarpUnitInfos())[1].ip, QStringLiteral("192.168.0.0"));
    EXPECT_EQ((*fresh.getWarpUnitInfos())[1].oscPort, 13000);

    // Missing keys: empty folder, 0 × 0, the table kept; no signal.
    qtXmlSettings empty;
    setDocument(empty, "<root><exporter/></root>", "exporter");
    (*fresh.getWarpUnitInfos())[0].ip = QStringLiteral("10.0.0.9");
    QSignalSpy spy(&fresh, &Exporter::settingsChanged);
    // The address changed just before shows that a missing unit list leaves the table alone and
    // does not reset it.
    fresh.readFromXML(empty);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_EQ(fresh.getExportResolutionX(), 0);
    EXPECT_EQ(fresh.getExportResolutionY(), 0);
    EXPECT_EQ((*fresh.getWarpUnitInfos())[0].ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(spy.count(), 0);

    OstrelExporter written(34, nullptr, &project, Exporter::Mode2D);
    *written.getWarpUnitInfos() = { { "10.0.0.5", false, 14000 }, { "10.0.0.6", true, 13000 } };
    // The & must be escaped in the file. The Python output shows it as a plain & again, so the
    // escaping was right.
    written.setFtpRemoteFolder(QStringLiteral("corr & co"));
    written.setFtpPort(2121);
    written.setExportResolution(true, 800, 600);
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    written.writeToXML(xml);
    int code = -1;
    const QString saved = QDir(projectFolder).filePath(QStringLiteral("round.xml"));
    ASSERT_TRUE(xml.saveFile(saved, false));
    // Reads the file with a foreign parser, so an error made alike in writing and reading cannot
    // hide. The output lists the element names in order, then the units, then three single values.
    const QString out = runPython(QStringLiteral(R"(import sys, xml.etree.ElementTree as ET
e = ET.parse(sys.argv[1]).getroot().find('exporter')
print(' '.join(c.tag for c in e))
print(';'.join('%s,%s,%s' % (w.get('ip'), w.get('upload'), w.get('oscPort')) for w in e.find('wus')))
print(e.findtext('ftpRemoteFolder'), e.findtext('override_export_resolution'), e.findtext('res_x'))
)"),
        { saved }, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(out,
        QStringLiteral("exportPath shading blending clipping uniformity blackLevelAdjust "
                       "override_export_resolution res_x res_y ftpUpload ftpActivate ftpRemoteFolder ftpPort "
                       "ftpUser wus\n10.0.0.5,0,14000;10.0.0.6,1,13000\ncorr & co 1 800\n"));
    OstrelExporter back(34, nullptr, &project, Exporter::Mode2D);
    back.readFromXML(xml);
    EXPECT_EQ(*back.getWarpUnitInfos(), *written.getWarpUnitInfos());
    EXPECT_EQ(back.getFtpPort(), 2121);
    EXPECT_TRUE(back.isExportResolutionOverridden());

    // A projector more: one default entry more, one signal; no change of count, none.
    QSignalSpy grown(&fresh, &Exporter::settingsChanged);
    project.addChannel(32, 20);
    // The test emits the project's signal itself; this is what makes the exporter match its table
    // to the number of projectors.
    emit project.databaseChanged();
    ASSERT_EQ(fresh.getWarpUnitInfos()->size(), project.projectors.size());
    ASSERT_GT(project.projectors.size(), 2u);
    EXPECT_EQ(fresh.getWarpUnitInfos()->back(), OstrelExporter::WUInfo());
    // The table grows at its end. Entries the user has already edited must keep their place and
    // content.
    EXPECT_EQ((*fresh.getWarpUnitInfos())[0].ip, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(grown.count(), 1);
    emit project.databaseChanged();
    EXPECT_EQ(grown.count(), 1);
}
