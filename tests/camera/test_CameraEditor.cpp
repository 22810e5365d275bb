/*
 * Drives the camera settings tree against a scripted camera. Each test builds a Camera2 on the
 * scripted device and a CameraEditor on that camera, then edits rows or lets the script report
 * changes. Edits travel from the tree to the camera, where they show in the script's log, and into
 * the camera's active configuration; reports travel the other way. Script, camera and editor share
 * state, so whatever the camera should find at construction has to be scripted before the Camera2
 * is created. Two tests use real mouse and keyboard input and need an active window.
 */
#include "CameraBackend.h"
#include "FixtureCameraControls.h"
#include "PropertyTreeTestUtil.h"
#include "core/camera/Camera2.h"
#include "core/camera/widgets/CameraEditor.h"
#include "platform/propertybrowser/QtProperty.h"
#include "platform/propertybrowser/QtVariantProperty.h"
#include "platform/propertybrowser/QtVariantPropertyManager.h"

#include <gtest/gtest.h>

#include <QCameraExposure>
#include <QCameraFocus>
#include <QCameraImageProcessing>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTest>

namespace {

using E = QCameraExposureControl;
using P = QCameraImageProcessingControl;

// Sets nothing but the resolution, so the entries built here differ by size alone.
QCameraViewfinderSettings editorViewfinder(int width, int height)
{
    QCameraViewfinderSettings settings;
    settings.setResolution(width, height);
    return settings;
}

// A camera in automatic exposure with a listed aperture and ISO, a continuous shutter speed, spot
// metering, manual white balance and a custom focus point on offer.
FixtureCameraScript& scriptCapableCamera()
{
    // Bound by reference on purpose: the tests go on changing this same script through the
    // fixture's pointer, and the camera has to see those changes.
    FixtureCameraScript& s = scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 97031") } });
    s.viewfinderSettings << editorViewfinder(1280, 720) << editorViewfinder(1920, 1080);
    // The current size is the smaller one, so a selected 1920x1080 in the tree proves that the
    // camera's setup made a choice and did not just keep what it found.
    s.currentViewfinder = editorViewfinder(1280, 720);
    s.exposureValues[E::ExposureMode] = QVariant::fromValue(QCameraExposure::ExposureAuto);
    s.exposureRanges[E::ExposureMode] = { QVariant::fromValue(QCameraExposure::ExposureAuto),
        QVariant::fromValue(QCameraExposure::ExposureManual) };
    s.exposureValues[E::ExposureCompensation] = 0.5;
    s.exposureValues[E::Aperture] = 4.0;
    s.exposureRanges[E::Aperture] = { 2.8, 4.0, 5.6 };
    s.exposureValues[E::ShutterSpeed] = 0.01;
    // Together with the continuousRanges entry below, these two numbers are the ends of a range,
    // and the row becomes a number field from 0.001 to 1.0. Aperture and ISO have no such entry,
    // so their ranges become lists of choices.
    s.exposureRanges[E::ShutterSpeed] = { 0.001, 1.0 };
    s.continuousRanges.insert(E::ShutterSpeed);
    s.exposureValues[E::ISO] = 200;
    s.exposureRanges[E::ISO] = { 100, 200, 400 };
    s.exposureValues[E::MeteringMode] = QVariant::fromValue(QCameraExposure::MeteringMatrix);
    s.exposureRanges[E::MeteringMode] = { QVariant::fromValue(QCameraExposure::MeteringMatrix),
        QVariant::fromValue(QCameraExposure::MeteringSpot) };
    s.exposureValues[E::SpotMeteringPoint] = QPointF(0.5, 0.5);
    s.processingValues[P::WhiteBalancePreset] = QVariant::fromValue(QCameraImageProcessing::WhiteBalanceAuto);
    s.processingSupported[P::WhiteBalancePreset] = { 0, 1 };
    s.processingValues[P::ColorTemperature] = 5000;
    s.processingValues[P::ColorFilter] = QVariant::fromValue(QCameraImageProcessing::ColorFilterNone);
    s.processingSupported[P::ColorFilter] = { 0 };
    // The order counts: the focus row lists its modes in this order, which puts AutoFocus at
    // position 1.
    s.focusModes = { QCameraFocus::ManualFocus, QCameraFocus::AutoFocus };
    s.focusMode = QCameraFocus::AutoFocus;
    s.focusPointModes = { QCameraFocus::FocusPointAuto, QCameraFocus::FocusPointCustom };
    s.maximumOpticalZoom = 3.0;
    s.maximumDigitalZoom = 4.0;
    // Starting factors for the zoom edits. A zoom command carries both factors, so the one left
    // alone turns up in the log with the value from here.
    s.opticalZoom = 1.5;
    s.digitalZoom = 2.0;
    return s;
}

// Searches exactly two levels, the groups and their direct children, by identifier and not by the
// shown name. Returns null when no row matches. The cast relies on the rows being variant
// properties. Look a row up again after a change of its range, since the editor may have replaced
// the property object behind it.
QtVariantProperty* property(CameraEditor& editor, const QString& identifier)
{
    for (QtProperty* group : editor.properties())
        for (QtProperty* child : group->subProperties())
            if (child->propertyId() == identifier)
                return static_cast<QtVariantProperty*>(child);
    return nullptr;
}

QStringList names(const QList<QtProperty*>& properties)
{
    QStringList list;
    for (const QtProperty* p : properties)
        list << p->propertyName();
    return list;
}

// Enum rows hold an index, so the entry's text is first turned into its position: "ExposureManual"
// in { "ExposureAuto", "ExposureManual" } becomes 1. A text that is not in the list gives -1.
// Choosing the entry that is already selected changes no value, so a test that waits for a command
// must pick a different one.
void choose(QtVariantProperty* p, const QString& entry)
{
    p->setValue(p->attributeValue(QStringLiteral("enumNames")).toStringList().indexOf(entry));
}

// Scripts the capable camera afresh before each test, so changes one test makes to the script do
// not reach the next. Without the back-end the test is skipped before its body runs, and the
// script pointer stays null.
class CameraEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!cameraBackendLoaded())
            GTEST_SKIP() << "needs the camera back-end";
        script = &scriptCapableCamera();
    }
    FixtureCameraScript* script = nullptr;
};

} // namespace

TEST_F(CameraEditorTest, TreeFollowsWhatTheCameraOffersWithEnabledStates)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    const QList<QtProperty*> groups = editor.properties();
    EXPECT_EQ(names(groups), (QStringList { "General", "Exposure", "Image Processing", "Focus" }));
    // The checks below index groups 1 to 3, so a shorter list has to end the test here.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups.at(1)->propertyId(), QStringLiteral("QCameraExposure"));
    EXPECT_EQ(names(groups.at(1)->subProperties()),
        (QStringList { "Exposure Mode", "Exposure Compensation", "Aperture", "Shutter Speed", "ISO",
            "Metering Mode", "Metering Spot", "Flash Mode" }));
    // Rows such as Contrast and Sharpening Level are expected although the script gives them no
    // value.
    EXPECT_EQ(names(groups.at(2)->subProperties()),
        (QStringList { "WhiteBalance Mode", "White Balance", "Color Filter", "Contrast", "Brightness",
            "Denoising Level", "Saturation", "Sharpening Level" }));
    EXPECT_EQ(names(groups.at(3)->subProperties()),
        (QStringList {
            "Focus Mode", "Focus Point Mode", "Custom Focus Point", "Digital Zoom", "Optical Zoom" }));

    QtVariantProperty* resolutions = property(editor, Camera2::RESOLUTION);
    EXPECT_EQ(
        resolutions->attributeValue("enumNames").toStringList(), (QStringList { "1280x720", "1920x1080" }));
    // The value is an index into the names above: 1 stands for 1920x1080, not for the scripted
    // current size of 1280x720.
    EXPECT_EQ(resolutions->value().toInt(), 1); // the camera's setup chose the widest up to 1920
    QtVariantProperty* aperture = property(editor, Camera2::APERTURE);
    // List entries are written without trailing zeros, so 4.0 reads "4". The selected index 1 is
    // the scripted aperture of 4.0.
    EXPECT_EQ(aperture->attributeValue("enumNames").toStringList(), (QStringList { "2.8", "4", "5.6" }));
    EXPECT_EQ(aperture->value().toInt(), 1);
    QtVariantProperty* shutter = property(editor, Camera2::SHUTTERSPEED);
    EXPECT_EQ(shutter->propertyType(), int(QVariant::Double));
    // Six decimals keep short exposure times apart; with two, 0.001 would show as 0.00.
    EXPECT_EQ(shutter->attributeValue("decimals").toInt(), 6);
    EXPECT_EQ(shutter->value().toDouble(), 0.01);
    EXPECT_EQ(property(editor, Camera2::EXPOSUREMODE)->attributeValue("enumNames").toStringList(),
        (QStringList { "ExposureAuto", "ExposureManual" }));
    EXPECT_EQ(property(editor, Camera2::FOCUSMODE)->attributeValue("enumNames").toStringList(),
        (QStringList { "ManualFocus", "AutoFocus" }));
    // This 1 is the position in the scripted list of modes, not the enum number of AutoFocus.
    EXPECT_EQ(property(editor, Camera2::FOCUSMODE)->value().toInt(), 1);
    // The flash list is looked up by a name the platform does not register: empty, still present.
    EXPECT_TRUE(property(editor, Camera2::FLASHMODE)->attributeValue("enumNames").toStringList().isEmpty());
    EXPECT_EQ(property(editor, Camera2::DIGITALZOOM)->attributeValue("maximum").toDouble(), 4.0);

    // Automatic exposure: the manual values are greyed, the compensation is not.
    EXPECT_FALSE(aperture->isEnabled());
    EXPECT_FALSE(shutter->isEnabled());
    EXPECT_FALSE(property(editor, Camera2::ISOSENSIVITY)->isEnabled());
    EXPECT_TRUE(property(editor, Camera2::EXPOSURECOMPENSATION)->isEnabled());
    // These rows follow their own mode rows instead of the exposure mode. Metering starts at
    // matrix and white balance at automatic, so neither the spot nor the manual white balance can
    // be edited.
    EXPECT_FALSE(property(editor, Camera2::SPOTMETERINGPOINT)->isEnabled());
    EXPECT_FALSE(property(editor, Camera2::MANUALWHITEBALANCE)->isEnabled());
    EXPECT_FALSE(property(editor, Camera2::CUSTOMFOCUSPOINT)->isEnabled());
}

TEST_F(CameraEditorTest, ExposureModeCascadeAppliesShownValuesInOrder)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    // Camera and editor write to configuration and log while they are set up. Clearing both here
    // leaves just what the edit below causes.
    camera.graycodeConfiguration.clear();
    script->log.clear();
    choose(property(editor, Camera2::EXPOSUREMODE), "ExposureManual");
    // One edit of the mode has to send four commands, the mode first and then the values the rows
    // already show: aperture 4, ISO 200, shutter 0.01. Joining the log into one text makes the
    // comparison depend on the order and lets a mismatch print readably.
    EXPECT_EQ(script->log.join('\n').toStdString(),
        QStringList({ QStringLiteral("exposure %1=1").arg(E::ExposureMode),
                        QStringLiteral("exposure %1=4").arg(E::Aperture),
                        QStringLiteral("exposure %1=200").arg(E::ISO),
                        QStringLiteral("exposure %1=0.01").arg(E::ShutterSpeed) })
            .join('\n')
            .toStdString());
    // The compensation row behaves the opposite way to the manual values: it is open in automatic
    // mode and closed in manual mode.
    EXPECT_FALSE(property(editor, Camera2::EXPOSURECOMPENSATION)->isEnabled());
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::EXPOSUREMODE).toInt(), 1);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::APERTURE).toDouble(), 4.0);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::ISOSENSIVITY).toInt(), 200);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::SHUTTERSPEED).toDouble(), 0.01);

    script->log.clear();
    choose(property(editor, Camera2::EXPOSUREMODE), "ExposureAuto");
    // Going back hands aperture, ISO and shutter to the camera with "auto" instead of a number.
    // The compensation comes last with its shown value, 0.5, because it applies again in this
    // mode.
    EXPECT_EQ(script->log.join('\n').toStdString(),
        QStringList({ QStringLiteral("exposure %1=0").arg(E::ExposureMode),
                        QStringLiteral("exposure %1=auto").arg(E::Aperture),
                        QStringLiteral("exposure %1=auto").arg(E::ISO),
                        QStringLiteral("exposure %1=auto").arg(E::ShutterSpeed),
                        QStringLiteral("exposure %1=0.5").arg(E::ExposureCompensation) })
            .join('\n')
            .toStdString());
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::EXPOSUREMODE).toInt(), 0);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::EXPOSURECOMPENSATION).toDouble(), 0.5);

    // In automatic mode the camera's own reports update tree and configuration, not the camera.
    script->log.clear();
    script->reportExposure(E::Aperture, 5.6);
    // 5.6 is the third entry of { 2.8, 4.0, 5.6 }, hence index 2.
    EXPECT_EQ(property(editor, Camera2::APERTURE)->value().toInt(), 2);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::APERTURE).toDouble(), 5.6);
    // Updating a row from a report must not count as an edit. Otherwise the reported aperture
    // would be sent back to the camera as a fixed value while it is in automatic mode.
    EXPECT_TRUE(script->log.isEmpty());
    // A reported aperture outside the list: no selection, still stored.
    script->reportExposure(E::Aperture, 3.3);
    EXPECT_EQ(property(editor, Camera2::APERTURE)->value().toInt(), -1);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::APERTURE).toDouble(), 3.3);
}

TEST_F(CameraEditorTest, ResolutionMeteringAndZoomEdits)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    // Redirects the edits of this test; where it is left alone, the other tests find their edits
    // in graycodeConfiguration.
    camera.activeConfiguration = &camera.posfinderConfiguration;
    CameraEditor editor(&camera);
    script->log.clear();
    // The tree starts at 1920x1080, so choosing that first would change nothing and send no
    // command. Going to 1280x720 and back gives two real changes.
    choose(property(editor, Camera2::RESOLUTION), "1280x720");
    choose(property(editor, Camera2::RESOLUTION), "1920x1080");
    EXPECT_EQ(
        script->log, (QStringList { "setViewfinderSettings 1280x720", "setViewfinderSettings 1920x1080" }));
    EXPECT_EQ(camera.posfinderConfiguration.value(Camera2::RESOLUTION).toSize(), QSize(1920, 1080));
    // An edit belongs to the active configuration alone and must not spill into the other one.
    EXPECT_NE(camera.graycodeConfiguration.value(Camera2::RESOLUTION).toSize(), QSize(1920, 1080));

    choose(property(editor, Camera2::METERINGMODE), "MeteringSpot");
    EXPECT_TRUE(property(editor, Camera2::SPOTMETERINGPOINT)->isEnabled());
    choose(property(editor, Camera2::METERINGMODE), "MeteringMatrix");
    EXPECT_FALSE(property(editor, Camera2::SPOTMETERINGPOINT)->isEnabled());

    script->log.clear();
    property(editor, Camera2::OPTICALZOOM)->setValue(2.5);
    property(editor, Camera2::DIGITALZOOM)->setValue(3.0);
    // Each command holds the optical factor, then the digital one. From 1.5 and 2.0, the first
    // edit gives "2.5 2"; the second keeps the new 2.5 and gives "2.5 3".
    EXPECT_EQ(script->log, (QStringList { "zoomTo 2.5 2", "zoomTo 2.5 3" }));

    // The optical limit comes first here too. It drops to 2.0, below the 2.5 set above, while the
    // digital limit rises from 4.0 to 8.0.
    script->zoom->reportMaximum(2.0, 8.0);
    EXPECT_EQ(property(editor, Camera2::DIGITALZOOM)->attributeValue("maximum").toDouble(), 8.0);
    EXPECT_EQ(property(editor, Camera2::OPTICALZOOM)->attributeValue("maximum").toDouble(), 2.0);
}

TEST_F(CameraEditorTest, ContinuousShutterSpeedTurnedIntoAListIsRebuiltInPlace)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    // Valid up to the range report only: a number property cannot turn into an enum property, so
    // the editor puts another object in its place. Tooltip and position are therefore read
    // beforehand.
    QtVariantProperty* old = property(editor, Camera2::SHUTTERSPEED);
    const QString tip = old->toolTip();
    QtProperty* group = editor.properties().at(1);
    const int position = group->subProperties().indexOf(old);

    // The final false marks the values as single choices rather than the ends of a range.
    script->reportExposureRange(E::ShutterSpeed, { 0.005, 0.01, 0.02 }, false);
    QtVariantProperty* now = property(editor, Camera2::SHUTTERSPEED);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->propertyType(), QtVariantPropertyManager::enumTypeId());
    EXPECT_EQ(group->subProperties().indexOf(now), position);
    // Still eight rows, so the new property replaced the former one and was not added beside it.
    EXPECT_EQ(group->subProperties().size(), 8);
    EXPECT_EQ(now->propertyName(), QStringLiteral("Shutter Speed"));
    EXPECT_EQ(now->toolTip(), tip);
    // The camera is still in automatic exposure, and the rebuilt row has to take over that state.
    EXPECT_FALSE(now->isEnabled());
    EXPECT_EQ(now->attributeValue("enumNames").toStringList(), (QStringList { "0.005", "0.01", "0.02" }));
    // The current time of 0.01 is found again in the new list, as its second entry.
    EXPECT_EQ(now->value().toInt(), 1);

    // A range change that keeps the list kind refreshes the entries of the same property.
    script->reportExposureRange(E::Aperture, { 4.0, 8.0 }, false);
    EXPECT_EQ(property(editor, Camera2::APERTURE)->attributeValue("enumNames").toStringList(),
        (QStringList { "4", "8" }));
    // The aperture is still 4.0, but it moved from position 1 in the former list to position 0 in
    // this one, so the index has to be worked out anew.
    EXPECT_EQ(property(editor, Camera2::APERTURE)->value().toInt(), 0);
}

TEST_F(CameraEditorTest, UnavailableCameraGivesEmptyTreeButStoresReports)
{
    // Has to come before the Camera2 is created, which then finds the camera unavailable.
    script->available = false;
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    EXPECT_TRUE(editor.properties().isEmpty());
    script->reportExposure(E::Aperture, 5.6);
    // There is no aperture row to update, yet the reported value still has to arrive in the
    // configuration.
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::APERTURE).toDouble(), 5.6);
}

TEST_F(CameraEditorTest, NoViewfinderResolutionsLeavesGeneralEmpty)
{
    script->viewfinderSettings.clear();
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    // Stops the test before first() is called on an empty list.
    ASSERT_FALSE(editor.properties().isEmpty());
    EXPECT_EQ(editor.properties().first()->propertyName(), QStringLiteral("General"));
    EXPECT_TRUE(editor.properties().first()->subProperties().isEmpty());
}

// Walks through a manual exposure as a user would, by clicks and keys. The steps build on each
// other: shutter speed and ISO can be edited only once the mode is manual.
TEST_F(CameraEditorTest, OperatorSetsManualExposureInTheTree)
{
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    CameraEditor editor(&camera);
    editor.resize(editor.sizeHint().width(), 700);
    editor.show();
    // The helpers look for the editor widget that has the focus, and a window that is not active
    // gives none.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QString clipped;
    EXPECT_TRUE(propertyNamesFit(&editor, &clipped)) << clipped.toStdString();

    clickPropertyValue(&editor, QStringLiteral("Exposure Mode"));
    auto* mode = focusedEditor<QComboBox>();
    ASSERT_NE(mode, nullptr);
    // One step down moves from ExposureAuto to ExposureManual, which takes effect without opening
    // the list.
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_EQ(camera.exposure()->exposureMode(), QCameraExposure::ExposureManual);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::EXPOSUREMODE).toInt(), 1);

    clickPropertyValue(&editor, QStringLiteral("Shutter Speed"));
    auto* shutter = focusedEditor<QDoubleSpinBox>();
    ASSERT_NE(shutter, nullptr);
    // The limits of the spin box are the ends of the scripted range.
    EXPECT_EQ(shutter->minimum(), 0.001);
    EXPECT_EQ(shutter->maximum(), 1.0);
    EXPECT_EQ(shutter->decimals(), 6);
    typeIntoEditor(QStringLiteral("0.025"));
    EXPECT_EQ(camera.exposure()->shutterSpeed(), 0.025);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::SHUTTERSPEED).toDouble(), 0.025);

    // Below the camera's shortest time: the spin box corrects to it, and so does the camera.
    clickPropertyValue(&editor, QStringLiteral("Shutter Speed"));
    // typeIntoEditor is not told which widget to use, so make sure first that a spin box has the
    // focus.
    ASSERT_NE(focusedEditor<QDoubleSpinBox>(), nullptr);
    typeIntoEditor(QStringLiteral("0"));
    EXPECT_EQ(camera.exposure()->shutterSpeed(), 0.001);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::SHUTTERSPEED).toDouble(), 0.001);

    clickPropertyValue(&editor, QStringLiteral("ISO"));
    auto* iso = focusedEditor<QComboBox>();
    ASSERT_NE(iso, nullptr);
    // From the scripted 200, one step down in { 100, 200, 400 } selects 400.
    QTest::keyClick(iso, Qt::Key_Down);
    EXPECT_EQ(camera.exposure()->isoSensitivity(), 400);
    EXPECT_EQ(camera.graycodeConfiguration.value(Camera2::ISOSENSIVITY).toInt(), 400);
}

TEST_F(CameraEditorTest, TypedValuesReachTheCameraAndItsActiveConfiguration)
{
    // A row to click by its shown name, the text to type, and the identifier and number expected
    // in the configuration afterwards.
    struct Case
    {
        const char* name;
        const char* typed;
        const char* identifier;
        double stored;
    };
    // One row each from the exposure, image processing and focus groups. Digital Zoom has to stay
    // last, because the final check reads the last log entry.
    const Case cases[] = {
        { "Exposure Compensation", "-1.5", Camera2::EXPOSURECOMPENSATION, -1.5 },
        { "Contrast", "0.3", Camera2::CONTRAST, 0.3 },
        { "Digital Zoom", "3.5", Camera2::DIGITALZOOM, 3.5 },
    };
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    camera.activeConfiguration = &camera.posfinderConfiguration;
    CameraEditor editor(&camera);
    editor.resize(editor.sizeHint().width(), 900);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clickPropertyValue(&editor, QString::fromLatin1(c.name));
        ASSERT_NE(focusedEditor<QDoubleSpinBox>(), nullptr);
        typeIntoEditor(QString::fromLatin1(c.typed));
        EXPECT_DOUBLE_EQ(
            camera.posfinderConfiguration.value(QString::fromLatin1(c.identifier)).toDouble(), c.stored);
    }
    EXPECT_EQ(camera.exposure()->exposureCompensation(), -1.5);
    EXPECT_DOUBLE_EQ(camera.imageProcessing()->contrast(), 0.3);
    // The optical factor was never edited, so its scripted 1.5 goes along with the typed 3.5.
    EXPECT_EQ(script->log.last(), QStringLiteral("zoomTo 1.5 3.5"));
}
