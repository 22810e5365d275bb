/*
 * Implements the camera of the 3D view: setters change the orbit camera or the frustum, and mouse
 * and wheel events are turned into calls of those setters. loadProjection and loadModelView
 * translate the resulting state into OpenGL matrices, while the geometry is worked out in
 * ViewCamera. The setters of angles, distance and position ignore an unchanged value; otherwise
 * they emit viewChanged and schedule a repaint. The frustum tangents are shared by projection,
 * panning and picking, and updateFrustum derives them anew from vFOV and the widget size.
 */
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "ui/view3d/ViewCamera.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLTexture>
#include <QPixmap>
#include <QSurfaceFormat>
#include <QWheelEvent>

HvlGLWidget::HvlGLWidget(QWidget* parent)
    : QOpenGLWidget(parent)
{
    // Queued connections look an argument type up by its spelled name, so the qualified and the
    // short spelling are both registered.
    qRegisterMetaType<amath::Ctransform3D>("amath::Ctransform3D");
    qRegisterMetaType<amath::Ctransform3D>("Ctransform3D");
    // The drawing is fixed-function: display lists, immediate mode, client arrays, the matrix stack.
    QSurfaceFormat surfaceFormat = format();
    surfaceFormat.setProfile(QSurfaceFormat::CompatibilityProfile);
    surfaceFormat.setOption(QSurfaceFormat::DeprecatedFunctions);
    setFormat(surfaceFormat);
    setMouseTracking(true);
    texture = new QOpenGLTexture(QOpenGLTexture::Target2D);
    view.setPivot(0.0, 10.0, 0.0);
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(vFOV, width(), height());
    tanLeft = t.left;
    tanRight = t.right;
    tanBottom = t.bottom;
    tanTop = t.top;
}

// makeCurrent() returns nothing, so success is read from which context is current afterwards.
bool HvlGLWidget::makeContextCurrent()
{
    if (!isValid())
        return false;
    makeCurrent();
    return QOpenGLContext::currentContext() == context();
}

void HvlGLWidget::setTexture(const QPixmap& pixmap)
{
    if (!makeContextCurrent())
        return;
    // Storage of a created texture cannot change size, so every picture starts a new texture object.
    texture->destroy();
    const QImage image = pixmap.toImage();
    if (!image.isNull())
        texture->setData(image.mirrored(false, true), QOpenGLTexture::GenerateMipMaps);
    update();
}

void HvlGLWidget::setHeading(double angle)
{
    const double wrapped = ViewCamera::wrapAngle(angle);
    if (wrapped == view.getHeading())
        return;
    view.setHeading(wrapped);
    emit viewChanged(view);
    update();
}

void HvlGLWidget::setPitch(double angle)
{
    const double wrapped = ViewCamera::wrapAngle(angle);
    if (wrapped == view.getPitch())
        return;
    view.setPitch(wrapped);
    emit viewChanged(view);
    update();
}

void HvlGLWidget::setBank(double angle)
{
    const double wrapped = ViewCamera::wrapAngle(angle);
    if (wrapped == view.getBank())
        return;
    view.setBank(wrapped);
    emit viewChanged(view);
    update();
}

// Sets all three angles with a single viewChanged. Unlike the single-angle setters it stores them
// unwrapped, so a heading of -90 stays -90.
void HvlGLWidget::setRotation(amath::Avec3<double> newRotation)
{
    if (newRotation.x == view.getHeading() && newRotation.y == view.getPitch()
        && newRotation.z == view.getBank())
        return;
    view.setHeading(newRotation.x);
    view.setPitch(newRotation.y);
    view.setBank(newRotation.z);
    emit viewChanged(view);
    update();
}

// Only stores the limits: the current distance is not adjusted, and the range takes effect at the
// next drag or wheel step.
void HvlGLWidget::setDistanceRange(double min, double max)
{
    minDistance = min;
    maxDistance = max;
}

// The distance is the Y of the pivot and is not clamped here. The frustum follows because the
// orthographic extents grow with the distance.
void HvlGLWidget::setDistance(double newDistance)
{
    if (newDistance == distance())
        return;
    view.setPivot(0.0, newDistance, 0.0);
    emit viewChanged(view);
    updateFrustum();
    update();
}

void HvlGLWidget::setPosition(amath::Avec3<double> newPosition)
{
    if (newPosition == view.getPos())
        return;
    view.setPos(newPosition);
    emit viewChanged(view);
    update();
}

void HvlGLWidget::setFrustum(GLdouble angleLeft, GLdouble angleRight, GLdouble angleBottom, GLdouble angleTop)
{
    const ViewCamera::Tangents t
        = ViewCamera::tangentsFromAngles(angleLeft, angleRight, angleBottom, angleTop);
    setFrustumTan(t.left, t.right, t.bottom, t.top);
}

void HvlGLWidget::setFrustum(double newVFOV)
{
    vFOV = newVFOV;
    updateFrustum();
}

void HvlGLWidget::setOrthographic(bool useOrtho)
{
    if (useOrtho == orthographic)
        return;
    orthographic = useOrtho;
    updateFrustum();
    update();
}

void HvlGLWidget::setDepthRange(GLdouble newNear, GLdouble newFar)
{
    zNear = newNear;
    zFar = newFar;
    updateFrustum();
}

void HvlGLWidget::updateFrustum()
{
    // The tangents are camera state, kept current even before there is a context to load them into.
    const ViewCamera::Tangents t = ViewCamera::symmetricTangents(vFOV, width(), height());
    tanLeft = t.left;
    tanRight = t.right;
    tanBottom = t.bottom;
    tanTop = t.top;
    if (makeContextCurrent())
        loadProjection();
}

void HvlGLWidget::loadProjection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (orthographic) {
        // The orthographic box is as large as the perspective frustum is at the orbit centre, so
        // objects there keep their size when the projection switches. With a distance of 10000 and
        // tanTop 0.4 the top edge lies at 4000.
        const double d = distance();
        glOrtho(d * tanLeft, d * tanRight, d * tanBottom, d * tanTop, zNear, zFar);
    } else {
        // glFrustum wants the extents on the near plane, hence zNear times each tangent.
        glFrustum(zNear * tanLeft, zNear * tanRight, zNear * tanBottom, zNear * tanTop, zNear, zFar);
    }
    glMatrixMode(GL_MODELVIEW);
}

void HvlGLWidget::loadModelView()
{
    // The view frame looks along +Y with +Z up; OpenGL's eye looks along -Z with +Y up.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Turning by -90 degrees about X takes +Y to -Z and +Z to +Y. It is issued before the inverse
    // camera matrix and therefore acts after it: world to view frame first, then view frame to
    // eye.
    glRotated(-90.0, 1.0, 0.0, 0.0);
    const Eigen::Matrix4d inverse = view.getInverseMatrix();
    glMultMatrixd(inverse.data());
}

void HvlGLWidget::setFrustumTan(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top)
{
    tanLeft = left;
    tanRight = right;
    tanBottom = bottom;
    tanTop = top;
    if (!makeContextCurrent())
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(zNear * tanLeft, zNear * tanRight, zNear * tanBottom, zNear * tanTop, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
}

void HvlGLWidget::getFrustumTan(GLdouble& left, GLdouble& right, GLdouble& bottom, GLdouble& top)
{
    left = tanLeft;
    right = tanRight;
    bottom = tanBottom;
    top = tanTop;
}

void HvlGLWidget::setGroundPlaneVisible(bool visible)
{
    if (groundPlane.visible == visible)
        return;
    groundPlane.visible = visible;
    update();
}

void HvlGLWidget::setGroundPlaneAxisVisible(bool visible)
{
    if (groundPlane.showAxes == visible)
        return;
    groundPlane.showAxes = visible;
    update();
}

void HvlGLWidget::setInteractionMode(InteractionMode mode)
{
    interactionMode = mode;
}

HvlGLWidget::InteractionMode HvlGLWidget::currentInteractionMode()
{
    return interactionMode;
}

// Uses the same tangents and projection mode as the drawing, so the ray passes through what is
// seen at that point.
void HvlGLWidget::viewportToRay(
    const amath::Avec2<double>& p, amath::Avec3<double>& origin, amath::Avec3<double>& direction) const
{
    ViewCamera::viewportToRay(
        view, { tanLeft, tanRight, tanBottom, tanTop }, orthographic, p, origin, direction);
}

void HvlGLWidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    updateFrustum();
}

// Both positions start equal; mouseReleaseEvent compares them to tell a click from a drag.
void HvlGLWidget::mousePressEvent(QMouseEvent* event)
{
    pressPos = currentPos = event->localPos().toPoint();
}

void HvlGLWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->localPos().toPoint();
    const int dx = pos.x() - currentPos.x();
    const int dy = pos.y() - currentPos.y();
    // Cleared on every move and set again only for a plain left drag in SelectRectangle mode.
    // Pressing Alt during the drag thus drops the rectangle, and a release in that state reports
    // no selection.
    rubberBandActive = false;
    const Qt::MouseButtons buttons = event->buttons();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool left = buttons & Qt::LeftButton;
    // Alt navigates in every mode.
    if (modifiers & Qt::AltModifier) {
        if (modifiers & Qt::ShiftModifier) {
            if (left)
                pan(dx, dy);
        } else if (modifiers & Qt::ControlModifier) {
            if (left)
                setDistance(ViewCamera::dragDistance(distance(), dx, minDistance, maxDistance));
        } else if (left) {
            orbit(dx, dy);
        } else if (buttons & Qt::MiddleButton) {
            // Half a degree per pixel: 20 pixels to the right lower the bank by 10 degrees.
            setBank(view.getBank() - 0.5 * dx);
        }
    } else if (interactionMode == SelectRectangle) {
        if (left) {
            rubberBandActive = true;
            update();
        }
    } else if (left) {
        orbit(dx, dy);
    } else if (buttons & Qt::RightButton) {
        setDistance(ViewCamera::dragDistance(distance(), dx, minDistance, maxDistance));
    } else if (buttons & Qt::MiddleButton) {
        pan(dx, dy);
    }
    // Stored after the handling, so dx and dy cover just the step since the previous event.
    currentPos = pos;
    updateFrustum();
}

void HvlGLWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (rubberBandActive) {
        rubberBandActive = false;
        emit selectionGeometryChanged();
    }
    // Compared in whole pixels, so a drag that ends on its starting pixel counts as a click too.
    if (currentPos == pressPos)
        emit clicked(QPointF(event->localPos().toPoint()));
}

void HvlGLWidget::wheelEvent(QWheelEvent* event)
{
    setDistance(ViewCamera::wheelDistance(distance(), event->angleDelta().y(), minDistance, maxDistance));
}

// Half a degree per pixel: 100 pixels to the right add 50 degrees of heading, 40 pixels down take
// 20 degrees off the pitch.
void HvlGLWidget::orbit(int dx, int dy)
{
    setPitch(view.getPitch() - 0.5 * dy);
    setHeading(view.getHeading() + 0.5 * dx);
    // Rotating always leaves the orthographic presets.
    setOrthographic(false);
}

void HvlGLWidget::pan(int dx, int dy)
{
    setPosition(ViewCamera::pannedCentre(view, { tanLeft, tanRight, tanBottom, tanTop }, height(), dx, dy));
}
