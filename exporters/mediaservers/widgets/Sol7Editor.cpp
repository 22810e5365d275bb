/*
 * Carries settings between a form and a Sol7Exporter. Any user change stores the whole form
 * through updateExporter, and settingsChanged brings the exporter's values back through updateUI.
 * The two combo boxes need extra care, because their change signal also fires when code sets the
 * index, so updateUI silences them while it fills them. Controls that are hidden still take part
 * in both directions.
 */
#include "exporters/mediaservers/widgets/Sol7Editor.h"

#include "exporters/general/widgets/EditorTools.h"
#include "exporters/mediaservers/Sol7Exporter.h"

#include "ui_Sol7Editor.h"

#include <QSignalBlocker>

Sol7Editor::Sol7Editor(Sol7Exporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Sol7Editor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    connect(ui->cb_blending, &QCheckBox::clicked, this, &Sol7Editor::updateExporter);
    connect(ui->le_export, &QLineEdit::editingFinished, this, &Sol7Editor::updateExporter);
    // QOverload picks the int version, needed where currentIndexChanged is overloaded. Unlike
    // clicked and editingFinished, this signal also reports changes made by code.
    connect(ui->cb_igMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &Sol7Editor::updateExporter);
    connect(ui->sb_columns, &QSpinBox::editingFinished, this, &Sol7Editor::updateExporter);
    connect(ui->sb_rows, &QSpinBox::editingFinished, this, &Sol7Editor::updateExporter);
    connect(ui->cb_blendingMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &Sol7Editor::updateExporter);
    connect(ui->cb_SeparateDisplays, &QCheckBox::clicked, this, &Sol7Editor::updateExporter);
    connect(ui->cb_blc, &QCheckBox::clicked, this, &Sol7Editor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &Sol7Editor::updateUI);
    // An explicit hide outlasts the showing of the parent, so these three stay hidden until
    // showAllOptions. They are still filled and read back, so an edit elsewhere stores their
    // values unchanged.
    ui->cb_blendingMode->hide();
    ui->cb_SeparateDisplays->hide();
    ui->cb_blc->hide();
}

Sol7Editor::~Sol7Editor()
{
    // Closing a shown editor takes the focus from a field, whose editingFinished would then reach
    // this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
    disconnect(ui->sb_columns, nullptr, this, nullptr);
    disconnect(ui->sb_rows, nullptr, this, nullptr);
}

void Sol7Editor::showAllOptions()
{
    ui->cb_blendingMode->show();
    ui->cb_SeparateDisplays->show();
    ui->cb_blc->show();
}

void Sol7Editor::updateUI()
{
    ui->le_export->setText(exporter->getTargetDirectoryName());
    ui->cb_blending->setChecked(exporter->isBlendingEnabled());
    ui->cb_blc->setChecked(exporter->isBLCEnabled());
    {
        // Without the blocker a new index would run updateExporter in the middle of this refill.
        // With 4 columns in the exporter and 1 still in the box, that call would store 1 over the
        // 4.
        const QSignalBlocker blocker(ui->cb_blendingMode);
        ui->cb_blendingMode->setCurrentIndex(exporter->getBlendingType());
    }
    {
        const QSignalBlocker blocker(ui->cb_igMode);
        ui->cb_igMode->setCurrentIndex(exporter->getIGMode());
    }
    ui->cb_SeparateDisplays->setChecked(exporter->isUseSeparateDisplays());
    ui->sb_columns->setValue(exporter->getColumns());
    ui->sb_rows->setValue(exporter->getRows());
    // The layout group follows the exporter's mode, not the combo, so picking index 2 shows it
    // once the mode is stored and the form refilled. Columns and rows are stored in the other
    // modes too.
    ui->gb_layout->setVisible(exporter->getIGMode() == 2);
}

void Sol7Editor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString folder = ui->le_export->text();
    const bool blending = ui->cb_blending->isChecked();
    const bool blc = ui->cb_blc->isChecked();
    // The combo index is itself the stored value, here and for the IG mode, so reordering the
    // items in the form changes what a choice means.
    const int blendingType = ui->cb_blendingMode->currentIndex();
    const int igMode = ui->cb_igMode->currentIndex();
    const bool separate = ui->cb_SeparateDisplays->isChecked();
    const int columns = ui->sb_columns->value();
    const int rows = ui->sb_rows->value();
    exporter->setTargetDirectoryName(folder);
    exporter->setBlending(blending);
    exporter->setBLC(blc);
    exporter->setBlendingType(blendingType);
    exporter->setIGMode(igMode);
    exporter->setUseSeparateDisplays(separate);
    exporter->setColumns(columns);
    exporter->setRows(rows);
}

void Sol7Editor::on_pb_export_clicked()
{
    if (EditorTools::chooseFolder(this, ui->le_export))
        updateExporter();
}
