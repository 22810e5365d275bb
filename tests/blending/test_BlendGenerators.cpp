/*
 * Checks that the table of mask generators can be replaced for a scope and that the exporters use
 * it. The first test nests two scopes and compares values before, inside and after them. The
 * second replaces the generators with flat masks and reads the exported pictures back. Flat values
 * make one pixel enough to tell which generator ran.
 */
#include "core/blending/BlendGenerators.h"
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/SorelProject.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

cv::Mat filled(int width, int height, float value)
{
    // cv::Mat takes rows before columns, hence height first; three float channels match the Vec3f
    // that valueOf() reads.
    return cv::Mat(height, width, CV_32FC3, cv::Scalar::all(value));
}

float valueOf(const cv::Mat& m)
{
    // An empty mask gives -1, which keeps it apart from a black one, whose value is 0.
    return m.empty() ? -1.0f : m.at<cv::Vec3f>(0, 0)[0];
}

} // namespace

TEST(BlendGenerators, ScopesReplaceAndRestoreEntries)
{
    SorelProject project;
    // The lambdas ask for current() at each call, so the same lambda shows whichever scope is
    // active at that moment.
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
    // With no scope active, the table must give the same result as calling the generators
    // directly.
    EXPECT_EQ(call2d(), real2d);
    EXPECT_EQ(callBla(), realBla);

    {
        // Declared before its scope, so it is destroyed after it. 0.25, 0.5 and 0.75 are exact in
        // binary, which allows comparing floats for equality.
        BlendGenerators outer;
        outer.projector2d = [](SorelProject&, int, int w, int h, int) { return filled(w, h, 0.25f); };
        outer.blackLevel = [](SorelProject&, int, bool, int w, int h, bool) { return filled(w, h, 0.75f); };
        BlendGenerators::Scope first(outer);
        EXPECT_EQ(call2d(), 0.25f);
        EXPECT_EQ(callBla(), 0.75f);
        {
            // Sets only projector3d; the other entries stay empty and must fall through to the
            // outer scope.
            BlendGenerators inner;
            inner.projector3d
                = [](SorelProject&, int, int w, int h, int, bool) { return filled(w, h, 0.5f); };
            BlendGenerators::Scope second(inner);
            EXPECT_EQ(call3d(), 0.5f);
            EXPECT_EQ(call2d(), 0.25f) << "an empty entry keeps the outer replacement";
        }
        // The inner scope has ended: the 3D replacement is gone while the outer 2D one still
        // holds.
        EXPECT_EQ(call2d(), 0.25f);
        EXPECT_NE(call3d(), 0.5f);
    }
    // Both scopes have ended, so the values taken at the start must return.
    EXPECT_EQ(call2d(), real2d);
    EXPECT_EQ(callBla(), realBla);
}

// The export loops take their masks from the table, so a test's replacement reaches them.
TEST(BlendGenerators, ExportLoopsDrawFromTheTable)
{
    SorelProject project;
    ProjectorData record;
    // The number 4 fills the %1 of the file patterns, giving "cut_4.png". Width and height differ
    // so that swapping them would show in the picture size.
    record.num = 4;
    record.res_x = 6;
    record.res_y = 3;
    project.projectors.push_back(record);
    BlendGenerators replacement;
    // White for the 2D entries and black for the 3D ones, so a loop that drew from the entry of
    // the other kind would write the wrong grey.
    replacement.cut2d = [](SorelProject&, int, int w, int h, int) { return filled(w, h, 1.0f); };
    replacement.camera3d = [](SorelProject&, int, int w, int h, int) { return filled(w, h, 0.0f); };
    replacement.projector2d = [](SorelProject&, int, int w, int h, int) { return filled(w, h, 1.0f); };
    replacement.projector3d = [](SorelProject&, int, int w, int h, int, bool) { return filled(w, h, 0.0f); };
    BlendGenerators::Scope scope(replacement);
    const QTemporaryDir dir;
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingCut2d(project, dir.path(), 2, 0xFFFF, "cut_%1"));
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingCamera3d(project, dir.path(), 2, 0xFFFF, "cam_%1"));
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingProjector2d(project, dir.path(), 2, 0xFFFF, "p2_%1"));
    ASSERT_TRUE(ShadingGeneratorCV::exportBlendingProjector3d(project, dir.path(), 2, 0xFFFF, "p3_%1"));
    const struct
    {
        const char* file;
        // A mask value of 1.0 is expected as grey 255 and 0.0 as grey 0.
        int grey;
    } written[] = { { "cut_4.png", 255 }, { "cam_4.png", 0 }, { "p2_4.png", 255 }, { "p3_4.png", 0 } };
    for (const auto& w : written) {
        const QImage image(dir.filePath(QString::fromLatin1(w.file)));
        // A picture that fails to load has size 0 x 0, so this stops the test before a pixel is
        // read from it.
        ASSERT_EQ(image.size(), QSize(6, 3)) << w.file;
        EXPECT_EQ(qGray(image.pixel(2, 1)), w.grey) << w.file;
    }
}
