/*
 * Drives the camera settings dialog with hand-made pictures and scripted devices, then reads the
 * outcome back from the graphics scene, the view's transform and the property editors. A picture
 * enters through liveViewUpdate, and the overlay items it leaves are compared with fixed text or
 * with pixels that OpenCV projects. The device script is shared state, so the helpers fill it
 * before they construct the camera that reads it. Zoom and overlay tests run without a device,
 * while the editing test skips itself when the back-end is absent.
 */
#include "CameraBackend.h"
#include "FixtureCameraControls.h"
#include "PropertyTreeTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/camera/widgets/DlgCameraSettings.h"
#include "platform/propertybrowser/QtTreePropertyBrowser.h"

#include <gtest/gtest.h>

#include <QCameraExposure>
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <opencv2/calib3d.hpp>

namespace {

std::unique_ptr<CalibratedCamera> simulatedCamera()
{
    // The script is emptied only when a back-end is there to read it, so that the device name
    // below matches no scripted device.
    if (cameraBackendLoaded())
        scriptDevices({});
    return std::make_unique<CalibratedCamera>(QStringLiteral("sorel-absent"), QStringLiteral("L1"));
}

// A connected camera offering resolutions and the exposure settings the camera plug-in has.
std::unique_ptr<CalibratedCamera> connectedCamera()
{
    using E = QCameraExposureControl;
    // This is a reference, so the lines below change the shared script itself; they have to run
    // before the camera at the end is constructed.
    FixtureCameraScript& s
        = scriptDevices({ { "sorel-fixture-0", QStringLiteral("acA1920-40um S/N: 4711") } });
    for (const QSize& size : { QSize(1280, 720), QSize(1920, 1080) }) {
        QCameraViewfinderSettings settings;
        settings.setResolution(size);
        s.viewfinderSettings << settings;
    }
    s.currentViewfinder = s.viewfinderSettings.last();
    s.exposureValues[E::ExposureMode] = QVariant::fromValue(QCameraExposure::ExposureAuto);
    s.exposureRanges[E::ExposureMode] = { QVariant::fromValue(QCameraExposure::ExposureAuto),
        QVariant::fromValue(QCameraExposure::ExposureManual) };
    s.exposureValues[E::ExposureCompensation] = 0.0;
    s.exposureValues[E::ShutterSpeed] = 0.01;
    // Together with the continuous mark on the next line, these two values are the ends of an
    // interval. The ISO list carries no such mark and stands for four separate choices.
    s.exposureRanges[E::ShutterSpeed] = { 0.00001, 1.0 };
    s.continuousRanges.insert(E::ShutterSpeed);
    s.exposureValues[E::ISO] = 100;
    s.exposureRanges[E::ISO] = { 100, 200, 400, 800 };
    return std::make_unique<CalibratedCamera>(QStringLiteral("sorel-fixture-0"), QStringLiteral("L1"));
}

// Ascending order lists the lowest item first, and the tests rely on it when they take an ellipse
// or line by index. The cast compares the item's type, so rich text and simple text items are kept
// apart. The scene still owns the items returned.
template <typename Item> QList<Item*> itemsOf(DlgCameraSettings& dialog)
{
    QList<Item*> found;
    for (QGraphicsItem* item :
        dialog.findChild<QGraphicsView*>("graphics_view")->scene()->items(Qt::AscendingOrder))
        if (auto* typed = qgraphicsitem_cast<Item*>(item))
            found << typed;
    return found;
}

// An empty result means that the scene has no text item, which is how the tests recognise that no
// overlay is drawn.
QString overlayText(DlgCameraSettings& dialog)
{
    const auto texts = itemsOf<QGraphicsTextItem>(dialog);
    // The text document keeps the carriage returns as line breaks.
    return texts.isEmpty() ? QString()
                           : texts.first()->toPlainText().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

double scaleOf(DlgCameraSettings& dialog)
{
    return dialog.findChild<QGraphicsView*>("graphics_view")->transform().m11();
}

// The principal point (951.5, 547.25) is deliberately not the picture's middle (960, 540), so
// mixing up the two makes the overlay test fail.
std::shared_ptr<calCV> pinholeModel()
{
    CameraCalibration::TcamParam sensor;
    sensor.xp_max = 1920;
    sensor.yp_max = 1080;
    sensor.dxp = sensor.dyp = 0.003;
    calCV::TcalParam lens;
    lens.fx = lens.fy = 1000;
    lens.cx = 951.5;
    lens.cy = 547.25;
    lens.K1 = -0.05;
    lens.K2 = 0.01;
    lens.P1 = 0.001;
    lens.confidence = 0.9;
    return std::make_shared<calCV>("C", "L", sensor, lens, "2024_1_1", "calibrated", "t");
}

// The pixel OpenCV itself gives for the overlay's rotation and no translation.
cv::Point2d opencvPixel(const calCV& model, const cv::Point3d& point)
{
    // The rotation vector is about π long (2.22144·√2), half a turn about the diagonal between y
    // and z. It maps (x, y, z) to (−x, z, y), so a point's y becomes its depth. The length misses
    // π by some 2e-6, which moves the centre by about a thousandth of a pixel; hence the tests
    // compare with this result and not with cx and cy.
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(std::vector<cv::Point3d> { point }, cv::Vec3d(0, 2.22144, 2.22144), cv::Vec3d(0, 0, 0),
        model.cameraMatrix, model.distCoeffs, pixels);
    return pixels.front();
}

} // namespace

TEST(DlgCameraSettings, PictureWithoutModelShowsTheMiddleAndHalfDiagonal)
{
    auto camera = simulatedCamera();
    DlgCameraSettings dialog(camera.get());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("button_snap")->isEnabled());
    EXPECT_TRUE(overlayText(dialog).isEmpty());

    dialog.liveViewUpdate(QImage(1920, 1080, QImage::Format_RGB32));
    EXPECT_EQ(overlayText(dialog),
        QStringLiteral("Resolution: 1920px x 1080px\rOptical Center: 960px / 540px\rConfidence Radius: "
                       "1101.45px\rCalibration: none"));
    // Without a model there is neither a cross nor a circle, only the text.
    EXPECT_TRUE(itemsOf<QGraphicsLineItem>(dialog).isEmpty());
    EXPECT_TRUE(itemsOf<QGraphicsEllipseItem>(dialog).isEmpty());

    // Half of 1921 x 1081 is 960.5 / 540.5; the middle is given in whole pixels, rounded down.
    dialog.liveViewUpdate(QImage(1921, 1081, QImage::Format_RGB32));
    EXPECT_TRUE(overlayText(dialog).contains(QStringLiteral("Optical Center: 960px / 540px")));

    dialog.liveViewUpdate(QImage());
    EXPECT_TRUE(itemsOf<QGraphicsTextItem>(dialog).isEmpty());
}

TEST(DlgCameraSettings, PinholeOverlayMatchesOpenCvAndStopsAtTheImageEdge)
{
    auto camera = simulatedCamera();
    auto model = pinholeModel();
    camera->setCalibration(model);
    DlgCameraSettings dialog(camera.get());
    dialog.liveViewUpdate(QImage(1920, 1080, QImage::Format_RGB32));

    // The point lies almost on the optical axis: 0.0001 / 1000 · fx is a shift of 0.0001 px, still
    // well above the tolerance of 1e-9.
    const cv::Point2d centre = opencvPixel(*model, { 0.0001, 1000, 0 });
    const auto lines = itemsOf<QGraphicsLineItem>(dialog);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_NEAR(lines.at(0)->line().y1(), centre.y, 1e-9);
    EXPECT_NEAR(lines.at(1)->line().x1(), centre.x, 1e-9);

    const auto ellipses = itemsOf<QGraphicsEllipseItem>(dialog);
    // Half the diagonal, 1101.45 px, times the confidence 0.9 gives about 991.3 px. The size comes
    // from the picture, but the circle is centred on the optical centre.
    const double confidenceRadius = std::sqrt(960.0 * 960.0 + 540.0 * 540.0) * 0.9;
    ASSERT_GE(ellipses.size(), 1);
    EXPECT_NEAR(ellipses.at(0)->rect().width(), 2 * confidenceRadius, 1e-9);
    EXPECT_NEAR(ellipses.at(0)->rect().center().x(), centre.x, 1e-9);

    // f = 1000 px on a 1920 px wide picture: 15° and 30° fall inside, 45° already leaves it.
    QList<double> expectedRadii;
    for (int angle : { 15, 30, 45, 60, 75, 90 }) {
        // Single precision matters here: its rounding can move the projected pixel by far more
        // than the 1e-9 allowed below, so computing the angle in double would change the
        // expectation.
        const float a = float(angle) * float(M_PI) / 180.0f;
        const cv::Point2d p = opencvPixel(*model, { 1000.0 * std::sin(a), 1000.0 * std::cos(a), 0.0 });
        if (!(p.x >= 0 && p.x <= 1920 && p.y >= 0 && p.y <= 1080))
            break;
        // Because x is negated, the points move left from the centre. Before distortion, 15° lands
        // near 951.5 − 268 and 30° near 951.5 − 577, while 45° would be at 951.5 − 1000, outside
        // the picture, which ends the loop.
        expectedRadii << p.x - centre.x;
    }
    ASSERT_EQ(expectedRadii.size(), 2);
    ASSERT_EQ(ellipses.size(), 1 + expectedRadii.size());
    for (int i = 0; i < expectedRadii.size(); ++i)
        EXPECT_NEAR(ellipses.at(i + 1)->rect().width() / 2, expectedRadii.at(i), 1e-9);
    QStringList labels;
    for (auto* label : itemsOf<QGraphicsSimpleTextItem>(dialog))
        labels << label->text();
    EXPECT_EQ(labels, (QStringList { QStringLiteral("15°"), QStringLiteral("30°") }));
    EXPECT_TRUE(overlayText(dialog).endsWith(QStringLiteral("Calibration: ocv")));
    EXPECT_TRUE(overlayText(dialog).contains(
        QStringLiteral("Optical Center: %1px / %2px")
            .arg(QString::number(centre.x, 'g', 6), QString::number(centre.y, 'g', 6))));
}

TEST(DlgCameraSettings, ZoomStepsAreBoundedAndUncheckAutoFit)
{
    auto camera = simulatedCamera();
    DlgCameraSettings dialog(camera.get());
    dialog.liveViewUpdate(QImage(320, 240, QImage::Format_RGB32));
    auto* autoFit = dialog.findChild<QToolButton*>("tb_autoFit");
    EXPECT_TRUE(autoFit->isChecked());

    // Goes to a scale of 1, so the steps below double it to 2 and 4, where it stays.
    dialog.on_tb_100_clicked();
    EXPECT_FALSE(autoFit->isChecked());
    QList<double> plus;
    for (int i = 0; i < 3; ++i) {
        dialog.on_tb_plus_clicked();
        plus << scaleOf(dialog);
    }
    EXPECT_EQ(plus, (QList<double> { 2, 4, 4 }));

    // Back to 1 first, or the halving would start from 4. Five steps reach 1/32 and the sixth
    // changes nothing; powers of two are exact in a double, so plain equality works.
    dialog.on_tb_100_clicked();
    QList<double> minus;
    for (int i = 0; i < 6; ++i) {
        dialog.on_tb_minus_clicked();
        minus << scaleOf(dialog);
    }
    EXPECT_EQ(minus, (QList<double> { 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.03125 }));

    // Without AutoFit a resize keeps the zoom.
    dialog.resize(900, 700);
    // A hidden widget gets its resize event only once it is shown, so the second resize is the one
    // that reaches a visible dialog.
    dialog.show();
    dialog.resize(1000, 800);
    EXPECT_EQ(scaleOf(dialog), 0.03125);
}

TEST(DlgCameraSettings, CameraSettingsShowFullNamesAndAreEdited)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    auto camera = connectedCamera();
    DlgCameraSettings dialog(camera.get());
    dialog.show();
    // The helpers find the editor by keyboard focus, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto* box = dialog.findChild<QWidget*>("groupBox");
    QWidget* editor = box->findChild<QtTreePropertyBrowser*>();
    ASSERT_NE(editor, nullptr);
    QString clipped;
    EXPECT_TRUE(propertyNamesFit(editor, &clipped)) << clipped.toStdString();

    clickPropertyValue(editor, QStringLiteral("Exposure Compensation"));
    ASSERT_NE(focusedEditor<QDoubleSpinBox>(), nullptr);
    typeIntoEditor(QStringLiteral("1.5"));
    // The typed value has to arrive in two places: the camera's exposure object and the stored
    // configuration.
    EXPECT_EQ(camera->exposure()->exposureCompensation(), 1.5);
    ASSERT_NE(camera->activeConfiguration, nullptr);
    EXPECT_EQ(camera->activeConfiguration->value(Camera2::EXPOSURECOMPENSATION).toDouble(), 1.5);
}
