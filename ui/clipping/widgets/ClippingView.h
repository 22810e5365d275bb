#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QPixmap>

class ManipulatablePolygonItem;

// The drawing surface of the clipping editor: a view on a ClippingScene whose tool the window picks.
// Tools: 1 edit items, 2 add circle, 3 add rectangle, 4 add polygon, 5 edit points, 6 add point,
// 7 remove point; any other value behaves as a plain view. The members are public: the window sets them.
// GUI thread only.
class ClippingView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit ClippingView(QWidget* parent = nullptr);
    ~ClippingView() override;

    int tool;
    // Colour of the shapes the view creates.
    QColor shapeColor;
    // Vertex of the selected polygon; -1 for none. Not kept within the vertex count: each use checks it.
    int selectedPoint;
    // Drawn over the shapes, stretched over the scene's 1000 x 1000 units; null for none.
    QPixmap referenceImage;
    float referenceOpacity;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    // The one selected item when it is a polygon, else null.
    ManipulatablePolygonItem* selectedPolygon() const;
    // The polygon's vertices in viewport pixels.
    QPolygonF viewPolygon(const ManipulatablePolygonItem* polygon) const;
    // The last vertex within a Manhattan distance below 10 pixels of pos, or -1.
    int vertexAt(const ManipulatablePolygonItem* polygon, const QPoint& pos) const;
    void moveSelectedPoint(ManipulatablePolygonItem* polygon, const QPointF& itemPoint);
};
