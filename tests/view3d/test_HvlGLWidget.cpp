/*
 * Feeds synthetic mouse and wheel events to HvlGLWidget and checks the resulting camera,
 * projection, rubber band and signals. Most tests build a fresh view with shownView(), attach
 * Spies, send input through the helpers and read the public state directly. The camera works
 * without a GL context, so these tests run with or without a display. The final pair covers the GL
 * builders without a context: one test starts this same program again in an offscreen environment,
 * and the child runs the other.
 */
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QOpenGLTexture>
#include <QPixmap>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// A shown view; offscreen without a display it has no GL context, which the camera does not need.
std::unique_ptr<HvlGLWidget> shownView()
{
    auto view = std::make_unique<HvlGLWidget>();
    // Tests rely on this size: the aspect ratio 400 / 300 enters the frustum check, and wheel()
    // aims at the centre (200, 150).
    view->resize(400, 300);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        ADD_FAILURE() << "the view was never exposed";
    QApplication::processEvents();
    return view;
}

// Builds the event by hand because QTest::mouseMove takes neither held buttons nor modifiers, and
// the view chooses its action by both. A move has no button of its own, so the held ones go into
// the buttons argument. sendEvent delivers at once, so the new state can be read on return.
void moveTo(HvlGLWidget& view, QPoint to, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent move(
        QEvent::MouseMove, QPointF(to), QPointF(view.mapToGlobal(to)), Qt::NoButton, buttons, modifiers);
    QApplication::sendEvent(&view, &move);
}

// Makes a single move, so the whole distance arrives as one delta.
void drag(HvlGLWidget& view, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint from, QPoint to)
{
    QTest::mousePress(&view, button, modifiers, from);
    moveTo(view, to, button, modifiers);
    QTest::mouseRelease(&view, button, modifiers, to);
}

// A delta of 120 is one notch of an ordinary wheel; positive zooms in, negative zooms out. The
// pixel delta stays empty, so the view has the angle delta to work from.
void wheel(HvlGLWidget& view, int delta)
{
    const QPoint at(200, 150);
    QWheelEvent event(QPointF(at), QPointF(view.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &event);
}

// Counts signals from construction on. Create it after the view is shown and its mode is set, so
// that start-up does not enter the counts.
struct Spies
{
    explicit Spies(HvlGLWidget& view)
        : viewChanged(&view, &HvlGLWidget::viewChanged)
        , selection(&view, &HvlGLWidget::selectionGeometryChanged)
        , clicked(&view, &HvlGLWidget::clicked)
    {
    }
    QSignalSpy viewChanged;
    QSignalSpy selection;
    QSignalSpy clicked;
};

} // namespace

TEST(HvlGLWidget, StartsWithTheDefaultCamera)
{
    HvlGLWidget view;
    // The y component of the pivot is the camera's distance: setDistance writes it and the zoom
    // tests read it.
    EXPECT_EQ(view.view.getPivot(), amath::Avec3<double>(0.0, 10.0, 0.0));
    EXPECT_EQ(view.view.getPos(), amath::Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(view.vFOV, 45.0);
    EXPECT_EQ(view.zNear, 0.1);
    EXPECT_EQ(view.zFar, 200.0);
    EXPECT_EQ(view.minDistance, 0.1);
    EXPECT_EQ(view.maxDistance, 100.0);
    EXPECT_FALSE(view.orthographic);
    EXPECT_FALSE(view.culling);
    EXPECT_EQ(view.currentInteractionMode(), HvlGLWidget::Navigate);
    EXPECT_EQ(view.sizeHint(), QSize(400, 400));
    EXPECT_EQ(view.minimumSizeHint(), QSize(50, 50));
}

TEST(HvlGLWidget, SettersWrapAnglesAndSignalOncePerRealChange)
{
    auto view = shownView();
    Spies spies(*view);
    // Pairs each setter with its getter, so that the three angles go through the same checks.
    const struct
    {
        void (HvlGLWidget::*set)(double);
        double (amath::Ctransform3D::*get)() const;
    } angles[] = { { &HvlGLWidget::setHeading, &amath::Ctransform3D::getHeading },
        { &HvlGLWidget::setPitch, &amath::Ctransform3D::getPitch },
        { &HvlGLWidget::setBank, &amath::Ctransform3D::getBank } };
    // Whole turns are removed, but 360 itself stays: -90 + 360 = 270, and 725 - 720 = 5.
    const struct
    {
        double in;
        double stored;
    } wraps[] = { { -90.0, 270.0 }, { 360.0, 360.0 }, { 725.0, 5.0 } };
    for (const auto& angle : angles) {
        for (const auto& w : wraps) {
            spies.viewChanged.clear();
            (view.get()->*angle.set)(w.in);
            (view.get()->*angle.set)(w.in);
            EXPECT_EQ((view->view.*angle.get)(), w.stored) << w.in;
            // The setter is called twice with the same input. For 725 the second call finds 5
            // stored and must still see no change, so the comparison has to be made after
            // wrapping.
            EXPECT_EQ(spies.viewChanged.count(), 1) << w.in;
        }
    }

    spies.viewChanged.clear();
    view->setRotation({ -90.0, 0.0, 0.0 });
    view->setRotation({ -90.0, 0.0, 0.0 });
    // setRotation stores the heading as given, -90 and not 270, unlike setHeading. Code that reads
    // angles must accept both forms.
    EXPECT_EQ(view->view.getHeading(), -90.0);
    EXPECT_EQ(spies.viewChanged.count(), 1);

    spies.viewChanged.clear();
    view->setDistance(25.0);
    view->setDistance(25.0);
    view->setPosition({ 1.0, 2.0, 3.0 });
    view->setPosition({ 1.0, 2.0, 3.0 });
    // Four calls but two changes: one of the distance and one of the position.
    EXPECT_EQ(spies.viewChanged.count(), 2);
    // The signal carries the camera as it now is.
    const auto carried = spies.viewChanged.last().at(0).value<amath::Ctransform3D>();
    EXPECT_EQ(carried.getPos(), amath::Avec3<double>(1.0, 2.0, 3.0));
    EXPECT_EQ(carried.getPivot().y, 25.0);
    // Beyond the zoom range and even 0: a setter does not clamp.
    view->setDistance(0.0);
    EXPECT_EQ(view->view.getPivot().y, 0.0);

    // Range, projection and mode are not part of the camera that the signal carries, so changing
    // them is silent. The range is stored as given, even with the minimum above the maximum.
    spies.viewChanged.clear();
    view->setDistanceRange(1000.0, 500.0);
    view->setOrthographic(true);
    view->setInteractionMode(HvlGLWidget::SelectRectangle);
    EXPECT_EQ(spies.viewChanged.count(), 0);
    EXPECT_EQ(view->minDistance, 1000.0);
    EXPECT_EQ(view->maxDistance, 500.0);
    // With one argument the maximum falls back to 100, and the 500 set before is not kept.
    view->setDistanceRange(50.0);
    EXPECT_EQ(view->maxDistance, 100.0);
}

TEST(HvlGLWidget, WheelZoomsByPowersOf1_01WithinTheRange)
{
    auto view = shownView();
    Spies spies(*view);
    wheel(*view, 120);
    // One notch is 12 steps of 1.01: 10 / 1.01^12 = 10 / 1.126825 = 8.8745.
    EXPECT_NEAR(view->view.getPivot().y, 8.8745, 5e-5);
    EXPECT_EQ(spies.viewChanged.count(), 1);

    // Scaling 0 gives 0 again, so only the lower limit brings the camera out of this distance.
    view->setDistance(0.0);
    wheel(*view, -120);
    EXPECT_DOUBLE_EQ(view->view.getPivot().y, 0.1);
    // From 0.1 to 100 is a factor of 1000, about 58 notches, so 600 run well into the limit.
    for (int i = 0; i < 600; ++i)
        wheel(*view, -120);
    EXPECT_DOUBLE_EQ(view->view.getPivot().y, 100.0);
    // At the limit a notch changes nothing and says nothing.
    spies.viewChanged.clear();
    wheel(*view, -120);
    EXPECT_EQ(spies.viewChanged.count(), 0);

    // Raised to the minimum first, then lowered to the maximum.
    view->setDistanceRange(1000.0, 500.0);
    // The notch takes 100 to about 88.7, the minimum raises that to 1000 and the maximum then
    // lowers it to 500. Clamping in the other order would end at 1000.
    wheel(*view, 120);
    EXPECT_DOUBLE_EQ(view->view.getPivot().y, 500.0);
}

// Without Alt the interaction mode decides what a button does; with Alt the listed left and middle
// drags act alike in both modes. Each row performs one drag on a new view and checks that its
// effect happens and the other effects do not.
TEST(HvlGLWidget, ModifiersAndModeChooseWhatADragDoes)
{
    enum class Effect { Orbit, Zoom, Pan, Bank, Rectangle, Nothing };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers altShift = Qt::AltModifier | Qt::ShiftModifier;
    const Qt::KeyboardModifiers altControl = Qt::AltModifier | Qt::ControlModifier;
    const struct
    {
        HvlGLWidget::InteractionMode mode;
        Qt::KeyboardModifiers modifiers;
        Qt::MouseButton button;
        Effect effect;
    } cases[] = {
        { HvlGLWidget::Navigate, none, Qt::LeftButton, Effect::Orbit },
        { HvlGLWidget::Navigate, none, Qt::RightButton, Effect::Zoom },
        { HvlGLWidget::Navigate, none, Qt::MiddleButton, Effect::Pan },
        { HvlGLWidget::Navigate, alt, Qt::LeftButton, Effect::Orbit },
        { HvlGLWidget::Navigate, alt, Qt::MiddleButton, Effect::Bank },
        { HvlGLWidget::Navigate, alt, Qt::RightButton, Effect::Nothing },
        { HvlGLWidget::Navigate, altShift, Qt::LeftButton, Effect::Pan },
        { HvlGLWidget::Navigate, altShift, Qt::MiddleButton, Effect::Nothing },
        { HvlGLWidget::Navigate, altControl, Qt::LeftButton, Effect::Zoom },
        { HvlGLWidget::SelectRectangle, none, Qt::LeftButton, Effect::Rectangle },
        { HvlGLWidget::SelectRectangle, none, Qt::RightButton, Effect::Nothing },
        { HvlGLWidget::SelectRectangle, none, Qt::MiddleButton, Effect::Nothing },
        { HvlGLWidget::SelectRectangle, alt, Qt::LeftButton, Effect::Orbit },
        { HvlGLWidget::SelectRectangle, alt, Qt::MiddleButton, Effect::Bank },
        { HvlGLWidget::SelectRectangle, altShift, Qt::LeftButton, Effect::Pan },
        { HvlGLWidget::SelectRectangle, altControl, Qt::LeftButton, Effect::Zoom },
    };
    const QPoint from(100, 100);
    const QPoint to(130, 120); // dx 30, dy 20
    int row = 0;
    for (const auto& c : cases) {
        // Adds the row's index to failure messages, counted from 0 in table order.
        SCOPED_TRACE(row++);
        // A new view puts the camera back to its defaults, which the comparisons below use as
        // their zero point.
        auto view = shownView();
        view->setInteractionMode(c.mode);
        Spies spies(*view);
        bool rubberBandDuringDrag = false;
        QTest::mousePress(view.get(), c.button, c.modifiers, from);
        moveTo(*view, to, c.button, c.modifiers);
        // Has to be read before the release, which ends the rubber band.
        rubberBandDuringDrag = view->rubberBandActive;
        QTest::mouseRelease(view.get(), c.button, c.modifiers, to);

        const amath::Ctransform3D& camera = view->view;
        const bool orbited = camera.getHeading() != 0.0 || camera.getPitch() != 0.0;
        const bool zoomed = camera.getPivot().y != 10.0;
        const bool panned = camera.getPos() != amath::Avec3<double>(0.0, 0.0, 0.0);
        const bool banked = camera.getBank() != 0.0;
        // Tests for equality, so an effect that appears beside the expected one fails as well.
        EXPECT_EQ(orbited, c.effect == Effect::Orbit);
        EXPECT_EQ(zoomed, c.effect == Effect::Zoom);
        EXPECT_EQ(panned, c.effect == Effect::Pan);
        EXPECT_EQ(banked, c.effect == Effect::Bank);
        EXPECT_EQ(rubberBandDuringDrag, c.effect == Effect::Rectangle);
        // The rectangle is reported once per drag.
        EXPECT_EQ(spies.selection.count(), c.effect == Effect::Rectangle ? 1 : 0);
        EXPECT_FALSE(view->rubberBandActive);
        EXPECT_EQ(spies.clicked.count(), 0);
        const bool cameraMoved = c.effect != Effect::Rectangle && c.effect != Effect::Nothing;
        // Asks only whether the signal came, as one drag may change more than one camera value.
        EXPECT_EQ(spies.viewChanged.count() > 0, cameraMoved);
        if (c.effect == Effect::Orbit) {
            // Half a degree per pixel: dx 30 gives 15, and dy 20 gives -10, which wraps to 350.
            EXPECT_EQ(camera.getHeading(), 15.0);
            EXPECT_EQ(camera.getPitch(), 350.0);
        } else if (c.effect == Effect::Zoom) {
            // Each pixel to the right is one step of 1.01, so dx 30 takes the distance from 10 to
            // about 7.42.
            EXPECT_NEAR(camera.getPivot().y, 10.0 / std::pow(1.01, 30.0), 1e-12);
        } else if (c.effect == Effect::Bank) {
            // Again half a degree per pixel, with the sign reversed: dx 30 gives -15, stored as
            // 345.
            EXPECT_EQ(camera.getBank(), 345.0);
        }
    }
}

TEST(HvlGLWidget, PressAndReleaseInPlaceIsAClickOfTheLeftButtonOnly)
{
    for (auto mode : { HvlGLWidget::Navigate, HvlGLWidget::SelectRectangle }) {
        auto view = shownView();
        view->setInteractionMode(mode);
        Spies spies(*view);
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 40));
        ASSERT_EQ(spies.clicked.count(), 1);
        // The signal carries the position in the view's own coordinates.
        EXPECT_EQ(spies.clicked.at(0).at(0).toPointF(), QPointF(60, 40));
        EXPECT_EQ(spies.selection.count(), 0);
        EXPECT_EQ(spies.viewChanged.count(), 0);

        // Clears the left click, so that the counts below cover just the other buttons and the
        // right drag.
        spies.clicked.clear();
        for (Qt::MouseButton button : { Qt::RightButton, Qt::MiddleButton })
            QTest::mouseClick(view.get(), button, Qt::NoModifier, QPoint(60, 40));
        drag(*view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10), QPoint(20, 10));
        EXPECT_EQ(spies.clicked.count(), 0);
        EXPECT_EQ(spies.selection.count(), 0);

        // A left drag is never a click, even one that ends where it began.
        drag(*view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10), QPoint(20, 10));
        // In SelectRectangle mode this drag does report a selection, so only the click count can
        // be checked for both modes.
        EXPECT_EQ(spies.clicked.count(), 0);
    }
}

TEST(HvlGLWidget, AnAltMoveDuringARectangleDragEndsTheRectangle)
{
    auto view = shownView();
    view->setInteractionMode(HvlGLWidget::SelectRectangle);
    Spies spies(*view);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    moveTo(*view, QPoint(80, 70), Qt::LeftButton, Qt::NoModifier);
    // Makes sure a rectangle is under way; otherwise the checks below would pass without testing
    // anything.
    ASSERT_TRUE(view->rubberBandActive);
    // Alt with Shift turns the left drag into a pan while the button is still down.
    moveTo(*view, QPoint(90, 75), Qt::LeftButton, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(view->rubberBandActive);
    // Released without modifiers, as a normal rectangle drag would be, so a rectangle that had
    // survived the pan would be reported here.
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 75));
    EXPECT_EQ(spies.selection.count(), 0);
    EXPECT_EQ(spies.clicked.count(), 0);
}

TEST(HvlGLWidget, OrbitLeavesTheOrthographicProjectionZoomAndPanKeepIt)
{
    const struct
    {
        Qt::MouseButton button;
        bool staysOrthographic;
    } cases[] = { { Qt::LeftButton, false }, { Qt::RightButton, true }, { Qt::MiddleButton, true } };
    for (const auto& c : cases) {
        // A new view for each button, because an orbit clears the flag and would spoil the next
        // case.
        auto view = shownView();
        view->setOrthographic(true);
        drag(*view, c.button, Qt::NoModifier, QPoint(100, 100), QPoint(110, 105));
        EXPECT_EQ(view->orthographic, c.staysOrthographic) << int(c.button);
    }
}

TEST(HvlGLWidget, AsymmetricFrustumHoldsUntilTheNextProjectionUpdate)
{
    auto view = shownView();
    view->setFrustumTan(-1.0, 1.0, -0.5, 0.5);
    GLdouble left = 0, right = 0, bottom = 0, top = 0;
    view->getFrustumTan(left, right, bottom, top);
    EXPECT_EQ(left, -1.0);
    EXPECT_EQ(right, 1.0);
    EXPECT_EQ(bottom, -0.5);
    EXPECT_EQ(top, 0.5);

    // A move with no button held is enough to update the projection, which is then rebuilt from
    // the field of view and the widget's size.
    moveTo(*view, QPoint(50, 50), Qt::NoButton, Qt::NoModifier);
    view->getFrustumTan(left, right, bottom, top);
    // Half of the 45 degree field of view gives top = 0.41421; the aspect ratio 4 / 3 gives right
    // = 0.55228. The frustum is symmetric again.
    EXPECT_NEAR(top, std::tan(22.5 * M_PI / 180.0), 1e-7);
    EXPECT_NEAR(right, top * 400.0 / 300.0, 1e-6);
    EXPECT_EQ(left, -right);
    EXPECT_EQ(bottom, -top);
}

// Run in a child without a display (below): every GL operation must then do nothing and not crash.
TEST(HvlGLWidgetWithoutContext, SlotsAndBuildersDoNothing)
{
    auto view = shownView();
    // With a context the builders would return real lists, so the zeros expected below hold only
    // without one.
    if (view->isValid())
        GTEST_SKIP() << "this view has a GL context";
    std::vector<amath::Avec3<double>> points { { 0, 0, 0 }, { 1, 1, 1 } };
    QStringList labels { "a", "b" };
    // One triangle: three corners of three floats, and twelve colour floats, four for each corner.
    float vertices[9] = { 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    float colors[12] = {};
    unsigned indices[3] = { 0, 1, 2 };
    // 0 is the number that stands for no display list, so a builder returning it leaves its caller
    // nothing to draw.
    EXPECT_EQ(view->makeAxesObject(1), 0);
    EXPECT_EQ(view->makeGroundplaneObject(-1, 1, -1, 1, 2, 2), 0);
    EXPECT_EQ(view->makeOrthoObject(-1, 1, -1, 1, 1, 2, 2), 0);
    EXPECT_EQ(view->makePerspectiveObject(-1, 1, -1, 1, 1, 2, 2), 0);
    EXPECT_EQ(view->makeCylObject(1, 0, 1, 0, 1, 3, 3), 0);
    EXPECT_EQ(view->makeTorusObject(1, 0.5, 0, 1, 0, 1, 3, 3), 0);
    EXPECT_EQ(view->makeGeometryObject(vertices, vertices, indices, 3, true), 0);
    EXPECT_EQ(view->makeGeometryObjectColored(vertices, colors, indices, 3, true), 0);
    EXPECT_EQ(view->makeTriangulationObject(vertices, indices, 3, 1, 0, 0, true), 0);
    EXPECT_EQ(view->makeAABBs(points, 1, 0, 0), 0);
    EXPECT_EQ(view->makeCloud(points, 1, 0, 0, 3), 0);
    EXPECT_EQ(view->makeCameraObject(-1, 1, -1, 1, 1, -1, 1, 1, -1, 0, -1, 0, 1, 0), 0);
    view->setNumberOfMappings(2);
    view->setNumberOfCameras(2);
    view->setNumberOfClouds(2);
    view->setNumberOfObjects(2);
    // The slot count is not taken over without a context, so code must not index clouds after this
    // call unless it checks the size.
    EXPECT_TRUE(view->clouds.empty());
    view->setCloud(vertices, vertices, 3, 0, 3);
    view->setCloudNamed(points, labels, 1, 0, 0, 0, 3);
    view->setPrevisCustom(vertices, vertices, indices, 3, 0);
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    view->setTexture(QPixmap::fromImage(picture));
    // The texture object exists, but no GL texture is allocated for it.
    EXPECT_FALSE(view->texture->isCreated());
    view->setAxesSize(1000);
    view->setGridSize(1000);
    view->setFrustum(-30, 30, -20, 20);
    view->updateFrustum();
    view->setDepthRange(10, 200000);
    // The camera itself works without GL.
    view->setHeading(725);
    view->setDistance(3);
    view->setOrthographic(true);
    EXPECT_EQ(view->view.getHeading(), 5.0);
    EXPECT_EQ(view->view.getPivot().y, 3.0);
    EXPECT_TRUE(view->orthographic);
    // Closing and handling the remaining events also takes the view through its shutdown without a
    // context; a crash here shows in the child's exit status.
    view->close();
    QApplication::processEvents();
}

TEST(HvlGLWidgetWithoutContext, ChildProcessWithoutDisplayBuildsShowsAndClosesTheView)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variables are removed from a copy, so the displays of this process and of later tests
    // are untouched.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // This shard's selection would leave the filtered test out of the child's run.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    QProcess child;
    child.setProcessEnvironment(environment);
    // Joins the child's error output to its normal output, so that a failure message below shows
    // both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter names just the other test, which also keeps the child from starting a child of
    // its own.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=HvlGLWidgetWithoutContext.SlotsAndBuildersDoNothing") });
    // Also false if the program could not be started.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, since a filter that matches no test also gives 0. The line
    // proves that one test ran and passed.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
    // A skipped test also exits with 0; it would mean that the child had a GL context after all.
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}
