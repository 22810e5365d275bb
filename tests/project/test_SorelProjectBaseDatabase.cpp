/*
 * These tests check what happens to a project's database connection when projects are loaded,
 * databases are switched and saves or loads fail, including while a second connection holds a
 * lock. The fixture writes complete projects to disk, answers prompts without a user and records
 * them. Tests then compare three things before and after a call: the state of the project object,
 * the raw bytes of the files and the rows seen through an independent connection. The two ways of
 * failing differ: a failed load leaves the database closed, while a failed switch keeps the old
 * one open.
 */
#include "core/database/DbSqlite3.h"
#include "core/project/SorelProject2d.h"
#include "core/project/UserPrompt.h"
#include "core/project/projectException.h"
#include "core/project/qtXmlSettings.h"

#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <functional>
#include <map>
#include <memory>

namespace {

// Refuses the document once told to, as the main program's project does for a camera database it
// cannot open.
class RefusingDbProject : public SorelProject2d
{
public:
    // This is a switch and not a constructor argument because one object must first load a good
    // project, then refuse the next one, and then load again.
    bool refuse = false;
    void readFromXML(qtXmlSettings& settings) override
    {
        // The exception comes after the base has read the document, at which point the new
        // database has already replaced the old one.
        SorelProject2d::readFromXML(settings);
        if (refuse)
            throw projectException("Could not load camera database.");
    }
};

// A file that cannot be opened gives a marker instead of an empty array, so a missing file equals
// itself before and after a load but differs from one that was created empty.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ProjectDatabase : public ProjectTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first because the next call uses the fixture's parent folder.
        ProjectTest::SetUp();
        isolateSettings(parent);
    }

    // A saved project with a projector (and its channel) per number; returns its project file.
    QString makeProject(const QString& name, const std::vector<int>& channels)
    {
        // The project is local and gone on return, so tests receive files that no project object
        // holds open and can damage or lock them freely.
        SorelProject2d project;
        createProject(project, name);
        for (int num : channels)
            addRow(project, num);
        // A fatal assertion needs a function returning void, so a failed save is recorded here and
        // the test goes on.
        EXPECT_TRUE(project.save(project.projectFileName));
        return project.projectFileName;
    }

    // The numbers come in the order of the project's projector list, so comparing them checks
    // content and order together.
    static std::vector<int> numbers(const SorelProjectBase& project)
    {
        std::vector<int> result;
        for (const ProjectorData& record : project.projectors)
            result.push_back(record.num);
        return result;
    }

    // Every prompt is answered Ok and kept as "title|text".
    QStringList asked;
    // The handler writes to asked through the captured fixture. It is declared after that list so
    // that it is built later and destroyed earlier, and cannot write to a list that is gone.
    UserPrompt::ScopedHandler prompts { [this](const UserPrompt::Request& request) {
        asked << request.title + QStringLiteral("|") + request.text;
        return UserPrompt::Ok;
    } };
};

// Each value is a reason for the second load to fail. Most are changes to the files;
// ThrowingReader and LockedDatabase leave them intact and act during the load.
enum class Damage {
    PlainXml,
    WrongRoot,
    MissingDatabase,
    NoDatabaseName,
    BadXml,
    NotAProject,
    ThrowingReader,
    LockedDatabase // another program holds the database's write lock throughout the load
};

struct FailedLoad
{
    const char* name;
    Damage damage;
    // True where the user is expected to see a prompt, which is the case for failures in opening
    // the database but not for a refused document.
    bool box;
};

} // namespace

class ProjectFailedLoad : public ProjectDatabase, public ::testing::WithParamInterface<FailedLoad>
{
};

// After a loaded, modified project, a load that fails leaves no project loaded: the database is
// closed, the modified mark is cleared with its signal, and neither project's files are written.
TEST_P(ProjectFailedLoad, LeavesNoProjectLoadedAndTheFilesAsTheyWere)
{
    const FailedLoad& c = GetParam();
    // The two projects have no projector number in common, so the list of numbers tells which one
    // is loaded.
    const QString first = makeProject(QStringLiteral("first"), { 0 });
    const QString second = makeProject(QStringLiteral("second"), { 3, 4 });
    const QString secondDb = QDir(QFileInfo(second).absolutePath()).filePath(QStringLiteral("db/second.db"));
    const QString firstDb = QDir(QFileInfo(first).absolutePath()).filePath(QStringLiteral("db/first.db"));

    qtXmlSettings doc;
    ASSERT_TRUE(doc.loadFile(second, true));
    switch (c.damage) {
    case Damage::PlainXml:
        ASSERT_TRUE(doc.saveFile(second, false));
        break;
    case Damage::WrongRoot:
        doc.root.setTagName(QStringLiteral("settings"));
        ASSERT_TRUE(doc.saveFile(second, true));
        break;
    case Damage::MissingDatabase:
        ASSERT_TRUE(QFile::remove(secondDb));
        break;
    case Damage::NoDatabaseName:
        doc.removeTag(QStringLiteral("FnmDataBase"), 0);
        // The test stops if the tag is still there, since the load would otherwise succeed or fail
        // for an unintended reason.
        ASSERT_FALSE(doc.tagExists(QStringLiteral("FnmDataBase")));
        ASSERT_TRUE(doc.saveFile(second, true));
        break;
    case Damage::BadXml: {
        // The compressed form around text that is no XML document.
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text lacks its last bracket. It unpacks without error, so the failure comes from the
        // XML parser and not from the decompression.
        file.write(qCompress(QByteArray("<project version=\"4.0\"><FnmDataBase>db/second.db</project")));
        break;
    }
    case Damage::NotAProject: {
        QFile file(second);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a project at all");
        break;
    }
    case Damage::ThrowingReader:
    case Damage::LockedDatabase:
        break;
    }

    RefusingDbProject project;
    // The good load comes first, so there is an open database and a modified mark for the failing
    // load to clear.
    ASSERT_TRUE(project.load(first));
    ASSERT_TRUE(project.database->isOpen);
    ASSERT_EQ(numbers(project), std::vector<int> { 0 });
    project.setGamma(1.7);
    ASSERT_TRUE(project.isModified());
    // This must follow the first load, which would otherwise be refused too.
    project.refuse = c.damage == Damage::ThrowingReader;

    // The map is filled after the damage, so each file is compared with the state the failing load
    // found, not with the project as first written.
    std::map<QString, QByteArray> before { { first, bytesOf(first) }, { second, bytesOf(second) },
        { secondDb, bytesOf(secondDb) } };
    // Only a database that opened replaces the one in use (which is then compacted on closing, as on
    // any switch); every earlier failure leaves its file alone. Its rows stay in any case.
    if (c.damage != Damage::ThrowingReader)
        before[firstDb] = bytesOf(firstDb);
    // The rows are read over a separate connection that closes at the end of the statement. They
    // are the measure for the first database where its bytes may change.
    const auto firstRows
        = RawDb(firstDb, kTestDatabaseKey, false).rows("select * from projector order by num");
    // The spy is connected after the edit that set the mark, so the single signal expected later
    // is the one for clearing it.
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);

    ShortBusyWait wait;
    std::unique_ptr<RawDb> otherProgram;
    if (c.damage == Damage::LockedDatabase) {
        otherProgram = std::make_unique<RawDb>(secondDb, kTestDatabaseKey, false);
        // An exclusive SQLite transaction takes its lock at once and keeps it until it ends, so
        // the load meets a locked file from its first access.
        ASSERT_EQ(otherProgram->exec("BEGIN EXCLUSIVE"), 0);
    }
    MessageCatcher messages;
    EXPECT_FALSE(project.load(second)) << c.name;
    // Destroying the connection ends the open transaction without having written anything. It must
    // happen before the files are compared and the project is loaded again, or the lock would
    // disturb those steps too.
    otherProgram.reset();
    EXPECT_FALSE(project.database->isOpen) << c.name;
    EXPECT_FALSE(project.isModified()) << c.name;
    EXPECT_EQ(modified.count(), 1) << c.name;
    if (c.box) {
        // Exactly one prompt is expected, so a failure reported both where it occurs and by the
        // caller would be caught.
        ASSERT_EQ(asked.size(), 1) << c.name;
        // Only the lock adds a second sentence, telling the user to wait. Where the file names no
        // database, the path shown is the project's folder, because there is nothing to append to
        // it.
        const QString inUse = c.damage == Damage::LockedDatabase
            ? QStringLiteral("<br>The database is in use by another program: wait until it has finished "
                             "writing, or close the project there, and open it again.")
            : QString();
        EXPECT_EQ(asked[0],
            QStringLiteral("A critical error has occurred!|Couldn't open the database:<br> %1<br>Try to load "
                           "another database.%2")
                .arg(
                    c.damage == Damage::NoDatabaseName ? QFileInfo(second).absolutePath() : secondDb, inUse));
    } else {
        EXPECT_TRUE(asked.isEmpty()) << c.name << ": " << asked.join(QLatin1Char('\n')).toStdString();
    }

    if (c.damage == Damage::LockedDatabase) {
        // A locked database must be told apart from one that cannot be decrypted, since both show
        // up as a failed first access. The log must therefore not speak of a wrong key.
        EXPECT_EQ(project.loadFailure(),
            QStringLiteral("The project database %1 is in use by another program.").arg(secondDb));
        EXPECT_EQ(messages.count(QStringLiteral("wrong key")), 0);
    }

    // The refusal is lifted for the reload at the end of the test.
    project.refuse = false;
    project.setModified(false);
    for (const auto& [path, bytes] : before)
        EXPECT_EQ(bytesOf(path), bytes) << c.name << ": " << path.toStdString();
    // This comparison runs in all cases, including the throwing reader, where the first database's
    // bytes are not in the map.
    EXPECT_EQ(RawDb(firstDb, kTestDatabaseKey, false).rows("select * from projector order by num"), firstRows)
        << c.name;

    // The same object loads again afterwards.
    ASSERT_TRUE(project.load(first)) << c.name;
    // The failed load closed the database, so this shows that the same object can open it again.
    EXPECT_TRUE(project.database->isOpen);
    EXPECT_EQ(numbers(project), std::vector<int> { 0 });
}

// The three cases with a prompt are those where the database is missing, unnamed or locked. The
// throwing reader has none, as its database did open.
INSTANTIATE_TEST_SUITE_P(Cases, ProjectFailedLoad,
    ::testing::Values(FailedLoad { "plainXml", Damage::PlainXml, false },
        FailedLoad { "wrongRoot", Damage::WrongRoot, false },
        FailedLoad { "missingDatabase", Damage::MissingDatabase, true },
        FailedLoad { "noDatabaseName", Damage::NoDatabaseName, true },
        FailedLoad { "badXml", Damage::BadXml, false },
        FailedLoad { "notAProject", Damage::NotAProject, false },
        FailedLoad { "throwingReader", Damage::ThrowingReader, false },
        FailedLoad { "lockedDatabase", Damage::LockedDatabase, true }),
    [](const ::testing::TestParamInfo<FailedLoad>& info) { return std::string(info.param.name); });

// The project keeps its database object through loads, so pointers handed out to it stay valid.
TEST_F(ProjectDatabase, LoadsKeepTheDatabaseObject)
{
    const QString first = makeProject(QStringLiteral("first"), { 0 });
    const QString second = makeProject(QStringLiteral("second"), { 3, 4 });
    SorelProject2d project;
    // The pointer is taken before the first load, so it is the object made together with the
    // project that has to last through the test.
    DbSqlite3* const object = project.database;
    QSignalSpy changed(&project, &SorelProjectBase::databaseChanged);
    ASSERT_TRUE(project.load(first));
    ASSERT_TRUE(project.load(second));
    EXPECT_EQ(project.database, object);
    EXPECT_EQ(numbers(project), (std::vector<int> { 3, 4 }));
    EXPECT_EQ(project.dbFileName, QStringLiteral("db/second.db"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(asked.isEmpty());

    // Neither a database switch nor a failed load hands out a new object.
    ASSERT_TRUE(project.setDataBase(QFileInfo(first).absolutePath() + QStringLiteral("/db/first.db")));
    EXPECT_EQ(project.database, object);
    EXPECT_EQ(numbers(project), (std::vector<int> { 0 }));
    // The missing project file closes the database of the project in use, yet the object stays and
    // only its connection goes; the next load opens it again.
    EXPECT_FALSE(project.load(QDir(parent).filePath(QStringLiteral("missing.hvlconfig"))));
    EXPECT_EQ(project.database, object);
    EXPECT_FALSE(project.database->isOpen);
    ASSERT_TRUE(project.load(second));
    EXPECT_EQ(project.database, object);
    EXPECT_EQ(numbers(project), (std::vector<int> { 3, 4 }));
}

// A failure on a project that was never loaded says nothing of a modified mark.
TEST_F(ProjectDatabase, AFailedFirstLoadSendsNoModifiedSignal)
{
    // The mark was not set before and is not set after, so there is no change to report. The
    // signal stands for a change of state, not for each reset.
    SorelProject2d project;
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
    EXPECT_FALSE(project.load(QDir(parent).filePath(QStringLiteral("missing.hvlconfig"))));
    EXPECT_EQ(modified.count(), 0);
    EXPECT_FALSE(project.database->isOpen);
}

TEST_F(ProjectDatabase, OpenDataBaseReadsTheModelAndReportsAFailure)
{
    const QString other = makeProject(QStringLiteral("other"), { 5, 6 });
    SorelProject2d project;
    createProject(project, QStringLiteral("site"));
    // Connected after createProject, so the signal sent by the creation is not counted.
    QSignalSpy changed(&project, &SorelProjectBase::databaseChanged);
    const QString otherDb = QDir(QFileInfo(other).absolutePath()).filePath(QStringLiteral("db/other.db"));
    EXPECT_TRUE(project.openDataBase(otherDb));
    EXPECT_EQ(numbers(project), (std::vector<int> { 5, 6 }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(asked.isEmpty());

    const QString missing = QDir(parent).filePath(QStringLiteral("none.db"));
    EXPECT_FALSE(project.openDataBase(missing));
    // The count is still the 1 from the successful opening: a failed one announces no change of
    // database.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Couldn't open the database:<br> ") + missing))
        << asked[0].toStdString();
}

TEST_F(ProjectDatabase, SetDataBaseSwitchesByBareAndAbsoluteNames)
{
    const QString other = makeProject(QStringLiteral("other"), { 5, 6 });
    const QString otherDb = QDir(QFileInfo(other).absolutePath()).filePath(QStringLiteral("db/other.db"));
    SorelProject2d project;
    const QString folder = createProject(project, QStringLiteral("site"));
    // The project gets a projector and a channel of its own, so finding 5 and 6 afterwards proves
    // that the old content was replaced and not added to.
    project.addChannel(800, 600);
    project.setModified(false);
    // The copy lies directly in the project folder and not in its db sub-folder, because a bare
    // name is resolved against the project folder itself.
    ASSERT_TRUE(QFile::copy(otherDb, QDir(folder).filePath(QStringLiteral("alt.db"))));

    struct Case
    {
        QString name;
        QString expectedPath;
    };
    const Case cases[] = { { QStringLiteral("alt.db"), QDir(folder).filePath(QStringLiteral("alt.db")) },
        { otherDb, otherDb } };
    for (const Case& c : cases) {
        // The mark is reset for each round, since the previous switch set it and one signal is
        // expected per switch.
        project.setModified(false);
        QSignalSpy changed(&project, &SorelProjectBase::databaseChanged);
        QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
        ASSERT_TRUE(project.setDataBase(c.name)) << c.name.toStdString();
        EXPECT_EQ(project.dbFileName, c.name);
        EXPECT_EQ(project.databasePath(), QDir::cleanPath(c.expectedPath));
        EXPECT_TRUE(project.database->isOpen);
        EXPECT_EQ(numbers(project), (std::vector<int> { 5, 6 }));
        // The channels are rebuilt as well: two rows in the new database give two channels in
        // place of the single one added above.
        EXPECT_EQ(project.channels.size(), 2u);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(modified.count(), 1);
        // Switching changes the database name in the project file, so there is something to save,
        // while editing a projector goes straight into the database.
        EXPECT_TRUE(project.isModified());
        EXPECT_TRUE(asked.isEmpty());

        // The project file names the database as it was given, a bare name staying bare.
        ASSERT_TRUE(project.save(project.projectFileName));
        qtXmlSettings doc;
        ASSERT_TRUE(doc.loadFile(project.projectFileName, true));
        EXPECT_EQ(doc.getValue(QStringLiteral("FnmDataBase"), QString()), c.name);
        // A new object loads the saved file, so the name has to be resolved again from the text in
        // it and not from anything the first project remembers.
        SorelProject2d reloaded;
        ASSERT_TRUE(reloaded.load(project.projectFileName));
        EXPECT_EQ(numbers(reloaded), (std::vector<int> { 5, 6 }));
    }
}

TEST_F(ProjectDatabase, AFailedSetDataBaseKeepsTheDatabaseInUse)
{
    SorelProject2d project;
    const QString folder = createProject(project, QStringLiteral("site"));
    project.addChannel(800, 600);
    // The save leaves the project unmodified, so the checks in the loop can tell that a failed
    // switch did not set the mark.
    ASSERT_TRUE(project.save(project.projectFileName));
    const QString sitePath = project.databasePath();
    {
        // The block closes the file, so its content is on disk before the project tries to open
        // it.
        QFile garbage(QDir(folder).filePath(QStringLiteral("garbage.db")));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write(QByteArray(4096, 'x'));
    }

    // One name leads to no file and the other to a file that is no database, so the failure occurs
    // at different stages but must leave the same state.
    for (const QString& name : { QStringLiteral("missing.db"), QStringLiteral("garbage.db") }) {
        asked.clear();
        DbSqlite3* inUse = project.database;
        QSignalSpy changed(&project, &SorelProjectBase::databaseChanged);
        QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
        EXPECT_FALSE(project.setDataBase(name)) << name.toStdString();
        EXPECT_EQ(project.database, inUse);
        // The old connection survives both failures, so it may be given up only after the new
        // database has proved usable.
        EXPECT_TRUE(project.database->isOpen);
        EXPECT_EQ(project.dbFileName, QStringLiteral("db/site.db"));
        // Number 0 is the projector made by addChannel in the empty project.
        EXPECT_EQ(numbers(project), std::vector<int> { 0 });
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(modified.count(), 0);
        EXPECT_FALSE(project.isModified());
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0],
            QStringLiteral("A critical error has occurred!|Couldn't open the database:<br> %1<br>Try to load "
                           "another database.")
                .arg(QDir(folder).filePath(name)));
    }

    // The old connection still reads and writes its own file.
    std::unique_ptr<ProjectorData> row(project.database->getProjectorByNum(0));
    ASSERT_TRUE(row);
    ProjectorData changedRow = project.projectors[0];
    // The new value is written through the project and read back from the file by a separate
    // connection, which rules out a value that exists only in memory or in another database.
    changedRow.res_x = 1234;
    project.updateProjectorData(changedRow);
    EXPECT_EQ(
        RawDb(sitePath, kTestDatabaseKey, false).value("select res_x from projector where num=0"), "1234");
}

// Another program holding the database's write lock: the save fails with the database and the reason
// named, and leaves the project file, the database and the unsaved-changes flag as they were.
TEST_F(ProjectDatabase, ASaveUnderAnotherProgramsLockFailsAndKeepsBothFiles)
{
    ShortBusyWait wait;
    const QString file = makeProject(QStringLiteral("hall"), { 0, 1 });
    SorelProject2d project;
    ASSERT_TRUE(project.load(file));
    const QString db = project.databasePath();
    // The edit gives the save something to write; gamma belongs to the project file, so a save
    // that went through would change its bytes.
    project.setGamma(1.7);
    ASSERT_TRUE(project.isModified());
    const QByteArray fileBefore = bytesOf(file);
    const QByteArray dbBefore = bytesOf(db);

    {
        // The other connection lives only in this block. Leaving it ends the transaction and frees
        // the database for the save below.
        RawDb otherProgram(db, kTestDatabaseKey, false);
        ASSERT_EQ(otherProgram.exec("BEGIN EXCLUSIVE"), 0);
        MessageCatcher messages;
        EXPECT_FALSE(project.save(file));
        EXPECT_EQ(project.saveFailure(),
            QStringLiteral("The project database %1 could not be written: database is locked").arg(db));
        EXPECT_TRUE(messages.contains("sorel.project", QStringLiteral("couldn't save the database")));
        EXPECT_TRUE(project.isModified());
        // The project file must be unchanged although only the database is locked: writing it
        // without the database would leave the two out of step.
        EXPECT_EQ(bytesOf(file), fileBefore);
        EXPECT_EQ(bytesOf(db), dbBefore);
    }
    // The wildcard would also match a temporary or backup file named after the project file, so
    // exactly one entry means that the failed save left nothing beside it.
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath()).entryList({ QStringLiteral("config.hvlconfig*") }),
        QStringList { QStringLiteral("config.hvlconfig") });

    // Once the lock is gone the same save goes through.
    EXPECT_TRUE(project.save(file));
    // A successful save clears the text of the earlier failure.
    EXPECT_TRUE(project.saveFailure().isEmpty());
    EXPECT_FALSE(project.isModified());
    // The bytes differ now, which also shows that the earlier comparison could have noticed a
    // write.
    EXPECT_NE(bytesOf(file), fileBefore);
}
