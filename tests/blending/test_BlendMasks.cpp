/*
 * Checks that the blend masks of overlapping projectors add up to constant light, and that the
 * faster ways to build a mask give the same pixels as the weight computed point by point. A
 * LatticeLayout supplies warps, fades and mappings whose projector pixels fall on one common
 * lattice, so masks can be laid over each other by whole-pixel offsets without interpolation. The
 * results are judged as sums of w^gamma, against each other, or against a blend reduced to
 * projector 0 alone. Further tests cover degenerate sizes, the thread count and missing entries
 * with their warnings.
 */
#include "BlendFixture.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/BlendWeight.h"
#include "core/blending/BlendingThread2d.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/RectangularFadeout.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>
#include <functional>

using amath::Avec2;
using Blending::FadeMap;
using Blending::WarpMap;

namespace {

// Goes into the generators and is used again to turn mask values back into light, so both uses
// must share it. Two projectors sharing a pixel equally get 0.5^(1/2.2) = 0.7297 each, and
// 0.7297^2.2 gives 0.5 back.
constexpr double kGamma = 2.2;

using MaskFunction = std::function<cv::Mat_<float>(const LatticeLayout&, int projector)>;

// Every lattice pixel lit by any projector: Σ over projectors of w^gamma at its pixel of that point.
void expectLightAddsUp(const LatticeLayout& l, const MaskFunction& make, const char* name, int* overlapPixels)
{
    // The index in this list is the projector number, which offsetX and offsetY rely on below.
    std::vector<cv::Mat_<float>> masks;
    for (int k = 0; k < l.across * l.down; ++k) {
        masks.push_back(make(l, k));
        // The size must hold before the pixel loop, which indexes the mask by the layout's size. A
        // failed ASSERT leaves this helper, not the calling test, so the next generator still
        // runs.
        ASSERT_EQ(masks.back().rows, l.rows) << name;
        ASSERT_EQ(masks.back().cols, l.columns) << name;
    }
    int overlaps = 0;
    double worst = 0.0;
    for (int y = 0; y < l.latticeY; ++y)
        for (int x = 0; x < l.latticeX; ++x) {
            double sum = 0.0;
            int lit = 0;
            for (int k = 0; k < int(masks.size()); ++k) {
                // Moves from the lattice to the projector's own pixels. With 40 columns and a step
                // of 28, lattice column 30 is pixel 30 of projector 0 and pixel 2 of projector 1.
                const int px = x - l.offsetX(k);
                const int py = y - l.offsetY(k);
                if (px < 0 || py < 0 || px >= l.columns || py >= l.rows)
                    continue;
                const double w = masks[size_t(k)](py, px);
                if (w > 0.0) {
                    sum += std::pow(w, kGamma);
                    ++lit;
                }
            }
            // Where no mask is above 0 there is no light to share, so the sum rule is not applied.
            if (lit == 0)
                continue;
            overlaps += lit > 1;
            // The worst deviation is collected and reported once, instead of one failure for each
            // pixel.
            worst = std::max(worst, std::abs(sum - 1.0));
        }
    // The masks hold floats, whose rounding alone shifts a sum by some 1e-7; the bound leaves room
    // for that.
    EXPECT_LT(worst, 1e-6) << name;
    // Without overlap each lit pixel would have the weight 1 and the sum rule would hold
    // trivially, so a layout that lost its overlap must fail here.
    EXPECT_GT(overlaps, 0) << name << " has no overlap to test";
    if (overlapPixels)
        *overlapPixels = overlaps;
}

} // namespace

TEST(BlendMasks, LightAddsUpInEveryModeAndLayout)
{
    // The lambdas bring generators with different parameter lists to one signature. They share the
    // gamma, the threshold 0.001 and a null global fade, so a failing name points at the generator
    // and not at its settings.
    const std::vector<std::pair<const char*, MaskFunction>> generators = {
        { "rows",
            [](const LatticeLayout& l, int p) {
                return Blending::generateBlendingProjector(
                    p, l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
            } },
        { "rows with camera taper",
            [](const LatticeLayout& l, int p) {
                return Blending::generateBlendingProjector(p, l.projToCam, l.camToProj, l.projToImg,
                    l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false);
            } },
        { "culled by outlines",
            [](const LatticeLayout& l, int p) {
                return Blending::generateBlendingProjector2(p, l.mappings(), l.projToCam, l.camToProj,
                    l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true,
                    false);
            } },
        { "tiled",
            [](const LatticeLayout& l, int p) {
                return Blending::generateBlendingProjector4(p, l.mappings(), l.projToCam, l.camToProj,
                    l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true,
                    false);
            } },
        { "2D projector space",
            [](const LatticeLayout& l, int p) {
                std::map<int, MappingData> mappings = l.mappings();
                return Blending::generateBlendingProjector(
                    p, mappings, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false);
            } },
        { "2D cut window",
            [](const LatticeLayout& l, int p) {
                std::map<int, MappingData> mappings = l.mappings();
                return Blending::generateBlendingCut(
                    p, mappings, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
            } },
    };
    // The first layout has two projectors of 40 columns stepped by 28, which overlap in 12
    // columns. The second is a 2 x 2 block of 36 x 24 pixels stepped by 24 and 16: it overlaps by
    // 12 columns and 8 rows, and its centre lies in all four projectors, so sums of more than two
    // shares are tested too.
    for (const LatticeLayout& layout :
        { LatticeLayout(2, 1, 40, 12, 28, 0), LatticeLayout(2, 2, 36, 24, 24, 16) })
        for (const auto& generator : generators)
            expectLightAddsUp(layout, generator.second, generator.first, nullptr);
}

TEST(BlendMasks, LightAddsUpInCameraAndImageSpace)
{
    // Camera space is the image space of the fixture: every projector's camera mask samples one grid.
    for (const LatticeLayout& l :
        { LatticeLayout(2, 1, 40, 12, 28, 0), LatticeLayout(2, 2, 36, 24, 24, 16) }) {
        for (bool taper : { false, true }) {
            std::vector<cv::Mat_<float>> masks;
            // The masks have the size of the whole lattice, not of one projector, so the same (y,
            // x) is the same place in each of them and no offset is needed below.
            for (int k = 0; k < l.across * l.down; ++k)
                masks.push_back(Blending::generateBlendingCamera(k, l.projToCam, l.camToProj, l.projToImg,
                    l.imgToProj, l.fades, l.latticeX, l.latticeY, kGamma, nullptr, 0.001, taper, false));
            int overlaps = 0;
            for (int y = 0; y < l.latticeY; ++y)
                for (int x = 0; x < l.latticeX; ++x) {
                    double sum = 0.0;
                    int lit = 0;
                    for (const cv::Mat_<float>& m : masks)
                        if (m(y, x) > 0.0f) {
                            sum += std::pow(m(y, x), kGamma);
                            ++lit;
                        }
                    overlaps += lit > 1;
                    if (lit) {
                        // Being in the test body itself, this ASSERT ends the test at the first
                        // wrong pixel and names its place.
                        ASSERT_NEAR(sum, 1.0, 1e-6) << x << ", " << y << " taper " << taper;
                    }
                }
            EXPECT_GT(overlaps, 0);
        }
        // The 2D image-space mode, through its worker.
        std::map<int, MappingData> mappings = l.mappings();
        // The worker takes each projector's outline as a transform too: centred on the mapping's
        // centre, with the pivot in the middle of the unit square, and scaled to the mapping's
        // width and height.
        std::map<int, amath::Ctransform2D> transforms;
        for (const auto& record : mappings) {
            transforms[record.first].setPos(record.second.centreX, record.second.centreY);
            transforms[record.first].setPivot(0.5, 0.5);
            transforms[record.first].setScale(record.second.width, record.second.height);
        }
        std::vector<std::vector<double>> weights;
        std::vector<Avec2<double>> points;
        // Sample at pixel centres in 0..1, row by row, so that point i belongs to x = i % latticeX
        // and y = i / latticeX. With 68 lattice columns the first point has x = 0.5 / 68.
        for (int y = 0; y < l.latticeY; ++y)
            for (int x = 0; x < l.latticeX; ++x)
                points.emplace_back((x + 0.5) / l.latticeX, (y + 0.5) / l.latticeY);
        for (int k = 0; k < l.across * l.down; ++k) {
            Blending::BlendingThread2d worker(
                mappings, transforms, l.fades, kGamma, nullptr, 0.001, true, false);
            // Projector, mode and points must be set before start(), as the worker's thread reads
            // them. wait() returns after that thread has finished, so its weights can then be read
            // without a lock.
            worker.projector = k;
            worker.mode = 2;
            worker.points = points;
            worker.start();
            worker.wait();
            weights.push_back(worker.weights);
        }
        for (size_t i = 0; i < points.size(); ++i) {
            double sum = 0.0;
            for (const auto& w : weights)
                sum += w[i] > 0 ? std::pow(w[i], kGamma) : 0.0;
            if (sum > 0) {
                ASSERT_NEAR(sum, 1.0, 1e-6) << "image point " << i;
            }
        }
    }
}

TEST(BlendMasks, RowCulledAndTiledMasksEqualThePerPixelWeight)
{
    // Three projectors in a row: the third lies apart from the first, so both culls drop it.
    const LatticeLayout l(3, 1, 300, 40, 260, 0);
    // An uneven global fade goes to the three generators and to the reference alike, so its
    // factor, with gamma applied, is part of the comparison.
    RectangularFadeout global;
    global.leftStop = 0.05f;
    global.leftStart = 0.3f;
    for (int p = 0; p < 3; ++p) {
        const cv::Mat_<float> rows = Blending::generateBlendingProjector(p, l.projToCam, l.camToProj,
            l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, &global, 0.001, true, true);
        const cv::Mat_<float> culled
            = Blending::generateBlendingProjector2(p, l.mappings(), l.projToCam, l.camToProj, l.projToImg,
                l.imgToProj, l.fades, l.columns, l.rows, kGamma, &global, 0.001, true, true);
        const cv::Mat_<float> tiled
            = Blending::generateBlendingProjector4(p, l.mappings(), l.projToCam, l.camToProj, l.projToImg,
                l.imgToProj, l.fades, l.columns, l.rows, kGamma, &global, 0.001, true, true);
        for (int y = 0; y < l.rows; ++y)
            for (int x = 0; x < l.columns; ++x) {
                // The reference is taken at the pixel centre, for column 0 at 0.5 / 300, and
                // narrowed from double to float as the masks store it. This is what allows the
                // exact comparisons below; a generator that sampled elsewhere or summed in another
                // order could differ in the last bit.
                const float reference = float(Blending::getBlendingProjector(p,
                    Avec2<double>((x + 0.5) / l.columns, (y + 0.5) / l.rows), l.projToCam, l.camToProj,
                    l.projToImg, l.imgToProj, l.fades, kGamma, &global, 0.001, true, true));
                ASSERT_EQ(rows(y, x), reference) << p << ": " << x << ", " << y;
                ASSERT_EQ(culled(y, x), reference) << p << ": " << x << ", " << y;
                ASSERT_EQ(tiled(y, x), reference) << p << ": " << x << ", " << y;
            }
    }
    // The overload without camera warps must equal the full one given empty camera maps and no
    // taper. The last flag, true in both calls, applies gamma to the global fade.
    const cv::Mat_<float> twoMaps = Blending::generateBlendingProjector(
        1, l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, &global, 0.001, true);
    const cv::Mat_<float> fourMaps = Blending::generateBlendingProjector(1, WarpMap(), WarpMap(), l.projToImg,
        l.imgToProj, l.fades, l.columns, l.rows, kGamma, &global, 0.001, false, true);
    // The comparison of two masks marks differing elements as non-zero, so a count of 0 means
    // equal everywhere.
    EXPECT_EQ(cv::countNonZero(twoMaps != fourMaps), 0);
}

TEST(BlendMasks, AStoredOutlineApartContributesNothing)
{
    // Projector 0 covers lattice columns 0 to 29 and projector 1 covers 20 to 49, so by their
    // warps they would share ten columns.
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    std::map<int, MappingData> mappings = l.mappings();
    // Projector 1 still overlaps by its warps, but its stored outline is moved away.
    mappings[1].setBoundingRect(Avec2<double>(5, 5), Avec2<double>(0.5, 0.5), 0.0);
    const cv::Mat_<float> culled = Blending::generateBlendingProjector2(0, mappings, l.projToCam, l.camToProj,
        l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false, false);
    // The expected mask comes from maps that hold projector 0 alone. The fades still name
    // projector 1, but without warps it takes no part, so the ten shared columns get full weight.
    const cv::Mat_<float> alone = Blending::generateBlendingProjector(0, { { 0, l.projToImg.at(0) } },
        { { 0, l.imgToProj.at(0) } }, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
    EXPECT_EQ(cv::countNonZero(culled != alone), 0);
}

TEST(BlendMasks, TilesCoverAnySizeAndEnd)
{
    // Sizes of the tile table plus single rows and columns, whose half extent would be 0.
    for (const auto& size : std::vector<std::pair<int, int>> {
             { 600, 300 }, { 200, 100 }, { 1, 37 }, { 37, 1 }, { 1, 1 }, { 300, 2 } }) {
        // The step is two thirds of the width: 600 columns give a step of 400 and an overlap of
        // 200. For a width of 1 the division gives 0, and the lower bound of 1 keeps the two
        // projectors from lying on top of each other.
        const LatticeLayout l(2, 1, size.first, size.second, std::max(1, size.first * 2 / 3), 0);
        for (int p = 0; p < 2; ++p) {
            const cv::Mat_<float> tiled
                = Blending::generateBlendingProjector4(p, l.mappings(), l.projToCam, l.camToProj, l.projToImg,
                    l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false);
            const cv::Mat_<float> rows = Blending::generateBlendingProjector(p, l.projToCam, l.camToProj,
                l.projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false);
            ASSERT_EQ(tiled.rows, size.second);
            ASSERT_EQ(tiled.cols, size.first);
            // Tiles that left a gap or reused a neighbouring tile's result would show up here as
            // pixels that differ from the row-wise mask.
            EXPECT_EQ(cv::countNonZero(tiled != rows), 0) << size.first << " x " << size.second;
        }
    }
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    // The layout stays an ordinary one and just the requested mask size is zero, in one direction
    // or both. The generators must then return an empty matrix.
    for (const auto& size : std::vector<std::pair<int, int>> { { 0, 10 }, { 10, 0 }, { 0, 0 } }) {
        EXPECT_TRUE(Blending::generateBlendingProjector4(0, l.mappings(), l.projToCam, l.camToProj,
            l.projToImg, l.imgToProj, l.fades, size.first, size.second, kGamma, nullptr, 0.001, true, false)
                        .empty());
        EXPECT_TRUE(Blending::generateBlendingProjector(
            0, l.projToImg, l.imgToProj, l.fades, size.first, size.second, kGamma, nullptr, 0.001, false)
                        .empty());
    }
}

TEST(BlendMasks, ResultsDoNotDependOnTheThreadCount)
{
    // Large masks with overlaps of 80 columns and 50 rows give the tiled generator real work to
    // spread over threads.
    const LatticeLayout l(2, 2, 300, 200, 220, 150);
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its limit is saved here and restored
    // before the checks, leaving later tests with the limit they expect.
    const int saved = pool->maxThreadCount();
    std::vector<cv::Mat_<float>> masks[2];
    for (int run = 0; run < 2; ++run) {
        pool->setMaxThreadCount(run == 0 ? 1 : 8);
        for (int p = 0; p < 4; ++p)
            masks[run].push_back(
                Blending::generateBlendingProjector4(p, l.mappings(), l.projToCam, l.camToProj, l.projToImg,
                    l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false));
    }
    pool->setMaxThreadCount(saved);
    // Comparing bytes is stricter than comparing values: it also tells 0 from -0, and it accepts
    // identical NaNs.
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(std::memcmp(masks[0][size_t(p)].data, masks[1][size_t(p)].data,
                      masks[0][size_t(p)].total() * sizeof(float)),
            0)
            << p;
}

TEST(BlendMasks, MissingPartnersAreLeftOutWithOneWarning)
{
    const LatticeLayout l(2, 1, 30, 10, 20, 0);
    WarpMap projToImg = l.projToImg;
    // The entry exists but holds no warp, which must count the same as a missing one.
    projToImg[1] = nullptr;
    MessageCatcher catcher;
    const cv::Mat_<float> mask = Blending::generateBlendingProjector(
        0, projToImg, l.imgToProj, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
    // One warning for the mask of 30 x 10 pixels, not one for each of its 300 pixels.
    EXPECT_EQ(catcher.count(QStringLiteral("left out of the blend of projector 0")), 1);
    const cv::Mat_<float> alone = Blending::generateBlendingProjector(0, { { 0, l.projToImg.at(0) } },
        { { 0, l.imgToProj.at(0) } }, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
    EXPECT_EQ(cv::countNonZero(mask != alone), 0);

    // Empties the catcher so that the next count covers the next mask alone.
    catcher.clear();
    FadeMap fades = l.fades;
    // Now the projector being masked lacks its own fade. It cannot be given a share, so the mask
    // falls back to the neutral 1 everywhere.
    fades.erase(0);
    const cv::Mat_<float> own = Blending::generateBlendingProjector4(0, l.mappings(), l.projToCam,
        l.camToProj, l.projToImg, l.imgToProj, fades, l.columns, l.rows, kGamma, nullptr, 0.001, true, false);
    EXPECT_EQ(cv::countNonZero(own != 1.0f), 0) << "the projector without its fade is left at 1";
    EXPECT_EQ(catcher.count(QStringLiteral("its mask is left at 1")), 1);

    catcher.clear();
    std::map<int, MappingData> others = l.mappings();
    // Same fallback when the projector itself has no mapping, although its neighbour still has
    // one.
    others.erase(0);
    const cv::Mat_<float> cut
        = Blending::generateBlendingCut(0, others, l.fades, l.columns, l.rows, kGamma, nullptr, 0.001, false);
    EXPECT_EQ(cv::countNonZero(cut != 1.0f), 0) << "a cut mask of a projector not among its partners";
    EXPECT_EQ(catcher.count(QStringLiteral("its mask is left at 1")), 1);
}
