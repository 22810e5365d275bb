/*
 * Builds the marker picture as graphics items and turns mouse input into signals. drawMarkers()
 * empties the scene and rebuilds it in layers: the stretched picture at the bottom, then the
 * marker groups, measured crosses, reprojection circles and picture time. No drawing state is kept
 * between calls, so a changed marker, zoom or option shows only after another call.
 * replacePicture() swaps just the pixmap and leaves the markings alone; it needs an earlier
 * drawMarkers() for the item it looks up.
 */
#include "CposFinderGraphicsScene.h"

#include "core/structuredlight/Marker.h"
#include "ui/recognition/FinderLabels.h"

#include <QBrush>
#include <QGraphicsItemGroup>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QPen>

#include <cmath>

namespace {

const QColor kShapeGrey(192, 192, 192);
const QColor kOrange(255, 128, 0);
// Alpha 64 of 255 is about a quarter opaque, so the picture shows through behind the text.
const QColor kLabelBox(0, 0, 0, 64);

// Group content is in screen pixels: the group undoes the view's scale s. Children are parented, not
// added with addToGroup, which would keep their scene positions.
QGraphicsItemGroup* markingGroup(QGraphicsScene& scene, double x, double y, float s)
{
    auto* group = new QGraphicsItemGroup;
    // Half a pixel moves the origin from the pixel's corner to its centre. With s = 2 the group
    // scales by 0.5, so a cross arm of 5 covers 2.5 scene units, which is 5 pixels on the screen
    // again.
    group->setPos(x + 0.5, y + 0.5);
    group->setScale(1.0 / s);
    group->setZValue(1);
    scene.addItem(group);
    return group;
}

void addLine(QGraphicsItemGroup* group, const QLineF& line, const QPen& pen)
{
    auto* item = new QGraphicsLineItem(line);
    item->setPen(pen);
    item->setParentItem(group);
}

void addCross(QGraphicsItemGroup* group, double half, const QPen& pen)
{
    addLine(group, QLineF(-half, 0.0, half, 0.0), pen);
    addLine(group, QLineF(0.0, -half, 0.0, half), pen);
}

// White text on a faint black box two pixels larger on every side.
void addBoxedLabel(QGraphicsItemGroup* group, const QString& text, const QPointF& at)
{
    auto* label = new QGraphicsSimpleTextItem(text);
    label->setBrush(Qt::white);
    label->setPos(at);
    auto* box = new QGraphicsRectItem(label->boundingRect().adjusted(-2, -2, 2, 2));
    box->setPen(QPen(kLabelBox));
    box->setBrush(kLabelBox);
    box->setPos(at);
    // Siblings of equal z value stack in insertion order, so the box gets its parent before the
    // label to lie behind the text.
    box->setParentItem(group);
    label->setParentItem(group);
}

bool hasNaN(double x, double y)
{
    return std::isnan(x) || std::isnan(y);
}

// A 2048 x 1536 picture on a 1024 x 768 model gets the factor 0.5 on both axes. A null picture has
// no size to divide by and keeps the identity.
QTransform pictureScale(const QPixmap& picture, const QSizeF& modelSize)
{
    if (picture.isNull())
        return QTransform();
    return QTransform::fromScale(modelSize.width() / picture.width(), modelSize.height() / picture.height());
}

} // namespace

CposFinderGraphicsScene::CposFinderGraphicsScene(QObject* parent)
    : QGraphicsScene(parent)
{
}

void CposFinderGraphicsScene::drawMarkers(const std::map<int, Marker>& markers, const Drawing& drawing)
{
    // Deletes the old items and the selection with them, so no item pointer may be kept across a
    // call.
    clear();
    auto* picture = addPixmap(drawing.picture);
    picture->setTransform(pictureScale(drawing.picture, drawing.modelSize));
    picture->setZValue(0);
    setSceneRect(QRectF(QPointF(0.0, 0.0), drawing.modelSize));
    // The groups are scaled by 1 / s, so a scale of zero or below counts as 1.
    const float s = drawing.viewScale > 0.0f ? drawing.viewScale : 1.0f;

    for (const auto& [id, marker] : markers) {
        if (!marker.flag)
            continue;
        QGraphicsItemGroup* group = markingGroup(*this, marker.x, marker.y, s);
        group->setFlag(QGraphicsItem::ItemIsMovable);
        group->setFlag(QGraphicsItem::ItemIsSelectable);
        group->setData(0, id);
        // These half extents place the label for type 0 and for types outside 1 to 7, which get a
        // label but no shape.
        double hw = 5.0;
        double hh = 5.0;
        if (marker.type == 0) {
            addCross(group, 5.0, QPen(kShapeGrey, 1.0));
        } else if (marker.type >= 1 && marker.type <= 7) {
            // Whole numbers keep the edges on pixel borders: sx = 7 gives hw = 3 and a shape from
            // -3.5 to 3.5 around the pixel's centre. The factor s below cancels the group's 1 / s,
            // so the shape zooms with the picture while its label does not.
            hw = int(marker.sx * 0.5);
            hh = int(marker.sy * 0.5);
            // The extent is in scene pixels, its corner at (x - hw, y - hh) of the scene.
            auto* shape = new QGraphicsRectItem(
                (-hw - 0.5) * s, (-hh - 0.5) * s, double(marker.sx) * s, double(marker.sy) * s);
            QPen pen(kShapeGrey, 0.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            pen.setCosmetic(true);
            shape->setPen(pen);
            shape->setBrush(Qt::NoBrush);
            shape->setParentItem(group);
        }
        addBoxedLabel(
            group, finder::markerLabel(marker, drawing.drawNames), QPointF(-hw * s, -hh * s - 20.0));
    }

    for (const auto& [id, marker] : markers) {
        if (!marker.flag || hasNaN(marker.mx, marker.my))
            continue;
        // A group of its own, not a child of the marker's group, so the cross stays at the
        // measured place while the marker is dragged.
        addCross(markingGroup(*this, marker.mx, marker.my, s), 4.0, QPen(kOrange, 1.0));
    }

    if (drawing.showReprojection) {
        for (const auto& [id, marker] : markers) {
            // 0 on either axis means no reprojection.
            if (marker.reprojectedX == 0.0 || marker.reprojectedY == 0.0)
                continue;
            QGraphicsItemGroup* group = markingGroup(*this, marker.reprojectedX, marker.reprojectedY, s);
            group->setData(0, id);
            // A marked marker is selected through its own group above; an unmarked one has only
            // this circle to click.
            if (!marker.flag)
                group->setFlag(QGraphicsItem::ItemIsSelectable);
            auto* circle = new QGraphicsEllipseItem(-4.0, -4.0, 8.0, 8.0);
            circle->setPen(QPen(kOrange, 1.0));
            circle->setParentItem(group);
            auto* label = new QGraphicsSimpleTextItem(finder::reprojectionLabel(marker, drawing.drawNames));
            label->setBrush(kOrange);
            label->setPos(-4.0 * s, -4.0 * s - 20.0);
            label->setParentItem(group);
        }
    }

    if (drawing.pictureTime.isValid()) {
        // At the picture's own size, which differs from the scene's when the model's size does.
        auto* group = new QGraphicsItemGroup;
        group->setPos(drawing.picture.width(), drawing.picture.height());
        group->setScale(1.0 / s);
        group->setZValue(1);
        addItem(group);
        auto* time = new QGraphicsTextItem(drawing.pictureTime.toString(Qt::TextDate));
        time->setDefaultTextColor(kOrange);
        const QRectF bounds = time->boundingRect();
        // The group's origin is the picture's lower right corner, so the negative offsets pull the
        // text inside, 5 screen pixels from both edges.
        time->setPos(-bounds.right() - 5.0, -bounds.bottom() - 5.0);
        time->setParentItem(group);
    }
    update();
}

bool CposFinderGraphicsScene::replacePicture(const QPixmap& picture, const QSizeF& modelSize)
{
    // The list holds the children of groups too; the cast gives null for anything but a pixmap
    // item, and drawMarkers() adds just one of those.
    for (QGraphicsItem* item : items(Qt::DescendingOrder)) {
        if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item)) {
            pixmap->setPixmap(picture);
            pixmap->setTransform(pictureScale(picture, modelSize));
            return true;
        }
    }
    return false;
}

void CposFinderGraphicsScene::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mousePressEvent(event);
}

void CposFinderGraphicsScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsScene::mouseMoveEvent(event);
    // Sent after the base class has moved the items, so a directly connected receiver reads their
    // new positions. A drag that moves no item sends it too.
    if (event->buttons() & Qt::LeftButton)
        emit dragged();
}

void CposFinderGraphicsScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF at = event->scenePos();
    // Truncation fits the half pixel shift of the markings: a double click at 12.7 gives pixel 12,
    // which is drawn at 12.5. Clicks beside the picture are reported too, so a receiver can get
    // coordinates outside it.
    emit setMarker(int(at.x()), int(at.y()));
    QGraphicsScene::mouseDoubleClickEvent(event);
}
