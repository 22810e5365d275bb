#include "core/project/AtomicFile.h"

#include "core/project/Logging.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <sys/stat.h>

bool AtomicFile::write(const QString& path, const std::function<bool(QIODevice&)>& fill, bool* opened)
{
    if (opened)
        *opened = true;
    struct stat target
    {
    };
    // stat follows links: a link to /dev/full is a device, and renaming over it would replace the device.
    if (::stat(QFile::encodeName(path).constData(), &target) == 0 && !S_ISREG(target.st_mode)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            if (opened)
                *opened = false;
            return false;
        }
        const bool filled = fill(file) && file.flush();
        file.close();
        return filled && file.error() == QFileDevice::NoError;
    }
    // What an earlier write of this file left when it was killed goes before this one adds its own.
    removeStaleTemporaries(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (opened)
            *opened = false;
        return false;
    }
    // commit() does not notice a failed flush of a buffered short write and would rename the
    // truncated temporary file over the target, so the buffer is flushed and checked first.
    if (!fill(file) || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    return file.commit();
}

int AtomicFile::removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QRegularExpression own(
        QStringLiteral("^%1\\.[A-Za-z]{6}$").arg(QRegularExpression::escape(target.fileName())));
    const QDateTime settled = QDateTime::currentDateTimeUtc().addSecs(-kStaleAfterSeconds);
    int removed = 0;
    const QFileInfoList candidates
        = folder.entryInfoList({ target.fileName() + QStringLiteral(".??????") }, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : candidates) {
        if (!own.match(entry.fileName()).hasMatch() || entry.isSymLink() || entry.lastModified() >= settled)
            continue;
        if (QFile::remove(entry.absoluteFilePath())) {
            qCInfo(lcProject).noquote()
                << "removed the temporary file an interrupted save left:" << entry.absoluteFilePath();
            ++removed;
        }
    }
    return removed;
}
