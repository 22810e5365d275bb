// The reference-mesh tools of the mapping editor: import, export, uvs, normals, faces, torus.
#include "ui/screen/widgets/MappingEditor.h"

#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "ui/channel/widgets/FileConventionDialog.h"
#include "ui/channel/widgets/ReferenceMeshBusyImport.h"
#include "ui/screen/ReferenceMeshTools.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>

namespace {

// Appends the OK and Cancel row that ends a dialog's exec() with Accepted or Rejected. Call it
// after the other rows, since addRow() places the buttons below whatever the form holds so far.
// The button box is created without a parent and gets one through the form, so the form must
// already be the dialog's layout.
void addButtons(QDialog& dialog, QFormLayout& form)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form.addRow(buttons);
}

} // namespace

// Asks for a file, then for the conventions to read it with, and hands the mesh that was read to
// the mapping. Cancelling either dialog leaves the mapping as it was.
void MappingEditor::on_pb_importReferenceMesh_clicked()
{
    if (!mapping)
        return;
    // The wait below runs an event loop; a second import meanwhile would race the first.
    if (importing)
        return;
    UserPrompt::FileRequest request;
    request.caption = QStringLiteral("Load Geometry");
    request.filter = ReferenceMeshImport::fileFilter();
    request.selectedFilter = ReferenceMeshImport::allFormatsFilter();
    const QString path = UserPrompt::chooseFile(request);
    if (path.isEmpty())
        return;

    // Declared outside the block so the answers outlive the dialog, which is destroyed before the
    // wait for the worker starts.
    ReferenceMeshImport::Settings settings;
    {
        FileConventionDialog settingsDialog(QStringLiteral("Import Settings"), 6, 3, true);
        if (settingsDialog.exec() != QDialog::Accepted)
            return;
        settings = settingsDialog.meshSettings();
        // Set after meshSettings(), because that assignment replaces the whole struct and would
        // overwrite an earlier value.
        settings.keepLines = true;
    }

    // Raised only around the wait: the returns above for a cancelled dialog leave it false, so the
    // next click can start an import.
    importing = true;
    const std::optional<ReferenceMeshImport::Result> read
        = ReferenceMeshImport::importWhileBusy(this, path, settings, Qt::ApplicationModal);
    importing = false;
    // A mapping deleted while the file was read is not touched.
    if (!read || !mapping)
        return;
    // Having no result at all has already returned without a message; a result that is not ok
    // carries the error text shown here.
    if (!read->ok) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Import Mesh"),
            tr("Import failed:\n%0").arg(read->error), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    mapping->setMesh(read->mesh);
}

// Writes the mapping's reference mesh to the chosen path with the unit, axes and uv flips picked
// in the second dialog. The mapping itself is not changed.
void MappingEditor::on_pb_exportReferenceMesh_clicked()
{
    if (!mapping)
        return;
    UserPrompt::FileRequest request;
    request.mode = UserPrompt::FileMode::Save;
    request.caption = QStringLiteral("Save obj file");
    request.filter = tr("Obj Files (*.obj)");
    const QString path = UserPrompt::chooseFile(request);
    if (path.isEmpty())
        return;
    FileConventionDialog settingsDialog(QStringLiteral("OBJ Settings"), 4, 3, true);
    // exec() runs an event loop in which the mapping can be deleted, so the pointer is tested
    // again before referenceMesh is read.
    if (settingsDialog.exec() != QDialog::Accepted || !mapping)
        return;
    if (!ReferenceMeshTools::exportObj(path, mapping->referenceMesh, settingsDialog.unitIndex(),
            settingsDialog.axisIndex(), settingsDialog.flipU(), settingsDialog.flipV()))
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Export Mesh"),
            tr("Export failed:\n%0 could not be written.").arg(path), UserPrompt::Ok, UserPrompt::Ok, this);
}

// Works on a copy of the mesh, so a cancelled question or a refused plane leaves the mapping
// untouched; only the last line stores the outcome.
void MappingEditor::generateUVs()
{
    if (!mapping)
        return;
    math::CMesh mesh = mapping->referenceMesh;
    UserPrompt::ItemRequest request;
    request.title = QStringLiteral("Generate UVs");
    request.label = QStringLiteral("Plane: ");
    // The position in this list is the plane's number: preselectedUvPlane() is turned into an
    // index here and the answer's index is cast back to UvPlane below, so Right is 1 both ways.
    // Reordering the names alone would project onto another plane than the one shown.
    request.items = QStringList { QStringLiteral("Front"), QStringLiteral("Right"), QStringLiteral("Top") };
    request.current = int(ReferenceMeshTools::preselectedUvPlane(mesh));
    request.editable = false;
    request.parent = this;
    const std::optional<QString> answer = UserPrompt::askItem(request);
    if (!answer || answer->isEmpty() || !mapping)
        return;
    // indexOf() gives -1 for a text that is not in the list, which must not reach the cast to
    // UvPlane.
    const int plane = request.items.indexOf(*answer);
    if (plane < 0)
        return;
    if (!ReferenceMeshTools::generateUVs(mesh, ReferenceMeshTools::UvPlane(plane))) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Generate UVs"),
            tr("The mesh has no extent across the %1 plane.").arg(*answer), UserPrompt::Ok, UserPrompt::Ok,
            this);
        return;
    }
    mapping->setMesh(mesh);
}

// Changes a copy and gives it back through setMesh(), so the mapping takes the new normals as a
// mesh change rather than having its member altered behind its back.
void MappingEditor::generateNormals()
{
    if (!mapping)
        return;
    math::CMesh mesh = mapping->referenceMesh;
    mesh.generateNormals();
    mapping->setMesh(mesh);
}

void MappingEditor::flipFaces()
{
    if (!mapping)
        return;
    math::CMesh mesh = mapping->referenceMesh;
    ReferenceMeshTools::flipFaces(mesh);
    mapping->setMesh(mesh);
}

// Builds a torus from the values typed into a dialog made here and replaces the mapping's mesh
// with it. The fields belong to the dialog, which stays alive until the end of the method, so they
// can still be read after exec() has returned.
void MappingEditor::onGenerateTorus()
{
    if (!mapping)
        return;
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Torus"));
    auto* form = new QFormLayout(&dialog);
    const auto addLength = [form](const QString& label, double value) {
        auto* field = new QDoubleSpinBox;
        field->setSuffix(QStringLiteral(" mm"));
        // The range comes before the value: a new QDoubleSpinBox stops at 99.99, so the default of
        // 2000 would be clamped if it were set first.
        field->setRange(0, 1000000);
        field->setDecimals(0);
        field->setValue(value);
        form->addRow(label, field);
        return field;
    };
    const auto addAngle = [form](const QString& label, double value) {
        auto* field = new QDoubleSpinBox;
        field->setSuffix(QStringLiteral("°"));
        // Allows a full turn either way; the defaults from -180 to 180 span 360 degrees, a closed
        // ring.
        field->setRange(-360, 360);
        field->setDecimals(2);
        field->setValue(value);
        form->addRow(label, field);
        return field;
    };
    const auto addCount = [form](const QString& label, int value) {
        auto* field = new QSpinBox;
        // The minimum of 1 keeps a zero segment count from reaching torusMesh().
        field->setRange(1, 1000);
        field->setValue(value);
        form->addRow(label, field);
        return field;
    };
    QDoubleSpinBox* outer = addLength(QStringLiteral("R "), 2000);
    QDoubleSpinBox* tube = addLength(QStringLiteral("r "), 500);
    QDoubleSpinBox* headingMin = addAngle(QStringLiteral("Heading Min "), -180);
    QDoubleSpinBox* headingMax = addAngle(QStringLiteral("Heading Max "), 180);
    QDoubleSpinBox* pitchMin = addAngle(QStringLiteral("Pitch Min "), -180);
    QDoubleSpinBox* pitchMax = addAngle(QStringLiteral("Pitch Max "), 180);
    QSpinBox* segmentsX = addCount(QStringLiteral("Segments x"), 32);
    QSpinBox* segmentsY = addCount(QStringLiteral("Segments y"), 16);
    addButtons(dialog, *form);
    if (dialog.exec() != QDialog::Accepted)
        return;

    // Decides how the R field is read. Any answer but Yes counts as No.
    const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Question, QStringLiteral("Torus"),
        QStringLiteral("R is outer radius."), UserPrompt::Yes | UserPrompt::No, UserPrompt::Yes, this);
    if (!mapping)
        return;
    ReferenceMeshTools::TorusSettings settings;
    settings.tubeRadius = tube->value();
    settings.headingMin = headingMin->value();
    settings.headingMax = headingMax->value();
    settings.pitchMin = pitchMin->value();
    settings.pitchMax = pitchMax->value();
    settings.segmentsX = segmentsX->value();
    settings.segmentsY = segmentsY->value();
    // torusMesh() takes the radius to the centre of the tube. With R 2000 and r 500, Yes gives
    // 2000 - 500 = 1500, while No passes 2000 on unchanged.
    const double centreRadius = answer == UserPrompt::Yes ? outer->value() - tube->value() : outer->value();
    mapping->setMesh(ReferenceMeshTools::torusMesh(centreRadius, settings));
}
