#include "core/database/DbSqlite3.h"
#include "core/project/ShadingInfo.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/general/GenericExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"

#include <QFile>
#include <QRegularExpression>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

namespace {

class ImagesTest : public ExportTest
{
protected:
    std::unique_ptr<GenericExporter> generic(int mode, const QString& xml)
    {
        auto e = std::make_unique<GenericExporter>(nullptr, &project, mode);
        qtXmlSettings doc;
        setDocument(doc,
            QStringLiteral("<exporter><warpType>0</warpType><frustum>0</frustum>%1<exportPath>%2</"
                           "exportPath></exporter>")
                .arg(xml, exportDir));
        e->readFromXML(doc);
        return e;
    }
};

// Each shading type's file read by Pillow: extension, mode and size (the override's 1024 x 768), and
// the black-level image as 32-bit colour whatever the shading type.
TEST_F(ImagesTest, BlendKindsReadByPillow)
{
    struct Case
    {
        int kind;
        const char* name;
        const char* mode;
    } cases[] = { { 0, "blending_0.bmp", "RGB -" }, { 1, "blending_0.png", "RGBA 8" },
        { 2, "blending_0.png", "L 8" }, { 3, "blending_0.png", "RGBA 8" }, { 4, "blending_0.xpm", "" },
        { 5, "blending_0.png", "I 16" } };
    // Mode and size by Pillow, the bit depth from the PNG header.
    const QString script
        = QStringLiteral("import sys\nfrom PIL import Image\n"
                         "for p in sys.argv[1:]:\n    im = Image.open(p)\n    raw = open(p, 'rb').read(32)\n"
                         "    depth = str(raw[24]) if raw[:4] == b'\\x89PNG' else '-'\n"
                         "    print(im.mode, depth, im.size[0], im.size[1])\n");
    for (const Case& c : cases) {
        for (const QString& f : files())
            QFile::remove(file(f));
        ASSERT_TRUE(generic(Exporter::Mode3D,
            QStringLiteral(
                "<shadingWarpType>1</shadingWarpType><shadingType>%1</shadingType><blackLevelAdjust>%2"
                "</blackLevelAdjust><override_export_resolution>1</override_export_resolution>"
                "<res_x>1024</res_x><res_y>768</res_y>")
                .arg(c.kind)
                .arg(c.kind == 2 ? 1 : 0))
                        ->run(&project))
            << c.kind;
        ASSERT_TRUE(files().contains(QString::fromLatin1(c.name))) << c.kind;
        if (c.kind == 4) {
            // Pillow reads only one character per pixel; Qt's grey XPM needs two. Its header then.
            const QByteArray xpm = read(QString::fromLatin1(c.name));
            EXPECT_TRUE(xpm.startsWith("/* XPM */"));
            EXPECT_TRUE(xpm.contains("\"1024 768 ")) << xpm.left(200).toStdString();
            continue;
        }
        QStringList args { file(QString::fromLatin1(c.name)) };
        if (c.kind == 2)
            args << file(QStringLiteral("blackLevelAdjust_0.png"));
        int exitCode = -1;
        QString errors;
        const QStringList lines = runPython(script, args, &exitCode, &errors).trimmed().split('\n');
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("%1 1024 768").arg(QLatin1String(c.mode))) << c.kind;
        if (c.kind == 2) {
            ASSERT_EQ(lines.size(), 2);
            EXPECT_EQ(lines[1], QStringLiteral("RGBA 8 1024 768"));
        }
    }
}

// Every mapping mode and shading warp type has its blend generator, projection mapping its own
// black level: each run writes a blend and a black-level image per projector, of the override's size.
TEST_F(ImagesTest, EveryModeAndWarpTypeHasItsGenerator)
{
    const struct
    {
        int mode;
        int warpType;
    } cases[] = { { Exporter::Mode2D, 1 }, { Exporter::Mode2D, 2 }, { Exporter::Mode2D, 3 },
        { Exporter::Mode3D, 2 }, { Exporter::ModeProjectionMapping, 1 },
        { Exporter::ModeProjectionMapping, 2 }, { Exporter::ModeProjectionMapping, 3 } };
    for (const auto& c : cases) {
        for (const QString& f : files())
            QFile::remove(file(f));
        MessageCatcher catcher;
        EXPECT_TRUE(generic(c.mode,
            QStringLiteral("<shadingWarpType>%1</shadingWarpType><shadingType>1</shadingType>"
                           "<blackLevelAdjust>1</blackLevelAdjust><override_export_resolution>1"
                           "</override_export_resolution><res_x>16</res_x><res_y>8</res_y>")
                .arg(c.warpType))
                        ->run(&project))
            << c.mode << " " << c.warpType;
        EXPECT_EQ(catcher.count(QStringLiteral("generator for mapping mode")), 0);
        QStringList expected;
        for (int num : { big, small, tiny })
            expected << QStringLiteral("blackLevelAdjust_%1.png").arg(num)
                     << QStringLiteral("blending_%1.png").arg(num);
        QStringList written = files().filter(QRegularExpression(QStringLiteral("^(blending|blackLevel)")));
        expected.sort();
        EXPECT_EQ(written, expected) << c.mode << " " << c.warpType;
        for (const QString& name : written) {
            const cv::Mat image = cv::imread(file(name).toStdString(), cv::IMREAD_UNCHANGED);
            EXPECT_EQ(image.cols, 16) << name.toStdString();
            EXPECT_EQ(image.rows, 8) << name.toStdString();
        }
    }
}

// Source-image masks take the size of their blend region's source picture.
TEST_F(ImagesTest, SourceMasksHaveTheRegionsSourceSize)
{
    ASSERT_FALSE(project.shadingInfos.empty());
    for (ShadingInfo* info : project.shadingInfos) {
        info->sourceWidth = 40;
        info->sourceHeight = 20;
    }
    ASSERT_TRUE(generic(Exporter::Mode2D,
        QStringLiteral("<shadingWarpType>3</shadingWarpType><shadingType>2</shadingType>"
                       "<blackLevelAdjust>0</blackLevelAdjust>"))
                    ->run(&project));
    for (int num : { big, small, tiny }) {
        const QString name = QStringLiteral("blending_%1.png").arg(num);
        const cv::Mat image = cv::imread(file(name).toStdString(), cv::IMREAD_UNCHANGED);
        EXPECT_EQ(image.cols, 40) << name.toStdString();
        EXPECT_EQ(image.rows, 20) << name.toStdString();
    }
}

// Mode 0 writes black-level and camera files only; with "use_tarvik" on and no Tarvik calibration the
// camera files come from the plain ones, each from the pose of its position.
TEST_F(ImagesTest, CameraFilesFallBackToPlainCalibrations)
{
    project.database->setCal(4, cv::Vec3d(10, 20, 30), cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), "cam", false);
    project.database->setCal(7, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "cam", false);
    project.useTarvik = true;
    for (int num : { small, tiny }) {
        ProjectorData record = project.getProjectorDataByNum(num);
        project.delProjector(&record);
    }
    ASSERT_TRUE(generic(Exporter::ModeNone,
        QStringLiteral("<shadingWarpType>1</shadingWarpType><cameras>1</cameras><override_export_resolution>1"
                       "</override_export_resolution><res_x>16</res_x><res_y>8</res_y>"))
                    ->run(&project));
    EXPECT_EQ(files(), QStringList({ "blackLevelAdjust_0.png", "camera_4.csv", "camera_7.csv" }));
    const QList<QByteArray> f = read(QStringLiteral("camera_4.csv")).split('\n').value(1).split(';');
    ASSERT_EQ(f.size(), 16);
    EXPECT_EQ(f[0], "10.0000000");
    EXPECT_EQ(f[2], "30.0000000");
    EXPECT_EQ(f[3], "2.00"); // heading = rotation y
    EXPECT_EQ(f[4], "1.00"); // pitch = rotation x
    EXPECT_EQ(f[5], "3.00"); // bank = rotation z
}

// The blend loop goes on past a file it cannot write and reports it, as does the run around it.
TEST_F(ImagesTest, BlendLoopGoesOnPastAFailedFile)
{
    GenericAdvanced3dExporter e(nullptr, &project, Exporter::Mode3D);
    e.setExportPath(exportDir);
    e.setShapeEnabled(false);
    e.setBlackLevelAdjust(false);
    e.setTargetRectEnabled(false);
    for (int num : { big }) {
        ProjectorData record = project.getProjectorDataByNum(num);
        project.delProjector(&record);
    }
    ASSERT_TRUE(QDir(exportDir).mkpath(QStringLiteral("blending_1.png")));
    MessageCatcher catcher;
    EXPECT_FALSE(e.run(&project));
    EXPECT_EQ(files(), QStringList { "blending_2.png" });
    int warnings = 0;
    for (const CaughtMessage& m : catcher.caught())
        warnings += m.type == QtWarningMsg && m.text.contains(QStringLiteral("blending_1.png"));
    EXPECT_EQ(warnings, 1);
}

} // namespace
