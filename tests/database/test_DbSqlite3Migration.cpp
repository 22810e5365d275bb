#include "DbTestSupport.h"

#include "core/database/DbSchema.h"

#include <sqlite3.h>

#include <cmath>
#include <map>

namespace {

// An early layout: no type, name or plane columns, no tarvikgray, referenceCoords or iffMarkers, and
// osc tables without the TCP port. Reference points still sit in coords under projector -1.
const char* const kEarlyLayout = R"(
CREATE TABLE projector( id INTEGER PRIMARY KEY AUTOINCREMENT, num INTEGER NOT NULL, name TEXT NOT NULL,
  channel INTEGER NOT NULL, ip TEXT NOT NULL, port INTEGER NOT NULL, res_x INTEGER NOT NULL DEFAULT 1024,
  res_y INTEGER NOT NULL DEFAULT 768, dim_x INTEGER NOT NULL DEFAULT 30, dim_y INTEGER NOT NULL DEFAULT 20,
  transpose INTEGER NOT NULL DEFAULT 0, curvature INTEGER NOT NULL DEFAULT 0,
  ist_x_invert INTEGER NOT NULL DEFAULT 0, ist_y_invert INTEGER NOT NULL DEFAULT 0,
  soll_x_invert INTEGER NOT NULL DEFAULT 0, soll_y_invert INTEGER NOT NULL DEFAULT 0,
  v_adjust DECIMAL NOT NULL DEFAULT 0, h_adjust_factor DECIMAL NOT NULL DEFAULT 0,
  h_adjust DECIMAL NOT NULL DEFAULT 0, v_adjust_factor DECIMAL NOT NULL DEFAULT 0);
INSERT INTO projector(num,name,channel,ip,port,res_x,res_y) VALUES (0,'Left ''A''',0,'10.0.0.1',11000,1920,1080);
INSERT INTO projector(num,name,channel,ip,port,res_x,res_y) VALUES (1,'Rechts Ä',1,'10.0.0.2',11000,1280,800);
CREATE TABLE view ( id INTEGER PRIMARY KEY AUTOINCREMENT, projector INTEGER NOT NULL,
  viewpoint INTEGER NOT NULL DEFAULT 0, x DECIMAL NOT NULL DEFAULT 0, y DECIMAL NOT NULL DEFAULT 0,
  z DECIMAL NOT NULL DEFAULT 0, pitch DECIMAL NOT NULL DEFAULT 0, heading DECIMAL NOT NULL DEFAULT 0,
  roll DECIMAL NOT NULL DEFAULT 0, top DECIMAL NOT NULL DEFAULT 20, bottom DECIMAL NOT NULL DEFAULT 20,
  left DECIMAL NOT NULL DEFAULT 20, right DECIMAL NOT NULL DEFAULT 20, phi DECIMAL NOT NULL DEFAULT 0,
  kappa DECIMAL NOT NULL DEFAULT 0, theta DECIMAL NOT NULL DEFAULT 90);
INSERT INTO view(projector, x) VALUES (0, 1.5);
INSERT INTO view(projector, x) VALUES (1, 2.5);
CREATE TABLE coords ( id INTEGER PRIMARY KEY AUTOINCREMENT, code INTEGER NOT NULL, projector INTEGER NOT NULL,
  x REAL NOT NULL, y REAL NOT NULL, z REAL NOT NULL, err REAL DEFAULT 0);
INSERT INTO coords(code,projector,x,y,z,err) VALUES (10001, 0, 1, 2, 3, 0.5);
INSERT INTO coords(code,projector,x,y,z) VALUES (7, -1, 10, 20, 30);
INSERT INTO coords(code,projector,x,y,z) VALUES (8, -1, 11, 21, 31);
CREATE TABLE tarvikCoords ( id INTEGER PRIMARY KEY AUTOINCREMENT, code INTEGER NOT NULL,
  projector INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, z REAL NOT NULL, err REAL DEFAULT 0);
INSERT INTO tarvikCoords(code,projector,x,y,z) VALUES (10001, 0, 4, 5, 6);
CREATE TABLE marker ( id INTEGER PRIMARY KEY AUTOINCREMENT, code DECIMAL, camera_id TEXT NOT NULL, pos DECIMAL,
  x DECIMAL, y DECIMAL, sx DECIMAL, sy DECIMAL, mx DECIMAL, my DECIMAL, type DECIMAL);
INSERT INTO marker(code,camera_id,pos,x,y,sx,sy,mx,my,type) VALUES (5,'cam',1,100,200,10,10,NULL,NULL,2);
CREATE TABLE tarvikMarker ( id INTEGER PRIMARY KEY AUTOINCREMENT, code DECIMAL, camera_id TEXT NOT NULL,
  pos DECIMAL, x DECIMAL, y DECIMAL, sx DECIMAL, sy DECIMAL, mx DECIMAL, my DECIMAL, type DECIMAL);
INSERT INTO tarvikMarker(code,camera_id,pos,x,y,sx,sy,mx,my,type) VALUES (6,'cam',2,1,2,3,4,5.5,6.5,1);
CREATE TABLE physicalDevice ( id INTEGER PRIMARY KEY, projector INTEGER NOT NULL, left REAL, right REAL, top REAL,
  bottom REAL, pos_x REAL, pos_y REAL, pos_z REAL, heading REAL, pitch REAL, bank REAL, boxLeft REAL,
  boxRight REAL, boxTop REAL, boxBottom REAL, boxFront REAL, boxBack REAL);
INSERT INTO physicalDevice(projector, left) VALUES (0, 45);
CREATE TABLE osc_single (id INTEGER PRIMARY KEY AUTOINCREMENT,projector INTEGER NOT NULL,ip TEXT NOT NULL,
  port INTEGER NOT NULL DEFAULT 11000,binary_port INTEGER NOT NULL DEFAULT 11002,channel INTEGER NOT NULL DEFAULT 0,
  res_x INTEGER NOT NULL DEFAULT -1,res_y INTEGER NOT NULL DEFAULT -1);
INSERT INTO osc_single(projector, ip) VALUES (0, '10.0.0.9');
CREATE TABLE osc_multi (id INTEGER PRIMARY KEY AUTOINCREMENT,projector INTEGER NOT NULL,ip TEXT NOT NULL,
  port INTEGER NOT NULL DEFAULT 11000,binary_port INTEGER NOT NULL DEFAULT 11002,channel INTEGER NOT NULL,
  pos_x INTEGER NOT NULL DEFAULT 0,pos_y INTEGER NOT NULL DEFAULT 0,res_x INTEGER NOT NULL DEFAULT 1920,
  res_y INTEGER NOT NULL DEFAULT 1080);
INSERT INTO osc_multi(projector, ip, channel) VALUES (1, '10.0.0.8', 3);
)";

// Marker tables of the time when a measured position was required.
const char* const kStrictMarkerLayout = R"(
CREATE TABLE projector( id INTEGER PRIMARY KEY AUTOINCREMENT, num INTEGER NOT NULL, name TEXT NOT NULL,
  channel INTEGER NOT NULL, ip TEXT NOT NULL, port INTEGER NOT NULL, type TEXT NOT NULL DEFAULT "osc_single");
CREATE TABLE physicalDevice ( id INTEGER PRIMARY KEY, projector INTEGER NOT NULL);
CREATE TABLE marker ( id INTEGER PRIMARY KEY AUTOINCREMENT, code DECIMAL, camera_id TEXT NOT NULL, pos DECIMAL,
  x DECIMAL, y DECIMAL, sx DECIMAL, sy DECIMAL, mx DECIMAL NOT NULL, my DECIMAL NOT NULL, type DECIMAL,
  name TEXT NOT NULL DEFAULT "");
INSERT INTO marker(id,code,camera_id,pos,x,y,sx,sy,mx,my,type,name)
  VALUES (17, 5, 'cam "one"', 1, 100, 200, 10, 12, 123.456789012, 0.5, 2, 'it''s Ø');
INSERT INTO marker(id,code,camera_id,pos,x,y,sx,sy,mx,my,type,name)
  VALUES (9, NULL, 'cam2', 3, NULL, 4, 5, 6, 7, 8, 1, '');
INSERT INTO marker(id,code,camera_id,pos,x,y,sx,sy,mx,my,type,name)
  VALUES (30, 11, 'cam', 1, 1, 2, 3, 4, 1e-3, 2e6, 3, 'last');
CREATE TABLE tarvikMarker ( id INTEGER PRIMARY KEY AUTOINCREMENT, code DECIMAL, camera_id TEXT NOT NULL,
  pos DECIMAL, x DECIMAL, y DECIMAL, sx DECIMAL, sy DECIMAL, mx DECIMAL NOT NULL, my DECIMAL NOT NULL,
  type DECIMAL, name TEXT NOT NULL DEFAULT "");
INSERT INTO tarvikMarker(code,camera_id,pos,x,y,sx,sy,mx,my,type,name) VALUES (6,'cam',2,1,2,3,4,5.25,6.75,1,'t');
)";

const char* const kReferenceWithoutNewPoint = R"(
CREATE TABLE physicalDevice ( id INTEGER PRIMARY KEY, projector INTEGER NOT NULL);
CREATE TABLE referenceCoords ( id INTEGER PRIMARY KEY AUTOINCREMENT, coordGroup INTEGER NOT NULL DEFAULT 1,
  code INTEGER, x REAL NOT NULL DEFAULT 0, y REAL NOT NULL DEFAULT 0, z REAL NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT "");
INSERT INTO referenceCoords(code,x,y,z,name) VALUES (3, 1.25, 2.5, 3.75, 'pillar');
INSERT INTO referenceCoords(code,x,y,z,name) VALUES (4, -1, -2, -3, '');
)";

const char* const kDeviceWithoutProjector = R"(
CREATE TABLE physicalDevice ( id INTEGER PRIMARY KEY, left REAL, right REAL);
INSERT INTO physicalDevice(left, right) VALUES (1, 2);
CREATE TABLE coords ( id INTEGER PRIMARY KEY AUTOINCREMENT, code INTEGER NOT NULL, projector INTEGER NOT NULL,
  x REAL NOT NULL, y REAL NOT NULL, z REAL NOT NULL, err REAL DEFAULT 0);
)";

std::string markerTableSchema(RawDb& raw, const std::string& table)
{
    return raw.value("select sql from sqlite_master where name='" + table + "'");
}

class MigrationTest : public DatabaseTest
{
protected:
    // Writes an old file with raw SQL under the test key.
    QString fixture(const char* sql)
    {
        const QString file = path(QString("old%1.db").arg(++fixtures));
        RawDb raw(file, kTestKey);
        EXPECT_EQ(raw.open(), SQLITE_OK);
        EXPECT_EQ(raw.exec(sql), SQLITE_OK) << sqlite3_errmsg(raw.handle);
        return file;
    }
    int fixtures = 0;
};

int denyMarkerInserts(void*, int action, const char* table, const char*, const char*, const char*)
{
    return action == SQLITE_INSERT && table && sqlite3_stricmp(table, "marker") == 0 ? SQLITE_DENY
                                                                                     : SQLITE_OK;
}

int installDenyingAuthorizer(sqlite3* db, char**, const sqlite3_api_routines*)
{
    sqlite3_set_authorizer(db, denyMarkerInserts, nullptr);
    return SQLITE_OK;
}

} // namespace

TEST_F(MigrationTest, EarlyLayoutGainsColumnsAndTablesAndKeepsEveryRow)
{
    const QString file = fixture(kEarlyLayout);
    MessageCatcher messages;
    ASSERT_TRUE(database.open(file));
    EXPECT_TRUE(database.isOpen);

    auto projectors = database.getProjectorsSorted("num");
    ASSERT_EQ(projectors.size(), 2u);
    EXPECT_EQ(projectors[0]->name, "Left 'A'");
    EXPECT_EQ(projectors[1]->name, "Rechts Ä");
    EXPECT_EQ(projectors[1]->res_x, 1280);
    for (ProjectorData* p : projectors) {
        EXPECT_EQ(p->type, "osc_single");
        delete p;
    }

    auto views = database.getViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_FLOAT_EQ(views[0]->x, 1.5f);
    for (ViewData* v : views) {
        EXPECT_EQ(v->nearPlane, 1000.f);
        EXPECT_EQ(v->targetPlane, 3000.f);
        EXPECT_EQ(v->farPlane, 5000.f);
        delete v;
    }

    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> errors;
    std::vector<std::string> names;
    database.getCoords(0, codes, points, errors, names, true);
    ASSERT_EQ(codes, std::vector<unsigned long>({ 10001 }));
    EXPECT_EQ(errors[0], 0.5);
    EXPECT_EQ(names, std::vector<std::string>({ "" }));
    database.getTarvikCoords(0, codes, points, errors, true);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0], amath::Avec3<double>(4, 5, 6));

    std::vector<TcontrolPoint> references;
    database.getControlPoints(references);
    ASSERT_EQ(references.size(), 2u);
    EXPECT_EQ(references[0].code, 7);
    EXPECT_EQ(references[1].x, 11);
    EXPECT_EQ(references[1].name, "");
    EXPECT_FALSE(references[1].newPoint);

    const auto markers = database.getAllMarker(false);
    ASSERT_EQ(markers.size(), 1u);
    EXPECT_EQ(markers[0].name, "");
    EXPECT_TRUE(std::isnan(markers[0].mx));
    ASSERT_EQ(database.getAllMarker(true).size(), 1u);
    EXPECT_EQ(database.getAllMarker(true)[0].mx, 5.5);

    const auto single = database.getOscSingleData(0);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0]->ip, "10.0.0.9");
    EXPECT_EQ(single[0]->binary_tcp_port, 11001);
    const auto multi = database.getOscMultiData(1);
    ASSERT_EQ(multi.size(), 1u);
    EXPECT_EQ(multi[0]->channel, 3);
    EXPECT_EQ(multi[0]->binary_tcp_port, 11001);

    holder.reset();
    RawDb raw(file, kTestKey, false);
    EXPECT_EQ(raw.value("select count(*) from iffMarkers"), "217");
    EXPECT_EQ(raw.value("select count(*) from coords"), "3"); // the old reference rows stay where they were
    EXPECT_EQ(
        raw.value("select group_concat(coordGroup || '/' || newPoint) from referenceCoords"), "1/0,1/0");
    EXPECT_EQ(raw.value("select count(*) from sqlite_master where name='tarvikgray'"), "1");
    EXPECT_EQ(raw.value("select count(*) from physicalDevice"), "1");
    EXPECT_EQ(raw.value("select left from physicalDevice"), "45.0");
}

TEST_F(MigrationTest, EarlyLayoutGainsCodeIndexesThatUpdatesByCodeUse)
{
    const QString file = fixture(kEarlyLayout);
    ASSERT_TRUE(database.open(file));
    database.updateCoords({ 10001 }, { amath::Avec3<double>(7, 8, 9) }, false);
    database.updateCoords({ 10001 }, { amath::Avec3<double>(1, 1, 1) }, true);
    holder.reset();
    RawDb raw(file, kTestKey, false);
    for (const auto& [index, table] : { std::pair<std::string, std::string>("coords_code", "coords"),
             std::pair<std::string, std::string>("tarvik_code", "tarvikCoords") }) {
        EXPECT_EQ(markerTableSchema(raw, index), storedSchemaForm(DbSchema::sql(index.c_str())));
        // The plan's detail column names the index that the writer's lookup by code takes.
        const auto plan = raw.rows("explain query plan update " + table + " set x=1,y=2,z=3 where code = 5");
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan.back().back().find("INDEX " + index), std::string::npos) << plan.back().back();
    }
    EXPECT_EQ(raw.rows("select x, y, z from coords where code = 10001"),
        std::vector<std::vector<std::string>>({ { "7.0", "8.0", "9.0" } }));
    EXPECT_EQ(raw.value("select x from tarvikCoords where code = 10001"), "1.0");
    EXPECT_EQ(raw.value("select count(*) from coords"), "3");
}

TEST_F(MigrationTest, SecondOpenOfMigratedFileChangesNothing)
{
    const QString file = fixture(kEarlyLayout);
    ASSERT_TRUE(database.open(file));
    holder.reset();
    std::vector<std::vector<std::string>> before;
    {
        RawDb raw(file, kTestKey, false);
        before = raw.rows("select name, sql from sqlite_master order by name");
    }
    {
        DbSqlite3 again;
        MessageCatcher messages;
        ASSERT_TRUE(again.open(file));
        EXPECT_TRUE(messages.messages().filter("error").isEmpty());
    }
    RawDb raw(file, kTestKey, false);
    EXPECT_EQ(raw.rows("select name, sql from sqlite_master order by name"), before);
    EXPECT_EQ(raw.value("select count(*) from iffMarkers"), "217");
    EXPECT_EQ(raw.value("select count(*) from referenceCoords"), "2");
}

TEST_F(MigrationTest, StrictMarkerTablesAreRebuiltWithTheirRows)
{
    const QString file = fixture(kStrictMarkerLayout);
    ASSERT_TRUE(database.open(file));
    const auto markers = database.getAllMarker(false);
    ASSERT_EQ(markers.size(), 3u);
    // Read order of the old table is its rowid order: 9, 17, 30.
    EXPECT_EQ(markers[0].code, 0); // NULL code
    EXPECT_EQ(markers[0].x, 0); // NULL x
    EXPECT_EQ(markers[0].camera_id, "cam2");
    EXPECT_EQ(markers[1].camera_id, "cam \"one\"");
    EXPECT_EQ(markers[1].name, "it's Ø");
    EXPECT_EQ(markers[1].mx, 123.456789);
    EXPECT_EQ(markers[1].my, 0.5);
    EXPECT_EQ(markers[1].sy, 12);
    EXPECT_EQ(markers[2].mx, 0.001);
    EXPECT_EQ(markers[2].my, 2e6);
    ASSERT_EQ(database.getAllMarker(true).size(), 1u);
    EXPECT_EQ(database.getAllMarker(true)[0].my, 6.75);

    holder.reset();
    RawDb raw(file, kTestKey, false);
    EXPECT_EQ(markerTableSchema(raw, "marker"), storedSchemaForm(DbSchema::sql("marker")));
    EXPECT_EQ(markerTableSchema(raw, "tarvikMarker"), storedSchemaForm(DbSchema::sql("tarvikMarker")));
    EXPECT_EQ(raw.value("select group_concat(id) from marker"), "1,2,3");
    EXPECT_EQ(raw.value("select group_concat(code) from marker"), "0,5,11");
}

// Regression: the rebuild dropped the table and wrote the rows back one commit each, so a failure
// half-way lost the rows that were not yet written.
TEST_F(MigrationTest, FailedMarkerRebuildLeavesTheOldTableAndTheObjectClosed)
{
    const QString file = fixture(kStrictMarkerLayout);
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(installDenyingAuthorizer)), SQLITE_OK);
    bool opened = true;
    MessageCatcher err;
    opened = database.open(file);
    EXPECT_TRUE(err.contains("authorization denied")); // the rows were being written back
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installDenyingAuthorizer));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(database.isOpen);
    EXPECT_EQ(database.db, nullptr);
    EXPECT_TRUE(err.contains("sorel.database", "Unable to automigrate database"));
    {
        RawDb raw(file, kTestKey, false);
        EXPECT_NE(markerTableSchema(raw, "marker").find("mx DECIMAL NOT NULL"), std::string::npos);
        EXPECT_EQ(raw.value("select group_concat(id) from marker"), "9,17,30");
        EXPECT_EQ(raw.value("select name from marker where id=17"), "it's Ø");
    }
    ASSERT_TRUE(database.open(file));
    EXPECT_EQ(database.getAllMarker(false).size(), 3u);
}

TEST_F(MigrationTest, ReferencePointsGainNewPoint)
{
    const QString file = fixture(kReferenceWithoutNewPoint);
    ASSERT_TRUE(database.open(file));
    std::vector<TcontrolPoint> points;
    database.getControlPoints(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].name, "pillar");
    EXPECT_EQ(points[0].z, 3.75);
    EXPECT_FALSE(points[0].newPoint);
    EXPECT_EQ(points[1].x, -1);
}

TEST_F(MigrationTest, DeviceTableWithoutProjectorCannotBeMigrated)
{
    const QString file = fixture(kDeviceWithoutProjector);
    MessageCatcher err;
    EXPECT_FALSE(database.open(file));
    EXPECT_FALSE(database.isOpen);
    EXPECT_EQ(database.db, nullptr);
    EXPECT_EQ(err.messages(),
        QStringList({ "Incompatible database\nprojector column in physicalDevice table missing\nUnable to "
                      "automigrate database" }));
    RawDb raw(file, kTestKey, false);
    EXPECT_EQ(raw.value("select count(*) from physicalDevice"), "1");
    // The steps before the failing one stay done.
    EXPECT_EQ(raw.value("select count(*) from pragma_table_info('coords') where name='name'"), "1");
}

// A file of the layout before the cell indexes and the kept dot counts: today's layout without them,
// its rows written afterwards by raw SQL, so nothing counted them.
TEST_F(MigrationTest, FileWithoutCellIndexesGainsThemAndItsDotCountsAndKeepsItsRows)
{
    const QString file = path("cells.db");
    {
        DbSqlite3 made;
        ASSERT_TRUE(made.create(file));
    }
    {
        RawDb raw(file, kTestKey, false);
        for (const char* drop : { "trigger points_counted", "trigger points_uncounted",
                 "trigger points_recounted", "trigger tarvikPoints_counted", "trigger tarvikPoints_uncounted",
                 "trigger tarvikPoints_recounted", "table pointCounts", "table tarvikPointCounts",
                 "index points_cell", "index tarvikPoints_cell", "index positions_position",
                 "index tarvikPositions_position", "index cal_pos", "index tarvikcal_pos" })
            ASSERT_EQ(raw.exec(std::string("drop ") + drop), SQLITE_OK) << drop;
        ASSERT_EQ(
            raw.exec("insert into points(code,projector,pos,x,y) values (1,0,1,1,1),(2,0,1,2,2),"
                     "(3,0,1,3,3),(1,1,1,4,4),(2,1,1,5,5),(1,0,4,6,6);"
                     "insert into tarvikPoints(code,projector,pos,x,y) values (1,2,3,1,1),(2,2,3,2,2);"
                     "insert into positions(position,projector,database,active) values (1,0,0,1),(1,1,0,0);"
                     "insert into tarvikPositions(position,projector,database,active) values (3,2,0,1);"
                     "insert into cal(pos,tx,camera_id) values (1,5,'cam'),(4,6,'cam');"
                     "insert into tarvikcal(pos,tx,camera_id) values (3,7,'cam')"),
            SQLITE_OK)
            << sqlite3_errmsg(raw.handle);
    }
    ASSERT_TRUE(database.open(file));
    using Counts = std::map<std::pair<int, int>, int>;
    EXPECT_EQ(database.getNumberOfPointsPerPosition(false),
        (Counts { { { 0, 1 }, 3 }, { { 1, 1 }, 2 }, { { 0, 4 }, 1 } }));
    EXPECT_EQ(database.getNumberOfPointsPerPosition(true), (Counts { { { 2, 3 }, 2 } }));
    // Counted on from here: two more dots of projector 1, position 4 gone.
    database.setPoints(1, 1, { 3, 4 }, { cv::Vec2d(1, 1), cv::Vec2d(2, 2) });
    database.deletePoints(4, false);
    EXPECT_EQ(database.getNumberOfPointsPerPosition(false), (Counts { { { 0, 1 }, 3 }, { { 1, 1 }, 4 } }));
    holder.reset();

    RawDb raw(file, kTestKey, false);
    struct Read
    {
        const char* index;
        const char* query;
    };
    for (const Read& read :
        { Read { "points_cell", "select code,x,y from points where projector=1 and pos=1" },
            Read { "tarvikPoints_cell", "SELECT code,x,y FROM tarvikPoints where projector=2 and pos=3" },
            Read { "positions_position", "SELECT projector,database,active FROM positions where position=1" },
            Read { "tarvikPositions_position",
                "SELECT projector,database,active FROM tarvikPositions where position=3" },
            Read { "cal_pos", "SELECT tx,camera_id FROM cal where pos=1" },
            Read { "tarvikcal_pos", "SELECT tx,camera_id FROM tarvikcal where pos=3" } }) {
        EXPECT_EQ(markerTableSchema(raw, read.index), storedSchemaForm(DbSchema::sql(read.index)));
        const auto plan = raw.rows(std::string("explain query plan ") + read.query);
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan.back().back().find(std::string("INDEX ") + read.index), std::string::npos)
            << plan.back().back();
    }
    EXPECT_EQ(raw.rows("select projector, pos, count(*) from points group by projector, pos"),
        std::vector<std::vector<std::string>>({ { "0", "1", "3" }, { "1", "1", "4" } }));
    EXPECT_EQ(raw.value("select count(*) from tarvikPoints"), "2");
    EXPECT_EQ(raw.rows("select position, projector, active from positions order by id"),
        std::vector<std::vector<std::string>>({ { "1", "0", "1" }, { "1", "1", "0" } }));
    EXPECT_EQ(raw.rows("select pos, tx from cal order by id"),
        std::vector<std::vector<std::string>>({ { "1.0", "5.0" }, { "4.0", "6.0" } }));
    EXPECT_EQ(raw.value("select tx from tarvikcal where pos=3"), "7.0");
}
