/*
 * Holds clip shapes in a fixed square space, stores them in two XML forms and draws them into an
 * image or to a remote output. Both readers clear the scene, turn each element into a ShapeRecord
 * and pass it to add, which builds the item; both writers get their records from describeAll.
 * Shapes are written and drawn from the lowest to the highest, so element order is stacking order.
 * The file form stores fractions of the space with its own number parsing, the project form plain
 * scene units through the settings store's formats.
 */
#include "ui/clipping/ClippingScene.h"

#include "core/output/RemoteProjector.h"
#include "core/project/Logging.h"
#include "core/project/qtXmlSettings.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/RemoteShapeDrawing.h"

#include <QDomDocument>
#include <QGraphicsBlurEffect>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <stdexcept>

namespace {

// Width and height of the scene. A position of 250 is written as 0.25 in the file form and as 250
// in the project form.
constexpr double kShapeSpace = 1000.0;

// Both XML forms describe a shape by the same values; each form only maps them to its attributes.
struct ShapeRecord
{
    // 0 stands for no shape: kindOfProjectType returns it for unknown codes, and add ignores it.
    int kind = 0; // the item type code
    QPointF position;
    double scale = 1.0;
    double rotation = 0.0;
    int r = 0;
    int g = 0;
    int b = 0;
    bool hasBlur = false;
    // Filled by describe for writing. The readers hand the blur to add as a separate whole number
    // instead.
    double blurRadius = 0.0;
    QRectF rect; // rectangles and ellipses
    QPolygonF vertices; // polygons
    // One entry for each vertex, in the same order; the writers index it by the vertex number.
    std::vector<int> modes;
};

// QColor(r, g, b) would warn on every out-of-range component; an invalid colour is what it makes.
QColor colourOf(int r, int g, int b)
{
    // An invalid QColor reports 0 for each component, so a colour read as 300, 0, 0 is written
    // back as 0, 0, 0.
    const auto inRange = [](int c) { return c >= 0 && c <= 255; };
    return inRange(r) && inRange(g) && inRange(b) ? QColor(r, g, b) : QColor();
}

// The type code is checked before the static cast, and any other item yields null, which callers
// use to pass over items that are not clip shapes.
QAbstractGraphicsShapeItem* asShape(QGraphicsItem* item)
{
    switch (item->type()) {
    case ManipulatablePolygonItem::Type:
    case EditableEllipseItem::Type:
    case EditableRectangleItem::Type:
        return static_cast<QAbstractGraphicsShapeItem*>(item);
    default:
        return nullptr;
    }
}

// Returns false and leaves the record untouched for an item that is no clip shape. Position, scale
// and rotation are kept apart from the geometry, which stays in item coordinates.
bool describe(QGraphicsItem* item, ShapeRecord& record)
{
    QAbstractGraphicsShapeItem* shape = asShape(item);
    if (!shape)
        return false;
    record.kind = item->type();
    record.position = item->pos();
    record.scale = item->scale();
    record.rotation = item->rotation();
    const QColor colour = shape->brush().color();
    record.r = colour.red();
    record.g = colour.green();
    record.b = colour.blue();
    // Other kinds of graphics effect are not recorded, so the shape is then written with a blur of
    // 0.
    if (auto* blur = qobject_cast<QGraphicsBlurEffect*>(item->graphicsEffect())) {
        record.hasBlur = true;
        record.blurRadius = blur->blurRadius();
    }
    if (auto* polygon = qgraphicsitem_cast<ManipulatablePolygonItem*>(item)) {
        record.vertices = polygon->polygon();
        record.modes = polygon->modes();
    } else if (auto* rect = qgraphicsitem_cast<EditableRectangleItem*>(item)) {
        record.rect = rect->rect();
    } else if (auto* ellipse = qgraphicsitem_cast<EditableEllipseItem*>(item)) {
        record.rect = ellipse->rect();
    }
    return true;
}

// Keeps the given order, which the writers turn into element order. On reading, items are added in
// that order and a later one lies above an earlier one, so the stacking survives a round trip.
std::vector<ShapeRecord> describeAll(const QList<QGraphicsItem*>& bottomFirst)
{
    std::vector<ShapeRecord> records;
    for (QGraphicsItem* item : bottomFirst) {
        ShapeRecord record;
        if (describe(item, record))
            records.push_back(std::move(record));
    }
    return records;
}

// The common end of both readers. Geometry goes in through the addEditable methods; the placement
// follows, since those methods take no position, scale or rotation.
void add(ClippingScene& scene, const ShapeRecord& record, int blur)
{
    const QPen noPen(Qt::NoPen);
    const QBrush brush(colourOf(record.r, record.g, record.b), Qt::SolidPattern);
    QGraphicsItem* item = nullptr;
    switch (record.kind) {
    case EditableEllipseItem::Type:
        item = scene.addEditableEllipse(record.rect, noPen, brush, blur);
        break;
    case EditableRectangleItem::Type:
        item = scene.addEditableRect(record.rect, noPen, brush, blur);
        break;
    case ManipulatablePolygonItem::Type: {
        ManipulatablePolygonItem* polygon = scene.addEditablePolygon(record.vertices, noPen, brush, blur);
        // The constructor takes only the points, so the vertex modes are set afterwards; the
        // readers collect exactly one per vertex.
        polygon->setModes(record.modes);
        item = polygon;
        break;
    }
    default:
        return;
    }
    item->setFlags(item->flags() | QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    item->setPos(record.position);
    item->setScale(record.scale);
    item->setRotation(record.rotation);
}

// Finishes a new item and hands it to the scene, which owns it from addItem on; the returned
// pointer is for further settings only. A blur of 0 creates no effect at all, and describe then
// reports none.
template <class Item>
Item* addShape(ClippingScene& scene, Item* item, const QPen& pen, const QBrush& brush, int blur)
{
    item->setPen(pen);
    item->setBrush(brush);
    if (blur != 0) {
        auto* effect = new QGraphicsBlurEffect; // the item takes ownership
        effect->setBlurRadius(blur);
        item->setGraphicsEffect(effect);
    }
    item->setFlags(item->flags() | QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable);
    scene.addItem(item);
    return item;
}

// File form: every number is an attribute; geometry and positions are fractions of the shape space,
// read through single precision.
double fileFraction(const QDomElement& e, const QString& name)
{
    // "0.25" becomes 250; a missing or unreadable number becomes 0. Since the text passes through
    // a float, "0.1" becomes about 100.0000015 rather than exactly 100.
    return double(e.attribute(name, QStringLiteral("0")).toFloat()) * kShapeSpace;
}

int fileInt(const QDomElement& e, const QString& name, const char* defaultText)
{
    // The default stands in for a missing attribute only: one that is present but not a whole
    // number reads as 0, even where the default is 255.
    return e.attribute(name, QString::fromLatin1(defaultText)).toInt();
}

// Project form: the number forms of the settings store.
double projectDouble(const QDomElement& e, const QString& name, double defaultValue)
{
    // As in the file form, the default covers a missing attribute, not an unreadable one.
    return e.hasAttribute(name) ? qtXmlSettings::parseDouble(e.attribute(name)) : defaultValue;
}

int projectInt(const QDomElement& e, const QString& name, int defaultValue)
{
    return e.hasAttribute(name) ? qtXmlSettings::parseInt(e.attribute(name)) : defaultValue;
}

void setProjectDouble(QDomElement& e, const QString& name, double value)
{
    e.setAttribute(name, qtXmlSettings::formatDouble(value));
}

void setProjectInt(QDomElement& e, const QString& name, int value)
{
    e.setAttribute(name, QString::number(value));
}

QString fileTagOf(int kind)
{
    switch (kind) {
    case EditableEllipseItem::Type:
        return QStringLiteral("ellipse");
    case EditableRectangleItem::Type:
        return QStringLiteral("rect");
    // Kinds come from describe, which lets through three types, so what remains here is the
    // polygon.
    default:
        return QStringLiteral("polygon");
    }
}

// Project-form type codes.
int projectTypeOf(int kind)
{
    // These codes are stored in projects and are the reverse of kindOfProjectType; the two
    // switches have to change together.
    switch (kind) {
    case EditableEllipseItem::Type:
        return 0;
    case EditableRectangleItem::Type:
        return 1;
    default:
        return 2;
    }
}

int kindOfProjectType(int type)
{
    switch (type) {
    case 0:
        return EditableEllipseItem::Type;
    case 1:
        return EditableRectangleItem::Type;
    case 2:
        return ManipulatablePolygonItem::Type;
    // The reader skips an item with an unknown code. This relies on no item type code being 0.
    default:
        return 0;
    }
}

} // namespace

ClippingScene::ClippingScene(QObject* parent)
    : QGraphicsScene(parent)
{
    // A fixed rectangle keeps the space from growing when a shape is dragged over its edge.
    setSceneRect(0, 0, kShapeSpace, kShapeSpace);
    setBackgroundBrush(QBrush(Qt::white, Qt::SolidPattern));
}

ClippingScene::~ClippingScene()
{
    // The base class removes the shapes after this body: listeners must not hear of a half-gone scene.
    // Qt still sends destroyed(), which the editors use to let go of it.
    blockSignals(true);
}

ManipulatablePolygonItem* ClippingScene::addEditablePolygon(
    const QPolygonF& polygon, const QPen& pen, const QBrush& brush, int blur)
{
    return addShape(*this, new ManipulatablePolygonItem(polygon), pen, brush, blur);
}

EditableEllipseItem* ClippingScene::addEditableEllipse(
    const QRectF& rect, const QPen& pen, const QBrush& brush, int blur)
{
    return addShape(*this, new EditableEllipseItem(rect), pen, brush, blur);
}

EditableRectangleItem* ClippingScene::addEditableRect(
    const QRectF& rect, const QPen& pen, const QBrush& brush, int blur)
{
    return addShape(*this, new EditableRectangleItem(rect), pen, brush, blur);
}

void ClippingScene::setBackgroundColour(int r, int g, int b)
{
    setBackgroundBrush(QBrush(colourOf(r, g, b), Qt::SolidPattern));
}

// Replaces the whole content from the file form. A missing background colour gives white, and
// child elements with other tags are skipped.
void ClippingScene::loadXML(QDomElement root)
{
    // Deletes the present shapes, so pointers to them held elsewhere are invalid afterwards.
    clear();
    setBackgroundColour(fileInt(root, QStringLiteral("r"), "255"), fileInt(root, QStringLiteral("g"), "255"),
        fileInt(root, QStringLiteral("b"), "255"));

    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        sorel::writeStandardOutput(QStringLiteral("Add: ") + tag);
        ShapeRecord record;
        if (tag == QLatin1String("ellipse") || tag == QLatin1String("rect")) {
            // The two codes are enumerators of different classes; the casts give the conditional
            // one common type.
            record.kind = tag == QLatin1String("rect") ? int(EditableRectangleItem::Type)
                                                       : int(EditableEllipseItem::Type);
            record.rect = QRectF(fileFraction(e, QStringLiteral("x")), fileFraction(e, QStringLiteral("y")),
                fileFraction(e, QStringLiteral("w")), fileFraction(e, QStringLiteral("h")));
        } else if (tag == QLatin1String("polygon")) {
            record.kind = ManipulatablePolygonItem::Type;
            // Any child element is a vertex, whatever its name.
            for (QDomElement v = e.firstChildElement(); !v.isNull(); v = v.nextSiblingElement()) {
                record.vertices << QPointF(
                    fileFraction(v, QStringLiteral("x")), fileFraction(v, QStringLiteral("y")));
                // Pushed together with the vertex, so both lists stay the same length.
                record.modes.push_back(fileInt(v, QStringLiteral("mode"), "0"));
            }
        } else {
            continue;
        }
        // A shape without colour attributes is black, unlike the background, which falls back to
        // white.
        record.r = fileInt(e, QStringLiteral("r"), "0");
        record.g = fileInt(e, QStringLiteral("g"), "0");
        record.b = fileInt(e, QStringLiteral("b"), "0");
        record.position
            = QPointF(fileFraction(e, QStringLiteral("posX")), fileFraction(e, QStringLiteral("posY")));
        record.scale = double(e.attribute(QStringLiteral("scale"), QStringLiteral("1")).toFloat());
        record.rotation = double(e.attribute(QStringLiteral("rotation"), QStringLiteral("0")).toFloat());
        // A blur written as "2.5" is no whole number and reads as no blur.
        add(*this, record, fileInt(e, QStringLiteral("blur"), "0"));
    }
}

// Returns the clipData element without appending it to the document, so a caller saves or inserts
// the element itself. ClippingEditWatch compares this output to detect edits: a value added here
// also begins to count as one.
QDomElement ClippingScene::toXML()
{
    QDomDocument document(QStringLiteral("mydocument"));
    QDomElement root = document.createElement(QStringLiteral("clipData"));
    const QColor background = backgroundBrush().color();
    root.setAttribute(QStringLiteral("r"), qlonglong(background.red()));
    root.setAttribute(QStringLiteral("g"), qlonglong(background.green()));
    root.setAttribute(QStringLiteral("b"), qlonglong(background.blue()));

    for (const ShapeRecord& s : describeAll(items(Qt::AscendingOrder))) {
        QDomElement e = document.createElement(fileTagOf(s.kind));
        e.setAttribute(QStringLiteral("posX"), s.position.x() / kShapeSpace);
        e.setAttribute(QStringLiteral("posY"), s.position.y() / kShapeSpace);
        e.setAttribute(QStringLiteral("scale"), s.scale);
        e.setAttribute(QStringLiteral("rotation"), s.rotation);
        // A radius of 5 is written as "5", without a decimal point, which the whole-number reading
        // in loadXML accepts.
        if (s.hasBlur)
            e.setAttribute(QStringLiteral("blur"), s.blurRadius);
        else
            e.setAttribute(QStringLiteral("blur"), qlonglong(0));
        e.setAttribute(QStringLiteral("r"), qlonglong(s.r));
        e.setAttribute(QStringLiteral("g"), qlonglong(s.g));
        e.setAttribute(QStringLiteral("b"), qlonglong(s.b));
        if (s.kind == ManipulatablePolygonItem::Type) {
            for (int i = 0; i < s.vertices.size(); ++i) {
                QDomElement v = document.createElement(QStringLiteral("vertex"));
                v.setAttribute(QStringLiteral("x"), s.vertices[i].x() / kShapeSpace);
                v.setAttribute(QStringLiteral("y"), s.vertices[i].y() / kShapeSpace);
                // Needs at least as many modes as vertices in the polygon item.
                v.setAttribute(QStringLiteral("mode"), qlonglong(s.modes[size_t(i)]));
                e.appendChild(v);
            }
        } else {
            // This is the item's own rectangle; the displacement by dragging is in posX and posY,
            // and both are needed to place the shape.
            e.setAttribute(QStringLiteral("x"), s.rect.x() / kShapeSpace);
            e.setAttribute(QStringLiteral("y"), s.rect.y() / kShapeSpace);
            e.setAttribute(QStringLiteral("w"), s.rect.width() / kShapeSpace);
            e.setAttribute(QStringLiteral("h"), s.rect.height() / kShapeSpace);
        }
        root.appendChild(e);
    }
    return root;
}

// Replaces the whole content from the project settings. The background is read before entering the
// items group, and without that group the scene stays empty.
void ClippingScene::readFromXML(qtXmlSettings& settings)
{
    clear();
    const QString background = QStringLiteral("background");
    setBackgroundColour(settings.getAttribute(background, QStringLiteral("r"), 255),
        settings.getAttribute(background, QStringLiteral("g"), 255),
        settings.getAttribute(background, QStringLiteral("b"), 255));

    const auto inItems = settings.enter(QStringLiteral("items"));
    if (!inItems)
        return;
    for (QDomElement e = settings.current.firstChildElement(QStringLiteral("item")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("item"))) {
        ShapeRecord record;
        // An item without a type attribute counts as type 0, an ellipse.
        record.kind = kindOfProjectType(projectInt(e, QStringLiteral("type"), 0));
        if (record.kind == 0)
            continue;
        if (record.kind == ManipulatablePolygonItem::Type) {
            for (QDomElement v = e.firstChildElement(QStringLiteral("vertex")); !v.isNull();
                 v = v.nextSiblingElement(QStringLiteral("vertex"))) {
                record.vertices << QPointF(
                    projectDouble(v, QStringLiteral("x"), 0.0), projectDouble(v, QStringLiteral("y"), 0.0));
                record.modes.push_back(projectInt(v, QStringLiteral("mode"), 0));
            }
        } else {
            // These are scene units already, so unlike the file form nothing is multiplied by the
            // shape space.
            record.rect = QRectF(projectDouble(e, QStringLiteral("x"), 0.0),
                projectDouble(e, QStringLiteral("y"), 0.0), projectDouble(e, QStringLiteral("w"), 0.0),
                projectDouble(e, QStringLiteral("h"), 0.0));
        }
        record.r = projectInt(e, QStringLiteral("r"), 0);
        record.g = projectInt(e, QStringLiteral("g"), 0);
        record.b = projectInt(e, QStringLiteral("b"), 0);
        record.position = QPointF(
            projectDouble(e, QStringLiteral("posX"), 0.0), projectDouble(e, QStringLiteral("posY"), 0.0));
        record.scale = projectDouble(e, QStringLiteral("scale"), 1.0);
        record.rotation = projectDouble(e, QStringLiteral("rotation"), 0.0);
        // Integers are read through floating point and truncated: a blur of "2.5" reads as 2.
        add(*this, record, projectInt(e, QStringLiteral("blur"), 0));
    }
}

void ClippingScene::writeToXML(qtXmlSettings& settings)
{
    const QString background = QStringLiteral("background");
    settings.ensureTag(background);
    const QColor colour = backgroundBrush().color();
    settings.setAttribute(background, QStringLiteral("r"), colour.red());
    settings.setAttribute(background, QStringLiteral("g"), colour.green());
    settings.setAttribute(background, QStringLiteral("b"), colour.blue());

    const QString itemsTag = QStringLiteral("items");
    const auto inItems = settings.enterGroup(itemsTag);
    if (!inItems)
        return; // a store without a document
    // The items below are appended, so any left from an earlier save would be read back as extra
    // shapes.
    settings.clear();
    const QString itemTag = QStringLiteral("item");
    for (const ShapeRecord& s : describeAll(items(Qt::AscendingOrder))) {
        // Attributes go straight onto the element just appended: looking up the n-th item or vertex
        // by index would make writing a long polygon quadratic.
        settings.writeTag(itemTag, QString(), -1);
        QDomElement e = settings.current.lastChildElement(itemTag);
        if (s.hasBlur)
            setProjectDouble(e, QStringLiteral("blur"), s.blurRadius);
        else
            setProjectInt(e, QStringLiteral("blur"), 0);
        setProjectDouble(e, QStringLiteral("posX"), s.position.x());
        setProjectDouble(e, QStringLiteral("posY"), s.position.y());
        setProjectDouble(e, QStringLiteral("scale"), s.scale);
        setProjectDouble(e, QStringLiteral("rotation"), s.rotation);
        setProjectInt(e, QStringLiteral("r"), s.r);
        setProjectInt(e, QStringLiteral("g"), s.g);
        setProjectInt(e, QStringLiteral("b"), s.b);
        // Stores the project's own code rather than the item type code, so the stored form does
        // not depend on the item classes' numbering.
        setProjectInt(e, QStringLiteral("type"), projectTypeOf(s.kind));
        if (s.kind == ManipulatablePolygonItem::Type) {
            for (int j = 0; j < s.vertices.size(); ++j) {
                QDomElement v = settings.document.createElement(QStringLiteral("vertex"));
                setProjectDouble(v, QStringLiteral("x"), s.vertices[j].x());
                setProjectDouble(v, QStringLiteral("y"), s.vertices[j].y());
                setProjectInt(v, QStringLiteral("mode"), s.modes[size_t(j)]);
                e.appendChild(v);
            }
        } else {
            setProjectDouble(e, QStringLiteral("x"), s.rect.x());
            setProjectDouble(e, QStringLiteral("y"), s.rect.y());
            setProjectDouble(e, QStringLiteral("w"), s.rect.width());
            setProjectDouble(e, QStringLiteral("h"), s.rect.height());
        }
    }
}

void ClippingScene::renderToImage(QImage* image)
{
    if (!image || image->isNull())
        return;
    QPainter painter(image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Selected items may draw their selection marks, which must not get into the picture. The
    // selection is not restored afterwards.
    clearSelection();
    // The empty target means the whole image. The square space is stretched to fill it: at 1920 x
    // 1080 one unit becomes 1.92 pixels wide and 1.08 high.
    render(&painter, QRectF(), QRectF(0, 0, kShapeSpace, kShapeSpace), Qt::IgnoreAspectRatio);
}

void ClippingScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The base class moves the dragged shape first, so listeners to mouseMoved see its new place.
    QGraphicsScene::mouseMoveEvent(event);
    emit mouseMoved();
}

namespace {

void clearToBackground(RemoteProjector& output, const QBrush& background, int mode)
{
    // The mode is chosen before clearing. The two overloads that let shapes draw themselves pass
    // 0, the one that draws outlines passes 1.
    output.switchMode(mode);
    const QColor colour = background.color();
    output.clear(colour.red(), colour.green(), colour.blue());
}

// Calls draw with every clip shape of the scene as its own class, lowest first.
template <typename Draw> void forEachShape(const QGraphicsScene& scene, Draw draw)
{
    // The casts give draw the concrete class, so a generic lambda resolves to that class's own
    // drawRemote. Items of other types are passed over.
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder)) {
        if (auto* polygon = qgraphicsitem_cast<ManipulatablePolygonItem*>(item))
            draw(*polygon);
        else if (auto* rect = qgraphicsitem_cast<EditableRectangleItem*>(item))
            draw(*rect);
        else if (auto* ellipse = qgraphicsitem_cast<EditableEllipseItem*>(item))
            draw(*ellipse);
    }
}

// The outline that the output fills, in item coordinates.
QPolygonF outlineOf(QGraphicsItem* item)
{
    // The identity transform keeps the flattened outline in item coordinates, like the polygons of
    // the other two shapes.
    if (auto* polygon = qgraphicsitem_cast<ManipulatablePolygonItem*>(item))
        return polygon->shape().toFillPolygon(QTransform());
    if (auto* rect = qgraphicsitem_cast<EditableRectangleItem*>(item))
        return rect->polygon();
    if (auto* ellipse = qgraphicsitem_cast<EditableEllipseItem*>(item))
        return ellipse->polygon();
    return QPolygonF();
}

} // namespace

// Sends a complete picture: background, then the shapes from the lowest up so that higher ones
// cover them, then a single swap request. The output must not be null.
void ClippingScene::drawRemote(std::shared_ptr<RemoteProjector> output)
{
    clearToBackground(*output, backgroundBrush(), 0);
    forEachShape(*this, [&](auto& shape) { shape.drawRemote(*output); });
    output->bufferSwapRequest();
}

// As above, with both interpolations handed on unchanged to every shape.
void ClippingScene::drawRemote(
    std::shared_ptr<RemoteProjector> output, math::Interpolation* warp, math::Interpolation* inverse)
{
    clearToBackground(*output, backgroundBrush(), 0);
    forEachShape(*this, [&](auto& shape) { shape.drawRemote(*output, warp, inverse); });
    output->bufferSwapRequest();
}

// Draws flattened outlines through clipshape::drawDirect, passing on the four coordinates, instead
// of asking the shapes to draw themselves. The other two overloads let a std::runtime_error from
// the output reach the caller; this one ends quietly.
void ClippingScene::drawRemote(
    std::shared_ptr<RemoteProjector> output, double x0, double y0, double x1, double y1)
{
    try {
        clearToBackground(*output, backgroundBrush(), 1);
        for (QGraphicsItem* item : items(Qt::AscendingOrder)) {
            QAbstractGraphicsShapeItem* shape = asShape(item);
            // An item that is no clip shape gets an empty outline, so shape is not null wherever
            // it is dereferenced below.
            const QPolygonF outline = shape ? outlineOf(item) : QPolygonF();
            if (!outline.isEmpty())
                clipshape::drawDirect(*shape, outline, *output, x0, y0, x1, y1);
            output->bufferSwapRequest();
        }
    } catch (const std::runtime_error&) {
        // An output that lost its render client stops this drawing only.
    }
}
