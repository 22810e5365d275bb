/*
 * Checks how writeCalibrations turns the selected cameras into identifiers and into rows of the
 * camera database. Sensor data come from a folder of XML camera types searched by model name or,
 * if none fits, from the camera's viewfinder; the lens model is then computed from the image size
 * and the opening angle. The catalogue tests call these steps one by one, while the fixture tests
 * run them together on a temporary database and read the result back through RawDb. The catalogue
 * folder is state shared by the whole test program, so a test that changes it has to restore it.
 */
#include "ui/wizard/GeneratedCalibration.h"

#include "CameraBackend.h"
#include "core/database/DbCamera.h"
#include "core/project/UserPrompt.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <QCameraInfo>
#include <QCameraViewfinderSettings>
#include <QDir>
#include <QFile>
#include <QStandardItemModel>

#include <gtest/gtest.h>

#include <cmath>

using namespace GeneratedCalibration;

namespace {

// A camera type file as the catalogue ships them.
void writeType(const QString& folder, const QString& file, int width, int height, double pitch, int delay,
    int type = 2, int subtype = 1, int mode = 0, const QString& maker = QStringLiteral("Basler"))
{
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(file));
    // A failed ASSERT leaves only this helper and not the calling test, and it needs the void
    // return type.
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // A null maker leaves the tag out altogether, which is how a type without a manufacturer is
    // written.
    QString makerTag = maker.isNull() ? QString() : QStringLiteral("<manufactor>%1</manufactor>").arg(maker);
    // arg() fills the lowest marker still present wherever it occurs, so the chain has to follow
    // the numbering. %6 occurs twice and gives dxp and dyp the same pitch.
    out.write(QStringLiteral("<camera><default><width>%1</width><height>%2</height><type>%3</type>"
                             "<subtype>%4</subtype><mode>%5</mode></default><parameter><dxp>%6</dxp>"
                             "<dyp>%6</dyp><delay>%7</delay>%8</parameter></camera>")
                  .arg(width)
                  .arg(height)
                  .arg(type)
                  .arg(subtype)
                  .arg(mode)
                  .arg(pitch)
                  .arg(delay)
                  .arg(makerTag)
                  .toUtf8());
}

// Points the catalogue at a folder for one test.
class ScopedCatalogue
{
public:
    // setCatalogueFolder returns the folder it replaces. The destructor hands that back, also when
    // a failed assertion leaves the scope early.
    explicit ScopedCatalogue(const QString& folder)
        : previous(setCatalogueFolder(folder))
    {
    }
    ~ScopedCatalogue() { setCatalogueFolder(previous); }

private:
    QString previous;
};

// The camera page's selection: description in column 0, device name in column 1.
void addCamera(QStandardItemModel& model, const QString& description, const QString& device)
{
    // The model takes ownership of both items. Rows are appended, so the order of the calls is the
    // order of the cameras in the results.
    model.appendRow({ new QStandardItem(description), new QStandardItem(device) });
}

// Stands in for asking a device, so that most fixture tests need no camera. The size equals that
// of the type written in SetUp, hence the image centre is 960, 540 from either source.
QSize fixedResolution(const QCameraInfo&)
{
    return QSize(1920, 1080);
}

// Gives each test its own folder with a one-type catalogue, a new database and an empty selection.
// A test fills the selection with addCamera, calls write and then looks at the returned
// identifiers, the recorded prompts and the database file.
class GeneratedCalibrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        isolateSettings(folder);
        catalogue = folder + QStringLiteral("/CameraTypes");
        // The param rows expected below repeat these numbers: type 2, subtype 3, mode 1, delay
        // 200. The height is 1080 here, while the shipped type of the same name has 1200.
        writeType(catalogue, QStringLiteral("acA1920-40um.xml"), 1920, 1080, 0.00586, 200, 2, 3, 1);
        dbPath = folder + QStringLiteral("/camera.dbz");
        // Zero means success. After a failure here gtest skips the test body but still calls
        // TearDown, so the folder is removed either way.
        ASSERT_EQ(database.openCrypt(dbPath), 0);
        // The tables can only be created once the file is open, and writeCalibrations relies on
        // them.
        database.create();
    }
    void TearDown() override { QDir(folder).removeRecursively(); }

    std::vector<CameraIdentifier> write(const Lens& lens, const ResolutionReader& reader = fixedResolution)
    {
        ScopedCatalogue scoped(catalogue);
        // Records each prompt and answers Ok, so no dialog can hold up the run. The handler and
        // the catalogue folder are both undone when write returns.
        UserPrompt::ScopedHandler handler([this](const UserPrompt::Request& request) {
            prompts.push_back(request);
            return UserPrompt::Ok;
        });
        // The fixed date makes the stored calDate predictable: it reads 2024_5_3 in the rows
        // below.
        return writeCalibrations(database, selection, lens, nullptr, QDate(2024, 5, 3), reader);
    }

    QString folder;
    QString catalogue;
    QString dbPath;
    DbCamera database;
    QStandardItemModel selection;
    // Filled by the handler in write; it stays empty as long as nothing was reported to the user.
    std::vector<UserPrompt::Request> prompts;
};

} // namespace

// The search walks the files in name order. A file whose name equals the model ends it at once,
// whereas a file whose name is merely contained in the model is kept as a candidate that a later
// one may replace.
TEST(GeneratedCalibrationCatalogue, ExactMatchStopsContainmentGoesOn)
{
    const QString folder = makeTempDir();
    // Listed by name ignoring case: "acA1920-40um" before "acA1920", "Cam" before "CamPro".
    writeType(folder, QStringLiteral("acA1920-40um.xml"), 1001, 1, 0.001, 1, 2, 11, 0);
    writeType(folder, QStringLiteral("acA1920.xml"), 1002, 1, 0.001, 1, 2, 12, 0);
    writeType(folder, QStringLiteral("Ab.xml"), 1003, 1, 0.001, 1, 2, 13, 0);
    // The type name ends at the first dot, so this file counts as "Abc".
    writeType(folder, QStringLiteral("Abc.Mono.xml"), 1004, 1, 0.001, 1, 2, 14, 0);
    writeType(folder, QStringLiteral("cam.xml"), 1005, 1, 0.001, 1, 2, 15, 0);
    writeType(folder, QStringLiteral("Cam_Pro.xml"), 1006, 1, 0.001, 1, 2, 16, 0, QString());
    // A file that is not XML sits among the types and must not disturb the search.
    QFile notes(QDir(folder).filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a camera type");
    notes.close();

    // For "AbcdeF" the search keeps Ab, then replaces it with Abc, and nothing after that is
    // contained in the model. "acA1920-40uc" passes over acA1920-40um, which differs in its last
    // letter, and ends with acA1920. The contained name may stand anywhere, as cam does in
    // "Xcamera".
    const struct
    {
        const char* model;
        bool found;
        int width;
        const char* name;
    } cases[] = {
        { "acA1920-40um", true, 1001, "Basler/acA1920-40um" }, // exact, the later "acA1920" does not count
        { "acA 1920_40um", true, 1001, "Basler/acA1920-40um" }, // separators are ignored
        { "acA1920-40uc", true, 1002, "Basler/acA1920" }, // the front part by containment
        { "ACA1920-155UM", true, 1002, "Basler/acA1920" }, // containment ignores case
        { "AbcdeF", true, 1004, "Basler/Abc" }, // a later containing entry replaces an earlier one
        { "Cam-Pro", true, 1006,
            "./Cam_Pro" }, // a later exact match replaces "cam"; no maker: the current folder
        { "campro", true, 1006, "./Cam_Pro" }, // exact is case-sensitive, so this goes on to the last
        { "Xcamera", true, 1005, "Basler/cam" },
        { "Mako G-192", false, 0, "" },
    };
    for (const auto& c : cases) {
        ParameterSet set;
        EXPECT_EQ(findCatalogueEntry(folder, QString::fromUtf8(c.model), set), c.found) << c.model;
        if (!c.found) {
            // When nothing fits, the result is false and the set keeps its empty name.
            EXPECT_TRUE(set.name.empty());
            continue;
        }
        EXPECT_EQ(set.param.xp_max, c.width) << c.model;
        EXPECT_EQ(set.name, c.name) << c.model;
        EXPECT_EQ(set.subTypeId, c.width - 990) << c.model;
        EXPECT_EQ(set.typeId, 2);
        EXPECT_EQ(set.mode, 0);
    }
    // A folder that does not exist counts as a catalogue without a match and is no error of its
    // own.
    ParameterSet none;
    EXPECT_FALSE(
        findCatalogueEntry(folder + QStringLiteral("/missing"), QStringLiteral("acA1920-40um"), none));
    QDir(folder).removeRecursively();
}

// Type, subtype and mode read as -1 when their tags are absent, which keeps them apart from a
// written 0. An absent delay simply reads as 0.
TEST(GeneratedCalibrationCatalogue, MissingNumbersReadAsNoType)
{
    const QString folder = makeTempDir();
    QFile out(QDir(folder).filePath(QStringLiteral("Bare.xml")));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The two pitches differ on purpose of the check below: 0.006 in dyp shows that the axes are
    // not swapped or filled from one value.
    out.write("<camera><default><width>640</width><height>480</height></default>"
              "<parameter><dxp>0.005</dxp><dyp>0.006</dyp></parameter></camera>");
    // Closing writes the buffered text out. It has to be done by hand because the file object is
    // still in scope when the folder is searched.
    out.close();
    ParameterSet set;
    ASSERT_TRUE(findCatalogueEntry(folder, QStringLiteral("Bare"), set));
    EXPECT_EQ(set.typeId, -1);
    EXPECT_EQ(set.subTypeId, -1);
    EXPECT_EQ(set.mode, -1);
    EXPECT_EQ(set.param.yp_max, 480);
    EXPECT_DOUBLE_EQ(set.param.dyp, 0.006);
    EXPECT_EQ(set.param.delay, 0);
    QDir(folder).removeRecursively();
}

TEST(GeneratedCalibrationCatalogue, ShippedCatalogueKnowsTheStandInsCamera)
{
    // build/Kestrelbay looks in ../Resources, the repository's folder.
    const QString shipped
        = QStringLiteral(SOREL_SOURCE_DIR "/Resources/CameraTypes");
    // These values are those of the file in the repository, so editing that file means editing
    // them as well.
    ParameterSet set;
    ASSERT_TRUE(findCatalogueEntry(shipped, QStringLiteral("acA1920-40um"), set));
    EXPECT_EQ(set.name, "Basler/acA1920-40um");
    EXPECT_EQ(set.param.xp_max, 1920);
    EXPECT_EQ(set.param.yp_max, 1200);
    EXPECT_DOUBLE_EQ(set.param.dxp, 0.00586);
    EXPECT_DOUBLE_EQ(set.param.dyp, 0.00586);
    // Every shipped model finds its own entry and no other.
    std::vector<std::pair<std::string, CameraCalibration::TcamParam>> entries;
    CameraCalibration::readCameraParameterFiles(shipped.toStdString(), entries);
    EXPECT_GE(entries.size(), 5u);
    // Sets conditions for adding a type. Its maker has to be Basler, and its name must differ from
    // the others in more than separators, because the search ignores those and stops at the first
    // equal name.
    for (const auto& entry : entries) {
        ParameterSet own;
        ASSERT_TRUE(findCatalogueEntry(shipped, QString::fromStdString(entry.first), own));
        EXPECT_EQ(own.name, "Basler/" + entry.first);
        EXPECT_GT(own.param.xp_max * own.param.dxp, 0) << entry.first;
    }

    // The call hands back the folder in use so far. Restoring it brings back the default, which
    // the last check can only see if the tests run before this one restored theirs too.
    const QString previous = setCatalogueFolder(QStringLiteral("/elsewhere"));
    EXPECT_EQ(catalogueFolder(), "/elsewhere");
    setCatalogueFolder(previous);
    EXPECT_TRUE(catalogueFolder().endsWith(QStringLiteral("/Resources/CameraTypes")));
}

TEST(GeneratedCalibrationCatalogue, DateAndLensModels)
{
    // Month and day are written without leading zeros, so the texts do not sort by date.
    EXPECT_EQ(calibrationDate(QDate(2024, 5, 3)), "2024_5_3");
    EXPECT_EQ(calibrationDate(QDate(2031, 12, 24)), "2031_12_24");

    const calCV::TcalParam pinhole = perspectiveCalibration(1920, 1080, 78);
    // The opening angle of 78 degrees spans the image diagonal. Half the diagonal is sqrt(960² +
    // 540²) = 1101.45, and divided by tan(39°) = 0.80978 that gives 1360.18; the focal length is
    // stored with a negative sign.
    EXPECT_NEAR(pinhole.fx, -1360.18, 0.005);
    EXPECT_EQ(pinhole.fy, pinhole.fx);
    EXPECT_EQ(pinhole.cx, 960);
    EXPECT_EQ(pinhole.cy, 540);
    EXPECT_EQ(pinhole.K1, 0);
    EXPECT_EQ(pinhole.confidence, 0);

    calOcam::TcalParam expected;
    // The fisheye model takes half the image height and half the opening angle: 1080 / 2 = 540 and
    // 180 / 2 = 90. It returns 0 on success.
    ASSERT_EQ(calOcam::makePseudoCalibration(540, 90, expected), 0);
    calOcam::TcalParam fisheye;
    ASSERT_TRUE(fisheyeCalibration(1921, 1081, 180, fisheye));
    calOcam::TcalParam atOddSize;
    // At an odd height the radius keeps its fraction, 1081 / 2 = 540.5, while the centre is cut to
    // whole pixels, 1921 / 2 = 960 and 1081 / 2 = 540.
    ASSERT_EQ(calOcam::makePseudoCalibration(540.5, 90, atOddSize), 0);
    EXPECT_EQ(fisheye.a0, atOddSize.a0);
    EXPECT_EQ(fisheye.cx, 960);
    EXPECT_EQ(fisheye.cy, 540);
    ASSERT_TRUE(fisheyeCalibration(1920, 1080, 180, fisheye));
    EXPECT_EQ(fisheye.a0, expected.a0);
    EXPECT_EQ(fisheye.a4, expected.a4);
    EXPECT_EQ(fisheye.c, expected.c);
    // An opening angle of 0 yields no model, and the caller learns of it through the return value.
    EXPECT_FALSE(fisheyeCalibration(1920, 1080, 0, fisheye));
}

TEST_F(GeneratedCalibrationTest, PerspectiveCameraGetsCatalogueParamAndGeneratedPinhole)
{
    addCamera(selection, QStringLiteral("acA1920-40um S/N: 4711"), QStringLiteral("basler-0"));
    const std::vector<CameraIdentifier> cameras = write(Lens());
    ASSERT_EQ(cameras.size(), 1u);
    // The device name becomes the name. The description is kept whole and also split at "S/N:",
    // with the model for the catalogue search before it and the serial number after it.
    EXPECT_EQ(cameras[0].name, "basler-0");
    EXPECT_EQ(cameras[0].description, "acA1920-40um S/N: 4711");
    EXPECT_EQ(cameras[0].userDefinedName, "");
    EXPECT_EQ(cameras[0].serialNumber, "4711");
    EXPECT_EQ(cameras[0].modelName, "acA1920-40um");
    // The lens serial tells the generated models apart: 0 for the pinhole, 1 for the fisheye.
    EXPECT_EQ(cameras[0].lensSerial, "0");
    EXPECT_TRUE(prompts.empty());

    RawDb raw(dbPath, kTestDatabaseKey, false);
    // Cells are compared as text, and columns holding reals show a decimal point, hence 1920.0
    // beside the whole-number typeID 2.
    EXPECT_EQ(raw.rows("SELECT type, typeID, subTypeID, xp_max, yp_max, dxp, dyp, mode, delay FROM param"),
        (std::vector<std::vector<std::string>> {
            { "Basler/acA1920-40um", "2", "3", "1920.0", "1080.0", "0.00586", "0.00586", "1.0", "200.0" } }));
    // param_id 1 points to the param row checked above. The pinhole has no distortion and its
    // centre is half the image size.
    EXPECT_EQ(raw.rows("SELECT serialCamera, serialLens, param_id, K1, K2, K3, P1, P2, cx, cy, confidence, "
                       "calDate, level, author FROM ocv"),
        (std::vector<std::vector<std::string>> { { "4711", "0", "1", "0.0", "0.0", "0.0", "0.0", "0.0",
            "960.0", "540.0", "0.0", "2024_5_3", "generated", "" } }));
    // The focal lengths are left out of the text comparison because they are not round numbers;
    // they get a tolerance instead.
    EXPECT_NEAR(raw.real("SELECT fx FROM ocv"), -1360.18, 0.005);
    EXPECT_NEAR(raw.real("SELECT fy FROM ocv"), -1360.18, 0.005);
    // A camera gets a row in one of the two lens tables only, so the fisheye table has to stay
    // empty.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM ocam"), 0);
}

TEST_F(GeneratedCalibrationTest, FisheyeCameraGetsPseudoOcamWithLensOne)
{
    addCamera(selection, QStringLiteral("acA1920-40um S/N: 4711"), QStringLiteral("basler-0"));
    Lens lens;
    lens.fisheye = true;
    lens.openingAngle = 180;
    const std::vector<CameraIdentifier> cameras = write(lens);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0].lensSerial, "1");

    // The same call that the generation is expected to make, with half the 1080 rows and half of
    // 180 degrees, supplies the reference values.
    calOcam::TcalParam expected;
    ASSERT_EQ(calOcam::makePseudoCalibration(540, 90, expected), 0);
    RawDb raw(dbPath, kTestDatabaseKey, false);
    EXPECT_EQ(raw.rows("SELECT serialCamera, serialLens, cx, cy, calDate, level, author FROM ocam"),
        (std::vector<std::vector<std::string>> {
            { "4711", "1", "960", "540", "2024_5_3", "generated", "" } }));
    const struct
    {
        const char* column;
        double value;
    } stored[] = { { "a0", expected.a0 }, { "a2", expected.a2 }, { "a3", expected.a3 }, { "a4", expected.a4 },
        { "c", expected.c }, { "d", expected.d }, { "e", expected.e },
        { "confidence", expected.confidence } };
    for (const auto& s : stored) {
        const double value = raw.real(std::string("SELECT ") + s.column + " FROM ocam");
        // The tolerance is relative for large values and never below 1e-5 for small ones: a value
        // of 540 may be off by 0.0054. Coefficients close to zero would otherwise demand an almost
        // exact match.
        EXPECT_NEAR(value, s.value, 1e-5 * std::max(1.0, std::fabs(s.value))) << s.column;
    }
    // Guards the loop above: if the reference were zero, an unset a0 column would pass it
    // unnoticed.
    EXPECT_NE(expected.a0, 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM ocv"), 0);
    EXPECT_EQ(raw.value("SELECT type FROM param"), "Basler/acA1920-40um");
}

// An angle of 0 gives no fisheye model. The camera is then missing from the result, and the run
// goes on with the next one.
TEST_F(GeneratedCalibrationTest, FisheyeWithoutModelIsReportedAndLeftOut)
{
    addCamera(selection, QStringLiteral("acA1920-40um S/N: 4711"), QStringLiteral("basler-0"));
    addCamera(selection, QStringLiteral("acA1920-40um S/N: 4712"), QStringLiteral("basler-1"));
    Lens lens;
    lens.fisheye = true;
    lens.openingAngle = 0;
    EXPECT_TRUE(write(lens).empty());
    // One prompt for each of the two cameras shows that the first failure does not end the run.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].icon, UserPrompt::Icon::Critical);
    EXPECT_EQ(prompts[0].title, "OCam");
    EXPECT_EQ(prompts[0].text, "Unable to generate pseudo calibration for current fisheye settings.");
    RawDb raw(dbPath, kTestDatabaseKey, false);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM ocam"), 0);
    // The sensor parameters must not be left behind either, although the catalogue knows the
    // model.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM param"), 0);
}

TEST_F(GeneratedCalibrationTest, CameraWithoutSerialGetsTheGeneratedOne)
{
    addCamera(selection, QStringLiteral("acA1920-40um"), QStringLiteral("basler-0"));
    addCamera(selection, QStringLiteral("acA1920-40um S/N: 4712"), QStringLiteral("basler-1"));
    const std::vector<CameraIdentifier> cameras = write(Lens());
    ASSERT_EQ(cameras.size(), 2u);
    // The generated serial is not known beforehand, so the test asks only that there is one and
    // then uses it as the expected database value.
    EXPECT_FALSE(cameras[0].serialNumber.isEmpty());
    EXPECT_EQ(cameras[0].modelName, "acA1920-40um");
    RawDb raw(dbPath, kTestDatabaseKey, false);
    // Ordering by id gives the order of insertion, which follows the selection. The serial handed
    // back has to be the stored one, or the calibration could not be found again for this camera.
    EXPECT_EQ(raw.rows("SELECT serialCamera FROM ocv ORDER BY id"),
        (std::vector<std::vector<std::string>> { { cameras[0].serialNumber.toStdString() }, { "4712" } }));
    // Both share the one parameter set of their type.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM param"), 1);
}

// "Odd Cam" contains no name from the test catalogue, so the parameters have to be built from what
// the camera reports.
TEST_F(GeneratedCalibrationTest, UnknownModelTakesTheViewfinderOfTheCamera)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "camera back-end left out";
    FixtureCameraScript& script = scriptDevices({ { "sorel-fixture-0", QStringLiteral("Odd Cam S/N: 55") } });
    // Offers a smaller and a larger size around 1920 × 1080. The middle one is expected below, so
    // taking the first, the last or the largest would fail.
    for (const QSize size : { QSize(1280, 720), QSize(1920, 1080), QSize(3840, 2160) }) {
        QCameraViewfinderSettings settings;
        settings.setResolution(size);
        script.viewfinderSettings << settings;
    }
    addCamera(selection, QStringLiteral("Odd Cam S/N: 55"), QStringLiteral("sorel-fixture-0"));
    // Has to exist before write runs, because the message it is asked for appears during that
    // call.
    MessageCatcher messages;
    // Passes the real reader in place of the fixed one that write uses by default, so the scripted
    // viewfinder settings are what gets read.
    const std::vector<CameraIdentifier> cameras = write(Lens(), viewfinderResolution);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_TRUE(
        messages.contains("creating a generic camera calibration for Odd Cam S/N: 55/sorel-fixture-0"));
    RawDb raw(dbPath, kTestDatabaseKey, false);
    // The generic type is named after description and device together. Its pitch, delay and type
    // number are fixed values; only the 1920 × 1080 comes from the camera.
    EXPECT_EQ(raw.rows("SELECT type, typeID, subTypeID, xp_max, yp_max, dxp, dyp, mode, delay FROM param"),
        (std::vector<std::vector<std::string>> { { "Odd Cam S/N: 55/sorel-fixture-0", "9999", "1", "1920.0",
            "1080.0", "0.001", "0.001", "0.0", "500.0" } }));
    EXPECT_EQ(raw.rows("SELECT serialCamera, cx, cy FROM ocv"),
        (std::vector<std::vector<std::string>> { { "55", "960.0", "540.0" } }));
}
