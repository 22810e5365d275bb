/*
 * Builds a small project on disk for each test: a folder with a project file, mask files and a
 * target camera database, and beside it a source database with two camera types and one
 * calibration for each. All of it lies under one temporary folder, which TearDown removes. Tests
 * can call writeProjectFile again to replace the project file with another variant.
 */
#include "TarvikFixture.h"

#include "core/database/DbCamera.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>

// The first four have one to four digits and are the ones listed in kCopiedMasks. The others each
// break the pattern once: five digits, two numbers, no number, an upper-case ending, a longer
// prefix.
const QStringList TarvikFixture::kMaskNames = { QStringLiteral("prjMask_7.png"),
    QStringLiteral("prjMask_42.png"), QStringLiteral("prjMask_123.png"), QStringLiteral("prjMask_4711.png"),
    QStringLiteral("prjMask_12345.png"), QStringLiteral("prjMask_1_2.png"), QStringLiteral("prjMask_.png"),
    QStringLiteral("prjMask_7.PNG"), QStringLiteral("xprjMask_7.png") };
const QStringList TarvikFixture::kCopiedMasks = { QStringLiteral("prjMask_7.png"),
    QStringLiteral("prjMask_42.png"), QStringLiteral("prjMask_123.png"), QStringLiteral("prjMask_4711.png") };

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TarvikFixture::SetUp()
{
    parent = makeTempDir();
    isolateSettings(parent);
    folder = QDir(parent).filePath(QStringLiteral("hall"));
    projectFile = QDir(folder).filePath(QStringLiteral("config.xml"));
    sourceDatabase = QDir(parent).filePath(QStringLiteral("cams.dbz"));
    targetDatabase = QDir(folder).filePath(QStringLiteral("camera/camera.dbz"));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("camera"))));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("mask"))));
    // Needs the project folder, which the mkpath calls above create along with its subfolders.
    writeProjectFile();
    for (const QString& name : kMaskNames) {
        QFile mask(QDir(folder).filePath(QStringLiteral("mask/") + name));
        ASSERT_TRUE(mask.open(QIODevice::WriteOnly));
        // Each mask holds its own name, so its content tells which file a copy came from.
        mask.write(name.toUtf8());
    }
    {
        // The target receives no camera records here, and the block ends this object's life before
        // the source is opened.
        DbCamera target;
        ASSERT_EQ(target.openCrypt(targetDatabase), 0);
        target.create();
    }
    DbCamera source;
    ASSERT_EQ(source.openCrypt(sourceDatabase), 0);
    source.create();
    ASSERT_TRUE(source.addParam("acA1920-40um", { 1920, 1200, 0.00586, 0.00586, 40 }, 3, 7, 1));
    ASSERT_TRUE(source.addParam("fish", { 1280, 1024, 0.0048, 0.0048, 60 }, 4, 2, 0));
    // The braces set every coefficient to zero, so only those assigned below differ. The centre
    // 960, 600 is half of the type's 1920 × 1200.
    calCV::TcalParam pinhole {};
    pinhole.fx = 2600;
    pinhole.fy = 2601;
    pinhole.cx = 960;
    pinhole.cy = 600;
    pinhole.K1 = -0.125;
    ASSERT_TRUE(source.addCameraCalibrationOcv(
        "7031", "0", "acA1920-40um", pinhole, "2024_5_3", "calibrated", "ann"));
    calOcam::TcalParam omni {};
    omni.a0 = -512.5;
    omni.a2 = 0.00025;
    omni.cx = 640;
    omni.cy = 512;
    omni.c = 1;
    ASSERT_TRUE(source.addCameraCalibrationOcam("5555", "1", "fish", omni, "2023_11_20", "checked", "bo"));
}

void TarvikFixture::TearDown()
{
    QDir(parent).removeRecursively();
}

void TarvikFixture::writeProjectFile(const QString& kestrelSystem, const QString& extra)
{
    // The three projectors differ on purpose: circles with padding, no parameter group at all,
    // circles without padding. The extra text goes in unescaped before the end of Kestrel, so it
    // must be well-formed XML.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<project version=\"4.0\">\n "
        "<FnmDataBase>db/hall.db</FnmDataBase>\n"
        " <Kestrel>\n  <System>%1</System>\n  <Projectors>\n"
        "   <PROJECTOR><Control-AlgParam><NUM_CIRCLE>25 "
        "14</NUM_CIRCLE><padding><top>3</top><bottom>4</bottom>"
        "<left>5</left><right>6</right></padding></Control-AlgParam></PROJECTOR>\n"
        "   <PROJECTOR><Name>no group</Name></PROJECTOR>\n"
        "   <PROJECTOR><Control-AlgParam><NUM_CIRCLE>25 14</NUM_CIRCLE></Control-AlgParam></PROJECTOR>\n"
        "  </Projectors>\n%2 </Kestrel>\n</project>\n")
                             .arg(kestrelSystem, extra);
    QFile file(projectFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}
