#pragma once

#include <QGraphicsRectItem>
#include <QPolygonF>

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

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
};
