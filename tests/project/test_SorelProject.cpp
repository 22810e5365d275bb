#include "core/blending/LuminanceGrid.h"
#include "core/blending/UniformityCorrection.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ModifierStack.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"

#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <map>

TEST(SorelProject, NewProject)
{
    SorelProject project;
    ASSERT_EQ(project.mappings.size(), 1u);
    EXPECT_EQ(project.mappings[0]->getMappingType(), 1);
    ASSERT_EQ(project.shadingInfos.size(), 1u);
    EXPECT_EQ(project.shadingInfos[0]->type, 2);
    ASSERT_EQ(project.builders.size(), 1u);
    auto* general = dynamic_cast<math::PolynomInterpolationBuilder*>(
        project.getInterpolationBuilder(SorelProject::GENERAL, false));
    ASSERT_TRUE(general);
    EXPECT_EQ(general->getDegree(), 5);
    EXPECT_FALSE(project.isModified());
    EXPECT_TRUE(project.exporterFactory);
    EXPECT_TRUE(project.modifierStack);
    EXPECT_EQ(project.modifierStack->parent(), &project);
}

TEST(SorelProject, InterpolationTypes)
{
    SorelProject project;
    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    math::InterpolationBuilder* general = project.getInterpolationBuilder(SorelProject::GENERAL, false);
    project.setInterpolationType(0, SorelProject::GENERAL);
    EXPECT_EQ(project.getInterpolationBuilder(SorelProject::GENERAL, false), general)
        << "same type keeps the object";
    EXPECT_EQ(changed.count(), 0);

    project.setInterpolationType(1, SorelProject::IMAGE_2D);
    ASSERT_TRUE(project.getInterpolationBuilder(SorelProject::IMAGE_2D, false));
    EXPECT_EQ(
        project.getInterpolationBuilder(SorelProject::IMAGE_2D, false)->type(), math::Interpolation::SPLINE);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    project.setInterpolationType(7, SorelProject::IMAGE_2D);
    EXPECT_EQ(project.getInterpolationBuilder(SorelProject::IMAGE_2D, false), nullptr);
    EXPECT_EQ(project.getInterpolationBuilder(SorelProject::IMAGE_2D, true), general);

    project.setInterpolationBuilder(nullptr, SorelProject::GENERAL);
    EXPECT_EQ(project.getInterpolationBuilder(SorelProject::PM, true), nullptr);
}

TEST(SorelProject, BuilderChangesInvalidateEveryChain)
{
    SorelProject project;
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    project.setModified(false);
    emit project.getInterpolationBuilder(SorelProject::GENERAL, false)->parametersChanged();
    EXPECT_FALSE(project.imageWarpsValid || project.cameraWarpsValid || project.idealWarpsValid);
    EXPECT_TRUE(project.isModified());

    project.imageWarpsValid = project.cameraWarpsValid = true;
    emit project.mappings[0]->settingsChanged();
    EXPECT_FALSE(project.imageWarpsValid);
    EXPECT_TRUE(project.cameraWarpsValid) << "a mapping change touches the image chain only";
}

class SorelProjectFolder : public ProjectTest
{
};

TEST_F(SorelProjectFolder, Oversize)
{
    SorelProject project;
    createProject(project);
    addRow(project, 0);
    addRow(project, 1);
    project.autoUniformity = false;

    double top, bottom, left, right;
    project.getProjectorInfo(0)->setTouches({ { 1, -1, 1 } });
    project.getOversize(0, top, bottom, left, right);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(bottom, 0.0);
    EXPECT_EQ(right, 0.006);
    EXPECT_EQ(top, 0.01);

    ProjectorInfo* info = project.getProjectorInfo(0);
    info->setChipOversizeOverride(true);
    info->setChipOversizeLeft(0.05);
    project.getOversize(0, top, bottom, left, right);
    EXPECT_EQ(left, 0.05) << "the override ignores the touches";
    EXPECT_EQ(bottom, 0.0);

    info->setTouches({ { 1, 1 } });
    info->setChipOversizeOverride(false);
    project.getOversize(0, top, bottom, left, right);
    EXPECT_EQ(right, 0.006) << "a touch entry of fewer than three values is skipped";

    const auto rects = project.getOversizeRects();
    ASSERT_EQ(rects.size(), 2u);
    const Blending::ChipOversizeRect& r = rects.at(1);
    EXPECT_DOUBLE_EQ(r.minY, -0.01);
    EXPECT_DOUBLE_EQ(r.maxY, 1.01);
    EXPECT_DOUBLE_EQ(r.minX, -0.006);
    EXPECT_DOUBLE_EQ(r.maxX, 1.006);
}

TEST(SorelProject, ClipFrames)
{
    SorelProject project;
    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    const CuttingData first = project.getClipFrame(3);
    EXPECT_TRUE(first.autoGenerate);
    EXPECT_EQ(first.transform.getScale().x, 1.0);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(changed.count(), 1);
    project.getClipFrame(3);
    EXPECT_EQ(changed.count(), 1) << "a stored frame is returned without a change";

    CuttingData frame = first;
    project.setClipFrame(3, frame);
    EXPECT_EQ(changed.count(), 1);
    frame.width = 0.5f;
    frame.transform.setRot(10);
    project.setClipFrame(3, frame);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(project.getClipFrame(3).width, 0.5f);
    EXPECT_EQ(project.getClipFrame(3).transform.getRot(), 10.0);
}

TEST(SorelProject, ShadingGammaAndBlackLevelSetters)
{
    struct Case
    {
        const char* name;
        double (SorelProject::*get)() const;
        void (SorelProject::*set)(double);
        double SorelProject::*field;
        double initial;
    };
    const Case cases[] = {
        { "gamma", &SorelProject::getGamma, &SorelProject::setGamma, &SorelProject::gamma, 2.2 },
        { "blackLevel", &SorelProject::getBlackLevel, &SorelProject::setBlackLevel, &SorelProject::blackLevel,
            0.05 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SorelProject project;
        QSignalSpy changed(&project, &SorelProject::settingsChanged);
        QSignalSpy modified(&project, &SorelProject::modifiedStateChanged);
        EXPECT_EQ((project.*c.get)(), c.initial);

        (project.*c.set)(c.initial);
        EXPECT_EQ(changed.count(), 0) << "an equal value changes nothing";
        EXPECT_FALSE(project.isModified());

        (project.*c.set)(1.0);
        EXPECT_EQ(project.*c.field, 1.0) << "the generators read the stored field";
        EXPECT_EQ((project.*c.get)(), 1.0);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
        EXPECT_EQ(modified.count(), 1);

        (project.*c.set)(0.5);
        EXPECT_EQ(changed.count(), 2);
        EXPECT_EQ(modified.count(), 1) << "already marked modified";
    }
}

TEST(SorelProject, DefaultMappingCopiesOnlyAsFarAsBothGo)
{
    SorelProject project;
    project.addScreen(2)->cylinder.radius = 7;
    project.screens[0]->setMappingType(4);
    project.screens[0]->sphereLongLat.radius = 3;
    ASSERT_EQ(project.screens.size(), 2u);
    project.setDefaultMapping();
    ASSERT_EQ(project.mappings.size(), 1u);
    EXPECT_EQ(project.mappings[0]->getMappingType(), 4);
    EXPECT_EQ(project.mappings[0]->sphereLongLat.radius, 3);
}

namespace {

// A project whose brightness measurement gives fixed luminance grids, so the pass can be followed.
class MeasuredProject : public SorelProject
{
public:
    std::map<int, LuminanceGrid> measured;
    int calls = 0;

protected:
    bool measureUniformityBrightness(int projector, LuminanceGrid& out) override
    {
        ++calls;
        const auto found = measured.find(projector);
        if (found == measured.end())
            return false;
        out = found->second;
        return true;
    }
};

LuminanceGrid flat(double value)
{
    LuminanceGrid grid;
    grid.columns = grid.rows = Blending::kUniformityCells;
    grid.values.assign(size_t(grid.columns * grid.rows), value);
    grid.minimum = grid.maximum = value;
    return grid;
}

} // namespace

TEST_F(SorelProjectFolder, UniformityPassPerBlendGroup)
{
    struct Case
    {
        float amount;
        double expected0; // projector 0, group 0, measured 100 beside 50
        double expected2; // projector 2, group 1, alone at 80
    };
    for (const Case& c : { Case { 0.0f, 1.0, 1.0 }, Case { 1.0f, 0.5, 1.0 }, Case { 0.5f, 0.75, 1.0 } }) {
        MeasuredProject project;
        createProject(project, QStringLiteral("u%1").arg(int(c.amount * 10)));
        for (int n : { 0, 1, 2 })
            addRow(project, n);
        project.measured = { { 0, flat(100) }, { 1, flat(50) }, { 2, flat(80) } };
        project.autoUniformityAmount = c.amount;
        project.autoUniformity = false;
        project.getProjectorInfo(2)->setBlendGroup(1);
        project.getProjectorInfo(1);
        project.getProjectorInfo(0);
        project.autoUniformity = true;
        project.imageWarpsValid = true;
        project.setModified(false);

        ProjectorInfo* info = project.getProjectorInfo(0);
        EXPECT_TRUE(project.uniformityApplied);
        EXPECT_EQ(info->grid.columns, Blending::kUniformityCells);
        EXPECT_NEAR(info->grid.fadeValues[0], c.expected0, 1e-12) << "amount " << c.amount;
        EXPECT_NEAR(project.getProjectorInfo(1)->grid.fadeValues[5], 1.0, 1e-12);
        EXPECT_NEAR(project.getProjectorInfo(2)->grid.fadeValues[9], c.expected2, 1e-12);
        EXPECT_FALSE(project.isModified()) << "the pass's grids are no unsaved change";
        EXPECT_TRUE(project.imageWarpsValid);
        const int calls = project.calls;
        project.getProjectorInfo(0);
        EXPECT_EQ(project.calls, calls) << "the pass runs once until a change clears the flag";
    }
}

TEST_F(SorelProjectFolder, UniformityWithoutMeasurementChangesNothing)
{
    SorelProject project;
    createProject(project);
    addRow(project, 0);
    project.getProjectorInfo(0);
    MessageCatcher messages;
    ProjectorInfo* info = project.getProjectorInfo(0);
    EXPECT_TRUE(project.uniformityApplied);
    EXPECT_TRUE(ProjectorInfo::sameGrid(info->grid, BrightAdjustGrid()));
    EXPECT_EQ(messages.count(QStringLiteral("automatic uniformity skipped: no brightness measurement")), 1);
    project.getProjectorInfo(0);
    EXPECT_EQ(messages.count(QStringLiteral("automatic uniformity skipped")), 1);
    emit project.modifierStack->settingsChanged();
    EXPECT_FALSE(project.uniformityApplied) << "a modifier change asks for a new pass";
}

TEST_F(SorelProjectFolder, FindProjectorInfoCreatesNothing)
{
    MeasuredProject project;
    createProject(project);
    addRow(project, 0);
    addRow(project, 1);
    project.measured = { { 0, flat(100) }, { 1, flat(50) } };
    project.autoUniformity = false;
    ProjectorInfo* existing = project.getProjectorInfo(0);
    project.autoUniformity = true;
    project.uniformityApplied = false;
    project.setModified(false);
    QSignalSpy changed(&project, &SorelProject::settingsChanged);

    const SorelProject& view = project;
    EXPECT_EQ(view.findProjectorInfo(1), nullptr);
    EXPECT_EQ(project.projectorInfos.count(1), 0u) << "a missing record stays missing";
    EXPECT_EQ(view.findProjectorInfo(0), existing);
    EXPECT_FALSE(project.isModified());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(project.calls, 0) << "the finder runs no uniformity pass";
    EXPECT_FALSE(project.uniformityApplied);

    EXPECT_EQ(project.getProjectorInfo(0), view.findProjectorInfo(0));
    EXPECT_TRUE(project.uniformityApplied) << "the accessor still runs the pass";
}

TEST_F(SorelProjectFolder, ReadingAProjectorWithoutRecordCreatesNone)
{
    SorelProject project;
    createProject(project);
    addRow(project, 0);
    project.setModified(false);
    QSignalSpy changed(&project, &SorelProject::settingsChanged);

    double top, bottom, left, right;
    project.getOversize(0, top, bottom, left, right);
    EXPECT_EQ(top, project.oversizeV) << "a new record's settings: no override, no touches";
    EXPECT_EQ(bottom, project.oversizeV);
    EXPECT_EQ(left, project.oversizeH);
    EXPECT_EQ(right, project.oversizeH);
    project.getOversizeRects();
    std::vector<amath::Avec2<double>> coords;
    std::vector<amath::Avec3<double>> points;
    project.getCoordPairsNormalized(0, coords, points, project.useTarvik, true, true, true);
    project.getTriangles(true);
    project.getTransformationProjToImg(0);
    project.getMappingData(0);

    EXPECT_TRUE(project.projectorInfos.empty());
    EXPECT_FALSE(project.isModified());
    EXPECT_EQ(changed.count(), 0);
}
