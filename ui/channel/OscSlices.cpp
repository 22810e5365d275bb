/*
 * Translates between stored slice records and the text cells of the slice table, checks the cells
 * and writes a table back. cellsOf and addedRow produce rows of text, firstBadCell finds the first
 * cell that cannot be used, and requirement words the reason from the same ranges. write takes
 * over the cells without checking them, so a table has to pass firstBadCell first.
 */
#include "OscSlices.h"

#include "core/database/DbSqlite3.h"
#include "core/database/OscMultiData.h"
#include "core/database/ProjectorData.h"

#include <QCoreApplication>

#include <memory>

namespace OscSlices {

namespace {

// The values index Cells, so their order has to match the header texts and the initialisers in
// cellsOf and addedRow.
enum Column { Ip, Port, Channel, TcpPort, BinaryPort, OffsetX, OffsetY, Width, Height };

struct Range
{
    long long minimum, maximum;
};

Range rangeOf(int column)
{
    switch (column) {
    case Port:
    case TcpPort:
    case BinaryPort:
        return { 1, 65535 };
    case Width:
    case Height:
        return { 1, 10000 };
    default:
        // Offsets and the channel may take the whole 32-bit range, which keeps a checked cell
        // convertible by toInt in write.
        return { -2147483647LL - 1, 2147483647LL };
    }
}

bool valid(int column, const QString& cell)
{
    if (column == Ip)
        return !cell.trimmed().isEmpty();
    bool whole = false;
    // The flag turns false for empty text, fractions and numbers too large for long long. Parsing
    // wider than int lets 2147483648 be read and then refused by the range.
    const long long value = cell.trimmed().toLongLong(&whole);
    const Range range = rangeOf(column);
    return whole && value >= range.minimum && value <= range.maximum;
}

} // namespace

QString header(int column)
{
    static const char* const headers[columnCount]
        = { "IP", "Port", "channel", "TCP Port", "Binary Port", "offsetX", "offsetY", "width", "height" };
    return column >= 0 && column < columnCount ? QString::fromLatin1(headers[column]) : QString();
}

Cells cellsOf(const OscMultiData& row)
{
    return { QString::fromLocal8Bit(row.ip.c_str()), QString::number(row.port), QString::number(row.channel),
        QString::number(row.binary_tcp_port), QString::number(row.binary_port), QString::number(row.pos_x),
        QString::number(row.pos_y), QString::number(row.res_x), QString::number(row.res_y) };
}

Cells addedRow(const ProjectorData& record)
{
    // The TCP port follows the record's port and the binary port follows that: 7000 gives 7001 and
    // 7002.
    return { QString::fromLocal8Bit(record.ip.c_str()), QString::number(record.port),
        QString::number(record.channel), QString::number(record.port + 1), QString::number(record.port + 2),
        QStringLiteral("0"), QStringLiteral("0"), QString::number(record.res_x),
        QString::number(record.res_y) };
}

std::optional<BadCell> firstBadCell(const std::vector<Cells>& table)
{
    for (size_t row = 0; row < table.size(); ++row)
        for (int column = 0; column < columnCount; ++column)
            if (!valid(column, table[row][size_t(column)]))
                return BadCell { int(row), column };
    return std::nullopt;
}

QString requirement(int column)
{
    if (column == Ip)
        return QCoreApplication::translate("OscSlices", "an address is needed");
    const Range range = rangeOf(column);
    // A minimum of 1 marks the bounded columns; a new range starting elsewhere would get the
    // general text below.
    if (range.minimum == 1)
        return QCoreApplication::translate("OscSlices", "a whole number from %1 to %2 is needed")
            .arg(range.minimum)
            .arg(range.maximum);
    return QCoreApplication::translate("OscSlices", "a whole number is needed");
}

int write(DbSqlite3& database, int projector, const std::vector<Cells>& table)
{
    std::vector<std::shared_ptr<OscMultiData>> rows = database.getOscMultiData(projector);
    // Inserted once and read once: a failed insert is logged by the database and counted below.
    if (table.size() > rows.size()) {
        // A new row needs only its projector here, as the loop further down fills the other fields
        // from the cells.
        for (size_t i = rows.size(); i < table.size(); ++i) {
            auto row = std::make_shared<OscMultiData>();
            row->projector = projector;
            database.insertOscMultiData(row);
        }
        rows = database.getOscMultiData(projector);
    }
    // From here on there are at most as many rows as table entries, which keeps table[i] below in
    // range. A null entry is dropped without a delete query.
    while (rows.size() > table.size()) {
        if (rows.back())
            DbSqlite3::errorDB(rows.back()->getDeleteQueryString().execute(database.db));
        rows.pop_back();
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i])
            continue;
        OscMultiData& row = *rows[i];
        const Cells& cells = table[i];
        row.ip = cells[Ip].toLocal8Bit().toStdString();
        row.port = cells[Port].trimmed().toInt();
        row.channel = cells[Channel].trimmed().toInt();
        row.binary_tcp_port = cells[TcpPort].trimmed().toInt();
        row.binary_port = cells[BinaryPort].trimmed().toInt();
        row.pos_x = cells[OffsetX].trimmed().toInt();
        row.pos_y = cells[OffsetY].trimmed().toInt();
        row.res_x = cells[Width].trimmed().toInt();
        row.res_y = cells[Height].trimmed().toInt();
    }
    if (!rows.empty())
        database.updateOscMultiData(rows);
    // With 5 table rows, 3 stored ones and one failed insert, 4 rows come back and the result is
    // 1.
    return int(table.size() - rows.size());
}

} // namespace OscSlices
