#pragma once

#include "ui/recognition/widgets/LayerPixmaps.h"

#include <QDialog>
#include <QPointF>

#include <memory>
#include <vector>

class Cprojector_base;
class QGraphicsScene;
class QResizeEvent;
class QTemporaryDir;

namespace Ui {
class DlgRecognizeSettings;
}

// The modal dot-recognition settings of one projector's capture object, with a test search that
// shows the detection's images and dots. The values live in the capture object (not owned): the
// dynamic brightness is written on every change, the others on OK and before a test search.
class DlgRecognizeSettings : public QDialog
{
    Q_OBJECT

public:
    DlgRecognizeSettings(Cprojector_base* projector, bool searchEnabled, bool tarvik, QWidget* parent,
        unsigned int calibrationMode);
    ~DlgRecognizeSettings() override;

    void getProjectorParams();

public slots:
    void updateUI();
    void fitGraphicsView();
    void updateScene();
    void resizeEvent(QResizeEvent* event) override;
    void changeDynamicBrightness();
    void on_tb_plus_clicked();
    void on_tb_minus_clicked();
    void on_tb_100_clicked();
    void on_tb_autoFit_clicked(bool checked);
    void on_pb_search_clicked();
    void accept() override;
    void on_sb_object_min_editingFinished();
    void on_sb_object_max_editingFinished();

private:
    void setProjectorParams();

    std::unique_ptr<Ui::DlgRecognizeSettings> ui;
    Cprojector_base* projector;
    QGraphicsScene* scene;
    LayerPixmaps layers;
    std::vector<QPointF> dots; // camera pixels of the last test search
    bool tarvik;
    unsigned int calibrationMode;
    bool updating = false; // reading into the form and writing back must not feed each other
    // The detector writes its debug images under fixed names: each search gets a folder of its own.
    std::unique_ptr<QTemporaryDir> searchFolder;
};
