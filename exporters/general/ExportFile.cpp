/*
 * Builds the names of export files and puts bytes or images on disk through AtomicFile.
 */
#include "exporters/general/ExportFile.h"

#include "core/project/AtomicFile.h"
#include "core/project/Logging.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

bool ExportFile::write(const QString& path, const QByteArray& bytes, const char* openFailure)
{
    bool opened = true;
    // A short write makes the callback report failure, so incomplete content does not count as
    // written.
    const bool written = AtomicFile::write(
        path, [&](QIODevice& device) { return device.write(bytes) == bytes.size(); }, &opened);
    if (!opened)
        qCDebug(lcExporters).noquote() << openFailure;
    return written;
}

bool ExportFile::notWritten(const QString& path)
{
    qCWarning(lcExporters).noquote() << QStringLiteral("Could not write %1").arg(path);
    return false;
}

bool ExportFile::saveImage(const QImage& image, const QString& path)
{
    // Only the last suffix counts: a.b.png gives png. The array is named because the callback
    // passes its raw characters on.
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    return AtomicFile::write(path, [&](QIODevice& device) {
        return image.save(&device, format.isEmpty() ? nullptr : format.constData());
    });
}

QString ExportFile::path(const QString& folder, const QString& pattern, int number)
{
    const QString name = pattern.arg(number);
    // filePath() adds the separator where needed.
    return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

QByteArray ExportFile::fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}
