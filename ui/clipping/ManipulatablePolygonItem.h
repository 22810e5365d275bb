#pragma once

#include <QGraphicsPolygonItem>

#include <vector>

class RemoteProjector;
namespace math {
class Interpolation;
}

// A clip polygon whose outline runs as a closed curve through its vertices; each vertex is a sharp
// corner (mode 0) or a smooth point (any other mode). Coordinates are item coordinates in the
// 1000 x 1000 shape space of a ClippingScene.
class ManipulatablePolygonItem : public QGraphicsPolygonItem
{
public:
    enum { Type = UserType + 1 };

    explicit ManipulatablePolygonItem(const QPolygonF& polygon, QGraphicsItem* parent = nullptr);
    ~ManipulatablePolygonItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF& point) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    // Extends the mode list with corners up to index when it is shorter; index may lie beyond the
    // last vertex and must not be negative.
    void setModeAt(int mode, int index);
    void setModes(std::vector<int> modes);
    // The mode list padded with corners or cut to the vertex count; the stored list stays as it is.
    std::vector<int> modes() const;

    // Fills the outline on the output, the shape space stretched over its pixels.
    virtual void drawRemote(RemoteProjector& output);
    // Fills the outline through warp (normalised shape space to normalised output); points where the
    // inverse does not lead back are left out.
    virtual void drawRemote(RemoteProjector& output, math::Interpolation* warp, math::Interpolation* inverse);

private:
    int modeOf(int vertex) const;

    std::vector<int> vertexModes;
};
