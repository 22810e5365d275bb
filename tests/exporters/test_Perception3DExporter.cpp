/*
 * Runs Perception3DExporter on projectors with known warps and checks the files it leaves in the
 * export folder: a CSV of grid samples per projector and, with blending on, 16-bit PNG images. The
 * fixture gives three projectors a small grid and a unit cutting frame, and a helper builds the
 * exporter. Results are compared with golden text, with the warp functions and with Python's
 * reading of the same file. The last test covers stored settings and the editor widget instead of
 * an export.
 */
#include "exporters/warpunits/Perception3DExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/warpunits/widgets/Perception3DEditor.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>

#include <opencv2/imgcodecs.hpp>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>

using amath::Avec2;

namespace {

class Perception3DTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Three columns by two rows give the six samples of the golden text; tests that need
        // another grid call setGrid() again.
        for (const int num : { big, small, tiny })
            setGrid(num, 3, 2);
        // The cutting frame is the unit square, so texture coordinates are the warp's own values.
        for (const int num : { big, small, tiny })
            setCutting(num, 0.5, 0.5, 0.0, 1.0, 1.0);
    }
    void setGrid(int num, int columns, int rows)
    {
        ProjectorData data = project.getProjectorDataByNum(num);
        data.dim_x = columns;
        data.dim_y = rows;
        project.updateProjectorData(data);
    }
    // Blending is off unless asked for, so tests that list the folder expect CSV files alone. The
    // mode is fixed at construction, while the other settings can still be changed before run().
    std::unique_ptr<Perception3DExporter> exporter(int mode, int warpType = 1, bool blending = false)
    {
        auto e = std::make_unique<Perception3DExporter>(28, nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setWarpType(warpType);
        e->setBlending(blending);
        return e;
    }
    // The rows of a warpmap3DP file as Python's csv module reads them, each value as float text.
    QString pythonRows(const QString& name)
    {
        // A row without exactly four values trips the assert, Python exits with a non-zero code,
        // and the check on code fails the test.
        const QString script = QStringLiteral("import csv, sys\n"
                                              "with open(sys.argv[1], newline='') as f:\n"
                                              "    for row in csv.reader(f):\n"
                                              "        assert len(row) == 4, row\n"
                                              "        print(' '.join('%.6f' % float(v) for v in row))\n");
        int code = -1;
        const QString out = runPython(script, { file(name) }, &code);
        EXPECT_EQ(code, 0) << out.toStdString();
        return out;
    }
};

} // namespace

// The affine warp of the small projector at the six grid points, as the file must hold them.
TEST_F(Perception3DTest, GridLinesAreGoldenAlsoUnderACommaLocale)
{
    // The x coordinate varies fastest. The warp maps (0, 0) to (0.2, 0.1); a full step in x adds
    // (0.7, 0.15) and one in y adds (-0.1, 0.6). So (0.5, 1) becomes (0.2 + 0.35 - 0.1, 0.1 +
    // 0.075 + 0.6) = (0.45, 0.775), the fifth line.
    const QByteArray golden = "0.000000,0.000000,0.200000,0.100000\n"
                              "0.500000,0.000000,0.550000,0.175000\n"
                              "1.000000,0.000000,0.900000,0.250000\n"
                              "0.000000,1.000000,0.100000,0.700000\n"
                              "0.500000,1.000000,0.450000,0.775000\n"
                              "1.000000,1.000000,0.800000,0.850000\n";
    const QString name = QStringLiteral("warpmap3DP_%1.csv").arg(small);
    for (const char* locale : { "C", "de_DE.UTF-8" }) {
        SCOPED_TRACE(locale);
        // Copied into a string, because a later setlocale() call may overwrite the returned
        // buffer.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        const bool german = std::string(locale) != "C";
        if (german) {
            // The C library part only where the system has that locale; Qt's default in any case.
            std::setlocale(LC_ALL, locale);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        }
        // The result is checked only after the locale is restored, since a failing ASSERT returns
        // at once and would leave the German locale to later tests.
        const bool ok = exporter(Exporter::Mode2D)->run(&project);
        std::setlocale(LC_ALL, previous.c_str());
        QLocale::setDefault(QLocale::c());
        ASSERT_TRUE(ok);
        EXPECT_EQ(read(name), golden);
        EXPECT_EQ(pythonRows(name), QString::fromLatin1(golden).replace(QLatin1Char(','), QLatin1Char(' ')));
    }
    EXPECT_EQ(files(),
        QStringList({ QStringLiteral("warpmap3DP_%1.csv").arg(big),
            QStringLiteral("warpmap3DP_%1.csv").arg(small), QStringLiteral("warpmap3DP_%1.csv").arg(tiny) }));
}

// Each case's second pair is the named function at the first pair (vertex-warped: the first pair is
// the grid over the cutting frame, the second its projector position).
TEST_F(Perception3DTest, DirectionPerModeAndWarpType)
{
    const struct
    {
        const char* name;
        int mode;
        int warpType;
        bool inverse;
    } cases[] = {
        { "2D uv-warped", Exporter::Mode2D, 1, false },
        { "2D vertex-warped", Exporter::Mode2D, 2, true },
        { "3D uv-warped", Exporter::Mode3D, 1, false },
        { "3D vertex-warped", Exporter::Mode3D, 2, true },
        { "3D pixel-warped takes the forward direction", Exporter::Mode3D, 3, false },
    };
    // Five columns by four rows give the 20 lines; unequal counts also reveal swapped axes.
    setGrid(small, 5, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exporter(c.mode, c.warpType)->run(&project));
        const QStringList lines = fileLines(file(QStringLiteral("warpmap3DP_%1.csv").arg(small)));
        ASSERT_EQ(lines.size(), 20);
        const MatrixWarp& function = c.inverse ? *inverses.at(small) : forward(small);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList v = lines[i].split(QLatin1Char(','));
            ASSERT_EQ(v.size(), 4);
            // Index 7 is column 2 of row 1, so its first pair is (0.5, 0.333333). The row comes
            // from integer division, i / 5.
            EXPECT_NEAR(v[0].toDouble(), (i % 5) / 4.0, 1e-6);
            EXPECT_NEAR(v[1].toDouble(), (i / 5) / 3.0, 1e-6);
            // Evaluated at the pair read from the file, which is already rounded; the wider
            // tolerance below leaves room for that extra error.
            const Avec2<double> want = function.perform_ptn(Avec2<double>(v[0].toDouble(), v[1].toDouble()));
            EXPECT_NEAR(v[2].toDouble(), want.x, 2e-6);
            EXPECT_NEAR(v[3].toDouble(), want.y, 2e-6);
        }
    }
}

// A projector without its warp function or with a grid below 2 x 2 is left out with a warning; the
// others are written and the run reports the gap.
TEST_F(Perception3DTest, ProjectorsThatCannotBeSampledAreSkippedAndReported)
{
    dropWarps(small);
    setGrid(tiny, 1, 2);
    for (const int mode : { int(Exporter::Mode2D), int(Exporter::Mode3D) }) {
        SCOPED_TRACE(mode);
        // Removes the folder itself too, hence the mkpath(). Otherwise the second mode could pass
        // on the file written by the first.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        MessageCatcher catcher;
        // False does not mean that nothing was written: the file of the big projector must exist
        // all the same.
        EXPECT_FALSE(exporter(mode)->run(&project));
        EXPECT_EQ(files(), QStringList({ QStringLiteral("warpmap3DP_%1.csv").arg(big) }));
        EXPECT_EQ(catcher.count(QStringLiteral("Projector %1 has no warp function").arg(small)), 1);
        EXPECT_EQ(catcher.count(QStringLiteral("Projector %1 has a warp grid of 1 x 2").arg(tiny)), 1);
    }
}

TEST_F(Perception3DTest, UnwritableFolderIsAFailure)
{
    auto e = exporter(Exporter::Mode2D);
    e->setExportPath(QDir(exportDir).filePath(QStringLiteral("missing/deeper")));
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    EXPECT_TRUE(catcher.contains(QStringLiteral("Failed to open file for writing.")));
}

TEST(Perception3DBlend, ValuesAreGammaRaisedSixteenBit)
{
    // Input outside 0 to 1 is clamped and NaN is stored as 0. For 0.5, 0.5 to the power 2.2 is
    // about 0.21764, times 65535 gives 14262.9, rounded to 14263.
    const struct
    {
        float v;
        unsigned short stored;
    } cases[] = {
        { 0.0f, 0 },
        { 0.5f, 14263 },
        { 1.0f, 65535 },
        { 1.25f, 65535 },
        { -0.5f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(Perception3DExporter::blendValue(c.v), c.stored);
        if (std::isfinite(c.v) && c.v >= 0 && c.v <= 1) {
            // Checks the table itself against the formula. Rows outside the range are left out
            // because the formula does not clamp: 1.25 would give more than 16 bits can hold.
            EXPECT_EQ(c.stored, (unsigned short)std::lround(std::pow(double(c.v), 2.2) * 65535.0));
        }
    }
}

TEST_F(Perception3DTest, BlendImagesAreSixteenBitAtTheirSize)
{
    setGrid(big, 3, 2);
    for (const bool override : { false, true }) {
        SCOPED_TRACE(override);
        auto e = exporter(Exporter::Mode2D, 1, true);
        qtXmlSettings doc;
        // With the flag at 0, res_x and res_y are present but must be ignored, leaving 64 x 40;
        // with 1 they give 40 x 24.
        setDocument(doc,
            QStringLiteral("<root><exporter><blending>1</blending><exportPath>%1</exportPath>"
                           "<override_export_resolution>%2</override_export_resolution><res_x>40</res_x>"
                           "<res_y>24</res_y></exporter></root>")
                .arg(exportDir)
                .arg(int(override)),
            "exporter");
        e->readFromXML(doc);
        ASSERT_TRUE(e->run(&project));
        // IMREAD_UNCHANGED keeps depth and channel count; the default mode would convert to 8-bit
        // colour and the type check would fail.
        const cv::Mat image = cv::imread(
            file(QStringLiteral("blending_%1.png").arg(small)).toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(image.empty());
        EXPECT_EQ(image.type(), CV_16UC1);
        EXPECT_EQ(image.cols, override ? 40 : 64);
        EXPECT_EQ(image.rows, override ? 24 : 40);
    }
}

TEST_F(Perception3DTest, SettingsDefaultsRoundTripAndEditor)
{
    // Built directly, as the helper would overwrite the defaults checked here.
    Perception3DExporter fresh(28, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.numericId, 28);
    EXPECT_EQ(fresh.useFullMesh, 0);
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_EQ(fresh.getWarpType(), 1);
    EXPECT_EQ(fresh.supportedMappingModes(), 3);
    EXPECT_EQ(fresh.getExportPath(), QDir(project.projectFolder).filePath(QStringLiteral("export")));

    // Both values now differ from their defaults, so a setting lost in writing or reading would
    // show up in back.
    fresh.useFullMesh = 1;
    fresh.setBlending(false);
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    fresh.writeToXML(doc);
    Perception3DExporter back(28, nullptr, &project, Exporter::Mode3D);
    back.readFromXML(doc);
    EXPECT_EQ(back.useFullMesh, 1);
    EXPECT_FALSE(back.isBlendingEnabled());
    // back still holds non-default values, so reading an empty element must actively reset them.
    setDocument(doc, "<root><exporter/></root>", "exporter");
    back.readFromXML(doc);
    EXPECT_EQ(back.useFullMesh, 0);
    // Missing on read, blending stays on.
    EXPECT_TRUE(back.isBlendingEnabled());

    Perception3DEditor editor(&fresh, nullptr);
    auto* path = editor.findChild<QLineEdit*>(QStringLiteral("le_export"));
    auto* blend = editor.findChild<QCheckBox*>(QStringLiteral("cb_blending"));
    ASSERT_TRUE(path && blend);
    EXPECT_FALSE(blend->isChecked());
    // A folder typed but not yet confirmed survives the click on the blending box.
    QSignalSpy spy(&fresh, &Exporter::settingsChanged);
    // setText() does not emit editingFinished, so the field counts as unconfirmed when the click
    // comes.
    path->setText(QStringLiteral("/data/p3d"));
    blend->click();
    EXPECT_EQ(fresh.getExportPath(), QStringLiteral("/data/p3d"));
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_EQ(spy.count(), 2);
}
