/*
 * Runs the WingsExporter on a project with three projectors and checks the files it writes, its
 * warnings and return value, its settings, its editor and its place in a project's pipeline. The
 * fixture replaces the blend and black-level generators with stubs that return flat images and
 * record their arguments, so pixel values and call order are known beforehand. Warp maps and PNGs
 * are verified by small Python scripts, independently of the code that wrote them. The stubs
 * capture the fixture, so they are withdrawn before it is torn down.
 */
#include "exporters/mediaservers/WingsExporter.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/widgets/WingsEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MarkingTranslator.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

#include <sys/resource.h>

namespace {

// Checks a warp-map CSV against the homography H (row-major, projector to content) seen through the
// cutting rectangle (centre, size, rotation in degrees counter-clockwise); prints rows, header and
// the largest deviation of the grid and of the texture coordinates.
const char* const kWarpCheck = R"(import csv, math, sys
path = sys.argv[1]
h = [float(v) for v in sys.argv[2:11]]
cx, cy, w, hh, rot, cols, rows = [float(v) for v in sys.argv[11:18]]
cols, rows = int(cols), int(rows)
with open(path, newline='') as f:
    lines = list(csv.reader(f, delimiter=';'))
header, data = lines[0], lines[1:]
a = math.radians(rot)
grid = uv = 0.0
for i, row in enumerate(data):
    c, r = i % cols, i // cols
    x, y = c / (cols - 1), r / (rows - 1)
    z = h[6] * x + h[7] * y + h[8]
    fx, fy = (h[0] * x + h[1] * y + h[2]) / z, (h[3] * x + h[4] * y + h[5]) / z
    dx, dy = fx - cx, fy - cy
    u = (math.cos(a) * dx + math.sin(a) * dy) / w + 0.5
    v = (-math.sin(a) * dx + math.cos(a) * dy) / hh + 0.5
    vals = [float(t) for t in row[:4]]
    assert int(row[4]) == c and int(row[5]) == r
    grid = max(grid, abs(vals[0] - x), abs(vals[1] - y))
    uv = max(uv, abs(vals[2] - u), abs(vals[3] - v))
print(len(data), ';'.join(header), grid < 6e-5, uv < 6e-5)
)";

// Prints mode, size and whether every pixel is (r, g in greens, b, a) for each PNG.
const char* const kImageCheck = R"(import sys
from PIL import Image
r, greens, b = int(sys.argv[1]), [int(g) for g in sys.argv[2].split(',')], int(sys.argv[3])
for path in sys.argv[4:]:
    im = Image.open(path)
    ok = all(p[0] == r and p[1] in greens and p[2] == b and p[3] == 255 for p in im.getdata())
    print(im.mode, im.size[0], im.size[1], ok)
)";

// One recorded call of a stub. A blend call fills in flags and leaves both booleans false; a
// black-level call stores flags as 0 and keeps its split and tweak arguments in first and second.
struct GeneratorCall
{
    char kind; // 'b' blend, 'l' black level
    int projector, width, height, flags;
    bool first, second;
};

// Holds the stub table, the scope that puts it in force and the log the stubs write to. The tests
// refer to the projectors as big, small and tiny, which carry the names Left, Centre and Right
// unless a test renames them.
class WingsTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        name(big, "Left");
        name(small, "Centre");
        name(tiny, "Right");
        // Blue 0, green 0.5, red 1: the channel order shows in the file.
        table.projector2d = [this](SorelProject&, int num, int width, int height, int flags) {
            calls.push_back({ 'b', num, width, height, flags, false, false });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.0, 0.5, 1.0));
        };
        // The black-level stub returns a single-channel image of 1.0, unlike the three-channel
        // blend above, so the exporter has to spread one value over red, green and blue.
        table.blackLevel = [this](SorelProject&, int num, bool split, int width, int height, bool tweak) {
            calls.push_back({ 'l', num, width, height, 0, split, tweak });
            return cv::Mat(height, width, CV_32FC1, cv::Scalar(1.0));
        };
        // From here on the generators are the stubs, so the table has to be filled before this
        // line.
        scope = std::make_unique<BlendGenerators::Scope>(table);
        // The big one at full size would only make the test slow.
        for (ProjectorData& record : project.projectors)
            if (record.num == big) {
                // The tests rely on this size: an 80 by 50 image is recognised as the one of Left,
                // against 64 by 40 for Centre and 48 by 30 for Right.
                record.res_x = 80;
                record.res_y = 50;
            }
    }
    void TearDown() override
    {
        // The scope goes first, while the table and the call log that its stubs use still exist
        // and before the base class clears up.
        scope.reset();
        ExportTest::TearDown();
    }
    // Writes straight into the project's record, so an exporter run afterwards sees the new name.
    // A number that matches no record changes nothing.
    void name(int num, const char* text)
    {
        for (ProjectorData& record : project.projectors)
            if (record.num == num)
                record.name = text;
    }
    // The exporter points at the fixture's export folder and has both switches at their defaults,
    // which are on, so a plain run() writes masks as well as CSV files.
    std::unique_ptr<WingsExporter> exporter(int mode = Exporter::Mode2D)
    {
        auto e = std::make_unique<WingsExporter>(33, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }
    // Lists the four files a full run leaves for each name. For "Left" these are
    // blackLevelAdjust_Left.png, blending_Left.png, cutting_Left.csv and warpmap_Left.csv. The
    // result is sorted so that it can be compared directly with files(), whatever order the names
    // were given in; tests that expect fewer files remove entries from it.
    static QStringList filesOf(const QStringList& names)
    {
        QStringList result;
        for (const QString& n : names)
            for (const char* prefix : { "blackLevelAdjust_", "blending_" })
                result << QLatin1String(prefix) + n + QStringLiteral(".png");
        for (const QString& n : names)
            result << QStringLiteral("cutting_") + n + QStringLiteral(".csv");
        for (const QString& n : names)
            result << QStringLiteral("warpmap_") + n + QStringLiteral(".csv");
        result.sort();
        return result;
    }

    BlendGenerators table;
    std::unique_ptr<BlendGenerators::Scope> scope;
    std::vector<GeneratorCall> calls;
};

// Writes the matrix row by row, the order in which the check script reads its nine values.
// Seventeen significant digits are enough to bring a double back exactly, so the conversion to
// text adds no error to the comparison.
QStringList numbers(const Eigen::Matrix3d& h)
{
    QStringList out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out << QString::number(h(r, c), 'g', 17);
    return out;
}

} // namespace

TEST_F(WingsTest, WarpMapsCarryTheKnownWarpRelativeToTheCuttingRectangle)
{
    setCutting(big, 0.45, 0.5, 0.0, 0.9, 0.8);
    // This rectangle is off centre, turned by 20 degrees and not square, so a wrong sign of the
    // angle or swapped extents would show in the texture coordinates.
    setCutting(small, 0.5, 0.55, 20.0, 0.7, 0.6);
    auto e = exporter();
    // With both switches off only the CSV files are due, and the empty call log shows that no mask
    // is even generated.
    e->setBlending(false);
    e->setBlackLevelAdjust(false);
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(files(),
        QStringList({ "cutting_Centre.csv", "cutting_Left.csv", "cutting_Right.csv", "warpmap_Centre.csv",
            "warpmap_Left.csv", "warpmap_Right.csv" }));
    EXPECT_TRUE(calls.empty());

    const struct
    {
        int num;
        const char* name;
        Eigen::Matrix3d h;
        double cx, cy, w, h2, rotation;
    } cases[] = {
        { big, "Left", homography(), 0.45, 0.5, 0.9, 0.8, 0.0 },
        { small, "Centre", affine(), 0.5, 0.55, 0.7, 0.6, 20.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The arguments must keep the order the script unpacks: the path, nine matrix values, then
        // centre, size, rotation, columns and rows.
        QStringList args { file(QStringLiteral("warpmap_%1.csv").arg(QLatin1String(c.name))) };
        args << numbers(c.h);
        for (double v : { c.cx, c.cy, c.w, c.h2, c.rotation, 30.0, 20.0 })
            args << QString::number(v, 'g', 17);
        int code = -1;
        QString errors;
        const QString out = runPython(QString::fromLatin1(kWarpCheck), args, &code, &errors);
        ASSERT_EQ(code, 0) << errors.toStdString();
        // 600 is 30 columns times 20 rows, without the header line. The two True values say that
        // grid and texture coordinates deviate by less than 6e-5, which leaves room for rounding
        // to four decimals, an error of up to 5e-5.
        EXPECT_EQ(out, QStringLiteral("600 x;y;u;v;column;row True True\n"));
    }
    // The corners follow from centre and extent: x runs from 0.45 - 0.45 = 0 to 0.9, y from 0.5 -
    // 0.4 = 0.1 to 0.9, and the pivot is half the extent. The row ends with the first corner
    // repeated, so it has 17 values under 15 column titles, and no line break follows it.
    EXPECT_EQ(read(QStringLiteral("cutting_Left.csv")),
        QByteArray("posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n"
                   "0.4500;0.5000;0.0000;0.9000;0.8000;0.4500;0.4000;0.0000;0.1000;0.9000;0.1000;"
                   "0.9000;0.9000;0.0000;0.9000;0.0000;0.1000"));
}

TEST_F(WingsTest, MasksAreColourPngsWithOpaqueAlphaAtTheProjectorsSize)
{
    ASSERT_TRUE(exporter()->run(&project));
    EXPECT_EQ(files(), filesOf({ "Centre", "Left", "Right" }));
    // Three projectors with two masks each. The log is expected in pairs, the blend at index 2 * i
    // and the black level right after it, in the order of the projectors in the project.
    ASSERT_EQ(calls.size(), 6u);
    const int sizes[3][2] = { { 80, 50 }, { 64, 40 }, { 48, 30 } };
    const int order[] = { big, small, tiny };
    for (size_t i = 0; i < 3; ++i) {
        const GeneratorCall& blend = calls[2 * i];
        const GeneratorCall& black = calls[2 * i + 1];
        EXPECT_EQ(blend.kind, 'b');
        EXPECT_EQ(blend.projector, order[i]);
        EXPECT_EQ(blend.width, sizes[i][0]);
        EXPECT_EQ(blend.height, sizes[i][1]);
        EXPECT_EQ(blend.flags, 0xFFFF);
        EXPECT_EQ(black.kind, 'l');
        EXPECT_EQ(black.projector, order[i]);
        EXPECT_TRUE(black.first && black.second);
    }
    int code = -1;
    QString errors;
    // The stub's 0.5 green becomes 0.5 * 255 = 127.5, so both 127 and 128 are accepted. Red 255
    // and blue 0 prove the order of the channels, since the stub gave them the other way round, as
    // OpenCV does.
    QString out = runPython(QString::fromLatin1(kImageCheck),
        { "255", "127,128", "0", file(QStringLiteral("blending_Left.png")),
            file(QStringLiteral("blending_Right.png")) },
        &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out, QStringLiteral("RGBA 80 50 True\nRGBA 48 30 True\n"));
    // The single-channel 1.0 must arrive as white in all three colours, with the alpha channel
    // opaque as in the blend images.
    out = runPython(QString::fromLatin1(kImageCheck),
        { "255", "255", "255", file(QStringLiteral("blackLevelAdjust_Centre.png")) }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out, QStringLiteral("RGBA 64 40 True\n"));
}

TEST_F(WingsTest, NamesThatClimbOutOfTheFolderStayInsideIt)
{
    const QString victim = QDir(projectFolder).filePath(QStringLiteral("victim.csv"));
    // A second bait lies in the export folder itself: in "cutting_../../victim.csv" the part
    // "cutting_.." is an ordinary folder name that the next ".." cancels, so the cleaned path
    // would hit this file.
    const QString inner = file(QStringLiteral("victim.csv"));
    for (const QString& path : { victim, inner }) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    name(small, "../../victim");
    name(tiny, "/victim");
    // Both listings are taken after the bait files exist and before the run, so a later difference
    // can only come from the run.
    const QStringList outside = QDir(projectFolder).entryList(QDir::Files);
    const QStringList above = QDir(parent).entryList(QDir::Files);
    ASSERT_TRUE(exporter()->run(&project));
    EXPECT_EQ(fileBytes(victim), QByteArray("keep"));
    EXPECT_EQ(fileBytes(inner), QByteArray("keep"));
    // Each slash is expected to become an underscore while the dots stay: "../../victim" turns
    // into ".._.._victim" and "/victim" into "_victim".
    QStringList expected = filesOf({ "Left", ".._.._victim", "_victim" });
    expected << QStringLiteral("victim.csv");
    expected.sort();
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(QDir(projectFolder).entryList(QDir::Files), outside);
    EXPECT_EQ(QDir(parent).entryList(QDir::Files), above);
}

TEST_F(WingsTest, ProjectorsOfOneNameShareTheirFilesWithAWarning)
{
    // Big and tiny now share a name. They stand first and last in the project, so a clash must be
    // noticed even though Centre is exported between them.
    name(tiny, "Left");
    MessageCatcher catcher;
    ASSERT_TRUE(exporter()->run(&project));
    EXPECT_EQ(files(), filesOf({ "Centre", "Left" }));
    EXPECT_EQ(catcher.count(QStringLiteral("both named \"Left\"")), 1);
    // The later projector's files are the ones kept.
    int code = -1;
    const QString out = runPython(QString::fromLatin1(kImageCheck),
        { "255", "127,128", "0", file(QStringLiteral("blending_Left.png")) }, &code);
    // 48 by 30 is the size of tiny; the file of big would measure 80 by 50.
    EXPECT_EQ(out, QStringLiteral("RGBA 48 30 True\n"));

    // Names that become one file name share it as well, and say so.
    name(small, "A/B");
    // "A/B" becomes "A_B" on disk, so the clash exists only between the file names. The warning is
    // expected to quote that file name and not the name in the project.
    name(tiny, "A_B");
    EXPECT_TRUE(exporter()->run(&project));
    EXPECT_EQ(catcher.count(QStringLiteral("both named \"A_B\"")), 1);
}

TEST_F(WingsTest, FailuresAreWarnedAndTheRunGoesOn)
{
    // A projector without warp function is skipped; a folder where a file belongs keeps its place.
    dropWarps(small);
    ASSERT_TRUE(QDir(exportDir).mkdir(QStringLiteral("cutting_Left.csv")));
    MessageCatcher catcher;
    // One failure is enough to make run() return false, but the remaining files must still be
    // written, as the list below shows.
    EXPECT_FALSE(exporter()->run(&project));
    EXPECT_EQ(catcher.count(QStringLiteral("Projector %1 (\"Centre\") has no warp function").arg(small)), 1);
    EXPECT_EQ(catcher.count(QStringLiteral("Could not write ")), 1);
    EXPECT_TRUE(catcher.contains("sorel.exporters", file(QStringLiteral("cutting_Left.csv"))));
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("cutting_Left.csv"))).isDir());
    QStringList expected = filesOf({ "Left", "Right" });
    // The name is taken by the folder, and files() is expected not to report it. The other three
    // files of Left stay in the list.
    expected.removeAll(QStringLiteral("cutting_Left.csv"));
    EXPECT_EQ(files(), expected);

    // An export folder that does not exist is not made.
    auto e = exporter();
    const QString missing = QDir(projectFolder).filePath(QStringLiteral("missing"));
    e->setExportPath(missing);
    EXPECT_FALSE(e->run(&project));
    EXPECT_FALSE(QFileInfo::exists(missing));
}

// A grid without columns or rows has no points to write: that projector is skipped like one without a
// warp function.
TEST_F(WingsTest, AProjectorWithoutGridPointsIsSkipped)
{
    // Only the number of columns is set to 0; the warp function stays, so the skip has to come
    // from the grid check.
    for (ProjectorData& record : project.projectors)
        if (record.num == tiny)
            record.dim_x = 0;
    MessageCatcher catcher;
    EXPECT_FALSE(exporter()->run(&project));
    EXPECT_EQ(
        catcher.count(QStringLiteral("Projector %1 (\"Right\") has no warp function or grid").arg(tiny)), 1);
    EXPECT_EQ(files(), filesOf({ "Centre", "Left" }));
}

// A full disk in miniature: with a 4 kB file-size limit the warp maps cannot be written, the old one
// stays byte for byte and no partial file is left.
TEST_F(WingsTest, AFailedWriteKeepsTheOldFile)
{
    // The old content is much shorter than a warp map and easily told apart, so both a partial
    // overwrite and a complete one would be noticed.
    QFile old(file(QStringLiteral("warpmap_Left.csv")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("keep");
    old.close();
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the exporter can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. A process may raise it again up to the unchanged hard limit
    // without special rights, which the restore below depends on.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    MessageCatcher catcher;
    const bool written = exporter()->run(&project);
    // Limit and signal handler belong to the whole process, so both are put back before the checks
    // and before later tests write files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(read(QStringLiteral("warpmap_Left.csv")), QByteArray("keep"));
    // One warning for each warp map. Those of Left and Centre have 600 rows of six fields, at
    // least 12 bytes a row with separators, which makes 7200 bytes or more against a limit of
    // 4096. The cutting files and the flat PNGs fit below it.
    EXPECT_EQ(catcher.count(QStringLiteral("Could not write ")), 3);
    QStringList expected = filesOf({ "Centre", "Left", "Right" });
    // Centre and Right had no earlier warp map, so nothing may stand under their names. The one of
    // Left stays in the list because the old file is still there.
    expected.removeAll(QStringLiteral("warpmap_Centre.csv"));
    expected.removeAll(QStringLiteral("warpmap_Right.csv"));
    EXPECT_EQ(files(), expected);
}

TEST_F(WingsTest, OnlyTheTwoDimensionalModeIsOffered)
{
    for (int mode : { Exporter::ModeNone, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        // The supported modes do not depend on the mode the exporter was built with; a refused
        // mode still reports the same value.
        EXPECT_EQ(e->supportedMappingModes(), 1);
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("3D mode not supported."));
        // A refused mode counts as a failed run and must write nothing, although the export folder
        // and the projectors are in order.
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(files().isEmpty());
    }
    std::unique_ptr<QWidget> editor(exporter()->getControlWidget());
    EXPECT_NE(qobject_cast<WingsEditor*>(editor.get()), nullptr);
}

TEST_F(WingsTest, SettingsDefaultsAndRoundTrip)
{
    WingsExporter fresh(33, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 33);
    // A new exporter proposes a folder inside the project. This default belongs to construction
    // only: reading settings without a path leaves the path empty, as checked below.
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_TRUE(fresh.isBlackLevelAdjustEnabled());

    // Missing keys: an empty folder, both switches on.
    fresh.setBlending(false);
    // Both switches are turned off first, so finding them on after the read proves that missing
    // keys set the default and do not merely keep the current value.
    fresh.setBlackLevelAdjust(false);
    qtXmlSettings empty;
    setDocument(empty, "<root><exporter/></root>", "exporter");
    QSignalSpy spy(&fresh, &Exporter::settingsChanged);
    fresh.readFromXML(empty);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_TRUE(fresh.isBlackLevelAdjustEnabled());
    // Reading settings is silent; a signal here would count as an edit wherever settingsChanged
    // marks the project as modified.
    EXPECT_EQ(spy.count(), 0);

    const struct
    {
        // Both switches on is missing from the cases because it equals the default and could not
        // show whether anything had been read.
        bool blending, blackLevel;
    } cases[] = { { false, true }, { true, false }, { false, false } };
    for (const auto& c : cases) {
        WingsExporter written(33, nullptr, &project, Exporter::Mode2D);
        written.setExportPath(QStringLiteral("/shows/wings & co"));
        written.setBlending(c.blending);
        written.setBlackLevelAdjust(c.blackLevel);
        qtXmlSettings xml;
        setDocument(xml, "<root><exporter/></root>", "exporter");
        written.writeToXML(xml);
        // The fallback of -1 is neither 0 nor 1, so a missing element cannot pass for a stored
        // switch.
        EXPECT_EQ(xml.getValue(QStringLiteral("blending"), -1), int(c.blending));
        // The order of the elements is part of the format checked here: exportPath, then blending,
        // then blackLevelAdjust.
        const QDomElement first = xml.getElementForAttribute(QStringLiteral("exportPath"));
        EXPECT_EQ(first.nextSiblingElement().tagName(), QStringLiteral("blending"));
        EXPECT_EQ(
            first.nextSiblingElement().nextSiblingElement().tagName(), QStringLiteral("blackLevelAdjust"));
        WingsExporter read(33, nullptr, &project, Exporter::Mode2D);
        read.readFromXML(xml);
        EXPECT_EQ(read.getExportPath(), QStringLiteral("/shows/wings & co"));
        EXPECT_EQ(read.isBlendingEnabled(), c.blending);
        EXPECT_EQ(read.isBlackLevelAdjustEnabled(), c.blackLevel);
    }
}

TEST_F(WingsTest, EditorStoresEveryWidgetAsTheUserEdits)
{
    auto e = exporter();
    // With this connection a stored edit marks the project as modified. The flag is cleared next,
    // because the checks below need a known start.
    QObject::connect(e.get(), &Exporter::settingsChanged, &project, &SorelProject::onPipelineChanged);
    project.setModified(false);
    std::unique_ptr<QWidget> widget(e->getControlWidget());
    auto* editor = qobject_cast<WingsEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("WingsEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    auto* path = editor->findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* choose = editor->findChild<QPushButton*>(QStringLiteral("pb_export"));
    auto* blending = editor->findChild<QCheckBox*>(QStringLiteral("cb_blending"));
    auto* blc = editor->findChild<QCheckBox*>(QStringLiteral("cb_blc"));
    ASSERT_TRUE(path && choose && blending && blc);
    EXPECT_EQ(path->text(), exportDir);
    EXPECT_TRUE(blending->isChecked());
    EXPECT_TRUE(blc->isChecked());
    editor->show();
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);

    // Leaving the field unchanged stores nothing.
    path->setFocus();
    // Return makes a QLineEdit report editingFinished even when its text is the same, so the
    // editor has to compare before it stores.
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    // Two clicks: two signals, the setting as it was.
    QTest::mouseClick(blc, Qt::LeftButton);
    EXPECT_FALSE(e->isBlackLevelAdjustEnabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    QTest::mouseClick(blc, Qt::LeftButton);
    EXPECT_TRUE(e->isBlackLevelAdjustEnabled());
    EXPECT_EQ(changed.count(), 2);

    // A typed folder not yet reported survives the click that stores the switch.
    path->selectAll();
    QTest::keyClicks(path, QStringLiteral("/typed"));
    QTest::mouseClick(blending, Qt::LeftButton);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/typed"));
    EXPECT_FALSE(e->isBlendingEnabled());
    EXPECT_EQ(path->text(), QStringLiteral("/typed"));
    EXPECT_FALSE(blending->isChecked());
    // One click stored two settings, the folder and the switch, so the count rises by two, from 2
    // to 4.
    EXPECT_EQ(changed.count(), 4);

    std::vector<UserPrompt::FileRequest> asked;
    QString answer;
    // Takes the place of the folder dialog. The answer is captured by reference, so the test
    // changes the reply by assigning to it: empty at first, which must store nothing, then a
    // folder.
    UserPrompt::ScopedFileHandler files([&](const UserPrompt::FileRequest& r) {
        asked.push_back(r);
        return answer;
    });
    QTest::mouseClick(choose, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Export Folder"));
    // The dialog has to start in the folder typed before, not in the one the editor was opened
    // with.
    EXPECT_EQ(asked[0].folder, QStringLiteral("/typed"));
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/typed"));
    EXPECT_EQ(changed.count(), 4);
    answer = QStringLiteral("/chosen");
    QTest::mouseClick(choose, Qt::LeftButton);
    EXPECT_EQ(e->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_EQ(path->text(), QStringLiteral("/chosen"));
    EXPECT_EQ(changed.count(), 5);

    // Changes made elsewhere show.
    e->setBlending(true);
    EXPECT_TRUE(blending->isChecked());

    // A language change sets every text again.
    blc->setText(QStringLiteral("x"));
    editor->findChild<QLabel*>(QStringLiteral("label_warpType"))->setText(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers the event before it returns, so the texts can be checked right away
    // without an event loop.
    QCoreApplication::sendEvent(editor, &change);
    EXPECT_EQ(blc->text(), QStringLiteral("Black Level Correction"));
    EXPECT_EQ(
        editor->findChild<QLabel*>(QStringLiteral("label_warpType"))->text(), QStringLiteral("Options"));
}

TEST_F(WingsTest, DialogOkExportsAndCancelKeepsTheEdits)
{
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        auto e = exporter();
        // The click reaches the exporter while the dialog is still open. Cancel therefore only
        // leaves out the export and does not take the edit back, which is why the switch is off in
        // both rounds.
        editorclicks::answerExportDialog<QCheckBox>(*e, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "cb_blending",
            [&](QCheckBox* blending) { QTest::mouseClick(blending, Qt::LeftButton); });
        EXPECT_FALSE(e->isBlendingEnabled());
        if (ok) {
            QStringList expected = filesOf({ "Centre", "Left", "Right" });
            // Blending was switched off by the click, so an accepted dialog exports everything but
            // the blending images.
            for (const char* n : { "Centre", "Left", "Right" })
                expected.removeAll(QStringLiteral("blending_%1.png").arg(QLatin1String(n)));
            EXPECT_EQ(files(), expected);
        } else {
            EXPECT_TRUE(files().isEmpty());
        }
    }
}

// Installing and removing a translator re-translates every text of the form; the settings stay.
TEST_F(WingsTest, EditorFollowsTheApplicationLanguage)
{
    auto e = exporter();
    WingsEditor editor(e.get(), nullptr);
    EXPECT_EQ(editor.size(), QSize(259, 83));
    // Collects the texts anew on each call, in the same order as the list of English texts below.
    // Both have to change together when the form gains a text.
    auto texts = [&] {
        QStringList out { editor.windowTitle() };
        for (const char* name : { "label_export", "label_warpType" })
            out << editor.findChild<QLabel*>(QLatin1String(name))->text();
        out << editor.findChild<QPushButton*>(QStringLiteral("pb_export"))->text();
        for (const char* name : { "cb_blending", "cb_blc" })
            out << editor.findChild<QCheckBox*>(QLatin1String(name))->text();
        return out;
    };
    const QStringList english { "Form", "Export Path", "Options", "...", "Blending",
        "Black Level Correction" };
    EXPECT_EQ(texts(), english);
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);
    checkFollowsTheLanguage("WingsEditor", texts, english);
    // Setting new texts must not pass for an edit: no signal is sent, and the path keeps its
    // value, which is a setting and not a text of the form.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(editor.findChild<QLineEdit*>(QStringLiteral("le_export"))->text(), e->getExportPath());
}

// The exporter as a project's pipeline holds it: its settings saved with the project and read back.
TEST_F(WingsTest, PipelineSavesAndReloadsTheSettings)
{
    auto* e = pipelineExporter<WingsExporter>(QStringLiteral("Wings"), Exporter::Mode2D);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numericId, 33);
    e->setExportPath(QStringLiteral("/wings"));
    e->setBlackLevelAdjust(false);
    // The checks go to the exporter returned by the reload; the first pointer is not used after
    // it. Blending was never touched and shows that a default survives the trip too.
    auto* reloaded = reloadPipeline<WingsExporter>();
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getExportPath(), QStringLiteral("/wings"));
    EXPECT_TRUE(reloaded->isBlendingEnabled());
    EXPECT_FALSE(reloaded->isBlackLevelAdjustEnabled());
}
