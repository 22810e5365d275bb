/*
 * Drives DbSqlite3 against real files in a test folder and checks the results from outside, mostly
 * with RawDb, a second connection that takes the key directly. The fixture hands each test an open
 * database; resetting its holder closes that database first, so what is then read comes from the
 * finished file. The first half covers keys, opening, creating, closing and saving, and expects a
 * failed open to leave a null handle, a false open flag and a logged message. The later tests feed
 * the writers lists of unequal length and the readers damaged rows, and compare table contents and
 * warnings before and after.
 */
#include "DbTestSupport.h"

#include "core/database/DbSchema.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <sqlite3.h>

#include <functional>

namespace {

// The table, index or trigger a create statement makes, read from its text.
std::string objectName(const std::string& statement)
{
    // Position 7 is the first character after "CREATE ", so the search finds the space behind the
    // object kind. For "CREATE TABLE points(code" that space is at 12, the name starts at 13, the
    // bracket is at 19, and the six characters between are "points". The kind must be a single
    // word: "CREATE UNIQUE INDEX" would yield "INDEX".
    const std::string stored = storedSchemaForm(statement);
    const size_t start = stored.find(' ', 7) + 1; // after "CREATE TABLE" / "INDEX" / "TRIGGER"
    const size_t end = stored.find_first_of(" (", start);
    return stored.substr(start, end - start);
}

// Returns at most 16 bytes, the length of the SQLite header string. A file that can't be opened
// gives an empty array, so callers have to check the size as well as the content.
QByteArray fileStart(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.read(16);
}

} // namespace

using ConnectionTest = DatabaseTest;

TEST_F(ConnectionTest, IndependentReaderFindsEverySchemaStatementUnderTheKey)
{
    holder.reset(); // closed and compacted
    RawDb raw(dbPath, kTestKey, false);
    ASSERT_EQ(raw.open(), SQLITE_OK);
    int code = -1;
    // SQLite's own objects, such as automatic indexes, are filtered out because no schema
    // statement declares them and they would upset the count below.
    const auto objects
        = raw.rows("select name, sql from sqlite_master where name not like 'sqlite_%'", &code);
    ASSERT_EQ(code, SQLITE_OK);
    std::map<std::string, std::string> stored;
    for (const auto& row : objects)
        stored[row[0]] = row[1];
    // The loop shows that every declared object exists; only this count shows that the file holds
    // no further ones.
    EXPECT_EQ(stored.size(), DbSchema::statements().size());
    for (const DbSchema::Statement& statement : DbSchema::statements()) {
        EXPECT_EQ(objectName(statement.sql), statement.name);
        ASSERT_TRUE(stored.count(statement.name)) << statement.name;
        // SQLite rewrites the start of a create statement when it stores it, so the declared text
        // has to go through the same normal form before the two can be equal.
        EXPECT_EQ(stored[statement.name], storedSchemaForm(statement.sql)) << statement.name;
        EXPECT_EQ(DbSchema::sql(statement.name), statement.sql);
    }
    EXPECT_EQ(DbSchema::sql("no such table"), nullptr);
}

TEST_F(ConnectionTest, FileIsUnreadableWithoutOrWithAnotherKey)
{
    holder.reset();
    // The explicit length keeps the terminating zero, which is the sixteenth byte of the header.
    // Without it the array would end at 15 bytes, differ from any 16-byte read and let this check
    // pass even for a plain file.
    EXPECT_NE(fileStart(dbPath), QByteArray("SQLite format 3\0", 16));
    // An empty read would also differ from the header, so the size proves that there really were
    // bytes to compare.
    EXPECT_EQ(fileStart(dbPath).size(), 16);

    for (const std::string& key :
        { std::string(), std::string("(0000000000)"), std::string("(1357924681)") }) {
        RawDb raw(dbPath, key, false);
        // SQLite touches the file only when something is read, so a bad key shows up at the first
        // select and not at open. Starting from SQLITE_OK means that a call which never set the
        // code would fail the test.
        int code = SQLITE_OK;
        raw.rows("select count(*) from sqlite_master", &code);
        EXPECT_EQ(code, SQLITE_NOTADB) << "key '" << key << "'";
    }
}

TEST_F(ConnectionTest, KeyComesFromTheSetting)
{
    holder.reset();
    // Written before either DbSqlite3 object exists, so the test holds whether the key is read in
    // the constructor or at create and open.
    QSettings().setValue("databaseKey", "(2468013579)");
    const QString other = path("other.db");
    {
        // The inner scope destroys the writer before the raw reader opens the same file.
        DbSqlite3 db;
        ASSERT_TRUE(db.create(other));
    }
    RawDb raw(other, "(2468013579)", false);
    // Getting the seeded row count back through the literal key shows that the file was encrypted
    // with the value from the settings.
    EXPECT_EQ(raw.value("select count(*) from iffMarkers"), "217");

    // The first file was written under the test key and stays closed to the new one.
    DbSqlite3 db;
    MessageCatcher err;
    EXPECT_FALSE(db.open(dbPath));
    EXPECT_FALSE(db.isOpen);
    EXPECT_EQ(db.db, nullptr);
    EXPECT_TRUE(err.contains("sorel.database", "Open database failed: wrong key or database not encrypted"));
}

TEST_F(ConnectionTest, KeyNeverAppearsInMessages)
{
    holder.reset();
    MessageCatcher messages;
    {
        QFile plain(path("plain.db"));
        plain.open(QIODevice::WriteOnly);
        // Gives the open and create calls an existing file with readable but meaningless content,
        // a different failure path from the missing file and the missing folder below.
        plain.write("not a database at all, just some text that is long enough");
    }
    DbSqlite3 db;
    EXPECT_FALSE(db.open(path("plain.db")));
    EXPECT_FALSE(db.create(path("plain.db")));
    EXPECT_FALSE(db.open(path("missing.db")));
    EXPECT_FALSE(db.create(path("no/such/folder/x.db")));
    // One message for each of the four failing calls. The exact count also keeps the search below
    // from passing merely because nothing was logged.
    EXPECT_EQ(messages.count("Open database failed"), 4);
    for (const QString& message : messages.messages())
        EXPECT_FALSE(message.contains("1357924680")) << message.toStdString();
}

TEST_F(ConnectionTest, PlainSqliteFileIsRefused)
{
    holder.reset();
    const QString plain = path("plain.db");
    {
        RawDb raw(plain, std::string());
        // Builds a well-formed database with a table and a row, so the refusal can only come from
        // the absent encryption and not from broken content.
        ASSERT_EQ(raw.exec("create table t(a); insert into t values(1);"), SQLITE_OK);
    }
    DbSqlite3 db;
    MessageCatcher err;
    EXPECT_FALSE(db.open(plain));
    EXPECT_FALSE(db.isOpen);
    // Comparing the whole list, rather than searching it, also proves that no second message was
    // logged.
    EXPECT_EQ(err.messages(), QStringList({ "Open database failed: wrong key or database not encrypted" }));
}

// Regression: a failed create printed its message twice, once from the keyed open and once itself.
TEST_F(ConnectionTest, FailedCreateReportsOnceThroughTheDatabaseCategory)
{
    DbSqlite3 db;
    MessageCatcher messages;
    EXPECT_FALSE(db.create(path("no/such/folder/x.db")));
    const auto caught = messages.caught();
    // Has to be an assertion that stops the test, because the checks below index the first
    // element.
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].category, "sorel.database");
    EXPECT_EQ(caught[0].type, QtWarningMsg);
    EXPECT_TRUE(caught[0].text.startsWith("Open database failed\nresult code: -1\n"))
        << caught[0].text.toStdString();
}

// Regression: open used to create the missing file and report an empty project.
TEST_F(ConnectionTest, OpenOfMissingFileFailsAndCreatesNothing)
{
    const QString missing = path("missing.db");
    DbSqlite3 db;
    MessageCatcher err;
    EXPECT_FALSE(db.open(missing));
    EXPECT_FALSE(db.isOpen);
    EXPECT_EQ(db.db, nullptr);
    // SQLite's default open mode creates a missing file, so a failed return value alone would not
    // prove that the folder was left untouched.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(err.contains("sorel.database", "Open database failed: no database file at"));
}

TEST_F(ConnectionTest, FreshDatabaseHoldsTheCodeMarkerList)
{
    const std::vector<int>& codes = DbSqlite3::codeMarkers();
    ASSERT_EQ(codes.size(), 217u);
    EXPECT_EQ(codes.front(), 32);
    EXPECT_EQ(codes.back(), 969);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));

    holder.reset();
    RawDb raw(dbPath, kTestKey, false);
    // Ordering by id lines row i up with codes[i]. Ids start at 1, so row 0 is id 1 with code 32
    // and row 216 is id 217 with code 969.
    const auto rows = raw.rows("select id, code, refIdx, refCode from iffMarkers order by id");
    ASSERT_EQ(rows.size(), 217u);
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        EXPECT_EQ(rows[i][1], std::to_string(codes[i]));
        EXPECT_EQ(rows[i][2], "NULL");
        EXPECT_EQ(rows[i][3], "NULL");
    }
}

// Regression: create on an existing file appended the 217 codes a second time.
TEST_F(ConnectionTest, CreateOnExistingFileKeepsRowsAndSeedsOnce)
{
    // This row goes in before the second create, which runs on the path that is already open; its
    // survival shows that the tables were not rebuilt. A repeated seed would give 434 markers
    // instead of 217.
    addProjector(database, 4, "kept");
    ASSERT_TRUE(database.create(dbPath));
    EXPECT_EQ(database.getProjectorCount(), 1);
    holder.reset();
    RawDb raw(dbPath, kTestKey, false);
    EXPECT_EQ(raw.value("select count(*) from iffMarkers"), "217");
}

TEST_F(ConnectionTest, OpenOfSecondFileClosesTheFirst)
{
    addProjector(database, 1);
    const QString second = path("second.db");
    {
        DbSqlite3 other;
        ASSERT_TRUE(other.create(second));
    }
    ASSERT_TRUE(database.open(second));
    // The first file holds one projector, so a zero here shows that queries now go to the second
    // file.
    EXPECT_EQ(database.getProjectorCount(), 0);
    // The first file is free: another connection can write it at once.
    RawDb raw(dbPath, kTestKey, false);
    // If the old connection still held a lock, this insert would return SQLITE_BUSY.
    EXPECT_EQ(raw.exec("insert into globals(key) values('x')"), SQLITE_OK);
    EXPECT_EQ(raw.value("select count(*) from projector"), "1");
}

TEST_F(ConnectionTest, CloseCompactsTheFile)
{
    std::vector<unsigned long> codes(20000);
    std::vector<cv::Vec2d> points(20000, cv::Vec2d(1.5, 2.5));
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = i;
    // Writes 20000 points and deletes them again. By default SQLite keeps the emptied pages in the
    // file for reuse, so the size taken next is still that of the full table and only the
    // compaction on close can bring it below half.
    database.setPoints(0, 0, codes, points);
    database.deletePoints(0, false);
    const qint64 before = QFileInfo(dbPath).size();
    holder.reset();
    EXPECT_LT(QFileInfo(dbPath).size(), before / 2);
}

TEST_F(ConnectionTest, SaveOfFileDatabaseChangesNothing)
{
    addProjector(database, 1);
    const QString copy = path("copy.db");
    // For a database that lives in a file, save reports success but makes no copy, whether it is
    // given a foreign path or its own. Callers must not take the true result to mean that the
    // target exists.
    EXPECT_TRUE(database.save(copy));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(database.save(dbPath));

    // An object that was never opened has nothing to save, and this is the case in which save
    // returns false and logs.
    DbSqlite3 closed;
    MessageCatcher err;
    EXPECT_FALSE(closed.save(copy));
    EXPECT_TRUE(err.contains("sorel.database", "Save database failed\nresult code: "));
}

TEST_F(ConnectionTest, LoadOrSaveDbCopiesAMemoryDatabaseBothWays)
{
    sqlite3* memory = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
    sqlite3_exec(memory, "create table t(a); insert into t values(42);", nullptr, nullptr, nullptr);
    const QString file = path("plain-copy.db");
    // The last argument sets the direction: 1 copies from the memory database into the file, 0
    // copies from the file into the memory database, as in the second call below.
    EXPECT_EQ(loadOrSaveDb(memory, file.toUtf8().constData(), 1), SQLITE_OK);
    // Closing the source first means that the 42 read later can only have come through the file.
    sqlite3_close(memory);
    {
        RawDb raw(file, std::string(), false);
        EXPECT_EQ(raw.value("select a from t"), "42");
    }
    sqlite3* loaded = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &loaded), SQLITE_OK);
    EXPECT_EQ(loadOrSaveDb(loaded, file.toUtf8().constData(), 0), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(loaded, "select a from t", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 42);
    // A statement must be finalized before its connection is closed, otherwise sqlite3_close
    // returns SQLITE_BUSY and leaves the connection open.
    sqlite3_finalize(statement);
    sqlite3_close(loaded);
}

TEST(DbSqlite3Errors, ErrorDbLogsSqliteTextForFailuresOnly)
{
    MessageCatcher messages;
    // True means that there was an error. SQLITE_OK gives false and logs nothing, so callers can
    // pass any result code straight in.
    EXPECT_FALSE(DbSqlite3::errorDB(SQLITE_OK));
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(DbSqlite3::errorDB(SQLITE_CONSTRAINT));
    EXPECT_TRUE(DbSqlite3::errorDB(SQLITE_MISMATCH));
    ASSERT_EQ(messages.messages().size(), 2);
    EXPECT_EQ(messages.messages()[0], "constraint failed");
    EXPECT_EQ(messages.messages()[1], "datatype mismatch");
    for (const CaughtMessage& m : messages.caught()) {
        // These are logged as critical, while the failed create and the unequal lists in this
        // suite are logged as warnings.
        EXPECT_EQ(m.type, QtCriticalMsg);
        EXPECT_EQ(m.category, "sorel.database");
    }
}

TEST(DbSqlite3Errors, FreshObjectIsClosed)
{
    DbSqlite3 db;
    EXPECT_EQ(db.db, nullptr);
    EXPECT_FALSE(db.isOpen);
    EXPECT_FALSE(db.coordsCacheValid);
    EXPECT_FALSE(db.tarvikCoordsCacheValid);
    // Asking a closed object for a count must give 0 and not touch the null handle.
    EXPECT_EQ(db.getPositionsCount(false), 0);
}

namespace {

// One writer call with mismatched lists. The call name and the lengths text are put into the
// expected warning, for example "setPoints: lists of unequal length (codes 2, points 1), nothing
// written", so they have to match the writer's own wording and order.
struct UnequalListsCase
{
    const char* call;
    const char* lengths;
    std::function<void(DbSqlite3&)> run;
};

} // namespace

// Regression: the second list was indexed by the first one's length and read past its end.
TEST_F(ConnectionTest, ParallelListsOfUnequalLengthWriteNothing)
{
    using P3 = amath::Avec3<double>;
    // With rows already in the tables, a writer that deletes or overwrites before it checks the
    // lengths shows up in the dump too, not only one that inserts.
    seedEveryWriterTable(database);
    const std::vector<UnequalListsCase> cases = {
        { "setPoints", "codes 2, points 1",
            [](DbSqlite3& db) {
                db.setPoints(0, 0, { 1, 2 }, { cv::Vec2d(1, 1) });
            } },
        { "setTarvikPoints", "codes 1, points 2",
            [](DbSqlite3& db) {
                db.setTarvikPoints(0, 0, { 1 }, { cv::Vec2d(1, 1), cv::Vec2d(2, 2) });
            } },
        { "setGray", "codes 3, points 2",
            [](DbSqlite3& db) {
                db.setGray(0, { 1, 2, 3 }, { cv::Vec2i(1, 1), cv::Vec2i(2, 2) }, true);
            } },
        { "setCoords", "codes 1, points 1, errors 0",
            [](DbSqlite3& db) { db.setCoords(0, { 1 }, { P3(1, 1, 1) }, {}); } },
        { "setTarvikCoords", "codes 2, points 1, errors 2",
            [](DbSqlite3& db) {
                db.setTarvikCoords(0, { 1, 2 }, { P3(1, 1, 1) }, { 0, 0 }, 1);
            } },
        { "updateCoords", "codes 1, points 2",
            [](DbSqlite3& db) {
                db.updateCoords({ 5 }, { P3(9, 9, 9), P3(8, 8, 8) }, false);
            } },
        { "setTriangles", "corners 1, p0 1, p1 0, p2 1",
            [](DbSqlite3& db) {
                db.setTriangles(0, { { 1, 2, 3 } }, { P3() }, {}, { P3() });
            } },
        { "updateTriangles", "ids 2, p0 2, p1 2, p2 1",
            [](DbSqlite3& db) {
                std::vector<unsigned long> ids = { 1, 2 };
                std::vector<P3> two(2), one(1);
                db.updateTriangles(ids, two, two, one);
            } },
        { "addPosition", "active 2, database 1",
            [](DbSqlite3& db) {
                db.addPosition(3, { true, true }, { 1 }, false);
            } },
        { "updatePosition", "active 1, database 0",
            [](DbSqlite3& db) {
                db.updatePosition(0, std::vector<bool> { false }, std::vector<int>(), true);
            } },
    };
    RawDb raw(dbPath, kTestKey, false);
    for (const UnequalListsCase& c : cases) {
        const std::string before = tableDump(raw);
        // Created anew for each case, so the count of one below belongs to this call alone.
        MessageCatcher messages;
        c.run(database);
        EXPECT_EQ(tableDump(raw), before) << c.call;
        const auto caught = messages.caught();
        ASSERT_EQ(caught.size(), 1u) << c.call;
        EXPECT_EQ(caught[0].type, QtWarningMsg) << c.call;
        EXPECT_EQ(caught[0].category, "sorel.database") << c.call;
        EXPECT_EQ(caught[0].text,
            QStringLiteral("%1: lists of unequal length (%2), nothing written").arg(c.call, c.lengths));
    }
}

// Regression: a file of zero or one byte opened as an empty project and was rewritten with the
// whole layout.
TEST_F(ConnectionTest, OpenRefusesAFileThatHoldsNoDatabaseAndLeavesItAsItWas)
{
    // The last content is built by length, since a zero byte given as a string literal would come
    // out as an empty array. The empty file matters most: SQLite itself accepts a file of zero
    // bytes as a valid empty database, so the refusal has to come from open.
    for (const QByteArray& content : { QByteArray(), QByteArray("x"), QByteArray(1, '\0') }) {
        const QString file = path("tiny.db");
        {
            QFile tiny(file);
            // The path is the same in each round, so the previous content has to be cut off first.
            ASSERT_TRUE(tiny.open(QIODevice::WriteOnly | QIODevice::Truncate));
            tiny.write(content);
        }
        DbSqlite3 db;
        MessageCatcher err;
        EXPECT_FALSE(db.open(file)) << content.size();
        EXPECT_FALSE(db.isOpen);
        EXPECT_EQ(db.db, nullptr);
        EXPECT_TRUE(err.contains("sorel.database", "Open database failed: no database in "))
            << err.messages().join(" / ").toStdString();
        QFile check(file);
        ASSERT_TRUE(check.open(QIODevice::ReadOnly));
        EXPECT_EQ(check.readAll(), content);
    }
}

namespace {

// A reader and the row a damaged file gives it: its code is a real, a text or NULL.
struct DamagedCodeCase
{
    // Used three times: as the table the case damages, as the start of the expected warning and as
    // the target of the clean-up delete.
    const char* table;
    const char* insert;
    std::function<size_t(DbSqlite3&)> read; // how many rows the reader returned
};

} // namespace

// Regression: code cells were cast to unsigned long whatever their type (a real beyond the range is
// undefined behaviour, a text read its leading digits).
TEST_F(ConnectionTest, ReadersSkipRowsWhoseCodeIsNoIntegerWithOneWarning)
{
    seedEveryWriterTable(database);
    // The values stay non-integers even in a column with integer affinity: 2.5 has a fraction,
    // '7a' is no number, and 1e19 lies above the 64-bit limit of about 9.22e18. Each case adds
    // exactly two such rows, which is the number the warning must name.
    const std::vector<DamagedCodeCase> cases = {
        { "points", "insert into points(code,projector,pos,x,y) values (1e300,0,0,1,1),('abc',0,0,1,1)",
            [](DbSqlite3& db) {
                std::vector<unsigned long> codes;
                std::vector<amath::Avec2<double>> points;
                db.getPoints(0, codes, points);
                return codes.size();
            } },
        { "points", "insert into points(code,projector,pos,x,y) values (-1e300,0,0,1,1),(2.5,0,0,1,1)",
            [](DbSqlite3& db) {
                std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
                db.getAllProjectorPoints(0, sightings);
                // The map is keyed by code, so this counts distinct codes and not rows.
                return sightings.size();
            } },
        { "tarvikPoints",
            "insert into tarvikPoints(code,projector,pos,x,y) values (NULL,0,0,1,1),(0.5,0,0,1,1)",
            [](DbSqlite3& db) {
                std::vector<unsigned long> codes;
                std::vector<cv::Vec2d> points;
                db.getTarvikPoints(0, 0, codes, points);
                return codes.size();
            } },
        { "gray", "insert into gray(code,projector,x,y) values (1e19,0,1,1),('x',0,1,1)",
            [](DbSqlite3& db) {
                std::vector<unsigned long> codes;
                std::vector<amath::Avec2<int>> points;
                db.getGray(0, codes, points, false);
                return codes.size();
            } },
        { "coords", "insert into coords(code,projector,x,y,z) values (1e300,0,1,1,1),('7a',0,1,1,1)",
            [](DbSqlite3& db) {
                std::vector<unsigned long> codes;
                std::vector<amath::Avec3<double>> points;
                std::vector<double> errors;
                std::vector<std::string> names;
                db.getCoords(0, codes, points, errors, names, false);
                return codes.size();
            } },
        { "tarvikCoords",
            "insert into tarvikCoords(code,projector,x,y,z) values (1e300,0,1,1,1),(3.5,0,1,1,1)",
            [](DbSqlite3& db) {
                std::vector<unsigned long> codes;
                std::vector<amath::Avec3<double>> points;
                std::vector<double> errors;
                db.getTarvikCoords(0, codes, points, errors, false);
                return codes.size();
            } },
        { "triang",
            "insert into triang(projector,code0,code1,code2,p0x,p0y,p0z,p1x,p1y,p1z,p2x,p2y,p2z) values "
            "(0,1,1e300,1,0,0,0,0,0,0,0,0,0),(0,1,1,'c',0,0,0,0,0,0,0,0,0)",
            [](DbSqlite3& db) {
                // The two rows are damaged in code1 and in code2 while code0 is intact, so one bad
                // corner must be enough to drop the whole triangle.
                std::vector<amath::Svec3<unsigned long>> corners;
                std::vector<Triangle> triangles;
                db.getTriangles(0, corners, triangles);
                return corners.size();
            } },
    };
    RawDb raw(dbPath, kTestKey, false);
    for (const DamagedCodeCase& c : cases) {
        // Taken before the damage, so the expected count follows from the seeded rows and needs no
        // fixed number per table.
        const size_t intact = c.read(database);
        ASSERT_EQ(raw.exec("savepoint damage"), SQLITE_OK);
        ASSERT_EQ(raw.exec(c.insert), SQLITE_OK) << c.insert;
        // Releasing the outermost savepoint commits, which makes both rows visible to the other
        // connection at once.
        ASSERT_EQ(raw.exec("release damage"), SQLITE_OK);
        MessageCatcher messages;
        EXPECT_EQ(c.read(database), intact) << c.insert;
        ASSERT_EQ(messages.caught().size(), 1u) << c.insert;
        EXPECT_EQ(messages.caught()[0].category, "sorel.database");
        EXPECT_EQ(messages.caught()[0].text,
            QStringLiteral("%1: 2 rows skipped, their code is not an integer").arg(c.table));
        // Removes the damaged rows by type, because two cases share the points table and leftovers
        // would raise the next warning's count. For triang the pieces join to "typeof(code1) !=
        // 'integer' or typeof(code2) != 'integer'", for the others to a single test on code. A
        // NULL has the type 'null' and is caught as well.
        ASSERT_EQ(raw.exec(std::string("delete from ") + c.table + " where typeof("
                      + (c.table == std::string("triang") ? "code1) != 'integer' or typeof(code2)" : "code)")
                      + " != 'integer'"),
            SQLITE_OK);
    }
}
