#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>

#include <memory>

class QGraphicsScene;
class QResizeEvent;

namespace Ui {
class ImageViewer;
}

// A modal viewer of images of one scene shown one at a time ("layers"), with the points of `points`
// (layer pixels) marked by crosses of constant screen size. It only displays.
class ImageViewer : public QDialog
{
    Q_OBJECT

public:
    explicit ImageViewer(QWidget* parent = nullptr);
    ~ImageViewer() override;

    // Exactly `count` layers (new ones null) named "0" ... in the layer box, shown only for two or more.
    void setLayerCount(int count);
    // False, with the layer kept, when `layer` is out of range or the file is no readable image.
    bool loadFile(QString path, int layer);

    QList<QPointF> points;

public slots:
    void updateUI();
    void on_tb_100_clicked();
    void on_tb_zoom_in_clicked();
    void on_tb_zoom_out_clicked();
    void on_tb_auto_resize_clicked(bool checked);
    void resizeEvent(QResizeEvent* event) override;
    void fitGraphicsView();
    void updateScene();

private:
    std::unique_ptr<Ui::ImageViewer> ui;
    QGraphicsScene* scene;
    QList<QImage> layers;
    QPixmap currentPixmap;
    int currentPixmapLayer = -1; // the layer currentPixmap was made from, so zooms and resizes reuse it
};
