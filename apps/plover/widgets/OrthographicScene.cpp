/*
 * Reports presses, left-button drags and double clicks as signals in scene coordinates, then hands
 * each event to QGraphicsScene so that items still get their usual handling.
 */
#include "apps/plover/widgets/OrthographicScene.h"

#include <QGraphicsSceneMouseEvent>

OrthographicScene::OrthographicScene(QObject* parent)
    : QGraphicsScene(parent)
{
}

void OrthographicScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Directly connected receivers run before the base class changes selection or focus.
    emit mousePressed(event->scenePos());
    QGraphicsScene::mousePressEvent(event);
}

void OrthographicScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Hovering is no drag.
    if (event->buttons() & Qt::LeftButton)
        emit mouseDragged(event->scenePos());
    QGraphicsScene::mouseMoveEvent(event);
}

void OrthographicScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    emit mouseDoubleClicked(event->scenePos());
    QGraphicsScene::mouseDoubleClickEvent(event);
}
