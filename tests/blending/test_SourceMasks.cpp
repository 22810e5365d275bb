#include "BlendFixture.h"
#include "FadeoutTestUtil.h"

#include "core/blending/BlendMasks.h"
#include "core/blending/OverlapMap.h"

#include <gtest/gtest.h>

#include <cmath>

using Blending::ChipOversizeRect;
using Blending::ChipRectMap;

TEST(SourceMasks, LightAddsUpOverTheSourceImage)
{
    // 2 x 2 projectors of 12 x 8 pixels, 4 and 3 pixels of overlap: the source grid is the lattice.
    const LatticeLayout l(2, 2, 12, 8, 8, 5);
    std::map<int, MappingData> mappings = l.mappings();
    std::vector<cv::Mat_<float>> masks;
    for (int k = 0; k < 4; ++k)
        masks.push_back(Blending::generateBlendingUnwarped(
            k, mappings, l.fades, l.latticeX, l.latticeY, 2.2, nullptr, 0.001, false));
    int shared = 0;
    for (int y = 0; y < l.latticeY; ++y)
        for (int x = 0; x < l.latticeX; ++x) {
            double sum = 0.0;
            int lit = 0;
            for (const auto& m : masks)
                if (m(y, x) > 0.0f) {
                    sum += std::pow(double(m(y, x)), 2.2);
                    ++lit;
                }
            ASSERT_GT(lit, 0) << "the lattice is covered";
            ASSERT_NEAR(sum, 1.0, 1e-6) << x << ", " << y;
            shared += lit > 1;
        }
    EXPECT_GT(shared, 0);

    // Alone, the weight is 1 wherever the projector shows the point, times the global fade; 0 outside.
    std::map<int, MappingData> alone { { 3, mappings[3] } };
    const ConstantFade half(0.5);
    const cv::Mat_<float> own = Blending::generateBlendingUnwarped(
        3, alone, l.fades, l.latticeX, l.latticeY, 2.2, const_cast<ConstantFade*>(&half), 0.001, false);
    EXPECT_EQ(own(l.latticeY - 2, l.latticeX - 2), 0.5f);
    EXPECT_EQ(own(1, 1), 0.0f) << "outside the projector's rectangle";
}

TEST(SourceMasks, OverlapMapCountsTheProjectorsShowingAPoint)
{
    const LatticeLayout l(2, 1, 10, 4, 6, 0);
    ChipRectMap rects;
    const cv::Mat_<float> count
        = Blending::generateOverlapMapUnwarped(l.projToImg, l.imgToProj, l.latticeX, 4, rects, 0.001, false);
    ASSERT_EQ(count.cols, l.latticeX);
    EXPECT_EQ(count(2, 0), 1.0f);
    EXPECT_EQ(count(2, 7), 2.0f);
    EXPECT_EQ(count(2, l.latticeX - 1), 1.0f);

    // Projector 1's rectangle ending exactly at the point where it shows lattice pixel 8: the border counts.
    const amath::Avec2<double> border
        = l.imgToProj.at(1)->perform_ptn(amath::Avec2<double>(8.5 / 16, 2.5 / 4));
    rects[1] = ChipOversizeRect { 0.0, 1.0, 0.0, border.x };
    const cv::Mat_<float> narrow
        = Blending::generateOverlapMapUnwarped(l.projToImg, l.imgToProj, l.latticeX, 4, rects, 0.001, false);
    EXPECT_EQ(narrow(2, 8), 2.0f) << "on the border";
    EXPECT_EQ(narrow(2, 9), 1.0f);

    // A way back that misses by the square root of the threshold or more does not cover.
    const AffineWarp& proper = *l.toImage[0];
    const AffineWarp off(proper.ax, 0.0401, proper.ay, proper.by);
    const Blending::WarpMap toImage { { 0, const_cast<AffineWarp*>(&off) } };
    const Blending::WarpMap fromImage { { 0, l.imgToProj.at(0) } };
    EXPECT_EQ(cv::countNonZero(Blending::generateOverlapMapUnwarped(
                  toImage, fromImage, l.latticeX, 4, ChipRectMap(), 0.0016, false)),
        0);
    EXPECT_GT(cv::countNonZero(Blending::generateOverlapMapUnwarped(
                  toImage, fromImage, l.latticeX, 4, ChipRectMap(), 0.0017, false)),
        0);
    EXPECT_EQ(cv::countNonZero(Blending::generateOverlapMapUnwarped(
                  Blending::WarpMap(), Blending::WarpMap(), 5, 3, ChipRectMap(), 0.001, false)),
        0)
        << "no projectors";
}
