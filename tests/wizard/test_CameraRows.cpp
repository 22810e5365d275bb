/*
 * Tests how stored calibrations and connected cameras become the rows of a table. The fixture
 * creates a database, fill() puts rows into it through SQL, and read() opens it anew and returns
 * what would be offered. The devices come from QCameraInfo, so scriptDevices() has to run before
 * read(). The two tests without the fixture check the lens texts and the look of the cells and
 * need no database.
 */
#include "ui/wizard/CameraRows.h"

#include "core/database/DbCamera.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/RawDb.h"

#include <QBrush>
#include <QStandardItem>
#include <QStandardItemModel>

#include <memory>

namespace {

// A camera database laid down by DbCamera and filled through plain SQL, so the rows do not depend on
// the writer the page never uses.
class CameraRowsTest : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        if (IsSkipped())
            return;
        path = QDir(parent).filePath(QStringLiteral("cameras.dbz"));
        DbCamera cameras;
        ASSERT_EQ(cameras.openCrypt(path), 0);
        cameras.create();
    }
    void TearDown() override
    {
        // The scripted devices outlast the test object and would otherwise show up as connected in
        // a later test.
        scriptDevices({});
        FixtureCameraTest::TearDown();
    }

    // Opens a connection for this one call, so calls can follow each other and read() finds the
    // file closed. `sql` may hold several statements; a failure ends only fill(), not the test.
    void fill(const std::string& sql)
    {
        RawDb raw(path, kTestDatabaseKey, false);
        ASSERT_EQ(raw.open(), 0);
        ASSERT_EQ(raw.exec(sql), 0) << sql;
    }

    std::vector<camerarows::CameraRow> read()
    {
        DbCamera cameras;
        EXPECT_EQ(cameras.openCrypt(path), 0);
        // The cameras are asked for at this moment, so what was scripted last decides `connected`.
        return camerarows::readCameraRows(cameras, QCameraInfo::availableCameras());
    }

    QString path;
};

// In empty tables these rows get the ids 1 and 2, which the calibrations use as param_id: 1 is
// "acA1920-40um", 2 is "acA5472-17um".
const char* const kCatalogue = R"(
INSERT INTO param(type,xp_max,yp_max,dxp,dyp) VALUES ('acA1920-40um',1920,1200,0.00586,0.00586);
INSERT INTO param(type,xp_max,yp_max,dxp,dyp) VALUES ('acA5472-17um',5472,3648,0.0024,0.0024);
)";

// Puts a row into one line, such as "4711 acA1920-40um 0 ocv usable connected", so that a failed
// comparison shows all of it.
QString describe(const camerarows::CameraRow& row)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6")
        .arg(row.serial, row.type, row.lensSerial, row.kind)
        .arg(row.usable ? "usable" : "unusable", row.connected ? "connected" : "absent");
}

} // namespace

// Seven calibrations go in, two of them "generated", so five come out, "ocv" before "ocam".
// Whether one is usable hangs on particular values: K1 = -0.05 alone is enough for "8080" and a3 =
// -1.5e-7 for "ab12", while K2 = 0.01 with a principal point is not enough for "Z-55", nor is a
// principal point with a0 = 0 for "AB12".
TEST_F(CameraRowsTest, ListsEveryStoredCalibrationButTheGeneratedOnes)
{
    // "4711" is found in a description, "ab12" in a device name. "9000" is connected too, but its
    // sole calibration is generated and so is not listed.
    scriptDevices({ { "sorel-fixture-0", QStringLiteral("acA1920-40um S/N: 4711") },
        { "sorel-fixture-ab12", QStringLiteral("acA5472-17um S/N: 9000") } });
    fill(kCatalogue);
    fill(R"(
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,cx,cy,level) VALUES ('4711','0',1,-1360.2,-1360.2,960,540,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,K2,cx,cy,level) VALUES ('4711','Z-55',1,0.01,960,540,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,K1,level) VALUES ('8080','0',2,-0.05,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('5150','0',2,-1000,-1000,'generated');
INSERT INTO ocam(serialCamera,serialLens,param_id,cx,cy,a0,level) VALUES ('AB12','1',2,2736,1824,0,'calibrated');
INSERT INTO ocam(serialCamera,serialLens,param_id,a3,level) VALUES ('ab12','1',2,-1.5e-7,'calibrated');
INSERT INTO ocam(serialCamera,serialLens,param_id,a0,a2,level) VALUES ('9000','1',2,-610,0.0004,'generated');
)");
    QStringList rows;
    for (const camerarows::CameraRow& row : read())
        rows << describe(row);
    // Containment counts in the device name as in the description; letter case does not match.
    EXPECT_EQ(rows,
        (QStringList { "4711 acA1920-40um 0 ocv usable connected",
            "4711 acA1920-40um Z-55 ocv unusable connected", "8080 acA5472-17um 0 ocv usable absent",
            "AB12 acA5472-17um 1 ocam unusable absent", "ab12 acA5472-17um 1 ocam usable connected" }));

    RawDb raw(path, kTestDatabaseKey, false);
    // Counts the generated rows as well, since they are left out of the list and not deleted.
    EXPECT_EQ(raw.integer("select count(*) from ocv"), 4) << "reading writes nothing";
    EXPECT_EQ(raw.integer("select count(*) from ocam"), 3);
    EXPECT_EQ(raw.integer("select count(*) from param"), 2);
}

// Camera "1002" refers to parameter set 77, but the catalogue has just 1 and 2. The listing stops
// there: "1001" is kept, and "1003" is missing although its own parameter set exists.
TEST_F(CameraRowsTest, ACalibrationWithoutParameterSetEndsTheListingAfterTheOnesBeforeIt)
{
    scriptDevices({});
    fill(kCatalogue);
    fill(R"(
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('1001','0',1,-900,-900,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('1002','0',77,-900,-900,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('1003','0',1,-900,-900,'calibrated');
)");
    const std::vector<camerarows::CameraRow> rows = read();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(describe(rows[0]), QStringLiteral("1001 acA1920-40um 0 ocv usable absent"));
}

// Just the exact texts "0" and "1" have a name of their own; others pass unchanged both ways. "01"
// stays "01", which shows that serials are compared as text and not as numbers.
TEST(CameraRows, LensTextsAndBackAgain)
{
    const struct
    {
        const char* serial;
        const char* text;
    } cases[] = { { "0", "Normal" }, { "1", "Fisheye" }, { "Z-55", "Z-55" }, { "L-2231", "L-2231" },
        { "", "" }, { "01", "01" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        EXPECT_EQ(camerarows::lensText(QString::fromLatin1(c.serial)), QString::fromLatin1(c.text));
        EXPECT_EQ(camerarows::lensSerial(QString::fromLatin1(c.text)), QString::fromLatin1(c.serial));
    }
}

// `usable` decides the text and colour of column 3, `connected` those of column 4. A connected
// camera also turns serial and type green, but a missing one leaves them plain instead of red. The
// lens in column 2 has no colour in any of the four cases.
TEST(CameraRows, CellsShowWhatIsThereInGreenAndWhatIsMissingInRed)
{
    const QColor green(0, 255, 0, 128);
    const QColor red(255, 0, 0, 128);
    // A default QColor is invalid, which the loop below takes as "expect no background".
    const QColor none; // no background
    const struct
    {
        bool usable;
        bool connected;
        QStringList texts;
        QList<QColor> backgrounds;
    } cases[] = {
        { true, true, { "4711", "acA1920-40um", "Fisheye", "ocam", "Connected" },
            { green, green, none, green, green } },
        { false, true, { "4711", "acA1920-40um", "Fisheye", "None", "Connected" },
            { green, green, none, red, green } },
        { true, false, { "4711", "acA1920-40um", "Fisheye", "ocam", "None" },
            { none, none, none, green, red } },
        { false, false, { "4711", "acA1920-40um", "Fisheye", "None", "None" },
            { none, none, none, red, red } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.texts.join(' ').toStdString());
        camerarows::CameraRow row;
        row.serial = QStringLiteral("4711");
        row.type = QStringLiteral("acA1920-40um");
        row.lensSerial = QStringLiteral("1");
        row.kind = QStringLiteral("ocam");
        row.usable = c.usable;
        row.connected = c.connected;
        QStandardItemModel model;
        // Sets the five headings compared at the end, so it comes before the row is added.
        camerarows::resetModel(model);
        model.appendRow(camerarows::rowItems(row));
        ASSERT_EQ(model.columnCount(), 5);
        for (int column = 0; column < 5; ++column) {
            SCOPED_TRACE(column);
            const QModelIndex cell = model.index(0, column);
            EXPECT_EQ(cell.data().toString(), c.texts[column]);
            const QVariant background = cell.data(Qt::BackgroundRole);
            if (!c.backgrounds[column].isValid()) {
                EXPECT_FALSE(background.isValid());
                continue;
            }
            const QBrush brush = background.value<QBrush>();
            EXPECT_EQ(brush.style(), Qt::SolidPattern);
            EXPECT_EQ(brush.color(), c.backgrounds[column]);
        }
        QStringList headers;
        for (int column = 0; column < model.columnCount(); ++column)
            headers << model.headerData(column, Qt::Horizontal).toString();
        EXPECT_EQ(headers, (QStringList { "Serialnumber", "Type", "Lens", "Calibration", "Connection" }));
    }
}

// A calibration whose number cells, or its camera type's, hold no finite number would be refused
// once chosen: it is not offered, and the ones around it are.
TEST_F(CameraRowsTest, CalibrationsWithCellsThatAreNoNumbersAreNotOffered)
{
    scriptDevices({});
    struct Case
    {
        const char* name;
        const char* sql; // makes camera 2002's calibration unreadable
    };
    // SQLite keeps 'abc' as text even in a REAL column, and 9e999 is too large for a double and
    // becomes infinity. The "param" cases change the type with id 2, which only camera 2002 uses,
    // so both of its calibrations drop out while 1001 and 3003 stay.
    const Case cases[] = {
        { "NULL focal length", "UPDATE ocv SET fx=NULL WHERE serialCamera='2002'" },
        { "text distortion", "UPDATE ocv SET K1='abc' WHERE serialCamera='2002'" },
        { "infinite principal point", "UPDATE ocv SET cx=9e999 WHERE serialCamera='2002'" },
        { "text in an omnidirectional cell", "UPDATE ocam SET a2='x' WHERE serialCamera='2002'" },
        { "infinite image width of its type", "UPDATE param SET xp_max=9e999 WHERE type='acA5472-17um'" },
        { "text pixel pitch of its type", "UPDATE param SET dxp='fine' WHERE type='acA5472-17um'" },
        { "NULL delay of its type", "UPDATE param SET delay=NULL WHERE type='acA5472-17um'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tables as an older or foreign writer left them: no NOT NULL on the number columns.
        fill(R"(
DROP TABLE IF EXISTS ocv; DROP TABLE IF EXISTS ocam; DROP TABLE IF EXISTS param;
CREATE TABLE param(id INTEGER PRIMARY KEY AUTOINCREMENT, type TEXT, typeID INTEGER DEFAULT 0, subTypeID INTEGER DEFAULT 0, xp_max REAL, yp_max REAL, dxp REAL, dyp REAL, mode REAL DEFAULT 0, delay REAL DEFAULT 0);
CREATE TABLE ocv(id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT, serialLens TEXT, param_id INTEGER, K1 REAL DEFAULT 0, K2 REAL DEFAULT 0, K3 REAL DEFAULT 0, P1 REAL DEFAULT 0, P2 REAL DEFAULT 0, fx REAL DEFAULT 0, fy REAL DEFAULT 0, cx REAL DEFAULT 0, cy REAL DEFAULT 0, confidence REAL DEFAULT 0, calDate TEXT, level TEXT DEFAULT "calibrated", author TEXT DEFAULT "");
CREATE TABLE ocam(id INTEGER PRIMARY KEY AUTOINCREMENT, serialCamera TEXT, serialLens TEXT DEFAULT 0, param_id INTEGER, cx INTEGER DEFAULT 0, cy INTEGER DEFAULT 0, a0 REAL DEFAULT 0, a2 REAL DEFAULT 0, a3 REAL DEFAULT 0, a4 REAL DEFAULT 0, c REAL DEFAULT 1, d REAL DEFAULT 0, e REAL DEFAULT 0, confidence REAL DEFAULT 0, calDate TEXT, level TEXT DEFAULT "calibrated", author TEXT DEFAULT "");
)");
        // The tables have just been made anew, so the ids start at 1 again and the damage of the
        // case before is gone.
        fill(kCatalogue);
        fill(R"(
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('1001','0',1,-900,-900,'calibrated');
INSERT INTO ocv(serialCamera,serialLens,param_id,fx,fy,level) VALUES ('2002','0',2,-900,-900,'calibrated');
INSERT INTO ocam(serialCamera,serialLens,param_id,a0,a2,level) VALUES ('2002','1',2,-610,0.0004,'calibrated');
INSERT INTO ocam(serialCamera,serialLens,param_id,a0,a2,level) VALUES ('3003','1',1,-610,0.0004,'calibrated');
)");
        // Comes last, because an UPDATE changes only rows that are already there.
        fill(c.sql);
        QStringList offered;
        for (const camerarows::CameraRow& row : read())
            offered << row.serial + QLatin1Char('/') + row.kind;
        // The expectation follows from the table named in the statement: "UPDATE ocv" costs camera
        // 2002 its "ocv" row, "UPDATE ocam" the other one, and "UPDATE param" both.
        const bool typeBroken = QByteArray(c.sql).contains("param");
        const bool ocvBroken = typeBroken || QByteArray(c.sql).contains("ocv");
        const bool ocamBroken = typeBroken || QByteArray(c.sql).contains("ocam");
        QStringList expected { "1001/ocv" };
        if (!ocvBroken)
            expected << "2002/ocv";
        if (!ocamBroken)
            expected << "2002/ocam";
        // Stored after the broken rows, so it shows that the listing goes on past them, unlike
        // with a missing parameter set.
        expected << "3003/ocam";
        EXPECT_EQ(offered, expected);
    }
}
