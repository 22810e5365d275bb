#pragma once

#include <QByteArray>
#include <QString>

class QImage;

// How the exporters put a file on disk: written beside the old file and renamed over it only when
// complete, so a full disk or a folder in the file's place leaves the last good export untouched.
class ExportFile
{
public:
    // False when the file could not be opened (openFailure logged as debug) or not completed.
    static bool write(const QString& path, const QByteArray& bytes, const char* openFailure);
    // The format follows the file name's suffix; default quality.
    static bool saveImage(const QImage& image, const QString& path);
    // "%1" of pattern replaced by the number, joined to the folder (an empty folder leaves the name).
    static QString path(const QString& folder, const QString& pattern, int number);
    // Warns "Could not write <path>" and gives false, for `return write(...) || notWritten(path);`.
    static bool notWritten(const QString& path);
    // Fixed decimals in the C locale.
    static QByteArray fixed(double value, int decimals);
};
