/*
 * Edits a VentuzExporter's folder and switches together with three measures. VentuzEditorRows
 * moves the shared rows, while a ShownValue for each measure stands between its spin box and the
 * exporter. Every user edit runs updateExporter for the whole form, and settingsChanged runs
 * updateUI to fill it again.
 */
#include "exporters/mediaservers/widgets/Ventuz2dEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "exporters/mediaservers/widgets/VentuzEditorRows.h"

#include "ui_Ventuz2dEditor.h"

Ventuz2dEditor::Ventuz2dEditor(VentuzExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Ventuz2dEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &Ventuz2dEditor::updateUI);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &Ventuz2dEditor::updateExporter);
    for (QCheckBox* box : { ui->cb_warping, ui->cb_frustum, ui->cb_shading, ui->cb_bla })
        connect(box, &QCheckBox::clicked, this, &Ventuz2dEditor::updateExporter);
    for (QDoubleSpinBox* box : { ui->cb_contentWidth, ui->cb_contentHeight, ui->cb_camDistance })
        connect(box, &QDoubleSpinBox::editingFinished, this, &Ventuz2dEditor::updateExporter);
}

// The list type is spelled out because the edits have different pointer types, from which a plain
// braced list could not deduce one.
Ventuz2dEditor::~Ventuz2dEditor()
{
    // Closing takes the focus from an edit, whose editingFinished() must not reach a deleted form.
    for (QWidget* w : std::initializer_list<QWidget*> {
             ui->le_export, ui->cb_contentWidth, ui->cb_contentHeight, ui->cb_camDistance })
        disconnect(w, nullptr, this, nullptr);
}

void Ventuz2dEditor::updateUI()
{
    VentuzEditorRows::show(*ui, *exporter);
    // Fill these boxes through their ShownValue, not with a bare setValue, since the later read
    // depends on what was shown.
    shownWidth.show(ui->cb_contentWidth, exporter->getContentWidth());
    shownHeight.show(ui->cb_contentHeight, exporter->getContentHeight());
    shownDistance.show(ui->cb_camDistance, exporter->getCameraDistance());
}

void Ventuz2dEditor::updateExporter()
{
    // Read before storing: each store refills the form and the shown values with it.
    const VentuzEditorRows rows = VentuzEditorRows::read(*ui);
    // Ticking a switch also gets here, so unedited boxes are read as well. If a box showed 1.23
    // for 1.234, read gives back 1.234 and the stored value does not drift.
    const float width = float(shownWidth.read(ui->cb_contentWidth, exporter->getContentWidth()));
    const float height = float(shownHeight.read(ui->cb_contentHeight, exporter->getContentHeight()));
    const float distance = float(shownDistance.read(ui->cb_camDistance, exporter->getCameraDistance()));
    rows.store(*exporter);
    exporter->setContentWidth(width);
    exporter->setContentHeight(height);
    exporter->setCameraDistance(distance);
}

// Choosing a folder stores the other fields of the form too, not just the path.
void Ventuz2dEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Path")))
        updateExporter();
}
