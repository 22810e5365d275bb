/*
 * Keeps a form and a ScalableExporter in step in both directions. A finished edit or a click runs
 * updateExporter, which stores the whole form; the exporter's settingsChanged then runs updateUI,
 * which writes the stored values back. The signals that trigger a store come from user input, not
 * from setText, setValue or setChecked, so a refill does not start another store.
 */
#include "exporters/mediaservers/widgets/ScalableEditor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/ScalableExporter.h"

#include "ui_ScalableEditor.h"

ScalableEditor::ScalableEditor(ScalableExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ScalableEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &ScalableEditor::updateExporter);
    connect(ui->sb_columns, &QSpinBox::editingFinished, this, &ScalableEditor::updateExporter);
    connect(ui->sb_rows, &QSpinBox::editingFinished, this, &ScalableEditor::updateExporter);
    connect(ui->cb_warping, &QCheckBox::clicked, this, &ScalableEditor::updateExporter);
    connect(ui->cb_shading, &QCheckBox::clicked, this, &ScalableEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &ScalableEditor::updateUI);
}

// The ui struct goes with this class's members, while the child widgets live on until the QWidget
// base deletes them, so the connections have to be cut in this body.
ScalableEditor::~ScalableEditor()
{
    // Closing a shown editor takes the focus from an edit, whose editingFinished would then reach
    // this editor after its form is gone.
    for (QWidget* edit : std::initializer_list<QWidget*> { ui->le_export, ui->sb_columns, ui->sb_rows })
        disconnect(edit, nullptr, this, nullptr);
}

void ScalableEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->sb_columns->setValue(exporter->getColumns());
    ui->sb_rows->setValue(exporter->getRows());
    ui->cb_warping->setChecked(exporter->isWarpingEnabled());
    ui->cb_shading->setChecked(exporter->isShadingEnabled());
}

void ScalableEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const int columns = ui->sb_columns->value();
    const int rows = ui->sb_rows->value();
    const bool warping = ui->cb_warping->isChecked();
    const bool shading = ui->cb_shading->isChecked();
    exporter->setExportPath(path);
    exporter->setColumns(columns);
    exporter->setRows(rows);
    exporter->setWarping(warping);
    exporter->setShading(shading);
}

// The generated setupUi connects this slot by its name, so the name must keep matching the
// pb_export button. When chooseFolder returns false the exporter is left as it was.
void ScalableEditor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}
