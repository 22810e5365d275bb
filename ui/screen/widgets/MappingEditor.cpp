/*
 * Shows one Mapping in a form and writes edits straight back into it. Control runs in a circle: a
 * finished edit calls a slot, the slot stores the values and emits the mapping's settingsChanged,
 * and the connection made in setMapping leads to updateUI, which fills the form again. Blocked
 * signals on the combo boxes and comparisons in the wrap slots keep that refresh from starting
 * another round. Numbers go in through showField and come back through fieldValue, which share one
 * record per field in shownValues.
 */
#include "ui/screen/widgets/MappingEditor.h"

#include "core/geometry/Mapping.h"
#include "ui/channel/ReferenceMeshImport.h"
#include "ui_MappingEditor.h"

#include <QMenu>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <algorithm>

namespace {

// Rows of the mesh information table.
enum MeshInfoRow { VerticesRow = 0, TrianglesRow = 1, UvsRow = 2, NormalsRow = 3 };

} // namespace

MappingEditor::MappingEditor(QWidget* parent, Mapping* mapping)
    : QWidget(parent)
    , ui(new Ui::MappingEditor)
{
    // setupUi also connects the slots named on_object_signal to their controls, which is why they
    // have no connect call here. Renaming such a slot or its control breaks the link without a
    // compile error.
    ui->setupUi(this);
    connect(ui->transform3d, &Transform3dEdit::editingFinished, this, &MappingEditor::onTransform3dEdited);
    connect(ui->transformUV, &Transform2dEdit::editingFinished, this, &MappingEditor::onTransformUVEdited);
    // editingFinished comes on Return or loss of focus, so half-typed numbers are not stored. A
    // setValue from code does not send it.
    const auto connectFields
        = [this](std::initializer_list<QDoubleSpinBox*> fields, void (MappingEditor::*slot)()) {
              for (QDoubleSpinBox* field : fields)
                  connect(field, &QDoubleSpinBox::editingFinished, this, slot);
          };
    connectFields({ ui->ed_mapping_persp_distance, ui->ed_mapping_persp_limitX0, ui->ed_mapping_persp_limitX1,
                      ui->ed_mapping_persp_limitY0, ui->ed_mapping_persp_limitY1 },
        &MappingEditor::onGeometryPerspectiveEdited);
    connectFields({ ui->ed_mapping_distance, ui->ed_mapping_limitX0, ui->ed_mapping_limitX1,
                      ui->ed_mapping_limitY0, ui->ed_mapping_limitY1 },
        &MappingEditor::onGeometryPlanarEdited);
    connectFields({ ui->ed_mapping_cyl_radius, ui->ed_mapping_cyl_headingMin, ui->ed_mapping_cyl_headingMax,
                      ui->ed_mapping_cyl_limitY0, ui->ed_mapping_cyl_limitY1 },
        &MappingEditor::onGeometryCylindricalEdited);
    connectFields(
        { ui->ed_mapping_pol_radius, ui->ed_mapping_pol_pitchMin }, &MappingEditor::onGeometryPolarEdited);
    connectFields(
        { ui->ed_mapping_longlat_radius, ui->ed_mapping_longlat_headingMin, ui->ed_mapping_longlat_headingMax,
            ui->ed_mapping_longlat_pitchMin, ui->ed_mapping_longlat_pitchMax },
        &MappingEditor::onGeometryLongLatEdited);
    // Each radius has a slot of its own, because editing one may have to change the other while
    // their sum is locked. The four angles share one slot.
    connectFields({ ui->ed_torus_R }, &MappingEditor::onGeometryTorusREdited);
    connectFields({ ui->ed_torus_r }, &MappingEditor::onGeometryTorusrEdited);
    connectFields(
        { ui->ed_torus_headingMin, ui->ed_torus_headingMax, ui->ed_torus_pitchMin, ui->ed_torus_pitchMax },
        &MappingEditor::onGeometryTorusEdited);

    // The name means the constructor's parameter here, which hides the member; setMapping stores
    // it and connects its signal.
    setMapping(mapping);
    // These stay hidden until useScreenControls shows them in place of the trace mode.
    ui->label_easy_culling->hide();
    ui->cb_easy_culling->hide();

    // A tool button does not take ownership of its menu, so the editor is made the parent that
    // deletes it.
    referenceMeshMenu = new QMenu(this);
    referenceMeshMenu->addAction(tr("Generate UVs..."), this, &MappingEditor::generateUVs);
    referenceMeshMenu->addAction(tr("Generate Normals"), this, &MappingEditor::generateNormals);
    referenceMeshMenu->addAction(tr("Flip Faces"), this, &MappingEditor::flipFaces);
    ui->tb_referenceMeshMenu->setMenu(referenceMeshMenu);

    // The wraps are edited by no visible control; they are still shown and written.
    ui->label_wrap->hide();
    ui->cb_wrapU->hide();
    ui->cb_wrapV->hide();

    // The names must exist before the types are set up, since setAvailableTypes copies them into
    // the box.
    MappingEditor::setupTypeNames();
    MappingEditor::setupDefaultTypes();
    // The refresh inside setMapping ran while the type box was still empty. This one can select
    // the mapping's type.
    updateUI();
}

// The child widgets outlive this body: QWidget's destructor deletes them after the editor's own
// members are gone.
MappingEditor::~MappingEditor()
{
    // Closing moves the focus, which finishes the edit of a focused field: no slot may run by then.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void MappingEditor::useScreenControls()
{
    ui->label_easy_culling->show();
    ui->cb_easy_culling->show();
    ui->label_traceMode->hide();
    ui->cb_traceMode->hide();
    const int uvTab = ui->tabWidget->indexOf(ui->tab_transformUV);
    // removeTab takes the page out without deleting it, so updateUI can go on filling transformUV.
    // On a second call indexOf gives -1 and nothing is removed.
    if (uvTab >= 0)
        ui->tabWidget->removeTab(uvTab);
}

void MappingEditor::setMapping(Mapping* m)
{
    // Setting the same mapping again must not connect twice, or each change would refresh the form
    // twice.
    if (m == mapping)
        return;
    // Without this, changes to the previous mapping would still refresh a form that shows another.
    if (mapping)
        disconnect(mapping, nullptr, this, nullptr);
    mapping = m;
    if (mapping)
        connect(mapping, &Mapping::settingsChanged, this, &MappingEditor::updateUI);
    // With a null mapping this returns at once: the form keeps its last values, and the edit slots
    // below store nothing.
    updateUI();
}

Mapping* MappingEditor::getMapping() const
{
    return mapping;
}

void MappingEditor::setAvailableTypes(std::vector<int> types)
{
    // Types outside the supported range are dropped, so the box can have fewer rows than the
    // caller passed types.
    types.erase(
        std::remove_if(types.begin(), types.end(), [this](int type) { return !isAvailableType(type); }),
        types.end());
    availableTypes = types;
    // Filling an empty box selects its first row. Unblocked, that would call
    // on_cb_screenType_currentIndexChanged and give the mapping the first type in the list.
    const QSignalBlocker block(ui->cb_screenType);
    ui->cb_screenType->clear();
    // Each type gets a row, with empty text if it has no name, so that box rows and availableTypes
    // keep the same index.
    for (int type : availableTypes)
        ui->cb_screenType->addItem(type < typeNames.size() ? typeNames[type] : QString());
}

bool MappingEditor::isAvailableType(int type)
{
    // This relies on the types between Perspective and Torus having consecutive numbers.
    return type >= Mapping::Perspective && type <= Mapping::Torus;
}

void MappingEditor::setupTypeNames()
{
    typeNames.clear();
    // The position in this list is the type's number, so the names must follow the order of
    // Mapping's types.
    typeNames << tr("Perspective") << tr("Planar") << tr("Cylindrical") << tr("Spherical Polar")
              << tr("Spherical LongLat (Panorama)") << tr("Reference Mesh") << tr("Torus");
}

void MappingEditor::setupDefaultTypes()
{
    std::vector<int> types;
    for (int type = Mapping::Perspective; type <= Mapping::Torus; ++type)
        if (isAvailableType(type))
            types.push_back(type);
    setAvailableTypes(types);
}

void MappingEditor::showField(QDoubleSpinBox* field, double value)
{
    // The record is created the first time a field is shown and is found again by the field's
    // address.
    shownValues[field].show(field, value);
}

double MappingEditor::fieldValue(const QDoubleSpinBox* field, double stored) const
{
    // A spin box rounds to its decimals: with two of them, 1.23456 reads back as 1.23 without any
    // edit. The stored value is therefore handed along to the record. A field that was never shown
    // has no record, and its displayed value is taken.
    const auto found = shownValues.find(field);
    return found == shownValues.end() ? field->value() : found->second.read(field, stored);
}

void MappingEditor::updateUI()
{
    if (!mapping)
        return;
    Mapping& m = *mapping;
    {
        // Selecting a row here must not reach the slot, which would set the mapping's type in the
        // middle of a refresh.
        const QSignalBlocker block(ui->cb_screenType);
        const auto found = std::find(availableTypes.begin(), availableTypes.end(), m.mappingType);
        // A type missing from the list leaves the box without a selection, so no wrong type is
        // shown.
        ui->cb_screenType->setCurrentIndex(
            found == availableTypes.end() ? -1 : int(std::distance(availableTypes.begin(), found)));
    }
    // The pages are indexed by type number and not by box row, so the right page appears even when
    // the box has no row for the type.
    ui->stack_screenGeometry->setCurrentIndex(m.mappingType);
    {
        const QSignalBlocker block(ui->cb_easy_culling);
        ui->cb_easy_culling->setCurrentIndex(m.culling);
    }

    // The fields of every shape are filled, not just those of the visible page, so a change of
    // type shows stored values at once. No blocker is needed, because the slots of these fields
    // wait for editingFinished.
    showField(ui->ed_mapping_persp_distance, m.planePerspective.distance);
    showField(ui->ed_mapping_persp_limitX0, m.planePerspective.width.min);
    showField(ui->ed_mapping_persp_limitX1, m.planePerspective.width.max);
    showField(ui->ed_mapping_persp_limitY0, m.planePerspective.height.min);
    showField(ui->ed_mapping_persp_limitY1, m.planePerspective.height.max);

    showField(ui->ed_mapping_distance, m.plane.distance);
    showField(ui->ed_mapping_limitX0, m.plane.width.min);
    showField(ui->ed_mapping_limitX1, m.plane.width.max);
    showField(ui->ed_mapping_limitY0, m.plane.height.min);
    showField(ui->ed_mapping_limitY1, m.plane.height.max);

    showField(ui->ed_mapping_cyl_radius, m.cylinder.radius);
    showField(ui->ed_mapping_cyl_headingMin, m.cylinder.headingMin);
    showField(ui->ed_mapping_cyl_headingMax, m.cylinder.headingMax);
    showField(ui->ed_mapping_cyl_limitY0, m.cylinder.height.min);
    showField(ui->ed_mapping_cyl_limitY1, m.cylinder.height.max);

    showField(ui->ed_mapping_pol_radius, m.sphere.radius);
    showField(ui->ed_mapping_pol_pitchMin, m.sphere.pitchMin);

    showField(ui->ed_mapping_longlat_radius, m.sphereLongLat.radius);
    showField(ui->ed_mapping_longlat_headingMin, m.sphereLongLat.headingMin);
    showField(ui->ed_mapping_longlat_headingMax, m.sphereLongLat.headingMax);
    showField(ui->ed_mapping_longlat_pitchMin, m.sphereLongLat.pitchMin);
    showField(ui->ed_mapping_longlat_pitchMax, m.sphereLongLat.pitchMax);

    {
        // The trace mode slot does not compare with the stored value, so unblocked it would emit
        // settingsChanged again during the refresh.
        const QSignalBlocker block(ui->cb_traceMode);
        ui->cb_traceMode->setCurrentIndex(m.traceMode);
    }

    const ReferenceMeshImport::Counts counts = ReferenceMeshImport::countsOf(m.referenceMesh);
    const auto setInfo = [this](int row, std::size_t count) {
        // The table owns its items and deletes the one being replaced, so a new item per refresh
        // does not pile up.
        ui->tw_meshInfo->setItem(row, 1, new QTableWidgetItem(QString::number(qulonglong(count))));
    };
    setInfo(VerticesRow, counts.vertices);
    setInfo(TrianglesRow, counts.triangles);
    setInfo(UvsRow, counts.uvs);
    setInfo(NormalsRow, counts.normals);

    // The two field names differ only in the case of the last letter: the lower-case one shows
    // radius, the upper-case one radius2.
    showField(ui->ed_torus_r, m.torus.radius);
    showField(ui->ed_torus_R, m.torus.radius2);
    showField(ui->ed_torus_headingMin, m.torus.headingMin);
    showField(ui->ed_torus_headingMax, m.torus.headingMax);
    showField(ui->ed_torus_pitchMin, m.torus.pitchMin);
    showField(ui->ed_torus_pitchMax, m.torus.pitchMax);

    ui->transform3d->showTransform(m.transform);
    ui->transformUV->showTransform(m.uvTransform);

    // The wrap slots ignore a value equal to the stored one, so these write nothing back.
    ui->cb_wrapU->setChecked(m.wrapU);
    ui->cb_wrapV->setChecked(m.wrapV);
}

void MappingEditor::on_cb_screenType_currentIndexChanged(int index)
{
    // The index is -1 when nothing is selected, which must not be used to look up a type.
    if (index < 0 || std::size_t(index) >= availableTypes.size())
        return;
    // A box row is no type number: with available types 1 and 6, row 1 stands for type 6.
    const int type = availableTypes[std::size_t(index)];
    ui->stack_screenGeometry->setCurrentIndex(type);
    if (mapping)
        mapping->setMappingType(type);
}

void MappingEditor::on_cb_traceMode_currentIndexChanged(int index)
{
    if (!mapping)
        return;
    mapping->traceMode = index;
    emit mapping->settingsChanged();
}

void MappingEditor::on_cb_easy_culling_currentIndexChanged(int index)
{
    if (!mapping || index == mapping->culling)
        return;
    mapping->culling = index;
    // Cleared before the signal, so a listener that reacts at once already finds it false.
    mapping->bvhValid = false;
    emit mapping->settingsChanged();
}

void MappingEditor::on_cb_wrapU_toggled(bool checked)
{
    if (!mapping || checked == mapping->wrapU)
        return;
    mapping->wrapU = checked;
    emit mapping->settingsChanged();
}

void MappingEditor::on_cb_wrapV_toggled(bool checked)
{
    if (!mapping || checked == mapping->wrapV)
        return;
    mapping->wrapV = checked;
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryPerspectiveEdited()
{
    if (!mapping)
        return;
    // All five values are read whichever field was edited. The signal follows the last assignment,
    // so no listener sees a half-updated plane.
    math::Cplane& plane = mapping->planePerspective;
    plane.height.min = fieldValue(ui->ed_mapping_persp_limitY0, plane.height.min);
    plane.height.max = fieldValue(ui->ed_mapping_persp_limitY1, plane.height.max);
    plane.width.min = fieldValue(ui->ed_mapping_persp_limitX0, plane.width.min);
    plane.width.max = fieldValue(ui->ed_mapping_persp_limitX1, plane.width.max);
    plane.distance = fieldValue(ui->ed_mapping_persp_distance, plane.distance);
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryPlanarEdited()
{
    if (!mapping)
        return;
    // This plane is separate from planePerspective, so each of the two types keeps its own limits
    // and distance.
    math::Cplane& plane = mapping->plane;
    plane.height.min = fieldValue(ui->ed_mapping_limitY0, plane.height.min);
    plane.height.max = fieldValue(ui->ed_mapping_limitY1, plane.height.max);
    plane.width.min = fieldValue(ui->ed_mapping_limitX0, plane.width.min);
    plane.width.max = fieldValue(ui->ed_mapping_limitX1, plane.width.max);
    plane.distance = fieldValue(ui->ed_mapping_distance, plane.distance);
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryCylindricalEdited()
{
    if (!mapping)
        return;
    math::Ccylinder& cylinder = mapping->cylinder;
    cylinder.radius = fieldValue(ui->ed_mapping_cyl_radius, cylinder.radius);
    cylinder.height.min = fieldValue(ui->ed_mapping_cyl_limitY0, cylinder.height.min);
    cylinder.height.max = fieldValue(ui->ed_mapping_cyl_limitY1, cylinder.height.max);
    cylinder.headingMin = fieldValue(ui->ed_mapping_cyl_headingMin, cylinder.headingMin);
    cylinder.headingMax = fieldValue(ui->ed_mapping_cyl_headingMax, cylinder.headingMax);
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryPolarEdited()
{
    if (!mapping)
        return;
    // This page has just these two fields; the other values of the sphere stay as they are.
    mapping->sphere.radius = fieldValue(ui->ed_mapping_pol_radius, mapping->sphere.radius);
    mapping->sphere.pitchMin = fieldValue(ui->ed_mapping_pol_pitchMin, mapping->sphere.pitchMin);
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryLongLatEdited()
{
    if (!mapping)
        return;
    // A sphere of its own, so a radius typed here leaves the polar type's radius alone.
    math::Csphere& sphere = mapping->sphereLongLat;
    sphere.radius = fieldValue(ui->ed_mapping_longlat_radius, sphere.radius);
    sphere.pitchMin = fieldValue(ui->ed_mapping_longlat_pitchMin, sphere.pitchMin);
    sphere.pitchMax = fieldValue(ui->ed_mapping_longlat_pitchMax, sphere.pitchMax);
    sphere.headingMin = fieldValue(ui->ed_mapping_longlat_headingMin, sphere.headingMin);
    sphere.headingMax = fieldValue(ui->ed_mapping_longlat_headingMax, sphere.headingMax);
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryTorusEdited()
{
    if (!mapping)
        return;
    // Every torus edit ends here. The two radius slots first adjust the fields and then call this,
    // so both radii are read from the form.
    math::CTorus& torus = mapping->torus;
    torus.radius = fieldValue(ui->ed_torus_r, torus.radius);
    torus.radius2 = fieldValue(ui->ed_torus_R, torus.radius2);
    torus.pitchMin = fieldValue(ui->ed_torus_pitchMin, torus.pitchMin);
    torus.pitchMax = fieldValue(ui->ed_torus_pitchMax, torus.pitchMax);
    torus.headingMin = fieldValue(ui->ed_torus_headingMin, torus.headingMin);
    torus.headingMax = fieldValue(ui->ed_torus_headingMax, torus.headingMax);
    mapping->bvhValid = false;
    emit mapping->settingsChanged();
}

void MappingEditor::onGeometryTorusrEdited()
{
    if (!mapping)
        return;
    if (ui->cb_torus_lockRadiiSum->isChecked()) {
        // The sum comes from the mapping, which still holds the values from before the edit. With
        // radius 500 and radius2 2000 it is 2500, so typing 700 sets the other field to 1800.
        const double sum = mapping->torus.radius + mapping->torus.radius2;
        ui->ed_torus_R->setValue(sum - ui->ed_torus_r->value());
    }
    onGeometryTorusEdited();
}

void MappingEditor::onGeometryTorusREdited()
{
    if (!mapping)
        return;
    if (ui->cb_torus_lockRadiiSum->isChecked()) {
        const double sum = mapping->torus.radius + mapping->torus.radius2;
        // The cap keeps the other radius from going negative. With a sum of 2500, typing 1900
        // leaves 600, while typing 3000 is cut to 2500 and leaves 0.
        const double R = std::min(ui->ed_torus_R->value(), sum);
        ui->ed_torus_r->setValue(sum - R);
        // Writing the value back makes the field show the cap when it took effect.
        ui->ed_torus_R->setValue(R);
    }
    onGeometryTorusEdited();
}

void MappingEditor::onTransform3dEdited()
{
    if (!mapping)
        return;
    // The control writes into the mapping's own transform, so the signal must come afterwards for
    // listeners to read the new placement.
    ui->transform3d->applyTo(mapping->transform);
    emit mapping->settingsChanged();
}

void MappingEditor::onTransformUVEdited()
{
    if (!mapping)
        return;
    // This works like the 3D transform, but on the uv placement. After useScreenControls its tab
    // is gone, and the user can no longer start this edit.
    ui->transformUV->applyTo(mapping->uvTransform);
    emit mapping->settingsChanged();
}
