/*
 * Drives the HDX exporter through whole runs and checks what comes out: the warp map text on disk,
 * the command bytes a loopback peer receives, and the settings kept by the XML and the editor.
 * RampHDX supplies known blend masks, so the soft edge widths the exporter derives can be written
 * down as numbers. HDXTest sets up the project and its folders first. A test then adds projectors,
 * creates the exporter, and only afterwards fills in addresses and ports, because the unit entries
 * it edits belong to the projectors already present.
 */
#include "exporters/warpunits/BarcoHDXExporter.h"

#include "core/database/DbSqlite3.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"
#include "exporters/ExporterFactory.h"
#include "exporters/warpunits/widgets/BarcoHDXEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QTableWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <clocale>
#include <memory>

using amath::Avec2;

namespace {

// The ramp reaches full light 240 pixels from the left; every other edge is full at once.
class RampHDX : public BarcoHDXExporter
{
public:
    using BarcoHDXExporter::BarcoHDXExporter;
    // A mask one row high gets the ramp: pixel x holds x / 240, so pixel 0 is 0, pixel 120 is 0.5
    // and pixel 240 is the first at full light. Masks of any other height stay at 1 throughout.
    cv::Mat generateBlending(SorelProject*, int, int width, int height) override
    {
        cv::Mat mask(height, width, CV_32FC1, cv::Scalar(1.0f));
        for (int x = 0; x < width && x < 240 && height == 1; ++x)
            mask.at<float>(0, x) = float(x) / 240.0f;
        return mask;
    }
};

class HDXTest : public ProjectTest
{
protected:
    // The order matters: createProject fills folder, which the export path and the isolated
    // settings are then built on. With the keychain off, passwords set by a test stay out of the
    // keychain of whoever runs it.
    void SetUp() override
    {
        ProjectTest::SetUp();
        folder = createProject(project);
        exportPath = QDir(folder).filePath("export");
        QDir().mkpath(exportPath);
        isolateSettings(folder);
        CredentialStore::setKeychainEnabled(false);
    }
    // Returns the channel's number, or -1 if no channel came back. The camera warp halves and
    // shifts: (0, 0) goes to (0.25, 0.125) and (1, 1) to (0.75, 0.625).
    int addProjector(int width, int height)
    {
        HvlChannel* channel = project.addChannel(width, height);
        const int num = channel ? channel->number : -1;
        project.cameraWarpsValid = true;
        project.transformationsCamToProj[num] = std::make_shared<AffineWarp>(0.5, 0.25, 0.5, 0.125);
        return num;
    }
    // The frames a projector receives for one sequence of commands.
    static QByteArray frames(std::initializer_list<QByteArray> commands)
    {
        QByteArray out;
        for (const QByteArray& c : commands)
            out += BarcoExporter::commandFrame(c);
        return out;
    }

    SorelProject project;
    QString folder;
    QString exportPath;
};

} // namespace

// A grid of 17 by 9 gives 153 points, which with the 11 header lines makes 164. The last point is
// (0.75, 0.625) of 1920 x 1080, that is 1440.0 and 675.0.
TEST_F(HDXTest, WarpMapLinesIndependentOfTheLocale)
{
    const int num = addProjector(1920, 1080);
    ProjectorData data = project.getProjectorDataByNum(num);
    data.dim_x = 17;
    data.dim_y = 9;
    project.updateProjectorData(data);
    RampHDX exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = exportPath;
    const QLocale previous;
    // Qt and the C library keep separate locales, and either could bring in a decimal comma, so
    // both are switched. If the German C locale is not installed, setlocale returns null and the
    // run covers the Qt side alone.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const char* numeric = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_TRUE(exporter.run(&project));
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(previous);
    (void)numeric;
    const QStringList lines = fileLines(QDir(exportPath).filePath(QStringLiteral("warpmap_%1.txt").arg(num)));
    ASSERT_EQ(lines.size(), 164);
    EXPECT_EQ(lines.mid(0, 11),
        QStringList({ "0", "9", "17", "1920", "1080", "1920", "1080", "1", "1", "1", "1" }));
    EXPECT_EQ(lines[11], "480.0\t135.0"); // (0.25, 0.125) of the projector
    EXPECT_EQ(lines[163], "1440.0\t675.0");
}

// A failed connection to one unit makes run return false, but the next unit still gets its full
// command sequence.
TEST_F(HDXTest, EachUnitKeepsItsOwnState)
{
    const int first = addProjector(640, 400);
    const int second = addProjector(640, 400);
    TcpPeer peer(TcpPeer::Mode::Answer, 0, kAck);
    RampHDX exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = exportPath;
    exporter.hdxPort = peer.port();
    exporter.waits = DeviceWaits { 1000, 5000, 500 };
    exporter.directUpload = true;
    exporter.warping = false;
    // The first unit is not reachable (nothing listens on that loopback address).
    exporter.warpUnitInfos[0].ip = "127.0.0.2";
    exporter.warpUnitInfos[1].ip = "127.0.0.1";
    ASSERT_EQ(exporter.warpUnitInfos[1].num, second);
    (void)first;
    MessageCatcher messages;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(exporter.run(&project));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Connection could not be established!"), std::string::npos);
    EXPECT_NE(printed.find("Set soft edge size on BARCO: 127.0.0.1..."), std::string::npos);
    // Of the four edge commands the third ends in 00 F0, which is 240, the width of the ramp in
    // RampHDX. The others end in 0 because their masks are at full light from the first pixel.
    EXPECT_EQ(peer.all().toHex(),
        frames({ bytes({ 0x20, 0xA1, 0x00, 0x00 }), bytes({ 0x20, 0x82, 0x01 }),
                   bytes({ 0x20, 0x83, 0x00, 0x00, 0x00 }), bytes({ 0x20, 0x83, 0x01, 0x00, 0x00 }),
                   bytes({ 0x20, 0x83, 0x02, 0x00, 0xF0 }), bytes({ 0x20, 0x83, 0x03, 0x00, 0x00 }) })
            .toHex());
    EXPECT_EQ(messages.count(QStringLiteral("127.0.0.2:%1").arg(peer.port())), 1);
    EXPECT_EQ(messages.count(QStringLiteral("127.0.0.1:%1").arg(peer.port())), 0);
}

TEST_F(HDXTest, ARefusedCommandStopsThatUnit)
{
    addProjector(640, 400);
    RampHDX exporter(nullptr, &project, Exporter::Mode3D);
    exporter.exportPath = exportPath;
    exporter.waits = DeviceWaits { 1000, 5000, 500 };
    exporter.directUpload = true;
    exporter.warpUnitInfos[0].ip = "127.0.0.1";
    testing::internal::CaptureStdout();
    {
        // The peer turns down the first command, and the exact comparison shows that nothing
        // follows it.
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kNack);
        exporter.hdxPort = peer.port();
        exporter.warping = false;
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_EQ(peer.all().toHex(), frames({ bytes({ 0x20, 0xA1, 0x00, 0x00 }) }).toHex());
    }
    {
        // The warp map cannot go by FTP (nothing listens): no warp status, no warp file, no blending.
        TcpPeer peer(TcpPeer::Mode::Answer, 0, kAck);
        exporter.hdxPort = peer.port();
        exporter.ftpPort = closedPort();
        exporter.warping = true;
        EXPECT_FALSE(exporter.run(&project));
        EXPECT_FALSE(peer.all().contains(BarcoExporter::commandFrame(bytes({ 0x20, 0xA1, 0x00, 0x02 }))));
        EXPECT_FALSE(peer.all().contains(BarcoExporter::commandFrame(bytes({ 0x20, 0x82, 0x01 }))));
    }
    // Ends the capture. GoogleTest allows one stdout capture at a time, so leaving it open would
    // break the next test that starts one.
    testing::internal::GetCapturedStdout();
}

TEST_F(HDXTest, LoginStaysOutOfTheProjectFileAndReloadsAsHDX)
{
    addProjector(640, 400);
    project.projectFileName = QStringLiteral("config.hvlconfig");
    ExporterFactory factory(&project, nullptr, Exporter::Mode3D, 255);
    std::unique_ptr<Exporter> made(factory.getExporter(QStringLiteral("BarcoHDX")));
    auto* exporter = dynamic_cast<BarcoHDXExporter*>(made.get());
    ASSERT_TRUE(exporter);
    EXPECT_EQ(exporter->getTypeName(), "BarcoHDX");
    EXPECT_EQ(exporter->getDisplayName(), "Barco HDX");
    exporter->setFtpUser(QStringLiteral("projector"));
    // The characters @, : and / separate the parts of a URL, so this password shows that the value
    // comes back unaltered.
    exporter->setFtpPassword(QStringLiteral("p@ss:w/rd"));
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    exporter->writeToXML(doc);
    EXPECT_FALSE(doc.document.toString().contains("p@ss"));
    EXPECT_EQ(doc.getValue("ftp_user", QString()), "projector");

    // A second exporter has nothing in memory from the first. The document gives it the user name,
    // while the password has to come from outside the document.
    std::unique_ptr<Exporter> again(factory.getExporter(QStringLiteral("BarcoHDX")));
    auto* reloaded = dynamic_cast<BarcoHDXExporter*>(again.get());
    ASSERT_TRUE(reloaded);
    reloaded->readFromXML(doc);
    EXPECT_EQ(reloaded->getFtpUser(), "projector");
    EXPECT_EQ(reloaded->getFtpPassword(), "p@ss:w/rd");
}

TEST_F(HDXTest, EditorHidesTheTableWithDirectUploadOff)
{
    addProjector(640, 400);
    BarcoHDXExporter exporter(nullptr, &project, Exporter::Mode3D);
    BarcoHDXEditor editor(&exporter, nullptr);
    EXPECT_EQ(editor.findChild<QCheckBox*>("cb_bla"), nullptr);
    QSignalSpy spy(&exporter, &Exporter::settingsChanged);
    auto* direct = editor.findChild<QCheckBox*>("cb_directUpload");
    direct->click();
    EXPECT_TRUE(exporter.directUpload);
    EXPECT_EQ(spy.count(), 1);
    // isHidden is asked instead of isVisible because the editor is not shown, and a child of an
    // unshown window reports itself invisible in either state.
    EXPECT_FALSE(editor.findChild<QTableWidget*>("tw_warpUnits")->isHidden());
    direct->click();
    EXPECT_TRUE(editor.findChild<QTableWidget*>("tw_warpUnits")->isHidden());
    EXPECT_EQ(spy.count(), 2);
    auto* password = editor.findChild<QLineEdit*>("le_ftp_password");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText("secret");
    // setText does not emit editingFinished, and the password is stored on that signal, so the
    // test sends it.
    emit password->editingFinished();
    EXPECT_EQ(exporter.getFtpPassword(), "secret");
    EXPECT_EQ(spy.count(), 3);
}
