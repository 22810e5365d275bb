/*
 * Tests the ZeissVelvetExporter with two projectors: the 16-bit blend images it writes, the
 * commands it sends over TCP afterwards, its settings and its editor. A subclass supplies flat
 * blend images, so the tests need no real blending, and a Python script reads the files back. The
 * master is played by a local TcpPeer that records the bytes and connections it receives.
 * Connecting is off unless a test asks for it, and the waiting times are shortened, so a silent
 * peer does not hold up the run.
 */
#include "exporters/warpunits/ZeissVelvetExporter.h"

#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/widgets/ZeissVelvetEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// Every projector's blend image is a flat 0.5, so the 16-bit file holds 32768 throughout.
class FlatVelvet : public ZeissVelvetExporter
{
public:
    using ZeissVelvetExporter::ZeissVelvetExporter;
    // Ignores the projector and returns the requested size, so the dimensions of a file show which
    // size the exporter asked for. In 16 bits 0.5 becomes 0.5 * 65535 = 32767.5, rounded to 32768.
    cv::Mat generateBlending(SorelProject*, int, int width, int height) override
    {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    }
};

// Creates the project, the export folder and the projectors Left and Right before each test.
// Exporters are made afterwards, so that they find both projectors when they are constructed.
class VelvetTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        folder = createProject(project);
        exportDir = QDir(folder).filePath(QStringLiteral("velvet"));
        QDir().mkpath(exportDir);
        left = addProjector(64, 40, "Left");
        right = addProjector(48, 30, "Right");
    }
    // The record is fetched as a copy, so the name only reaches the project through
    // updateProjectorData(). Returns the number of the new channel, which also appears in the file
    // names.
    int addProjector(int width, int height, const char* name)
    {
        const int num = project.addChannel(width, height)->number;
        ProjectorData data = project.getProjectorDataByNum(num);
        data.name = name;
        project.updateProjectorData(data);
        return num;
    }
    // Builds an exporter for the test's folder. The wait of 50 ms replaces the default of 1000,
    // which would otherwise pass in full whenever the peer stays silent.
    std::unique_ptr<FlatVelvet> exporter(bool connect = false)
    {
        auto e = std::make_unique<FlatVelvet>(29, nullptr, &project, Exporter::Mode2D);
        e->exportPath = exportDir;
        e->connectToVelvetMaster = connect;
        e->masterWaitMs = 50;
        e->connectTimeoutMs = 1000;
        return e;
    }
    // Lists plain files only, sorted by name; a folder that blocks a file name does not appear
    // here.
    QStringList files() const { return QDir(exportDir).entryList(QDir::Files, QDir::Name); }
    QString file(const QString& name) const { return QDir(exportDir).filePath(name); }

    SorelProject project;
    QString folder, exportDir;
    int left = -1, right = -1;
};

// The peer may still be reading when the exporter has closed; wait for the bytes, bounded.
QByteArray receivedWithin(const TcpPeer& peer, int size)
{
    // At most 200 pauses of 10 ms, so about two seconds. After that whatever has arrived is
    // returned, and the caller's comparison shows what is lacking.
    for (int i = 0; i < 200 && peer.all().size() < size; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return peer.all();
}

} // namespace

TEST_F(VelvetTest, ImagesCarryNumberAndNameAsSixteenBitGrey)
{
    // The file names below contain these numbers, so the numbering is checked first.
    ASSERT_EQ(left, 0);
    ASSERT_EQ(right, 1);
    // A file of an earlier run is replaced.
    QFile old(file(QStringLiteral("blending_0_Left.png")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    auto velvet = exporter();
    // The constructor has already taken the names from the project, without any settings being
    // read.
    EXPECT_EQ(velvet->projectorNames, QStringList({ "Left", "Right" }));
    ASSERT_TRUE(velvet->run(&project));
    EXPECT_EQ(files(), QStringList({ "blending_0_Left.png", "blending_1_Right.png" }));

    // The script takes depth and colour type from the PNG header itself. Its fields start at byte
    // 16, after the 8-byte signature and the length and type of the first chunk: width and height
    // as big-endian 32-bit numbers, then a byte each for depth and colour type, where 0 means
    // greyscale.
    const QString script
        = QStringLiteral("import struct, sys\n"
                         "from PIL import Image\n"
                         "for path in sys.argv[1:]:\n"
                         "    data = open(path, 'rb').read()\n"
                         "    width, height, depth, colour = struct.unpack('>IIBB', data[16:26])\n"
                         "    low, high = Image.open(path).getextrema()\n"
                         "    print(depth, colour, width, height, low, high)\n");
    int code = -1;
    QString errors;
    const QString out = runPython(script,
        { file(QStringLiteral("blending_0_Left.png")), file(QStringLiteral("blending_1_Right.png")) }, &code,
        &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out, QStringLiteral("16 0 64 40 32768 32768\n16 0 48 30 32768 32768\n"));

    // With the override every image takes the export size.
    velvet->overrideExportResolution = true;
    velvet->resX = 32;
    velvet->resY = 20;
    ASSERT_TRUE(velvet->run(&project));
    const QString sized = runPython(script, { file(QStringLiteral("blending_1_Right.png")) }, &code);
    // The second projector has 48 by 30 pixels of its own, so 32 by 20 can only come from the
    // override.
    EXPECT_EQ(sized, QStringLiteral("16 0 32 20 32768 32768\n"));
}

// Names come from settings: one that climbs out of the folder stays inside it, and a list shorter
// than the projectors (as a project file may hold) falls back to the record's name.
TEST_F(VelvetTest, NamesBecomeFileNamesInsideTheFolder)
{
    const QString victim = QDir(folder).filePath(QStringLiteral("victim.png"));
    // This file guards the export folder itself: in "blending_0_../../victim.png" the part
    // "blending_0_.." counts as a folder name that the next ".." cancels, which would lead exactly
    // here.
    const QString inner = file(QStringLiteral("victim.png"));
    for (const QString& path : { victim, inner }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    auto velvet = exporter();
    // One name for two projectors: number 0 takes it from the list, number 1 finds no entry and
    // uses "Right" from its record.
    velvet->projectorNames = QStringList { QStringLiteral("../../victim") };
    ASSERT_TRUE(velvet->run(&project));
    EXPECT_EQ(fileBytes(victim), QByteArray("keep"));
    EXPECT_EQ(fileBytes(inner), QByteArray("keep"));
    EXPECT_EQ(files(), QStringList({ "blending_0_.._.._victim.png", "blending_1_Right.png", "victim.png" }));
}

TEST_F(VelvetTest, FailuresAreReportedAndTheOtherProjectorsStillWritten)
{
    // A folder where the first image belongs cannot be replaced.
    ASSERT_TRUE(QDir(exportDir).mkdir(QStringLiteral("blending_0_Left.png")));
    auto velvet = exporter();
    MessageCatcher catcher;
    // The failed image makes the whole run count as failed, yet the loop over the projectors must
    // go on, as the last check shows.
    EXPECT_FALSE(velvet->run(&project));
    EXPECT_TRUE(catcher.contains("sorel.exporters", QStringLiteral("blending_0_Left.png")));
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("blending_1_Right.png"))).isFile());
}

TEST_F(VelvetTest, MasterReceivesBothCommandsInOrder)
{
    // The run has to succeed in both modes, so an answer from the master is waited for but not
    // required.
    for (TcpPeer::Mode mode : { TcpPeer::Mode::Answer, TcpPeer::Mode::Never }) {
        SCOPED_TRACE(int(mode));
        TcpPeer peer(mode);
        auto velvet = exporter(true);
        velvet->velvetMasterPort = peer.port();
        EXPECT_TRUE(velvet->run(&project));
        // The ten bytes are "#bml=1" with six and "#bml" with four, sent without a separator over
        // a single connection.
        EXPECT_EQ(receivedWithin(peer, 10), QByteArray("#bml=1#bml"));
        EXPECT_EQ(peer.connections(), 1);
    }
}

TEST_F(VelvetTest, NoConnectionWhenSwitchedOffOrThePortIsNoTcpPort)
{
    TcpPeer peer(TcpPeer::Mode::Answer);
    // With the connection switched off, a run succeeds without a warning. An unusable port makes
    // it fail with one warning, before any connection is opened. For the case above 65535, a peer
    // on port 50000 would give 115536, whose low 16 bits are 50000 again.
    const struct
    {
        const char* name;
        bool connect;
        int port;
        bool result;
        const char* warning;
    } cases[] = {
        { "switched off", false, peer.port(), true, nullptr },
        // Cut to 16 bits this port would reach the peer.
        { "port above 65535", true, peer.port() + 65536, false, "is no TCP port" },
        { "port 0", true, 0, false, "is no TCP port" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto velvet = exporter(c.connect);
        velvet->velvetMasterPort = c.port;
        MessageCatcher catcher;
        EXPECT_EQ(velvet->run(&project), c.result);
        if (c.warning) {
            EXPECT_EQ(catcher.count(QString::fromLatin1(c.warning)), 1);
        }
    }
    // One peer listens through all the cases, so a count of 0 covers them together.
    EXPECT_EQ(peer.connections(), 0);

    // Here the port number is valid but nobody listens. The run has to fail, and the warning must
    // name address and port so that the user can tell which setting to look at.
    const int closed = closedPort();
    auto velvet = exporter(true);
    velvet->velvetMasterPort = closed;
    MessageCatcher catcher;
    EXPECT_FALSE(velvet->run(&project));
    EXPECT_TRUE(catcher.contains("sorel.exporters", QStringLiteral("127.0.0.1:%1").arg(closed)));
}

TEST_F(VelvetTest, SettingsDefaultsAndRoundTrip)
{
    ZeissVelvetExporter fresh(29, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 29);
    EXPECT_EQ(fresh.velvetMasterIP, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fresh.velvetMasterPort, 8090);
    EXPECT_TRUE(fresh.exportPath.isEmpty());
    EXPECT_TRUE(fresh.connectToVelvetMaster);
    EXPECT_EQ(fresh.supportedMappingModes(), 3);
    // The master's reads and pauses last a second each, not a thousand.
    EXPECT_EQ(fresh.masterWaitMs, 1000);

    qtXmlSettings empty;
    // The address element is present but empty, and the others are missing. Both must lead to the
    // defaults, which is why address and switch are changed before the read.
    setDocument(empty, "<root><exporter><velvetMasterIP/></exporter></root>", "exporter");
    fresh.velvetMasterIP = QStringLiteral("10.0.0.9");
    fresh.connectToVelvetMaster = false;
    fresh.readFromXML(empty);
    EXPECT_EQ(fresh.velvetMasterIP, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(fresh.connectToVelvetMaster);
    EXPECT_TRUE(fresh.projectorNames.isEmpty()); // reading does not fit the list

    // The values differ from the defaults checked above, so a setting that was not saved or not
    // read would show. The names contain an ampersand and quotation marks, which have to come back
    // unchanged.
    ZeissVelvetExporter written(29, nullptr, &project, Exporter::Mode2D);
    written.velvetMasterIP = QStringLiteral("10.1.2.3");
    written.velvetMasterPort = 9001;
    written.exportPath = QStringLiteral("/tmp/velvet");
    written.connectToVelvetMaster = false;
    written.resX = 2560;
    written.resY = 1600;
    written.overrideExportResolution = true;
    written.projectorNames = QStringList { QStringLiteral("A & B"), QStringLiteral("\"C\"") };
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    written.writeToXML(xml);
    ZeissVelvetExporter read(29, nullptr, &project, Exporter::Mode2D);
    read.readFromXML(xml);
    EXPECT_EQ(read.velvetMasterIP, written.velvetMasterIP);
    EXPECT_EQ(read.velvetMasterPort, 9001);
    EXPECT_EQ(read.exportPath, written.exportPath);
    EXPECT_FALSE(read.connectToVelvetMaster);
    EXPECT_EQ(read.resX, 2560);
    EXPECT_EQ(read.resY, 1600);
    EXPECT_TRUE(read.overrideExportResolution);
    EXPECT_EQ(read.projectorNames, written.projectorNames);
}

TEST_F(VelvetTest, EditorShowsAndStoresEveryWidget)
{
    ZeissVelvetExporter velvet(29, nullptr, &project, Exporter::Mode2D);
    velvet.exportPath = QStringLiteral("/data/out");
    velvet.velvetMasterPort = 9100;
    ZeissVelvetEditor editor(&velvet, nullptr);
    auto* ip = editor.findChild<QLineEdit*>(QStringLiteral("le_ip"));
    auto* port = editor.findChild<QSpinBox*>(QStringLiteral("sb_port"));
    auto* path = editor.findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* connectBox = editor.findChild<QCheckBox*>(QStringLiteral("cb_connect"));
    auto* names = editor.findChild<QTableWidget*>(QStringLiteral("tw_projectors"));
    ASSERT_TRUE(ip && port && path && connectBox && names);
    EXPECT_EQ(path->text(), QStringLiteral("/data/out"));
    EXPECT_EQ(port->value(), 9100);
    // The box accepts more than the highest TCP port, 65535. Such a value can therefore be stored,
    // and it is run() that refuses it.
    EXPECT_EQ(port->maximum(), 100000);
    EXPECT_TRUE(connectBox->isChecked());
    ASSERT_EQ(names->rowCount(), 2);
    // The table has one row for each projector, in project order, with the name in column 0.
    EXPECT_EQ(names->item(1, 0)->text(), QStringLiteral("Right"));

    // Typed edits that have not reported themselves yet survive the click that stores the others.
    QSignalSpy spy(&velvet, &Exporter::settingsChanged);
    // setText() does not emit editingFinished, so the line edits have told the editor nothing yet.
    // The click on the check box must therefore store the content of the other widgets too.
    path->setText(QStringLiteral("/data/new"));
    ip->setText(QStringLiteral("10.0.0.5"));
    port->setValue(9200);
    connectBox->click();
    EXPECT_EQ(velvet.exportPath, QStringLiteral("/data/new"));
    EXPECT_EQ(velvet.velvetMasterIP, QStringLiteral("10.0.0.5"));
    EXPECT_EQ(velvet.velvetMasterPort, 9200);
    EXPECT_FALSE(velvet.connectToVelvetMaster);
    // Only a lower bound is checked, because several settings change here and the number of
    // signals is not fixed.
    EXPECT_GE(spy.count(), 1);

    // A name edit is stored without a signal and used by the next run.
    spy.clear();
    // Changing the item from code emits the same change signal of the table as typing does, so
    // this takes the path of a user's edit.
    names->item(0, 0)->setText(QStringLiteral("Links"));
    EXPECT_EQ(velvet.projectorNames, QStringList({ "Links", "Right" }));
    EXPECT_EQ(spy.count(), 0);
}
