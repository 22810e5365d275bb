#pragma once

#include <QGraphicsScene>

// The scene of the dot-mask editor; dragged() follows every mouse move over it, so that the projector's
// cross-hair and selection rectangle keep up with the mouse.
class MaskEditGraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    using QGraphicsScene::QGraphicsScene;

signals:
    void dragged();

protected:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
};
