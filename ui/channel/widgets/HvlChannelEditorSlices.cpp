/*
 * Edits the slices that the database holds for one projector, in a table dialog built here, and
 * opens the mask editor for its dot pattern. editOSC turns the database rows into text cells
 * through OscSlices, and while the dialog runs those cells are the only copy of the edits. OK
 * checks the cells before it closes the dialog; only then are they written and the channel's
 * remote projector invalidated. Whatever may vanish during the dialog is tested again afterwards.
 */
#include "HvlChannelEditor.h"
#include "ui_HvlChannelEditor.h"

#include "core/database/DbSqlite3.h"
#include "core/database/OscMultiData.h"
#include "core/database/ProjectorData.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "core/workflow/Tpath.h"
#include "ui/channel/OscSlices.h"
#include "ui/recognition/widgets/CdlgMaskEdit.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The row count grows first, because a table ignores items set outside its rows. The table takes
// ownership of the items.
void appendRow(QTableWidget* table, const OscSlices::Cells& cells)
{
    const int row = table->rowCount();
    table->setRowCount(row + 1);
    for (int column = 0; column < OscSlices::columnCount; ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[size_t(column)]));
}

// A cell without an item stays an empty string, so each row has its full set of columns for the
// check and the write.
std::vector<OscSlices::Cells> cellsOf(const QTableWidget* table)
{
    std::vector<OscSlices::Cells> rows(size_t(table->rowCount()));
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < OscSlices::columnCount; ++column)
            if (const QTableWidgetItem* item = table->item(row, column))
                rows[size_t(row)][size_t(column)] = item->text();
    return rows;
}

} // namespace

void HvlChannelEditor::connectSlices()
{
    connect(ui->pb_editOSC, &QPushButton::clicked, this, &HvlChannelEditor::editOSC);
    unavailable.remove(ui->pb_editOSC);
    // The mask dialog is not part of this build: the button stays disabled until it is.
    connect(ui->pb_dotPattern, &QPushButton::clicked, this, &HvlChannelEditor::editDotPattern);
}

void HvlChannelEditor::editOSC()
{
    // Guarded: the project or the channel may go while the dialog runs.
    const QPointer<HvlChannel> channel = singleChannelFor(tr("Channel Editor"));
    if (!channel)
        return;
    // Kept so that, after the dialog, it can be compared with the project's database at that time.
    DbSqlite3* database = project->database;
    if (!database || !database->isOpen)
        return;
    const int projector = channel->getNumber();
    // Serves the Add button only; a channel without a project supplies a default record.
    const ProjectorData record
        = channel->project ? channel->project->getProjectorDataByNum(projector) : ProjectorData();

    QDialog dialog(this);
    dialog.setWindowTitle(tr("Slice Settings"));
    dialog.setMinimumWidth(950);
    auto* layout = new QVBoxLayout(&dialog);
    auto* table = new QTableWidget(0, OscSlices::columnCount, &dialog);
    QStringList headers;
    for (int column = 0; column < OscSlices::columnCount; ++column)
        headers << OscSlices::header(column);
    table->setHorizontalHeaderLabels(headers);
    // The addresses in full; the numbers share the rest of the width.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Has to follow the call for all sections, which would otherwise set column 0 back to
    // stretching.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    for (const auto& row : database->getOscMultiData(projector))
        if (row)
            appendRow(table, OscSlices::cellsOf(*row));
    auto* add = new QPushButton(tr("Add"), &dialog);
    auto* remove = new QPushButton(tr("Remove"), &dialog);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    layout->addWidget(table);
    layout->addWidget(add);
    layout->addWidget(remove);
    layout->addWidget(buttons);

    // record is captured by reference, which holds because exec() runs the dialog inside this
    // function.
    connect(add, &QPushButton::clicked, &dialog,
        [table, &record] { appendRow(table, OscSlices::addedRow(record)); });
    // Takes away the last row, whichever cell is selected, and does nothing on an empty table.
    connect(remove, &QPushButton::clicked, &dialog, [table] {
        if (table->rowCount() > 0)
            table->setRowCount(table->rowCount() - 1);
    });
    // A cell the slice cannot use keeps the dialog open, so the operator can mend it.
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, table] {
        // Rows count from 0 in the code and from 1 in the message, so a bad cell in row 0 is
        // reported as row 1. Afterwards that cell becomes the current one.
        if (const auto bad = OscSlices::firstBadCell(cellsOf(table))) {
            UserPrompt::ask(UserPrompt::Icon::Warning, tr("Slice Settings"),
                tr("Row %1, column \"%2\": %3.")
                    .arg(bad->row + 1)
                    .arg(OscSlices::header(bad->column), OscSlices::requirement(bad->column)),
                UserPrompt::Ok, UserPrompt::Ok, &dialog);
            table->setCurrentCell(bad->row, bad->column);
            return;
        }
        dialog.accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The project is tested before its database is read. A different database means the slices
    // loaded above do not belong to it, so the edits are dropped.
    if (dialog.exec() != QDialog::Accepted || !project || project->database != database || !channel)
        return;
    const int missing = OscSlices::write(*database, projector, cellsOf(table));
    if (missing > 0)
        UserPrompt::ask(UserPrompt::Icon::Warning, tr("Slice Settings"),
            tr("Projector %1: %2 of the slices could not be stored.").arg(projector).arg(missing),
            UserPrompt::Ok, UserPrompt::Ok, this);
    // Tested once more, since the warning above also waits for the user. A partly failed write
    // invalidates the remote projector too.
    if (channel)
        channel->invalidateRemoteProjector();
}

void HvlChannelEditor::editDotPattern()
{
    HvlChannel* channel = singleChannelFor(tr("Channel Editor"));
    // The cast gives null for a missing project as well as for one of another kind; either way
    // nothing is opened.
    auto* kestrel = qobject_cast<SorelProjectKestrel*>(project.data());
    if (!channel || !kestrel)
        return;
    const QString mask = globalDotMaskFile(kestrel->getPath(), kestrel->tarvikMode, channel->getNumber());
    // Active before the dialog, so that its preview of the dots is shown on this projector.
    if (const auto output = channel->getRemoteProjector())
        output->activateProjector();
    CdlgMaskEdit dialog(kestrel, channel->getNumber(), -1, false, nullptr);
    dialog.setMask(mask);
    dialog.exec();
}
