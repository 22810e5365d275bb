/*
 * Sets up the dialog's 3D view for scenes in millimetres and moves its camera to fixed presets.
 * The presets end in applyPreset, which sets the angles in degrees together with the projection:
 * orthographic for the six side views, perspective for reset and origin. The side views leave
 * orbit centre and distance alone, so the same spot stays in view.
 */
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/UserPrompt.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "ui_DlgPointCloud.h"

namespace {

// Needs a current context; a null answer from OpenGL becomes an empty string.
QString glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? QString::fromLatin1(reinterpret_cast<const char*>(text)) : QString();
}

} // namespace

void DlgPointCloud::initGL()
{
    HvlGLWidget* view = ui->gl_view;
    if (!view->cameras.empty())
        view->cameras[0].visible = false;
    view->culling = true;
    // Millimetre scenes: written directly, so the current distance is not
    // clamped.
    view->minDistance = 100.0;
    view->maxDistance = 100000.0;
    view->setDistance(10000.0);
    view->zNear = 10.0;
    view->zFar = 200000.0;
    // setDistance ran before the depth limits were written, so the projection is loaded again with
    // them. zFar is twice maxDistance, which keeps the orbit centre inside the depth range at full
    // zoom out.
    view->updateFrustum();
    view->setAxesSize(1000.0);
    view->setGridSize(1000.0);
}

void DlgPointCloud::showGLInfo()
{
    HvlGLWidget* view = ui->gl_view;
    QString vendor, renderer, version;
    if (view->isValid()) {
        view->makeCurrent();
        vendor = glString(GL_VENDOR);
        renderer = glString(GL_RENDERER);
        version = glString(GL_VERSION);
    }
    UserPrompt::ask(UserPrompt::Icon::Information, tr("GLInfo"),
        tr("Vendor: %0\nGPU: %1\nVersion: %2").arg(vendor, renderer, version), UserPrompt::Ok, UserPrompt::Ok,
        this);
}

void DlgPointCloud::viewBack()
{
    applyPreset({ 0.0, 0.0, 0.0 }, true);
}

void DlgPointCloud::viewFront()
{
    applyPreset({ 180.0, 0.0, 0.0 }, true);
}

void DlgPointCloud::viewLeft()
{
    applyPreset({ 90.0, 0.0, 0.0 }, true);
}

void DlgPointCloud::viewRight()
{
    applyPreset({ -90.0, 0.0, 0.0 }, true);
}

void DlgPointCloud::viewTop()
{
    applyPreset({ 0.0, -90.0, 0.0 }, true);
}

void DlgPointCloud::viewBottom()
{
    applyPreset({ 0.0, 90.0, 0.0 }, true);
}

void DlgPointCloud::viewReset()
{
    ui->gl_view->setPosition({ 0.0, 0.0, 0.0 });
    ui->gl_view->setDistance(10000.0);
    applyPreset({ 0.0, 0.0, 0.0 }, false);
}

void DlgPointCloud::viewOrigin()
{
    // The eye at the world origin with the current angles.
    HvlGLWidget* view = ui->gl_view;
    view->setPosition({ 0.0, 0.0, 0.0 });
    view->setDistance(0.0);
    // The angles are read back and passed on unchanged, so only the projection can change here.
    applyPreset({ view->view.getHeading(), view->view.getPitch(), view->view.getBank() }, false);
}

void DlgPointCloud::applyPreset(const amath::Avec3<double>& rotation, bool orthographic)
{
    ui->gl_view->setRotation(rotation);
    ui->gl_view->setOrthographic(orthographic);
}
