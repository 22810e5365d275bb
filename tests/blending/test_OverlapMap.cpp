/*
 * Checks overlap counts, mask sums and black-level lifts for projectors that share an image area.
 * The early tests use affine warps whose results can be worked out by hand. The later ones use a
 * row of bent warps and compare each pixel with a plain reference sum that asks all projectors in
 * turn. Both kinds work in normalised coordinates: a pixel centre goes through its projector's
 * warp to the image, then through each partner's inverse warp. The last test wraps the same warps
 * in counters to see where they are evaluated, not only what comes out.
 */
#include "BlendFixture.h"

#include "core/blending/OverlapMap.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

using amath::Avec2;
using Blending::ChipOversizeRect;
using Blending::ChipRectMap;
using Blending::WarpMap;

namespace {

// Four projectors stacked on one image area: coverage is the number of maps handed over.
struct Stacked
{
    explicit Stacked(int count)
    {
        // Both maps hold the address of this object's own identity member, so they are valid only
        // while this object lives; a copy would still point into the original.
        for (int k = 0; k < count; ++k) {
            projToImg[k] = &identity;
            imgToProj[k] = &identity;
        }
    }
    AffineWarp identity { 1, 0, 1, 0 };
    WarpMap projToImg, imgToProj;
};

} // namespace

TEST(OverlapMap, SimpleLiftFollowsTheCoverage)
{
    struct Case
    {
        int covering;
        bool split;
        int maxOverlap;
        float expected;
    };
    // Without the split the expected lift is ((max - n) / (max - 1))^(1/2.2) * 0.05, and the split
    // divides the base by n first. Two covering of four gives (2/3)^(1/2.2) * 0.05 = 0.0416, or
    // 0.0303 with 2/3/2 = 1/3. The last four rows are the edges: a maximum of 1 would make the
    // divisor zero, and more coverage than the maximum would make the base negative, so 0 is
    // expected there.
    const std::vector<Case> cases = {
        { 1, false, 4, 0.05f },
        { 1, true, 4, 0.05f },
        { 2, false, 4, 0.0416f },
        { 2, true, 4, 0.0303f },
        { 3, true, 4, 0.0184f },
        { 4, true, 4, 0.0f },
        { 4, false, 4, 0.0f },
        { 1, true, 1, 0.0f },
        { 2, false, 0, 0.0f },
        { 5, false, 4, 0.0f },
        { 6, true, 4, 0.0f },
    };
    for (const Case& c : cases) {
        const Stacked s(c.covering);
        // The pixel size does not matter here: with identity warps all 6 x 4 pixels have the same
        // coverage, so one expected value serves the whole map.
        const cv::Mat_<float> lift = Blending::generateBlackLevelAdjustProjector(0, c.maxOverlap, 2.2f,
            c.split, 0.05f, s.projToImg, s.imgToProj, 6, 4, ChipRectMap(), 0.001, false);
        for (float v : lift) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_NEAR(v, c.expected, 5e-5)
                << c.covering << " covering, split " << c.split << ", max " << c.maxOverlap;
        }
    }
}

TEST(OverlapMap, TaperCountsHalfwayIntoTheMarginAsHalf)
{
    // Projector 1 sees the image shifted so that projector 0's pixels land at x - 0.05 in it.
    AffineWarp identity(1, 0, 1, 0);
    AffineWarp shift(1, 0.05, 1, 0);
    // The inverse is owned by back while imgToProj keeps only the raw pointer, so back has to
    // outlive every call that uses the map.
    const auto back = shift.inverse();
    const WarpMap projToImg { { 0, &identity }, { 1, &shift } };
    const WarpMap imgToProj { { 0, &identity }, { 1, back.get() } };
    // Only projector 1 gets a margin. Its -0.1 is the outer left edge that the expected taper
    // below is measured from.
    ChipRectMap rects { { 1, ChipOversizeRect { 0, 1, -0.1, 1 } } };
    const int w = 100;
    const cv::Mat_<float> tapered
        = Blending::generateOverlapMap(0, projToImg, imgToProj, w, 1, rects, true, 0.001);
    const cv::Mat_<float> full
        = Blending::generateOverlapMap(0, projToImg, imgToProj, w, 1, rects, false, 0.001);
    // Column 0 at x = 0.005: projector 1 coordinate -0.045, 0.55 of the way out of the margin.
    EXPECT_NEAR(tapered(0, 0), 1.0f + float((-0.045 + 0.1) / 0.1), 1e-5);
    // Taper changes only the weight, not the membership: the same margin point counts 1 + 1 here
    // and 1 + 0.55 above.
    EXPECT_EQ(full(0, 0), 2.0f) << "without taper the margin counts fully";
    EXPECT_EQ(tapered(0, 50), 2.0f) << "inside the chip";
    // Without oversize the margin point is not in the chip at all.
    const cv::Mat_<float> chipOnly
        = Blending::generateOverlapMap(0, projToImg, imgToProj, w, 1, ChipRectMap(), true, 0.001);
    EXPECT_EQ(chipOnly(0, 0), 1.0f);
    EXPECT_EQ(chipOnly(0, 50), 2.0f);

    // The split still counts the tapered neighbour as a whole projector.
    const cv::Mat_<float> lift = Blending::generateBlackLevelAdjustProjector(
        0, 4, 2.2f, true, 0.05f, projToImg, imgToProj, w, 1, rects, 0.001, true);
    // The base is (4 - 1.55) / 3 / 2 = 0.408: the tapered 1.55 enters the distance to the maximum,
    // while the divisor stays at two whole projectors. Dividing by 1.55 would give a brighter lift
    // and fail.
    EXPECT_NEAR(lift(0, 0), std::pow((4.0f - tapered(0, 0)) / 3.0f / 2.0f, 1 / 2.2f) * 0.05f, 1e-6);
}

TEST(OverlapMap, MaskSumsAndTheLuminanceLift)
{
    const Stacked s(2);
    const int w = 8, h = 5;
    // 0.25, 0.5 and their sum 0.75 are exact in binary floating point, which is why the sums below
    // can be compared without a tolerance.
    Blending::MaskMap masks { { 0, cv::Mat_<float>(h, w, 0.25f) }, { 1, cv::Mat_<float>(h, w, 0.5f) } };
    const cv::Mat_<float> sum
        = Blending::generateOverlapMap(0, s.projToImg, s.imgToProj, masks, w, h, ChipRectMap(), 0.001, false);
    EXPECT_EQ(cv::countNonZero(sum != 0.75f), 0);
    // This variant takes no projector number and works on image pixels. The 10 x 10 grid differs
    // from the 8 x 5 masks, but as each mask is constant the sampling position cannot change the
    // sum.
    const cv::Mat_<float> image = Blending::generateOverlapMapUnwarped(
        s.projToImg, s.imgToProj, masks, 10, 10, ChipRectMap(), 0.001, false);
    EXPECT_EQ(cv::countNonZero(image != 0.75f), 0);

    // One partner alone: (target - own)^(1/gamma) where 0 < own < target, else 0.
    const Stacked one(1);
    // Three cases share one mask: 0 at (0, 0), exactly the target of 0.9 at (0, 1), and 0.25
    // elsewhere, which gives (0.9 - 0.25)^(1/2) = 0.806. The copy put into ownMasks shares these
    // pixels, as cv::Mat copies do, so a later write to own would change it too.
    cv::Mat_<float> own(h, w, 0.25f);
    own(0, 0) = 0.0f;
    own(0, 1) = 0.9f;
    const Blending::MaskMap ownMasks { { 0, own } };
    const cv::Mat_<float> lift = Blending::generateBlackLevelAdjustProjector(0, 0.9f, 2.0f, false,
        one.projToImg, one.imgToProj, ownMasks, ownMasks, w, h, ChipRectMap(), 0.001, false);
    EXPECT_EQ(lift(0, 0), 0.0f) << "a shadowed pixel is not lifted";
    EXPECT_EQ(lift(0, 1), 0.0f) << "nor one at the target";
    EXPECT_NEAR(lift(1, 1), std::sqrt(0.65f), 1e-6);

    // Weights of 0 under the split: no lift rather than inf.
    const Blending::MaskMap zero { { 0, cv::Mat_<float>(h, w, 0.0f) } };
    // The first mask map still leaves 0.25 below the target at (1, 1), which lifted without the
    // split. Only the zero weights in the second map can therefore bring that pixel to 0.
    const cv::Mat_<float> split = Blending::generateBlackLevelAdjustProjector(
        0, 0.9f, 2.0f, true, one.projToImg, one.imgToProj, ownMasks, zero, w, h, ChipRectMap(), 0.001, false);
    for (float v : split)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(split(1, 1), 0.0f);
}

TEST(OverlapMap, AnUnlistedProjectorIsReportedOncePerRow)
{
    const Stacked s(2);
    const int w = 4, h = 3;
    const Blending::MaskMap masks { { 0, cv::Mat_<float>(h, w, 0.25f) }, { 1, cv::Mat_<float>(h, w, 0.5f) } };
    struct Case
    {
        const char* name;
        // The call is deferred so that the message catcher of each pass exists before the map is
        // computed; messages sent earlier would not be counted.
        std::function<cv::Mat_<float>()> map;
        float asFirstListed;
    };
    const Case cases[] = {
        { "coverage count",
            [&] {
                // Number 7 is in neither map, which list only 0 and 1.
                return Blending::generateOverlapMap(
                    7, s.projToImg, s.imgToProj, w, h, ChipRectMap(), false, 0.001);
            },
            2.0f },
        { "mask sum",
            [&] {
                return Blending::generateOverlapMap(
                    7, s.projToImg, s.imgToProj, masks, w, h, ChipRectMap(), 0.001, false);
            },
            0.75f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageCatcher catcher;
        const cv::Mat_<float> map = c.map();
        // The expected count is the number of rows: 3 messages for the 12 pixels, not one for each
        // pixel.
        EXPECT_EQ(
            catcher.count(QStringLiteral("invalid projector number in BlenderCV::generateOverlapMapData")),
            h);
        EXPECT_EQ(cv::countNonZero(map != c.asFirstListed), 0) << "computed as the first listed projector";
    }
}

namespace {

// A bent projector -> image warp, x scaled and shifted with a bow along y, and its inverse by Newton
// steps: the footprint is no rectangle, so culling by a sampled bound is put to the test.
class BentWarp : public math::Interpolation
{
public:
    BentWarp(double scale, double shift, double bow, bool inverse)
        : scale(scale)
        , shift(shift)
        , bow(bow)
        , inverse(inverse)
    {
    }
    using math::Interpolation::perform_ptn;
    // The forward direction is a closed formula. The inverse has none that is simple, as x depends
    // on y squared and y on x, so it is found by repeated correction.
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        if (!inverse)
            return forward(p);
        // The start ignores the bend and undoes only scale and shift; scale must not be zero.
        Avec2<double> q(p.x / scale - shift / scale, p.y);
        for (int k = 0; k < 30; ++k) {
            const Avec2<double> f = forward(q);
            // The miss in image space is divided by a fixed slope, scale for x and 1 + bow for y.
            // With scale 0.15 a miss of 0.015 moves q.x by 0.1. The loop runs 30 times with no
            // early exit, so each point costs the same.
            q.x -= (f.x - p.x) / scale;
            q.y -= (f.y - p.y) / (1.0 + bow);
        }
        return q;
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

private:
    Avec2<double> forward(const Avec2<double>& p) const
    {
        return Avec2<double>(scale * p.x + shift + 0.01 * p.y * p.y, p.y + bow * p.x * (1.0 - p.x));
    }
    double scale, shift, bow;
    bool inverse;
};

int truncated(double value, int size)
{
    const double t = std::trunc(value * (size - 1));
    return !(t > 0.0) ? 0 : t >= size - 1 ? size - 1 : int(t);
}

// The weight falls linearly from 1 at the chip edge to 0 at the outer edge of rect: with minX
// -0.05, an x of -0.02 keeps 0.6. In a corner both factors multiply. The caller must have checked
// that pj lies in rect; then a negative pj.x implies a negative minX and no divisor is zero.
// Rounding to float after each axis matters, as results are compared exactly.
float tapered(float value, const Avec2<double>& pj, const ChipOversizeRect& rect)
{
    if (pj.x < 0.0)
        value = float(value * ((pj.x - rect.minX) / -rect.minX));
    else if (pj.x > 1.0)
        value = float(value * ((rect.maxX - pj.x) / (rect.maxX - 1.0)));
    if (pj.y < 0.0)
        value = float(value * ((pj.y - rect.minY) / -rect.minY));
    else if (pj.y > 1.0)
        value = float(value * ((rect.maxY - pj.y) / (rect.maxY - 1.0)));
    return value;
}

// Eight bent projectors side by side, each overlapping its neighbours by a fifth: most pairs never meet.
struct Row
{
    Row()
    {
        for (int k = 0; k < kCount; ++k) {
            // Each image is 0.15 wide and starts 0.12 after the last, so neighbours share about
            // 0.03. The warps live on the heap, so the raw pointers in the maps stay valid while
            // the vectors grow.
            to.push_back(std::make_unique<BentWarp>(0.15, 0.12 * k, 0.02 * (k % 3), false));
            from.push_back(std::make_unique<BentWarp>(0.15, 0.12 * k, 0.02 * (k % 3), true));
            projToImg[k] = to.back().get();
            imgToProj[k] = from.back().get();
            // A new matrix is needed in each pass, since masks[k] shares its pixels. The values
            // run from 0.1 to 0.59 and vary with x, y and k, so a wrong index or projector shows
            // up in the sums.
            cv::Mat_<float> mask(kH, kW);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    mask(y, x) = 0.1f + 0.01f * float((x * 7 + y * 3 + k) % 50);
            masks[k] = mask;
        }
        rects[2] = ChipOversizeRect { -0.05, 1.05, -0.1, 1.0 };
        rects[5] = ChipOversizeRect { 0.0, 1.0, -0.08, 1.08 };
    }
    ChipOversizeRect rectOf(int k) const
    {
        const auto found = rects.find(k);
        return found == rects.end() ? ChipOversizeRect() : found->second;
    }
    // Every projector's contribution at image point p, in ascending order, as the maps sum it.
    float sumAt(
        const Avec2<double>& p, float own, int skip, bool taper, bool withMasks, int rows, int cols) const
    {
        // The sum starts from the projector's own value, and skip keeps it from being added twice.
        // Float addition depends on order, so the ascending loop is part of the expected result.
        float e = own;
        for (int j = 0; j < kCount; ++j) {
            if (j == skip)
                continue;
            const Avec2<double> pj = from[size_t(j)]->perform_ptn(p);
            const Avec2<double> back = to[size_t(j)]->perform_ptn(pj);
            const ChipOversizeRect r = rectOf(j);
            const double dx = p.x - back.x, dy = p.y - back.y;
            // A partner counts only if its round trip returns to p, with a squared distance under
            // 0.001 (about 0.032 in length), and if the point lies in its rectangle, edges
            // included. The negated forms drop NaN as well.
            if (!(dx * dx + dy * dy < 0.001)
                || !(r.minX <= pj.x && pj.x <= r.maxX && r.minY <= pj.y && pj.y <= r.maxY))
                continue;
            float v = withMasks ? masks.at(j)(truncated(pj.y, rows), truncated(pj.x, cols)) : 1.0f;
            if (taper)
                v = tapered(v, pj, r);
            e += v;
        }
        return e;
    }

    static constexpr int kCount = 8, kW = 40, kH = 30;
    std::vector<std::unique_ptr<BentWarp>> to, from;
    WarpMap projToImg, imgToProj;
    Blending::MaskMap masks;
    ChipRectMap rects;
};

} // namespace

TEST(OverlapMap, OnlyMeetingPartnersAreEvaluatedWithTheSameMaps)
{
    const Row row;
    for (bool taper : { false, true })
        for (int k = 0; k < Row::kCount; ++k) {
            SCOPED_TRACE(testing::Message() << "projector " << k << ", taper " << taper);
            const cv::Mat_<float> count = Blending::generateOverlapMap(
                k, row.projToImg, row.imgToProj, Row::kW, Row::kH, row.rects, taper, 0.001);
            const cv::Mat_<float> sum = Blending::generateOverlapMap(
                k, row.projToImg, row.imgToProj, row.masks, Row::kW, Row::kH, row.rects, 0.001, taper);
            for (int y = 0; y < Row::kH; ++y)
                for (int x = 0; x < Row::kW; ++x) {
                    // The pixel centre, half a pixel in from the corner, must be formed just as
                    // here, or the exact comparisons fail.
                    const Avec2<double> p = row.to[size_t(k)]->perform_ptn(
                        Avec2<double>((x + 0.5) / Row::kW, (y + 0.5) / Row::kH));
                    ASSERT_EQ(count(y, x), row.sumAt(p, 1.0f, k, taper, false, Row::kH, Row::kW))
                        << x << ", " << y;
                    ASSERT_EQ(
                        sum(y, x), row.sumAt(p, row.masks.at(k)(y, x), k, taper, true, Row::kH, Row::kW))
                        << x << ", " << y;
                }
            const std::vector<int> partners
                = Blending::overlapPartners(k, row.projToImg, row.imgToProj, row.rects, 0.001);
            // Projector 3 starts at 0.36 and meets 2 and 4, while 5 starts only at 0.60. The bend,
            // margins and tolerance are too small to bridge that gap.
            EXPECT_LE(partners.size(), 3u) << "itself and its two neighbours at most";
            EXPECT_TRUE(std::find(partners.begin(), partners.end(), k) != partners.end());
        }
    for (bool taper : { false, true }) {
        const int size = 200;
        const cv::Mat_<float> image = Blending::generateOverlapMapUnwarped(
            row.projToImg, row.imgToProj, row.masks, size, 20, row.rects, 0.001, taper);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < size; ++x)
                ASSERT_EQ(image(y, x),
                    row.sumAt(Avec2<double>((x + 0.5) / size, (y + 0.5) / 20), 0.0f, -1, taper, true, Row::kH,
                        Row::kW))
                    << x << ", " << y << ", taper " << taper;
    }
}

namespace {

// Hands every point to a warp and keeps count; way-back points outside rect are counted apart.
class CountingWarp : public math::Interpolation
{
public:
    // Keeps a reference to the wrapped warp, which must outlive this object, but its own copy of
    // the rectangle.
    CountingWarp(const math::Interpolation& warp, const ChipOversizeRect& rect)
        : warp(warp)
        , rect(rect)
    {
    }
    using math::Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        ++calls;
        if (!(rect.minX <= p.x && p.x <= rect.maxX && rect.minY <= p.y && p.y <= rect.maxY))
            ++outside;
        return warp.perform_ptn(p);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

    // Mutable because the counting happens in a const method, and atomic so that no count is lost
    // if several threads evaluate the warp.
    mutable std::atomic<long> calls { 0 }, outside { 0 };

private:
    const math::Interpolation& warp;
    ChipOversizeRect rect;
};

} // namespace

TEST(OverlapMap, WarpsAreEvaluatedOnlyWhereAPartnerCanContribute)
{
    const Row row;
    // The first of the row, whose left part no partner reaches, on a finer grid than the masks'.
    const int width = 160, height = 96, k = 0;
    std::vector<std::unique_ptr<CountingWarp>> to, from;
    WarpMap projToImg, imgToProj;
    for (int j = 0; j < Row::kCount; ++j) {
        // The counters wrap both directions, with each projector's own rectangle, margin included,
        // so a point in the margin is not counted as outside.
        to.push_back(std::make_unique<CountingWarp>(*row.to[size_t(j)], row.rectOf(j)));
        from.push_back(std::make_unique<CountingWarp>(*row.from[size_t(j)], row.rectOf(j)));
        projToImg[j] = to.back().get();
        imgToProj[j] = from.back().get();
    }
    const cv::Mat_<float> count
        = Blending::generateOverlapMap(k, projToImg, imgToProj, width, height, row.rects, false, 0.001);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Avec2<double> p
                = row.to[size_t(k)]->perform_ptn(Avec2<double>((x + 0.5) / width, (y + 0.5) / height));
            // The reference uses the bare warps of row, not the counting ones, so this check adds
            // nothing to the counts read below.
            ASSERT_EQ(count(y, x), row.sumAt(p, 1.0f, k, false, false, height, width)) << x << ", " << y;
        }
    // The own warp only where a partner may reach, each partner's way back only from inside its rectangle.
    EXPECT_GT(to[size_t(k)]->calls.load(), 0);
    EXPECT_LT(to[size_t(k)]->calls.load(), long(width) * height);
    for (int j = 0; j < Row::kCount; ++j)
        if (j != k) {
            // Holds only if the rectangle is tested before the way back is evaluated; the reverse
            // order gives the same map but fails here.
            EXPECT_EQ(to[size_t(j)]->outside.load(), 0) << j;
        }
}
