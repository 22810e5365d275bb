#pragma once

#include <QGraphicsRectItem>
#include <QPolygonF>

class RemoteProjector;
namespace math {
class Interpolation;
}

// A clip rectangle; middle and right drags resize it (see ClipShapeDrag.h), left drags move it.
class EditableRectangleItem : public QGraphicsRectItem
{
public:
    enum { Type = UserType + 3 };

    explicit EditableRectangleItem(const QRectF& rect, QGraphicsItem* parent = nullptr);
    ~EditableRectangleItem() override;

    int type() const override { return Type; }

    // The corners (left, top), (right, top), (right, bottom), (left, bottom) in item coordinates.
    QPolygonF polygon() const;

    // Fills the outline on the output, the shape space stretched over its pixels.
    virtual void drawRemote(RemoteProjector& output);
    // Fills the outline through warp (normalised shape space to normalised output); points where the
    // inverse does not lead back are left out.
    virtual void drawRemote(RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse);

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
};
