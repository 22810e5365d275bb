#pragma once

#include <QDomElement>
#include <QGraphicsScene>

#include <memory>

class EditableEllipseItem;
class EditableRectangleItem;
class ManipulatablePolygonItem;
class QImage;
class RemoteProjector;
class qtXmlSettings;
namespace math {
class Interpolation;
}

// One clipping: clip shapes over a background colour in a fixed shape space of 1000 x 1000 units,
// which is stretched over the whole mask when rendered. Shapes stack in insertion order (all at
// z-value 0), later ones on top. GUI thread only: rendering changes the selection.
//
// Two XML forms: the file form of a clipping file (toXML / loadXML; geometry divided by 1000) and the
// project form inside an owner's "clipData" element (writeToXML / readFromXML; scene units). Both
// readers first delete every shape and replace the background; neither reports errors: missing
// attributes take their defaults and unknown elements or type codes are skipped.
class ClippingScene : public QGraphicsScene
{
    Q_OBJECT

public:
    // White background, scene rectangle (0, 0, 1000, 1000), which never changes.
    explicit ClippingScene(QObject* parent = nullptr);
    ~ClippingScene() override;

    // The scene owns the new shape; blur 0 means no blur effect.
    ManipulatablePolygonItem* addEditablePolygon(
        const QPolygonF& polygon, const QPen& pen, const QBrush& brush, int blur);
    EditableEllipseItem* addEditableEllipse(
        const QRectF& rect, const QPen& pen, const QBrush& brush, int blur);
    EditableRectangleItem* addEditableRect(
        const QRectF& rect, const QPen& pen, const QBrush& brush, int blur);

    // Replaces the scene by a file-form root element of any tag name; prints "Add: <tag>" to standard
    // output for every child element.
    void loadXML(QDomElement root);
    // The file-form root "clipData", created in a document of type "mydocument" but not appended to it.
    QDomElement toXML();

    // The project form below the store's cursor; the owner enters its "clipData" element first.
    void readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // Paints background and shapes, antialiased, over the whole image; the image is not cleared first.
    // Clears the selection.
    void renderToImage(QImage* image);

    // Live drawing on a projector output: clear to the background colour, the shapes lowest first,
    // one buffer swap. Plain: shape space stretched over the output (mode 0).
    void drawRemote(std::shared_ptr<RemoteProjector> output);
    // Each shape through warp (normalised shape space to normalised output) and its inverse (mode 0).
    void drawRemote(
        std::shared_ptr<RemoteProjector> output, math::Interpolation* warp, math::Interpolation* inverse);
    // For an output already warped onto the normalised box (x0, y0)-(x1, y1) of the shape space
    // (mode 1); one buffer swap after every shape.
    void drawRemote(std::shared_ptr<RemoteProjector> output, double x0, double y0, double x1, double y1);

signals:
    void mouseMoved();

protected slots:
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void setBackgroundColour(int r, int g, int b);
};
