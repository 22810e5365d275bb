#pragma once

#include "platform/qxlsx/Cell.h"
#include "platform/qxlsx/CellRange.h"

#include <QHash>
#include <QString>

#include <memory>

namespace QXlsx {

// An Excel workbook (.xlsx) opened for reading. The constructor reads the current worksheet (the
// workbook's active tab, else its first sheet) into memory; a file that is no readable workbook
// leaves the document empty. Parts are inflated only up to a bound, their XML may declare no
// document type and the sheet's cells, element depth and attributes per tag are bounded, so neither
// a zip bomb nor an entity bomb gets far.
class Document
{
public:
    explicit Document(const QString& name);
    ~Document();

    // Whether the workbook was read.
    bool isLoadPackage() const { return loaded; }
    // The bounds of the cells present in the current sheet; invalid when there are none or the
    // workbook could not be read.
    CellRange dimension() const { return bounds; }
    // The cell at a row and column counted from 1; null when the sheet never wrote it.
    std::shared_ptr<Cell> cellAt(int row, int column) const;

    // Why the workbook could not be read (empty when it was); the stand-in's own, for diagnostics.
    QString errorString() const { return problem; }

    // The largest row and column a sheet may hold (XFD1048576).
    static constexpr int maxRow = 1048576;
    static constexpr int maxColumn = 16384;

private:
    bool loaded = false;
    QString problem;
    CellRange bounds;
    QHash<qint64, std::shared_ptr<Cell>> cells;
};

} // namespace QXlsx
