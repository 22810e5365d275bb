#pragma once

#include <QPointF>

class QGraphicsScene;
class QGraphicsView;

// The zoom tools every picture view of the recognition dialogs shares; the dialogs untick their own
// fit button and redraw afterwards, because their marks keep a constant screen size.
namespace PictureViewZoom {

// The view's horizontal scale (m11), in single precision as the zoom steps compare it.
float scale(const QGraphicsView* view);

void zoomIn(QGraphicsView* view);
void zoomOut(QGraphicsView* view);
void oneToOne(QGraphicsView* view);
// Fits the scene rectangle into the view widget, keeping its aspect ratio.
void fit(QGraphicsView* view);

// A 9 screen pixel cross centred on the middle of picture pixel `pixel`, for a view of scale `scale`.
void addCross(QGraphicsScene* scene, const QPointF& pixel, float scale);

} // namespace PictureViewZoom
