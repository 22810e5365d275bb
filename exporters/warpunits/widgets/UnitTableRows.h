#pragma once

#include <QTableWidget>

#include <vector>

// The two-column unit table of the warp-unit editors ("ip", "upload" with a check box), for rows
// with the fields ip and upload.

// Shows every row, signals blocked, upload column 50 pixels wide and the addresses whole; items are
// made anew.
template <typename Row> void showUnitRows(QTableWidget* table, const std::vector<Row>& rows)
{
    const bool blocked = table->blockSignals(true);
    table->setRowCount(int(rows.size()));
    table->setColumnWidth(1, 50);
    for (int i = 0; i < int(rows.size()); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(rows[size_t(i)].ip));
        auto* check = new QTableWidgetItem(QString());
        check->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        check->setCheckState(rows[size_t(i)].upload ? Qt::Checked : Qt::Unchecked);
        table->setItem(i, 1, check);
    }
    table->resizeColumnToContents(0);
    table->blockSignals(blocked);
}

// Takes the address and upload mark of every row the table shows.
template <typename Row> void takeUnitRows(const QTableWidget* table, std::vector<Row>& rows)
{
    for (int i = 0; i < int(rows.size()) && i < table->rowCount(); ++i) {
        const QTableWidgetItem* ip = table->item(i, 0);
        const QTableWidgetItem* upload = table->item(i, 1);
        rows[size_t(i)].ip = ip ? ip->text() : QString();
        rows[size_t(i)].upload = upload && upload->checkState() == Qt::Checked;
    }
}
