#pragma once

#include "core/geometry/Ctransform3D.h"

#include <QDialog>
#include <QPointer>

#include <memory>

class SorelProject;

namespace Ui {
class TransformWorld3dDialog;
}

// The modeless dialog that moves and turns the whole project by a typed position (mm) and heading,
// pitch and bank (degrees), forward or inverse. It deletes itself when closed; the project is held
// weakly, so a dialog outliving its project does nothing.
class TransformWorld3dDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TransformWorld3dDialog(QWidget* parent = nullptr);
    ~TransformWorld3dDialog() override;

    // The one routine that moves a project rigidly; the three-point tools of the window call it too.
    static void transformWorld(SorelProject* project, amath::Ctransform3D transform, bool inverse,
        bool referencePoints, bool calibrationData, bool cameraPositions, bool screen);

    // Applies the fields' transform (its inverse when asked) to the ticked parts, then valueChanged().
    void transformWorld(bool inverse);

    QPointer<SorelProject> project;

signals:
    void valueChanged();

private slots:
    void on_pb_transform_clicked();
    void on_pb_transformInv_clicked();

private:
    std::unique_ptr<Ui::TransformWorld3dDialog> ui;
};
