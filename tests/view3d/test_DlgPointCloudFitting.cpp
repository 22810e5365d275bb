// The editor's "Fit" as the operator presses it: the thinned active points fitted, the inliers selected,
// the shape members and the drawn shape set; refusals warn and change nothing.
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/view3d/widgets/DlgPointCloud.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// A floor z = 0 of 60 × 60 points (normals up) and a wall y = 1500 of 40 × 40 (normals towards -y), 20 mm
// apart, with a small deterministic ripple off each surface.
void setScene(DlgPointCloud& dialog, std::vector<bool>& floor)
{
    // Clears cloud and flags first, so a test can call this again for a fresh scene on the same
    // editor.
    dialog.m_pointCloud->clear();
    floor.clear();
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) {
            PointNT p;
            // x runs from -600 to 580 and y from 200 to 1380. The centre is therefore (-10, 790)
            // and half the extent 590 both ways, the numbers the plane test expects.
            p.x = float(-600 + 20 * i);
            p.y = float(200 + 20 * j);
            // The remainder lies in 0 to 4, so the ripple takes five steps from -0.8 to 0.8 mm.
            // For i = 0, j = 1 it is (3 - 2) * 0.4 = 0.4.
            p.z = float(((i * 7 + j * 3) % 5) - 2) * 0.4f;
            p.normal_z = 1.0f;
            dialog.m_pointCloud->push_back(p);
            // Pushed in step with the cloud, so the flag at an index belongs to the point at that
            // index.
            floor.push_back(true);
        }
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
            PointNT p;
            // x runs from -400 to 380 and z from 100 to 880: centre -10 and 490, half extent 390.
            // The wall starts 100 mm above the floor and stands 120 mm behind its last row, so no
            // point of one surface lies near the other's plane.
            p.x = float(-400 + 20 * i);
            p.y = 1500.0f + float(((i * 3 + j * 7) % 5) - 2) * 0.4f;
            p.z = float(100 + 20 * j);
            p.normal_y = -1.0f;
            dialog.m_pointCloud->push_back(p);
            floor.push_back(false);
        }
    // One flag per point, none set, which the fit takes as every point being active.
    dialog.m_pointSelection.assign(floor.size(), false);
}

// Works on its own copy, so the caller's flags stay as they are; applied to the floor flags it
// gives the wall.
std::vector<bool> negated(std::vector<bool> bits)
{
    bits.flip();
    return bits;
}

class FittingEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dialog = std::make_unique<DlgPointCloud>();
        dialog->show();
        // Waits for the window to be on screen before the scene goes in, since the tests click its
        // button and look at its GL view.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QApplication::processEvents();
        setScene(*dialog, floor);
    }

    // Picks the shape by its place in the combo box and presses the button as the operator would.
    // The tests use 0 for the plane, 2 for the sphere and 3 for the mesh.
    void fit(int type)
    {
        formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(type);
        QTest::mouseClick(formChild<QPushButton>(*dialog, "pb_fitting"), Qt::LeftButton);
    }

    // What a refused fit must leave as it was.
    struct State
    {
        std::vector<bool> selection;
        amath::Avec3<double> position;
        double heading, planeXMax, cylinderRadius, sphereRadius;
        // Compares the numbers exactly, without a tolerance: a refused fit must not write them at
        // all, so even a tiny difference is a change.
        bool operator==(const State& o) const
        {
            return selection == o.selection && position == o.position && heading == o.heading
                && planeXMax == o.planeXMax && cylinderRadius == o.cylinderRadius
                && sphereRadius == o.sphereRadius;
        }
    };
    // Returns copies, so the snapshot taken before a fit does not follow the editor's members.
    State state() const
    {
        return { dialog->m_pointSelection, dialog->m_shapeTransform.getPos(),
            dialog->m_shapeTransform.getHeading(), dialog->m_planeXMax, dialog->m_cylinderRadius,
            dialog->m_sphereRadius };
    }

    std::unique_ptr<DlgPointCloud> dialog;
    // True for each floor point, in cloud order: the expected selection after fitting the floor,
    // and negated the one for the wall.
    std::vector<bool> floor;
};

} // namespace

// Fits twice on the same editor. The second fit starts from the wall selection and has to replace
// every result of the first.
TEST_F(FittingEditor, PlaneFitsTheActivePointsAndSelectsItsInliers)
{
    PromptAnswers answers;
    // Nothing selected: every point is active and the larger floor wins.
    fit(0);
    // All 3600 floor points and none of the 1600 wall points, so the ripple of 0.8 mm must stay
    // within what counts as an inlier.
    EXPECT_EQ(dialog->m_pointSelection, floor);
    // The shape sits at the middle of its inliers: (-600 + 580) / 2 = -10 and (200 + 1380) / 2 =
    // 790.
    EXPECT_NEAR(dialog->m_shapeTransform.getPos().x, -10.0, 1.0);
    EXPECT_NEAR(dialog->m_shapeTransform.getPos().y, 790.0, 1.0);
    EXPECT_NEAR(dialog->m_shapeTransform.getPos().z, 0.0, 1.0);
    // Half the extent: (580 + 600) / 2 = 590. The limits are measured from the shape's position,
    // so the lower one is the negative of the upper.
    EXPECT_NEAR(dialog->m_planeXMax, 590.0, 1.0);
    EXPECT_NEAR(dialog->m_planeZMax, 590.0, 1.0);
    EXPECT_EQ(dialog->m_planeXMin, -dialog->m_planeXMax);

    // The wall selected: only it is fitted, and its inliers replace the selection.
    dialog->m_pointSelection = negated(floor);
    fit(0);
    EXPECT_EQ(dialog->m_pointSelection, negated(floor));
    EXPECT_NEAR(dialog->m_shapeTransform.getPos().y, 1500.0, 1.0);
    // The middle of the wall's height, (100 + 880) / 2 = 490.
    EXPECT_NEAR(dialog->m_shapeTransform.getPos().z, 490.0, 1.0);
    EXPECT_NEAR(dialog->m_planeXMax, 390.0, 1.0);
    EXPECT_NEAR(dialog->m_planeZMax, 390.0, 1.0);
    // The plane's own normal is its local y axis. The wall's points have normals towards -y, yet
    // the fitted shape is expected to face +y.
    const amath::Avec3<double> normal = dialog->m_shapeTransform.applyToDirection({ 0, 1, 0 });
    EXPECT_NEAR(normal.y, 1.0, 1e-4) << "against the wall's normals";
    EXPECT_TRUE(answers.asked.isEmpty());

    HvlGLWidget* view = formChild<HvlGLWidget>(*dialog, "gl_view");
    // Without a valid GL view there is nothing drawn to compare, and the rest of the test still
    // counts.
    if (view->isValid()) {
        ASSERT_FALSE(view->mappings.empty());
        // Exact equality, as the drawn shape should carry the very transform of the members.
        EXPECT_EQ(view->mappings[0].transform.getPos(), dialog->m_shapeTransform.getPos());
        EXPECT_EQ(view->mappings[0].transform.getPitch(), dialog->m_shapeTransform.getPitch());
    }
}

// Runs each refusal on the same editor, compares the boxes it raised as "title|text", and then
// checks that selection and shape are as before.
TEST_F(FittingEditor, RefusedFitsWarnOrStayQuietAndChangeNothing)
{
    const struct
    {
        const char* name;
        int type;
        // The number put into the keypoint box, the limit on how many points are left to fit.
        int budget;
        bool zeroNormals;
        bool emptyCloud;
        // An empty list means that the fit gives up without a box.
        QStringList asked;
    } cases[] = {
        { "mesh", 3, 10000, false, false, { QStringLiteral("Fitting|Mesh fitting not supported.") } },
        { "plane without inliers", 0, 10000, true, false,
            { QStringLiteral(
                "Fitting|No point lies on the fitted shape with a matching normal. Nothing was changed.") } },
        { "sphere without inliers", 2, 10000, true, false,
            { QStringLiteral(
                "Fitting|No point lies on the fitted shape with a matching normal. Nothing was changed.") } },
        // One point is left to fit, which gives no model.
        { "budget 0", 0, 0, false, false, {} },
        { "no points", 0, 10000, false, true, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have zeroed the normals or emptied the cloud, so each one starts
        // from a full scene.
        setScene(*dialog, floor);
        if (c.zeroNormals) {
            // No normals estimated: the shape is found, but no point passes the normal test.
            for (PointNT& p : dialog->m_pointCloud->points)
                p.normal_x = p.normal_y = p.normal_z = 0.0f;
        }
        if (c.emptyCloud) {
            dialog->m_pointCloud->clear();
            // The flags go with the points, to keep one flag per point.
            dialog->m_pointSelection.clear();
        }
        formChild<QSpinBox>(*dialog, "sb_numKeypoints")->setValue(c.budget);
        // Taken after the scene is prepared, so that only what the fit itself does can make a
        // difference.
        const State before = state();
        QStringList asked;
        const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& r) {
            asked << r.title + QStringLiteral("|") + r.text;
            EXPECT_EQ(r.parent, dialog.get()) << "a box of its own window";
            return UserPrompt::Ok;
        });
        fit(c.type);
        EXPECT_EQ(asked, c.asked);
        EXPECT_TRUE(state() == before);
    }
}
