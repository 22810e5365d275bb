#pragma once

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QPen>

#include <memory>
#include <vector>

class CircularFadeout;
class Mapping;
class MappingData;
class RectangularFadeout;

// The outlines of many triangles, three corners each, drawn one after another with one pen and no fill:
// the same pixels as one polygon item per triangle in that order, without the scene's cost per item
// (index, sorting, a style option each), which dominates for meshes of 100,000 triangles.
class TriangleOutlinesItem : public QGraphicsItem
{
public:
    enum { Type = UserType + 541 };

    // corners: three per triangle, in scene units of the item's parent (a trailing incomplete
    // triangle is ignored).
    TriangleOutlinesItem(std::vector<QPointF> corners, const QPen& pen, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    int type() const override { return Type; }

    const std::vector<QPointF>& corners() const { return points; }
    const QPen& pen() const { return outline; }

private:
    std::vector<QPointF> points;
    QPen outline;
    QRectF bounds;
};

// The 2D view's scene: texture space drawn as width × height scene units (u across, v downwards), with
// the reference rectangle, fadeout shapes, a screen's UV layout and projectors' mapping records.
// Every pen is cosmetic (one device pixel whatever the zoom), solid, square-capped and bevel-joined.
class MappingScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit MappingScene(QObject* parent = nullptr);

    // The rectangle (0, 0, width, height), black outline over a translucent black fill, with the
    // labels of its corners (0, 0) and (1, 1).
    void addReferenceRect(int width, int height);
    // One projector's record at z 2: grid points coloured by their there-and-back error (blue exact,
    // red at 0.01 texture units or more). style 0 draws the points, 1 a grey grid, 2 a grid coloured by
    // the errors with row 0 red and column 0 green; showFrame adds the record's rectangle and its axes.
    void paintMappingData(
        std::shared_ptr<MappingData> data, bool showFrame, int style, int width, int height);
    // The screen's surface mesh in texture space, through its UV transform; nothing when every texture
    // coordinate is (0, 0).
    virtual void paintMapping(Mapping* mapping, int width, int height);
    // Start shape in white, stop shape in black, both unfilled.
    void addFadeout(CircularFadeout& fadeout, int width, int height);
    void addFadeout(RectangularFadeout& fadeout, int width, int height);

    // The pen every outline of the scene uses.
    static QPen scenePen(const QColor& colour);
    // Colour of a point whose there-and-back error is error texture units.
    static QColor errorColour(double error);
};
