#pragma once

#include <QString>

#include <array>
#include <optional>
#include <vector>

class DbSqlite3;
struct OscMultiData;
struct ProjectorData;

// The slices of a multi-output channel as the slice table edits them: one row of nine cells per
// osc_multi row (IP, Port, channel, TCP Port, Binary Port, offsetX, offsetY, width, height).
namespace OscSlices {

constexpr int columnCount = 9;
using Cells = std::array<QString, columnCount>;

QString header(int column);
Cells cellsOf(const OscMultiData& row);
// A row added by the operator: the projector record's address and size, the binary ports after its port.
Cells addedRow(const ProjectorData& record);

struct BadCell
{
    int row;
    int column;
};
// The first cell, row by row, that holds no value the slice can use: whole numbers only, ports
// 1-65535, sizes 1-10000, an IP that is not empty.
std::optional<BadCell> firstBadCell(const std::vector<Cells>& table);
// What the bad cell needs, for the operator.
QString requirement(int column);

// Makes the projector's stored rows those of the table, matched by position: missing rows are
// inserted once and the rows read again, surplus ones deleted from the end, then every matched row
// is written from its cells. Returns how many table rows have no stored row (inserts that failed).
int write(DbSqlite3& database, int projector, const std::vector<Cells>& table);

} // namespace OscSlices
