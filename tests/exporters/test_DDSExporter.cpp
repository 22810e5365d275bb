/*
 * Tests the writing of DDS images with four floats per pixel, from exporter settings down to bytes
 * on disk. The fixture tests configure an exporter through XML, run it on the fixture's project
 * and inspect the files, while the DDSWriter tests call the static writer directly with hand-made
 * data. The latter lean on one rule: a refused or failed call leaves an existing file as it was.
 */
#include "core/project/qtXmlSettings.h"
#include "exporters/general/DDSExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/DDSReader.h"
#include "tests/exporters/ExportFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

using amath::Avec2;

const char* const kReader = kDDSReader;

class DDSTest : public ExportTest
{
protected:
    // Puts the given fragment ahead of the export path, so a test states just the settings it
    // cares about. The two-argument arg() fills both places in one pass, so a percent sign in the
    // fragment is not taken for a placeholder. The caller still has to run the exporter.
    std::unique_ptr<DDSExporter> exporter(int mode, const QString& xml)
    {
        auto e = std::make_unique<DDSExporter>(nullptr, &project, mode);
        qtXmlSettings doc;
        setDocument(
            doc, QStringLiteral("<exporter>%1<exportPath>%2</exportPath></exporter>").arg(xml, exportDir));
        e->readFromXML(doc);
        return e;
    }
};

// The 1920 x 1200 projector in 3D mode, blending and black level off: the header by Python's struct,
// the size, the sampling window's first and last pixel and 1.0 in both image channels.
TEST_F(DDSTest, CombinedFileReadByAStructReader)
{
    for (bool fast : { false, true }) {
        auto e = exporter(Exporter::Mode3D,
            QStringLiteral("<blending>0</blending><fastInterpolation>%1</fastInterpolation>")
                .arg(fast ? 1 : 0));
        ASSERT_TRUE(e->run(&project));
        EXPECT_EQ(files(), QStringList({ "combined_0.dds", "combined_1.dds", "combined_2.dds" }));
        // 128 header bytes plus 1920 * 1200 pixels of 16 bytes: 128 + 36864000.
        EXPECT_EQ(QFileInfo(file("combined_0.dds")).size(), 36864128);
        int exitCode = -1;
        QString errors;
        const QStringList lines = runPython(
            QString::fromLatin1(kReader), { file("combined_0.dds"), "1920", "1200" }, &exitCode, &errors)
                                      .trimmed()
                                      .split('\n');
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        ASSERT_EQ(lines.size(), 2);
        const QStringList v = lines[0].split(' ');
        ASSERT_EQ(v.size(), 8);
        // Sampling is at pixel centres, half a pixel in from each corner. Both settings of
        // fastInterpolation must match the directly evaluated warp to 1e-6.
        const Avec2<double> first = forward(big).perform_ptn(Avec2<double>(0.5 / 1920, 0.5 / 1200));
        const Avec2<double> last = forward(big).perform_ptn(Avec2<double>(1 - 0.5 / 1920, 1 - 0.5 / 1200));
        EXPECT_NEAR(v[0].toDouble(), first.x, 1e-6);
        EXPECT_NEAR(v[1].toDouble(), first.y, 1e-6);
        EXPECT_NEAR(v[4].toDouble(), last.x, 1e-6);
        EXPECT_NEAR(v[5].toDouble(), last.y, 1e-6);
        // The hex is 1.0f in little-endian order. One stays one under any gamma, so gamma is
        // tested with fractional masks below.
        EXPECT_EQ(lines[1], QStringLiteral("0000803f0000803f 0000803f0000803f"));
    }
}

TEST(DDSWriter, GammaOnImageValuesAndHeaderOnlyForNoPixels)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath("g.dds");
    cv::Mat_<float> blend(1, 2, 0.5f), black(1, 2, 0.25f);
    ASSERT_TRUE(
        DDSExporter::writeCombinedDDS(path, { { 0.1, 0.2 }, { 0.3, 0.4 } }, 2, 1, blend, black, 2.2f));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    ASSERT_EQ(data.size(), 128 + 32);
    // Each pixel is u, v, blend, black, so px[2] is the first pixel's blend, px[4] the second's u
    // and px[7] its black value. The masks are raised to the gamma, the coordinate 0.3 is not.
    float px[8];
    std::memcpy(px, data.constData() + 128, sizeof px);
    EXPECT_FLOAT_EQ(px[2], std::pow(0.5f, 2.2f));
    EXPECT_NEAR(px[2], 0.2176, 1e-4);
    EXPECT_FLOAT_EQ(px[7], std::pow(0.25f, 2.2f));
    EXPECT_FLOAT_EQ(px[4], 0.3f);
    f.close();
    ASSERT_TRUE(DDSExporter::writeCombinedDDS(path, {}, 0, 5, {}, {}, 2.2f));
    EXPECT_EQ(QFileInfo(path).size(), 128);
    // Too few coordinates or a mask of another size: nothing written, the old file kept.
    EXPECT_FALSE(DDSExporter::writeCombinedDDS(path, { { 0, 0 } }, 2, 1, {}, {}, 1.0f));
    EXPECT_FALSE(DDSExporter::writeCombinedDDS(
        path, { { 0, 0 }, { 0, 0 } }, 2, 1, cv::Mat_<float>(2, 2, 1.0f), {}, 1.0f));
    // Still the header-only file from the earlier call; an accepted two-pixel image would have
    // made it 160 bytes.
    EXPECT_EQ(QFileInfo(path).size(), 128);
    QDir(dir).removeRecursively();
}

// A full disk in miniature: with a 1 MB file-size limit the 36 MB write fails and the last good file
// stays byte for byte.
TEST(DDSWriter, FailedWriteKeepsTheOldFile)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath("combined_1.dds");
    ASSERT_TRUE(DDSExporter::writeCombinedDDS(path, { { 0.5, 0.5 } }, 1, 1, {}, {}, 1.0f));
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray old = before.readAll();
    before.close();

    const std::vector<Avec2<double>> uv(size_t(1920) * 1200, Avec2<double>(0.25, 0.75));
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
    // write fail with an error. Lowering just the soft limit allows raising it again without
    // privileges. Both settings are process-wide, so they are restored before the checks.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = DDSExporter::writeCombinedDDS(path, uv, 1920, 1200, {}, {}, 1.0f);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList { "combined_1.dds" });
    QDir(dir).removeRecursively();
}

TEST_F(DDSTest, SettingsDefaultsAndRoundTrip)
{
    DDSExporter fresh(nullptr, &project, Exporter::Mode3D);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_FALSE(fresh.isBlackLevelAdjustEnabled());

    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter><blending>0</blending></exporter>"));
    fresh.setExportPath(QStringLiteral("/x"));
    fresh.setBlackLevelAdjust(true);
    // Reading resets what the document leaves out: the path and black level set just above return
    // to their defaults.
    fresh.readFromXML(doc);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_FALSE(fresh.isBlendingEnabled());
    EXPECT_FALSE(fresh.isBlackLevelAdjustEnabled());

    fresh.setExportPath(QStringLiteral("/out"));
    fresh.writeToXML(doc);
    // The second write must replace the first one's tags, not add to them.
    fresh.writeToXML(doc);
    for (const char* key : { "exportPath", "blending", "blackLevelAdjust", "fastInterpolation" })
        EXPECT_EQ(doc.getNumTags(QString::fromLatin1(key)), 1) << key;
    DDSExporter back(nullptr, &project, Exporter::Mode2D);
    back.readFromXML(doc);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("/out"));
    EXPECT_FALSE(back.isBlendingEnabled());
}

// A projector without a warp function gets no file, one warning, and the run reports it.
TEST_F(DDSTest, MissingWarpSkipsThatProjector)
{
    dropWarps(small);
    auto e = exporter(Exporter::Mode3D, QStringLiteral("<blending>0</blending>"));
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    // Numbering follows the projector, not the count of files written: the third keeps index 2.
    EXPECT_EQ(files(), QStringList({ "combined_0.dds", "combined_2.dds" }));
    EXPECT_EQ(catcher.count(QStringLiteral("combined_1.dds")), 1);
}

} // namespace
