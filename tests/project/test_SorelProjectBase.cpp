/*
 * These tests run a project through its life on real files: it is created, saved, loaded, loaded
 * from damaged files and edited, with signals, logged messages and message boxes watched along the
 * way. A project consists of a compressed XML file, which names the database and holds the
 * screens, and an SQLite database, which supplies the projectors. A load therefore has to get
 * through both. Tests that damage something first write a good project and let its object go, then
 * change the files and load them with a new object. Spies and catchers have to exist before the
 * call they watch.
 */
#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/Mapping.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/projectException.h"

#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

TEST_F(ProjectTest, CreatedProjectFileReadByIndependentReader)
{
    SorelProjectBase project;
    // The spy is connected before the creation, so the single count expected below is the signal
    // sent by the creation itself.
    QSignalSpy databaseChanged(&project, &SorelProjectBase::databaseChanged);
    const QString folder = createProject(project, QStringLiteral("hall"));

    // The database name is kept relative to the project folder while the project file name is a
    // full path, so only the former has to be joined to the folder to be found on disk.
    EXPECT_EQ(project.dbFileName, QStringLiteral("db/hall.db"));
    EXPECT_EQ(project.projectFileName, QDir(folder).filePath(QStringLiteral("config.hvlconfig")));
    EXPECT_EQ(databaseChanged.count(), 1);
    EXPECT_FALSE(project.isModified());
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("db/hall.db"))).isFile());

    const QStringList expected { "gray", "pict", "body", "koord", "orien", "pos", "db", "code", "mask",
        "camera", "export", "bin", "Leica", "fsm" };
    QStringList made = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Both lists are sorted before they are compared, so the order of creation is irrelevant, but
    // a missing folder and an extra one both fail the test.
    QStringList sortedExpected = expected;
    made.sort();
    sortedExpected.sort();
    EXPECT_EQ(made, sortedExpected);

    int code = 0;
    QString errors;
    // The script uses nothing of the project's own reader. It takes the first four bytes as a
    // big-endian length, inflates the rest as a zlib stream and checks that the length matches,
    // which is the layout qCompress writes. A change of the file format that the project's reader
    // and writer shared would pass a round trip but fail here.
    const QString out = runPython(
        QStringLiteral(
            "import sys, zlib, struct, xml.etree.ElementTree as ET\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "n = struct.unpack('>I', data[:4])[0]\n"
            "xml = zlib.decompress(data[4:])\n"
            "assert len(xml) == n\n"
            "r = ET.fromstring(xml)\n"
            "print(r.tag, r.get('version'), r.findtext('FnmDataBase'), len(r.findall('screens')),\n"
            "      len(r.find('screens').findall('screen')))\n"),
        { project.projectFileName }, &code, &errors);
    // A code of -1 is taken as "the interpreter did not run". Only the format check is skipped
    // then, as the expectations above have been evaluated by this point.
    if (code == -1)
        GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(code, 0) << errors.toStdString();
    // The two ones are one screens element with one screen in it: a new project already has a
    // default screen, which is why tests that add one expect two.
    EXPECT_EQ(out.trimmed(), QStringLiteral("project 4.0 db/hall.db 1 1"));
}

TEST_F(ProjectTest, FolderStructures)
{
    EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("p")));
    const QString folder = QDir(parent).filePath(QStringLiteral("p"));
    // An empty sub-folder is taken away as a probe: if the second call worked on the existing
    // folder, it would come back.
    QDir(folder).rmdir(QStringLiteral("fsm"));
    EXPECT_FALSE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("p")));
    EXPECT_FALSE(QDir(folder).exists(QStringLiteral("fsm"))) << "an existing folder gets nothing added";

    // The two functions have opposite preconditions: the first needs a folder that does not exist
    // yet, this one needs a folder that does.
    EXPECT_FALSE(
        SorelProjectBase::createTarvikProjectPathStruct(QDir(parent).filePath(QStringLiteral("none"))));
    EXPECT_TRUE(SorelProjectBase::createTarvikProjectPathStruct(folder));
    for (const char* sub : { "tarvik", "tarvik/mask", "tarvik/pict", "tarvik/pos" })
        EXPECT_TRUE(QDir(folder).exists(QString::fromLatin1(sub))) << sub;
}

TEST_F(ProjectTest, SaveAndLoadRoundTrip)
{
    QString file;
    {
        // The inner scope destroys the saving project before the loading one exists, so whatever
        // is found afterwards came from the disk.
        SorelProjectBase project;
        createProject(project);
        addRow(project, 0);
        addRow(project, 1);
        // The new screen goes behind the default one, so type 3 is looked for at index 1 after the
        // load.
        project.addScreen(3);
        ASSERT_EQ(project.screens.size(), 2u);
        EXPECT_TRUE(project.isModified());
        ASSERT_TRUE(project.save(project.projectFileName));
        EXPECT_FALSE(project.isModified());
        file = project.projectFileName;
    }
    SorelProjectBase loaded;
    QSignalSpy databaseChanged(&loaded, &SorelProjectBase::databaseChanged);
    ASSERT_TRUE(loaded.load(file));
    // A load announces the database once, just as a creation does.
    EXPECT_EQ(databaseChanged.count(), 1);
    ASSERT_EQ(loaded.projectors.size(), 2u);
    EXPECT_EQ(loaded.projectors[1].name, "p1");
    ASSERT_EQ(loaded.screens.size(), 2u);
    EXPECT_EQ(loaded.screens[1]->getMappingType(), 3);
    EXPECT_FALSE(loaded.isModified());
}

namespace {

// A derived project whose own section refuses the document, as the main program's does for a camera
// database it cannot open.
class RefusingProject : public SorelProjectBase
{
public:
    void readFromXML(qtXmlSettings& settings) override
    {
        // The base reads its part first, so the exception arrives when the document has already
        // been accepted and mostly taken in. This tests a late failure, unlike the cases where the
        // file is refused at the start.
        SorelProjectBase::readFromXML(settings);
        throw projectException("Could not load camera database.");
    }
};

// Each value names the state the files are in when the load starts, except Throwing, which leaves
// them intact and swaps the class of the loading project instead.
enum class Setup {
    Compressed,
    Plain,
    WrongRoot,
    MissingDatabase,
    AbsoluteDatabase,
    Throwing,
    Cut,
    BrokenXml,
    DeeplyNested,
    Junk,
    Absent,
    DamagedDatabase
};

struct LoadCase
{
    const char* name;
    Setup setup;
    bool loads;
    // The test reads the first character to decide whether a box is expected, so this must not be
    // null.
    const char* boxText; // empty: no message box
    // Only the beginning is compared, so a case can leave out a tail that varies, such as the
    // place where the parser gave up.
    const char* failure = ""; // how loadFailure() begins; %f the project file, %d the database
};

} // namespace

class ProjectLoad : public ProjectTest, public ::testing::WithParamInterface<LoadCase>
{
};

// Each case starts from the same good project with projector 4, brings the files into the state
// named by its setup, loads them and compares the return value, the failure text, the box and the
// log with its table row.
TEST_P(ProjectLoad, Outcome)
{
    const LoadCase& c = GetParam();
    QString file;
    QString dbAbsolute;
    {
        SorelProjectBase project;
        const QString folder = createProject(project);
        addRow(project, 4);
        file = project.projectFileName;
        dbAbsolute = project.databasePath();
        // This case has to act before the save, because the absolute name must end up in the
        // project file. The project's own copy is taken away so that only that path can lead to a
        // database, and dbAbsolute moves along so that later checks look at the shared file.
        if (c.setup == Setup::AbsoluteDatabase) {
            // The database of another site, named by its absolute path.
            const QString elsewhere = QDir(parent).filePath(QStringLiteral("shared.db"));
            ASSERT_TRUE(QFile::copy(dbAbsolute, elsewhere));
            project.dbFileName = elsewhere;
            dbAbsolute = elsewhere;
            QFile::remove(QDir(folder).filePath(QStringLiteral("db/dome.db")));
        }
        ASSERT_TRUE(project.save(file));
    }
    // The document is read while the file is still good. The cases below write it back in another
    // form or with another root; the flag true stands for the compressed form and false for plain
    // XML.
    qtXmlSettings doc;
    ASSERT_TRUE(doc.loadFile(file, true));
    switch (c.setup) {
    case Setup::Plain:
        ASSERT_TRUE(doc.saveFile(file, false));
        break;
    case Setup::WrongRoot:
        // Only the name of the root changes and the content stays valid, so a refusal can rest on
        // nothing but that name.
        doc.root.setTagName(QStringLiteral("settings"));
        ASSERT_TRUE(doc.saveFile(file, true));
        break;
    case Setup::MissingDatabase:
        ASSERT_TRUE(QFile::remove(dbAbsolute));
        break;
    case Setup::Cut:
    case Setup::BrokenXml: {
        // Both cases keep the first half of the file, for example 500 of 1000 bytes. Rewriting it
        // as plain XML first decides what gets cut: the text itself here, the compressed stream in
        // the Cut case. The first is reported with a line, the second as cut off or corrupt
        // content.
        if (c.setup == Setup::BrokenXml) {
            ASSERT_TRUE(doc.saveFile(file, false));
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The bytes must be in memory before the file is opened again, since Truncate empties it
        // at once.
        const QByteArray bytes = f.readAll();
        f.close();
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes.left(bytes.size() / 2));
        break;
    }
    case Setup::DeeplyNested: {
        // Deep enough to exhaust the stack of an unbounded parse.
        const int levels = 25000;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("<project>") + QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels)
            + "</project>");
        break;
    }
    case Setup::Junk: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("shopping list");
        break;
    }
    case Setup::Absent:
        ASSERT_TRUE(QFile::remove(file));
        break;
    case Setup::DamagedDatabase: {
        // The file exists and has content but is no database, so this gets past the check that
        // reports a missing one and fails in the opening.
        QFile f(dbAbsolute);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        break;
    }
    // Compressed, AbsoluteDatabase and Throwing need no further change to the files.
    default:
        break;
    }
    // The bytes are taken after the damage and before the load, so the comparison at the end shows
    // only what the load did. A missing file gives an empty array.
    const QByteArray dbBefore = [&] {
        QFile f(dbAbsolute);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    MessageBoxCloser boxes;
    MessageCatcher messages;
    std::unique_ptr<SorelProjectBase> project = c.setup == Setup::Throwing
        ? std::make_unique<RefusingProject>()
        : std::make_unique<SorelProjectBase>();
    EXPECT_EQ(project->load(file), c.loads);
    // Pending events are handled before the recorded boxes are examined.
    QApplication::processEvents();
    // The placeholders become the real paths, which are known only at run time; "There is no
    // project file %f." then ends with the full path of this case's file.
    const QString failure = QString::fromLatin1(c.failure)
                                .replace(QLatin1String("%f"), file)
                                .replace(QLatin1String("%d"), dbAbsolute);
    if (c.loads) {
        EXPECT_TRUE(project->loadFailure().isEmpty()) << project->loadFailure().toStdString();
    } else {
        EXPECT_TRUE(project->loadFailure().startsWith(failure)) << project->loadFailure().toStdString();
    }
    if (c.setup == Setup::BrokenXml) {
        EXPECT_TRUE(project->loadFailure().contains(QLatin1String(" at line "))) << "where it breaks off";
    }

    // Recorded boxes have the form "title|text". A box goes with a database that cannot be opened;
    // the other failures are left to loadFailure().
    if (*c.boxText) {
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("A critical error has occurred!|")));
        EXPECT_TRUE(boxes.texts[0].contains(QString::fromLatin1(c.boxText))) << boxes.texts[0].toStdString();
        EXPECT_TRUE(messages.contains("sorel.project", QStringLiteral("couldn't open database")));
    } else {
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
    if (c.loads) {
        // The row with number 4 lives in the database, so finding it proves that the right
        // database was opened and read, not just that the XML was accepted.
        ASSERT_EQ(project->projectors.size(), 1u);
        EXPECT_EQ(project->projectors[0].num, 4);
        EXPECT_FALSE(project->isModified());
    }
    if (c.setup == Setup::WrongRoot) {
        // A null handle shows the order inside the load: the root is checked before the database
        // is opened.
        EXPECT_FALSE(project->database->db) << "a refused file does not touch the database";
        EXPECT_TRUE(messages.messages().isEmpty());
    }
    if (c.setup == Setup::Throwing) {
        EXPECT_TRUE(messages.contains("sorel.project", QStringLiteral("Could not load camera database.")));
    }
    // The comparison is for cases that fail before a database is in use. The three excluded setups
    // get a good database as far as being opened, and if the file is missing there is nothing to
    // compare.
    QFile f(dbAbsolute);
    if (f.open(QIODevice::ReadOnly) && c.setup != Setup::Compressed && c.setup != Setup::AbsoluteDatabase
        && c.setup != Setup::Throwing) {
        EXPECT_EQ(f.readAll(), dbBefore) << "a failed load leaves the database file as it was";
    }
}

// Only two cases load: the ordinary compressed file and the one with the absolute database path.
// The last argument turns the name field into the test's suffix, so names must be unique and free
// of spaces or punctuation. The expected texts also show that plain XML is parsed before its form
// is refused: broken or too deep text is reported as damage, intact text as plain.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectLoad,
    ::testing::Values(LoadCase { "compressed", Setup::Compressed, true, "" },
        LoadCase {
            "plain", Setup::Plain, false, "", "The project file %f is plain XML, not the compressed form." },
        LoadCase { "wrongRoot", Setup::WrongRoot, false, "",
            "%f is no project file: its document is <settings>, not <project>." },
        LoadCase { "missingDatabase", Setup::MissingDatabase, false, "Couldn't open the database:<br> ",
            "The project database %d is missing." },
        LoadCase { "absoluteDatabase", Setup::AbsoluteDatabase, true, "" },
        LoadCase { "projectException", Setup::Throwing, false, "",
            "The project file %f is damaged: Could not load camera database." },
        LoadCase { "cut", Setup::Cut, false, "",
            "The project file %f is damaged: its compressed content is cut off or corrupt." },
        LoadCase { "brokenXml", Setup::BrokenXml, false, "", "The project file %f is damaged: " },
        LoadCase { "deeplyNested", Setup::DeeplyNested, false, "",
            "The project file %f is damaged: elements nested deeper than 256 at line 1" },
        LoadCase { "junk", Setup::Junk, false, "", "%f is no project file." },
        LoadCase { "absent", Setup::Absent, false, "", "There is no project file %f." },
        LoadCase { "damagedDatabase", Setup::DamagedDatabase, false, "Couldn't open the database:<br> ",
            "The project database %d cannot be opened: it is damaged or was written with another key." }),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A converted Tarvik project is plain XML: it opens only when asked for, and a save keeps that form,
// while a compressed file saved by a project that was asked keeps its own form too.
TEST_F(ProjectTest, PlainXmlOpensOnlyWhenAllowedAndStaysPlain)
{
    QString file;
    {
        SorelProjectBase project;
        createProject(project);
        addRow(project, 4);
        file = project.projectFileName;
        ASSERT_TRUE(project.save(file));
    }
    // The file is opened anew on each call, so the result reflects the latest save. Five bytes are
    // just enough for "<?xml", with which the plain form begins.
    const auto firstBytes = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.read(5) : QByteArray();
    };
    {
        SorelProjectBase project;
        ASSERT_TRUE(project.loadAllowingPlainXml(file));
        // The flag tells which form was found, not which was permitted, and the save below goes by
        // it.
        EXPECT_FALSE(project.isPlainXml());
        ASSERT_TRUE(project.save(file));
        EXPECT_NE(firstBytes(), QByteArray("<?xml")) << "a compressed file stays compressed";
    }
    qtXmlSettings doc;
    // Reading the compressed file and writing it back uncompressed makes the plain project for the
    // rest of the test, with the same content.
    ASSERT_TRUE(doc.loadFile(file, true));
    ASSERT_TRUE(doc.saveFile(file, false));

    // A separate object is used for the refusal, so the permitted load below starts from a project
    // that has seen no file.
    SorelProjectBase refused;
    EXPECT_FALSE(refused.load(file));

    SorelProjectBase project;
    ASSERT_TRUE(project.loadAllowingPlainXml(file));
    EXPECT_TRUE(project.isPlainXml());
    ASSERT_EQ(project.projectors.size(), 1u);
    EXPECT_EQ(project.projectors[0].num, 4);
    project.setModified(true);
    ASSERT_TRUE(project.save(file));
    EXPECT_EQ(firstBytes(), QByteArray("<?xml"));
    qtXmlSettings plain;
    // A plain read must succeed as well: the first five bytes alone would not show that the
    // document behind them is complete.
    EXPECT_TRUE(plain.loadFile(file, false, false));
    EXPECT_EQ(plain.root.tagName(), QStringLiteral("project"));

    // The permission ends with the call: a later load of the same object is compressed only again.
    EXPECT_FALSE(project.load(file));
}

TEST_F(ProjectTest, FailedSaveKeepsFlagAndFile)
{
    SorelProjectBase project;
    createProject(project);
    project.setModified(true);

    // A folder standing where the file should go: nothing can be written there.
    const QString blocked = QDir(parent).filePath(QStringLiteral("blocked"));
    // The save gets the path of an existing directory, which cannot be opened as a file on any
    // platform or under any user rights.
    ASSERT_TRUE(QDir().mkpath(blocked));
    MessageCatcher messages;
    EXPECT_FALSE(project.save(blocked));
    EXPECT_TRUE(project.isModified());
    EXPECT_TRUE(messages.contains("sorel.project", QStringLiteral("couldn't write the project file")));

    // The project is still modified from the start of the test, so this second failed save also
    // has to leave the flag set.
    EXPECT_FALSE(project.save(QString()));
    EXPECT_TRUE(project.isModified()) << "an empty path writes nothing";
}

TEST_F(ProjectTest, CreateFailsWhenTheDatabaseCannotBeMade)
{
    SorelProjectBase project;
    MessageBoxCloser boxes;
    MessageCatcher messages;
    // No "db" sub-folder: the database file cannot be created.
    const QString folder = QDir(parent).filePath(QStringLiteral("bare"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder exists but was not made by createProjectPathStruct, so the database's sub-folder
    // is absent and the creation stops there.
    EXPECT_FALSE(project.create(folder, QStringLiteral("x")));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].contains(QStringLiteral("Couldn't create the database:<br> ")));
    EXPECT_EQ(messages.count(QStringLiteral("couldn't create database")), 1);
    // Even after the failure the settings hold a document with the project root.
    EXPECT_EQ(project.settings.root.tagName(), QStringLiteral("project"));
}

TEST_F(ProjectTest, AddScreenReportsOneChangeAndFollowsTheScreen)
{
    // The project is neither created nor loaded. Its constructor alone supplies the default
    // screen, so adding one makes two.
    SorelProjectBase project;
    QSignalSpy changed(&project, &SorelProjectBase::settingsChanged);
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
    Mapping* screen = project.addScreen(Mapping::SphericalPolar);
    EXPECT_EQ(changed.count(), 1);
    // The project starts unmodified, so the one signal is its change to modified.
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(project.isModified());
    ASSERT_EQ(project.screens.size(), 2u);
    EXPECT_EQ(project.screens[1], screen);
    EXPECT_EQ(screen->getMappingType(), Mapping::SphericalPolar);

    // With the default type, too, one change; a later edit of the screen reaches the project.
    changed.clear();
    project.addScreen(Mapping::Orthographic);
    EXPECT_EQ(changed.count(), 1);
    changed.clear();
    // The pointer from the first addScreen call is used after a second screen was added, so
    // growing the list must not move or replace screens already handed out.
    screen->setMappingType(Mapping::Torus);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(ProjectTest, ScreensOfOlderAndEmptyDocuments)
{
    SorelProjectBase project;
    QSignalSpy changed(&project, &SorelProjectBase::settingsChanged);
    qtXmlSettings doc;
    doc.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    {
        Mapping screen;
        screen.setMappingType(2);
        // The screen is placed directly under the root, without the screens element that current
        // files have around it. The push and pop must balance, or the reader would start inside
        // the screen.
        doc.writeTag(QStringLiteral("screen"), QString(), -1);
        doc.pushTag(QStringLiteral("screen"), 0);
        screen.writeToXML(doc);
        doc.popTag();
    }
    // Calling the reader directly leaves out the file and the database, so only the handling of
    // the document is tested. The screen read replaces the default one, hence a count of one and
    // not two.
    project.readFromXML(doc);
    ASSERT_EQ(project.screens.size(), 1u);
    EXPECT_EQ(project.screens[0]->getMappingType(), 2);

    qtXmlSettings empty;
    empty.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    // A document without screens gives a single screen of type 1; the type 2 from the previous
    // read must not survive.
    project.readFromXML(empty);
    ASSERT_EQ(project.screens.size(), 1u);
    EXPECT_EQ(project.screens[0]->getMappingType(), 1);
    // Reading reports no change of its own, but the screens it made are followed.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());
    project.screens[0]->setMappingType(Mapping::Cylindrical);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

TEST_F(ProjectTest, NewProjectorNumberFillsTheFirstGap)
{
    struct Case
    {
        std::vector<int> numbers;
        int expected;
    };
    // The numbers stand for projectors already present: 0, 1, 3 leaves 2 free, the unordered 4, 0,
    // 2, 1 leaves 3, and 1, 2 leaves 0, so counting starts at zero and neither the size nor the
    // maximum decides.
    const Case cases[] = { { {}, 0 }, { { 0, 1, 3 }, 2 }, { { 4, 0, 2, 1 }, 3 }, { { 1, 2 }, 0 } };
    int n = 0;
    for (const Case& c : cases) {
        SorelProjectBase project;
        // Each round needs a folder name of its own, because a project cannot be created in an
        // existing folder. The increment here also makes the case number in the failure message
        // start at 1.
        createProject(project, QStringLiteral("p%1").arg(n++));
        for (int num : c.numbers)
            addRow(project, num);
        EXPECT_EQ(project.getNewProjectorNum(), c.expected) << "case " << n;
    }
}

TEST_F(ProjectTest, ProjectorCacheAccess)
{
    SorelProjectBase project;
    createProject(project);
    addRow(project, 3);
    addRow(project, 1);
    ASSERT_EQ(project.projectors.size(), 2u);
    EXPECT_EQ(project.projectors[0].num, 1) << "the cache is ordered by number";

    // With two projectors the valid indexes are 0 and 1, so these are the nearest values outside
    // on either side. The answer is a record numbered -1 and a logged message, not an exception.
    for (int index : { -1, 2 }) {
        // A catcher for each round keeps the message of one index from satisfying the check for
        // the other.
        MessageCatcher messages;
        EXPECT_EQ(project.getProjectorDataAt(index).num, -1);
        EXPECT_TRUE(messages.contains(QStringLiteral("Out of Range error: ")));
        EXPECT_TRUE(messages.contains(QStringLiteral("SorelProjectBase::getProjectorDataAt")));
    }
    MessageCatcher messages;
    EXPECT_EQ(project.getProjectorDataByNum(7).num, -1);
    EXPECT_TRUE(messages.contains(
        QStringLiteral("there is no projector with number 7 in SorelProjectBase::getProjectorDataByNum")));
    // Here 3 is the projector's number; its index in the ordered cache is 1.
    EXPECT_EQ(project.getProjectorDataByNum(3).name, "p3");
}

TEST_F(ProjectTest, UpdateProjectorDataOnlyOnChange)
{
    SorelProjectBase project;
    createProject(project);
    addRow(project, 0);
    // Adding the row may have set the flag, so it is reset before the spies are connected.
    project.setModified(false);
    QSignalSpy changed(&project, &SorelProjectBase::settingsChanged);
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);

    // Passing the record as it stands changes nothing and must stay silent, so callers may update
    // without comparing first.
    project.updateProjectorData(project.projectors[0]);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    // A copy is edited, so the project's own record still holds the old value when the update
    // arrives.
    ProjectorData changedRow = project.projectors[0];
    changedRow.res_x = 1920;
    project.updateProjectorData(changedRow);
    EXPECT_EQ(changed.count(), 1);
    // The database hands out a record that the caller has to delete, hence the unique_ptr. Reading
    // it back shows that the update was written at once, without a save.
    std::unique_ptr<ProjectorData> stored(project.database->getProjectorByNum(0));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->res_x, 1920);
    // Already stored: nothing a save could add or a discard take back.
    EXPECT_EQ(modified.count(), 0);
    EXPECT_FALSE(project.isModified());

    project.setModified(true);
    project.setModified(true);
    EXPECT_EQ(modified.count(), 1) << "marking a modified project again emits nothing";
}

TEST_F(ProjectTest, DeletingAProjectorRemovesItsRows)
{
    SorelProjectBase project;
    createProject(project);
    addRow(project, 0);
    addRow(project, 1);
    project.setModified(false);
    // The record is copied because the deletion takes it out of projectors, where a pointer into
    // the vector would not stay valid.
    ProjectorData first = project.projectors[0];
    project.delProjector(&first);
    ASSERT_EQ(project.projectors.size(), 1u);
    EXPECT_EQ(project.projectors[0].num, 1);
    // Deleting marks the project as modified, unlike updating a projector.
    EXPECT_TRUE(project.isModified());
    std::unique_ptr<PhysicalDeviceData> device(project.database->getPhysicalDeviceByNum(0));
    // Either outcome is accepted: no device numbered 0, or one that no longer belongs to projector
    // 0.
    EXPECT_FALSE(device && device->projector == 0);
}
