#include "exporters/mediaservers/widgets/VentuzVRSEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/VentuzVRSExporter.h"

#include "ui_VentuzVRSEditor.h"

#include <QSignalBlocker>

VentuzVRSEditor::VentuzVRSEditor(VentuzVRSExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::VentuzVRSEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    connect(ui->le_vrs, &QLineEdit::editingFinished, this, &VentuzVRSEditor::updateExporter);
    connect(ui->tw_outputInfos, &QTableWidget::cellChanged, this, &VentuzVRSEditor::updateExporter);
    updateUI();
    connect(exporter, &Exporter::settingsChanged, this, &VentuzVRSEditor::updateUI);
}

VentuzVRSEditor::~VentuzVRSEditor()
{
    // Closing a shown editor moves the focus out of its line edit, and editingFinished would reach
    // this editor after its form is gone.
    disconnect(ui->le_vrs, nullptr, this, nullptr);
}

void VentuzVRSEditor::updateUI()
{
    ui->le_vrs->setText(exporter->getVRSFileName());
    const QStringList& ids = exporter->getOutputInfos();
    const QSignalBlocker blocker(ui->tw_outputInfos);
    ui->tw_outputInfos->setRowCount(ids.size());
    // Entry i belongs to projector number i, so the rows are labelled by number, not counted from 1.
    QStringList numbers;
    for (int i = 0; i < ids.size(); ++i) {
        ui->tw_outputInfos->setItem(i, 0, new QTableWidgetItem(ids[i]));
        numbers << QString::number(i);
    }
    ui->tw_outputInfos->setVerticalHeaderLabels(numbers);
}

void VentuzVRSEditor::updateExporter()
{
    // Storing a value refills the form, so every widget is read first. Entries the table has no row
    // for (settings read again while the editor is open) keep their ids.
    const QString path = ui->le_vrs->text();
    QStringList ids = exporter->getOutputInfos();
    for (int i = 0; i < ids.size() && i < ui->tw_outputInfos->rowCount(); ++i) {
        const QTableWidgetItem* item = ui->tw_outputInfos->item(i, 0);
        ids[i] = item ? item->text() : QString();
    }
    exporter->setVRSFileName(path);
    exporter->setOutputInfos(ids);
}

void VentuzVRSEditor::on_pb_vrs_clicked()
{
    const QString chosen = UserPrompt::chooseFile(UserPrompt::FileMode::Open, tr("Select VRS File"),
        ui->le_vrs->text(), tr("Ventuz Machine Setup (*.vrs)"));
    if (chosen.isEmpty())
        return;
    ui->le_vrs->setText(chosen);
    updateExporter();
}
