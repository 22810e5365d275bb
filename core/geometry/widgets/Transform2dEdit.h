#pragma once

#include "core/geometry/Ctransform2D.h"

#include <QWidget>

#include <memory>

namespace Ui {
class Transform2dEdit;
}

// Spin boxes for the position, rotation (degrees), scale and pivot of a 2D transform. It holds no
// transform: the owner fills the boxes and reads them back on editingFinished().
class Transform2dEdit : public QWidget
{
    Q_OBJECT

public:
    explicit Transform2dEdit(QWidget* parent = nullptr);
    ~Transform2dEdit() override;

    // All seven boxes from the transform.
    void showTransform(const amath::Ctransform2D& transform);
    // Position, pivot, scale and rotation from the boxes, in this order, into the transform.
    void applyTo(amath::Ctransform2D& transform) const;
    // Hides rotation and pivot with their captions and takes the stretch from their columns.
    void keepPositionAndScale();
    void showPositionAndScale(const amath::Ctransform2D& transform);
    // The transform with position and scale from the boxes, pivot and rotation from current.
    amath::Ctransform2D readPositionAndScale(const amath::Ctransform2D& current) const;

signals:
    // The user finished editing one of the seven boxes (also without a change).
    void editingFinished();

private slots:
    void onUiEditingFinished();

private:
    std::unique_ptr<Ui::Transform2dEdit> ui;
};
