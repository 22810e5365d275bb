/*
 * Sets up a throwaway project database for each test and supplies helpers to fill and compare
 * databases. The usual path is to seed rows through the public API, dump the tables through an
 * independent raw connection, run the call under test and compare the dumps.
 */
#include "DbTestSupport.h"

#include <QDir>

#include <sqlite3.h>

const char* const kTestKey = "(1357924680)";

// The folder must exist before settings and database are placed in it, and the key is written to
// the settings before the file is created.
void DatabaseTest::SetUp()
{
    folder = makeTempDir();
    isolateSettings(folder, QString::fromLatin1(kTestKey));
    dbPath = path("project.db");
    ASSERT_TRUE(database.create(dbPath));
}

void DatabaseTest::TearDown()
{
    // Destroys the database object before its folder is removed. The reference named database
    // dangles from here on.
    holder.reset();
    QDir(folder).removeRecursively();
}

QString DatabaseTest::path(const QString& name) const
{
    return folder + "/" + name;
}

void DatabaseTest::reopen()
{
    ASSERT_TRUE(database.open(dbPath));
}

void addProjector(DbSqlite3& database, int num, const std::string& name)
{
    ProjectorData projector;
    projector.num = num;
    projector.name = name;
    projector.channel = num;
    projector.ip = "127.0.0.1";
    ASSERT_TRUE(database.insertProjectorData(&projector));
}

// A table t with one row (1, x) becomes "t:1|x|;" and a line break. Ordering by name and rowid
// makes equal contents give equal text.
std::string tableDump(RawDb& raw)
{
    std::string dump;
    // iffMarkers only ever holds the seeded list.
    for (const auto& table : raw.rows("select name from sqlite_master where type='table' and name not like "
                                      "'sqlite_%' and name != 'iffMarkers' order by name")) {
        dump += table[0] + ":";
        for (const auto& row : raw.rows("select * from \"" + table[0] + "\" order by rowid")) {
            for (const std::string& cell : row)
                dump += cell + "|";
            dump += ";";
        }
        dump += "\n";
    }
    return dump;
}

void seedEveryWriterTable(DbSqlite3& db)
{
    // The projector goes in first, because the rows below belong to projector 0.
    addProjector(db, 0);
    db.setPoints(0, 0, { 5 }, { cv::Vec2d(1, 2) });
    db.setTarvikPoints(0, 0, { 5 }, { cv::Vec2d(1, 2) });
    db.setGray(0, { 5 }, { cv::Vec2i(3, 4) }, false);
    db.setGray(0, { 5 }, { cv::Vec2i(3, 4) }, true);
    db.setCoords(0, { 5 }, { { 1, 2, 3 } }, { 0.5 });
    db.setTarvikCoords(0, { 5 }, { { 1, 2, 3 } }, { 0.5 }, 3);
    db.setTriangles(0, { { 5, 6, 7 } }, { { 1, 2, 3 } }, { { 4, 5, 6 } }, { { 7, 8, 9 } });
    db.addPosition(0, { true }, { 0 }, false);
    db.addPosition(0, { true }, { 0 }, true);
    db.setCal(0, cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "cam", false);
    db.setControlPoints({ { 5, 1, 2, 3, "five", false } });
    Marker marker;
    marker.code = 5;
    marker.pos = 0;
    marker.camera_id = "cam";
    marker.flag = true;
    db.updateMarkers({ { 5, marker } }, false);
    for (int channel = 0; channel < 2; ++channel) {
        auto output = std::make_shared<OscMultiData>();
        output->projector = 0;
        output->channel = channel;
        db.insertOscMultiData(output);
    }
}

// Turns "CREATE TABLE IF NOT EXISTS ocv(" into "CREATE TABLE ocv(" and leaves the rest of the text
// untouched, so it can be compared with sqlite_master character by character. A statement with
// none of the known beginnings comes back unchanged.
std::string storedSchemaForm(std::string statement)
{
    // rfind with position 0 tests for a prefix without searching the rest.
    for (const std::string prefix : { "CREATE  TABLE IF NOT EXISTS ", "CREATE TABLE IF NOT EXISTS " })
        if (statement.rfind(prefix, 0) == 0)
            return "CREATE TABLE " + statement.substr(prefix.size());
    for (const std::string kind : { "INDEX", "TRIGGER" }) {
        const std::string prefix = "CREATE " + kind + " IF NOT EXISTS ";
        if (statement.rfind(prefix, 0) == 0)
            return "CREATE " + kind + " " + statement.substr(prefix.size());
    }
    return statement;
}
