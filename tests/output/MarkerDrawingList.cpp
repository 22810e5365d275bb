#include "tests/output/MarkerTableRule.h"

#include <QStringList>

// Until the shipped marker table is linked into the library, the outputs' tests draw from the table
// rebuilt by its rule, in the drawing list's form "label  b1 b2 ... b14".
QStringList codeMarkerDrawingList()
{
    QStringList rows;
    for (const MarkerRow& row : markerTableByRule()) {
        QStringList bits;
        for (int b : row.bits)
            bits << QString::number(b);
        rows << QString::number(row.label) + QStringLiteral("  ") + bits.join(QLatin1Char(' '));
    }
    return rows;
}
