/*
 * Lets the user pick a view point number from the project database and keeps the choice in the
 * exporter; it does not listen to settingsChanged(), so updateUI() must be called to show new
 * data.
 */
#include "exporters/general/widgets/SetViewpointEditor.h"

#include "core/database/DbSqlite3.h"
#include "core/project/SorelProject.h"
#include "exporters/general/SetViewpointExporter.h"

#include "ui_SetViewpointEditor.h"

#include <QSignalBlocker>

SetViewpointEditor::SetViewpointEditor(SetViewpointExporter* exporter_, QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::SetViewpointEditor)
    , exporter(exporter_)
{
    ui->setupUi(this);
    updateUI();
}

SetViewpointEditor::~SetViewpointEditor() = default;

void SetViewpointEditor::updateUI()
{
    const QSignalBlocker blocker(ui->cb_viewpoint);
    ui->cb_viewpoint->clear();
    if (exporter->project && exporter->project->database)
        for (int number : exporter->project->database->getViewPoints())
            ui->cb_viewpoint->addItem(QString::number(number));
    // A stored number missing from the list gives -1, which selects no entry: this happens to 7
    // when only 1 and 2 are listed.
    ui->cb_viewpoint->setCurrentIndex(
        ui->cb_viewpoint->findText(QString::number(exporter->viewPoint), Qt::MatchExactly));
}

void SetViewpointEditor::updateExporter()
{
    const int value = ui->cb_viewpoint->currentText().toInt();
    if (value == exporter->viewPoint)
        return;
    // Written straight to the field, so the signal has to be emitted here.
    exporter->viewPoint = value;
    emit exporter->settingsChanged();
}
