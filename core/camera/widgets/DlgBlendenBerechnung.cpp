/*
 * Works out the near and far limit of sharpness from the entered f-number and focus distance and
 * the focal length and dxp of the shared calibration, and shows both when the button is pressed.
 */
#include "DlgBlendenBerechnung.h"

#include "core/camera/CameraCalibration.h"

#include "ui_DlgBlendenBerechnung.h"

#include <QLocale>

#include <cmath>

DlgBlendenBerechnung::DlgBlendenBerechnung(std::shared_ptr<CameraCalibration> calibration, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DlgBlendenBerechnung)
    , calibration(std::move(calibration))
{
    ui->setupUi(this);
}

DlgBlendenBerechnung::~DlgBlendenBerechnung() = default;

void DlgBlendenBerechnung::on_pushButton_clicked()
{
    const double n = ui->sb_blende->value();
    const double s = ui->sb_distance->value();
    const double f = std::abs(calibration->getFocalLength());
    const double c = calibration->camParam.dxp;
    // With f 10, n 2 and c 0.005, h is 10000; a distance s of 1000 then gives limits of about
    // 909.8 and 1110.
    const double h = f * f / (n * c);
    const double nearLimit = s / ((s - f) / (h - f) + 1.0);
    // Beyond the hyperfocal distance (or without an answer to the comparison) everything is sharp.
    const double farLimit = s < h ? s / ((f - s) / (h - f) + 1.0) : 1e8;
    ui->le_nearpoint->setText(QString("%1").arg(nearLimit, 0, 'g', QLocale::FloatingPointShortest));
    ui->le_farpoint->setText(QString("%1").arg(farLimit, 0, 'g', QLocale::FloatingPointShortest));
}
