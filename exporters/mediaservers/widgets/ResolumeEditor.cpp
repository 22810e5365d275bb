/*
 * Shows a ResolumeExporter's file path, subdivision, source size and slice table, and stores user
 * edits back. updateExporter() takes a snapshot of the whole form before storing it, and the
 * exporter's settingsChanged() brings the stored state back through updateUI(). The slices travel
 * as one complete list in both directions, which is why rows that the table does not show must
 * stay in that list.
 */
#include "exporters/mediaservers/widgets/ResolumeEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/ResolumeExporter.h"

#include "ui_ResolumeEditor.h"

#include <QEvent>

ResolumeEditor::ResolumeEditor(ResolumeExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ResolumeEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    // Filling first and connecting afterwards keeps the initial values from being stored as edits.
    updateUI();
    connect(ui->le_export, &QLineEdit::editingFinished, this, &ResolumeEditor::updateExporter);
    // editingFinished() comes from Return or a loss of focus, not from setValue(), so refilling
    // the boxes starts no store.
    for (QSpinBox* box : { ui->sb_subdivisionX, ui->sb_subdivisionY, ui->sb_srcHeight, ui->sb_srcWidth })
        connect(box, &QSpinBox::editingFinished, this, &ResolumeEditor::updateExporter);
    connect(ui->tw_slices, &QTableWidget::cellChanged, this, &ResolumeEditor::updateExporter);
    connect(exporter, &Exporter::settingsChanged, this, &ResolumeEditor::updateUI);
}

// The fields disconnected here are those connected through editingFinished(). A new one needs its
// line here as well.
ResolumeEditor::~ResolumeEditor()
{
    // Closing a shown editor takes the focus from its fields, whose editingFinished would then reach
    // this editor after its form is gone.
    disconnect(ui->le_export, nullptr, this, nullptr);
    for (QSpinBox* box : { ui->sb_subdivisionX, ui->sb_subdivisionY, ui->sb_srcHeight, ui->sb_srcWidth })
        disconnect(box, nullptr, this, nullptr);
}

void ResolumeEditor::updateUI()
{
    ui->le_export->setText(exporter->getExportPath());
    ui->sb_subdivisionX->setValue(exporter->getSubdivisionX());
    ui->sb_subdivisionY->setValue(exporter->getSubdivisionY());
    ui->sb_srcWidth->setValue(exporter->getSrcResX());
    ui->sb_srcHeight->setValue(exporter->getSrcResY());

    const std::vector<ResolumeExporter::SliceInfo> rows = exporter->getSliceInfos();
    QTableWidget* table = ui->tw_slices;
    // setItem() raises cellChanged(), which would run updateExporter() while later rows still hold
    // old text. The previous blocking state is restored at the end rather than simply cleared.
    const bool blocked = table->blockSignals(true);
    table->setRowCount(int(rows.size()));
    // Applied at each refill, so column 1 returns to 50 pixels after the user has resized it.
    table->setColumnWidth(1, 50);
    for (int i = 0; i < int(rows.size()); ++i) {
        const ResolumeExporter::SliceInfo& row = rows[size_t(i)];
        table->setItem(i, 0, new QTableWidgetItem(row.name));
        table->setItem(i, 1, new QTableWidgetItem(QString::number(row.outputX)));
        table->setItem(i, 2, new QTableWidgetItem(QString::number(row.outputY)));
    }
    table->blockSignals(blocked);
}

void ResolumeEditor::updateExporter()
{
    // Each store refills the form, so every widget is read before the first one.
    const QString path = ui->le_export->text();
    const int subdivisionX = ui->sb_subdivisionX->value();
    const int subdivisionY = ui->sb_subdivisionY->value();
    const int srcWidth = ui->sb_srcWidth->value();
    const int srcHeight = ui->sb_srcHeight->value();
    // Only the rows the table shows: the exporter's table may have grown since it was filled.
    const QTableWidget* table = ui->tw_slices;
    std::vector<ResolumeExporter::SliceInfo> rows = exporter->getSliceInfos();
    // item() returns null for a cell that was never set. Such a cell reads as empty text, which
    // gives an empty name or the number 0.
    const auto text = [table](int row, int column) {
        const QTableWidgetItem* cell = table->item(row, column);
        return cell ? cell->text() : QString();
    };
    // The list is bounded but not shortened: with six slices and four rows shown, entries 4 and 5
    // keep the exporter's values and go back with the rest.
    for (int i = 0; i < std::min(int(rows.size()), table->rowCount()); ++i) {
        rows[size_t(i)].name = text(i, 0);
        rows[size_t(i)].outputX = text(i, 1).toInt();
        rows[size_t(i)].outputY = text(i, 2).toInt();
    }

    exporter->setExportPath(path);
    exporter->setSubdivisionX(subdivisionX);
    exporter->setSubdivisionY(subdivisionY);
    exporter->setSrcResX(srcWidth);
    exporter->setSrcResY(srcHeight);
    // This hands over the full list at once, so dropping the rows that are not shown would lose
    // their slices.
    exporter->setSliceInfos(rows);
}

void ResolumeEditor::on_pb_export_clicked()
{
    UserPrompt::FileRequest request;
    // Open mode asks for a file that already exists, in line with a profile that is to be patched
    // rather than created.
    request.mode = UserPrompt::FileMode::Open;
    request.caption = tr("Select Profile to patch");
    request.folder = ui->le_export->text();
    request.filter = tr("Resolume Output(*.xml)");
    const QString chosen = UserPrompt::chooseFile(request);
    // An empty result means the prompt was cancelled, and the earlier path stays.
    if (chosen.isEmpty())
        return;
    ui->le_export->setText(chosen);
    // setText() raises no editingFinished(), so the new path reaches the exporter only through
    // this call.
    updateExporter();
}

void ResolumeEditor::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The form's texts were translated once in setupUi() and do not follow a language switch by
    // themselves.
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}
