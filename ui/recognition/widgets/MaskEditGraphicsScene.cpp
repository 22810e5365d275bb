/*
 * Signals a mouse move once the base scene has handled it.
 */
#include "MaskEditGraphicsScene.h"

void MaskEditGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
    emit dragged();
}
