/*
 * Keeps a panel of number fields and one clip shape in step. updateUI() copies the shape into the
 * fields, and the slots copy edited fields back into the shape. The slots hang on signals that
 * only user input raises, so filling the fields does not write to the shape. Position and polygon
 * vertex are each shown in Cartesian and polar form, and editing one form recalculates the other.
 * Everything works on currentItem and currentVertexIndex, which can change between calls, so each
 * slot checks them anew.
 */
#include "GraphicsItemEditor.h"

#include "ui_GraphicsItemEditor.h"

#include "core/geometry/MathConstants.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"

#include <QBrush>
#include <QGraphicsBlurEffect>

#include <cmath>

namespace {

constexpr double sceneUnits = 1000.0;

// Distance and angle of (x, y) around the origin; the angle runs from +y towards +x, in degrees.
void showPolar(double x, double y, QDoubleSpinBox* angle, QDoubleSpinBox* distance)
{
    distance->setValue(std::sqrt(x * x + y * y));
    // The arguments of atan2 are swapped on purpose: (0, 0.3) gives 0 degrees and (0.3, 0) gives
    // 90. The way back must therefore use the sine for x and the cosine for y.
    angle->setValue(math::radToDegFactor(std::atan2(x, y)));
}

// Only the extent is shown; where the rectangle lies within the item is ignored.
void showSize(const QRectF& rect, QDoubleSpinBox* width, QDoubleSpinBox* height)
{
    width->setValue(rect.width() / sceneUnits);
    height->setValue(rect.height() / sceneUnits);
}

// The box sizes in scene units, each rounded to single precision as the shapes store them.
QRectF centredRect(const QDoubleSpinBox* width, const QDoubleSpinBox* height)
{
    const double w = float(width->value() * sceneUnits);
    const double h = float(height->value() * sceneUnits);
    // Centred on the item's origin, so resizing leaves the middle of the shape where it is. Fields
    // of 0.2 and 0.1 give a rectangle from (-100, -50) to (100, 50).
    return QRectF(-w / 2, -h / 2, w, h);
}

} // namespace

GraphicsItemEditor::GraphicsItemEditor(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::GraphicsItemEditor>())
{
    // Also connects the slots named on_<object>_<signal>, such as those for rotation, scale and
    // blur, by their names. Renaming such a field or slot breaks the link without a compile error.
    ui->setupUi(this);
    // editingFinished comes with Enter or loss of focus, not from setValue(). With valueChanged,
    // updateUI() would write half-filled fields back into the shape.
    for (QSpinBox* box : { ui->sb_red, ui->sb_green, ui->sb_blue })
        connect(box, &QSpinBox::editingFinished, this, &GraphicsItemEditor::onColorEdited);
    // Both boxes of a pair share a slot that reads the two together, so an edit in either one
    // applies the whole pair.
    const auto connectAll
        = [this](std::initializer_list<QDoubleSpinBox*> boxes, void (GraphicsItemEditor::*slot)()) {
              for (QDoubleSpinBox* box : boxes)
                  connect(box, &QDoubleSpinBox::editingFinished, this, slot);
          };
    connectAll({ ui->sb_x, ui->sb_y }, &GraphicsItemEditor::onPositionCartesianEdited);
    connectAll({ ui->sb_angle, ui->sb_distance }, &GraphicsItemEditor::onPositionPolarEdited);
    connectAll({ ui->sb_ellipseWidth, ui->sb_ellipseHeight }, &GraphicsItemEditor::onEllipseEdited);
    connectAll({ ui->sb_rectangleWidth, ui->sb_rectangleHeight }, &GraphicsItemEditor::onRectangleEdited);
    connectAll({ ui->sb_point_x, ui->sb_point_y }, &GraphicsItemEditor::onPointCartesianEdited);
    connectAll({ ui->sb_point_angle, ui->sb_point_distance }, &GraphicsItemEditor::onPointPolarEdited);

    updateUI();
    ui->cb_shapeType->hide();
    ui->label_type->hide();
    ui->label_shape->hide();
}

GraphicsItemEditor::~GraphicsItemEditor()
{
    // Closing a shown panel moves the focus out of a box, whose editingFinished would reach this panel
    // after its own part is gone.
    for (QWidget* child : findChildren<QWidget*>())
        child->blockSignals(true);
}

// Must be called after each change of currentItem or currentVertexIndex, since nothing here
// notices a direct assignment. Without an item the fields keep their last numbers, greyed out.
void GraphicsItemEditor::updateUI()
{
    const bool shown = currentItem != nullptr;
    ui->gb_general->setEnabled(shown);
    ui->gb_transform->setEnabled(shown);
    ui->gb_item->setEnabled(shown);
    if (!shown)
        return;

    const QPointF position = currentItem->pos();
    ui->sb_x->setValue(position.x() / sceneUnits);
    ui->sb_y->setValue(position.y() / sceneUnits);
    // The polar form is measured from the scene centre: a shape at (500, 700) shows x 0.5 and y
    // 0.7, but angle 0 and distance 0.2.
    showPolar(
        position.x() / sceneUnits - 0.5, position.y() / sceneUnits - 0.5, ui->sb_angle, ui->sb_distance);
    ui->sb_rotation->setValue(currentItem->rotation());
    ui->sb_scale->setValue(currentItem->scale());
    const QColor colour = currentItem->brush().color();
    ui->sb_red->setValue(colour.red());
    ui->sb_green->setValue(colour.green());
    ui->sb_blue->setValue(colour.blue());
    // The cast gives null both without an effect and for one of another kind; either shows as 0. A
    // fractional radius is cut to a whole number.
    const auto* blur = qobject_cast<QGraphicsBlurEffect*>(currentItem->graphicsEffect());
    ui->sb_blur->setValue(blur ? int(blur->blurRadius()) : 0);

    const auto showKind = [this](const QString& title, QWidget* page) {
        // Needed because the default branch below hides the box for unknown kinds, and it would
        // otherwise stay hidden for the next shape.
        ui->gb_item->show();
        ui->gb_item->setTitle(title);
        ui->sw_shapeSettings->setCurrentWidget(page);
    };
    switch (currentItem->type()) {
    case EditableEllipseItem::Type:
        showKind(tr("Ellipse"), ui->page_ellipse);
        showSize(static_cast<EditableEllipseItem*>(currentItem)->rect(), ui->sb_ellipseWidth,
            ui->sb_ellipseHeight);
        break;
    case EditableRectangleItem::Type:
        showKind(tr("Rectangle"), ui->page_rectangle);
        showSize(static_cast<EditableRectangleItem*>(currentItem)->rect(), ui->sb_rectangleWidth,
            ui->sb_rectangleHeight);
        break;
    case ManipulatablePolygonItem::Type: {
        auto* polygon = static_cast<ManipulatablePolygonItem*>(currentItem);
        showKind(tr("Polygon"), ui->page_polygon);
        const QPolygonF vertices = polygon->polygon();
        // The index is set from outside and may be negative or past the end, for instance after a
        // vertex was removed, so it is tested before each use as a subscript.
        const bool valid = currentVertexIndex >= 0 && currentVertexIndex < vertices.size();
        for (QWidget* field : std::initializer_list<QWidget*> { ui->sb_point_x, ui->sb_point_y,
                 ui->sb_point_angle, ui->sb_point_distance, ui->cb_polygon_rounded })
            field->setEnabled(valid);
        // Without a vertex the fields show the origin, whose polar form is 0, 0.
        const QPointF vertex = valid ? vertices[currentVertexIndex] / sceneUnits : QPointF();
        ui->sb_point_x->setValue(vertex.x());
        ui->sb_point_y->setValue(vertex.y());
        // Unlike the position, a vertex is measured from the item's own origin, so no 0.5 is
        // subtracted.
        showPolar(vertex.x(), vertex.y(), ui->sb_point_angle, ui->sb_point_distance);
        // modes() has an entry for every vertex.
        ui->cb_polygon_rounded->setChecked(valid && polygon->modes()[std::size_t(currentVertexIndex)] > 0);
        break;
    }
    default:
        ui->gb_item->hide();
        break;
    }
}

void GraphicsItemEditor::onPositionCartesianEdited()
{
    if (!currentItem)
        return;
    const double x = ui->sb_x->value();
    const double y = ui->sb_y->value();
    showPolar(x - 0.5, y - 0.5, ui->sb_angle, ui->sb_distance);
    currentItem->setPos(x * sceneUnits, y * sceneUnits);
}

void GraphicsItemEditor::onPositionPolarEdited()
{
    if (!currentItem)
        return;
    const double angle = math::degToRadFactor(ui->sb_angle->value());
    const double distance = ui->sb_distance->value();
    // The reverse of showPolar(): angle 90 and distance 0.2 give x 0.7 and y 0.5.
    ui->sb_x->setValue(0.5 + distance * std::sin(angle));
    ui->sb_y->setValue(0.5 + distance * std::cos(angle));
    // Read back from the boxes, which round to their decimals and clamp to their range, so the
    // shape gets exactly the numbers on display.
    currentItem->setPos(ui->sb_x->value() * sceneUnits, ui->sb_y->value() * sceneUnits);
}

void GraphicsItemEditor::onColorEdited()
{
    if (!currentItem)
        return;
    // Replaces the whole brush: the fill becomes solid and, as QColor is given no alpha, fully
    // opaque.
    currentItem->setBrush(
        QBrush(QColor(ui->sb_red->value(), ui->sb_green->value(), ui->sb_blue->value()), Qt::SolidPattern));
}

void GraphicsItemEditor::onEllipseEdited()
{
    // The slot is public and can be called with any kind of shape current; the cast is valid only
    // after this test.
    if (!currentItem || currentItem->type() != EditableEllipseItem::Type)
        return;
    static_cast<EditableEllipseItem*>(currentItem)
        ->setRect(centredRect(ui->sb_ellipseWidth, ui->sb_ellipseHeight));
}

void GraphicsItemEditor::onRectangleEdited()
{
    if (!currentItem || currentItem->type() != EditableRectangleItem::Type)
        return;
    static_cast<EditableRectangleItem*>(currentItem)
        ->setRect(centredRect(ui->sb_rectangleWidth, ui->sb_rectangleHeight));
}

namespace {

// Moves one vertex (item coordinates, scene units / 1000) of a polygon; an index outside it is left.
void moveVertex(QAbstractGraphicsShapeItem* item, int index, double x, double y)
{
    if (!item || item->type() != ManipulatablePolygonItem::Type)
        return;
    auto* polygon = static_cast<ManipulatablePolygonItem*>(item);
    // Works on a copy, which takes effect only through setPolygon().
    QPolygonF vertices = polygon->polygon();
    if (index < 0 || index >= vertices.size())
        return;
    vertices[index] = QPointF(x * sceneUnits, y * sceneUnits);
    polygon->setPolygon(vertices);
}

} // namespace

void GraphicsItemEditor::onPointCartesianEdited()
{
    if (!currentItem)
        return;
    const double x = ui->sb_point_x->value();
    const double y = ui->sb_point_y->value();
    showPolar(x, y, ui->sb_point_angle, ui->sb_point_distance);
    moveVertex(currentItem, currentVertexIndex, x, y);
}

void GraphicsItemEditor::onPointPolarEdited()
{
    if (!currentItem)
        return;
    const double angle = math::degToRadFactor(ui->sb_point_angle->value());
    const double distance = ui->sb_point_distance->value();
    const double x = distance * std::sin(angle);
    const double y = distance * std::cos(angle);
    ui->sb_point_x->setValue(x);
    ui->sb_point_y->setValue(y);
    // The vertex gets the calculated values, not the rounded ones in the boxes, unlike the
    // position in onPositionPolarEdited().
    moveVertex(currentItem, currentVertexIndex, x, y);
}

void GraphicsItemEditor::on_sb_rotation_editingFinished()
{
    if (currentItem)
        currentItem->setRotation(ui->sb_rotation->value());
}

void GraphicsItemEditor::on_sb_scale_editingFinished()
{
    if (currentItem)
        currentItem->setScale(ui->sb_scale->value());
}

void GraphicsItemEditor::on_sb_blur_editingFinished()
{
    if (!currentItem)
        return;
    auto* effect = new QGraphicsBlurEffect; // the item takes ownership and deletes the old one
    // Radius 0 still installs an effect, just one without blur; updateUI() shows 0 either way.
    effect->setBlurRadius(ui->sb_blur->value());
    currentItem->setGraphicsEffect(effect);
}

// Hangs on clicked, which setChecked() does not emit, so showing another vertex in updateUI() does
// not alter its mode.
void GraphicsItemEditor::on_cb_polygon_rounded_clicked(bool ticked)
{
    if (!currentItem || currentItem->type() != ManipulatablePolygonItem::Type)
        return;
    auto* polygon = static_cast<ManipulatablePolygonItem*>(currentItem);
    if (currentVertexIndex < 0 || currentVertexIndex >= polygon->polygon().size())
        return;
    polygon->setModeAt(ticked ? 1 : 0, currentVertexIndex);
}
