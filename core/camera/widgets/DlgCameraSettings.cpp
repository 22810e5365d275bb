/*
 * Shows the last picture of a camera under an overlay computed from its lens model. A snapped or
 * live image replaces the stored pixmap, and showPicture() then has updateScene() throw away the
 * scene's items and build picture, lines, circles and texts anew. The labels are scaled against
 * the view's current zoom, so code that changes the view's transform must call updateScene()
 * afterwards. Without a picture the scene stays empty; without a camera or calibration only the
 * picture and the text block appear.
 */
#include "DlgCameraSettings.h"

#include "CameraEditor.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/geometry/MathConstants.h"

#include "ui_DlgCameraSettings.h"

#include <QCoreApplication>
#include <QGraphicsItemGroup>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QPen>

#include <cmath>

namespace {

const QColor kOverlay(255, 128, 0);
// As the overlay has always been drawn: close to, not exactly, a quarter turn about (0, 1, 1).
const cv::Vec3d kOverlayRotation(0.0, 2.22144, 2.22144);

QPen overlayPen(const QColor& colour)
{
    QPen pen(colour, 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    pen.setCosmetic(true);
    return pen;
}

// Sends a single point through the model's batch interface. An empty result means the model gave
// no pixel for it; the output then stays as it was, so callers keep their fallback.
bool projectOne(CameraCalibration& model, const cv::Vec3d& point, cv::Vec2d& pixel)
{
    std::vector<cv::Vec2d> pixels;
    std::vector<unsigned long> ids;
    model.projectPoints2Camera({ point }, { 0 }, kOverlayRotation, cv::Vec3d(), cv::Vec3d(), pixels, ids);
    if (pixels.empty())
        return false;
    pixel = pixels.front();
    return true;
}

} // namespace

DlgCameraSettings::DlgCameraSettings(CalibratedCamera* camera, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)
    , ui(new Ui::DlgCameraSettings())
    , camera(camera)
{
    ui->setupUi(this);
    const bool blocked = blockSignals(true);
    ui->groupBox_lens->hide();
    ui->button_snap->setEnabled(camera && !camera->simulation);

    connect(ui->button_snap, &QPushButton::pressed, this, &DlgCameraSettings::buttonPressedButtonSnap);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QDoubleSpinBox* box : { ui->sb_fov, ui->sb_radius, ui->sb_centerX, ui->sb_centerY })
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &DlgCameraSettings::onLensEdited);
    connect(ui->cb_lenstype, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &DlgCameraSettings::onLensEdited);
    connect(ui->cb_lenstype, QOverload<int>::of(&QComboBox::currentIndexChanged),
        ui->stackedWidget_lensEditors, &QStackedWidget::setCurrentIndex);

    ui->graphics_view->setScene(&scene);
    scene.setSceneRect(0, 0, 640, 480);
    ui->graphics_view->fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
    updateScene();

    // The editor reads the camera's controls; a dialog opened without camera has none to show.
    if (camera)
        ui->groupBox->layout()->addWidget(new CameraEditor(camera, ui->groupBox));

    QCoreApplication::processEvents();
    blockSignals(blocked);
}

DlgCameraSettings::~DlgCameraSettings()
{
    QCoreApplication::processEvents();
    camera = nullptr;
}

void DlgCameraSettings::updateScene()
{
    scene.clear();
    if (pixmap.isNull())
        return;
    scene.addPixmap(pixmap);
    const int w = pixmap.width();
    const int h = pixmap.height();
    scene.setSceneRect(0, 0, w, h);
    const float s = float(ui->graphics_view->transform().m11());

    // Fallback when the model cannot place the centre: the middle of the picture in whole pixels,
    // since w and h are integers, so a width of 641 gives 320.
    double cx = w / 2;
    double cy = h / 2;
    double radius = std::sqrt(cx * cx + cy * cy);
    QString state = QStringLiteral("none");

    CameraCalibration* model = camera ? camera->calibration.get() : nullptr;
    if (model) {
        if (model->level == "calibrated")
            state = QString::fromStdString(model->type);
        cv::Vec2d centre;
        // The y axis serves as the viewing direction: the field angles below are measured from it
        // too, and an angle of 0 would be the point (0, 1000, 0).
        if (projectOne(*model, cv::Vec3d(0.0001, 1000, 0), centre)) {
            cx = centre[0];
            cy = centre[1];
        }
        const QPen pen = overlayPen(kOverlay);
        scene.addLine(0, cy, w, cy, pen);
        scene.addLine(cx, 0, cx, h, pen);
        // Half the picture diagonal times the confidence: 640 x 480 gives 400, and a confidence of
        // 0.9 makes it 360.
        radius *= model->getConfidence();
        scene.addEllipse(cx - radius, cy - radius, 2 * radius, 2 * radius, pen, Qt::NoBrush);

        QColor faint = kOverlay;
        faint.setAlpha(128);
        const QPen anglePen = overlayPen(faint);
        for (int angle = 15; angle <= 90; angle += 15) {
            const float a = math::degToRadPiFirstF(float(angle));
            cv::Vec2d pixel;
            // An angle of 30 is the point (500, 866, 0). The first angle the model cannot project
            // ends the loop, so no wider circle is attempted.
            if (!projectOne(*model, cv::Vec3d(1000.0 * std::sin(a), 1000.0 * std::cos(a), 0.0), pixel))
                break;
            const double r = pixel[0] - cx;
            scene.addEllipse(cx - r, cy - r, 2 * r, 2 * r, anglePen, QBrush(Qt::transparent));
            auto* group = new QGraphicsItemGroup;
            group->setPos(cx + r + 5, cy);
            // At zoom 2 the group is scaled by 0.5, which cancels the view's scale for the label.
            group->setScale(1.0 / s);
            auto* label = new QGraphicsSimpleTextItem(QStringLiteral("%1°").arg(angle), group);
            label->setPos(5, 5);
            label->setBrush(kOverlay);
            scene.addItem(group);
        }
    }

    auto* group = new QGraphicsItemGroup;
    group->setPos(w, h);
    group->setScale(1.0 / s);
    auto* text = new QGraphicsTextItem(group);
    text->setDefaultTextColor(kOverlay);
    text->setPlainText(
        QStringLiteral("Resolution: %1px x %2px\rOptical Center: %3px / %4px\rConfidence Radius: "
                       "%5px\rCalibration: %6")
            .arg(w)
            .arg(h)
            .arg(QString::number(cx, 'g', 6), QString::number(cy, 'g', 6), QString::number(radius, 'g', 6),
                state));
    const QRectF bounds = text->boundingRect();
    // The group's origin is the lower right corner of the picture, so the offset puts the text's
    // box 5 units inside it: a width of 200 gives x = -205.
    text->setPos(-5 - bounds.width(), -5 - bounds.height());
    scene.addItem(group);
    scene.invalidate(scene.sceneRect(), QGraphicsScene::AllLayers);
}

void DlgCameraSettings::showPicture()
{
    // The scene must have the picture's size first, because the fit reads the scene rectangle. The
    // fit changes the zoom, so the scene is built a second time for the label scale.
    updateScene();
    if (ui->tb_autoFit->isChecked()) {
        ui->graphics_view->fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
        updateScene();
    }
}

void DlgCameraSettings::buttonPressedButtonSnap()
{
    if (!camera)
        return;
    pixmap = QPixmap::fromImage(camera->snap());
    showPicture();
}

void DlgCameraSettings::liveViewUpdate(const QImage& image)
{
    pixmap = QPixmap::fromImage(image);
    showPicture();
}

void DlgCameraSettings::fitGraphicsView()
{
    ui->graphics_view->fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
    updateScene();
}

void DlgCameraSettings::on_tb_autoFit_clicked(bool checked)
{
    if (checked)
        fitGraphicsView();
}

void DlgCameraSettings::on_tb_plus_clicked()
{
    // Otherwise the next picture or resize would fit the view again and undo the chosen zoom.
    ui->tb_autoFit->setChecked(false);
    const double m = ui->graphics_view->transform().m11();
    // Doubles up to a limit of 4: 1.5 becomes 3, and 3 becomes 4 rather than 6. At the limit the
    // transform is reset first, because scale() multiplies what is there.
    if (2 * m <= 4) {
        ui->graphics_view->scale(2, 2);
    } else {
        ui->graphics_view->setTransform(QTransform());
        ui->graphics_view->scale(4, 4);
    }
    updateScene();
}

void DlgCameraSettings::on_tb_minus_clicked()
{
    ui->tb_autoFit->setChecked(false);
    const double m = ui->graphics_view->transform().m11();
    // Halves down to 0.03125: 0.05 would become 0.025 and is set to the limit instead.
    if (m / 2 >= 0.03125) {
        ui->graphics_view->scale(0.5, 0.5);
    } else {
        ui->graphics_view->setTransform(QTransform());
        ui->graphics_view->scale(0.03125, 0.03125);
    }
    updateScene();
}

void DlgCameraSettings::on_tb_100_clicked()
{
    ui->graphics_view->setTransform(QTransform());
    ui->tb_autoFit->setChecked(false);
    updateScene();
}

void DlgCameraSettings::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (ui && ui->tb_autoFit && ui->tb_autoFit->isChecked()) {
        ui->graphics_view->fitInView(scene.sceneRect(), Qt::KeepAspectRatio);
        updateScene();
    }
}

void DlgCameraSettings::onLensEdited()
{
    updateScene();
}
