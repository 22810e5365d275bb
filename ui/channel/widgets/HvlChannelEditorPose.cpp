/*
 * Shows the device and view pose of the first channel and writes edits back to all edited
 * channels. updatePoseTab fills the widgets from the records; in the other direction, a widget's
 * signal reaches a slot that passes a small change function to editDevices or editViews. Those two
 * load each channel's own record, apply the change and store it if the function returns true.
 * Because the change touches only the edited fields where the slot can tell them apart, channels
 * selected together keep their other, differing values.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/widgets/Transform3dEdit.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"
#include "ui/channel/PoseConversions.h"
#include "ui/channel/widgets/FrustumWidget.h"

#include <QScopedValueRollback>

namespace {

// The order left, right, bottom, top has to match the members of Tangents, since they are filled
// by position.
frustum::Tangents tangentsOf(const FrustumWidget* widget)
{
    return { widget->left, widget->right, widget->bottom, widget->top };
}

// Writes the value into one field of every record.
template <typename Record> std::function<bool(Record&)> setField(float Record::*field, double value)
{
    // The value is captured by copy, so all records receive the same number. Returning true makes
    // the caller store the record in every case.
    return [field, value](Record& record) {
        record.*field = float(value);
        return true;
    };
}

// One rotation value, then the orientation angles from all of the transform's fields.
std::function<bool(ViewData&)> setRotation(float ViewData::*field, double value, const Transform3dEdit& edit)
{
    // Both vectors are read once, before a record is visited, and the returned function keeps
    // copies rather than a reference to the widget.
    const amath::Avec3<double> position = edit.getPosition();
    const amath::Avec3<double> rotation = edit.getRotation();
    return [=](ViewData& view) {
        // Only the one angle is written from value, while setOrientation is given the position and
        // rotation shown in the panel, not those of the record being changed.
        view.*field = float(value);
        pose::setOrientation(view, position, rotation);
        return true;
    };
}

} // namespace

void HvlChannelEditor::connectPose()
{
    ui->deviceFrustum->showAsLens();

    connect(ui->deviceFrustum, &FrustumWidget::editingFinished, this,
        &HvlChannelEditor::updatePhysicalDeviceData);
    // The six boxes and the lens frustum share one slot, which tells them apart by sender().
    // editingFinished is not emitted by setValue, so filling the boxes in updatePoseTab does not
    // write them back.
    for (QDoubleSpinBox* box :
        { ui->sb_left, ui->sb_right, ui->sb_back, ui->sb_front, ui->sb_bottom, ui->sb_top })
        connect(box, &QDoubleSpinBox::editingFinished, this, &HvlChannelEditor::updatePhysicalDeviceData);
    // Each coordinate and angle has its own slot so that an edit changes just that field. With a
    // single slot for the whole transform, moving X for two selected channels would also give the
    // second one the Y, Z and angles of the first.
    Transform3dEdit* device = ui->deviceTransform;
    connect(device, &Transform3dEdit::positionXEdited, this, &HvlChannelEditor::onDeviceXEdited);
    connect(device, &Transform3dEdit::positionYEdited, this, &HvlChannelEditor::onDeviceYEdited);
    connect(device, &Transform3dEdit::positionZEdited, this, &HvlChannelEditor::onDeviceZEdited);
    connect(device, &Transform3dEdit::headingEdited, this, &HvlChannelEditor::onDeviceHeadingEdited);
    connect(device, &Transform3dEdit::pitchEdited, this, &HvlChannelEditor::onDevicePitchEdited);
    connect(device, &Transform3dEdit::bankEdited, this, &HvlChannelEditor::onDeviceBankEdited);

    connect(ui->viewFrustum, &FrustumWidget::editingFinished, this, &HvlChannelEditor::updateViewData);
    Transform3dEdit* view = ui->viewTransform;
    connect(view, &Transform3dEdit::positionXEdited, this, &HvlChannelEditor::onViewXEdited);
    connect(view, &Transform3dEdit::positionYEdited, this, &HvlChannelEditor::onViewYEdited);
    connect(view, &Transform3dEdit::positionZEdited, this, &HvlChannelEditor::onViewZEdited);
    connect(view, &Transform3dEdit::headingEdited, this, &HvlChannelEditor::onViewHeadingEdited);
    connect(view, &Transform3dEdit::pitchEdited, this, &HvlChannelEditor::onViewPitchEdited);
    connect(view, &Transform3dEdit::bankEdited, this, &HvlChannelEditor::onViewBankEdited);
    connect(ui->pb_frustumRotateLeft, &QPushButton::clicked, this, &HvlChannelEditor::rotateViewLeft);
    connect(ui->pb_frustumRotateRight, &QPushButton::clicked, this, &HvlChannelEditor::rotateViewRight);
}

void HvlChannelEditor::updatePoseTab()
{
    // The first entry is used unchecked, so this may run only with a project set and a first
    // channel that still exists. A channel without a pose project is shown with default records.
    HvlChannel* shown = channels.front().data();
    SorelProject* own = projectOf(shown);
    const int n = shown->getNumber();

    const PhysicalDeviceData device
        = own ? own->getPhysicalDeviceData(n, computedPose) : PhysicalDeviceData();
    // The rotation vector carries heading, pitch and bank as x, y and z. The edit slots read the
    // angles back in the same order.
    ui->deviceTransform->setPose(
        { device.pos_x, device.pos_y, device.pos_z }, { device.heading, device.pitch, device.bank });
    const frustum::Tangents lens = pose::edgesOf(device);
    ui->deviceFrustum->setFrustum(lens.left, lens.right, lens.bottom, lens.top);
    // The box extents are stored signed; the form shows how far the housing reaches.
    ui->sb_left->setValue(-device.boxLeft);
    // Right, front and top appear as stored, the other three with the sign turned: a stored
    // boxLeft of -0.5 is shown as 0.5. updatePhysicalDeviceData applies the same signs on the way
    // back, so both places must change together.
    ui->sb_right->setValue(device.boxRight);
    ui->sb_back->setValue(-device.boxBack);
    ui->sb_front->setValue(device.boxFront);
    ui->sb_bottom->setValue(-device.boxBottom);
    ui->sb_top->setValue(device.boxTop);

    const ViewData view = own ? own->getViewData(n) : ViewData();
    ui->viewTransform->setPose({ view.x, view.y, view.z }, { view.heading, view.pitch, view.roll });
    const frustum::Tangents edges = pose::edgesOf(view);
    ui->viewFrustum->setFrustum(edges.left, edges.right, edges.bottom, edges.top);
    ui->viewFrustum->setDepth(view.nearPlane, view.farPlane, view.targetPlane);

    // A pose solved from the measured points is shown, not edited.
    const bool solved = computedPose && project->autoFrustumPM;
    // Only the device pose and its lens are locked; the box extents and the view stay as they are.
    ui->deviceTransform->setEnabled(!solved);
    ui->deviceFrustum->setEnabled(!solved);
}

// True means that the edit ran, not that a record was stored, since change may have refused every
// one.
bool HvlChannelEditor::editDevices(const std::function<bool(PhysicalDeviceData&)>& change)
{
    if (!project || updating)
        return false;
    // Keeps updating set while records are stored, so a device edit triggered by the storing
    // returns at the check above. The former value comes back on every way out.
    const QScopedValueRollback<bool> guard(updating, true);
    forEachEdited([&](SorelProject& own, int n) {
        // Passes false where updatePoseTab passes computedPose: the edit starts from the stored
        // record, so a solved pose is not written into it by changing, say, a box extent.
        PhysicalDeviceData device = own.getPhysicalDeviceData(n, false);
        if (change(device))
            own.setPhysicalDeviceData(n, device);
    });
    return true;
}

bool HvlChannelEditor::editViews(const std::function<bool(ViewData&)>& change)
{
    // Views can be edited only with the database open; the rotate slots use the false result to
    // skip their refresh.
    if (!project || !project->database || !project->database->isOpen)
        return false;
    const QScopedValueRollback<bool> guard(updating, true);
    forEachEdited([&](SorelProject& own, int n) {
        ViewData view = own.getViewData(n);
        if (change(view))
            own.setViewData(n, view);
    });
    return true;
}

void HvlChannelEditor::updatePhysicalDeviceData()
{
    // Ties a box to its record field and to the sign that turns the shown reach into the stored
    // extent.
    struct Extent
    {
        QDoubleSpinBox* box;
        float PhysicalDeviceData::*field;
        float sign;
    };
    // Left, back and bottom are stored negative.
    const Extent extents[] = { { ui->sb_left, &PhysicalDeviceData::boxLeft, -1 },
        { ui->sb_right, &PhysicalDeviceData::boxRight, 1 }, { ui->sb_back, &PhysicalDeviceData::boxBack, -1 },
        { ui->sb_front, &PhysicalDeviceData::boxFront, 1 },
        { ui->sb_bottom, &PhysicalDeviceData::boxBottom, -1 },
        { ui->sb_top, &PhysicalDeviceData::boxTop, 1 } };
    // Null when the slot is called directly instead of through a signal, which selects the full
    // write at the end of the change function.
    const QObject* from = sender();
    editDevices([&](PhysicalDeviceData& device) {
        // The result of setEdges decides about storing here: if the tangents form no frustum, the
        // record stays untouched.
        if (from && from == ui->deviceFrustum)
            return pose::setEdges(device, tangentsOf(ui->deviceFrustum));
        // A single box writes a single field. Entering 0.5 in sb_left stores -1 * 0.5 = -0.5 in
        // boxLeft and leaves the other five extents of each channel alone.
        for (const Extent& extent : extents)
            if (from && from == extent.box) {
                device.*extent.field = extent.sign * float(extent.box->value());
                return true;
            }
        // Reached without a sender, or with one that is neither the lens nor a box: all pose, lens
        // and box fields are written to every edited channel.
        const amath::Avec3<double> position = ui->deviceTransform->getPosition();
        const amath::Avec3<double> rotation = ui->deviceTransform->getRotation();
        device.pos_x = float(position.x);
        device.pos_y = float(position.y);
        device.pos_z = float(position.z);
        device.heading = float(rotation.x);
        device.pitch = float(rotation.y);
        device.bank = float(rotation.z);
        // A frustum that is no frustum keeps the stored edges; the rest is still written.
        pose::setEdges(device, tangentsOf(ui->deviceFrustum));
        for (const Extent& extent : extents)
            device.*extent.field = extent.sign * float(extent.box->value());
        return true;
    });
}

void HvlChannelEditor::onDeviceXEdited()
{
    editDevices(setField(&PhysicalDeviceData::pos_x, ui->deviceTransform->getPosition().x));
}

void HvlChannelEditor::onDeviceYEdited()
{
    editDevices(setField(&PhysicalDeviceData::pos_y, ui->deviceTransform->getPosition().y));
}

void HvlChannelEditor::onDeviceZEdited()
{
    editDevices(setField(&PhysicalDeviceData::pos_z, ui->deviceTransform->getPosition().z));
}

void HvlChannelEditor::onDeviceHeadingEdited()
{
    // Heading is the x part of the rotation vector, pitch the y part and bank the z part, as set
    // in updatePoseTab.
    editDevices(setField(&PhysicalDeviceData::heading, ui->deviceTransform->getRotation().x));
}

void HvlChannelEditor::onDevicePitchEdited()
{
    editDevices(setField(&PhysicalDeviceData::pitch, ui->deviceTransform->getRotation().y));
}

void HvlChannelEditor::onDeviceBankEdited()
{
    editDevices(setField(&PhysicalDeviceData::bank, ui->deviceTransform->getRotation().z));
}

void HvlChannelEditor::updateViewData()
{
    const QObject* from = sender();
    // A signal from viewFrustum leaves the pose fields of each record alone, and one from
    // viewTransform leaves the frustum fields alone. With no sender, or another one, both groups
    // are written.
    const bool frustumFields = !from || from != ui->viewTransform;
    const bool transformFields = !from || from != ui->viewFrustum;
    const FrustumWidget* frustum = ui->viewFrustum;
    const amath::Avec3<double> position = ui->viewTransform->getPosition();
    const amath::Avec3<double> rotation = ui->viewTransform->getRotation();
    editViews([&](ViewData& view) {
        if (frustumFields) {
            // A frustum that is no frustum keeps the stored edges; the depth planes are still written.
            pose::setEdges(view, tangentsOf(frustum));
            view.nearPlane = float(frustum->nearPlane());
            view.farPlane = float(frustum->farPlane());
            view.targetPlane = float(frustum->targetPlane());
        }
        if (transformFields) {
            view.x = float(position.x);
            view.y = float(position.y);
            view.z = float(position.z);
            view.heading = float(rotation.x);
            view.pitch = float(rotation.y);
            view.roll = float(rotation.z);
        }
        // Runs for either group, so the orientation angles are set again from the shown transform
        // even after a pure frustum edit.
        pose::setOrientation(view, position, rotation);
        return true;
    });
}

void HvlChannelEditor::onViewXEdited()
{
    // A position edit writes its one field and leaves the orientation angles as stored, unlike the
    // three rotation slots below, which go through setRotation.
    editViews(setField(&ViewData::x, ui->viewTransform->getPosition().x));
}

void HvlChannelEditor::onViewYEdited()
{
    editViews(setField(&ViewData::y, ui->viewTransform->getPosition().y));
}

void HvlChannelEditor::onViewZEdited()
{
    editViews(setField(&ViewData::z, ui->viewTransform->getPosition().z));
}

void HvlChannelEditor::onViewHeadingEdited()
{
    // The whole widget is passed along with the new heading because the orientation angles depend
    // on all its fields.
    editViews(setRotation(&ViewData::heading, ui->viewTransform->getRotation().x, *ui->viewTransform));
}

void HvlChannelEditor::onViewPitchEdited()
{
    editViews(setRotation(&ViewData::pitch, ui->viewTransform->getRotation().y, *ui->viewTransform));
}

void HvlChannelEditor::onViewBankEdited()
{
    editViews(setRotation(&ViewData::roll, ui->viewTransform->getRotation().z, *ui->viewTransform));
}

void HvlChannelEditor::rotateViewLeft()
{
    // The turn is applied to each channel's own stored view, not to the widgets, so the panel is
    // out of date afterwards and has to be refreshed. By then editViews has returned and restored
    // updating.
    if (editViews([](ViewData& view) {
            pose::rotateLeft(view);
            return true;
        }))
        updateUI();
}

void HvlChannelEditor::rotateViewRight()
{
    if (editViews([](ViewData& view) {
            pose::rotateRight(view);
            return true;
        }))
        updateUI();
}
