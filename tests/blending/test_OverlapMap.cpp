#include "BlendFixture.h"

#include "core/blending/OverlapMap.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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
    const auto back = shift.inverse();
    const WarpMap projToImg { { 0, &identity }, { 1, &shift } };
    const WarpMap imgToProj { { 0, &identity }, { 1, back.get() } };
    ChipRectMap rects { { 1, ChipOversizeRect { 0, 1, -0.1, 1 } } };
    const int w = 100;
    const cv::Mat_<float> tapered
        = Blending::generateOverlapMap(0, projToImg, imgToProj, w, 1, rects, true, 0.001);
    const cv::Mat_<float> full
        = Blending::generateOverlapMap(0, projToImg, imgToProj, w, 1, rects, false, 0.001);
    // Column 0 at x = 0.005: projector 1 coordinate -0.045, 0.55 of the way out of the margin.
    EXPECT_NEAR(tapered(0, 0), 1.0f + float((-0.045 + 0.1) / 0.1), 1e-5);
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
    EXPECT_NEAR(lift(0, 0), std::pow((4.0f - tapered(0, 0)) / 3.0f / 2.0f, 1 / 2.2f) * 0.05f, 1e-6);
}

TEST(OverlapMap, MaskSumsAndTheLuminanceLift)
{
    const Stacked s(2);
    const int w = 8, h = 5;
    Blending::MaskMap masks { { 0, cv::Mat_<float>(h, w, 0.25f) }, { 1, cv::Mat_<float>(h, w, 0.5f) } };
    const cv::Mat_<float> sum
        = Blending::generateOverlapMap(0, s.projToImg, s.imgToProj, masks, w, h, ChipRectMap(), 0.001, false);
    EXPECT_EQ(cv::countNonZero(sum != 0.75f), 0);
    const cv::Mat_<float> image = Blending::generateOverlapMapUnwarped(
        s.projToImg, s.imgToProj, masks, 10, 10, ChipRectMap(), 0.001, false);
    EXPECT_EQ(cv::countNonZero(image != 0.75f), 0);

    // One partner alone: (target - own)^(1/gamma) where 0 < own < target, else 0.
    const Stacked one(1);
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
        std::function<cv::Mat_<float>()> map;
        float asFirstListed;
    };
    const Case cases[] = {
        { "coverage count",
            [&] {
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
        EXPECT_EQ(
            catcher.count(QStringLiteral("invalid projector number in BlenderCV::generateOverlapMapData")),
            h);
        EXPECT_EQ(cv::countNonZero(map != c.asFirstListed), 0) << "computed as the first listed projector";
    }
}
