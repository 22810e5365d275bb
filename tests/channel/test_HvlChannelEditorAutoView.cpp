/*
 * Runs the "Guess Frustums" dialog the way a user would and checks which stored views and options
 * it changes. The fixture stores measured pairs for projectors 0 and 2 and gives projectors 0 to 2
 * a distinct view, so replaced and kept views can be told apart. A test selects channels first,
 * then calls guess(), which queues an answer, clicks the button and returns once the dialog is
 * closed; the stored views and the project's frustum options are compared afterwards. The last
 * test skips the panel and calls the replacing function directly with the database marked closed.
 */
#include "core/database/DbSqlite3.h"
#include "core/geometry/FrustumGenerator3D.h"
#include "core/geometry/MathConstants.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/MeasuredPairs.h"
#include "ui/channel/AutomaticView.h"
#include "ui/channel/widgets/LayoutFrustiDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

using amath::Avec3;

namespace {

constexpr double kPlaneY = 3000; // mm; the screen plane y = 3000, facing the projectors at y <= 0

// Finds a child by object name and type. If there is none, the running test fails with that name
// and null is returned; EXPECT is used because gtest's ASSERT macros only work in functions
// returning void.
template <typename T> T* part(QWidget& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// The stored edges are opening angles in degrees, while the expectations are worked out as offset
// over depth: 960 / 3000 = 0.32 gives about 17.74 degrees.
double degreesOf(double tangent)
{
    return std::atan(tangent) * math::kRadToDeg;
}

// Projectors 0 and 2 light the same 1920 x 1080 mm region of a flat screen, pixel (0, 0) top left;
// projector 1 was never measured.
class ChannelEditorAutoView : public ChannelEditorTest
{
protected:
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        // An ASSERT that fails in the base SetUp() only leaves that function, so it has to be
        // asked for here before the project is used.
        if (HasFatalFailure())
            return;
        project->autoUniformity = false;
        // The lambda centres the image on x = 0, z = 0 and flips its vertical axis, as pixel rows
        // grow downwards and z upwards: pixel (0, 0) lands at (-960, 3000, 540), pixel (1920,
        // 1080) at (960, 3000, -540).
        for (int projector : { 0, 2 })
            storeMeasuredPairs(*project->database, projector, pixelLattice(1920, 1080, 13, 9),
                [](double x, double y) { return Avec3<double>(x - 960, kPlaneY, 540 - y); });
        // No angle here is zero, so a view turned to the screen's normal (all angles 0) differs
        // from the one it replaces. Projector 1 gets a view too, although it has no pairs, so that
        // a wrong write to it shows.
        placeView(0, { 0, 0, 0 }, 20, -10, 5);
        placeView(1, { -500, -200, 50 }, 7, 3, 1);
        placeView(2, { 300, -1000, 100 }, -15, 8, -3);
    }

    // Starts from the stored view and overwrites position and angles only, so the id, edges and
    // depth planes stay as the project had them.
    void placeView(int projector, Avec3<double> position, float heading, float pitch, float roll)
    {
        ViewData view = project->getViewData(projector);
        view.x = float(position.x);
        view.y = float(position.y);
        view.z = float(position.z);
        view.heading = heading;
        view.pitch = pitch;
        view.roll = roll;
        project->setViewData(projector, view);
    }

    // Clicks "Guess" on the View tab; `act` works the dialog as a user would and names the button
    // that closes it. Whether a dialog came up is returned.
    bool guess(const std::function<QDialogButtonBox::StandardButton(LayoutFrustiDialog&)>& act)
    {
        bool seen = false;
        // The function has to reschedule itself, so it lives on the heap and captures the pointer
        // to itself. That makes an ownership cycle, which is broken by the assignment of nullptr
        // after the click.
        auto answer = std::make_shared<std::function<void(int)>>();
        *answer = [&seen, act, answer](int attempts) {
            // The cast gives null both when no modal widget is up and when it is another kind of
            // dialog; either way the lookup is tried again later.
            auto* dialog = qobject_cast<LayoutFrustiDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                // With 200 attempts of 10 ms each, the dialog has about two seconds to appear.
                // After that nothing is rescheduled and `seen` stays false.
                if (attempts > 0)
                    QTimer::singleShot(10, [answer, attempts] { (*answer)(attempts - 1); });
                return;
            }
            seen = true;
            // The dialog must really be on screen before `act` sends it key and mouse events.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
            const QDialogButtonBox::StandardButton button = act(*dialog);
            QTest::mouseClick(part<QDialogButtonBox>(*dialog, "buttonBox")->button(button), Qt::LeftButton);
        };
        // Queued before the click, because the click does not return until the modal dialog is
        // closed; the timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [answer] { (*answer)(200); });
        child<QTabWidget>("tw_channelSettings")->setCurrentIndex(4);
        QTest::mouseClick(child<QPushButton>("pb_calAutoFrustum"), Qt::LeftButton);
        *answer = nullptr;
        return seen;
    }

    // A reference to the project's own generator, so a read after guess() sees what the dialog
    // stored there.
    FrustumGenerator3D& options() { return *project->frustumGenerator3D; }
};

// The id is checked on its own besides operator==, so a row stored again under another id fails
// even where the other values agree.
void expectSameView(const ViewData& actual, const ViewData& expected)
{
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_TRUE(actual == expected) << "projector " << expected.projector;
}

TEST_F(ChannelEditorAutoView, OpensWithTheDefaultsAndCancelChangesNothing)
{
    editor->setChannels({ channel(0), channel(2) });
    const ViewData before[] = { project->getViewData(0), project->getViewData(1), project->getViewData(2) };
    // Created after the setup and the selection, so the signals those may send are not counted.
    QSignalSpy changed(project.get(), &SorelProjectBase::settingsChanged);

    const bool opened = guess([](LayoutFrustiDialog& dialog) {
        auto* orientation = part<QGroupBox>(dialog, "gb_orientation");
        auto* direction = part<QComboBox>(dialog, "cb_direction");
        auto* roll = part<QComboBox>(dialog, "cb_roll");
        auto* actualPoints = part<QCheckBox>(dialog, "cb_actualPoints");
        auto* symmetric = part<QCheckBox>(dialog, "cb_symetric");
        auto* round = part<QCheckBox>(dialog, "cb_round");
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Guess Frustums"));
        EXPECT_TRUE(orientation->isChecked());
        EXPECT_EQ(direction->currentText(), QStringLiteral("Surface Normal"));
        EXPECT_EQ(roll->currentText(), QStringLiteral("Projection orientation"));
        EXPECT_FALSE(actualPoints->isChecked());
        EXPECT_FALSE(symmetric->isChecked());
        EXPECT_TRUE(round->isChecked());
        // Every option changed, then thrown away.
        QTest::keyClick(direction, Qt::Key_Up);
        QTest::keyClick(roll, Qt::Key_Up);
        // Space toggles a check box: the first two go from off to on, `round` from on to off, so
        // each one differs from its default when the dialog is cancelled.
        for (QCheckBox* box : { actualPoints, symmetric, round })
            QTest::keyClick(box, Qt::Key_Space);
        // Toggled after the other options, since an unchecked QGroupBox disables the widgets
        // inside it and disabled widgets take no keys.
        QTest::keyClick(orientation, Qt::Key_Space);
        EXPECT_FALSE(orientation->isChecked());
        EXPECT_EQ(direction->currentIndex(), 0);
        EXPECT_FALSE(round->isChecked());
        return QDialogButtonBox::Cancel;
    });
    // Without a dialog nothing could have changed and the checks below would pass for no reason,
    // so the test stops here.
    ASSERT_TRUE(opened);

    // A freshly built generator supplies the defaults, so the comparison follows them if they are
    // ever altered.
    const FrustumGenerator3D defaults;
    EXPECT_EQ(options().lockOrientation, defaults.lockOrientation);
    EXPECT_EQ(options().orientationType, defaults.orientationType);
    EXPECT_EQ(options().rollType, defaults.rollType);
    EXPECT_EQ(options().symmetricFrustum, defaults.symmetricFrustum);
    EXPECT_EQ(options().actualPoints, defaults.actualPoints);
    EXPECT_EQ(options().round, defaults.round);
    for (int projector = 0; projector < 3; ++projector)
        expectSameView(project->getViewData(projector), before[projector]);
    EXPECT_EQ(changed.count(), 0);

    // The panel's fields write again at once.
    typeInto<QLineEdit>("le_name", QStringLiteral("Left wing"));
    EXPECT_EQ(project->getProjectorDataByNum(0).name, "Left wing");
}

TEST_F(ChannelEditorAutoView, OkReplacesTheViewOfEverySelectedChannelAtItsOwnPosition)
{
    editor->setChannels({ channel(0), channel(2) });
    const ViewData untouched = project->getViewData(1);
    const bool opened = guess([](LayoutFrustiDialog& dialog) {
        // `round` starts checked, so one Space clears it; the angles below are expected unrounded,
        // to within 1e-3.
        QTest::keyClick(part<QCheckBox>(dialog, "cb_round"), Qt::Key_Space);
        return QDialogButtonBox::Ok;
    });
    ASSERT_TRUE(opened);
    EXPECT_FALSE(options().round);
    EXPECT_FALSE(options().lockOrientation);

    // Against the screen's normal with the image's up: straight along +y, no roll; the frustum
    // holds the lit rectangle x in [-960, 960], z in [-540, 540] seen from the view's position.
    struct Case
    {
        int projector;
        Avec3<double> position;
    };
    // Projector 2 shows how the position enters: its depth is 3000 + 1000 = 4000, so the tangents
    // are left 1260 / 4000 = 0.315, right 660 / 4000 = 0.165, top 440 / 4000 = 0.11 and bottom 640
    // / 4000 = 0.16, about 17.48, 9.37, 6.28 and 9.09 degrees.
    for (const Case& c : { Case { 0, { 0, 0, 0 } }, Case { 2, { 300, -1000, 100 } } }) {
        SCOPED_TRACE(c.projector);
        const ViewData view = project->getViewData(c.projector);
        const double depth = kPlaneY - c.position.y;
        EXPECT_EQ(view.projector, c.projector);
        // The position is an input of the guess and must come back bit for bit, hence no
        // tolerance.
        EXPECT_EQ(view.x, float(c.position.x));
        EXPECT_EQ(view.y, float(c.position.y));
        EXPECT_EQ(view.z, float(c.position.z));
        EXPECT_NEAR(view.heading, 0, 1e-3);
        EXPECT_NEAR(view.pitch, 0, 1e-3);
        EXPECT_NEAR(view.roll, 0, 1e-3);
        EXPECT_NEAR(view.left, degreesOf((960 + c.position.x) / depth), 1e-3);
        EXPECT_NEAR(view.right, degreesOf((960 - c.position.x) / depth), 1e-3);
        EXPECT_NEAR(view.top, degreesOf((540 - c.position.z) / depth), 1e-3);
        EXPECT_NEAR(view.bottom, degreesOf((540 + c.position.z) / depth), 1e-3);
        // Looking straight at a flat screen, every lit point has the same depth, so the three
        // planes coincide.
        EXPECT_NEAR(view.nearPlane, depth, 0.01);
        EXPECT_NEAR(view.farPlane, depth, 0.01);
        EXPECT_NEAR(view.targetPlane, depth, 0.01);
    }
    expectSameView(project->getViewData(1), untouched);
}

TEST_F(ChannelEditorAutoView, WithoutOrientationTheViewsKeepTheirAnglesAndTheOptionsStay)
{
    editor->setChannels({ channel(2), channel(0) });
    const ViewData before[] = { project->getViewData(0), project->getViewData(1), project->getViewData(2) };
    const bool opened = guess([](LayoutFrustiDialog& dialog) {
        // Unchecking the orientation group is what sets lockOrientation; the option has the
        // opposite sense of the box.
        QTest::keyClick(part<QGroupBox>(dialog, "gb_orientation"), Qt::Key_Space);
        return QDialogButtonBox::Ok;
    });
    ASSERT_TRUE(opened);
    EXPECT_TRUE(options().lockOrientation);

    for (int projector : { 0, 2 }) {
        SCOPED_TRACE(projector);
        const ViewData view = project->getViewData(projector);
        const ViewData& old = before[projector];
        // Compared exactly: a locked angle is kept as stored, not computed anew.
        EXPECT_EQ(view.heading, old.heading);
        EXPECT_EQ(view.pitch, old.pitch);
        EXPECT_EQ(view.roll, old.roll);
        EXPECT_EQ(view.x, old.x);
        EXPECT_NE(view.left, old.left) << "the frustum is fitted all the same";
        EXPECT_GT(view.farPlane, view.nearPlane) << "a turned view sees the screen at several depths";
    }

    // A second dialog in the same project has to start from the options accepted with OK, not from
    // the defaults.
    const bool reopened = guess([](LayoutFrustiDialog& dialog) {
        EXPECT_FALSE(part<QGroupBox>(dialog, "gb_orientation")->isChecked())
            << "the options chosen last time";
        EXPECT_TRUE(part<QCheckBox>(dialog, "cb_round")->isChecked());
        return QDialogButtonBox::Cancel;
    });
    EXPECT_TRUE(reopened);
}

TEST_F(ChannelEditorAutoView, AProjectorWithoutMeshKeepsItsViewWithOneWarning)
{
    std::vector<UserPrompt::Request> asked;
    // Answers the warning in place of a user and records it. `asked` is declared first because the
    // handler refers to it and must be gone before it is destroyed.
    const UserPrompt::ScopedHandler handler([&asked](const UserPrompt::Request& request) {
        asked.push_back(request);
        return UserPrompt::Ok;
    });
    editor->setChannels({ channel(0), channel(1) });
    const ViewData first = project->getViewData(0);
    const ViewData unmeasured = project->getViewData(1);
    ASSERT_TRUE(guess([](LayoutFrustiDialog&) { return QDialogButtonBox::Ok; }));

    EXPECT_NE(project->getViewData(0), first) << "the measured one is replaced";
    const ViewData kept = project->getViewData(1);
    expectSameView(kept, unmeasured);
    EXPECT_EQ(kept.projector, 1);
    // Fatal, as the next lines index the first request. Exactly one prompt may come up, although
    // two channels were selected.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(asked[0].text, QStringLiteral("No view could be guessed for projector 1; its view was kept."));
}

// Without the panel: a closed database proposes nothing, so every stored view stays.
TEST_F(ChannelEditorAutoView, AClosedDatabaseKeepsEveryView)
{
    const ViewData before[] = { project->getViewData(0), project->getViewData(2) };
    project->database->isOpen = false;
    // The null channel is skipped without an entry in the result; the other two are reported by
    // projector number in the order given.
    const std::vector<int> failed
        = replaceViewsAutomatically(*project, { channel(0), nullptr, channel(2) }, options());
    project->database->isOpen = true;
    EXPECT_EQ(failed, (std::vector<int> { 0, 2 }));
    expectSameView(project->getViewData(0), before[0]);
    expectSameView(project->getViewData(2), before[1]);
}

} // namespace
