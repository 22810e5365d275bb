/*
 * Edits a projector's detection parameters and tries them out on a test picture. The constructor
 * copies the parameters into the form; a search or accept() copies them back and announces the
 * change. A search also fills the dots and picture layers, from which updateScene() redraws
 * everything, as it must after each zoom because the markings are sized by the view's scale. The
 * updating flag is shared by the copying methods and the radius handlers, so that a field set by
 * code does not start another copy. Without a projector the form stays usable, but nothing is
 * read, stored or searched.
 */
#include "ui/recognition/widgets/DlgRecognizeSettings.h"

#include "core/project/Logging.h"
#include "core/workflow/Cprojector_base.h"
#include "ui/recognition/widgets/PictureViewZoom.h"
#include "ui_DlgRecognizeSettings.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QScopedValueRollback>
#include <QTemporaryDir>

#include <algorithm>

namespace {

const QColor kMarkColour(255, 128, 0);

} // namespace

DlgRecognizeSettings::DlgRecognizeSettings(Cprojector_base* projector, bool searchEnabled, bool tarvik,
    QWidget* parent, unsigned int calibrationMode)
    : QDialog(parent, Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
    , ui(std::make_unique<Ui::DlgRecognizeSettings>())
    , projector(projector)
    , scene(new QGraphicsScene(this))
    , tarvik(tarvik)
    , calibrationMode(calibrationMode)
{
    ui->setupUi(this);
    // Hidden but still in use: getProjectorParams() and setProjectorParams() carry the edge
    // threshold and compactness through these boxes.
    for (QWidget* hidden :
        std::initializer_list<QWidget*> { ui->label_edgeThresh, ui->sb_edgeThresh, ui->label_Q, ui->sb_Q })
        hidden->hide();
    ui->graphicsView->setScene(scene);
    scene->setSceneRect(0, 0, 640, 480);
    if (ui->tb_autoFit->isChecked())
        fitGraphicsView();
    ui->pb_search->setEnabled(searchEnabled);
    getProjectorParams();
}

// Defined here because the unique_ptr needs the complete Ui class, which this file includes, to
// delete the form.
DlgRecognizeSettings::~DlgRecognizeSettings() = default;

void DlgRecognizeSettings::getProjectorParams()
{
    if (updating || !projector)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    const detectionParameter& d = projector->detection;
    // The radius is unsigned: 4294967295 would turn into -1 as an int, so it is capped at
    // 2147483647 first, and the spin box then applies its own range.
    ui->sb_object_min->setValue(int(std::min<uint32_t>(d.minRadius, uint32_t(INT32_MAX))));
    ui->sb_object_max->setValue(d.maxRadius);
    ui->sb_thresh->setValue(d.binThreshold);
    ui->sb_edgeThresh->setValue(d.edgeThreshold);
    ui->sb_brightness_dynamic->setValue(d.dynamicBrightness);
    ui->sb_Q->setValue(d.compactness);
}

// Leaves out the dynamic brightness, which changeDynamicBrightness() stores by itself.
void DlgRecognizeSettings::setProjectorParams()
{
    if (updating || !projector)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    detectionParameter& d = projector->detection;
    d.minRadius = uint32_t(ui->sb_object_min->value());
    d.maxRadius = ui->sb_object_max->value();
    d.binThreshold = ui->sb_thresh->value();
    d.edgeThreshold = ui->sb_edgeThresh->value();
    d.compactness = ui->sb_Q->value();
    // Sent while the flag is still set, so a listener that calls updateUI() directly cannot reload
    // the form in the middle of storing it.
    emit projector->settingsChanged();
}

void DlgRecognizeSettings::updateUI()
{
    getProjectorParams();
}

void DlgRecognizeSettings::fitGraphicsView()
{
    PictureViewZoom::fit(ui->graphicsView);
    // The fit changes the view's scale, so the markings have to be rebuilt for it.
    updateScene();
}

void DlgRecognizeSettings::updateScene()
{
    scene->clear();
    if (layers.count() == 0)
        return;
    const QSize size = layers.size(0);
    // With no layer chosen the index -1 becomes the largest unsigned value and fails the test
    // below; the dots and circles are then drawn without a picture.
    const auto index = unsigned(ui->cb_layer->currentIndex());
    if (index < layers.count())
        scene->addPixmap(layers.pixmap(index));
    scene->setSceneRect(0, 0, size.width(), size.height());

    const float s = PictureViewZoom::scale(ui->graphicsView);
    for (const QPointF& dot : dots)
        PictureViewZoom::addCross(scene, dot, s);

    // The reference circles keep 50 screen pixels from the lower right corner at any zoom.
    const int rmin = ui->sb_object_min->value();
    const int rmax = ui->sb_object_max->value();
    // With a 640 x 480 picture, rmax = 30 and s = 0.5, c is 100 and the centre (510, 350). The
    // larger circle ends at x = 540, 100 scene units or 50 screen pixels from the right edge.
    const float c = 50.0f / s;
    const int x = int(float(size.width()) - float(rmax) - c);
    const int y = int(float(size.height()) - float(rmax) - c);
    // Width 0 makes the pen cosmetic, one pixel wide at any zoom.
    QPen pen(kMarkColour, 0);
    for (int r : { rmin, rmax })
        scene->addEllipse(x - r, y - r, 2 * r, 2 * r, pen, Qt::NoBrush);
    const std::pair<const char*, int> labels[] = { { "min", rmin }, { "max", rmax } };
    for (const auto& label : labels) {
        auto* text = new QGraphicsTextItem(QString::fromLatin1(label.first));
        text->setDefaultTextColor(kMarkColour);
        auto* group = new QGraphicsItemGroup;
        // addToGroup() keeps an item's scene position, so the text joins while the group is still
        // unmoved and unscaled; later, it would be given a transform that cancels the group's.
        group->addToGroup(text);
        // 0.707 is about the cosine of 45 degrees, which puts the label's corner on its circle at
        // the lower right: a radius of 30 gives an offset of about 21.
        group->setPos(x + 0.707 * label.second, y + 0.707 * label.second);
        group->setScale(1.0 / s);
        scene->addItem(group);
    }
    ui->graphicsView->update();
}

void DlgRecognizeSettings::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (ui->tb_autoFit->isChecked())
        fitGraphicsView();
}

void DlgRecognizeSettings::changeDynamicBrightness()
{
    if (!projector)
        return;
    // Stored at once, without waiting for a search or accept().
    projector->detection.dynamicBrightness = ui->sb_brightness_dynamic->value();
    emit projector->settingsChanged();
}

void DlgRecognizeSettings::on_tb_plus_clicked()
{
    // With auto fit left on, the next resize would undo the zoom. setChecked() does not emit
    // clicked, so on_tb_autoFit_clicked() is not run by this.
    ui->tb_autoFit->setChecked(false);
    PictureViewZoom::zoomIn(ui->graphicsView);
    updateScene();
}

void DlgRecognizeSettings::on_tb_minus_clicked()
{
    ui->tb_autoFit->setChecked(false);
    PictureViewZoom::zoomOut(ui->graphicsView);
    updateScene();
}

void DlgRecognizeSettings::on_tb_100_clicked()
{
    PictureViewZoom::oneToOne(ui->graphicsView);
    ui->tb_autoFit->setChecked(false);
    updateScene();
}

void DlgRecognizeSettings::on_tb_autoFit_clicked(bool checked)
{
    if (checked)
        fitGraphicsView();
}

void DlgRecognizeSettings::on_pb_search_clicked()
{
    if (!projector)
        return;
    // The test runs on the projector's own parameters, so the form has to be stored before it.
    setProjectorParams();
    // The previous search's folder goes now, so at most one is on disk while the dialog lives.
    searchFolder.reset();
    searchFolder = std::make_unique<QTemporaryDir>();
    // On failure the dots and layers of the previous search stay as they are.
    if (!searchFolder->isValid()) {
        qCWarning(lcUi).noquote() << QStringLiteral("No private folder for the recognition test: %1")
                                         .arg(searchFolder->errorString());
        searchFolder.reset();
        return;
    }
    std::vector<cv::Vec2d> points;
    std::vector<cv::Mat> images;
    projector->testImage(searchFolder->path(), points, images, tarvik, calibrationMode);
    dots.clear();
    for (const cv::Vec2d& p : points)
        dots.emplace_back(float(p[0]), float(p[1]));
    layers.setLayers(std::move(images));
    // Sets the scene to the new picture's size before the view is fitted; fitGraphicsView() then
    // draws once more at the final scale.
    updateScene();
    if (ui->tb_autoFit->isChecked())
        fitGraphicsView();
}

void DlgRecognizeSettings::accept()
{
    setProjectorParams();
    QDialog::accept();
}

void DlgRecognizeSettings::on_sb_object_min_editingFinished()
{
    if (updating)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    // Keeps the radii at least 10 apart by raising the maximum, as far as its box's range allows:
    // a minimum of 40 with a maximum of 45 gives 50.
    ui->sb_object_max->setValue(std::max(ui->sb_object_max->value(), ui->sb_object_min->value() + 10));
}

void DlgRecognizeSettings::on_sb_object_max_editingFinished()
{
    if (updating)
        return;
    const QScopedValueRollback<bool> guard(updating, true);
    // The counterpart lowers the minimum instead, so the value just typed stays: a maximum of 30
    // with a minimum of 25 gives 20.
    ui->sb_object_min->setValue(std::min(ui->sb_object_min->value(), ui->sb_object_max->value() - 10));
}
