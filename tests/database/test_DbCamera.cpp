/*
 * Tests DbCamera, which stores camera sensor records and two kinds of lens calibration in a keyed
 * SQLite file. The tests write through DbCamera and check the file through RawDb, or prepare a
 * file with RawDb and read it through DbCamera, so neither side vouches for itself. They cover the
 * schema, number formats, migration of old layouts, failed opens, closed objects, duplicates,
 * deletion and damaged values. Output arguments are often filled with marker values beforehand,
 * and messages are caught to check that a failure is reported once and a success stays silent.
 */
#include "DbTestSupport.h"

#include "core/database/DbCamera.h"

#include <QFile>
#include <QLocale>
#include <QSettings>

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <tuple>

namespace {

// The three create statements as the camera database file format defines them.
const char* const kOcvTable
    = R"(CREATE TABLE IF NOT EXISTS ocv( id INTEGER PRIMARY KEY AUTOINCREMENT,  serialCamera TEXT NOT NULL ,  serialLens TEXT NOT NULL ,  param_id INTEGER ,  K1 REAL NOT NULL DEFAULT 0,  K2 REAL NOT NULL DEFAULT 0,  K3 REAL NOT NULL DEFAULT 0,  P1 REAL NOT NULL DEFAULT 0,  P2 REAL NOT NULL DEFAULT 0,  fx REAL NOT NULL DEFAULT 0,  fy REAL NOT NULL DEFAULT 0,  cx REAL NOT NULL DEFAULT 0,  cy REAL NOT NULL DEFAULT 0,  confidence REAL NOT NULL DEFAULT 0,  calDate TEXT,  level TEXT DEFAULT "calibrated",  author TEXT DEFAULT ""))";
// Here cx and cy have INTEGER affinity, unlike in ocv: SQLite stores 960.0 as the integer 960 but
// keeps 959.5 as a real.
const char* const kOcamTable
    = R"(CREATE TABLE IF NOT EXISTS ocam  ( id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT NOT NULL, serialLens TEXT NOT NULL DEFAULT 0, param_id INTEGER NOT NULL, cx INTEGER NOT NULL DEFAULT 0, cy INTEGER NOT NULL DEFAULT 0, a0 REAL NOT NULL DEFAULT 0, a2 REAL NOT NULL DEFAULT 0, a3 REAL NOT NULL DEFAULT 0, a4 REAL NOT NULL DEFAULT 0, c REAL NOT NULL DEFAULT 1, d REAL NOT NULL DEFAULT 0, e REAL NOT NULL DEFAULT 0, confidence REAL NOT NULL DEFAULT 0, calDate TEXT, level TEXT DEFAULT "calibrated", author TEXT DEFAULT ""))";
// mode and delay are REAL columns although the calls pass integers, so a delay of 40 is stored as
// the real 40.0.
const char* const kParamTable
    = R"(CREATE TABLE IF NOT EXISTS param( id INTEGER PRIMARY KEY AUTOINCREMENT,  type TEXT ,  typeID INTEGER NOT NULL DEFAULT 0,  subTypeID INTEGER NOT NULL DEFAULT 0,  xp_max REAL NOT NULL DEFAULT 0,  yp_max REAL NOT NULL DEFAULT 0,  dxp REAL NOT NULL DEFAULT 0,  dyp REAL NOT NULL DEFAULT 0,  mode REAL NOT NULL DEFAULT 0,  delay REAL NOT NULL DEFAULT 0))";

// Camera databases of the time before the affine terms, confidence, level and author.
const char* const kOldLayout = R"(
CREATE TABLE ocv( id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT NOT NULL, serialLens TEXT NOT NULL,
  param_id INTEGER, K1 REAL NOT NULL DEFAULT 0, K2 REAL NOT NULL DEFAULT 0, K3 REAL NOT NULL DEFAULT 0,
  P1 REAL NOT NULL DEFAULT 0, P2 REAL NOT NULL DEFAULT 0, fx REAL NOT NULL DEFAULT 0, fy REAL NOT NULL DEFAULT 0,
  cx REAL NOT NULL DEFAULT 0, cy REAL NOT NULL DEFAULT 0, calDate TEXT);
CREATE TABLE ocam( id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT NOT NULL,
  serialLens TEXT NOT NULL DEFAULT 0, param_id INTEGER NOT NULL, cx INTEGER NOT NULL DEFAULT 0,
  cy INTEGER NOT NULL DEFAULT 0, a0 REAL NOT NULL DEFAULT 0, a2 REAL NOT NULL DEFAULT 0,
  a3 REAL NOT NULL DEFAULT 0, a4 REAL NOT NULL DEFAULT 0, calDate TEXT);
CREATE TABLE param( id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, typeID INTEGER NOT NULL DEFAULT 0,
  subTypeID INTEGER NOT NULL DEFAULT 0, xp_max REAL NOT NULL DEFAULT 0, yp_max REAL NOT NULL DEFAULT 0,
  dxp REAL NOT NULL DEFAULT 0, dyp REAL NOT NULL DEFAULT 0, mode REAL NOT NULL DEFAULT 0,
  delay REAL NOT NULL DEFAULT 0);
INSERT INTO param(type,typeID,subTypeID,xp_max,yp_max,dxp,dyp,mode,delay)
  VALUES ('cam2k',3,1,1920,1080,0.00586,0.00586,2,40);
INSERT INTO ocv(serialCamera,serialLens,param_id,K1,fx,fy,cx,cy,calDate) VALUES ('C1','L1',1,-0.1,1500,1501,960,540,'2019_3_4');
INSERT INTO ocam(serialCamera,serialLens,param_id,cx,cy,a0,a2,calDate) VALUES ('C2','L2',1,959.5,540,-610.5,0.0004,'2018_1_2');
)";

// The columns of a table in their order.
std::vector<std::string> columnNames(RawDb& raw, const std::string& table)
{
    // Each row of table_info starts with the column's index and then its name, so the name is cell
    // 1.
    std::vector<std::string> names;
    for (const auto& row : raw.rows("pragma table_info(" + table + ")"))
        names.push_back(row[1]);
    return names;
}

// One pitch serves both axes; a test that needs them to differ changes dyp afterwards.
CameraCalibration::TcamParam sensor(double width, double height, double pitch, int delay)
{
    CameraCalibration::TcamParam param;
    param.xp_max = width;
    param.yp_max = height;
    param.dxp = pitch;
    param.dyp = pitch;
    param.delay = delay;
    return param;
}

// K3 and P2 are not set here and keep what the struct starts with. fy follows fx.
calCV::TcalParam pinhole(double fx)
{
    calCV::TcalParam param;
    param.K1 = -0.05;
    param.K2 = 0.01;
    param.P1 = 0.001;
    param.cx = 2735.5;
    param.cy = 1823.5;
    param.fx = fx;
    param.fy = fx;
    param.confidence = 0.9;
    return param;
}

// cx is the parameter because a fractional and a whole centre are stored with different types. a4
// is not set here.
calOcam::TcalParam omni(double cx)
{
    calOcam::TcalParam param;
    param.a0 = -610.5;
    param.a2 = 0.000412;
    param.a3 = -1.5e-7;
    param.cx = cx;
    param.cy = 540;
    param.c = 0.999;
    param.d = 0.001;
    param.e = -0.002;
    param.confidence = 0.95;
    return param;
}

// A decimal comma for every C++ stream that does not choose its own locale.
struct CommaPoint : std::numpunct<char>
{
    char do_decimal_point() const override { return ','; }
};

// Adds a camera file path to the base fixture, which has already isolated the settings and written
// the test key there. The camera file itself does not exist until a test opens it.
class DbCameraTest : public DatabaseTest
{
protected:
    void SetUp() override
    {
        // The base runs first, since path() joins names to the folder it creates.
        DatabaseTest::SetUp();
        cameraPath = path("camera.dbz");
    }

    // A new keyed camera database with its tables.
    void makeCameraDb(DbCamera& camera, const QString& file)
    {
        // Opening lays down no tables, so create() is a separate step. A failed assertion ends
        // just this helper, not the calling test.
        ASSERT_EQ(camera.openCrypt(file), 0);
        camera.create();
    }

    QString cameraPath;
};

} // namespace

// Follows a new file through its stages: opened but empty, then with tables whose stored
// statements match the format text exactly, and unreadable without the key.
TEST_F(DbCameraTest, NewFileIsKeyedAndCreateLaysDownTheTablesVerbatim)
{
    {
        DbCamera camera;
        MessageCatcher messages;
        ASSERT_EQ(camera.openCrypt(cameraPath), 0);
        EXPECT_TRUE(messages.caught().empty()); // no table to migrate is no failure
        // A second connection looks at the file while the first is still open; the last argument
        // asks it not to create a file.
        RawDb before(cameraPath, kTestKey, false);
        EXPECT_EQ(before.value("select count(*) from sqlite_master"), "0"); // migration made nothing
        camera.create();
        camera.create(); // a second time changes nothing
    }
    RawDb raw(cameraPath, kTestKey, false);
    for (const char* statement : { kOcvTable, kOcamTable, kParamTable }) {
        const std::string stored = storedSchemaForm(statement);
        // "CREATE TABLE " is 13 characters long, and the name ends at the first blank or bracket
        // after it. For ocv the bracket is at 16, so the length is 16 - 13 = 3.
        const std::string name = stored.substr(13, stored.find_first_of(" (", 13) - 13);
        EXPECT_EQ(raw.value("select sql from sqlite_master where name='" + name + "'"), stored) << name;
    }
    // The sqlite_ names are left out because AUTOINCREMENT makes SQLite add its own
    // sqlite_sequence table.
    EXPECT_EQ(
        raw.value("select count(*) from sqlite_master where type='table' and name not like 'sqlite_%'"), "3");

    // Opening without a key is not where it fails: SQLite reads the file at the first query, and
    // that is where the encrypted header is rejected.
    RawDb plain(cameraPath, std::string(), false);
    int code = SQLITE_OK;
    plain.rows("select count(*) from sqlite_master", &code);
    EXPECT_EQ(code, SQLITE_NOTADB);
}

// Numbers must reach the file with a decimal point and a fixed rounding even when both the C++ and
// the Qt default locale use a comma.
TEST_F(DbCameraTest, StoredNumbersHaveTheirFormsWhateverTheLocale)
{
    // The locale object takes ownership of the facet, so the new needs no delete. The old global
    // locale is kept for restoring.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    QLocale::setDefault(QLocale(QLocale::German));
    {
        DbCamera camera;
        makeCameraDb(camera, cameraPath);
        ASSERT_TRUE(camera.addParam("pitchy", sensor(5472, 3648, 0.00345, 40), 7, 2, 3));
        // These values carry more digits than the stored form keeps, so the rounding becomes
        // visible in the cases below.
        CameraCalibration::TcamParam fine = sensor(1234567.891, 0.5, 0.000001234567891, -5);
        fine.dyp = 0.123456789012345;
        ASSERT_TRUE(camera.addParam("fine", fine, 1, 0, 0));
        calCV::TcalParam ocv = pinhole(2345.67891);
        ocv.K1 = -0.000987654321;
        ocv.K3 = 0.00004567891;
        ASSERT_TRUE(camera.addCameraCalibrationOcv("C", "L", "pitchy", ocv, "2024_5_6", "calibrated", "me"));
        // The same helper is used with a fractional and then a whole centre, to get one real and
        // one integer cell out of the same column.
        ASSERT_TRUE(camera.addCameraCalibrationOcam("C", "L", "pitchy", omni(959.5), "", "generated", ""));
        ASSERT_TRUE(camera.addCameraCalibrationOcam("C", "L2", "fine", omni(960), "", "generated", ""));
    }
    // Both defaults are restored before the checks, so the comparison and later tests run with the
    // usual decimal point.
    std::locale::global(previous);
    QLocale::setDefault(QLocale::c());

    RawDb raw(cameraPath, kTestKey, false);
    struct Case
    {
        const char* column;
        const char* from;
        const char* type;
        double value;
    };
    // Two roundings show here. Most values keep six significant digits: 2345.67891 becomes 2345.68
    // and 1234567.891 becomes 1.23457e+06. The pixel pitches keep ten decimals instead:
    // 0.000001234567891 becomes 0.0000012346, where six significant digits would have given
    // 1.23457e-06.
    const std::vector<Case> cases = {
        { "fx", "ocv", "real", 2345.68 },
        { "K1", "ocv", "real", -0.000987654 },
        { "K3", "ocv", "real", 4.56789e-05 },
        { "cx", "ocv", "real", 2735.5 },
        { "confidence", "ocv", "real", 0.9 },
        { "param_id", "ocv", "integer", 1 },
        { "cx", "ocam where serialLens='L'", "real", 959.5 }, // fractional centres stay real
        { "cx", "ocam where serialLens='L2'", "integer", 960 },
        { "a2", "ocam where serialLens='L'", "real", 0.000412 },
        { "a3", "ocam where serialLens='L'", "real", -1.5e-07 },
        { "param_id", "ocam where serialLens='L2'", "integer", 2 },
        { "dxp", "param where type='pitchy'", "real", 0.00345 },
        { "xp_max", "param where type='pitchy'", "real", 5472 },
        { "typeID", "param where type='pitchy'", "integer", 7 },
        { "subTypeID", "param where type='pitchy'", "integer", 2 },
        { "mode", "param where type='pitchy'", "real", 3 },
        { "delay", "param where type='pitchy'", "real", 40 },
        { "xp_max", "param where type='fine'", "real", 1.23457e+06 },
        { "dxp", "param where type='fine'", "real", 0.0000012346 },
        { "dyp", "param where type='fine'", "real", 0.1234567890 },
        { "delay", "param where type='fine'", "real", -5 },
    };
    for (const Case& c : cases) {
        const std::string from = std::string(" from ") + c.from;
        // The storage type is checked as well as the value, because a number stored as text could
        // still read back as the right number.
        EXPECT_EQ(raw.value(std::string("select typeof(") + c.column + ")" + from), c.type)
            << c.column << from;
        // The comparison is exact, so the expected values are the rounded ones and not the numbers
        // that were passed in.
        EXPECT_EQ(raw.real(std::string("select ") + c.column + from), c.value) << c.column << from;
    }
}

// Reads back a sensor record and a pinhole calibration field by field, then has the model built
// from both, first with the pinhole row alone and then with an omnidirectional row beside it.
TEST_F(DbCameraTest, ReadsGiveWhatWasStoredAndBuildTheModels)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("pitchy", sensor(5472, 3648, 0.00345, 40), 7, 2, 3));
    ASSERT_TRUE(camera.addCameraCalibrationOcv(
        "C", "L", "pitchy", pinhole(2345.67891), "2024_5_6", "calibrated", "me"));

    // Starts with a wrong value, so the check below proves that the read replaced it.
    std::string type = "x";
    std::string calDate;
    std::string level;
    std::string author;
    calCV::TcalParam ocv;
    ASSERT_TRUE(camera.getCameraCalibrationOcv("C", "L", type, ocv, calDate, level, author));
    EXPECT_EQ(type, "pitchy");
    // 2345.67891 went in; six significant digits are stored, so 2345.68 comes back.
    EXPECT_EQ(ocv.fx, 2345.68);
    EXPECT_EQ(ocv.fy, 2345.68);
    EXPECT_EQ(ocv.cx, 2735.5);
    EXPECT_EQ(ocv.cy, 1823.5);
    EXPECT_EQ(ocv.K1, -0.05);
    EXPECT_EQ(ocv.P1, 0.001);
    EXPECT_EQ(ocv.confidence, 0.9);
    EXPECT_EQ(calDate, "2024_5_6");
    EXPECT_EQ(level, "calibrated");
    EXPECT_EQ(author, "me");

    CameraCalibration::TcamParam param;
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    ASSERT_TRUE(camera.getParam("pitchy", param, typeID, subTypeID, mode));
    EXPECT_EQ(param.xp_max, 5472);
    EXPECT_EQ(param.yp_max, 3648);
    EXPECT_EQ(param.dxp, 0.00345);
    EXPECT_EQ(param.delay, 40);
    EXPECT_EQ(typeID, 7);
    EXPECT_EQ(subTypeID, 2);
    EXPECT_EQ(mode, 3);

    unsigned delay = 0;
    // Reset to -1, so the values left over from getParam cannot pass for ones that
    // createCameraCalibration filled in.
    typeID = subTypeID = mode = -1;
    auto model = camera.createCameraCalibration("C", "L", typeID, subTypeID, mode, delay);
    // The call returns the base class, and the cast tells which model was built. The raw pointer
    // does not own the object.
    auto* pinholeModel = dynamic_cast<calCV*>(model.get());
    ASSERT_NE(pinholeModel, nullptr);
    EXPECT_EQ(pinholeModel->calParam.fx, 2345.68);
    EXPECT_EQ(pinholeModel->camParam.xp_max, 5472);
    EXPECT_EQ(pinholeModel->calDate, "2024_5_6");
    EXPECT_EQ(pinholeModel->author, "me");
    // These four come from the sensor record that the calibration refers to, not from the
    // calibration row.
    EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, delay), std::make_tuple(7, 2, 3, 40u));

    // An omnidirectional calibration of the same pair wins.
    ASSERT_TRUE(camera.addCameraCalibrationOcam("C", "L", "pitchy", omni(959.5), "d", "generated", "a"));
    // Assigning here lets go of the first model, so pinholeModel may not be used any more.
    model = camera.createCameraCalibration("C", "L", typeID, subTypeID, mode, delay);
    auto* omniModel = dynamic_cast<calOcam*>(model.get());
    ASSERT_NE(omniModel, nullptr);
    EXPECT_EQ(omniModel->calParam.cx, 959.5);
    EXPECT_EQ(omniModel->calParam.a3, -1.5e-7);
    EXPECT_EQ(omniModel->calParam.c, 0.999);
    EXPECT_EQ(omniModel->serialCamera, "C");
    EXPECT_EQ(omniModel->serialLens, "L");
    EXPECT_EQ(omniModel->level, "generated");
    // The pitch was given once and is used for both axes, and it reaches the omnidirectional model
    // from the same sensor record.
    EXPECT_EQ(omniModel->camParam.dyp, 0.00345);
}

// Opening a keyed file in the old layout must add what is missing without a message, leave the
// stored rows as they are and let them be read through the current API.
TEST_F(DbCameraTest, OldKeyedLayoutGainsTheColumnsInOrderAndKeepsItsRows)
{
    {
        // The scope closes the raw connection before DbCamera opens the file.
        RawDb raw(cameraPath, kTestKey);
        ASSERT_EQ(raw.exec(kOldLayout), SQLITE_OK) << sqlite3_errmsg(raw.handle);
    }
    MessageCatcher messages;
    DbCamera camera;
    ASSERT_EQ(camera.openCrypt(cameraPath), 0);
    EXPECT_TRUE(messages.messages().isEmpty()) << messages.messages().join("\n").toStdString();

    RawDb raw(cameraPath, kTestKey, false);
    // SQLite appends added columns at the end, so they follow calDate here, while in a newly
    // created table they stand before it. Code that reads these tables must not rely on column
    // positions.
    EXPECT_EQ(columnNames(raw, "ocam"),
        (std::vector<std::string> { "id", "serialCamera", "serialLens", "param_id", "cx", "cy", "a0", "a2",
            "a3", "a4", "calDate", "c", "d", "e", "confidence", "level", "author" }));
    EXPECT_EQ(columnNames(raw, "ocv"),
        (std::vector<std::string> { "id", "serialCamera", "serialLens", "param_id", "K1", "K2", "K3", "P1",
            "P2", "fx", "fy", "cx", "cy", "calDate", "confidence", "level", "author" }));
    EXPECT_EQ(
        raw.value("select count(*) from sqlite_master where type='table' and name not like 'sqlite_%'"), "3");

    std::string type;
    std::string calDate;
    // Marker values, so the default level and the empty author below are known to come from the
    // file.
    std::string level = "x";
    std::string author = "x";
    calOcam::TcalParam ocam;
    ASSERT_TRUE(camera.getCameraCalibrationOcam("C2", "L2", type, ocam, calDate, level, author));
    // The type name is not in the calibration row; it is found through param_id 1, the single row
    // of param.
    EXPECT_EQ(type, "cam2k");
    EXPECT_EQ(ocam.cx, 959.5);
    EXPECT_EQ(ocam.a0, -610.5);
    // Rows older than the added columns take the column defaults: c is 1 and d and e are 0, which
    // leaves the affine part as the identity.
    EXPECT_EQ(ocam.c, 1.0);
    EXPECT_EQ(ocam.d, 0.0);
    EXPECT_EQ(ocam.e, 0.0);
    EXPECT_EQ(ocam.confidence, 0.0);
    EXPECT_EQ(calDate, "2018_1_2");
    EXPECT_EQ(level, "calibrated");
    EXPECT_EQ(author, "");
    calCV::TcalParam ocv;
    ASSERT_TRUE(camera.getCameraCalibrationOcv("C1", "L1", type, ocv, calDate, level, author));
    // The old rows hold 1500 for fx and 1501 for fy, so swapped columns would show here.
    EXPECT_EQ(ocv.fy, 1501.0);
    EXPECT_EQ(ocv.confidence, 0.0);
    EXPECT_EQ(level, "calibrated");

    // The columns present are the version: a second open adds nothing.
    ASSERT_EQ(camera.openCrypt(cameraPath), 0);
    // The old layout has 11 columns and the migration adds 6: 11 + 6 = 17. A repeated addition
    // would raise the count or fail the open.
    EXPECT_EQ(columnNames(raw, "ocam").size(), 17u);
}

// The missing columns are worked out one by one rather than from a version number: a table that
// already has c and level gains the other four.
TEST_F(DbCameraTest, MigrationAddsOnlyMissingColumnsAndMakesNoTable)
{
    {
        RawDb raw(cameraPath, kTestKey);
        ASSERT_EQ(
            raw.exec("CREATE TABLE ocam( id INTEGER PRIMARY KEY, serialCamera TEXT NOT NULL, c REAL NOT NULL "
                     "DEFAULT 1, level TEXT DEFAULT 'x')"),
            SQLITE_OK);
    }
    DbCamera camera;
    MessageCatcher messages;
    ASSERT_EQ(camera.openCrypt(cameraPath), 0);
    EXPECT_TRUE(messages.caught().empty());
    RawDb raw(cameraPath, kTestKey, false);
    // c and level stay in their places, and d, e, confidence and author follow in the usual order
    // of addition.
    EXPECT_EQ(columnNames(raw, "ocam"),
        (std::vector<std::string> { "id", "serialCamera", "c", "level", "d", "e", "confidence", "author" }));
    // Migration changes existing tables and does not create absent ones; that is left to create().
    EXPECT_EQ(raw.value("select count(*) from sqlite_master where name in ('ocv','param')"), "0");
}

// openCrypt answers -2 for a file its key does not fit, whether plain or under another key, and
// keeps the current connection. A caller can then try open(), which reads plain files and migrates
// them too.
TEST_F(DbCameraTest, UnkeyedFileKeepsTheOldConnectionThenOpensPlainAndMigrates)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("keyed", sensor(640, 480, 0.006, 0), 1, 1, 1));

    const QString plainPath = path("plain.dbz");
    {
        // An empty key string makes this raw connection write an unencrypted file.
        RawDb raw(plainPath, std::string());
        ASSERT_EQ(raw.exec(kOldLayout), SQLITE_OK);
    }
    // The whole file is read before the refused open, to compare it byte for byte afterwards.
    const QByteArray plainBytes = [&] {
        QFile file(plainPath);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();

    MessageCatcher messages;
    EXPECT_EQ(camera.openCrypt(plainPath), -2);
    {
        RawDb other(path("otherkey.dbz"), "(1111111111)");
        // The table makes SQLite write the file. An empty file would not do, as any key fits one.
        ASSERT_EQ(other.exec("create table t(x)"), SQLITE_OK);
    }
    EXPECT_EQ(camera.openCrypt(path("otherkey.dbz")), -2);
    // A key that does not fit is reported by the return value alone, without a message.
    EXPECT_TRUE(messages.messages().isEmpty());
    QFile plainFile(plainPath);
    ASSERT_TRUE(plainFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(plainFile.readAll(), plainBytes); // the refused file is untouched
    plainFile.close();

    // The keyed file is still the one in use.
    CameraCalibration::TcamParam param;
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    // The two lookups together tell the files apart: "keyed" exists just in the first and "cam2k"
    // just in the plain one.
    EXPECT_TRUE(camera.getParam("keyed", param, typeID, subTypeID, mode));
    EXPECT_FALSE(camera.getParam("cam2k", param, typeID, subTypeID, mode));

    // A successful open replaces the connection, so the lookups below give the opposite answers.
    ASSERT_TRUE(camera.open(plainPath));
    EXPECT_FALSE(camera.getParam("keyed", param, typeID, subTypeID, mode));
    ASSERT_TRUE(camera.getParam("cam2k", param, typeID, subTypeID, mode));
    EXPECT_EQ(param.dxp, 0.00586);
    EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, param.delay), std::make_tuple(3, 1, 2, 40));
    RawDb raw(plainPath, std::string(), false);
    // author is the last column the migration adds, so finding it at the end shows that the plain
    // file was migrated to completion.
    EXPECT_EQ(columnNames(raw, "ocam").back(), "author");
    EXPECT_TRUE(camera.existCamera("C2", "L2"));
    EXPECT_TRUE(messages.messages().isEmpty());
}

// Compares the two ways of opening when they fail: after openCrypt the earlier connection remains
// usable, after open the object is closed. Both log a heading, SQLite's result code and a text.
TEST_F(DbCameraTest, OpenFailuresReportWithoutTheKey)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("kept", sensor(640, 480, 0.006, 0), 1, 1, 1));

    MessageCatcher messages;
    // The folder does not exist, so SQLite cannot create the file. This gives -1, apart from the
    // -2 for a key that does not fit.
    EXPECT_EQ(camera.openCrypt(path("no/such/folder/c.dbz")), -1);
    ASSERT_EQ(messages.caught().size(), 1u);
    const QStringList lines = messages.caught()[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "Open database failed");
    EXPECT_EQ(lines[1], "result code: 14"); // SQLite's code, as the plain open reports it
    // The third line is SQLite's own wording, so the test asks just that there is some.
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(messages.caught()[0].category, "sorel.database");
    CameraCalibration::TcamParam param;
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    EXPECT_TRUE(camera.getParam("kept", param, typeID, subTypeID, mode)); // the old connection stays

    // A keyed file is no plain database; the object is then closed.
    messages.clear();
    EXPECT_FALSE(camera.open(cameraPath));
    ASSERT_EQ(messages.caught().size(), 1u);
    // Code 26 is SQLITE_NOTADB: without a key the encrypted header does not look like a database.
    EXPECT_TRUE(messages.caught()[0].text.startsWith("Open database failed\nresult code: 26\n"));
    EXPECT_FALSE(camera.getParam("kept", param, typeID, subTypeID, mode));
    messages.clear();
    EXPECT_FALSE(camera.open(path("no/such/folder/c.dbz")));
    EXPECT_TRUE(messages.contains("Open database failed\nresult code: 14\n"));
    for (const QString& message : messages.messages())
        EXPECT_FALSE(message.contains("1357924680"));
}

// The key is not fixed in the code: a file made under one setting opens raw with that key, and is
// refused once the setting has changed.
TEST_F(DbCameraTest, KeyComesFromTheSetting)
{
    // Replaces the key that the fixture stored, before the object is made.
    QSettings().setValue("databaseKey", "(2468013579)");
    {
        DbCamera camera;
        makeCameraDb(camera, cameraPath);
    }
    // The raw connection gets the key directly and does not depend on the setting, so it proves
    // which key the file was written with.
    RawDb raw(cameraPath, "(2468013579)", false);
    EXPECT_EQ(raw.value("select count(*) from sqlite_master where name='param'"), "1");
    QSettings().setValue("databaseKey", QString::fromLatin1(kTestKey));
    // A new object made after the change, so that it works with the test key; the file still has
    // the other one, hence -2.
    DbCamera camera;
    EXPECT_EQ(camera.openCrypt(cameraPath), -2);
}

// An object without a connection must behave like an empty database: lookups fail, outputs keep
// their values, and nothing crashes or gets written.
TEST_F(DbCameraTest, EveryCallOnAClosedObjectFindsNothingAndWritesNothing)
{
    // Two ways to be closed: never opened, and left closed by a plain open that failed after a
    // keyed file had been in use.
    for (bool afterFailedOpen : { false, true }) {
        DbCamera camera;
        if (afterFailedOpen) {
            makeCameraDb(camera, cameraPath);
            ASSERT_FALSE(camera.open(path("no/such/folder/c.dbz")));
        }
        MessageCatcher messages;
        camera.create();
        std::vector<std::string> lists[5] = { { "kept" }, { "kept" }, { "kept" }, { "kept" }, { "kept" } };
        // Listing reports success with nothing to list, and the entries the caller already had
        // stay.
        EXPECT_TRUE(camera.getCameraList(lists[0], lists[1], lists[2], lists[3], lists[4]));
        for (const auto& list : lists)
            EXPECT_EQ(list, std::vector<std::string> { "kept" });
        EXPECT_FALSE(camera.addParam("t", sensor(640, 480, 0.006, 0), 1, 1, 1));
        // The outputs get distinct values, so the checks would notice a single one being reset or
        // swapped.
        CameraCalibration::TcamParam param = sensor(1, 2, 3, 4);
        int typeID = 11;
        int subTypeID = 12;
        int mode = 13;
        unsigned delay = 14;
        EXPECT_FALSE(camera.getParam("t", param, typeID, subTypeID, mode));
        // 1 and 4 are the width and delay given to sensor() above, and 11 to 13 the markers.
        EXPECT_EQ(std::make_tuple(param.xp_max, param.delay, typeID, subTypeID, mode),
            std::make_tuple(1.0, 4, 11, 12, 13));
        EXPECT_FALSE(camera.addCameraCalibrationOcv("C", "L", "t", pinhole(1000), "", "", ""));
        EXPECT_FALSE(camera.addCameraCalibrationOcam("C", "L", "t", omni(500), "", "", ""));
        std::string type = "t0";
        std::string calDate = "d0";
        std::string level = "l0";
        std::string author = "a0";
        calCV::TcalParam ocv = pinhole(77);
        EXPECT_FALSE(camera.getCameraCalibrationOcv("C", "L", type, ocv, calDate, level, author));
        calOcam::TcalParam ocam = omni(88);
        EXPECT_FALSE(camera.getCameraCalibrationOcam("C", "L", type, ocam, calDate, level, author));
        // 77 and 88 are the fx and cx the two structs were filled with, so a failed read leaves
        // the structs alone as well as the strings.
        EXPECT_EQ(std::make_tuple(type, calDate, level, author, ocv.fx, ocam.cx),
            std::make_tuple(
                std::string("t0"), std::string("d0"), std::string("l0"), std::string("a0"), 77.0, 88.0));
        camera.deleteCameraCalibration("C", "L");
        EXPECT_EQ(camera.createCameraCalibration("C", "L", typeID, subTypeID, mode, delay), nullptr);
        // With no model to return, the sensor outputs must not be half filled.
        EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, delay), std::make_tuple(11, 12, 13, 14u));
        EXPECT_FALSE(camera.existCamera("C"));
        EXPECT_FALSE(camera.existCamera("C", "L"));
        // Each refused statement is named; nothing else is said.
        for (const CaughtMessage& message : messages.caught()) {
            // This is the text for SQLITE_MISUSE. The loop does not demand a message, but one that
            // comes must be this.
            EXPECT_EQ(message.text, "result code: Library used incorrectly");
            EXPECT_EQ(message.type, QtCriticalMsg);
        }
    }
    // The second round had this file open before its failed open. An empty param table shows that
    // the later add did not reach it.
    RawDb raw(cameraPath, kTestKey, false);
    EXPECT_EQ(raw.value("select count(*) from param"), "0");
}

// errorDB logs a text for a result code and tells whether the code counts as an error. The wording
// is part of what is tested, because it differs from SQLite's own.
TEST_F(DbCameraTest, ErrorTextsAreTheCameraDatabasesOwn)
{
    struct Case
    {
        int code;
        const char* text;
    };
    // The last three codes have no text, and the message then ends after the prefix. An extended
    // code is not reduced to its primary one: SQLITE_CONSTRAINT has a text,
    // SQLITE_CONSTRAINT_UNIQUE none.
    const std::vector<Case> cases = {
        { SQLITE_ERROR, "SQL error or missing database in dbcamera" },
        { SQLITE_BUSY, "The database file is locked" },
        { SQLITE_EMPTY, "Database is empty" },
        { SQLITE_CONSTRAINT, "Abort due to constraint violation" },
        { SQLITE_MISUSE, "Library used incorrectly" },
        { SQLITE_NOTADB, "File opened that is not a database file" },
        { SQLITE_ROW, "sqlite3_step() has another row ready" },
        { SQLITE_DONE, "sqlite3_step() has finished executing" },
        { 27, "" },
        { SQLITE_CONSTRAINT_UNIQUE, "" },
        { -2, "" },
    };
    for (const Case& c : cases) {
        // A new catcher for each case, so that the count of one belongs to this code alone.
        MessageCatcher messages;
        // Everything in the table counts as an error, even SQLITE_ROW and SQLITE_DONE, which a
        // stepping loop meets in normal use. Callers must sort those out before they ask.
        EXPECT_TRUE(DbCamera::errorDB(c.code));
        ASSERT_EQ(messages.caught().size(), 1u) << c.code;
        EXPECT_EQ(messages.caught()[0].text, QString("result code: ") + c.text) << c.code;
        EXPECT_EQ(messages.caught()[0].type, QtCriticalMsg);
        EXPECT_EQ(messages.caught()[0].category, "sorel.database");
    }
    MessageCatcher messages;
    // SQLITE_OK gives false and is not logged.
    EXPECT_FALSE(DbCamera::errorDB(SQLITE_OK));
    EXPECT_TRUE(messages.caught().empty());
}

// An add never overwrites: a second record of the same type name, or a second calibration of the
// same camera and lens in one table, is refused. An insert that the database rejects also returns
// false.
TEST_F(DbCameraTest, AddsKeepOneRowPerNameAndPairAndReportFailedInserts)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("t", sensor(640, 480, 0.006, 5), 1, 2, 3));
    RawDb raw(cameraPath, kTestKey, false);
    const std::string before = tableDump(raw);
    // All the other values differ from the first record, so an update in place of a refusal would
    // change the dump.
    EXPECT_FALSE(camera.addParam("t", sensor(800, 600, 0.005, 6), 4, 5, 6));
    EXPECT_EQ(tableDump(raw), before);

    ASSERT_TRUE(camera.addCameraCalibrationOcv("C", "L", "t", pinhole(1000), "", "", ""));
    EXPECT_FALSE(camera.addCameraCalibrationOcv("C", "L", "t", pinhole(2000), "", "", ""));
    // group_concat joins the values of all rows, so a single number means a single row, and 1000.0
    // is the first one.
    EXPECT_EQ(raw.value("select group_concat(fx) from ocv"), "1000.0");
    // The rule holds per table: the same pair may have a pinhole and an omnidirectional
    // calibration side by side.
    EXPECT_TRUE(camera.addCameraCalibrationOcam("C", "L", "t", omni(500), "", "", ""));
    EXPECT_FALSE(camera.addCameraCalibrationOcam("C", "L", "t", omni(501), "", "", ""));
    // The same camera with another lens is a different pair and is accepted.
    EXPECT_TRUE(camera.addCameraCalibrationOcv("C", "L2", "t", pinhole(3000), "", "", ""));

    // A value without a number form is refused by the NOT NULL columns, and the add says so.
    const std::string filled = tableDump(raw);
    MessageCatcher messages;
    CameraCalibration::TcamParam badPitch = sensor(640, 480, std::numeric_limits<double>::infinity(), 0);
    EXPECT_FALSE(camera.addParam("inf", badPitch, 1, 1, 1));
    // Camera "N" is not stored yet, so the refusal comes from the value and not from the duplicate
    // rule.
    EXPECT_FALSE(camera.addCameraCalibrationOcv("N", "L", "t", pinhole(std::nan("")), "", "", ""));
    calOcam::TcalParam badOmni = omni(500);
    badOmni.a4 = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(camera.addCameraCalibrationOcam("N", "L", "t", badOmni, "", "", ""));
    // The rejected inserts leave no partial row behind.
    EXPECT_EQ(tableDump(raw), filled);
    // Three failed adds, one message each.
    EXPECT_EQ(messages.count("result code: Abort due to constraint violation"), 3);

    // So does every add on a file whose tables were never made.
    DbCamera bare;
    // Opening succeeds on a new file, but create() is not called, so the statements below meet
    // missing tables.
    ASSERT_EQ(bare.openCrypt(path("bare.dbz")), 0);
    messages.clear();
    EXPECT_FALSE(bare.addParam("t", sensor(640, 480, 0.006, 5), 1, 2, 3));
    EXPECT_FALSE(bare.addCameraCalibrationOcv("C", "L", "t", pinhole(1000), "", "", ""));
    EXPECT_FALSE(bare.addCameraCalibrationOcam("C", "L", "t", omni(500), "", "", ""));
    EXPECT_TRUE(
        messages.contains("sorel.database", "result code: SQL error or missing database in dbcamera"));
}

// A calibration may be stored for a camera type that has no sensor record. Reading the calibration
// still works, while the listing and the model building, which need the type, do not.
TEST_F(DbCameraTest, TypeWithoutParamRow)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("t", sensor(640, 480, 0.006, 5), 1, 2, 3));
    ASSERT_TRUE(camera.addCameraCalibrationOcv("A", "L1", "t", pinhole(1000), "", "calibrated", ""));
    ASSERT_TRUE(camera.addCameraCalibrationOcv("B", "L1", "unknown", pinhole(1000), "", "", ""));
    ASSERT_TRUE(camera.addCameraCalibrationOcam("A", "L1", "t", omni(500), "", "generated", ""));
    RawDb raw(cameraPath, kTestKey, false);
    // The add stores -1 as a reference that matches no param row, since AUTOINCREMENT ids start at
    // 1.
    EXPECT_EQ(raw.value("select param_id from ocv where serialCamera='B'"), "-1");

    // The lists start filled to show that results are appended and not put in place of what is
    // there.
    std::vector<std::string> cameras = { "old" };
    std::vector<std::string> lenses = { "old" };
    std::vector<std::string> types = { "old" };
    std::vector<std::string> models = { "old" };
    std::vector<std::string> levels = { "old" };
    // Rows of ocv come before those of ocam. The listing takes A, stops at B, whose type cannot be
    // found, and returns false. A's ocam row would have come later and is missing, so each list
    // has two entries: the old one and A.
    EXPECT_FALSE(camera.getCameraList(cameras, lenses, types, models, levels));
    EXPECT_EQ(cameras, (std::vector<std::string> { "old", "A" }));
    EXPECT_EQ(types, (std::vector<std::string> { "old", "t" }));
    for (const auto* list : { &lenses, &models, &levels })
        EXPECT_EQ(list->size(), 2u);

    std::string type = "x";
    std::string calDate;
    std::string level;
    std::string author;
    calCV::TcalParam ocv;
    ASSERT_TRUE(camera.getCameraCalibrationOcv("B", "L1", type, ocv, calDate, level, author));
    // The name "unknown" is not kept in the row, so the type comes back empty, replacing the
    // marker, and the read still succeeds.
    EXPECT_EQ(type, "");
    EXPECT_EQ(ocv.fx, 1000.0);

    // No sensor record, no model: the outputs stay and one warning names camera, lens and type.
    MessageCatcher messages;
    int typeID = 11;
    int subTypeID = 12;
    int mode = 13;
    unsigned delay = 14;
    // Unlike the plain read, this needs the sensor record and gives null without it.
    EXPECT_EQ(camera.createCameraCalibration("B", "L1", typeID, subTypeID, mode, delay), nullptr);
    EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, delay), std::make_tuple(11, 12, 13, 14u));
    ASSERT_EQ(messages.caught().size(), 1u);
    EXPECT_EQ(messages.caught()[0].type, QtWarningMsg);
    EXPECT_EQ(messages.caught()[0].category, "sorel.database");
    // The type is quoted as empty for the same reason: the row holds the reference -1 and not the
    // name it was added with.
    EXPECT_EQ(messages.caught()[0].text,
        "No camera model for camera B with lens L1: camera type \"\" has no parameters");
}

// Sets up one pair present in both tables, one in ocv alone and one in ocam alone, with two sensor
// types, so that listing, lookup and deletion can be told apart by pair and by table.
TEST_F(DbCameraTest, ListingExistenceAndDeletion)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("t", sensor(640, 480, 0.006, 5), 1, 2, 3));
    ASSERT_TRUE(camera.addParam("u", sensor(800, 600, 0.005, 0), 4, 5, 6));
    // The omnidirectional row goes in first, although the listing below puts the ocv rows ahead of
    // it.
    ASSERT_TRUE(camera.addCameraCalibrationOcam("A", "L1", "t", omni(500), "", "generated", ""));
    ASSERT_TRUE(camera.addCameraCalibrationOcv("A", "L1", "u", pinhole(1000), "", "calibrated", ""));
    ASSERT_TRUE(camera.addCameraCalibrationOcv("B", "L2", "t", pinhole(1000), "", "", "x"));
    ASSERT_TRUE(camera.addCameraCalibrationOcam("A", "L3", "u", omni(500), "", "mine", ""));

    std::vector<std::string> cameras;
    std::vector<std::string> lenses;
    std::vector<std::string> types;
    std::vector<std::string> models;
    std::vector<std::string> levels;
    EXPECT_TRUE(camera.getCameraList(cameras, lenses, types, models, levels));
    // The five lists run in parallel: index 0 is A with L1, type u, from ocv, and index 2 is the
    // same pair with type t from ocam. Inside one table the rows keep the order of insertion.
    EXPECT_EQ(cameras, (std::vector<std::string> { "A", "B", "A", "A" }));
    EXPECT_EQ(lenses, (std::vector<std::string> { "L1", "L2", "L1", "L3" }));
    EXPECT_EQ(types, (std::vector<std::string> { "u", "t", "t", "u" }));
    EXPECT_EQ(models, (std::vector<std::string> { "ocv", "ocv", "ocam", "ocam" }));
    EXPECT_EQ(levels, (std::vector<std::string> { "calibrated", "", "generated", "mine" }));

    EXPECT_TRUE(camera.existCamera("A"));
    EXPECT_TRUE(camera.existCamera("A", "L3"));
    // L2 exists, but with camera B; camera and lens have to match in the same row.
    EXPECT_FALSE(camera.existCamera("A", "L2"));
    // Serial numbers are compared with regard to case.
    EXPECT_FALSE(camera.existCamera("a"));
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    unsigned delay = 0;
    MessageCatcher messages;
    EXPECT_EQ(camera.createCameraCalibration("A", "L2", typeID, subTypeID, mode, delay), nullptr);
    EXPECT_EQ(camera.createCameraCalibration("Z", "L1", typeID, subTypeID, mode, delay), nullptr);
    // A pair without any calibration gives null in silence; a warning is kept for a stored
    // calibration that cannot be used.
    EXPECT_TRUE(messages.caught().empty());
    // The temporary pointer lives to the end of this statement, long enough for the cast to be
    // compared with null.
    EXPECT_NE(dynamic_cast<calOcam*>(
                  camera.createCameraCalibration("A", "L3", typeID, subTypeID, mode, delay).get()),
        nullptr);
    // The values of type u, to which the row of A with L3 refers.
    EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, delay), std::make_tuple(4, 5, 6, 0u));

    // Removes the pair from both tables at once.
    camera.deleteCameraCalibration("A", "L1");
    RawDb raw(cameraPath, kTestKey, false);
    EXPECT_EQ(raw.value("select group_concat(serialCamera || serialLens) from ocv"), "BL2");
    EXPECT_EQ(raw.value("select group_concat(serialCamera || serialLens) from ocam"), "AL3");
    // Sensor records survive the deletion, as other calibrations may refer to them.
    EXPECT_EQ(raw.value("select count(*) from param"), "2");
    // Camera A remains because of its row with lens L3.
    EXPECT_TRUE(camera.existCamera("A"));
    EXPECT_FALSE(camera.existCamera("A", "L1"));
}

// Copies a type and its calibration from one file to another through the public calls, and expects
// both files to hold the same rows, ids included.
TEST_F(DbCameraTest, CopyBetweenFilesAsTheWizardDoes)
{
    DbCamera source;
    makeCameraDb(source, path("types.dbz"));
    ASSERT_TRUE(source.addParam("t", sensor(1920, 1080, 0.00586, 25), 3, 4, 1));
    ASSERT_TRUE(source.addCameraCalibrationOcam("S1", "F1", "t", omni(959.5), "2020_1_1", "generated", "w"));

    DbCamera copy;
    makeCameraDb(copy, cameraPath);
    CameraCalibration::TcamParam param;
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    // The sensor record is copied ahead of the calibration, because the add looks the type up by
    // name to fill param_id. In the other order the copy would hold -1.
    ASSERT_TRUE(source.getParam("t", param, typeID, subTypeID, mode));
    ASSERT_TRUE(copy.addParam("t", param, typeID, subTypeID, mode));
    std::string type;
    std::string calDate;
    std::string level;
    std::string author;
    calOcam::TcalParam ocam;
    ASSERT_TRUE(source.getCameraCalibrationOcam("S1", "F1", type, ocam, calDate, level, author));
    // The type name read from the source is passed on as it is. It is the link between the files;
    // the numeric id is assigned anew in the target.
    ASSERT_TRUE(copy.addCameraCalibrationOcam("S1", "F1", type, ocam, calDate, level, author));

    RawDb from(path("types.dbz"), kTestKey, false);
    RawDb to(cameraPath, kTestKey, false);
    // Equal dumps also show that the numbers do not drift: values read from the file are written
    // back in the same stored form.
    EXPECT_EQ(tableDump(to), tableDump(from));
}

// Files written by other means may hold anything in a value column: read as numbers, 'abc' gave 0,
// '12abc' 12, NULL 0 and 9e999 inf, and the lens model still counted as valid.
TEST_F(DbCameraTest, CalibrationWithoutAFiniteNumberInAValueColumnIsRefused)
{
    // A complete row of valid numbers. The cases each spoil one cell of it, so a refusal can be
    // traced to that cell.
    const std::string ocvRow = "INSERT INTO ocv(serialCamera,serialLens,param_id,K1,K2,K3,P1,P2,fx,fy,cx,cy,"
                               "confidence,calDate,level,author) VALUES ('C','L',1,-0.05,0.01,0,0.001,0,"
                               "2345.5,2345.5,2735.5,1823.5,0.9,'d','calibrated','a')";
    const std::string ocamRow
        = "INSERT INTO ocam(serialCamera,serialLens,param_id,cx,cy,a0,a2,a3,a4,c,d,e,"
          "confidence,calDate,level,author) VALUES ('C','L',1,959.5,540,-610.5,0.000412,"
          "-1.5e-7,0,0.999,0.001,-0.002,0.95,'d','generated','a')";
    // One cell to overwrite, with the outcome expected when it is read.
    struct Case
    {
        const char* table;
        const char* column;
        const char* sql; // the cell's new value as an SQL literal
        const char* shown; // as the warning quotes it; null when the row is kept
        double kept; // the value read when the row is kept
    };
    // SQLite converts text in a numeric column if all of it reads as a number: '1500.5' becomes a
    // real, while 'abc' and '12abc' stay text. 9e999 is beyond the range of a double and becomes
    // infinity, and a blob is never converted. Zero, very large and very small numbers are still
    // finite and must be kept.
    const std::vector<Case> cases = {
        { "ocv", "fx", "'abc'", "\"abc\"", 0 },
        { "ocv", "K1", "'12abc'", "\"12abc\"", 0 },
        { "ocv", "cy", "NULL", "NULL", 0 },
        { "ocv", "fy", "9e999", "\"Inf\"", 0 },
        { "ocv", "confidence", "-9e999", "\"-Inf\"", 0 },
        { "ocv", "P2", "''", "\"\"", 0 },
        { "ocv", "cx", "X'31'", "\"1\"", 0 }, // a blob, even one whose bytes spell a digit
        { "ocam", "a0", "'abc'", "\"abc\"", 0 },
        { "ocam", "cx", "'12abc'", "\"12abc\"", 0 },
        { "ocam", "c", "NULL", "NULL", 0 },
        { "ocam", "e", "9e999", "\"Inf\"", 0 },
        { "ocam", "confidence", "' '", "\" \"", 0 },
        // Numbers stay numbers, also when they came in as text the column's affinity converted.
        { "ocv", "fx", "'1500.5'", nullptr, 1500.5 },
        { "ocv", "K2", "0", nullptr, 0 },
        { "ocv", "cy", "-1e300", nullptr, -1e300 },
        { "ocam", "cx", "'960'", nullptr, 960 },
        { "ocam", "a4", "1e-12", nullptr, 1e-12 },
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string table = c.table;
        const bool ocv = table == "ocv";
        // Names the table, column and value in any failure message of this round.
        SCOPED_TRACE(table + "." + c.column + " = " + c.sql);
        // Each case gets a file of its own, so an earlier spoiled row cannot influence it.
        const QString file = path(QStringLiteral("hostile%1.dbz").arg(index++));
        {
            // Without NOT NULL, as a hand-made file may be laid out.
            RawDb raw(file, kTestKey);
            for (const char* create : { kOcvTable, kOcamTable, kParamTable }) {
                std::string statement = create;
                // Removes the 9 characters of " NOT NULL" and searches again from the start until
                // none is left. With the constraint in place, the NULL cases could not be written
                // at all.
                for (size_t at = statement.find(" NOT NULL"); at != std::string::npos;
                     at = statement.find(" NOT NULL"))
                    statement.erase(at, 9);
                ASSERT_EQ(raw.exec(statement), SQLITE_OK) << sqlite3_errmsg(raw.handle);
            }
            ASSERT_EQ(raw.exec("INSERT INTO param(type,typeID,subTypeID,xp_max,yp_max,dxp,dyp,mode,delay) "
                               "VALUES ('t',3,1,1920,1080,0.00586,0.00586,2,40)"),
                SQLITE_OK);
            ASSERT_EQ(raw.exec(ocv ? ocvRow : ocamRow), SQLITE_OK) << sqlite3_errmsg(raw.handle);
            // No WHERE is needed, as the table holds a single row.
            ASSERT_EQ(raw.exec("UPDATE " + table + " SET " + c.column + "=" + c.sql), SQLITE_OK)
                << sqlite3_errmsg(raw.handle);
        }
        DbCamera camera;
        ASSERT_EQ(camera.openCrypt(file), 0);
        MessageCatcher messages;
        std::string type = "t0";
        std::string calDate = "d0";
        std::string level = "l0";
        std::string author = "a0";
        // Both structs are filled, though one is passed to the read below; the other must simply
        // stay as it is.
        calCV::TcalParam pinholeParam = pinhole(77);
        calOcam::TcalParam omniParam = omni(88);
        // First of two reads of the same row, directly through the getter for its table.
        const bool read = ocv
            ? camera.getCameraCalibrationOcv("C", "L", type, pinholeParam, calDate, level, author)
            : camera.getCameraCalibrationOcam("C", "L", type, omniParam, calDate, level, author);
        int typeID = 11;
        int subTypeID = 12;
        int mode = 13;
        unsigned delay = 14;
        // Second read, this time through the model building.
        const std::shared_ptr<CameraCalibration> model
            = camera.createCameraCalibration("C", "L", typeID, subTypeID, mode, delay);
        if (!c.shown) {
            EXPECT_TRUE(read);
            ASSERT_NE(model, nullptr);
            // Covers just the columns that the kept cases use: fx, K2 and cy of ocv, cx and a4 of
            // ocam. A new kept case with another column needs its own branch here, or it would be
            // compared with the wrong field.
            const double got = ocv ? (std::string(c.column) == "fx"    ? pinholeParam.fx
                                       : std::string(c.column) == "K2" ? pinholeParam.K2
                                                                       : pinholeParam.cy)
                                   : (std::string(c.column) == "cx" ? omniParam.cx : omniParam.a4);
            EXPECT_EQ(got, c.kept);
            EXPECT_TRUE(messages.caught().empty()) << messages.messages().join('\n').toStdString();
            continue;
        }
        // Refused as if no calibration were stored: outputs untouched, no model, one warning per read.
        EXPECT_FALSE(read);
        EXPECT_EQ(model, nullptr);
        // The refusal comes before any output is written, so even the fields that were readable in
        // the row are not handed out.
        EXPECT_EQ(std::make_tuple(type, calDate, level, author, pinholeParam.fx, omniParam.cx),
            std::make_tuple(
                std::string("t0"), std::string("d0"), std::string("l0"), std::string("a0"), 77.0, 88.0));
        EXPECT_EQ(std::make_tuple(typeID, subTypeID, mode, delay), std::make_tuple(11, 12, 13, 14u));
        // The text names the column, table, value, camera and lens, so the bad cell can be found
        // in the file.
        const QString warning
            = QStringLiteral("Calibration refused: column \"%1\" of table %2 holds %3, not a "
                             "finite number, for camera C with lens L")
                  .arg(QString::fromLatin1(c.column), QString::fromLatin1(c.table),
                      QString::fromLatin1(c.shown));
        // One warning from the getter and one from createCameraCalibration.
        ASSERT_EQ(messages.caught().size(), 2u) << messages.messages().join('\n').toStdString();
        for (const CaughtMessage& message : messages.caught()) {
            EXPECT_EQ(message.text, warning);
            EXPECT_EQ(message.type, QtWarningMsg);
            EXPECT_EQ(message.category, "sorel.database");
        }
        // The listing still names the stored row.
        std::vector<std::string> lists[5];
        EXPECT_TRUE(camera.getCameraList(lists[0], lists[1], lists[2], lists[3], lists[4]));
        // The fourth list holds the model names, which are the same words as the table names, so
        // it can be compared with the case's table directly.
        EXPECT_EQ(lists[3], std::vector<std::string> { table });
    }
}

// When a pair has both kinds of calibration, the omnidirectional one is preferred. If its row is
// refused, the pinhole row must still give a model instead of the pair being lost.
TEST_F(DbCameraTest, RefusedOmnidirectionalRowLeavesThePinholeOneOfThePair)
{
    DbCamera camera;
    makeCameraDb(camera, cameraPath);
    ASSERT_TRUE(camera.addParam("t", sensor(1920, 1080, 0.00586, 40), 3, 1, 2));
    ASSERT_TRUE(camera.addCameraCalibrationOcv("C", "L", "t", pinhole(1500), "", "calibrated", ""));
    ASSERT_TRUE(camera.addCameraCalibrationOcam("C", "L", "t", omni(959.5), "", "generated", ""));
    {
        RawDb raw(cameraPath, kTestKey, false);
        // The trailing x keeps the cell as text in spite of the REAL column, so the read cannot
        // take it for 0.0004.
        ASSERT_EQ(raw.exec("UPDATE ocam SET a2='0.0004x'"), SQLITE_OK);
    }
    int typeID = 0;
    int subTypeID = 0;
    int mode = 0;
    unsigned delay = 0;
    MessageCatcher messages;
    // Keeps the model alive; the pointer below is just a view of it.
    const std::shared_ptr<CameraCalibration> held
        = camera.createCameraCalibration("C", "L", typeID, subTypeID, mode, delay);
    auto* model = dynamic_cast<calCV*>(held.get());
    ASSERT_NE(model, nullptr);
    // 1500 is the focal length of the pinhole row, so the model was built from ocv.
    EXPECT_EQ(model->calParam.fx, 1500);
    // The refused row is reported once even though a model was found, so the fallback does not
    // hide the damage.
    EXPECT_EQ(messages.count("column \"a2\" of table ocam holds \"0.0004x\""), 1);
}
