/*
 * Turns a capture request into a full file path, without creating the file. A request that names a
 * file is completed with folder and extension, while an empty one or a folder goes on to the
 * numbering. Numbering combines the files on disk with the last number handed out, under a mutex.
 */
#include "CaptureFileNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

namespace {

QString defaultFolder()
{
    // Order is preference. Qt may return an empty string for a location it cannot determine, hence
    // the check for an empty name.
    const QStringList candidates { QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QDir::homePath(), QDir::currentPath(), QDir::tempPath() };
    for (const QString& folder : candidates) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.isWritable())
            return info.absoluteFilePath();
    }
    return QDir::tempPath();
}

} // namespace

CaptureFileNames& CaptureFileNames::instance()
{
    static CaptureFileNames names;
    return names;
}

QString CaptureFileNames::generate(const QString& requested, const QString& prefix, const QString& extension)
{
    const QDir base(defaultFolder());
    if (requested.isEmpty())
        return numbered(base, prefix, extension);
    // An explicit name is not checked for an existing file. With extension "jpg", "a" becomes
    // "a.jpg" and "a.JPG" stays as it is.
    QString path = QFileInfo(requested).isRelative() ? base.absoluteFilePath(requested) : requested;
    if (QFileInfo(path).isDir())
        return numbered(QDir(path), prefix, extension);
    const QString suffix = QLatin1Char('.') + extension;
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    return path;
}

QString CaptureFileNames::numbered(const QDir& folder, const QString& prefix, const QString& extension)
{
    // Held from reading the last number to storing the new one, so that two threads cannot take
    // the same number.
    QMutexLocker lock(&mutex);
    // Each folder, prefix and extension counts on its own; the line breaks keep the joined parts
    // apart.
    const QString key = folder.absolutePath() + QLatin1Char('\n') + prefix + QLatin1Char('\n') + extension;
    qint64 number = lastNumber.value(key, 0);
    const QString suffix = QLatin1Char('.') + extension;
    // Files written since the last call (by anyone) count too.
    const QStringList existing = folder.entryList({ prefix + QLatin1Char('*') + suffix }, QDir::Files);
    for (const QString& name : existing) {
        // The part between prefix and suffix: "IMG_00000007.jpg" with prefix "IMG_" gives 7, so
        // the next is "IMG_00000008.jpg". Names with other text there fail the conversion and are
        // skipped.
        const QStringRef digits = name.midRef(prefix.size(), name.size() - prefix.size() - suffix.size());
        bool ok = false;
        const qint64 value = digits.toLongLong(&ok);
        if (ok && value > number)
            number = value;
    }
    QString path;
    do {
        ++number;
        path = folder.absoluteFilePath(
            prefix + QStringLiteral("%1").arg(number, 8, 10, QLatin1Char('0')) + suffix);
    } while (QFileInfo::exists(path));
    // Remembered because the caller has yet to write the file; a second call before that would
    // find the same highest number on disk.
    lastNumber.insert(key, number);
    return path;
}
