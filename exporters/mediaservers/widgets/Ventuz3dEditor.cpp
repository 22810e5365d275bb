/*
 * Edits the folder and four switches of a VentuzExporter, leaving all copying to VentuzEditorRows.
 * User edits run updateExporter, and the exporter's settingsChanged runs updateUI. The form must
 * name its widgets as that template expects.
 */
#include "exporters/mediaservers/widgets/Ventuz3dEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "exporters/mediaservers/widgets/VentuzEditorRows.h"

#include "ui_Ventuz3dEditor.h"

Ventuz3dEditor::Ventuz3dEditor(VentuzExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Ventuz3dEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &Ventuz3dEditor::updateUI);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &Ventuz3dEditor::updateExporter);
    for (QCheckBox* box : { ui->cb_warping, ui->cb_frustum, ui->cb_shading, ui->cb_bla })
        connect(box, &QCheckBox::clicked, this, &Ventuz3dEditor::updateExporter);
}

Ventuz3dEditor::~Ventuz3dEditor()
{
    // Closing takes the focus from the line edit, whose editingFinished() must not reach a deleted form.
    disconnect(ui->le_export, nullptr, this, nullptr);
}

void Ventuz3dEditor::updateUI()
{
    VentuzEditorRows::show(*ui, *exporter);
}

void Ventuz3dEditor::updateExporter()
{
    // read returns a finished set of values before store begins, so the refills that the setters
    // cause cannot alter what is still to be stored. Keep the two steps separate.
    VentuzEditorRows::read(*ui).store(*exporter);
}

void Ventuz3dEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Path")))
        updateExporter();
}
