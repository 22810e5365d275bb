#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

// The VWF file as vwfread.py reads it: file header and, per record, every header field, the warp
// entries and each BMP with its headers and pixels (rows of blue, green, red). Without maps, the warp
// entries and pixels are left out (large files). Empty, with a test failure, when it cannot be read.
QJsonObject readVWF(const QString& path, bool maps = true);

// Runs a check script that may `import vwfread` and returns what it printed; a non-zero exit fails
// the test with the script's errors.
QString runVWFCheck(const QString& script, const QStringList& args);
