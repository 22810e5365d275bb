/*
 * Checks the advanced black level lift of a projector, value for value, against a direct
 * computation that builds a full-size mask and fade for all six projectors. The fixture sets up a
 * project with analytic warps, two unusual edge fades and two shadow images on disk; the reference
 * then reads the same project and the same image files, so both sides start from equal input. The
 * comparison is exact, so the float and double conversions in the reference matter as much as its
 * formula. A second test pins down that a clip scene without shapes renders pure white.
 */
#include "core/blending/BlendMasks.h"
#include "core/blending/BrightAdjustGrid.h"
#include "core/blending/CVImageFadeout.h"
#include "core/blending/CombinedFadeout.h"
#include "core/blending/DistanceMeasureFadeout.h"
#include "core/blending/OverlapMap.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "ui/clipping/ClippingScene.h"

#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>

using amath::Avec2;

namespace {

// Projector k of a row of six covers image x from 0.16 k to 0.16 k + 0.2, bowed along y; its inverse
// by Newton steps.
class RowWarp : public math::Interpolation
{
public:
    RowWarp(int k, bool inverse)
        : x0(0.16 * k)
        , inverse(inverse)
    {
    }
    using math::Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        if (!inverse)
            return forward(p);
        Avec2<double> q((p.x - x0) / 0.2, p.y);
        // Each step divides by the slope 0.2 in x and 1 in y and leaves out how x bends y. x is
        // linear and already right at the start, so y follows after one step: for k = 2 and p =
        // (0.42, 0.5), q starts at (0.5, 0.5), forward gives y = 0.5075, and q.y becomes 0.4925,
        // which maps back to 0.5. Later rounds only settle rounding.
        for (int k = 0; k < 30; ++k) {
            const Avec2<double> f = forward(q);
            q.x -= (f.x - p.x) / 0.2;
            q.y -= f.y - p.y;
        }
        return q;
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }

private:
    Avec2<double> forward(const Avec2<double>& p) const
    {
        return Avec2<double>(x0 + 0.2 * p.x, p.y + 0.03 * p.x * (1.0 - p.x));
    }
    double x0;
    bool inverse;
};

class BlackLevel : public ::testing::Test
{
protected:
    // At steps of 0.16 and a width of 0.2, neighbours share 0.04 of the image, a fifth of a
    // projector's width.
    static constexpr int kCount = 6, kW = 48, kH = 27;

    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("b")));
        ASSERT_TRUE(project.create(QDir(parent).filePath(QStringLiteral("b")), QStringLiteral("b")));
        project.autoUniformity = false;
        project.advancedBLC = true;
        for (int k = 0; k < kCount; ++k) {
            // The maps are keyed by channel number while allPartners counts q from 0 to kCount -
            // 1; the two agree only if channels are numbered from 0 in the order they are added.
            const int num = project.addChannel(kW, kH)->number;
            project.transformationsProjToImg[num] = std::make_shared<RowWarp>(k, false);
            project.transformationsImgToProj[num] = std::make_shared<RowWarp>(k, true);
            project.transformationsProjToCam[num] = project.transformationsProjToImg[num];
            project.transformationsCamToProj[num] = project.transformationsImgToProj[num];
        }
        // The fixture stores no measured points, so the warps entered above are its only geometry
        // and are marked valid by hand.
        project.imageWarpsValid = true;
        project.cameraWarpsValid = true;
        // A wide edge fade reaches past the chip; shadows on a near and a far partner of projector 2.
        project.getProjectorInfo(4)->fadeout.left = -0.9;
        project.getProjectorInfo(3)->fadeout.right = 1.8;
        const QString folder = QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask"));
        ASSERT_TRUE(QDir().mkpath(folder));
        for (int q : { 1, 5 }) {
            QImage shadow(kW, kH, QImage::Format_Grayscale8);
            // The levels run from 100 to 249, so they fit a byte and no pixel is fully shadowed;
            // pixel (0, 0) is 101 for projector 1 and 105 for projector 5.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    shadow.scanLine(y)[x] = uchar(100 + (x * 5 + y * 3 + q) % 150);
            ASSERT_TRUE(shadow.save(QDir(folder).filePath(QStringLiteral("shadow_%1.png").arg(q))));
        }
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    static BrightAdjustGrid gridOf(const LuminanceGrid& luminance)
    {
        BrightAdjustGrid grid;
        grid.setResolution(
            unsigned(std::max(luminance.columns, 1)), unsigned(std::max(luminance.rows, 1)), false);
        // Values are taken over only if their count fits the resolution just set. An empty
        // luminance grid therefore gives a 1 x 1 grid with the values setResolution left in it.
        if (luminance.values.size() == grid.fadeValues.size())
            grid.fadeValues = luminance.values;
        return grid;
    }
    // Pixel 0 maps to 0 and pixel n - 1 to 1; a single pixel gives 0 instead of 0 / 0.
    static float corner(int i, int n) { return n > 1 ? float(i) / float(n - 1) : 0.0f; }

    // The lift as every partner's full-size mask and fade give it.
    cv::Mat_<float> allPartners(int projector)
    {
        Blending::WarpMap toImg, toProj;
        Blending::MaskMap masks;
        Blending::FadeMap fades;
        Blending::ChipRectMap rects;
        const Blending::ChipRectMap stored = project.getOversizeRects();
        for (int q = 0; q < kCount; ++q) {
            toImg[q] = project.getTransformationProjToImg(q);
            toProj[q] = project.getTransformationImgToProj(q);
            rects[q] = stored.count(q) ? stored.at(q) : Blending::ChipOversizeRect();
            const QString shadow
                = QDir(project.projectFolder).filePath(QStringLiteral("tarvik/mask/shadow_%1.png").arg(q));
            cv::Mat_<float> mask(kH, kW, 1.0f);
            if (QFileInfo::exists(shadow))
                ImagingTools::imRead(shadow, cv::IMREAD_UNCHANGED).convertTo(mask, CV_32F, 1.0 / 255.0);
            // The black light is the luminance at gain 1 / contrast. A contrast of 1000 gives
            // 0.001 here and leaves 0.999 for the range rn, the divisor further down.
            const BrightAdjustGrid black = gridOf(ShadingGeneratorCV::getBrightness(
                project, q, 8, 8, 1.0 / project.getProjectorInfo(q)->contrast, nullptr));
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    mask(y, x)
                        = float(mask(y, x) * black.fadeAt(Avec2<double>(corner(x, kW), corner(y, kH))));
            masks[q] = mask;
            auto fade = std::make_shared<CombinedFadeout>();
            fade->factors.push_back(
                std::make_shared<DistanceMeasureFadeout>(project.getProjectorInfo(q)->fadeout));
            // The clip factor is all ones because no projector of this fixture has clip shapes.
            fade->factors.push_back(std::make_shared<CVImageFadeout>(cv::Mat_<float>(kH, kW, 1.0f)));
            fades[q] = fade;
        }
        // The map adds up the masked black light of all six projectors in image space. Its peak
        // goes into the lift as a single number, so a far projector can matter to one it does not
        // overlap.
        const cv::Mat_<float> summed = Blending::generateOverlapMapUnwarped(
            toImg, toProj, masks, 1000, 1000, rects, 0.001, project.oversizeFade);
        double maxU = 0.0;
        cv::minMaxLoc(summed, nullptr, &maxU);
        cv::Mat_<float> lift = Blending::generateBlackLevelAdjustProjector(projector, float(maxU), 1.0f,
            false, toImg, toProj, masks, masks, kW, kH, rects, 0.001, project.oversizeFade);
        // Gamma 1.0 keeps the weights linear in light; the exponent 1 / gamma is applied once, to
        // the finished product below.
        const cv::Mat_<float> wgt = Blending::generateBlendingProjector(
            projector, toImg, toProj, fades, kW, kH, 1.0, nullptr, 0.001, project.shadingInfos[0]->linear);
        const BrightAdjustGrid rn = gridOf(ShadingGeneratorCV::getBrightness(
            project, projector, 8, 8, 1.0 - 1.0 / project.getProjectorInfo(projector)->contrast, nullptr));
        const float e = float(1.0 / project.gamma);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float r = float(rn.fadeAt(Avec2<double>(double(x) / (kW - 1), double(y) / (kH - 1))));
                // With weight 0.5, lift 0.002, r = 1 and a gamma of 2.2 this is 0.001^(1 / 2.2),
                // about 0.043. A range of 0 gives infinity or NaN, which the next line turns into
                // no lift.
                const float value = std::pow(wgt(y, x) * lift(y, x) / r, e);
                lift(y, x) = std::isfinite(value) ? value : 0.0f;
            }
        return lift;
    }

    QString parent;
    SorelProject project;
};

} // namespace

TEST_F(BlackLevel, AdvancedLiftEqualsTheAllPartnersForm)
{
    for (bool oversize : { false, true })
        for (int k = 0; k < kCount; ++k) {
            SCOPED_TRACE(testing::Message() << "projector " << k << ", oversize fade " << oversize);
            project.oversizeFade = oversize;
            const cv::Mat lift
                = ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, k, true, kW, kH, false);
            ASSERT_EQ(lift.type(), CV_32FC3);
            const cv::Mat_<float> expected = allPartners(k);
            cv::Mat channels[3];
            cv::split(lift, channels);
            // The three channels must be equal because the last argument above, which switches the
            // colour tweak grids, is false. A NaN on either side also counts as a difference,
            // since it compares unequal to everything.
            for (const cv::Mat& channel : channels)
                EXPECT_EQ(cv::countNonZero(channel != expected), 0);
            // Two all-zero lifts would match as well, so the reference must contain some lift.
            EXPECT_GT(cv::countNonZero(expected), 0);
        }
}

TEST_F(BlackLevel, AClipSceneWithoutShapesRendersWhite)
{
    // The lift takes such a scene's mask as 1 everywhere without rendering it.
    for (const QSize size : { QSize(1, 1), QSize(7, 5), QSize(kW, kH), QSize(1920, 1080) }) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(0xFFFFFFFFu);
        project.getProjectorInfo(0)->clipData->renderToImage(&image);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // The whole 32-bit value is compared, so a change in alpha alone would also fail.
            ASSERT_EQ(std::count(line, line + image.width(), 0xFFFFFFFFu), image.width())
                << size.width() << ", " << y;
        }
    }
}
