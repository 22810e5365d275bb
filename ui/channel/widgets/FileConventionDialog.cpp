/*
 * Builds one settings form for several callers by cutting the lists and rows of a full form down
 * to what is asked for, then reads the answers straight from the remaining widgets.
 */
#include "ui/channel/widgets/FileConventionDialog.h"

#include "ui_FileConventionDialog.h"

FileConventionDialog::FileConventionDialog(
    const QString& title, int units, int axes, bool flips, QWidget* parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FileConventionDialog>())
{
    ui->setupUi(this);
    setWindowTitle(title);
    // Entries go from the end only, so the remaining indices keep their meaning for every caller.
    while (ui->cb_units->count() > units)
        ui->cb_units->removeItem(ui->cb_units->count() - 1);
    while (ui->cb_axis->count() > axes)
        ui->cb_axis->removeItem(ui->cb_axis->count() - 1);
    // Set after the cutting; these defaults need at least three units and two axes.
    ui->cb_units->setCurrentIndex(2);
    ui->cb_axis->setCurrentIndex(1);
    if (!flips) {
        // Rows removed rather than hidden: the dialog shows and holds only what the caller reads.
        ui->form->removeRow(ui->cb_flipV);
        ui->form->removeRow(ui->cb_flipU);
        // removeRow() deletes the boxes, so the pointers are cleared and flipU() and flipV()
        // answer false.
        ui->cb_flipU = ui->cb_flipV = nullptr;
    }
}

FileConventionDialog::~FileConventionDialog() = default;

int FileConventionDialog::unitIndex() const
{
    return ui->cb_units->currentIndex();
}

int FileConventionDialog::axisIndex() const
{
    return ui->cb_axis->currentIndex();
}

bool FileConventionDialog::flipU() const
{
    return ui->cb_flipU && ui->cb_flipU->isChecked();
}

bool FileConventionDialog::flipV() const
{
    return ui->cb_flipV && ui->cb_flipV->isChecked();
}

ReferenceMeshImport::Settings FileConventionDialog::meshSettings() const
{
    ReferenceMeshImport::Settings settings;
    settings.unitIndex = unitIndex();
    settings.axisIndex = axisIndex();
    settings.flipU = flipU();
    settings.flipV = flipV();
    return settings;
}
