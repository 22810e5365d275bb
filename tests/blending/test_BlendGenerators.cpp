#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/SorelProject.h"

#include <gtest/gtest.h>

namespace {

cv::Mat filled(int width, int height, float value)
{
    return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(value));
}

float valueOf(const cv::Mat& m)
{
    return m.empty() ? -1.0f : m.at<cv::Vec3f>(0, 0)[0];
}

} // namespace

TEST(BlendGenerators, ScopesReplaceAndRestoreEntries)
{
    SorelProject project;
    const auto call2d
        = [&] { return valueOf(BlendGenerators::current().projector2d(project, 0, 4, 2, 0xFFFF)); };
    const auto call3d
        = [&] { return valueOf(BlendGenerators::current().projector3d(project, 0, 4, 2, 0xFFFF, false)); };
    const auto callBla
        = [&] { return valueOf(BlendGenerators::current().blackLevel(project, 0, true, 4, 2, true)); };
    // The real generators for a projector the project does not have, as the exporters would get them.
    const float real2d = valueOf(ShadingGeneratorCV::generateBlendingProjector2d(project, 0, 4, 2, 0xFFFF));
    const float realBla
        = valueOf(ShadingGeneratorCV::generateBlackLevelAdjustProjector(project, 0, true, 4, 2, true));
    EXPECT_EQ(call2d(), real2d);
    EXPECT_EQ(callBla(), realBla);

    {
        BlendGenerators outer;
        outer.projector2d = [](SorelProject&, int, int w, int h, int) { return filled(w, h, 0.25f); };
        outer.blackLevel = [](SorelProject&, int, bool, int w, int h, bool) { return filled(w, h, 0.75f); };
        BlendGenerators::Scope first(outer);
        EXPECT_EQ(call2d(), 0.25f);
        EXPECT_EQ(callBla(), 0.75f);
        {
            BlendGenerators inner;
            inner.projector3d
                = [](SorelProject&, int, int w, int h, int, bool) { return filled(w, h, 0.5f); };
            BlendGenerators::Scope second(inner);
            EXPECT_EQ(call3d(), 0.5f);
            EXPECT_EQ(call2d(), 0.25f) << "an empty entry keeps the outer replacement";
        }
        EXPECT_EQ(call2d(), 0.25f);
        EXPECT_NE(call3d(), 0.5f);
    }
    EXPECT_EQ(call2d(), real2d);
    EXPECT_EQ(callBla(), realBla);
}
