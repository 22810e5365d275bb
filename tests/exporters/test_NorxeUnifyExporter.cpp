#include "exporters/warpunits/NorxeUnifyExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/NorxeUnifyPackage.h"
#include "exporters/warpunits/widgets/NorxeUnifyEditor.h"
#include "tests/common/DevicePeers.h"
#include "tests/common/DeviceTestUtil.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

#include <memory>

using amath::Avec2;

namespace {

// Flat maps: the blend image 1 and the black-level image 0.25, so the package's maps show exactly
// where the letterbox borders lie.
class FlatNorxe : public NorxeUnifyExporter
{
public:
    using NorxeUnifyExporter::NorxeUnifyExporter;
    cv::Mat generateBlending(SorelProject*, int, int width, int height, int flags) override
    {
        lastFlags = flags;
        return cv::Mat(height, width, CV_32FC3, cv::Scalar(1, 1, 1));
    }
    cv::Mat generateBlackLevel(SorelProject*, int, int width, int height) override
    {
        return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.25, 0.25, 0.25));
    }
    int lastFlags = -1;
};

class NorxeTest : public ExportTest
{
protected:
    std::unique_ptr<FlatNorxe> exporter(int mode = Exporter::Mode2D)
    {
        auto e = std::make_unique<FlatNorxe>(42, nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setNativeResX(64);
        e->setNativeResY(32);
        e->waits = shortWaits();
        return e;
    }
    QString package(int num, const QString& name = QStringLiteral("correction.mpcdi")) const
    {
        return QDir(exportDir).filePath(QStringLiteral("%1/%2").arg(num).arg(name));
    }
    void pointUnitsAt(NorxeUnifyExporter& e, const QString& address)
    {
        std::vector<NorxeUnifyExporter::WUInfo> units = e.getWarpUnitInfos();
        for (auto& unit : units)
            unit.ip = address;
        e.setWarpUnitInfos(units);
    }
};

} // namespace

TEST(NorxeUnifyPackageSize, LetterboxingFitsTheProjectorAspectIntoTheRaster)
{
    const struct
    {
        int resX, resY;
        bool letterboxing;
        int width, height;
    } cases[] = {
        { 1920, 1080, true, 3868, 2176 },
        { 1920, 1200, true, 3481, 2176 },
        { 4096, 2160, true, 4096, 2160 },
        { 4096, 2176, true, 4096, 2176 },
        { 1920, 1080, false, 4096, 2176 },
        { 0, 0, true, 4096, 2176 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resX << " x " << c.resY << " letterboxing " << c.letterboxing);
        NorxeUnifyPackage::Settings settings;
        settings.letterboxing = c.letterboxing;
        EXPECT_EQ(NorxeUnifyPackage::blendSize(settings, c.resX, c.resY), QSize(c.width, c.height));
    }
}

TEST(NorxeUnifyPackageSize, CentringPutsTheOddPixelBottomRight)
{
    const cv::Mat image(3, 4, CV_32FC1, cv::Scalar(1));
    const cv::Mat frame = NorxeUnifyPackage::centred(image, 7, 6);
    ASSERT_EQ(frame.size(), cv::Size(7, 6));
    // Left margin 1, right 2; top 1, bottom 2.
    EXPECT_EQ(cv::countNonZero(frame), 12);
    EXPECT_EQ(frame.at<float>(1, 1), 1.0f);
    EXPECT_EQ(frame.at<float>(3, 4), 1.0f);
    EXPECT_EQ(frame.at<float>(0, 1), 0.0f);
    EXPECT_EQ(frame.at<float>(1, 0), 0.0f);
    EXPECT_EQ(frame.at<float>(4, 4), 0.0f);
    EXPECT_EQ(frame.at<float>(3, 5), 0.0f);
}

TEST(NorxeUnifyPackageSize, SwitchesClearTheirBlendComponents)
{
    const struct
    {
        bool blending, clipping, uniformity;
        int flags;
    } cases[] = {
        { true, true, true, 0xFFFF },
        { false, true, true, 0xFFFE },
        { true, false, true, 0xFFFD },
        { true, true, false, 0xFFDF },
        { false, false, false, 0xFFDC },
    };
    for (const auto& c : cases) {
        NorxeUnifyPackage::Settings settings;
        settings.blending = c.blending;
        settings.clipping = c.clipping;
        settings.uniformity = c.uniformity;
        EXPECT_EQ(NorxeUnifyPackage::blendFlags(settings), c.flags);
    }
}

TEST_F(NorxeTest, SettingsDefaultsRoundTripAndFittedUnits)
{
    ProjectorData norxe = project.getProjectorDataByNum(small);
    norxe.type = "norxe_unify";
    norxe.ip = "10.0.0.7";
    project.updateProjectorData(norxe);
    NorxeUnifyExporter fresh(42, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 42);
    EXPECT_EQ(fresh.getExportPath(), QDir(project.projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.isBlendingEnabled() && fresh.isClippingEnabled() && fresh.isUniformityEnabled());
    EXPECT_TRUE(fresh.isBLAEnabled() && fresh.isLetterboxingEnabled());
    EXPECT_EQ(fresh.getNativeResX(), 4096);
    EXPECT_EQ(fresh.getNativeResY(), 2176);
    EXPECT_EQ(fresh.getUploadName(), QString());
    EXPECT_EQ(fresh.getUploadName(true), QStringLiteral("correction"));
    ASSERT_EQ(fresh.getWarpUnitInfos().size(), 3u);
    EXPECT_EQ(fresh.getWarpUnitInfos()[0].ip, QStringLiteral("192.168.0.0"));
    EXPECT_EQ(fresh.getWarpUnitInfos()[1].ip, QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(fresh.getWarpUnitInfos()[2].upload);

    fresh.setBLAEnabled(false);
    fresh.setNativeResX(1920);
    fresh.setUploadName(QStringLiteral("show2"));
    auto units = fresh.getWarpUnitInfos();
    units[2] = { QStringLiteral("10.0.0.9:8080"), false };
    fresh.setWarpUnitInfos(units);
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    fresh.writeToXML(doc);
    fresh.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags(QStringLiteral("wus")), 1);
    NorxeUnifyExporter back(42, nullptr, &project, Exporter::Mode2D);
    QSignalSpy spy(&back, &Exporter::settingsChanged);
    back.readFromXML(doc);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(back.isBLAEnabled());
    EXPECT_EQ(back.getNativeResX(), 1920);
    EXPECT_EQ(back.getUploadName(), QStringLiteral("show2"));
    EXPECT_EQ(back.getWarpUnitInfos(), fresh.getWarpUnitInfos());

    // Five stored units for three projectors keep the first three; one is filled up with defaults.
    const struct
    {
        const char* units;
        std::vector<NorxeUnifyExporter::WUInfo> expected;
    } cases[] = {
        { "<wu ip='a' upload='0'/><wu ip='b'/><wu ip='c'/><wu ip='d'/><wu ip='e'/>",
            { { "a", false }, { "b", true }, { "c", true } } },
        { "<wu ip='a' upload='0'/>", { { "a", false }, { "10.0.0.7", true }, { "192.168.0.0", true } } },
        { "<wu/>", { { "192.168.0.0", true }, { "10.0.0.7", true }, { "192.168.0.0", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.units);
        setDocument(doc,
            QStringLiteral("<root><exporter><wus>%1</wus></exporter></root>").arg(QLatin1String(c.units)),
            "exporter");
        back.readFromXML(doc);
        EXPECT_EQ(back.getWarpUnitInfos(), c.expected);
        // Keys missing on read: empty texts, switches on, the default raster.
        EXPECT_EQ(back.getExportPath(), QString());
        EXPECT_TRUE(back.isBLAEnabled());
        EXPECT_EQ(back.getNativeResX(), 4096);
        EXPECT_EQ(back.getNativeResY(), 2176);
    }
}

TEST_F(NorxeTest, EditorShowsClampsAndKeepsTypedEdits)
{
    NorxeUnifyExporter norxe(42, nullptr, &project, Exporter::Mode2D);
    norxe.setNativeResX(8192);
    NorxeUnifyEditor editor(&norxe, nullptr);
    auto* width = editor.findChild<QSpinBox*>(QStringLiteral("sb_rexX"));
    auto* name = editor.findChild<QLineEdit*>(QStringLiteral("le_uploadName"));
    auto* blending = editor.findChild<QCheckBox*>(QStringLiteral("cb_blending"));
    auto* blc = editor.findChild<QCheckBox*>(QStringLiteral("cb_blc"));
    auto* table = editor.findChild<QTableWidget*>(QStringLiteral("tw_warpUnits"));
    ASSERT_TRUE(width && name && blending && blc && table);
    EXPECT_EQ(width->value(), 4096);
    EXPECT_EQ(name->placeholderText(), QStringLiteral("correction"));
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(0, 1)->checkState(), Qt::Checked);

    // An upload name typed, then a box clicked (no focus change, so no editingFinished): both stay.
    name->setText(QStringLiteral("show2"));
    blending->click();
    EXPECT_FALSE(norxe.isBlendingEnabled());
    EXPECT_EQ(norxe.getUploadName(), QStringLiteral("show2"));
    EXPECT_EQ(name->text(), QStringLiteral("show2"));
    // The clamped width went in with that change.
    EXPECT_EQ(norxe.getNativeResX(), 4096);

    // Unchecking an upload box stores it at once, with a signal.
    QSignalSpy spy(&norxe, &Exporter::settingsChanged);
    table->item(1, 1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(norxe.getWarpUnitInfos()[1].upload);
    EXPECT_GE(spy.count(), 1);
    table->item(2, 0)->setText(QStringLiteral("10.1.1.1:81"));
    EXPECT_EQ(norxe.getWarpUnitInfos()[2].ip, QStringLiteral("10.1.1.1:81"));

    // A projector added later appears as a checked row.
    project.addChannel(32, 20);
    emit project.databaseChanged();
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 1)->checkState(), Qt::Checked);
}

TEST_F(NorxeTest, ModesOtherThan2DAnd3DAndRefusedNamesExportNothing)
{
    for (const int mode : { int(Exporter::ModeNone), int(Exporter::ModeProjectionMapping) }) {
        auto e = exporter(mode);
        EXPECT_FALSE(e->run(&project));
    }
    for (const char* name : { ".", ".." }) {
        SCOPED_TRACE(name);
        auto e = exporter();
        e->setUploadName(QString::fromLatin1(name));
        MessageCatcher catcher;
        EXPECT_FALSE(e->run(&project));
        EXPECT_EQ(catcher.count(QStringLiteral("gives no file name")), 1);
    }
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}
