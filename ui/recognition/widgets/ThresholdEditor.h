#pragma once

#include "ui/recognition/widgets/LayerPixmaps.h"

#include <QDialog>
#include <QString>

#include <opencv2/core/mat.hpp>

#include <memory>

class QGraphicsScene;
class QResizeEvent;

namespace Ui {
class ThresholdEditor;
}

// A modal editor of the binarisation threshold kept for one projector at one capture position. Every
// slider change binarises the position's dot image against its dark image and shows white, black,
// average and binary as layers; OK writes the override into the capture folder, or removes it when
// "use" is off. Cancel leaves the file as it was.
class ThresholdEditor : public QDialog
{
    Q_OBJECT

public:
    explicit ThresholdEditor(QWidget* parent = nullptr);
    ~ThresholdEditor() override;

    // The slider's value, -1 to 254; a change recomputes the layers.
    void setThreshold(int threshold);
    // The capture folder; presets "use" and the slider from its override, if it has a readable one.
    void setPath(QString folder);

    // The capture's dot and dark images, any depth and channel count; the caller then calls changedThresh().
    cv::Mat whiteImage;
    cv::Mat blackImage;

public slots:
    void accept() override;
    void updateUI();
    void on_tb_100_clicked();
    void on_tb_zoom_in_clicked();
    void on_tb_zoom_out_clicked();
    void on_tb_auto_resize_clicked(bool checked);
    void resizeEvent(QResizeEvent* event) override;
    void fitGraphicsView();
    void updateScene();
    void changedThresh();

private:
    std::unique_ptr<Ui::ThresholdEditor> ui;
    QGraphicsScene* scene;
    // White, black, average, binary; each made into a pixmap only when shown.
    LayerPixmaps layers;
    cv::Mat averageImage;
    QString folder;
};
