/*
 * Holds one frustum as four edge tangents and converts it to and from three pages of input boxes.
 * An edited page is turned into tangents by readPage(), which stores them, has all pages written
 * again and then emits editingFinished(). The updating flag is set while boxes are written, so
 * that these writes are not read back as edits. The depth boxes stand apart: their values are kept
 * nowhere else and never enter the conversions.
 */
#include "ui/channel/widgets/FrustumWidget.h"

#include "ui/channel/FrustumConversions.h"

#include "ui_FrustumWidget.h"

#include <QScopedValueRollback>

#include <initializer_list>

// The starting tangents of -1 and 1 mean 45 degrees to each side, a symmetric frustum of 90
// degrees both ways.
FrustumWidget::FrustumWidget(QWidget* parent)
    : QWidget(parent)
    , left(-1)
    , right(1)
    , bottom(-1)
    , top(1)
    , updating(false)
    , form(new Ui::FrustumWidget)
{
    form->setupUi(this);
    writePages();
}

FrustumWidget::~FrustumWidget() = default;

void FrustumWidget::setDepth(double nearPlane, double farPlane, double targetPlane)
{
    form->sb_near->setValue(nearPlane);
    form->sb_far->setValue(farPlane);
    form->sb_target->setValue(targetPlane);
}

double FrustumWidget::nearPlane() const
{
    return form->sb_near->value();
}

double FrustumWidget::farPlane() const
{
    return form->sb_far->value();
}

double FrustumWidget::targetPlane() const
{
    return form->sb_target->value();
}

void FrustumWidget::showAsLens()
{
    for (QWidget* widget : std::initializer_list<QWidget*> { form->label_depth, form->label_near,
             form->sb_near, form->label_far, form->sb_far, form->label_target, form->sb_target })
        widget->hide();
    form->cb_inputType->setCurrentIndex(1);
}

void FrustumWidget::setFrustum(float left, float right, float bottom, float top)
{
    this->left = left;
    this->right = right;
    this->bottom = bottom;
    this->top = top;
    // The page being edited is rewritten too, so it shows the stored tangents converted back.
    writePages();
}

void FrustumWidget::updateFOVPage()
{
    // The guard restores the previous flag on every way out, so nested writes do not end the
    // protection early.
    QScopedValueRollback<bool> guard(updating, true);
    writeFOVPage();
}

void FrustumWidget::updateZoomPage()
{
    QScopedValueRollback<bool> guard(updating, true);
    writeZoomPage();
}

void FrustumWidget::updateAnglesPage()
{
    QScopedValueRollback<bool> guard(updating, true);
    writeAnglesPage();
}

void FrustumWidget::onFOVPageEdited()
{
    // The boxes are read inside the lambda, which readPage() calls only once it knows that this is
    // a real edit.
    readPage([this] {
        return frustum::fromFieldOfView({ form->HFOV->value(), form->VFOV->value(),
            form->horizontalShift->value(), form->verticalShift->value() });
    });
}

void FrustumWidget::onZoomPageEdited()
{
    readPage([this] {
        return frustum::fromZoom({ form->aspectRatio_zoom->value(), form->zoom->value(),
            form->horizontalShift_zoom->value(), form->verticalShift_zoom->value() });
    });
}

void FrustumWidget::onAnglesPageEdited()
{
    readPage([this] {
        return frustum::fromEdgeAngles({ form->sb_left->value(), form->sb_right->value(),
            form->sb_bottom->value(), form->sb_top->value() });
    });
}

void FrustumWidget::onDepthEdited()
{
    if (!updating)
        emit editingFinished();
}

void FrustumWidget::writeFOVPage()
{
    const frustum::FieldOfView fov = frustum::toFieldOfView({ left, right, bottom, top });
    form->HFOV->setValue(fov.hfov);
    form->VFOV->setValue(fov.vfov);
    form->horizontalShift->setValue(fov.horizontalShift);
    form->verticalShift->setValue(fov.verticalShift);
}

void FrustumWidget::writeZoomPage()
{
    const frustum::Zoom zoom = frustum::toZoom({ left, right, bottom, top });
    form->aspectRatio_zoom->setValue(zoom.aspect);
    form->zoom->setValue(zoom.zoom);
    form->horizontalShift_zoom->setValue(zoom.horizontalShift);
    form->verticalShift_zoom->setValue(zoom.verticalShift);
}

void FrustumWidget::writeAnglesPage()
{
    const frustum::EdgeAngles angles = frustum::toEdgeAngles({ left, right, bottom, top });
    form->sb_left->setValue(angles.left);
    form->sb_right->setValue(angles.right);
    form->sb_bottom->setValue(angles.bottom);
    form->sb_top->setValue(angles.top);
}

void FrustumWidget::writePages()
{
    QScopedValueRollback<bool> guard(updating, true);
    writeFOVPage();
    writeZoomPage();
    writeAnglesPage();
}

// The template can be defined here because its callers are all in this source file.
template <typename Page> void FrustumWidget::readPage(Page page)
{
    if (updating)
        return;
    const frustum::Tangents edges = page();
    // A zero zoom or aspect would hand the owner infinite or NaN tangents: show the stored frustum again.
    if (!frustum::isFinite(edges)) {
        // Nothing has been stored yet, so this brings back the last good values and the owner
        // hears of no edit.
        writePages();
        return;
    }
    // Stored before the signal, so a listener that reads left, right, bottom and top gets the new
    // values.
    setFrustum(edges.left, edges.right, edges.bottom, edges.top);
    emit editingFinished();
}
