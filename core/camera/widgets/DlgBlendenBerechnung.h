#pragma once

#include <QDialog>

#include <memory>

class CameraCalibration;

namespace Ui {
class DlgBlendenBerechnung;
}

// Depth of field of the selected camera's lens for an f-number and a focus distance, with one pixel
// as circle of confusion. Lengths are in the model's image units. Changes nothing.
class DlgBlendenBerechnung : public QDialog
{
    Q_OBJECT

public:
    explicit DlgBlendenBerechnung(std::shared_ptr<CameraCalibration> calibration, QWidget* parent = nullptr);
    ~DlgBlendenBerechnung() override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::DlgBlendenBerechnung> ui;
    std::shared_ptr<CameraCalibration> calibration;
};
