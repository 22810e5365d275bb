/*
 * Turns the typed position and angles into one transform and hands it, with the ticked parts, to
 * world::transformWorld. Both buttons share one path and differ in the inverse flag alone;
 * valueChanged follows when the work is done, so listeners see the new state.
 */
#include "ui/screen/widgets/TransformWorld3dDialog.h"

#include "core/project/SorelProject.h"
#include "ui/screen/WorldTransform.h"

#include "ui_TransformWorld3dDialog.h"

#include <QCoreApplication>

TransformWorld3dDialog::TransformWorld3dDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::TransformWorld3dDialog)
{
    ui->setupUi(this);
    // Modeless and opened anew for every use: nobody else would delete it.
    setAttribute(Qt::WA_DeleteOnClose);
}

TransformWorld3dDialog::~TransformWorld3dDialog() = default;

void TransformWorld3dDialog::transformWorld(SorelProject* project, amath::Ctransform3D transform,
    bool inverse, bool referencePoints, bool calibrationData, bool cameraPositions, bool screen)
{
    world::transformWorld(
        project, transform, inverse, referencePoints, calibrationData, cameraPositions, screen);
}

void TransformWorld3dDialog::transformWorld(bool inverse)
{
    // Disabled first, because processEvents may deliver a waiting click, which would otherwise
    // start a second transformation inside this one. The event pass also lets the greyed state
    // show before the work blocks the GUI thread.
    setEnabled(false);
    QCoreApplication::processEvents();
    amath::Ctransform3D transform;
    transform.setPos(ui->sb_x->value(), ui->sb_y->value(), ui->sb_z->value());
    transform.setHeading(ui->sb_heading->value());
    transform.setPitch(ui->sb_pitch->value());
    transform.setBank(ui->sb_bank->value());
    // The QPointer gives null once the project is destroyed.
    transformWorld(project.data(), transform, inverse, ui->cb_reference->isChecked(),
        ui->cb_calibration->isChecked(), ui->cb_cameras->isChecked(), ui->cb_screen->isChecked());
    setEnabled(true);
    QCoreApplication::processEvents();
    emit valueChanged();
}

void TransformWorld3dDialog::on_pb_transform_clicked()
{
    transformWorld(false);
}

void TransformWorld3dDialog::on_pb_transformInv_clicked()
{
    transformWorld(true);
}
