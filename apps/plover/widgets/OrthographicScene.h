#pragma once

#include <QGraphicsScene>
#include <QPointF>

// The top view of the mesh generator's points: a plain scene that also reports where the mouse
// pressed, double-clicked or dragged, in scene coordinates.
class OrthographicScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit OrthographicScene(QObject* parent = nullptr);

signals:
    void mousePressed(QPointF position);
    void mouseDoubleClicked(QPointF position);
    void mouseDragged(QPointF position);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
};
