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

Ventuz2dEditor::~Ventuz2dEditor()
{
    // Closing takes the focus from an edit, whose editingFinished() must not reach a deleted form.
    for (QWidget* w : std::initializer_list<QWidget*> {
             ui->le_export, ui->cb_contentWidth, ui->cb_contentHeight, ui->cb_camDistance })
        disconnect(w, nullptr, this, nullptr);
    delete ui;
}

void Ventuz2dEditor::updateUI()
{
    VentuzEditorRows::show(*ui, *exporter);
    ui->cb_contentWidth->setValue(exporter->getContentWidth());
    ui->cb_contentHeight->setValue(exporter->getContentHeight());
    ui->cb_camDistance->setValue(exporter->getCameraDistance());
    shownWidth = ui->cb_contentWidth->value();
    shownHeight = ui->cb_contentHeight->value();
    shownDistance = ui->cb_camDistance->value();
}

void Ventuz2dEditor::updateExporter()
{
    const VentuzEditorRows rows = VentuzEditorRows::read(*ui);
    const double width = ui->cb_contentWidth->value();
    const double height = ui->cb_contentHeight->value();
    const double distance = ui->cb_camDistance->value();
    // Compared before storing: each store refills the form and the shown values with it.
    const bool widthEdited = width != shownWidth;
    const bool heightEdited = height != shownHeight;
    const bool distanceEdited = distance != shownDistance;
    rows.store(*exporter);
    if (widthEdited)
        exporter->setContentWidth(float(width));
    if (heightEdited)
        exporter->setContentHeight(float(height));
    if (distanceEdited)
        exporter->setCameraDistance(float(distance));
}

void Ventuz2dEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export, tr("Select Export Path")))
        updateExporter();
}
