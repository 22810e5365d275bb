#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <QMetaType>
#include <QOpenGLWidget>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <qopengl.h>

#include <vector>

class QOpenGLTexture;
class QPainter;
class QPixmap;

// One drawable slot of the 3D view: a display list placed by its transform, drawn in its colour.
// Slots live by value in the view's flat lists; there are no children.
class GLSceneObject
{
public:
    // Calls `list` in `color` when it is a list.
    virtual void draw();
    // Draws the slot with its transform (and its axes, unscaled) when visible; needs the context current.
    void drawRecoursive();

    amath::Ctransform3D transform;
    bool visible = true;
    bool showAxes = false;
    int list = 0; // display list id; 0 or a deleted id draws nothing
    // The builder's arguments `list` was made from, for a caller that keeps an unchanged list.
    std::vector<double> builtFrom;
    int axesList = 0;
    float color[3] = { 1.0f, 0.75f, 0.0f };
    QString name; // drawn at the slot's origin when not empty
};

// A cloud slot whose points carry text labels drawn in the view's overlay.
class GLPointCloud : public GLSceneObject
{
public:
    GLPointCloud() = default;
    // A copy owns a copy of the label buffer.
    GLPointCloud(const GLPointCloud& other);
    GLPointCloud& operator=(const GLPointCloud& other);
    GLPointCloud(GLPointCloud&& other) noexcept;
    GLPointCloud& operator=(GLPointCloud&& other) noexcept;
    ~GLPointCloud();

    float* labelPoints = nullptr; // three floats per point, owned by the slot
    int labelCount = 0;
    QStringList labels; // one text per label point
};

// The shared 3D view: an orbit camera (centre, distance, heading, pitch, bank; degrees, millimetres,
// Z up) over fixed-function OpenGL display lists kept in public slot lists. Every slot and builder
// needs a valid context (after initialized()); without one they do nothing and builders return 0.
class HvlGLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    enum InteractionMode {
        Navigate = 0, // drags move the camera
        SelectRectangle = 1 // a left drag draws the selection rectangle
    };
    Q_ENUM(InteractionMode)

    explicit HvlGLWidget(QWidget* parent = nullptr);
    ~HvlGLWidget() override;

    GLSceneObject groundPlane;
    int axesList = 0; // shared by the ground plane, mapping and camera slots
    QOpenGLTexture* texture = nullptr; // owned; bound for object slots once it holds data
    std::vector<GLSceneObject> mappings;
    std::vector<GLSceneObject> cameras;
    std::vector<GLPointCloud> clouds;
    std::vector<GLSceneObject> objects;
    // The camera: position = orbit centre, pivot = (0, distance, 0), angles = heading, pitch, bank.
    amath::Ctransform3D view;
    double vFOV = 45.0;
    double zNear = 0.1;
    double zFar = 200.0;
    double minDistance = 0.1; // clamp of mouse and wheel zoom only
    double maxDistance = 100.0;
    bool orthographic = false;
    // Tangents of the current frustum, written by every projection update.
    double tanLeft = -1.0;
    double tanRight = 1.0;
    double tanTop = 1.0;
    double tanBottom = -1.0;
    bool culling = false;
    InteractionMode interactionMode = Navigate;
    QPoint pressPos; // widget pixels of the last press
    QPoint currentPos; // widget pixels of the last move or press
    bool rubberBandActive = false;

    QSize sizeHint() const override { return QSize(400, 400); }
    QSize minimumSizeHint() const override { return QSize(50, 50); }

    // Each makes the context current; an unchanged count keeps the slots, any other count discards every
    // slot of that kind with its display list and creates `number` default ones.
    void setNumberOfMappings(int number);
    void setNumberOfCameras(int number);
    void setNumberOfClouds(int number);
    void setNumberOfObjects(int number);

    // Slot fillers: an index out of range does nothing; the old list is deleted, the new one compiled.
    // Arrays are read while the list compiles; the caller keeps them.
    void setPrevisCustom(
        float* vertices, float* texCoords, unsigned* indices, int indexCount, int mappingIndex);
    void setCloud(float* positions, float* colors, int count, int cloudIndex, float pointSize);
    void setCloudNamed(const std::vector<amath::Avec3<double>>& points, QStringList& labels, float r, float g,
        float b, int cloudIndex, float pointSize);

    // Deletes a display list the caller owns (the context must be current) and sets the id to 0.
    void deleteList(int& list);

    // Builders compile a new display list and return its id (0 without a context); the caller owns it.
    int makeAxesObject(double length);
    int makeGroundplaneObject(double xMin, double xMax, double yMin, double yMax, int cellsX, int cellsY);
    int makeOrthoObject(
        double xMin, double xMax, double zMin, double zMax, double depth, int columns, int rows);
    // A frustum from the origin to the image plane at `depth` along Y (X from xMin to xMax, Z from zMin to
    // zMax): its four edges, then `rows` lines across the plane, then `columns` lines up it. Counts are
    // spread as in makeOrthoObject: one line sits at the low edge, none or fewer draw no lines.
    int makePerspectiveObject(
        double xMin, double xMax, double zMin, double zMax, double depth, int columns, int rows);
    int makeCylObject(
        double radius, double zMin, double zMax, double angleStart, double angleEnd, int segments, int rings);
    int makeTorusObject(double majorRadius, double minorRadius, double minorStart, double minorEnd,
        double majorStart, double majorEnd, int segments, int rings);
    int makeGeometryObject(
        float* vertices, float* texCoords, unsigned* indices, int indexCount, bool wireframe);
    int makeGeometryObjectColored(
        float* vertices, float* colors, unsigned* indices, int indexCount, bool wireframe);
    int makeTriangulationObject(
        float* vertices, unsigned* indices, int indexCount, float r, float g, float b, bool filled);
    int makeAABBs(const std::vector<amath::Avec3<double>>& corners, float r, float g, float b);
    int makeCloud(
        const std::vector<amath::Avec3<double>>& points, float r, float g, float b, float pointSize);
    int makeCameraObject(double left, double right, double bottom, double top, double distance,
        double housingXMin, double housingXMax, double housingZMax, double housingZMin, double housingYFront,
        double housingYBack, double housingR, double housingG, double housingB);

    // Replaces the texture of the object slots by the picture, mipmapped, row 0 at the bottom as OpenGL
    // keeps it; a null picture leaves the view without texture. Needs the context; schedules a repaint.
    void setTexture(const QPixmap& pixmap);

    // World ray through a normalised viewport point ((0, 0) bottom left, (1, 1) top right).
    void viewportToRay(
        const amath::Avec2<double>& p, amath::Avec3<double>& origin, amath::Avec3<double>& direction) const;

public slots:
    void setHeading(double angle);
    void setPitch(double angle);
    void setBank(double angle);
    void setRotation(amath::Avec3<double> newRotation);
    void setDistanceRange(double min = 0.1, double max = 100);
    void setDistance(double newDistance);
    void setPosition(amath::Avec3<double> newPosition);
    void setFrustum(GLdouble angleLeft, GLdouble angleRight, GLdouble angleBottom, GLdouble angleTop);
    void setFrustum(double vFOV);
    void setOrthographic(bool useOrtho);
    void setDepthRange(GLdouble zNear = 0.1, GLdouble zFar = 200);
    void updateFrustum();
    void setFrustumTan(GLdouble tanLeft, GLdouble tanRight, GLdouble tanBottom, GLdouble tanTop);
    void getFrustumTan(GLdouble& tanLeft, GLdouble& tanRight, GLdouble& tanBottom, GLdouble& tanTop);
    void setGroundPlaneVisible(bool visible);
    void setGroundPlaneAxisVisible(bool visible);
    void setAxesSize(double size = 1);
    void setGridSize(double size = 1);
    void setInteractionMode(InteractionMode mode);
    InteractionMode currentInteractionMode();

signals:
    void viewChanged(amath::Ctransform3D newTransform);
    void selectionGeometryChanged();
    void clicked(QPointF localPos);
    void initialized();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // True when a valid context is current for this widget's GL calls.
    bool makeContextCurrent();
    double distance() const { return view.getPivot().y; }
    void orbit(int dx, int dy);
    void pan(int dx, int dy);
    void loadProjection();
    void loadModelView();
    void setClearColorFromPalette();
    template <typename Slot> void discardSlots(std::vector<Slot>& slotList);
    void drawLabels(QPainter& painter);
    void drawRubberBand();
};

Q_DECLARE_METATYPE(amath::Ctransform3D)
