/*
 * Operates the recognition settings dialog through its widgets and checks what reaches the
 * detection settings of the capture object, and when. A fixture builds the object, a spy on its
 * change signal and the dialog, and the tests type, click or press keys before they compare shown
 * values, stored values and the signal count. Brightness is written at once, while thresholds and
 * radii wait for OK. The zoom and fit tests read the scale of the picture view instead.
 */
#include "core/workflow/Cprojector_base.h"
#include "tests/common/TestUtil.h"
#include "ui/recognition/widgets/DlgRecognizeSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGraphicsView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A capture object without project, output or camera: the dialog only reads and writes its settings.
std::unique_ptr<Cprojector_base> captureObject(const detectionParameter& detection)
{
    auto object = std::make_unique<Cprojector_base>(3, Tpath(), nullptr, nullptr, nullptr);
    object->detection = detection;
    return object;
}

// A brightness of 50 equals the brightness box's own start and the other values fit their boxes,
// so opening on these settings emits no change.
detectionParameter someSettings()
{
    detectionParameter d;
    d.minRadius = 7;
    d.maxRadius = 70;
    d.binThreshold = 33;
    d.edgeThreshold = 44;
    d.compactness = 0.5;
    d.dynamicBrightness = 50;
    return d;
}

class RecognitionSettings : public testing::Test
{
protected:
    // The spy is attached before the dialog is built, so a write during the dialog's construction
    // is counted too; the clamping test relies on that.
    void open(const detectionParameter& detection, bool searchEnabled = true)
    {
        object = captureObject(detection);
        changes = std::make_unique<QSignalSpy>(object.get(), &Cprojector_base::settingsChanged);
        dialog = std::make_unique<DlgRecognizeSettings>(object.get(), searchEnabled, false, nullptr, 0);
    }
    template <typename T> T* child(const char* name)
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QSpinBox* box(const char* name) { return child<QSpinBox>(name); }
    // Keyboard focus, and with it leaving a box through Tab, needs an active window, so the tests
    // that type call this first.
    void showActive()
    {
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Types into a box as the user does and leaves it with Tab.
    void typeInto(QAbstractSpinBox* target, const QString& text)
    {
        target->setFocus();
        target->selectAll();
        QTest::keyClicks(target, text);
        QTest::keyClick(target, Qt::Key_Tab);
    }
    void clickOk()
    {
        QTest::mouseClick(child<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }

    // Members are destroyed in reverse order: the dialog goes first, then the spy, and last the
    // object that both were given.
    std::unique_ptr<Cprojector_base> object;
    std::unique_ptr<QSignalSpy> changes;
    std::unique_ptr<DlgRecognizeSettings> dialog;
};

TEST_F(RecognitionSettings, OpensOnTheObjectsValuesWithoutWritingThem)
{
    open(someSettings());
    EXPECT_EQ(box("sb_object_min")->value(), 7);
    EXPECT_EQ(box("sb_object_max")->value(), 70);
    EXPECT_EQ(box("sb_thresh")->value(), 33);
    EXPECT_EQ(box("sb_edgeThresh")->value(), 44);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>("sb_Q")->value(), 0.5);
    EXPECT_EQ(box("sb_brightness_dynamic")->value(), 50);
    EXPECT_EQ(changes->count(), 0);
    // Edge threshold and compactness are kept but not offered.
    dialog->show();
    for (const char* hidden : { "sb_edgeThresh", "label_edgeThresh", "sb_Q", "label_Q" })
        EXPECT_FALSE(child<QWidget>(hidden)->isVisible()) << hidden;
    // Children of a window that is not shown count as invisible too, so this visible box proves
    // that the four above are hidden by the dialog itself.
    EXPECT_TRUE(box("sb_thresh")->isVisible());
    EXPECT_EQ(dialog->windowFlags() & Qt::WindowMaximizeButtonHint, Qt::WindowMaximizeButtonHint);
}

TEST_F(RecognitionSettings, OutOfRangeValuesAreClampedAndTheClampStored)
{
    struct Case
    {
        const char* name;
        int brightness;
        int shownBrightness;
        int changesAtOpen; // the brightness box writes back what it read when it differs from 50
    };
    // With 150 the box stops at 100, which differs from 50 and is written back, giving one signal;
    // 80 is in range but is written for the same reason.
    const Case cases[] = {
        { "too bright", 150, 100, 1 },
        { "negative", -5, 0, 1 },
        { "in range", 80, 80, 1 },
        { "the box's own start", 50, 50, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        detectionParameter d = someSettings();
        d.dynamicBrightness = c.brightness;
        d.binThreshold = 999;
        d.maxRadius = 3;
        d.minRadius = 0;
        open(d);
        EXPECT_EQ(box("sb_brightness_dynamic")->value(), c.shownBrightness);
        EXPECT_EQ(object->detection.dynamicBrightness, c.shownBrightness);
        EXPECT_EQ(changes->count(), c.changesAtOpen);
        EXPECT_EQ(object->detection.binThreshold, 999) << "nothing else is written before OK";
        clickOk();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        // The boxes turn 999 into 255, 3 into 10 and 0 into 1, and OK stores all three with a
        // single signal.
        EXPECT_EQ(object->detection.binThreshold, 255);
        EXPECT_EQ(object->detection.maxRadius, 10);
        EXPECT_EQ(object->detection.minRadius, 1u);
        EXPECT_EQ(changes->count(), c.changesAtOpen + 1);
    }
}

TEST_F(RecognitionSettings, OkStoresWhatWasTypedAndEscapeKeepsTheOldValues)
{
    for (bool ok : { true, false }) {
        SCOPED_TRACE(ok ? "OK" : "Escape");
        open(someSettings());
        showActive();
        typeInto(box("sb_thresh"), QStringLiteral("77"));
        // Below the minimum: corrected to the nearest allowed value when the box is left.
        typeInto(box("sb_object_max"), QStringLiteral("5"));
        EXPECT_EQ(box("sb_object_max")->value(), 10);
        // A maximum of 10 asks for a minimum of 10 - 10 = 0, but the minimum box stops at its own
        // lowest value, 1.
        EXPECT_EQ(box("sb_object_min")->value(), 1);
        typeInto(box("sb_object_min"), QStringLiteral("12"));
        // Now the maximum has to follow, 12 + 10 = 22, since the box being left keeps its value.
        EXPECT_EQ(box("sb_object_max")->value(), 22);
        EXPECT_EQ(changes->count(), 0);
        if (ok)
            clickOk();
        else
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
        EXPECT_EQ(dialog->result(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_FALSE(dialog->isVisible());
        const detectionParameter expected = someSettings();
        EXPECT_EQ(object->detection.binThreshold, ok ? 77 : expected.binThreshold);
        EXPECT_EQ(object->detection.minRadius, ok ? 12u : expected.minRadius);
        EXPECT_EQ(object->detection.maxRadius, ok ? 22 : expected.maxRadius);
        EXPECT_EQ(object->detection.edgeThreshold, expected.edgeThreshold);
        EXPECT_DOUBLE_EQ(object->detection.compactness, expected.compactness);
        EXPECT_EQ(changes->count(), ok ? 1 : 0);
    }
}

TEST_F(RecognitionSettings, AutomaticBrightnessIsStoredAtOnce)
{
    open(someSettings());
    showActive();
    QSpinBox* brightness = box("sb_brightness_dynamic");
    brightness->setFocus();
    // Page Down takes ten single steps, so with a step of 1 five presses lead from 50 to 0 and the
    // sixth finds the box at its minimum.
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(brightness, Qt::Key_PageDown);
    EXPECT_EQ(brightness->value(), 0);
    EXPECT_EQ(brightness->text(), QStringLiteral("automatic"));
    EXPECT_EQ(object->detection.dynamicBrightness, 0) << "before OK";
    EXPECT_GE(changes->count(), 1);
    // Escape undoes nothing that was written.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(object->detection.dynamicBrightness, 0);
}

TEST_F(RecognitionSettings, RadiusRangeStaysTenPixelsOpenWhenABoxIsLeft)
{
    open(someSettings());
    showActive();
    // The minimum is still 7, so 50 moves nothing. The 45 then pushes the maximum to 45 + 10 = 55,
    // and going back to 50 pulls the minimum down to 50 - 10 = 40.
    typeInto(box("sb_object_max"), QStringLiteral("50"));
    typeInto(box("sb_object_min"), QStringLiteral("45"));
    EXPECT_EQ(box("sb_object_max")->value(), 55);
    typeInto(box("sb_object_max"), QStringLiteral("50"));
    EXPECT_EQ(box("sb_object_min")->value(), 40);
    EXPECT_EQ(box("sb_object_max")->value(), 50);
    // While typing, before the box is left, the other box stays.
    box("sb_object_min")->setFocus();
    box("sb_object_min")->selectAll();
    // A minimum of 48 would ask for a maximum of 58, but without the Tab the correction has not
    // run yet.
    QTest::keyClicks(box("sb_object_min"), QStringLiteral("48"));
    EXPECT_EQ(box("sb_object_max")->value(), 50);
    EXPECT_EQ(changes->count(), 0);
}

TEST_F(RecognitionSettings, SimulationOffersNoTestSearch)
{
    open(someSettings(), false);
    dialog->show();
    QPushButton* search = child<QPushButton>("pb_search");
    EXPECT_FALSE(search->isEnabled());
    // A search stores the settings in the object, so an unchanged count shows that the click on
    // the disabled button started nothing.
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_EQ(changes->count(), 0);
    EXPECT_EQ(search->text(), QStringLiteral("Test Parameters"));
    // Enter pressed elsewhere in a dialog can trigger an auto-default button, which would start a
    // search while the user is typing.
    EXPECT_FALSE(search->autoDefault());
}

TEST_F(RecognitionSettings, ZoomButtonsStepBetweenTheLimits)
{
    open(someSettings());
    auto* view = child<QGraphicsView>("graphicsView");
    QTest::mouseClick(child<QToolButton>("tb_100"), Qt::LeftButton);
    EXPECT_FALSE(child<QToolButton>("tb_autoFit")->isChecked());
    // From 1.0 a click doubles the scale, and the repeated 4.0 is the upper limit holding.
    for (double expected : { 2.0, 4.0, 4.0 }) {
        QTest::mouseClick(child<QToolButton>("tb_plus"), Qt::LeftButton);
        EXPECT_DOUBLE_EQ(view->transform().m11(), expected);
    }
    view->resetTransform();
    // Set by hand to just above the lower limit: halving 0.04 would give 0.02, so the click stops
    // at 1/32 = 0.03125.
    view->scale(0.04, 0.04);
    QTest::mouseClick(child<QToolButton>("tb_minus"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 0.03125);
}

} // namespace

namespace {

TEST_F(RecognitionSettings, FitsTheSceneIntoTheViewUntilAZoom)
{
    open(someSettings());
    auto* view = child<QGraphicsView>("graphicsView");
    // The layout sizes the view, so the dialog is resized by the wanted size plus what surrounds
    // the view. Events are processed before, to measure a settled layout, and after, to let the
    // new size arrive.
    const auto setViewSize = [&](QSize size) {
        dialog->show();
        QApplication::processEvents();
        dialog->resize(size + (dialog->size() - view->size()));
        QApplication::processEvents();
        ASSERT_EQ(view->size(), size);
    };
    // Before any search the scene is the 640 x 480 placeholder.
    setViewSize(QSize(1284, 964));
    // Fitting leaves 4 pixels free in each direction: 1280 / 640 = 960 / 480 = 2.
    EXPECT_DOUBLE_EQ(view->transform().m11(), 2.0);
    setViewSize(QSize(644, 724));
    // The width allows 640 / 640 = 1 and the height 720 / 480 = 1.5; the smaller scale wins, so
    // the whole scene stays in sight.
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0);
    QTest::mouseClick(child<QToolButton>("tb_plus"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 2.0);
    setViewSize(QSize(964, 724));
    EXPECT_DOUBLE_EQ(view->transform().m11(), 2.0) << "no longer fitting";
    QTest::mouseClick(child<QToolButton>("tb_autoFit"), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.5);
}

} // namespace
