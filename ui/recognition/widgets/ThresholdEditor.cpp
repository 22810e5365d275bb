/*
 * Lets the user pick a binarisation threshold while looking at its result, and stores it as an
 * override in the capture folder. The caller gives the folder and the two images and then asks for
 * the first computation. From then on a new threshold replaces all layers and redraws the chosen
 * one. Nothing is written to the folder before the dialog is accepted.
 */
#include "ui/recognition/widgets/ThresholdEditor.h"

#include "core/project/Logging.h"
#include "core/structuredlight/Imaging.h"
#include "ui/recognition/ThresholdOverride.h"
#include "ui/recognition/widgets/PictureViewZoom.h"
#include "ui_ThresholdEditor.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>

namespace {
constexpr int kLayerCount = 4;
}

ThresholdEditor::ThresholdEditor(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ThresholdEditor>())
    , scene(new QGraphicsScene(this))
{
    ui->setupUi(this);
    setWindowFlags(
        Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    ui->graphicsView->setScene(scene);
    // Four empty layers, so that drawing before the first computation finds a valid index and just
    // shows nothing.
    layers.setLayers(std::vector<cv::Mat>(kLayerCount));
    {
        // Filling the box changes its current index; the blocker keeps those signals from reaching
        // anyone until the box is complete.
        const QSignalBlocker blocker(ui->cb_layer);
        ui->cb_layer->clear();
        ui->cb_layer->addItems({ tr("White"), tr("Black"), tr("Average"), tr("Binary") });
        ui->cb_layer->setCurrentIndex(0);
    }
    ui->cb_layer->show();
}

ThresholdEditor::~ThresholdEditor() = default;

void ThresholdEditor::setThreshold(int threshold)
{
    ui->hs_threshold->setValue(threshold);
}

void ThresholdEditor::setPath(QString captureFolder)
{
    folder = captureFolder;
    // Without an override the slider is disabled but keeps its value, so a threshold set earlier
    // with setThreshold() stays visible.
    const std::optional<int> threshold = thresholdOverride::read(folder);
    ui->cb_useTresh->setChecked(threshold.has_value());
    ui->hs_threshold->setEnabled(threshold.has_value());
    if (threshold)
        ui->hs_threshold->setValue(*threshold);
}

void ThresholdEditor::accept()
{
    // Without a folder there is no capture to keep an override for.
    if (!folder.isEmpty()) {
        const QString file = thresholdOverride::filePath(folder);
        if (ui->cb_useTresh->isChecked()) {
            // A failed write or removal is only logged; the dialog still closes as accepted.
            if (!thresholdOverride::write(folder, ui->hs_threshold->value()))
                qCWarning(lcUi).noquote() << QStringLiteral("Could not write %1").arg(file);
        } else if (!thresholdOverride::remove(folder)) {
            qCWarning(lcUi).noquote() << QStringLiteral("Could not remove %1").arg(file);
        }
    }
    QDialog::accept();
}

void ThresholdEditor::updateUI() { }

void ThresholdEditor::on_tb_100_clicked()
{
    // setChecked() does not emit clicked(), so the fit handler does not run, and later resizes
    // leave the chosen scale alone.
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::oneToOne(ui->graphicsView);
    updateScene();
}

void ThresholdEditor::on_tb_zoom_in_clicked()
{
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::zoomIn(ui->graphicsView);
    updateScene();
}

void ThresholdEditor::on_tb_zoom_out_clicked()
{
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::zoomOut(ui->graphicsView);
    updateScene();
}

void ThresholdEditor::on_tb_auto_resize_clicked(bool checked)
{
    if (checked)
        fitGraphicsView();
}

void ThresholdEditor::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (ui->tb_auto_resize->isChecked())
        fitGraphicsView();
}

void ThresholdEditor::fitGraphicsView()
{
    PictureViewZoom::fit(ui->graphicsView);
    updateScene();
}

void ThresholdEditor::updateScene()
{
    scene->clear();
    // The index -1 of a box without a selection turns into a huge unsigned number and fails the
    // range test.
    const auto index = unsigned(ui->cb_layer->currentIndex());
    if (index < unsigned(kLayerCount)) {
        const QPixmap pixmap = layers.pixmap(index);
        scene->addPixmap(pixmap);
        scene->setSceneRect(0, 0, pixmap.width(), pixmap.height());
    }
    ui->graphicsView->update();
}

void ThresholdEditor::changedThresh()
{
    const int threshold = ui->hs_threshold->value();
    // The slider can move before the caller has assigned the images, for instance through
    // setPath(); there is nothing to binarise then.
    if (whiteImage.empty() || blackImage.empty())
        return;
    const cv::Mat binary = Imaging::binarization(threshold, whiteImage, blackImage, averageImage);
    // Must follow the binarisation, which receives averageImage as its last argument. Replacing
    // the layers also drops their cached pixmaps, and only the layer on show is converted again.
    layers.setLayers({ whiteImage, blackImage, averageImage, binary });
    updateScene();
}
