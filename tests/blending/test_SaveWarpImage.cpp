/*
 * Checks that saving a warped image writes the same pixels that warpImage renders in memory,
 * without alpha, and that it fails without leaving a file when an input is missing. Each test
 * fills a SaveWarpImageData with pointers to a local warp and source picture, saves into a
 * temporary folder of its own, and reads the result back from disk.
 */
#include "core/blending/ImageWarp.h"
#include "core/geometry/Interpolation.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QFile>

#include <cmath>

using amath::Avec2;

namespace {

// A turned and stretched map from output to source, partly outside the source.
class TurnedWarp : public math::Interpolation
{
public:
    using Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        // The output corner (0, 0) maps to (-0.1, 0.05) and (1, 1) to (1.05, 1.05), so both ends
        // fall outside the source and the border setting comes into play.
        return Avec2<double>(-0.1 + 0.9 * p.x + 0.25 * p.y, 0.05 + 0.2 * p.x + 0.8 * p.y * p.y);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }
};

// Each colour channel follows its own formula, so swapped channels or axes show up. The top four
// rows have alpha 120, which gives the opaque output something to prove.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba((x * 9) & 255, (y * 13 + x) & 255, (x * y) & 255, y < 4 ? 120 : 255));
    return image;
}

class SaveWarpImage : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    // Runs after a failed ASSERT too, so the folder is removed either way.
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString folder;
};

} // namespace

// The file holds the one sampler's picture, opaque: what warpImage gives, read back by OpenCV.
TEST_F(SaveWarpImage, WritesWhatWarpImageRendersOpaque)
{
    const QImage source = picture(53, 41);
    const TurnedWarp warp;
    for (int interpolation : { 0, 1, 2 })
        for (int border : { 1, 2, 3 }) {
            Blending::SaveWarpImageData data;
            // One name for each pair of settings, so a failed save cannot be hidden by the file of
            // an earlier pass.
            data.path = QDir(folder).filePath(QStringLiteral("w_%1_%2.png").arg(interpolation).arg(border));
            data.warp = &warp;
            data.source = &source;
            data.width = 37;
            data.height = 29;
            data.interpolation = interpolation;
            data.border = border;
            ASSERT_TRUE(Blending::saveWarpImage(data));

            const QImage expected = Blending::warpImage(&warp, source, 37, 29, interpolation, border);
            // IMREAD_UNCHANGED keeps an alpha channel if the file has one; a colour read would
            // drop it and make the type check pass regardless.
            const cv::Mat read = cv::imread(data.path.toStdString(), cv::IMREAD_UNCHANGED);
            ASSERT_EQ(read.type(), CV_8UC3) << "no alpha in the file";
            ASSERT_EQ(read.cols, 37);
            ASSERT_EQ(read.rows, 29);
            int differing = 0;
            for (int y = 0; y < read.rows; ++y)
                for (int x = 0; x < read.cols; ++x) {
                    const cv::Vec3b got = read.at<cv::Vec3b>(y, x);
                    const QRgb want = expected.pixel(x, y);
                    // OpenCV stores blue first, hence the index order. PNG is lossless, so the
                    // bytes must match exactly; counting the misses gives one report for each pair
                    // instead of one for each pixel.
                    differing
                        += got[0] == qBlue(want) && got[1] == qGreen(want) && got[2] == qRed(want) ? 0 : 1;
                }
            EXPECT_EQ(differing, 0) << interpolation << " " << border;
        }
}

TEST_F(SaveWarpImage, TheSuffixChoosesTheFormat)
{
    const QImage source = picture(20, 10);
    const TurnedWarp warp;
    Blending::SaveWarpImageData data;
    data.warp = &warp;
    data.source = &source;
    data.width = 8;
    data.height = 6;
    data.path = QDir(folder).filePath(QStringLiteral("w.bmp"));
    ASSERT_TRUE(Blending::saveWarpImage(data));
    QFile bmp(data.path);
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    // The signature is checked in the raw bytes because imread recognises a format by content, not
    // by suffix: a PNG named w.bmp would still load.
    EXPECT_EQ(bmp.read(2), QByteArray("BM"));
    const cv::Mat read = cv::imread(data.path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(read.cols, 8);
    ASSERT_EQ(read.rows, 6);
}

TEST_F(SaveWarpImage, NothingToRenderWritesNothing)
{
    const QImage source = picture(4, 4);
    const TurnedWarp warp;
    Blending::SaveWarpImageData data;
    data.path = QDir(folder).filePath(QStringLiteral("none.png"));
    data.source = &source;
    data.width = 4;
    data.height = 4;
    EXPECT_FALSE(Blending::saveWarpImage(data)) << "no warp";
    data.warp = &warp;
    data.width = 0;
    EXPECT_FALSE(Blending::saveWarpImage(data)) << "no pixels";
    // Each step restores the field broken before it, so every refusal has a single cause.
    data.width = 4;
    data.source = nullptr;
    EXPECT_FALSE(Blending::saveWarpImage(data)) << "no source";
    EXPECT_FALSE(QFile::exists(data.path));
    // A folder that does not exist cannot take the file.
    data.source = &source;
    // Warp, source and size are all valid again here, which leaves the path as the only reason to
    // fail.
    data.path = QDir(folder).filePath(QStringLiteral("missing/w.png"));
    EXPECT_FALSE(Blending::saveWarpImage(data));
}
