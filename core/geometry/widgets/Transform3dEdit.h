#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Transform3dEdit;
}

// Spin boxes for the position (mm), heading, pitch, bank (degrees), scale and pivot (mm) of a 3D
// transform. It holds no transform: the owner fills the boxes and reads them back on
// editingFinished() or a field signal; values the owner sets emit only valueChanged().
class Transform3dEdit : public QWidget
{
    Q_OBJECT

public:
    explicit Transform3dEdit(QWidget* parent = nullptr);
    ~Transform3dEdit() override;

    amath::Avec3<double> getPosition() const;
    // Heading, pitch, bank in this order.
    amath::Avec3<double> getRotation() const;
    // For a camera pose, which has neither scale nor pivot: only position (2 decimals) and heading,
    // pitch, bank (4 decimals) are shown.
    void showPoseOnly();
    // Shows a pose: position and heading, pitch, bank; scale and pivot stay.
    void setPose(const amath::Avec3<double>& position, const amath::Avec3<double>& headingPitchBank);
    // All twelve boxes from the transform.
    void showTransform(const amath::Ctransform3D& transform);
    // Position, pivot, scale, heading, pitch and bank from the boxes, in this order, into the transform.
    void applyTo(amath::Ctransform3D& transform) const;
    // The scale and pivot columns (heading, labels, fields) go; the pose stays.
    void hideScaleAndPivot();

signals:
    // The user finished editing one of the twelve boxes (also without a change), after its field signal.
    void editingFinished();
    // Some box changed its value, by the user or by the owner.
    void valueChanged();
    void positionXEdited();
    void positionYEdited();
    void positionZEdited();
    void headingEdited();
    void pitchEdited();
    void bankEdited();
    void scaleXEdited();
    void scaleYEdited();
    void scaleZEdited();
    void pivotXEdited();
    void pivotYEdited();
    void pivotZEdited();

private slots:
    void onUiEditingFinished();
    void onUiValueChanged();

private:
    std::unique_ptr<Ui::Transform3dEdit> ui;
};
