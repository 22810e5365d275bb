#pragma once

#include <QDialog>
#include <QGraphicsScene>
#include <QPixmap>

#include <memory>

class CalibratedCamera;

namespace Ui {
class DlgCameraSettings;
}

// Looks through a calibrated camera: its property editor, a snap button and the last picture in a
// zoomable view with an overlay from the camera model (crosshair through the optical centre,
// confidence circle, circles of equal field angle, a text block). Overlay labels keep their size on
// screen at every zoom. The camera is not owned.
class DlgCameraSettings : public QDialog
{
    Q_OBJECT

public:
    DlgCameraSettings(CalibratedCamera* camera, QWidget* parent = nullptr);
    ~DlgCameraSettings() override;

public slots:
    void buttonPressedButtonSnap();
    void fitGraphicsView();
    void updateScene();
    void resizeEvent(QResizeEvent* event) override;
    void on_tb_plus_clicked();
    void on_tb_minus_clicked();
    void on_tb_100_clicked();
    void on_tb_autoFit_clicked(bool checked);
    void onLensEdited();
    void liveViewUpdate(const QImage& image);

private:
    void showPicture();

    std::unique_ptr<Ui::DlgCameraSettings> ui;
    CalibratedCamera* camera;
    QGraphicsScene scene;
    QPixmap pixmap;
};
