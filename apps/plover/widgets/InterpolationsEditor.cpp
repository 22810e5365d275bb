/*
 * Keeps four group boxes in step with the project's builder map. A user's choice goes through
 * chooseType() or chooseOverride() into the project, and updateUI() then reads the map back into
 * boxes, combos and parameter editors. While it writes to them, `updating` is set, so the slots
 * those writes fire return without changing the project. Editors are swapped only through
 * showEditor() and dropEditor(), which hold them by QPointer.
 */
#include "InterpolationsEditor.h"

#include "apps/plover/widgets/ui_InterpolationsEditor.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/project/SorelProject.h"

InterpolationsEditor::InterpolationsEditor(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::InterpolationsEditor)
{
    // setupUi() also connects the on_<object>_<signal> slots by object name, so renaming a widget
    // or slot breaks its connection without a compile error.
    ui->setupUi(this);
}

InterpolationsEditor::~InterpolationsEditor()
{
    // Deleting the boxes moves the focus: no slot may run by then.
    for (QObject* child : findChildren<QObject*>())
        disconnect(child, nullptr, this, nullptr);
}

void InterpolationsEditor::setProject(SorelProject* p)
{
    // Signals are cut before the editors close: closing can finish an edit, and a
    // settingsChanged() it caused would build new editors for the project being left.
    if (project)
        disconnect(project, nullptr, this, nullptr);
    // Setting the same project again keeps its editors here. With null, updateUI() returns at
    // once, so this loop is what removes the old ones.
    if (p != project) {
        for (int use = 0; use < kUses; ++use)
            dropEditor(use);
    }
    project = p;
    if (project)
        connect(project, &SorelProject::settingsChanged, this, &InterpolationsEditor::updateUI);
    updateUI();
}

void InterpolationsEditor::hide3dOverride()
{
    ui->gb_3d->hide();
}

QGroupBox* InterpolationsEditor::groupOf(int use) const
{
    // The order must match the project's use numbers and comboOf(): use 1 gives gb_2d here and
    // cb_2dType there.
    const std::array<QGroupBox*, kUses> groups { ui->gb_general, ui->gb_2d, ui->gb_3d, ui->gb_fullMesh };
    return groups[size_t(use)];
}

QComboBox* InterpolationsEditor::comboOf(int use) const
{
    const std::array<QComboBox*, kUses> combos { ui->cb_generalType, ui->cb_2dType, ui->cb_3dType,
        ui->cb_fullMeshType };
    return combos[size_t(use)];
}

void InterpolationsEditor::updateUI()
{
    if (!project || updating)
        return;
    updating = true;
    for (int use = 0; use < kUses; ++use) {
        // find() adds no entry to the map; an absent entry and a null builder are then treated
        // alike.
        const auto found = project->builders.find(SorelProject::INTERPOLATION_BUILDER_USE(use));
        math::InterpolationBuilder* builder
            = found != project->builders.end() ? found->second.get() : nullptr;
        QGroupBox* group = groupOf(use);
        if (!builder) {
            // An override's editor stays, disabled with its unchecked group. The general group cannot
            // be unchecked, so its editor, whose builder is gone, would still take edits: it goes.
            if (group->isCheckable())
                group->setChecked(false);
            else
                dropEditor(use);
            continue;
        }
        if (group->isCheckable())
            group->setChecked(true);
        // Type 2, the combined builder, has no entry: the box shows nothing.
        comboOf(use)->setCurrentIndex(int(builder->type()));
        showEditor(use, builder->getEditor());
    }
    updating = false;
}

void InterpolationsEditor::showEditor(int use, QWidget* editor)
{
    // A QPointer turns null by itself when its editor is destroyed elsewhere, so the comparison
    // never meets a dangling pointer.
    QPointer<QWidget>& shown = editors[size_t(use)];
    if (editor == shown)
        return;
    dropEditor(use);
    shown = editor;
    if (editor)
        groupOf(use)->layout()->addWidget(editor);
}

void InterpolationsEditor::dropEditor(int use)
{
    QPointer<QWidget>& shown = editors[size_t(use)];
    if (!shown)
        return;
    // Closing finishes a focused field's edit now, while its builder still exists; hidden, the
    // editor takes no further input until it is deleted.
    shown->close();
    // Deletion waits for the event loop, so a call made from inside one of the editor's own
    // signals does not destroy it mid-signal.
    shown->deleteLater();
    shown = nullptr;
}

void InterpolationsEditor::chooseType(int index, int use)
{
    if (!project || updating)
        return;
    project->setInterpolationType(index, SorelProject::INTERPOLATION_BUILDER_USE(use));
    updateUI();
}

void InterpolationsEditor::chooseOverride(bool checked, int use)
{
    if (!project || updating)
        return;
    // Ticking creates the override from the type its combo shows at that moment; unticking hands
    // over a null builder.
    if (checked)
        project->setInterpolationType(
            comboOf(use)->currentIndex(), SorelProject::INTERPOLATION_BUILDER_USE(use));
    else
        project->setInterpolationBuilder(nullptr, SorelProject::INTERPOLATION_BUILDER_USE(use));
    updateUI();
}

void InterpolationsEditor::on_cb_generalType_currentIndexChanged(int index)
{
    chooseType(index, SorelProject::GENERAL);
}

void InterpolationsEditor::on_cb_2dType_currentIndexChanged(int index)
{
    chooseType(index, SorelProject::IMAGE_2D);
}

void InterpolationsEditor::on_cb_3dType_currentIndexChanged(int index)
{
    chooseType(index, SorelProject::CAMERA_3D);
}

void InterpolationsEditor::on_cb_fullMeshType_currentIndexChanged(int index)
{
    chooseType(index, SorelProject::FULL_MESH);
}

// clicked() comes only from the user. The setChecked() calls in updateUI() emit toggled() instead,
// so they do not reach this slot.
void InterpolationsEditor::on_gb_2d_clicked(bool checked)
{
    chooseOverride(checked, SorelProject::IMAGE_2D);
}

void InterpolationsEditor::on_gb_3d_clicked(bool checked)
{
    chooseOverride(checked, SorelProject::CAMERA_3D);
}

void InterpolationsEditor::on_gb_fullMesh_clicked(bool checked)
{
    chooseOverride(checked, SorelProject::FULL_MESH);
}
