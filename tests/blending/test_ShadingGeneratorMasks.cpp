/*
 * Checks the blend masks and black level lifts that are generated for a whole project. Three
 * projectors side by side on a plane are described by measured points, and their masks are sampled
 * so that the pixels of neighbours coincide, which lets the tests add up the light of all
 * projectors pixel by pixel. Further tests switch on flags one at a time, remove the blend region,
 * or compare the generators exactly with the underlying blending functions fed with plainly built
 * fades. A second fixture of 24 projectors repeats that comparison on a grid and checks which part
 * of each partner's clip mask is needed.
 */
#include "core/blending/BlendMasks.h"
#include "core/blending/CVImageFadeout.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QImage>

#include <cmath>
#include <functional>

using amath::Avec3;

namespace {

constexpr int kMaskWidth = 1920;
constexpr int kMaskHeight = 1080;
constexpr int kStep = 1600; // native pixels between neighbours: 320 pixels overlap
// The lattice is 5120 native or 256 mask pixels wide. A mask has 96 x 54 pixels and starts 80
// after its neighbour, so two neighbours share 16 columns.
constexpr int kLattice = 2 * kStep + kMaskWidth;
constexpr int kScale = 20; // native pixels per mask pixel: offsets stay whole mask pixels
constexpr int kMaskW = kMaskWidth / kScale;
constexpr int kMaskH = kMaskHeight / kScale;

// Three projectors side by side on the default plane: texture u = (x + k * kStep) / kLattice, v = y /
// kHeight, so every projector's pixel centres lie on one image lattice.
std::function<Avec3<double>(double, double)> placeOf(int k)
{
    // Projector 1 begins at u = 1600 / 5120 = 0.3125, which lies at -375 on the plane. v runs
    // downwards, so row 0 lies at the top, at 1000.
    return [k](double x, double y) {
        const double u = (x + k * kStep) / kLattice;
        const double v = y / kMaskHeight;
        return Avec3<double>(u * 2000 - 1000, 1000, (1 - v) * 2000 - 1000);
    };
}

// Each test starts from a new project in its own temporary folder, so tests may change projector
// settings freely without putting them back.
class Generators : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("g")));
        ASSERT_TRUE(project.create(QDir(parent).filePath(QStringLiteral("g")), QStringLiteral("g")));
        project.autoUniformity = false;
        for (int k = 0; k < 3; ++k) {
            project.addChannel(kMaskWidth, kMaskHeight);
            // The geometry enters as measured pairs in the database rather than as finished warps,
            // so the generators work on warps derived from these points.
            storeMeasuredPairs(
                *project.database, k, pixelLattice(kMaskWidth, kMaskHeight, 13, 9), placeOf(k));
        }
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    // Σ w^gamma over the projectors lighting each lattice pixel, channel c of the masks; mask k starts
    // offset lattice pixels after mask k - 1 (kStep / kScale for projector space, 0 where all masks
    // sample the same grid).
    static double worstSum(const std::vector<cv::Mat>& masks, double gamma, int* overlaps,
        int offset = kStep / kScale, int channel = 1)
    {
        double worst = 0.0;
        *overlaps = 0;
        const int rows = masks.front().rows, cols = masks.front().cols;
        // The loop covers the whole lattice, 96 + 2 * 80 = 256 columns for three masks. At x = 90
        // mask 0 is read at column 90, mask 1 at column 10, and mask 2 would be at -70 and is
        // skipped.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols + (int(masks.size()) - 1) * offset; ++x) {
                double sum = 0.0;
                int lit = 0;
                for (int k = 0; k < int(masks.size()); ++k) {
                    const int px = x - k * offset;
                    if (px < 0 || px >= cols)
                        continue;
                    const float w = masks[size_t(k)].at<cv::Vec3f>(y, px)[channel];
                    if (w > 0.0f) {
                        sum += std::pow(double(w), gamma);
                        ++lit;
                    }
                }
                // Pixels that no mask lights are left out rather than counted as an error of 1.
                // Entirely black masks would thus give a worst sum of 0, so callers also check the
                // number of overlaps.
                if (lit) {
                    worst = std::max(worst, std::abs(sum - 1.0));
                    *overlaps += lit > 1;
                }
            }
        return worst;
    }

    QString parent;
    SorelProject project;
};

} // namespace

TEST_F(Generators, LightAddsUpInEveryGenerator)
{
    const int flags = ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES
        | ShadingGeneratorCV::SHADING_CLIP_MASKS;
    using Generator = std::function<cv::Mat(int)>;
    // Each entry wraps one generator behind the same signature; the lambdas read project and flags
    // by reference when they are called in the loop below.
    const std::vector<std::pair<const char*, Generator>> generators = {
        { "2D",
            [&](int p) {
                return ShadingGeneratorCV::generateBlendingProjector2d(project, p, kMaskW, kMaskH, flags);
            } },
        { "3D tiled",
            [&](int p) {
                return ShadingGeneratorCV::generateBlendingProjector3d(
                    project, p, kMaskW, kMaskH, flags, false);
            } },
        { "3D culled",
            [&](int p) {
                return ShadingGeneratorCV::generateBlendingProjector3d(
                    project, p, kMaskW, kMaskH, flags, true);
            } },
        { "cut window",
            [&](int p) {
                return ShadingGeneratorCV::generateBlendingCut2d(project, p, kMaskW, kMaskH, flags);
            } },
    };
    for (const auto& generator : generators) {
        std::vector<cv::Mat> masks;
        for (int p = 0; p < 3; ++p) {
            masks.push_back(generator.second(p));
            ASSERT_EQ(masks.back().type(), CV_32FC3) << generator.first;
            ASSERT_EQ(masks.back().rows, kMaskH);
            ASSERT_EQ(masks.back().cols, kMaskW);
        }
        int overlaps = 0;
        EXPECT_LT(worstSum(masks, project.gamma, &overlaps), 1e-6) << generator.first;
        // The 3D masks also fade towards the camera image's edges, so fewer pixels are lit twice there.
        EXPECT_GT(overlaps, (kMaskWidth - kStep) / kScale * kMaskH / 4) << generator.first;
    }
    // Camera space: all three masks sample the same camera pixels.
    std::vector<cv::Mat> camera;
    for (int p = 0; p < 3; ++p)
        camera.push_back(ShadingGeneratorCV::generateBlendingCamera3d(project, p, 64, 48, flags));
    int overlaps = 0;
    // Offset 0 is needed because the masks already share one grid; reading channel 0 here also
    // covers a channel other than the default.
    EXPECT_LT(worstSum(camera, project.gamma, &overlaps, 0, 0), 1e-6) << "camera space";
    EXPECT_GT(overlaps, 0);
}

TEST_F(Generators, PartnerRules)
{
    EXPECT_EQ(ShadingGeneratorCV::getBlendPartners(project, 1, false), std::vector<int>({ 1 }));
    EXPECT_EQ(ShadingGeneratorCV::getBlendPartners(project, 1, true), std::vector<int>({ 0, 1, 2 }));
    ProjectorInfo* info = project.getProjectorInfo(1);
    // Only the first number of an entry names a touched projector, so 2 drops out while 0 stays.
    info->touches = { { 2, 0 } };
    EXPECT_EQ(ShadingGeneratorCV::getBlendPartners(project, 1, true), std::vector<int>({ 0, 1 }))
        << "a touched projector is never blended; a later element of a touch entry is no touch";
    // Projector 0 now belongs to another group and 2 is still touched, which leaves projector 1
    // with itself.
    project.getProjectorInfo(0)->blendGroup = 3;
    EXPECT_EQ(ShadingGeneratorCV::getBlendPartners(project, 1, true), std::vector<int>({ 1 }));
    info->activate = true;
    // Once activated, the stored list replaces the rules above: its order and its duplicate are
    // kept, the projector itself comes first, and even the touched projector 2 is back.
    info->overlaps = { 2, 0, 2 };
    EXPECT_EQ(ShadingGeneratorCV::getBlendPartners(project, 1, true), std::vector<int>({ 1, 2, 0, 2 }))
        << "activated overlaps: as stored, whatever the groups";
}

TEST_F(Generators, FlagsEachDoTheirPart)
{
    // Gamma 2 makes the uniformity case easy to work out: a light factor of 0.25 becomes a mask
    // factor of 0.25^(1/2) = 0.5.
    project.gamma = 2.0;
    const auto mask = [&](int flags) {
        return ShadingGeneratorCV::generateBlendingProjector2d(project, 1, kMaskW, kMaskH, flags);
    };
    const auto channel = [](const cv::Mat& m, int c) {
        cv::Mat one;
        cv::extractChannel(m, one, c);
        return one;
    };
    // The largest difference must be exactly 0, so a flag that is off may not even change the
    // rounding.
    const auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0.0; };

    // Flags 0: the projector alone over its whole area, in all three channels.
    std::map<int, MappingData> own { { 1, project.getMappingData(1) } };
    const cv::Mat_<float> single = Blending::generateBlendingProjector(1, own,
        Blending::FadeMap { { 1, std::make_shared<DistanceMeasureFadeout>() } }, kMaskW, kMaskH, 2.0, nullptr,
        0.001, true, false);
    const cv::Mat alone = mask(0);
    for (int c = 0; c < 3; ++c)
        EXPECT_TRUE(same(channel(alone, c), single)) << "channel " << c;

    // This mask is the reference for the rest of the test. The settings changed below stay in the
    // project, but as long as their flag is missing the mask must remain equal to this one.
    const cv::Mat partners = mask(ShadingGeneratorCV::SHADING_PARTNERS);
    EXPECT_FALSE(same(partners, alone));

    // Edge fades: the projector's own values only with the flag.
    DistanceMeasureFadeout narrow;
    narrow.left = 0.2;
    project.getProjectorInfo(1)->fadeout = narrow;
    // The narrow fade is already stored, yet without the edge fade flag the mask may not change.
    EXPECT_TRUE(same(mask(ShadingGeneratorCV::SHADING_PARTNERS), partners));
    EXPECT_FALSE(
        same(mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES), partners));

    // Uniformity 0.25 at gamma 2 halves; a blue colour grid of 0 darkens channel 0 alone.
    ProjectorInfo* info = project.getProjectorInfo(1);
    info->grid.fadeValues.assign(info->grid.fadeValues.size(), 0.25);
    const cv::Mat half = mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_UNIFORMITY);
    EXPECT_LT(cv::norm(half, partners * 0.5, cv::NORM_INF), 1e-7);
    EXPECT_TRUE(
        same(mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_WHITE_TWEAK), partners))
        << "colour grids of 1 change nothing";
    // Masks are in BGR order, so the blue grid acts on channel 0 and leaves 1 and 2 exactly as
    // they were.
    info->whiteTweakB.fadeValues.assign(info->whiteTweakB.fadeValues.size(), 0.0);
    const cv::Mat blue = mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_WHITE_TWEAK);
    EXPECT_EQ(cv::countNonZero(channel(blue, 0)), 0);
    EXPECT_TRUE(same(channel(blue, 1), channel(partners, 1)));
    EXPECT_TRUE(same(channel(blue, 2), channel(partners, 2)));

    // The global clip: white changes nothing, red keeps channel 2 only.
    EXPECT_TRUE(
        same(mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_GLOBAL_CLIP), partners));
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(qRgba(255, 0, 0, 255));
    const QString redPath = QDir(parent).filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(redPath));
    // The image replaces the white default. Red survives in channel 2 alone because QImage's red
    // is the last of the three BGR channels.
    project.shadingInfos[0]->clipImage = redPath;
    const cv::Mat clipped
        = mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_GLOBAL_CLIP);
    EXPECT_EQ(cv::countNonZero(channel(clipped, 0)), 0);
    EXPECT_EQ(cv::countNonZero(channel(clipped, 1)), 0);
    EXPECT_TRUE(same(channel(clipped, 2), channel(partners, 2)));

    // The region fade only with its flag.
    project.shadingInfos[0]->type = 1;
    project.shadingInfos[0]->circular.start = 0.1f;
    project.shadingInfos[0]->circular.stop = 0.2f;
    EXPECT_TRUE(same(mask(ShadingGeneratorCV::SHADING_PARTNERS), partners));
    EXPECT_FALSE(
        same(mask(ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_REGION_FADE), partners));

    // A width or height of 0 gives an empty matrix rather than a mask of ones.
    EXPECT_TRUE(ShadingGeneratorCV::generateBlendingProjector2d(project, 1, 0, kMaskH, 0xffff).empty());
    EXPECT_TRUE(
        ShadingGeneratorCV::generateBlendingProjector3d(project, 1, kMaskW, 0, 0xffff, false).empty());
}

TEST_F(Generators, MissingRegionOrWarpsGiveOneWithAWarning)
{
    MessageCatcher catcher;
    // The project has no mapping with this index, so projector 1 loses its blend region.
    project.getProjectorInfo(1)->mappingIndex = 5;
    const cv::Mat noRegion
        = ShadingGeneratorCV::generateBlendingProjector3d(project, 1, 16, 9, 0xffff, false);
    EXPECT_EQ(cv::norm(noRegion, cv::Mat(9, 16, CV_32FC3, cv::Scalar::all(1)), cv::NORM_INF), 0.0);
    EXPECT_TRUE(catcher.contains(QStringLiteral("no blend region")));
    // Clearing makes the count below refer to the second call alone, which must warn exactly once.
    // Projector 9 does not exist in this project.
    catcher.clear();
    const cv::Mat unknown = ShadingGeneratorCV::generateBlendingCut2d(project, 9, 16, 9, 0xffff);
    EXPECT_EQ(cv::norm(unknown, cv::Mat(9, 16, CV_32FC3, cv::Scalar::all(1)), cv::NORM_INF), 0.0);
    EXPECT_EQ(catcher.count(QStringLiteral("the mask is 1")), 1);
}

TEST_F(Generators, SimpleBlackLevel)
{
    project.advancedBLC = false;
    const cv::Mat lift
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 0, true, kMaskW, kMaskH, true);
    ASSERT_EQ(lift.type(), CV_32FC3);
    // Column 10 is lit by projector 0 alone, while column 91 lies in the 16 columns from 80 to 95
    // that it shares with projector 1.
    const cv::Vec3f aloneValue = lift.at<cv::Vec3f>(kMaskH / 2, 10);
    const cv::Vec3f shared = lift.at<cv::Vec3f>(kMaskH / 2, kMaskW - 5);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(aloneValue[c], 0.05f, 1e-6);
        // The value agrees with 0.05 * (1/3)^(1/2.2) = 0.05 * 0.607, where 1/3 is the ratio of (4
        // - 2) / 2 for two projectors to (4 - 1) / 1 for one.
        EXPECT_NEAR(shared[c], 0.0303f, 5e-5) << "two projectors, split";
    }
    ProjectorInfo* info = project.getProjectorInfo(0);
    info->blcTweakR.fadeValues.assign(info->blcTweakR.fadeValues.size(), 0.0);
    const cv::Mat tweaked
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 0, true, kMaskW, kMaskH, true);
    // The last argument switches the tweak grids. With it the zero red grid clears channel 2,
    // while channel 0 must equal the lift made without tweaks.
    const cv::Mat plain
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 0, true, kMaskW, kMaskH, false);
    EXPECT_EQ(tweaked.at<cv::Vec3f>(3, 3)[2], 0.0f);
    EXPECT_EQ(tweaked.at<cv::Vec3f>(3, 3)[0], plain.at<cv::Vec3f>(3, 3)[0]);
    // A width of 1 makes x / (width - 1) a division by zero, so the result is checked for NaN and
    // infinity.
    for (int size : { 1 }) {
        const cv::Mat line
            = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 0, true, size, 7, true);
        EXPECT_EQ(line.cols, size);
        EXPECT_TRUE(cv::checkRange(line)) << "a single column samples grid position 0";
    }
}

TEST_F(Generators, AdvancedBlackLevelStaysFinite)
{
    project.advancedBLC = true;
    const cv::Mat lift
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 1, true, kMaskW, kMaskH, false);
    ASSERT_EQ(lift.rows, kMaskH);
    EXPECT_TRUE(cv::checkRange(lift));
    double top = 0;
    // minMaxLoc takes a single channel, so the three are laid side by side; reshape copies
    // nothing.
    cv::minMaxLoc(lift.reshape(1), nullptr, &top);
    EXPECT_GT(top, 0.0) << "the single-covered parts are lifted";

    // A contrast of 1 leaves no luminance range: no lift, never NaN.
    for (int k = 0; k < 3; ++k)
        project.getProjectorInfo(k)->contrast = 1.0;
    const cv::Mat flat
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 1, true, kMaskW, kMaskH, false);
    EXPECT_TRUE(cv::checkRange(flat));
    EXPECT_EQ(cv::countNonZero(flat.reshape(1)), 0);
    // The exact comparison with lift further down needs the contrast that lift was made with.
    for (int k = 0; k < 3; ++k)
        project.getProjectorInfo(k)->contrast = 1000.0;

    // A shadow mask of the wrong size is replaced by the clip mask, with a warning; a one-channel one is
    // grey.
    const QString folder = QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage wrong(7, 7, QImage::Format_Grayscale8);
    wrong.fill(128);
    ASSERT_TRUE(wrong.save(QDir(folder).filePath(QStringLiteral("shadow_1.png"))));
    MessageCatcher catcher;
    const cv::Mat fallback
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 1, true, kMaskW, kMaskH, false);
    EXPECT_TRUE(catcher.contains(QStringLiteral("the clip mask is used")));
    // Ignoring the 7 x 7 image must lead to the same values as having no shadow image at all, as
    // when lift was made.
    EXPECT_EQ(cv::norm(fallback, lift, cv::NORM_INF), 0.0);
    QImage grey(kMaskW, kMaskH, QImage::Format_Grayscale8);
    grey.fill(0);
    // This overwrites the image of the wrong size, so the next call finds a mask of matching size
    // that is 0 everywhere.
    ASSERT_TRUE(grey.save(QDir(folder).filePath(QStringLiteral("shadow_1.png"))));
    const cv::Mat shadowed
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 1, true, kMaskW, kMaskH, false);
    EXPECT_EQ(cv::countNonZero(shadowed.reshape(1)), 0) << "a fully shadowed projector gets no lift";
}

TEST_F(Generators, GreyFilesAtGammaOneAddUpTo255)
{
    // At gamma 1 the mask values themselves add up to 1, so the bytes of the two files can be
    // added directly without a power function.
    project.gamma = 1.0;
    const QString dir = makeTempDir();
    for (int p = 0; p < 2; ++p) {
        const cv::Mat mask = ShadingGeneratorCV::generateBlendingProjector2d(
            project, p, kMaskW, kMaskH, ShadingGeneratorCV::SHADING_PARTNERS);
        ASSERT_TRUE(ShadingGeneratorCV::saveBlendImage(mask, dir, QStringLiteral("p%1").arg(p), 2));
    }
    // Pillow reads both files; the overlap is where projector 1's pixel x lies at projector 0's x + offset.
    const QString script = QStringLiteral("import sys\n"
                                          "from PIL import Image\n"
                                          "a, b = (Image.open(p) for p in sys.argv[1:3])\n"
                                          "off = int(sys.argv[3])\n"
                                          "worst = 0\n"
                                          "for y in range(a.size[1]):\n"
                                          "    for x in range(off, a.size[0]):\n"
                                          "        s = a.getpixel((x, y)) + b.getpixel((x - off, y))\n"
                                          "        if a.getpixel((x, y)) and b.getpixel((x - off, y)):\n"
                                          "            worst = max(worst, abs(s - 255))\n"
                                          "print(a.mode, worst)\n");
    int exit = -1;
    QString errors;
    // The offset of 80 makes the script compare columns 80 to 95 of p0 with columns 0 to 15 of p1.
    // It skips pixels where either file is 0, so only real overlaps count.
    const QString seen = runPython(script,
        { QDir(dir).filePath(QStringLiteral("p0.png")), QDir(dir).filePath(QStringLiteral("p1.png")),
            QString::number(kStep / kScale) },
        &exit, &errors);
    ASSERT_EQ(exit, 0) << errors.toStdString();
    const QStringList parts = seen.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0], QStringLiteral("L"));
    // Dithering moves each byte by less than 1 from its exact value, so the sum of two stays
    // within 2 of 255.
    EXPECT_LE(parts[1].toInt(), 2) << "two dithered bytes of weights that add up to 1";
    QDir(dir).removeRecursively();
}

TEST_F(Generators, BlackLevelWithoutBlendRegionIsZeroWithAWarning)
{
    project.advancedBLC = true;
    project.getProjectorInfo(1)->mappingIndex = 5;
    MessageCatcher catcher;
    const cv::Mat lift
        = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 1, true, kMaskW, kMaskH, true);
    ASSERT_EQ(lift.type(), CV_32FC3);
    ASSERT_EQ(lift.rows, kMaskH);
    // A missing region gives 0 here, whereas the blend masks fall back to 1: without geometry the
    // picture stays fully visible but no extra light is added.
    EXPECT_EQ(cv::countNonZero(lift.reshape(1)), 0);
    EXPECT_EQ(catcher.count(QStringLiteral("no blend region or warp function; no lift")), 1);
}

TEST_F(Generators, SourceMasksAddUpOverTheSourceImage)
{
    const int flags = ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES;
    // The masks cover the whole source image at 20 native pixels per pixel, 5120 / 20 = 256
    // columns. All three share this grid, hence offset 0 in the sum below.
    const int width = kLattice / kScale;
    std::vector<cv::Mat> masks;
    for (int p = 0; p < 3; ++p) {
        masks.push_back(ShadingGeneratorCV::generateBlendingSource2d(project, p, width, kMaskH, flags));
        ASSERT_EQ(masks.back().type(), CV_32FC3);
        ASSERT_EQ(masks.back().cols, width);
    }
    int shared = 0;
    EXPECT_LT(worstSum(masks, project.gamma, &shared, 0), 1e-6);
    // One full overlap has 16 * 54 = 864 pixels and there are two of them, so the count must
    // exceed what a single overlap could supply.
    EXPECT_GT(shared, (kMaskWidth - kStep) / kScale * kMaskH);

    MessageCatcher catcher;
    project.getProjectorInfo(1)->mappingIndex = 5;
    const cv::Mat alone = ShadingGeneratorCV::generateBlendingSource2d(project, 1, 16, 9, flags);
    EXPECT_EQ(cv::norm(alone, cv::Mat(9, 16, CV_32FC3, cv::Scalar::all(1)), cv::NORM_INF), 0.0);
    EXPECT_TRUE(catcher.contains(QStringLiteral("the mask is 1")));
}

TEST_F(Generators, ProjectionMappingMasksOfTheProject)
{
    const int flags = ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES;
    std::vector<cv::Mat> masks;
    for (int p = 0; p < 3; ++p) {
        masks.push_back(ShadingGeneratorCV::generateBlendingProjectorPM(project, p, kMaskW, kMaskH, flags));
        ASSERT_EQ(masks.back().type(), CV_32FC3);
        ASSERT_EQ(masks.back().rows, kMaskH);
        ASSERT_EQ(masks.back().cols, kMaskW);
    }
    int overlaps = 0;
    // The tolerance is a thousand times wider than for the other generators.
    EXPECT_LT(worstSum(masks, project.gamma, &overlaps), 1e-3);
    EXPECT_GT(overlaps, 0);

    // Covered by this projector alone (count 1), and by two at the right edge: with maxOverlap 4,
    // gamma 2.2 and black level 0.05, 3^(1/2.2) x 0.05 and (2 / 2)^(1/2.2) x 0.05.
    const cv::Mat lift
        = ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(project, 0, true, kMaskW, kMaskH, true);
    ASSERT_EQ(lift.type(), CV_32FC3);
    for (int c = 0; c < 3; ++c) {
        // The lift is ((maxOverlap - count) / count)^(1 / gamma) times the black level, here 1.648
        // * 0.05 = 0.082.
        EXPECT_NEAR(lift.at<cv::Vec3f>(kMaskH / 2, 10)[c], std::pow(3.0, 1 / 2.2) * 0.05, 1e-6);
        EXPECT_NEAR(lift.at<cv::Vec3f>(kMaskH / 2, kMaskW - 5)[c], 0.05, 1e-6);
    }
    // With maxOverlap 2 a single projector gets (2 - 1) / 1 = 1, hence the plain 0.05, and two get
    // (2 - 2) / 2 = 0.
    project.maxOverlap = 2.0;
    const cv::Mat pair
        = ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(project, 0, true, kMaskW, kMaskH, false);
    EXPECT_NEAR(pair.at<cv::Vec3f>(kMaskH / 2, 10)[1], 0.05, 1e-6);
    EXPECT_EQ(pair.at<cv::Vec3f>(kMaskH / 2, kMaskW - 5)[1], 0.0f) << "covered by maxOverlap projectors";
    // With maxOverlap 1 one projector gives 0 and two would give (1 - 2) / 2, a negative number,
    // which must end as 0 and not as NaN from the power.
    project.maxOverlap = 1.0;
    EXPECT_EQ(cv::countNonZero(ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM(
                  project, 0, true, kMaskW, kMaskH, true)
                                   .reshape(1)),
        0);
}

TEST_F(Generators, DepthEdgesFadeTheCameraSpaceMask)
{
    const int w = 64, h = 36;
    cv::Mat edges;
    ShadingGeneratorCV::generateDepthEdgeMask(edges, project, 0, w, h);
    ASSERT_EQ(edges.type(), CV_32F);
    EXPECT_EQ(cv::countNonZero(edges != 1.0f), 0) << "a plane has no depth discontinuity";

    const int flags = ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES;
    const cv::Mat plain = ShadingGeneratorCV::generateBlendingCameraPM(project, 0, w, h, flags);
    ASSERT_EQ(plain.type(), CV_32FC3);
    ASSERT_EQ(plain.rows, h);
    EXPECT_GT(plain.at<cv::Vec3f>(h / 2, w / 2)[0], 0.0f);

    // A small screen halfway between projector 0 and the wall, in front of its picture's centre.
    const PhysicalDeviceData device = project.getPhysicalDeviceData(0, true);
    Mapping near;
    near.setMappingType(Mapping::Orthographic);
    near.plane.distance = (device.pos_y + 1000.0) / 2;
    // Projector 0 covers -1000 to -250 on the wall, so its centre lies at -625, and this 200 wide
    // screen is centred there.
    near.plane.width = { -725.0, -525.0 };
    near.plane.height = { -100.0, 100.0 };
    // The list holds a pointer to a local object, so it has to be taken out again before near goes
    // out of scope. No ASSERT may stand between the two steps, since it would return early and
    // leave the pointer behind.
    project.mappings.push_back(&near);
    ShadingGeneratorCV::generateDepthEdgeMask(edges, project, 0, w, h);
    const cv::Mat stepped = ShadingGeneratorCV::generateBlendingCameraPM(project, 0, w, h, flags);
    project.mappings.pop_back();
    EXPECT_GT(cv::countNonZero(edges == 0.0f), 0);
    // Some pixels must lie strictly between 0 and 1, which shows a gradual fade and not just a
    // hard cut.
    EXPECT_GT(cv::countNonZero(edges < 1.0f), cv::countNonZero(edges == 0.0f));
    ASSERT_FALSE(project.maskEdges);
    // Only the edge fade can darken a pixel whose ray meets a screen head-on.
    EXPECT_GT(cv::countNonZero(stepped.reshape(1) == 0.0f), cv::countNonZero(plain.reshape(1) == 0.0f))
        << "the camera-space mask fades at depth edges without maskEdges";
}

namespace {

// Every partner's edge fade times its whole clip mask, read a colour object per pixel: the partner
// fades in their straightforward form, without windows or skipped factors.
Blending::FadeMap wholePartnerFades(SorelProject& project, const std::vector<int>& partners, int w, int h)
{
    // These fades are the reference for the generators' faster handling of partner masks, so each
    // partner gets its complete w x h mask, including the parts no overlap reaches.
    Blending::FadeMap fades;
    for (int q : partners) {
        auto combined = std::make_shared<CombinedFadeout>();
        combined->factors.push_back(
            std::make_shared<DistanceMeasureFadeout>(project.getProjectorInfo(q)->fadeout));
        QImage image(w, h, QImage::Format_ARGB32);
        // The scene is drawn over white, so pixels that no shape touches count as fully open.
        image.fill(0xFFFFFFFFu);
        project.getProjectorInfo(q)->clipData->renderToImage(&image);
        cv::Mat_<float> clip(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                clip(y, x) = float(QColor(image.pixel(x, y)).redF());
        // Copying a cv::Mat shares its pixels; clip is created anew for each partner, so the fades
        // do not end up with one common image.
        combined->factors.push_back(std::make_shared<CVImageFadeout>(clip));
        fades[q] = combined;
    }
    return fades;
}

// Black shapes over some projectors' overlaps (one blurred, one over a grey background), so partners'
// clip masks matter.
void addClipShapes(SorelProject& project, const std::vector<int>& clipped)
{
    // n is the position in the list, not the projector number: for { 1, 8, 9, 14, 20 } projector 8
    // gets the blurred polygon and projector 9 the grey background.
    for (size_t n = 0; n < clipped.size(); ++n) {
        ClippingScene* scene = project.getProjectorInfo(clipped[n])->clipData;
        scene->addEditablePolygon(QPolygonF({ { 820, 80 }, { 1000, 350 }, { 930, 960 }, { 700, 600 } }),
            QPen(Qt::NoPen), QBrush(Qt::black), n == 1 ? 4 : 0);
        scene->addEditableEllipse(QRectF(-50, 700, 260, 400), QPen(Qt::NoPen), QBrush(Qt::black), 0);
        if (n == 2)
            scene->setBackgroundBrush(QBrush(QColor(200, 200, 200)));
    }
}

// Every projector's tiled, outline-culled and 2D masks against the weights from wholePartnerFades.
void expectMasksOfWholeFades(SorelProject& project, int count, int w, int h)
{
    const int flags = ShadingGeneratorCV::SHADING_PARTNERS | ShadingGeneratorCV::SHADING_EDGE_FADES
        | ShadingGeneratorCV::SHADING_CLIP_MASKS;
    const auto equal = [](const cv::Mat& mask, const cv::Mat_<float>& weights) {
        std::vector<cv::Mat> channels;
        cv::split(mask, channels);
        for (const cv::Mat& c : channels)
            if (c.size() != weights.size() || cv::countNonZero(c != weights) != 0)
                return false;
        return true;
    };
    for (int p = 0; p < count; ++p) {
        // Taking the partners from the generator's own rule keeps the reference from differing
        // merely in who takes part.
        const std::vector<int> partners = ShadingGeneratorCV::getBlendPartners(project, p, true);
        const Blending::FadeMap fades = wholePartnerFades(project, partners, w, h);
        std::map<int, MappingData> mappings;
        Blending::WarpMap projToCam, camToProj, projToImg, imgToProj;
        for (int q : partners) {
            mappings[q] = project.getMappingData(q);
            projToCam[q] = project.getTransformationProjToCam(q);
            camToProj[q] = project.getTransformationCamToProj(q);
            projToImg[q] = project.getTransformationProjToImg(q);
            imgToProj[q] = project.getTransformationImgToProj(q);
        }
        const bool linear = project.shadingInfos[0]->linear;
        // The reference calls differ only in the blending function: generateBlendingProjector4
        // stands against the tiled mask, generateBlendingProjector2 against the culled one and
        // generateBlendingProjector against the 2D one. Geometry, fades and limits are the same,
        // so any difference comes from how the generators prepare partner masks.
        const cv::Mat_<float> tiled = Blending::generateBlendingProjector4(p, mappings, projToCam, camToProj,
            projToImg, imgToProj, fades, w, h, project.gamma, nullptr, 0.001, true, linear);
        const cv::Mat_<float> culled = Blending::generateBlendingProjector2(p, mappings, projToCam, camToProj,
            projToImg, imgToProj, fades, w, h, project.gamma, nullptr, 0.001, true, linear);
        const cv::Mat_<float> plain = Blending::generateBlendingProjector(
            p, mappings, fades, w, h, project.gamma, nullptr, 0.001, true, linear);
        EXPECT_TRUE(
            equal(ShadingGeneratorCV::generateBlendingProjector3d(project, p, w, h, flags, false), tiled))
            << "projector " << p;
        EXPECT_TRUE(
            equal(ShadingGeneratorCV::generateBlendingProjector3d(project, p, w, h, flags, true), culled))
            << "projector " << p;
        EXPECT_TRUE(equal(ShadingGeneratorCV::generateBlendingProjector2d(project, p, w, h, flags), plain))
            << "projector " << p;
    }
}

// 24 projectors, 6 across and 4 down on the default plane with 15 % overlap both ways.
class TwentyFour : public ::testing::Test
{
protected:
    static constexpr int kAcross = 6;
    static constexpr int kDown = 4;
    static constexpr int kW = 48;
    static constexpr int kH = 27;

    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("t")));
        ASSERT_TRUE(project.create(QDir(parent).filePath(QStringLiteral("t")), QStringLiteral("t")));
        project.autoUniformity = false;
        // Steps of 0.85 give 1632 x 918 pixels, so the grid spans 5 * 1632 + 1920 = 10080 by 3 *
        // 918 + 1080 = 3834 pixels, which are mapped onto the whole plane.
        const double stepX = 0.85 * kMaskWidth, stepY = 0.85 * kMaskHeight;
        const double spanX = (kAcross - 1) * stepX + kMaskWidth, spanY = (kDown - 1) * stepY + kMaskHeight;
        for (int k = 0; k < kAcross * kDown; ++k) {
            project.addChannel(kMaskWidth, kMaskHeight);
            // Projectors are numbered row by row: 8 is in column 2 and row 1, so it starts at
            // (3264, 918).
            const double ox = (k % kAcross) * stepX, oy = (k / kAcross) * stepY;
            storeMeasuredPairs(
                *project.database, k, pixelLattice(kMaskWidth, kMaskHeight, 9, 7), [=](double x, double y) {
                    const double u = (x + ox) / spanX, v = (y + oy) / spanY;
                    return Avec3<double>(u * 2000 - 1000, 1000, (1 - v) * 2000 - 1000);
                });
        }
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    QString parent;
    SorelProject project;
};

} // namespace

// All three projectors carry shapes, so a partner's mask changes the weights in both overlaps.
TEST_F(Generators, MasksEqualThoseOfWholePartnerClipMasks)
{
    addClipShapes(project, { 0, 1, 2 });
    expectMasksOfWholeFades(project, 3, kMaskW, kMaskH);
}

TEST_F(TwentyFour, MasksEqualThoseOfWholePartnerClipMasks)
{
    addClipShapes(project, { 1, 8, 9, 14, 20 });
    expectMasksOfWholeFades(project, kAcross * kDown, kW, kH);
}

TEST_F(TwentyFour, ClipWindowsReachTheNeighboursOverlapsOnly)
{
    // Its neighbours, diagonal ones included, are 1, 2, 3, 7, 9, 13, 14 and 15.
    const int p = 8; // column 2, row 1: eight neighbours
    const std::vector<int> partners = ShadingGeneratorCV::getBlendPartners(project, p, true);
    ShadingGeneratorCV::ConstWarpMap projToImg, imgToProj;
    for (int q : partners) {
        projToImg[q] = project.getTransformationProjToImg(q);
        imgToProj[q] = project.getTransformationImgToProj(q);
    }
    const math::Interpolation* own = projToImg.at(p);
    // The window of a partner is the part of its mask that p's pixels can reach, found by going
    // from p through the image into the partner. The warps stay in the project's hands; the maps
    // and own only point to them.
    const std::map<int, cv::Rect> windows = ShadingGeneratorCV::clipWindows(
        p, partners, [own](const amath::Avec2<double>& x) { return own->perform_ptn(x); }, imgToProj,
        projToImg, 0.001, kW, kH);
    EXPECT_EQ(windows.count(p), 0u) << "the projector reads its own mask everywhere";
    for (int q : partners) {
        if (q == p)
            continue;
        const int dx = std::abs(q % kAcross - p % kAcross), dy = std::abs(q / kAcross - p / kAcross);
        // Projectors without overlap must still have an entry, with an empty window; at() below
        // relies on it.
        ASSERT_EQ(windows.count(q), 1u) << q;
        const cv::Rect window = windows.at(q);
        if (dx > 1 || dy > 1) {
            EXPECT_TRUE(window.empty()) << "projector " << q << " is no neighbour";
            continue;
        }
        EXPECT_FALSE(window.empty()) << q;
        // A side neighbour shares 15 % of the width, about 194 of the 1296 mask pixels, well under
        // the limit of 648.
        EXPECT_LT(window.area(), kW * kH / 2) << "neighbour " << q << ": its overlap, not its whole mask";
    }
}

TEST(WindowedImageFadeout, ReadsTheWholeImagesPixelsAndRemembersReadsOutside)
{
    cv::Mat_<float> whole(6, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            whole(y, x) = float(y * 8 + x) / 64.0f;
    const cv::Rect rect(2, 1, 4, 3);
    const CVImageFadeout reference(whole);
    // The window holds columns 2 to 5 and rows 1 to 3 as its own copy. The full size 8 x 6 is
    // passed along because positions still refer to the whole image.
    const WindowedImageFadeout windowed(whole(rect).clone(), rect, 8, 6);
    for (const amath::Avec2<double>& p :
        { amath::Avec2<double>(0.3, 0.2), amath::Avec2<double>(0.72, 0.6), amath::Avec2<double>(0.29, 0.45) })
        EXPECT_EQ(windowed.fadeAt(p), reference.fadeAt(p));
    EXPECT_FALSE(windowed.missed());
    // This position lies right of the window. The result 1.0 cannot be an image value, since the
    // largest is 47/64, and the read must be remembered so that a caller can tell the window was
    // too small.
    EXPECT_EQ(windowed.fadeAt(amath::Avec2<double>(0.95, 0.5)), 1.0);
    EXPECT_TRUE(windowed.missed());
}
