/*
 * Builds a project with SorelProjectKestrel, edits and saves it through MainwindowPlover, and
 * checks that the edits arrived while everything else stayed as written. Three comparisons share
 * the work: a Python script sets a copy of the old project file against the saved one,
 * untouchedTables takes a snapshot of the database before and after, and stateOf reduces a project
 * to plain values that can be compared after a reload. The order matters: the copy and the first
 * snapshot come after the last write by the setup and before the window opens the file.
 */
#include "apps/plover/widgets/MainwindowPlover.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Tables = std::map<std::string, std::vector<std::vector<std::string>>>;

// Every table but those the 2D model writes itself (projector rows, views, devices), read by a
// connection of its own.
Tables untouchedTables(const QString& database)
{
    RawDb raw(database, kTestDatabaseKey, false);
    EXPECT_EQ(raw.open(), 0);
    Tables tables;
    for (const auto& row : raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        const std::string& name = row[0];
        // SQLite keeps its AUTOINCREMENT counters in sqlite_sequence, so rows added to one of the
        // other skipped tables could change it as well.
        if (name == "projector" || name == "view" || name == "physicalDevice" || name == "sqlite_sequence")
            continue;
        // The fixed row order lets two snapshots be compared with a plain ==. Since the map is
        // keyed by table name, a table that appears or disappears also makes them unequal.
        tables[name] = raw.rows("SELECT * FROM \"" + name + "\" ORDER BY rowid");
    }
    return tables;
}

// What the main program knows of its capture objects and positions, as it reads them back.
struct KestrelState
{
    std::vector<QString> cameras;
    std::vector<std::vector<int>> captureObjects; // number, dot columns and rows, eight paddings
    std::vector<int> positions;
    bool operator==(const KestrelState& o) const
    {
        // Vectors compare element by element, so a changed order of cameras, records or positions
        // counts as a difference too.
        return cameras == o.cameras && captureObjects == o.captureObjects && positions == o.positions;
    }
};

KestrelState stateOf(SorelProjectKestrel& project)
{
    KestrelState state;
    for (const CalibratedCamera* camera : project.cameras)
        state.cameras.push_back(camera->serialNumber + QLatin1Char('/') + camera->lensSerial);
    for (const ProjectorData& record : project.projectors) {
        const Cprojector_base* base = project.getBaseProjector(record.num);
        // A missing capture object fails the test but does not stop it: the record is skipped
        // before the pointer is used, and the state ends up one row short.
        if (!base) {
            ADD_FAILURE() << "no capture object for " << record.num;
            continue;
        }
        // Eleven numbers for each record. For the first projector of the test below they begin
        // with its number, then 21, 13 and 11, have 13 in sixth place for the left padding, and
        // end with 7 for the right tarvik padding.
        state.captureObjects.push_back({ record.num, base->dotCount[0], base->dotCount[1], base->paddingTop,
            base->paddingBottom, base->paddingLeft, base->paddingRight, base->tarvikPaddingTop,
            base->tarvikPaddingBottom, base->tarvikPaddingLeft, base->tarvikPaddingRight });
    }
    for (const HvlCapturePosition* position : project.positions)
        state.positions.push_back(position->num);
    return state;
}

// Compares two compressed project files with Python's zlib and ElementTree: the main program's group and
// the foreign group byte for byte as serialised, and the values the 2D program changed.
const char* const kCompare = R"(
import json, sys, zlib
import xml.etree.ElementTree as ET

def root(path):
    data = open(path, 'rb').read()
    assert int.from_bytes(data[:4], 'big') == len(zlib.decompress(data[4:]))
    return ET.fromstring(zlib.decompress(data[4:]))

before, after = root(sys.argv[1]), root(sys.argv[2])
def text(element, tag):
    found = element.find(tag)
    if found is None:
        return None
    found.tail = None  # the layout after the element depends on what follows it
    return ET.tostring(found, encoding='unicode')
def value(element, path):
    found = element.find(path)
    return None if found is None else found.text
print(json.dumps({
    'root': after.tag,
    'kestrel': text(before, 'Kestrel') is not None and text(before, 'Kestrel') == text(after, 'Kestrel'),
    'foreign': text(before, 'Zephyr') is not None and text(before, 'Zephyr') == text(after, 'Zephyr'),
    'foreignAfter': text(after, 'Zephyr'),
    'gammaBefore': value(before, 'shading/gamma'),
    'gammaAfter': value(after, 'shading/gamma'),
    'mappingsBefore': len(before.findall('mappings/mapping')),
    'mappingsAfter': len(after.findall('mappings/mapping')),
    'tarvikBefore': value(before, 'use_tarvik'),
    'tarvikAfter': value(after, 'use_tarvik'),
}))
)";

} // namespace

TEST(PloverRoundTrip, KeepsWhatTheMainProgramWroteAndAddsTheEdits)
{
    const QString parent = makeTempDir();
    isolateSettings(parent);
    RecordingOutputs outputs;
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    const QString file = QDir(folder).filePath(QString::fromLatin1(SorelProjectBase::kProjectFileName));
    const QString before = QDir(parent).filePath(QStringLiteral("before.hvlconfig"));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));

    KestrelState written;
    QString database;
    {
        SorelProjectKestrel kestrel;
        ASSERT_TRUE(kestrel.create(folder, QStringLiteral("hall"), 2, { identifier(QStringLiteral("7031")) },
            QStringLiteral("camera.dbz")));
        ASSERT_EQ(kestrel.projectors.size(), 2u);
        const int first = kestrel.projectors[0].num;
        const int second = kestrel.projectors[1].num;
        ASSERT_EQ(kestrel.addPosition(QStringLiteral("7031"), { first, second }, 0), 0);
        Cprojector_base* base = kestrel.getBaseProjector(first);
        ASSERT_TRUE(base);
        base->dotCount = cv::Vec2i(21, 13);
        base->paddingTop = 11;
        base->paddingLeft = 13;
        base->tarvikPaddingRight = 7;
        // Two ids with two points, stored for the first projector. They give tarvikCoords some
        // content, without which comparing that table before and after would prove nothing.
        kestrel.database->setTarvikCoords(
            first, { 1001001ul, 1001002ul }, { { 1, 2, 3 }, { 4.5, 5, 6 } }, { 0.1, 0.2 }, 1);
        ASSERT_TRUE(kestrel.save(file));
        // Taken from the live project once it is saved. The end of the test compares it with the
        // state of a project loaded afresh, so it covers both the saving and the reading back.
        written = stateOf(kestrel);
        database = kestrel.databasePath();
    }
    {
        // A group no program of the system knows.
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(file, true, false));
        // The group becomes <Zephyr mode="7"><note>kept as written</note></Zephyr> directly below
        // the root, which is where the script's find('Zephyr') looks. The attribute, the child and
        // the text each have to survive the save.
        QDomElement foreign = document.document.createElement(QStringLiteral("Zephyr"));
        foreign.setAttribute(QStringLiteral("mode"), QStringLiteral("7"));
        QDomElement note = document.document.createElement(QStringLiteral("note"));
        note.appendChild(document.document.createTextNode(QStringLiteral("kept as written")));
        foreign.appendChild(note);
        document.root.appendChild(foreign);
        document.current = document.root;
        ASSERT_TRUE(document.saveFile(file, true));
    }
    // QFile::copy refuses to overwrite, which is no obstacle in a new folder. From here on, this
    // copy is the reference for the state before the edits.
    ASSERT_TRUE(QFile::copy(file, before));
    const Tables tablesBefore = untouchedTables(database);
    ASSERT_FALSE(tablesBefore.empty());
    ASSERT_FALSE(tablesBefore.at("tarvikCoords").empty());

    {
        MainwindowPlover window;
        ASSERT_TRUE(window.loadProject(file));
        window.show();
        QApplication::setActiveWindow(&window);
        // The tick further down flips this value, so it has to start as true for the reloaded
        // project to end with false.
        ASSERT_TRUE(window.project.useTarvik);

        // The Settings dock's Shading page; the projector editor has a page of that name too.
        auto* tabs = formChild<QTabWidget>(window, "tw_settings");
        tabs->setCurrentWidget(formChild<QWidget>(*tabs, "tab_shading"));
        formChild<QDockWidget>(window, "dockSettings")->show();
        editorclicks::type(formChild<QDoubleSpinBox>(window, "ed_gamma"), QStringLiteral("1.8"));
        // The check box is on another page of the same tab widget, and a widget on a hidden page
        // cannot be clicked as a user would.
        formChild<QTabWidget>(window, "tw_settings")
            ->setCurrentWidget(formChild<QWidget>(window, "tab_general"));
        editorclicks::tick(formChild<QCheckBox>(window, "cb_tarvikment"));
        // The answer has to be in place before the action is triggered, because the question comes
        // up inside trigger().
        PromptAnswers answers(UserPrompt::Ok);
        formChild<QAction>(window, "actionDuplicate_Current_Mapping")->trigger();
        EXPECT_EQ(answers.asked, QStringList { QStringLiteral("Mappings|Duplicate current mapping 0") });
        ASSERT_TRUE(window.project.isModified());

        // The save goes through the keyboard shortcut, not through a direct call. The cleared
        // modified flag is the first sign that it ran; the file itself is examined below.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(window.project.isModified());
    }

    int code = 0;
    QString errors;
    // The script skips the first four bytes of each file, the big-endian uncompressed length that
    // qCompress puts before the zlib data, and asserts that this length is right. A failed
    // assertion there shows up as a non-zero exit code.
    const QJsonObject result = QJsonDocument::fromJson(
        runPython(QString::fromUtf8(kCompare), { before, file }, &code, &errors).toUtf8())
                                   .object();
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(result.value("root").toString(), QStringLiteral("project"));
    // True only if the group exists in both files and serialises to the same text, so a group
    // missing from both fails as well.
    EXPECT_TRUE(result.value("kestrel").toBool());
    EXPECT_TRUE(result.value("foreign").toBool()) << result.value("foreignAfter").toString().toStdString();
    // Rules out that the project had this gamma from the start, in which case the next check would
    // pass without any edit.
    EXPECT_NE(result.value("gammaBefore").toString(), QStringLiteral("1.8"));
    EXPECT_DOUBLE_EQ(result.value("gammaAfter").toString().toDouble(), 1.8);
    EXPECT_EQ(result.value("mappingsBefore").toInt(), 1);
    EXPECT_EQ(result.value("mappingsAfter").toInt(), 2);
    // This shows only that the stored text changed; the direction, from on to off, is checked
    // through useTarvik after the reload.
    EXPECT_NE(result.value("tarvikBefore").toString(), result.value("tarvikAfter").toString());

    // The window's block has ended, so whatever it writes while closing is covered by this second
    // snapshot too.
    EXPECT_EQ(untouchedTables(database), tablesBefore);

    SorelProjectKestrel reread;
    ASSERT_TRUE(reread.load(file));
    EXPECT_TRUE(stateOf(reread) == written);
    EXPECT_EQ(reread.cameras.size(), 1u);
    EXPECT_EQ(reread.positions.size(), 1u);
    EXPECT_DOUBLE_EQ(reread.gamma, 1.8);
    EXPECT_EQ(reread.mappings.size(), 2u);
    EXPECT_FALSE(reread.useTarvik);

    QDir(parent).removeRecursively();
}
