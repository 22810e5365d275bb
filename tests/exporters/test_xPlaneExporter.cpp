#include "exporters/imagegenerators/xPlaneExporter.h"

#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"
#include "tests/exporters/VWFWriterFileLimit.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using Channel = xPlaneExporter::ChannelInfo;

// Reads the profile as X-Plane would and checks, per monitor of cfg["monitors"], that exactly the
// 20,404 grid keys, the two grid switches and the 8 frustum keys are present; that the settings after
// "I" are unique and in UTF-16 code-unit order; that the keys of cfg["before"] pairs come in that
// order; and, for cfg["warp"], every grid value against (f(p) - p) * resolution of the affine map,
// the row index counted from the bottom and y negated. Prints "ok" or the first difference.
const char* const kReader = R"(
import json, re, sys
path, cfg = sys.argv[1], json.loads(sys.argv[2])
lines = open(path, 'rb').read().decode('utf-8').split('\n')
def fail(msg):
    print(msg); sys.exit(0)
if lines[0] != 'I' or lines[-1] != '': fail('frame %r %r' % (lines[0], lines[-1]))
keys, values = [], {}
for line in lines[1:-1]:
    parts = line.split(' ')
    if len(parts) != 2: fail('no setting: %r' % line)
    keys.append(parts[0]); values[parts[0]] = parts[1]
if len(values) != len(keys): fail('repeated keys')
if keys != sorted(keys, key=lambda k: k.encode('utf-16-be')): fail('not in order')
frustum = ['diff_FOV', 'FOVx_renopt', 'FOVy_renopt', 'os_x_rat', 'os_y_rat', 'off_vrt_deg',
           'off_lat_deg', 'off_phi_deg']
for m in cfg['monitors']:
    prefix = 'monitor/%d/proj/' % m
    mine = {k[len(prefix):] for k in keys if k.startswith(prefix)}
    want = {'grid_os_%s/%d/%d' % (a, c, r) for a in 'xy' for c in range(101) for r in range(101)}
    if len(want) != 20404 - 2: fail('own count')
    want |= {'grid_os_on_render', 'grid_os_on_test'} | set(frustum)
    if mine != want: fail('monitor %d: %d keys, %d missing, %d more' % (m, len(mine), len(want - mine), len(mine - want)))
    if values[prefix + 'grid_os_on_render'] != '1' or values[prefix + 'grid_os_on_test'] != '0': fail('switches')
    if values[prefix + 'diff_FOV'] != '1': fail('diff_FOV')
index = {k: i for i, k in enumerate(keys)}
for a, b in cfg['before']:
    if not index[a] < index[b]: fail('%s after %s' % (a, b))
w = cfg.get('warp')
if w:
    (a, b, c0), (d, e, f0) = w['A'][0], w['A'][1]
    det = a * e - b * d
    def inverse(x, y):
        x, y = x - c0, y - f0
        return (e * x - b * y) / det, (-d * x + a * y) / det
    number = re.compile(r'^-?[0-9]+\.[0-9]{4}$')
    prefix = 'monitor/%d/proj/' % w['monitor']
    for r in range(101):
        for c in range(101):
            u, v = c / 100, r / 100
            fx, fy = inverse(u, v)
            for axis, want in (('x', (fx - u) * w['resx']), ('y', -(fy - v) * w['resy'])):
                text = values[prefix + 'grid_os_%s/%d/%d' % (axis, c, 100 - r)]
                if not number.match(text): fail('format %r' % text)
                if abs(float(text) - want) > 5e-5 + 1e-9:
                    fail('%s at column %d row %d: %s against %r' % (axis, c, r, text, want))
print('ok')
)";

const QByteArray kThreeLines = "I\nalpha 7\nmonitor/0/proj/diff_FOV 0\n";

const QByteArray kFrustumOfMonitor0 = "monitor/0/proj/FOVx_renopt 60.0000\n"
                                      "monitor/0/proj/FOVy_renopt 40.0000\n"
                                      "monitor/0/proj/diff_FOV 1\n"
                                      "monitor/0/proj/off_lat_deg -10.0000\n"
                                      "monitor/0/proj/off_phi_deg 0.0000\n"
                                      "monitor/0/proj/off_vrt_deg 5.0000\n"
                                      "monitor/0/proj/os_x_rat 0.0000\n"
                                      "monitor/0/proj/os_y_rat 0.0000\n";

class XPlaneTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        for (int num : { big, small, tiny })
            setView(num, 30.0f, 30.0f, 20.0f, 20.0f);
        ViewData view = project.getViewData(big);
        view.pitch = 5.0f;
        view.heading = -10.0f;
        view.roll = 0.0f;
        project.setViewData(big, view);
        // A new view drops the camera warps; the fixture's functions go back in.
        installWarps();
        path = file(QStringLiteral("X-Plane.prf"));
        exporter = std::make_unique<xPlaneExporter>(43, nullptr, &project, Exporter::Mode3D);
        exporter->setExportPath(path);
    }
    void setView(int num, float left, float right, float top, float bottom)
    {
        ViewData view = project.getViewData(num);
        view.left = left;
        view.right = right;
        view.top = top;
        view.bottom = bottom;
        project.setViewData(num, view);
    }
    static void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static QByteArray bytesOf(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Only the first projector, as monitor 0, with its frustum.
    void onlyFirstFrustum()
    {
        exporter->setWarping(false);
        exporter->setChannelInfos({ { 0, true }, { 1, false }, { 2, false } });
    }
    // Runs with every box answered Ok and kept as "title|text".
    bool run()
    {
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            boxes << r.title + QLatin1Char('|') + r.text;
            return UserPrompt::Ok;
        });
        return exporter->run(&project);
    }
    QString read(const QJsonObject& cfg) const
    {
        int code = -1;
        QString errors;
        const QString out = runPython(kReader,
            { path, QString::fromUtf8(QJsonDocument(cfg).toJson(QJsonDocument::Compact)) }, &code, &errors);
        EXPECT_EQ(code, 0) << errors.toStdString();
        return out.trimmed();
    }

    QString path;
    std::unique_ptr<xPlaneExporter> exporter;
    QStringList boxes;
};

// The three-line profile with one frustum-only channel gives these bytes, also under a German
// locale (the numbers keep their point), and a second run the same bytes.
TEST_F(XPlaneTest, ThreeLineProfileGolden)
{
    for (bool german : { false, true }) {
        SCOPED_TRACE(german ? "German locale" : "C locale");
        std::optional<GermanLocale> locale;
        if (german) {
            locale.emplace();
            if (!locale->ok())
                GTEST_SKIP() << "de_DE.UTF-8 missing";
        }
        write(path, kThreeLines);
        onlyFirstFrustum();
        ASSERT_TRUE(run());
        const QByteArray golden = "I\nalpha 7\n" + kFrustumOfMonitor0;
        EXPECT_EQ(bytesOf(path), golden);
        ASSERT_TRUE(run());
        EXPECT_EQ(bytesOf(path), golden);
        EXPECT_TRUE(boxes.isEmpty());
    }
}

// Three channels with warping and frustum, read back by Python: every monitor has all its keys,
// keys are in string order (monitor 10 before 2, row index 10 before 2), and the affine projector's
// grid is (f - p) · resolution with rows from the bottom and y negated.
TEST_F(XPlaneTest, FullChannelsReadBackByPython)
{
    write(path, kThreeLines);
    exporter->setChannelInfos({ { 10, true }, { 2, true }, { 0, true } });
    ASSERT_TRUE(run());
    const Eigen::Matrix3d a = affine();
    QJsonArray rows;
    for (int r = 0; r < 2; ++r)
        rows.append(QJsonArray { a(r, 0), a(r, 1), a(r, 2) });
    const QJsonObject cfg { { "monitors", QJsonArray { 10, 2, 0 } },
        { "before",
            QJsonArray { QJsonArray { "monitor/10/proj/os_y_rat", "monitor/2/proj/FOVx_renopt" },
                QJsonArray { "monitor/2/proj/grid_os_x/0/10", "monitor/2/proj/grid_os_x/0/2" },
                QJsonArray { "alpha", "monitor/0/proj/FOVx_renopt" } } },
        { "warp", QJsonObject { { "monitor", 2 }, { "A", rows }, { "resx", 64 }, { "resy", 40 } } } };
    EXPECT_EQ(read(cfg), "ok");
    // The switch the profile held is replaced, once.
    EXPECT_EQ(bytesOf(path).count("monitor/0/proj/diff_FOV "), 1);
}

// Blank lines, a tab, two spaces in a row, a trailing space, CR LF and repeated keys: every line
// stays (settings sorted, the rest after them in file order) but the repeat of a key the run sets;
// a second run gives the same bytes.
TEST_F(XPlaneTest, LinesThatAreNoSettingsAreKept)
{
    const QByteArray input = "I\r\n"
                             "zeta 9\r\n"
                             "\r\n"
                             "key\tvalue\n"
                             "alpha 1\n"
                             "two  spaces\n"
                             "alpha 2\n"
                             "monitor/0/proj/diff_FOV 0\n"
                             "trailing space \n"
                             "monitor/0/proj/diff_FOV 5\r\n"
                             "\n"
                             "I\n"
                             "omega 3";
    const QByteArray expected = "I\nalpha 1\n" + kFrustumOfMonitor0
        + "omega 3\nzeta 9\n\nkey\tvalue\ntwo  spaces\nalpha 2\ntrailing space \n\nI\n";
    onlyFirstFrustum();
    for (bool german : { false, true }) {
        SCOPED_TRACE(german ? "German locale" : "C locale");
        std::optional<GermanLocale> locale;
        if (german) {
            locale.emplace();
            if (!locale->ok())
                GTEST_SKIP() << "de_DE.UTF-8 missing";
        }
        write(path, input);
        ASSERT_TRUE(run());
        EXPECT_EQ(bytesOf(path), expected);
        ASSERT_TRUE(run());
        EXPECT_EQ(bytesOf(path), expected);
    }
}

// One asymmetric frustum, on a projector that is not even written: the box, false, the profile as
// it was.
TEST_F(XPlaneTest, AsymmetricFrustumRefusesWithABox)
{
    write(path, kThreeLines);
    setView(tiny, 30.0f, 29.9f, 20.0f, 20.0f);
    exporter->setChannelInfos({ { 0, true }, { 1, true }, { 2, false } });
    EXPECT_FALSE(run());
    EXPECT_EQ(boxes,
        QStringList { "X-Plane Exporter|Asymetric frusti are used, which is incompatible with X-Plane.\n"
                      "Please set or generate symmetric frusti for all channels." });
    EXPECT_EQ(bytesOf(path), kThreeLines);
    EXPECT_EQ(files(), QStringList { "X-Plane.prf" });
}

// A full disk in miniature: the 2.6 MB profile does not fit under a 1 MB file-size limit, and the old
// profile stays byte for byte with no temporary file left.
TEST_F(XPlaneTest, AFailedWriteKeepsTheOldProfile)
{
    write(path, kThreeLines);
    const int result = inChildWithFileLimit(1 << 20, [&] {
        // Threads of the parent's pool do not exist in the forked child.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        UserPrompt::ScopedHandler handler([](const UserPrompt::Request&) { return UserPrompt::Ok; });
        return exporter->run(&project) ? 1 : 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytesOf(path), kThreeLines);
    EXPECT_EQ(files(), QStringList { "X-Plane.prf" });
    // Without the limit the same run writes.
    ASSERT_TRUE(run());
    EXPECT_GT(bytesOf(path).size(), 1 << 21);
}

// Only an existing regular "*.prf" file holding UTF-8 text without NUL is rewritten; any case of the
// suffix will do.
TEST_F(XPlaneTest, OnlyAUtf8ProfileIsRewritten)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* why;
    } refused[] = {
        { "latin1.prf", QByteArray("I\nname Jos\xE9\n"), "no UTF-8 text" },
        { "nul.prf", QByteArray("I\nalpha 7\n\0beta 1\n", 18), "NUL" },
        { "overlong.prf", QByteArray("I\nslash \xC0\xAF\n"), "no UTF-8 text" },
        { "profile.cfg", kThreeLines, "no profile" },
        { "profile.prf.txt", kThreeLines, "no profile" },
    };
    onlyFirstFrustum();
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const QString name = file(QLatin1String(c.name));
        write(name, c.bytes);
        exporter->setExportPath(name);
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_EQ(bytesOf(name), c.bytes);
        EXPECT_TRUE(messages.contains("sorel.exporters", name));
        EXPECT_TRUE(messages.contains(QLatin1String(c.why)));
    }

    const QString folder = file(QStringLiteral("folder.prf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    exporter->setExportPath(folder);
    {
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral("no regular file")));
    }
    EXPECT_TRUE(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    for (const QString& missing : { file(QStringLiteral("missing.prf")), QString() }) {
        exporter->setExportPath(missing);
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_TRUE(messages.contains("Failed to open file for reading."));
        EXPECT_FALSE(QFile::exists(file(QStringLiteral("missing.prf"))));
    }

    // A profile name that links elsewhere: only a link to a profile is followed.
    const QString other = file(QStringLiteral("notes.txt"));
    write(other, kThreeLines);
    const QString toOther = file(QStringLiteral("linked.prf"));
    ASSERT_TRUE(QFile::link(other, toOther));
    exporter->setExportPath(toOther);
    {
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral("links to no profile")));
    }
    EXPECT_EQ(bytesOf(other), kThreeLines);
    EXPECT_TRUE(QFileInfo(toOther).isSymLink());
    const QString real = file(QStringLiteral("real.prf"));
    write(real, kThreeLines);
    const QString toReal = file(QStringLiteral("pilot-link.prf"));
    ASSERT_TRUE(QFile::link(real, toReal));
    exporter->setExportPath(toReal);
    ASSERT_TRUE(run());
    EXPECT_EQ(bytesOf(real), "I\nalpha 7\n" + kFrustumOfMonitor0);

    // A byte-order mark is dropped like a line end; any case of the suffix is a profile.
    const QString upper = file(QStringLiteral("PILOT.PRF"));
    write(upper, "\xEF\xBB\xBF" + kThreeLines);
    exporter->setExportPath(upper);
    ASSERT_TRUE(run());
    EXPECT_EQ(bytesOf(upper), "I\nalpha 7\n" + kFrustumOfMonitor0);
}

// A projector to be written without its warp function: nothing is written; one that is not
// written, or warping off, does not matter.
TEST_F(XPlaneTest, AMissingWarpFunctionWritesNothing)
{
    write(path, kThreeLines);
    dropWarps(small);
    {
        MessageCatcher messages;
        EXPECT_FALSE(run());
        EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral("projector %1 ").arg(small)));
        EXPECT_EQ(messages.count(QStringLiteral("has no camera-to-projector warp function")), 1);
    }
    EXPECT_EQ(bytesOf(path), kThreeLines);

    exporter->setChannelInfos({ { 0, true }, { 1, false }, { 2, true } });
    EXPECT_TRUE(run());
    EXPECT_FALSE(bytesOf(path).contains("monitor/1/"));
    EXPECT_TRUE(bytesOf(path).contains("monitor/2/proj/grid_os_y/100/0 "));

    write(path, kThreeLines);
    exporter->setChannelInfos({ { 0, false }, { 1, true }, { 2, false } });
    exporter->setWarping(false);
    EXPECT_TRUE(run());
    EXPECT_TRUE(bytesOf(path).contains("monitor/1/proj/diff_FOV 1\n"));
}

// Projectors past the end of the channel table are not written; the warning names them and the
// result is false, while the projectors in the table are written.
TEST_F(XPlaneTest, ProjectorsBeyondTheTableAreNamed)
{
    write(path, kThreeLines);
    exporter->setWarping(false);
    exporter->setChannelInfos({ { 5, true } });
    MessageCatcher messages;
    EXPECT_FALSE(run());
    EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral("projector %1 (\"").arg(small)));
    EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral(", %1 (\"").arg(tiny)));
    EXPECT_FALSE(messages.contains(QStringLiteral("projector %1 ").arg(big)));
    const QByteArray out = bytesOf(path);
    EXPECT_TRUE(
        out.startsWith("I\nalpha 7\nmonitor/0/proj/diff_FOV 0\nmonitor/5/proj/FOVx_renopt 60.0000\n"));
    EXPECT_EQ(out.count("FOVx_renopt"), 1);
}

// Same ids: the later projector's values win; every channel off still normalises the profile.
TEST_F(XPlaneTest, RepeatedIdsAndNoChannels)
{
    write(path, "I\nb 2\na 1\nb 3\n");
    exporter->setWarping(false);
    setView(tiny, 10.0f, 10.0f, 5.0f, 5.0f);
    exporter->setChannelInfos({ { 4, true }, { 4, false }, { 4, true } });
    ASSERT_TRUE(run());
    EXPECT_TRUE(
        bytesOf(path).contains("monitor/4/proj/FOVx_renopt 20.0000\nmonitor/4/proj/FOVy_renopt 10.0000\n"));

    write(path, "I\nb 2\na 1\nb 3\n");
    exporter->setChannelInfos({ { 0, false }, { 1, false }, { 2, false } });
    ASSERT_TRUE(run());
    EXPECT_EQ(bytesOf(path), "I\na 1\nb 2\nb 3\n");
}

// An identity warp gives zero offsets, written as zeros with four decimals.
TEST_F(XPlaneTest, IdentityWarpGivesZeros)
{
    write(path, kThreeLines);
    auto identity = std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity());
    installWarpChains(project, big, identity, identity);
    exporter->setFrustum(false);
    exporter->setChannelInfos({ { 0, true }, { 1, false }, { 2, false } });
    ASSERT_TRUE(run());
    const QList<QByteArray> lines = bytesOf(path).split('\n');
    int grid = 0;
    for (const QByteArray& line : lines)
        if (line.startsWith("monitor/0/proj/grid_os_") && !line.contains("_on_")) {
            EXPECT_TRUE(line.endsWith(" 0.0000")) << line.constData();
            ++grid;
        }
    EXPECT_EQ(grid, 2 * 101 * 101);
}

TEST_F(XPlaneTest, SettingsDefaultsRoundTripAndTableSize)
{
    xPlaneExporter fresh(43, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.numericId, 43);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_TRUE(fresh.isWarpingEnabled());
    EXPECT_TRUE(fresh.isFrustumEnabled());
    EXPECT_EQ(fresh.getChannelInfos(), (std::vector<Channel> { { 0, true }, { 1, true }, { 2, true } }));
    EXPECT_EQ(fresh.supportedMappingModes(), Exporter::Mode3D);
    {
        // The editor in every mode, not only the one the exporter supports.
        xPlaneExporter twoD(43, nullptr, &project, Exporter::Mode2D);
        std::unique_ptr<QWidget> editor(twoD.getControlWidget());
        EXPECT_EQ(editor->metaObject()->className(), QByteArray("xPlaneEditor"));
    }

    // A new projector does not resize the table until it is asked to.
    project.addChannel(32, 20);
    emit project.databaseChanged();
    EXPECT_EQ(fresh.getChannelInfos().size(), 3u);
    QSignalSpy changed(&fresh, &Exporter::settingsChanged);
    fresh.onProjectorCountChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fresh.getChannelInfos().back(), (Channel { 3, true }));
    fresh.onProjectorCountChanged();
    EXPECT_EQ(changed.count(), 1);

    // Read: a missing id is the index, a missing upload is on; then the table follows the count.
    qtXmlSettings doc;
    setDocument(doc,
        "<exporter><exportPath>/p/a.prf</exportPath><warping>0</warping><channels>"
        "<channel id=\"7\" upload=\"0\"/><channel upload=\"0\"/><channel id=\"-3\"/></channels></exporter>");
    fresh.readFromXML(doc);
    EXPECT_EQ(fresh.getExportPath(), "/p/a.prf");
    EXPECT_FALSE(fresh.isWarpingEnabled());
    EXPECT_TRUE(fresh.isFrustumEnabled());
    EXPECT_EQ(fresh.getChannelInfos(),
        (std::vector<Channel> { { 7, false }, { 1, false }, { -3, true }, { 3, true } }));

    auto* held = pipelineExporter<xPlaneExporter>(QStringLiteral("xPlane"), Exporter::Mode3D);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->numericId, 43);
    held->setExportPath(QStringLiteral("/sim/Output/preferences/X-Plane Window Positions.prf"));
    held->setFrustum(false);
    const std::vector<Channel> table { { 12, true }, { 0, false }, { 12, false }, { 1, true } };
    held->setChannelInfos(table);
    auto* reloaded = reloadPipeline<xPlaneExporter>();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getExportPath(), "/sim/Output/preferences/X-Plane Window Positions.prf");
    EXPECT_TRUE(reloaded->isWarpingEnabled());
    EXPECT_FALSE(reloaded->isFrustumEnabled());
    EXPECT_EQ(reloaded->getChannelInfos(), table);
}

} // namespace
