#include "core/database/DbSqlite3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Mapping.h"
#include "core/project/CredentialStore.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/Preview3dExporter.h"
#include "exporters/general/ServerUrl.h"

#include "core/output/OscSingleProjector.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "tests/output/ScopedCreator.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using amath::Avec2;
using amath::Avec3;

// Python's standard library builds the "/downloadFile" datagram the clients are sent.
const char* const kDownloadBytes = R"(
import struct, sys
def s(t):
    b = t.encode() + b"\0"
    return b + b"\0" * ((4 - len(b) % 4) % 4)
url, name = sys.argv[1], sys.argv[2]
print((s("/downloadFile") + s(",iss") + struct.pack(">i", -1) + s(url) + s(name)).hex())
)";

// Fetches every URL and compares it with the file of the same name in the folder.
const char* const kFetchAll = R"(
import os, sys, urllib.request
folder = sys.argv[1]
for url in sys.argv[2:]:
    name = url.rsplit("/", 1)[1]
    with urllib.request.urlopen(url, timeout=20) as r:
        body = r.read()
    with open(os.path.join(folder, name), "rb") as f:
        print(name, "same" if body == f.read() else "differs")
)";

// The warp map as Python's csv reader sees it, checked against x = column / (columns - 1) (and y)
// moved into the window, and the affine warp H applied to the grid point and moved likewise.
const char* const kWarpCsv = R"(
import csv, sys
path, cols, rows, W, H, ox, oy, ow, oh = sys.argv[1], *map(float, sys.argv[2:10])
h = [float(v) for v in sys.argv[10:16]]
with open(path, newline="", encoding="utf-8") as f:
    table = list(csv.reader(f, delimiter=";"))
assert table[0] == ["x", "y", "u", "v", "column", "row"], table[0]
assert len(table) == 1 + int(cols) * int(rows), len(table)
worst = 0.0
for line in table[1:]:
    c, r = int(line[4]), int(line[5])
    x, y = c / (cols - 1), r / (rows - 1)
    u, v = h[0] * x + h[1] * y + h[2], h[3] * x + h[4] * y + h[5]
    into = lambda px, py: ((px - ox / W) * W / ow, (py - oy / H) * H / oh)
    want = into(x, y) + into(u, v)
    worst = max(worst, max(abs(float(a) - b) for a, b in zip(line[:4], want)))
print("ok" if worst < 6e-5 else "off %g" % worst)
)";

std::string runChecked(const char* script, const QStringList& args)
{
    int code = -1;
    QString errors;
    const QString out = runPython(QString::fromLatin1(script), args, &code, &errors).trimmed();
    EXPECT_EQ(code, 0) << qPrintable(errors);
    return out.toStdString();
}

// Python's own web server over one folder, on a free loopback port; every wait is bounded.
class FolderServer
{
public:
    explicit FolderServer(const QString& folder)
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        process.start(pythonProgram(),
            { "-m", "http.server", "--bind", "127.0.0.1", QString::number(port), "--directory", folder });
        process.waitForStarted(30000);
        for (int attempt = 0; attempt < 150 && !ready; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            ready = socket.waitForConnected(200);
            if (!ready)
                process.waitForFinished(200);
        }
    }
    ~FolderServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    QProcess process;
    quint16 port = 0;
    bool ready = false;
};

// One decoded message: address, type tags and arguments.
struct Message
{
    std::string address;
    std::string tags;
    QJsonArray args;
};

std::vector<Message> messagesOf(const QJsonArray& entries, const std::vector<std::string>& addresses)
{
    std::vector<Message> result;
    for (const QJsonValue& v : entries) {
        const QJsonObject e = v.toObject();
        const std::string address = e.value("address").toString().toStdString();
        if (!addresses.empty() && std::find(addresses.begin(), addresses.end(), address) == addresses.end())
            continue;
        result.push_back({ address, e.value("tags").toString().toStdString(), e.value("args").toArray() });
    }
    return result;
}

QString text(const Message& m)
{
    QStringList parts { QString::fromStdString(m.address), QString::fromStdString(m.tags) };
    for (const QJsonValue& a : m.args)
        parts << (a.isString() ? a.toString() : QString::number(a.toDouble(), 'g', 7));
    return parts.join(' ');
}

QStringList textList(const std::vector<Message>& messages)
{
    QStringList result;
    for (const Message& m : messages)
        result << text(m);
    return result;
}

// Lines in one text, so a failure shows them readably.
std::string lines(const QStringList& list)
{
    return list.join('\n').toStdString();
}

std::string texts(const std::vector<Message>& messages)
{
    return lines(textList(messages));
}

// The layer messages of the exporter's own steps (the preview's grids left out).
const std::vector<std::string> kLayerAddresses { "/downloadFile", "/loadCSVData", "/drawAlphaImage", "/alpha",
    "/drawBetaImage", "/beta", "/setBetaGamma" };

class Preview3dTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        CredentialStore::setKeychainEnabled(false);
        docroot = QDir(projectFolder).filePath(QStringLiteral("docroot"));
        QDir().mkpath(docroot);
        ASSERT_TRUE(standIn.started());
    }
    void TearDown() override
    {
        CredentialStore::setKeychainEnabled(true);
        ExportTest::TearDown();
    }

public:
    void routeFor(int num, const std::string& type, int channel) { route(num, type, channel); }
    void windowFor(int num, int x, int y, int w, int h, int channel) { addWindow(num, x, y, w, h, channel); }
    void dropFor(int num) { dropWarps(num); }

protected:
    HvlChannel* channelOf(int num)
    {
        for (HvlChannel* c : project.channels)
            if (c->getNumber() == num)
                return c;
        return nullptr;
    }
    // Removes every other projector, so nothing is sent to addresses no test listens on.
    void keepOnly(std::initializer_list<int> nums)
    {
        const std::vector<ProjectorData> records = project.projectors;
        for (ProjectorData r : records)
            if (std::find(nums.begin(), nums.end(), r.num) == nums.end())
                project.delProjector(&r);
    }
    // Points the projector's record at the stand-in client.
    void route(int num, const std::string& type, int channel, int dimX = 5, int dimY = 4)
    {
        ProjectorData r = project.getProjectorDataByNum(num);
        r.type = type;
        r.ip = "127.0.0.1";
        r.port = standIn.oscPort;
        r.channel = channel;
        r.dim_x = dimX;
        r.dim_y = dimY;
        channelOf(num)->setProjectorData(r);
        // A record change makes the project refit its warps; the tests keep their known ones.
        installWarps();
    }
    void addWindow(int num, int x, int y, int w, int h, int channel)
    {
        auto row = std::make_shared<OscMultiData>();
        row->projector = num;
        row->pos_x = x;
        row->pos_y = y;
        row->res_x = w;
        row->res_y = h;
        row->ip = "127.0.0.1";
        row->port = standIn.oscPort;
        row->channel = channel;
        project.database->insertOscMultiData(row);
        channelOf(num)->invalidateRemoteProjector();
        installWarps();
    }
    // Outputs of other types record their calls instead of sending to the default port on this
    // machine, where no test listens.
    std::unique_ptr<ScopedCreator> recordLocalOutputs()
    {
        auto scoped = std::make_unique<ScopedCreator>(RemoteProjectorFactory::OutputClass::OscSingle,
            [](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
                return std::make_shared<RecordingProjector>(r.width, r.height);
            });
        for (HvlChannel* c : project.channels)
            c->invalidateRemoteProjector();
        return scoped;
    }
    std::unique_ptr<Preview3dExporter> exporter(int mode)
    {
        auto e = std::make_unique<Preview3dExporter>(nullptr, &project, mode);
        e->setTargetDirectoryName(docroot);
        e->setServerUrl(QStringLiteral("http://127.0.0.1:8080"));
        e->sleep = [this](int ms) { waits.push_back(ms); };
        return e;
    }
    // Runs with every question answered by `answer`, keeping the questions.
    bool runAnswering(Preview3dExporter& e, UserPrompt::Button answer = UserPrompt::Yes)
    {
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            questions << r.title + "|" + r.text;
            return answer;
        });
        return e.run(&project);
    }
    std::vector<Message> sent(const std::vector<std::string>& addresses = {})
    {
        EXPECT_TRUE(standIn.fence("osc"));
        return messagesOf(standIn.entries("osc"), addresses);
    }
    QString doc(const QString& name) const { return QDir(docroot).filePath(name); }
    std::string url(const QString& name) const { return "http://127.0.0.1:8080/" + name.toStdString(); }

    RenderClientStandIn standIn;
    QString docroot;
    std::vector<int> waits;
    QStringList questions;
};

// Settings: the defaults, their file form, reading an empty element, one signal per real change.
TEST_F(Preview3dTest, SettingsDefaultsAndTheirFileForm)
{
    Preview3dExporter e(nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(e.getTypeName(), "Preview3d");
    EXPECT_EQ(e.getDisplayName(), "3d preview");
    EXPECT_EQ(e.supportedMappingModes(), 6);
    EXPECT_EQ(e.getTargetDirectoryName(true), QDir::current().absoluteFilePath("etc/docroot"));
    EXPECT_TRUE(e.getTargetDirectoryName(false).isEmpty());
    EXPECT_TRUE(e.getServerUrl(true).startsWith("http://"));
    EXPECT_TRUE(e.getServerUrl(true).endsWith(":8080"));

    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    e.writeToXML(doc);
    const QString written = doc.document.toString();
    for (const char* element :
        { "<source_image_name/>", "<target_directory_name/>", "<server_url/>", "<blending>1</blending>",
            "<blackLevelCorrection>0</blackLevelCorrection>", "<clipping>1</clipping>", "<ramps>1</ramps>",
            "<tweakWhite>1</tweakWhite>", "<quality>0</quality>" })
        EXPECT_TRUE(written.contains(element)) << element << "\n" << qPrintable(written);

    Preview3dExporter changed(nullptr, &project, Exporter::Mode3D);
    changed.setBlending(false);
    changed.setQuality(3);
    qtXmlSettings empty;
    setDocument(empty, "<root><exporter/></root>", "exporter");
    changed.readFromXML(empty);
    EXPECT_TRUE(changed.isBlendingEnabled());
    EXPECT_EQ(changed.getQuality(), 0);
    EXPECT_FALSE(changed.isBLCEnabled());
    EXPECT_TRUE(changed.isTweakWhiteEnabled());

    int changes = 0;
    QObject::connect(&e, &Exporter::settingsChanged, [&] { ++changes; });
    e.setQuality(2);
    e.setQuality(2);
    e.setClipping(false);
    e.setClipping(false);
    e.setServerUrl("http://x");
    e.setServerUrl("http://x");
    EXPECT_EQ(changes, 3);
}

// The URL's login: the file keeps the URL without the password, the credential store the password,
// reading puts it back; URLs without one are left byte for byte.
TEST(ServerUrl, PasswordIsTakenOutAndPutBack)
{
    struct Case
    {
        const char* url;
        const char* password;
        const char* without;
        const char* masked;
    };
    const Case cases[] = {
        { "ftp://user:s3cret@host/path", "s3cret", "ftp://user@host/path", "ftp://user:***@host/path" },
        { "ftp://user@host:21/path", "", "ftp://user@host:21/path", "ftp://user@host:21/path" },
        { "http://127.0.0.1:8080", "", "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "ftp://u:p%40ss@h/a@b", "p%40ss", "ftp://u@h/a@b", "ftp://u:***@h/a@b" },
        { "no scheme:x@y", "", "no scheme:x@y", "no scheme:x@y" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ServerUrl::password(c.url), c.password);
        EXPECT_EQ(ServerUrl::withoutPassword(c.url), c.without);
        EXPECT_EQ(ServerUrl::masked(c.url), c.masked);
        EXPECT_EQ(ServerUrl::withPassword(c.without, c.password), c.url);
    }
}

TEST_F(Preview3dTest, PasswordStaysOutOfTheFileAndTheLog)
{
    keepOnly({ big });
    route(big, "direct", 3);
    auto e = exporter(Exporter::Mode3D);
    e->setBlending(false);
    const QString full = QStringLiteral("http://user:s3cret@127.0.0.1:8080");
    e->setServerUrl(full);

    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    e->writeToXML(doc);
    EXPECT_FALSE(doc.document.toString().contains("s3cret"));
    EXPECT_TRUE(doc.document.toString().contains("<server_url>http://user@127.0.0.1:8080</server_url>"));
    Preview3dExporter reread(nullptr, &project, Exporter::Mode3D);
    reread.readFromXML(doc);
    EXPECT_EQ(reread.getServerUrl(false), full);

    MessageCatcher log;
    {
        const auto quiet = recordLocalOutputs();
        ASSERT_TRUE(runAnswering(*e));
    }
    EXPECT_FALSE(log.contains("s3cret"));
    EXPECT_TRUE(log.contains("http://user:***@127.0.0.1:8080/warpmap_" + QString::number(big) + ".csv"));
    const std::vector<Message> downloads = sent({ "/downloadFile" });
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.front().args.at(1).toString(),
        "http://user:s3cret@127.0.0.1:8080/warpmap_" + QString::number(big) + ".csv");
}

// 3D run with single-window outputs: the layer messages per step and projector, the waits, the
// sizes at quality 2, one datagram byte for byte, every URL served as written, and the question.
TEST_F(Preview3dTest, SingleWindowRunSendsEveryLayerInOrder)
{
    route(big, "osc_single", 10);
    route(small, "osc_single", 11);
    route(tiny, "osc_single", 12);
    auto e = exporter(Exporter::Mode3D);
    e->setExportBLC(true);
    e->setQuality(2);
    project.gamma = 1.8;
    ASSERT_TRUE(runAnswering(*e));
    EXPECT_EQ(questions, QStringList { "Preview Result|Is the preview result ok?" });

    const int nums[] = { big, small, tiny };
    QStringList expected;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("warpmap_%1.csv").arg(nums[i]);
        expected << "/downloadFile iss -1 http://127.0.0.1:8080/" + name + " " + name
                 << QStringLiteral("/loadCSVData is %1 ").arg(10 + i) + name;
    }
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("blending_%1.png").arg(nums[i]);
        expected << "/downloadFile iss -1 http://127.0.0.1:8080/" + name + " " + name
                 << QStringLiteral("/drawAlphaImage is %1 ").arg(10 + i) + name
                 << QStringLiteral("/alpha ii %1 1").arg(10 + i);
    }
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("blackLevelAdjust_%1.png").arg(nums[i]);
        expected << "/downloadFile iss -1 http://127.0.0.1:8080/" + name + " " + name
                 << QStringLiteral("/drawBetaImage is %1 ").arg(10 + i) + name
                 << QStringLiteral("/beta ii %1 1").arg(10 + i)
                 << QStringLiteral("/setBetaGamma if %1 1.8").arg(10 + i);
    }
    const std::vector<Message> all = sent();
    EXPECT_EQ(texts(messagesOf(standIn.entries("osc"), kLayerAddresses)), lines(expected));

    // Three clients on one address and port: the scene goes once, through the last of them.
    EXPECT_EQ(lines(textList(messagesOf(standIn.entries("osc"), { "/clearMeshes" }))), "/clearMeshes i -1");
    const QStringList modes = textList(messagesOf(standIn.entries("osc"), { "/switchMode" }));
    EXPECT_EQ(lines(modes.filter(QRegularExpression(" 3$"))),
        lines({ "/switchMode ii 10 3", "/switchMode ii 11 3", "/switchMode ii 12 3" }));

    // Per projector: the preview's pause, then 100 and 100; 2000 per warp map and blend image; 2000
    // and 100 per black-level image; 100 per mode switch.
    std::vector<int> want;
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), { 100, 100, 100 });
    for (int i = 0; i < 6; ++i)
        want.push_back(2000);
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), { 2000, 100 });
    for (int i = 0; i < 3; ++i)
        want.push_back(100);
    EXPECT_EQ(waits, want);

    const cv::Mat blend
        = cv::imread(doc(QStringLiteral("blending_%1.png").arg(big)).toStdString(), cv::IMREAD_UNCHANGED);
    const cv::Mat blc = cv::imread(
        doc(QStringLiteral("blackLevelAdjust_%1.png").arg(big)).toStdString(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(blend.size(), cv::Size(480, 300));
    EXPECT_EQ(blend.channels(), 4);
    EXPECT_EQ(blc.size(), cv::Size(480, 300));
    EXPECT_EQ(
        cv::imread(doc(QStringLiteral("blending_%1.png").arg(small)).toStdString()).size(), cv::Size(16, 10));

    // The first datagram about a file, byte for byte.
    const QJsonArray entries = standIn.entries("osc");
    QString firstDownload;
    for (const QJsonValue& v : entries)
        if (v.toObject().value("address").toString() == "/downloadFile") {
            firstDownload = v.toObject().value("hex").toString();
            break;
        }
    const QString name = QStringLiteral("warpmap_%1.csv").arg(big);
    EXPECT_EQ(
        firstDownload.toStdString(), runChecked(kDownloadBytes, { QString::fromStdString(url(name)), name }));
}

// Every URL the clients are told, fetched from Python's web server over the document root, is the
// written file.
TEST_F(Preview3dTest, EveryUrlServesItsFile)
{
    route(big, "osc_single", 10);
    route(small, "osc_single", 11);
    route(tiny, "osc_single", 12);
    FolderServer server(docroot);
    ASSERT_TRUE(server.ready);
    auto e = exporter(Exporter::Mode3D);
    e->setServerUrl(server.url());
    e->setExportBLC(true);
    e->setQuality(3);
    ASSERT_TRUE(runAnswering(*e));
    QStringList urls;
    for (const Message& m : sent({ "/downloadFile" }))
        urls << m.args.at(1).toString();
    ASSERT_EQ(urls.size(), 9);
    const QStringList results
        = QString::fromStdString(runChecked(kFetchAll, QStringList { docroot } + urls)).split('\n');
    ASSERT_EQ(results.size(), 9);
    for (const QString& line : results)
        EXPECT_TRUE(line.endsWith(" same")) << qPrintable(line);
}

// A two-window projector: warp maps per window (read by Python's csv), its blend image cut per
// window and clipped to the image, the files to each window by its own id.
TEST_F(Preview3dTest, TwoWindowProjectorGetsOneFilePerWindow)
{
    keepOnly({ small });
    route(small, "osc_multi", 0, 6, 5);
    addWindow(small, 0, 0, 32, 40, 7);
    addWindow(small, 32, 0, 40, 40, 8); // 8 pixels beyond the right edge
    auto e = exporter(Exporter::Mode3D);
    e->setQuality(0);
    MessageCatcher log;
    ASSERT_TRUE(runAnswering(*e));

    const Eigen::Matrix3d h = affine();
    const QStringList coefficients { QString::number(h(0, 0), 'g', 17), QString::number(h(0, 1), 'g', 17),
        QString::number(h(0, 2), 'g', 17), QString::number(h(1, 0), 'g', 17),
        QString::number(h(1, 1), 'g', 17), QString::number(h(1, 2), 'g', 17) };
    const int windows[2][4] = { { 0, 0, 32, 40 }, { 32, 0, 40, 40 } };
    for (int k = 0; k < 2; ++k) {
        const QString path = doc(QStringLiteral("warpmap_%1_%2.csv").arg(small).arg(k));
        QStringList args { path, "6", "5", "64", "40" };
        for (int v : windows[k])
            args << QString::number(v);
        EXPECT_EQ(runChecked(kWarpCsv, args + coefficients), "ok") << k;
    }
    EXPECT_FALSE(QFile::exists(doc(QStringLiteral("warpmap_%1.csv").arg(small))));

    const cv::Mat whole
        = cv::imread(doc(QStringLiteral("blending_%1.png").arg(small)).toStdString(), cv::IMREAD_UNCHANGED);
    const cv::Mat left
        = cv::imread(doc(QStringLiteral("blending_%1_0.png").arg(small)).toStdString(), cv::IMREAD_UNCHANGED);
    const cv::Mat right
        = cv::imread(doc(QStringLiteral("blending_%1_1.png").arg(small)).toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(whole.size(), cv::Size(64, 40));
    ASSERT_EQ(left.size(), cv::Size(32, 40));
    ASSERT_EQ(right.size(), cv::Size(32, 40)); // clipped to the image
    EXPECT_EQ(cv::norm(left, whole(cv::Rect(0, 0, 32, 40)), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(right, whole(cv::Rect(32, 0, 32, 40)), cv::NORM_INF), 0.0);
    EXPECT_TRUE(log.contains("reaches outside its image"));

    const QString n = QString::number(small);
    EXPECT_EQ(texts(sent(kLayerAddresses)),
        lines({ "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_" + n + "_0.csv warpmap_" + n + "_0.csv",
            "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_" + n + "_1.csv warpmap_" + n + "_1.csv",
            "/loadCSVData is 7 warpmap_" + n + "_0.csv", "/loadCSVData is 8 warpmap_" + n + "_1.csv",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + n + "_0.png blending_" + n + "_0.png",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + n + "_1.png blending_" + n + "_1.png",
            "/drawAlphaImage is 7 blending_" + n + "_0.png", "/drawAlphaImage is 8 blending_" + n + "_1.png",
            "/alpha ii 7 1", "/alpha ii 8 1" }));
}

// Projectors that cannot take a layer as the others do: what each still gets, and the warning naming it.
struct SkipCase
{
    const char* name;
    std::function<void(Preview3dTest&, int)> arrange;
    const char* warning;
    QStringList layers; // the layer messages, "#" standing for the projector number
};

class Preview3dSkipTest : public Preview3dTest, public ::testing::WithParamInterface<int>
{
public:
    static std::vector<SkipCase> cases()
    {
        return {
            { "multiWithoutWindows", [](Preview3dTest& t, int num) { t.routeFor(num, "osc_multi", 4); },
                "without output rows",
                { "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_#.csv warpmap_#.csv",
                    "/loadCSVData is 4 warpmap_#.csv",
                    "/downloadFile iss -1 http://127.0.0.1:8080/blending_#.png blending_#.png",
                    "/drawAlphaImage is 4 blending_#.png", "/alpha ii 4 1" } },
            { "windowOutsideTheImage",
                [](Preview3dTest& t, int num) {
                    t.routeFor(num, "osc_multi", 0);
                    t.windowFor(num, 0, 0, 32, 40, 7);
                    t.windowFor(num, 64, 0, 32, 40, 8);
                },
                "lies outside its 64 x 40 image",
                { "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_#_0.csv warpmap_#_0.csv",
                    "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_#_1.csv warpmap_#_1.csv",
                    "/loadCSVData is 7 warpmap_#_0.csv", "/loadCSVData is 8 warpmap_#_1.csv" } },
            { "noWarpFunction",
                [](Preview3dTest& t, int num) {
                    t.routeFor(num, "osc_single", 4);
                    t.dropFor(num);
                },
                "has no warp function",
                { "/downloadFile iss -1 http://127.0.0.1:8080/blending_#.png blending_#.png",
                    "/drawAlphaImage is 4 blending_#.png", "/alpha ii 4 1" } },
        };
    }
};

TEST_P(Preview3dSkipTest, ProjectorsThatCannotTakeALayerAreSkippedAndNamed)
{
    const SkipCase c = cases().at(GetParam());
    keepOnly({ small });
    c.arrange(*this, small);
    auto e = exporter(Exporter::Mode3D);
    MessageCatcher log;
    ASSERT_TRUE(runAnswering(*e));
    EXPECT_TRUE(log.contains(c.warning)) << qPrintable(log.messages().join('\n'));
    QStringList want;
    for (const QString& line : c.layers)
        want << QString(line).replace('#', QString::number(small));
    EXPECT_EQ(texts(sent(kLayerAddresses)), lines(want));
}

INSTANTIATE_TEST_SUITE_P(Limits, Preview3dSkipTest, ::testing::Range(0, 3),
    [](const ::testing::TestParamInfo<int>& info) { return Preview3dSkipTest::cases().at(info.param).name; });

// Messages of our own to a client of another type: every step in order with its waits, the channel's id.
TEST_F(Preview3dTest, DirectClientGetsTheMessagesOfEachStep)
{
    keepOnly({ tiny });
    route(tiny, "direct", 5);
    const auto quiet = recordLocalOutputs();
    auto e = exporter(Exporter::Mode3D);
    e->setExportBLC(true);
    project.gamma = 2.2;
    ASSERT_TRUE(runAnswering(*e));
    const QString n = QString::number(tiny);
    EXPECT_EQ(texts(sent(kLayerAddresses)),
        lines({ "/downloadFile iss -1 http://127.0.0.1:8080/warpmap_" + n + ".csv warpmap_" + n + ".csv",
            "/loadCSVData is 5 warpmap_" + n + ".csv",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + n + ".png blending_" + n + ".png",
            "/drawAlphaImage is 5 blending_" + n + ".png", "/alpha ii 5 1",
            "/downloadFile iss -1 http://127.0.0.1:8080/blackLevelAdjust_" + n + ".png blackLevelAdjust_" + n
                + ".png",
            "/drawBetaImage is 5 blackLevelAdjust_" + n + ".png", "/beta ii 5 1",
            "/setBetaGamma if 5 2.2" }));
    // The preview's pause, 100 and 100; warp 100 2000 100; blend 2000 200 100; black level 2000 200
    // 100 100; the mode switch.
    EXPECT_EQ(waits,
        (std::vector<int> { 100, 100, 100, 100, 2000, 100, 2000, 200, 100, 2000, 200, 100, 100, 100 }));
}

// A server URL too long for one datagram: the download request is dropped with a warning naming it,
// the run goes on and the other messages still go.
TEST_F(Preview3dTest, OversizedDirectMessageIsDroppedAndNamed)
{
    keepOnly({ tiny });
    route(tiny, "direct", 5);
    const auto quiet = recordLocalOutputs();
    auto e = exporter(Exporter::Mode3D);
    e->setBlending(false);
    e->setServerUrl("http://127.0.0.1:8080/" + QString(3000, 'a'));
    MessageCatcher log;
    ASSERT_TRUE(runAnswering(*e));
    EXPECT_TRUE(log.contains("sorel.output", "OSC message \"/downloadFile\""));
    const QString n = QString::number(tiny);
    EXPECT_EQ(texts(sent(kLayerAddresses)), lines({ "/loadCSVData is 5 warpmap_" + n + ".csv" }));
    EXPECT_EQ(questions.size(), 1);
}

// Projection mapping with two screens: the checkerboard, each screen as an OBJ mesh with its texture
// rule, uploaded and placed; a "No" answer returns false with the files kept.
TEST_F(Preview3dTest, ProjectionMappingSendsEveryScreenAsMesh)
{
    route(big, "osc_single", 10);
    route(small, "osc_single", 11);
    route(tiny, "osc_single", 12);
    project.mappings.clear();
    // Screen 0: a flat mesh without texture coordinates whose thinnest extent is z.
    auto* flat = new Mapping(&project);
    flat->setMappingType(5);
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 10, 0, 1 }, { 10, 20, 0 }, { 0, 20, 1 } };
    mesh.uvs.assign(4, Avec2<double>(0, 0));
    mesh.normals.assign(4, Avec3<double>(0, 0, 1));
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    flat->setMesh(mesh);
    // Screen 1: a plane with its own coordinates, moved by its texture transform.
    auto* plane = new Mapping(&project);
    plane->setMappingType(1);
    plane->uvTransform.setPivot(0.0, 0.0);
    plane->uvTransform.setScale(1.0, 1.0);
    plane->uvTransform.setRot(0.0);
    plane->uvTransform.setPos(0.5, 0.0);
    plane->transform.setPos(1.0, 2.0, 3.0);
    plane->transform.setHeading(30.0);
    plane->transform.setScale(2.0, 3.0, 4.0);
    project.mappings = { flat, plane };

    auto e = exporter(Exporter::ModeProjectionMapping);
    e->setBlending(false);
    EXPECT_FALSE(runAnswering(*e, UserPrompt::No));
    ASSERT_TRUE(QFile::exists(doc("mapping_0.obj")));
    ASSERT_TRUE(QFile::exists(doc("mapping_1.obj")));

    auto textureCoordinates = [&](const QString& name) {
        QFile f(doc(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        std::vector<Avec2<double>> vt;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("vt ")) {
                const QList<QByteArray> p = line.simplified().split(' ');
                vt.emplace_back(p.at(1).toDouble(), p.at(2).toDouble());
            }
        return vt;
    };
    const auto flatUv = textureCoordinates("mapping_0.obj");
    ASSERT_EQ(flatUv.size(), 4u);
    EXPECT_NEAR(flatUv[2].x, 1.0, 1e-4); // u from x, v from y
    EXPECT_NEAR(flatUv[2].y, 1.0, 1e-4);
    EXPECT_NEAR(flatUv[1].x, 1.0, 1e-4);
    EXPECT_NEAR(flatUv[1].y, 0.0, 1e-4);
    const math::CMesh planeMesh = plane->getAsMesh(1.0, 100.0, 511, false);
    const auto planeUv = textureCoordinates("mapping_1.obj");
    ASSERT_EQ(planeUv.size(), planeMesh.uvs.size());
    for (size_t i = 0; i < planeUv.size(); ++i) {
        EXPECT_NEAR(planeUv[i].x, planeMesh.uvs[i].x + 0.5, 2e-4);
        EXPECT_NEAR(planeUv[i].y, 1.0 - planeMesh.uvs[i].y, 2e-4);
    }

    const std::string scene = texts(sent({ "/loadTexture", "/clearMeshes", "/loadMesh", "/setPositionMesh",
        "/setOrientationMesh", "/setScale3Mesh", "/setMeshTexture", "/generateSphere" }));
    EXPECT_EQ(scene,
        lines({ "/loadTexture iis -1 0 atp/checkerboard_5deg.png", "/clearMeshes i -1",
            "/loadMesh iis -1 0 mapping_0.obj", "/setPositionMesh iifff -1 0 0 0 0",
            "/setOrientationMesh iifff -1 0 0 0 0", "/setScale3Mesh iifff -1 0 1 1 1",
            "/setMeshTexture iii -1 0 0", "/loadMesh iis -1 1 mapping_1.obj",
            "/setPositionMesh iifff -1 1 1 2 3", "/setOrientationMesh iifff -1 1 30 0 0",
            "/setScale3Mesh iifff -1 1 2 3 4", "/setMeshTexture iii -1 1 0" }));
    // Each mesh file is offered to every projector's output.
    const QStringList downloads = textList(sent({ "/downloadFile" })).filter("mapping_");
    EXPECT_EQ(downloads.size(), 6);
}

// 2D mode: nothing written, nothing asked.
TEST_F(Preview3dTest, TwoDimensionalModeDoesNothing)
{
    auto e = exporter(Exporter::Mode2D);
    EXPECT_FALSE(runAnswering(*e));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(QDir(docroot).entryList(QDir::Files).isEmpty());
}

// The black-level tuning preview: the black-level image as "blending_#.png" on the blending layer,
// black-level layer off, at quality 3, then mode 3 for every projector.
TEST_F(Preview3dTest, TweakableBlackLevelGoesToTheBlendingLayer)
{
    route(big, "osc_single", 10);
    route(small, "direct", 11);
    route(tiny, "osc_multi", 0);
    addWindow(tiny, 0, 0, 24, 30, 20);
    addWindow(tiny, 24, 0, 24, 30, 21);
    ScopedCreator quiet(RemoteProjectorFactory::OutputClass::OscSingle,
        [](const RemoteProjectorFactory::Resolution& r) -> std::shared_ptr<RemoteProjector> {
            if (r.type == "osc_single")
                return std::make_shared<OscSingleProjector>(
                    r.ip, r.port, r.channel, r.width, r.height, r.flag, r.binaryPort, r.binaryTcpPort);
            return std::make_shared<RecordingProjector>(r.width, r.height);
        });
    for (HvlChannel* c : project.channels)
        c->invalidateRemoteProjector();
    auto e = exporter(Exporter::Mode3D);
    e->setQuality(3);
    EXPECT_TRUE(e->previewTweakableBLC(&project));
    EXPECT_EQ(
        cv::imread(doc(QStringLiteral("blending_%1.png").arg(big)).toStdString()).size(), cv::Size(240, 150));
    const QString b = QString::number(big), s = QString::number(small), t = QString::number(tiny);
    EXPECT_EQ(texts(sent(kLayerAddresses)),
        lines({ "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + b + ".png blending_" + b + ".png",
            "/drawAlphaImage is 10 blending_" + b + ".png", "/alpha ii 10 1", "/beta ii 10 0",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + s + ".png blending_" + s + ".png",
            "/drawAlphaImage is 11 blending_" + s + ".png", "/alpha ii 11 1", "/beta ii 11 0",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + t + "_0.png blending_" + t + "_0.png",
            "/downloadFile iss -1 http://127.0.0.1:8080/blending_" + t + "_1.png blending_" + t + "_1.png",
            "/drawAlphaImage is 20 blending_" + t + "_0.png",
            "/drawAlphaImage is 21 blending_" + t + "_1.png", "/alpha ii 20 1", "/alpha ii 21 1",
            "/beta ii 20 0", "/beta ii 21 0" }));
    EXPECT_EQ(waits, (std::vector<int> { 2000, 2000, 200, 100, 2000, 100, 100, 100 }));
    EXPECT_EQ(
        cv::imread(doc(QStringLiteral("blending_%1_1.png").arg(tiny)).toStdString()).size(), cv::Size(3, 3));
}

} // namespace

#include "exporters/general/widgets/Preview3dEditor.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

// The editor follows the exporter: unchecking blending disables clipping and brightness adjust
// without changing them; a cleared path stores empty and shows the default as placeholder.
TEST_F(Preview3dTest, EditorFollowsTheExporter)
{
    Preview3dExporter e(nullptr, &project, Exporter::Mode3D);
    e.setTargetDirectoryName(docroot);
    std::unique_ptr<QWidget> widget(e.getControlWidget());
    auto* editor = qobject_cast<Preview3dEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "preview3dEditor");
    EXPECT_EQ(editor->size(), QSize(396, 282));
    struct
    {
        QCheckBox *cb_blending, *cb_clipping, *cb_ramps;
        QComboBox* cb_quality;
        QLineEdit* le_targetPath;
    } form { editor->findChild<QCheckBox*>("cb_blending"), editor->findChild<QCheckBox*>("cb_clipping"),
        editor->findChild<QCheckBox*>("cb_ramps"), editor->findChild<QComboBox*>("cb_quality"),
        editor->findChild<QLineEdit*>("le_targetPath") };
    auto* ui = &form;
    ASSERT_TRUE(ui->cb_blending && ui->cb_clipping && ui->cb_ramps && ui->cb_quality && ui->le_targetPath);
    EXPECT_EQ(ui->le_targetPath->text(), docroot);

    int changes = 0;
    QObject::connect(&e, &Exporter::settingsChanged, [&] { ++changes; });
    QTest::mouseClick(ui->cb_blending, Qt::LeftButton);
    EXPECT_FALSE(e.isBlendingEnabled());
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(ui->cb_clipping->isEnabled());
    EXPECT_FALSE(ui->cb_ramps->isEnabled());
    EXPECT_TRUE(e.isClippingEnabled());
    EXPECT_TRUE(e.isRampsEnabled());

    ui->cb_quality->setCurrentIndex(2);
    EXPECT_EQ(e.getQuality(), 2);
    ui->le_targetPath->clear();
    emit ui->le_targetPath->editingFinished();
    EXPECT_TRUE(e.getTargetDirectoryName(false).isEmpty());
    EXPECT_EQ(ui->le_targetPath->placeholderText(), e.getTargetDiretoryDefault());
    EXPECT_EQ(changes, 3);

    Preview3dExporter flat(nullptr, &project, Exporter::Mode2D);
    std::unique_ptr<QWidget> label(flat.getControlWidget());
    ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), "2D mode not supported.");
}

} // namespace
