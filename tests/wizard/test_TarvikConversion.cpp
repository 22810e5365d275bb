/*
 * Runs the conversion functions one by one on a project that the fixture puts on disk: copying
 * paddings, checking the chosen file, locating the camera database, copying calibrations and
 * copying masks. Most results are read back by a different route than the one that wrote them,
 * such as Python's XML parser, xmllint, raw SQL or plain file reads, so a mistake shared by writer
 * and reader can't hide. Where a test changes the project step by step, the later checks build on
 * what the earlier steps left behind.
 */
#include "TarvikFixture.h"
#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "ui/wizard/TarvikConversion.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace tarvikconversion;

namespace {

// "projector index:side=value" for every Tarvik padding of the file, read by Python's xml.etree.
const char* const kPaddingReader = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for i, projector in enumerate(root.findall('Kestrel/Projectors/PROJECTOR')):
    for side in ('top', 'bottom', 'left', 'right'):
        value = projector.find('Control-AlgParam/padding/tarvik/' + side)
        if value is not None:
            print('%d:%s=%s' % (i, side, value.text))
)";

// Returns one entry per value that the script prints; dropping empty parts removes the piece after
// the last newline. The exit code is checked with EXPECT because ASSERT can't be used in a
// function that returns a value.
QStringList tarvikPaddings(const QString& file)
{
    int code = 0;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kPaddingReader), { file }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Also false when xmllint can't be started or runs longer than 30 seconds, so a machine without
// the tool fails the test instead of skipping it. The exit code means something just after a
// normal exit, hence the order of the checks.
bool xmllintAccepts(const QString& file)
{
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    return lint.waitForFinished(30000) && lint.exitStatus() == QProcess::NormalExit && lint.exitCode() == 0;
}

} // namespace

TEST_F(TarvikFixture, PaddingsGoOnlyWhereTheProjectorHasItsGroup)
{
    qtXmlSettings document;
    ASSERT_TRUE(loadPlain(document, projectFile));
    // Wherever the cursor stood, the copy starts from the root and ends there.
    ASSERT_TRUE(document.pushTag(QStringLiteral("Kestrel")));
    ASSERT_TRUE(document.pushTag(QStringLiteral("Projectors")));
    // The count is of projectors, not of values: projectors 0 and 2 get four sides each, which
    // makes the eight entries below. Projector 1 has no entry at all, so a missing group must not
    // turn into zeros.
    EXPECT_EQ(copyPaddings(document), 2);
    EXPECT_EQ(document.current, document.root);
    EXPECT_EQ(document.level, 0);
    // Saved uncompressed, since xmllint and the Python reader both need plain XML.
    ASSERT_TRUE(document.saveFile(projectFile, false));
    EXPECT_TRUE(xmllintAccepts(projectFile));
    EXPECT_EQ(tarvikPaddings(projectFile),
        QStringList({ "0:top=3", "0:bottom=4", "0:left=5", "0:right=6", "2:top=0", "2:bottom=0", "2:left=0",
            "2:right=0" }));
}

TEST_F(TarvikFixture, ChecksOfTheChosenFile)
{
    EXPECT_EQ(checkProjectFile(projectFile), FileCheck::Convertible);

    // The main program's own compressed form is refused.
    qtXmlSettings document;
    ASSERT_TRUE(loadPlain(document, projectFile));
    const QString compressed = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(document.saveFile(compressed, true));
    EXPECT_EQ(checkProjectFile(compressed), FileCheck::Unreadable);
    EXPECT_EQ(refusalText(FileCheck::Unreadable),
        QStringLiteral("Unable to read project file. \n Please select another project file."));
    EXPECT_EQ(checkProjectFile(QDir(folder).filePath(QStringLiteral("missing.xml"))), FileCheck::Unreadable);

    // From here the markers pile up and none is taken away, so the expected results also fix their
    // priority: the folder alone gives HasTarvikFolder, the file beside it outranks the folder,
    // and the CAMERAS_TARVIK element inside the project outranks both.
    ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("tarvik")));
    EXPECT_EQ(checkProjectFile(projectFile), FileCheck::HasTarvikFolder);
    // Opening for writing creates an empty file, which the temporary closes at the end of the
    // statement; its mere existence is what counts.
    QFile(QDir(folder).filePath(QStringLiteral("config_tarvik.xml"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(checkProjectFile(projectFile), FileCheck::AlreadyConverted);
    writeProjectFile(QStringLiteral("<CAM_DB>camera.dbz</CAM_DB>"), QStringLiteral("<CAMERAS_TARVIK/>"));
    EXPECT_EQ(checkProjectFile(projectFile), FileCheck::AlreadyTarvik);
}

struct CameraDatabaseCase
{
    const char* system; // content of "Kestrel:System"
    const char* path; // below the project folder; empty: refused
};

TEST_F(TarvikFixture, TheProjectCameraDatabaseIsABareNameInsideItsCameraFolder)
{
    // Without a CAM_DB element the name falls back to camera.dbz. The refused rows cover a
    // relative climb, an absolute path, a backslash, which is refused even where it is no
    // separator, and "..", which contains no separator but still leaves the folder.
    const std::vector<CameraDatabaseCase> cases = {
        { "", "camera/camera.dbz" },
        { "<CAM_DB>own.dbz</CAM_DB>", "camera/own.dbz" },
        { "<CAM_DB>../../elsewhere.dbz</CAM_DB>", "" },
        { "<CAM_DB>/tmp/elsewhere.dbz</CAM_DB>", "" },
        { "<CAM_DB>sub\\x.dbz</CAM_DB>", "" },
        { "<CAM_DB>..</CAM_DB>", "" },
    };
    for (const CameraDatabaseCase& c : cases) {
        SCOPED_TRACE(c.system);
        writeProjectFile(QString::fromLatin1(c.system));
        qtXmlSettings document;
        ASSERT_TRUE(loadPlain(document, projectFile));
        QString message;
        const QString path = cameraDatabasePath(folder, cameraDatabaseName(document), &message);
        // The first character is the terminating zero for an empty path, which marks a refused
        // row.
        if (*c.path) {
            EXPECT_EQ(path, QDir(folder).filePath(QLatin1String(c.path)));
            EXPECT_TRUE(message.isEmpty());
        } else {
            EXPECT_TRUE(path.isEmpty());
            EXPECT_TRUE(message.contains(cameraDatabaseName(document))) << message.toStdString();
        }
    }
}

TEST_F(TarvikFixture, CalibrationsAreCopiedWithTheirTypeRow)
{
    {
        // The inner block ends the life of both DbCamera objects before RawDb opens the same
        // target file.
        DbCamera source;
        DbCamera target;
        ASSERT_EQ(source.openCrypt(sourceDatabase), 0);
        ASSERT_EQ(target.openCrypt(targetDatabase), 0);
        // Serial and lens must match together: 7031 is found with lens 0 but gives None with lens
        // 1 below.
        EXPECT_EQ(copyCalibration(source, target, "7031", "0"), CopiedCalibration::Ocv);
        EXPECT_EQ(copyCalibration(source, target, "5555", "1"), CopiedCalibration::Ocam);
        EXPECT_EQ(copyCalibration(source, target, "9999", "0"), CopiedCalibration::None);
        EXPECT_EQ(copyCalibration(source, target, "7031", "1"), CopiedCalibration::None)
            << "by camera and lens";
        // A second copy adds nothing.
        EXPECT_EQ(copyCalibration(source, target, "7031", "0"), CopiedCalibration::Ocv);
    }
    RawDb raw(targetDatabase, kTestDatabaseKey, false);
    ASSERT_EQ(raw.open(), 0);
    EXPECT_EQ(
        raw.rows("SELECT type, typeID, subTypeID, xp_max, yp_max, dxp, delay, mode FROM param ORDER BY type"),
        (std::vector<std::vector<std::string>> {
            { "acA1920-40um", "3", "7", "1920.0", "1200.0", "0.00586", "40.0", "1.0" },
            { "fish", "4", "2", "1280.0", "1024.0", "0.0048", "60.0", "0.0" } }));
    // Joining over param_id drops a calibration whose id has no type row in the target, so a wrong
    // reference would show up here as a missing row. The single row also proves that the repeated
    // copy of 7031 added nothing.
    EXPECT_EQ(
        raw.rows(
            "SELECT o.serialCamera, o.serialLens, p.type, o.fx, o.fy, o.cx, o.cy, o.K1, o.calDate, o.level, "
            "o.author FROM ocv o JOIN param p ON p.id = o.param_id"),
        (std::vector<std::vector<std::string>> { { "7031", "0", "acA1920-40um", "2600.0", "2601.0", "960.0",
            "600.0", "-0.125", "2024_5_3", "calibrated", "ann" } }));
    EXPECT_EQ(raw.rows("SELECT o.serialCamera, o.serialLens, p.type, o.a0, o.a2, o.cx, o.cy, o.calDate, "
                       "o.level, o.author "
                       "FROM ocam o JOIN param p ON p.id = o.param_id"),
        (std::vector<std::vector<std::string>> {
            { "5555", "1", "fish", "-512.5", "0.00025", "640", "512", "2023_11_20", "checked", "bo" } }));
}

TEST_F(TarvikFixture, DotMasksByNameAndNeverOverwritten)
{
    // Compares both ways, so a name wrongly accepted fails just like one wrongly rejected.
    for (const QString& name : kMaskNames)
        EXPECT_EQ(isDotMaskName(name), kCopiedMasks.contains(name)) << name.toStdString();

    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("tarvik/mask"))));
    const QString kept = QDir(folder).filePath(QStringLiteral("tarvik/mask/prjMask_42.png"));
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("already there");
    }
    // A link that looks like a mask is not a regular file of the folder.
    ASSERT_TRUE(QFile::link(QDir(parent).filePath(QStringLiteral("cams.dbz")),
        QDir(folder).filePath(QStringLiteral("mask/prjMask_9.png"))));
    QStringList copied = copyDotMasks(folder);
    copied.sort();
    // Lists just the masks copied by this call: prjMask_42.png already existed in the target and
    // prjMask_9.png is a link. The sort is by text, which puts 4711 before 7.
    EXPECT_EQ(copied, QStringList({ "prjMask_123.png", "prjMask_4711.png", "prjMask_7.png" }));
    QStringList present = QDir(QDir(folder).filePath(QStringLiteral("tarvik/mask"))).entryList(QDir::Files);
    present.sort();
    QStringList expected = kCopiedMasks;
    expected.sort();
    EXPECT_EQ(present, expected);
    EXPECT_EQ(fileBytes(kept), QByteArray("already there"));
    // The source mask holds its own name as content, so a swapped or empty copy would be noticed.
    EXPECT_EQ(fileBytes(QDir(folder).filePath(QStringLiteral("tarvik/mask/prjMask_7.png"))),
        QByteArray("prjMask_7.png"));
}
