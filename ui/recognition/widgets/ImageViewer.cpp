/*
 * Loads image files into numbered layers and draws the layer chosen in the box, with a cross on
 * each point. Zooming, fitting and a successful load all end in updateScene(), which rebuilds the
 * scene from nothing, so the crosses are made for the view's current scale. The pixmap last drawn
 * is kept and used again until another layer is chosen or that layer's image is replaced.
 */
#include "ui/recognition/widgets/ImageViewer.h"

#include "ui/recognition/widgets/PictureViewZoom.h"
#include "ui_ImageViewer.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImageReader>

ImageViewer::ImageViewer(QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ImageViewer>())
    , scene(new QGraphicsScene(this))
{
    ui->setupUi(this);
    setWindowFlags(
        Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    ui->graphicsView->setScene(scene);
    setLayerCount(1);
}

ImageViewer::~ImageViewer() = default;

void ImageViewer::setLayerCount(int count)
{
    // Layers that survive keep their images. The list reaches its final length before the box is
    // refilled, so no entry of the box points past it.
    count = std::max(count, 0);
    currentPixmapLayer = -1;
    while (layers.size() > count)
        layers.removeLast();
    while (layers.size() < count)
        layers.append(QImage());
    ui->cb_layer->clear();
    for (int i = 0; i < count; ++i)
        ui->cb_layer->addItem(QString::number(i));
    ui->cb_layer->setVisible(count > 1);
}

bool ImageViewer::loadFile(QString path, int layer)
{
    if (layer < 0 || layer >= layers.size())
        return false;
    QImage image;
    if (!image.load(path))
        return false;
    layers[layer] = image;
    // The index alone would still match, and updateScene() would go on drawing the old image.
    if (layer == currentPixmapLayer)
        currentPixmapLayer = -1;
    updateScene();
    return true;
}

void ImageViewer::updateUI() { }

void ImageViewer::on_tb_100_clicked()
{
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::oneToOne(ui->graphicsView);
    updateScene();
}

void ImageViewer::on_tb_zoom_in_clicked()
{
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::zoomIn(ui->graphicsView);
    updateScene();
}

void ImageViewer::on_tb_zoom_out_clicked()
{
    ui->tb_auto_resize->setChecked(false);
    PictureViewZoom::zoomOut(ui->graphicsView);
    updateScene();
}

void ImageViewer::on_tb_auto_resize_clicked(bool checked)
{
    if (checked)
        fitGraphicsView();
}

void ImageViewer::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    if (ui->tb_auto_resize->isChecked())
        fitGraphicsView();
}

void ImageViewer::fitGraphicsView()
{
    PictureViewZoom::fit(ui->graphicsView);
    updateScene();
}

void ImageViewer::updateScene()
{
    scene->clear();
    // An empty box reports -1, which as unsigned is larger than any layer count, so the one
    // comparison below catches it too.
    const auto index = unsigned(ui->cb_layer->currentIndex());
    if (index >= unsigned(layers.size()))
        return;
    if (int(index) != currentPixmapLayer) {
        currentPixmap = QPixmap::fromImage(layers[int(index)]);
        currentPixmapLayer = int(index);
    }
    scene->addPixmap(currentPixmap);
    scene->setSceneRect(0, 0, currentPixmap.width(), currentPixmap.height());
    const float s = PictureViewZoom::scale(ui->graphicsView);
    for (const QPointF& point : points)
        PictureViewZoom::addCross(scene, point, s);
    ui->graphicsView->update();
}
