#pragma once

#include <QGraphicsEllipseItem>
#include <QPolygonF>

class RemoteProjector;
namespace math {
class Interpolation;
}

// A clip ellipse inscribed in its rect(); middle and right drags resize it (see ClipShapeDrag.h),
// left drags move it.
class EditableEllipseItem : public QGraphicsEllipseItem
{
public:
    enum { Type = UserType + 2 };

    explicit EditableEllipseItem(const QRectF& rect, QGraphicsItem* parent = nullptr);
    ~EditableEllipseItem() override;

    int type() const override { return Type; }

    // 32 points on the ellipse in item coordinates, starting at the bottom centre (y grows downwards)
    // and running through the right end (point 8), the top centre (16) and the left end (24).
    QPolygonF polygon() const;

    // Fills the outline on the output, the shape space stretched over its pixels.
    virtual void drawRemote(RemoteProjector& output);
    // Fills the outline through warp (normalised shape space to normalised output); points where the
    // inverse does not lead back are left out.
    virtual void drawRemote(RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse);

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
};
