#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"

#include "FadeoutTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using amath::Avec2;
using amath::Avec3;

namespace {

constexpr int kW = 40;
constexpr int kH = 20;
constexpr double kPixel = 1000.0 / kW; // plane units per pixel: the frustum spans 1000 at distance 1000

// Projectors side by side at y = 0 looking along +y onto the plane y = 1000, each frustum tan 0.5 to
// every side, projector k shifted by k * shift pixels: pixel (c, r) of projector k and pixel
// (c - shift, r) of projector k + 1 reach the same surface point.
class ProjectionMapping : public ::testing::Test
{
protected:
    void SetUp() override
    {
        screen.setMappingType(Mapping::Orthographic);
        screen.plane.width = { -5000.0, 5000.0 };
        screens = { &screen };
    }

    void addProjectors(int count, int shift)
    {
        const double half = std::atan(0.5) * math::kRadToDeg;
        for (int k = 0; k < count; ++k) {
            auto camera = std::make_unique<math::CviewCam>();
            camera->frustum = { half, half, half, half };
            camera->transform.setPos(k * shift * kPixel, 0.0, 0.0);
            cameras[k] = camera.get();
            owned.push_back(std::move(camera));
            projToIdeal[k] = &identity;
            idealToProj[k] = &identity;
            fades[k] = std::make_shared<DistanceMeasureFadeout>();
        }
    }

    cv::Mat mask(int p, double gamma = 2.2, double maxIncidence = 75.0, bool linear = false)
    {
        return ShadingGeneratorCV::generateBlendingProjectorPM(p, projToIdeal, idealToProj, cameras, fades,
            screens, kW, kH, gamma, globalFades, maxIncidence, 1.0, 0.001, true, linear);
    }

    Mapping screen;
    std::vector<Mapping*> screens;
    math::IdentityInterpolation identity;
    std::vector<std::unique_ptr<math::CviewCam>> owned;
    std::map<int, math::CviewCam*> cameras;
    Blending::WarpMap projToIdeal, idealToProj;
    Blending::FadeMap fades;
    std::vector<Fadeout*> globalFades;
};

} // namespace

TEST_F(ProjectionMapping, LightAddsUpWhereTwoOrThreeReachAPoint)
{
    const int shift = 16;
    addProjectors(3, shift);
    std::vector<cv::Mat> masks;
    for (int p = 0; p < 3; ++p) {
        masks.push_back(mask(p));
        ASSERT_EQ(masks.back().type(), CV_32F);
        ASSERT_EQ(masks.back().rows, kH);
        ASSERT_EQ(masks.back().cols, kW);
    }
    int lit[4] = { 0, 0, 0, 0 };
    for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW + 2 * shift; ++x) {
            double sum = 0.0;
            int n = 0;
            for (int p = 0; p < 3; ++p) {
                const int c = x - p * shift;
                if (c < 0 || c >= kW)
                    continue;
                const float w = masks[size_t(p)].at<float>(r, c);
                if (w > 0.0f) {
                    sum += std::pow(double(w), 2.2);
                    ++n;
                }
            }
            ++lit[n];
            if (n) {
                ASSERT_NEAR(sum, 1.0, 1e-6) << "lattice pixel " << x << ", " << r;
            }
        }
    EXPECT_GT(lit[2], 0);
    EXPECT_GT(lit[3], 0);
}

TEST_F(ProjectionMapping, AloneTheWeightIsTheGlobalFade)
{
    addProjectors(1, 0);
    const cv::Mat alone = mask(0);
    EXPECT_EQ(cv::countNonZero(alone != 1.0f), 0) << "every pixel centre lies inside the ideal image";

    ConstantFade quarter(0.25);
    globalFades = { &quarter };
    EXPECT_EQ(cv::countNonZero(mask(0) != 0.25f), 0);
    const float lifted = float(std::pow(0.25, 1.0 / 2.2));
    EXPECT_LT(
        cv::norm(mask(0, 2.2, 75.0, true), cv::Mat(kH, kW, CV_32F, cv::Scalar(lifted)), cv::NORM_INF), 1e-7)
        << "linear raises the global fade to 1/gamma";
}

TEST_F(ProjectionMapping, MissedScreensAndSteepRaysGiveZero)
{
    addProjectors(1, 0);
    screen.plane.width = { -500.0, 0.0 }; // only the left half of the picture meets the screen
    const cv::Mat half = mask(0);
    EXPECT_GT(half.at<float>(kH / 2, kW / 4), 0.0f);
    EXPECT_EQ(half.at<float>(kH / 2, 3 * kW / 4), 0.0f);

    screens.clear();
    EXPECT_EQ(cv::countNonZero(mask(0)), 0) << "no screens";

    // The frustum's corner rays leave the axis by 35 degrees: beyond a limit of 20 they give 0.
    screens = { &screen };
    screen.plane.width = { -5000.0, 5000.0 };
    const cv::Mat steep = mask(0, 2.2, 20.0);
    EXPECT_EQ(steep.at<float>(0, 0), 0.0f);
    EXPECT_GT(steep.at<float>(kH / 2, kW / 2), 0.0f);
}

TEST_F(ProjectionMapping, PartnersSeeingAnotherSurfaceOrFacingAwayDoNotCount)
{
    addProjectors(2, 16);
    const cv::Mat shared = mask(0);
    EXPECT_LT(shared.at<float>(kH / 2, kW - 4), 0.99f);

    // A screen in front of projector 1 only: it reaches the far plane nowhere.
    Mapping shield;
    shield.setMappingType(Mapping::Orthographic);
    shield.plane.distance = 10.0;
    shield.plane.width = { 16 * kPixel - 100.0, 16 * kPixel + 100.0 };
    shield.plane.height = { -100.0, 100.0 };
    screens = { &screen, &shield };
    EXPECT_EQ(cv::countNonZero(mask(0) != 1.0f), 0);

    // Turned round, projector 1 has the surface behind its view plane.
    screens = { &screen };
    cameras[1]->transform.setHeading(180.0);
    EXPECT_EQ(cv::countNonZero(mask(0) != 1.0f), 0);
}

TEST_F(ProjectionMapping, OverlapMapCountsCoveringProjectors)
{
    const int shift = 16;
    addProjectors(3, shift);
    std::map<int, Blending::ChipOversizeRect> rects;
    const cv::Mat count = ShadingGeneratorCV::generateOverlapMapProjectorPM(
        1, projToIdeal, idealToProj, cameras, screens, kW, kH, 75.0, rects);
    ASSERT_EQ(count.type(), CV_32F);
    const int r = kH / 2;
    EXPECT_EQ(count.at<float>(r, 2), 2.0f) << "with projector 0";
    EXPECT_EQ(count.at<float>(r, shift + 4), 3.0f) << "with both";
    EXPECT_EQ(count.at<float>(r, kW - 2), 2.0f) << "with projector 2";

    // A partner counts up to a quarter beyond its image when its chip rectangle takes the point:
    // pixel 28 of projector 1 lies at 1.11 of projector 0.
    EXPECT_EQ(count.at<float>(r, 28), 2.0f);
    rects[0] = { 0.0, 1.0, 0.0, 1.5 };
    const cv::Mat wide = ShadingGeneratorCV::generateOverlapMapProjectorPM(
        1, projToIdeal, idealToProj, cameras, screens, kW, kH, 75.0, rects);
    EXPECT_EQ(wide.at<float>(r, 28), 3.0f);
    EXPECT_EQ(wide.at<float>(r, 2), 2.0f) << "projector 2 lies beyond a quarter there";
    rects[2] = { 0.0, 1.0, 0.5, 1.0 };
    const cv::Mat narrow = ShadingGeneratorCV::generateOverlapMapProjectorPM(
        1, projToIdeal, idealToProj, cameras, screens, kW, kH, 75.0, rects);
    EXPECT_EQ(narrow.at<float>(r, shift + 4), 2.0f) << "outside projector 2's rectangle";

    screens.clear();
    EXPECT_EQ(cv::countNonZero(ShadingGeneratorCV::generateOverlapMapProjectorPM(
                  1, projToIdeal, idealToProj, cameras, screens, kW, kH, 75.0, rects)),
        0);
}
