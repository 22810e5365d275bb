#pragma once

#include <QDateTime>
#include <QGraphicsScene>
#include <QPixmap>
#include <QSizeF>

#include <map>

struct Marker;

// The position finder's picture with its markers. Scene units are pixels of the camera model: the
// picture is stretched to the model's size and a marker at pixel (x, y) sits at (x + 0.5, y + 0.5).
// Every item is rebuilt by drawMarkers; markings keep their size on the screen at any view scale.
class CposFinderGraphicsScene : public QGraphicsScene
{
    Q_OBJECT

public:
    explicit CposFinderGraphicsScene(QObject* parent = nullptr);

    struct Drawing
    {
        QPixmap picture;
        QDateTime pictureTime; // printed into the picture when valid (a picture loaded from a file)
        QSizeF modelSize; // camera model width and height in pixels
        float viewScale = 1.0f; // horizontal scale of the view showing the scene
        bool showReprojection = true; // "View Marker Reprojection"
        bool drawNames = true; // "Draw Marker Names"
    };

    // Clears the scene and draws the picture, the marked markers (a movable, selectable group each,
    // item data 0 the id), the measured crosses, the reprojection circles and the picture time.
    void drawMarkers(const std::map<int, Marker>& markers, const Drawing& drawing);
    // A live frame in place of the picture, scaled as drawMarkers scales it; false, nothing changed,
    // when the scene has no picture item.
    bool replacePicture(const QPixmap& picture, const QSizeF& modelSize);

signals:
    void setMarker(int x, int y); // a double click at this scene position
    void setMarkerZoom(int x, int y);
    void drawZoom(int x, int y);
    void draw();
    void dragged(); // the mouse moved with the left button held

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
};
