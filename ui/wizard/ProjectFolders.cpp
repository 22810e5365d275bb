/*
 * Judges names and folders before a project folder is made or replaced, and deletes folders
 * recursively without following links. Checks that return a QString answer with an empty string
 * for yes and with a translated message otherwise; the two remove functions that take a message
 * run their check first and delete only when it came back empty. Single files and links are
 * removed through one replaceable function shared by the whole process, which ScopedEntryRemover
 * swaps for its lifetime; emptied folders are removed directly.
 */
#include "ui/wizard/ProjectFolders.h"

#include "core/project/SorelProjectBase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace projectfolders {

namespace {

// An empty function stands for the normal removal with QFile::remove. The object is shared and has
// no lock, so swap it only while no removal is running.
std::function<bool(const QString&)>& entryRemover()
{
    static std::function<bool(const QString&)> remover;
    return remover;
}

// Files and links go through here; a link is unlinked, never followed.
bool removeEntry(const QString& path)
{
    if (entryRemover())
        return entryRemover()(path);
    return QFile::remove(path);
}

QString tr(const char* text)
{
    return QCoreApplication::translate("ProjectFolders", text);
}

// True when the absolute, cleaned form of `path` names an existing folder reached without a link.
bool isLinkFree(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty for a missing path and has every link resolved, so a link at any
    // level makes the two differ: if /home/a links to /data/a, then /home/a/p has the canonical
    // form /data/a/p. cleanPath takes out "." and ".." first, so that "/srv/x/../p" is compared as
    // "/srv/p".
    return !canonical.isEmpty() && info.isDir() && QDir::cleanPath(info.absoluteFilePath()) == canonical;
}

// The parent is checked first, because the last comparison relies on its canonical path.
QString checkRealSubfolder(const QString& parent, const QString& folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    if (!isLinkFree(parent))
        return tr("The folder %1 is not inside a real folder reached without links; nothing was deleted.")
            .arg(shown);
    const QFileInfo info(folder);
    // Asked before isDir, which follows links and would accept a link to a folder.
    if (info.isSymLink())
        return tr("The folder %1 is a link; nothing was deleted.").arg(shown);
    if (!info.isDir())
        return tr("%1 is not a folder; nothing was deleted.").arg(shown);
    // Compares the folder that really contains this one with the parent: for parent /p, a folder
    // /p/a/b yields /p/a and is refused.
    if (QFileInfo(info.canonicalFilePath()).absolutePath() != QFileInfo(parent).canonicalFilePath())
        return tr("The folder %1 is not directly inside %2; nothing was deleted.")
            .arg(shown, QDir::toNativeSeparators(parent));
    return {};
}

} // namespace

bool isPlainFolderName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString projectNameProblem(const QString& parent, const QString& name)
{
    if (!isPlainFolderName(name))
        return tr("The project name is used as one folder name: it may not contain \"/\" or \"\\\" and may "
                  "not be \".\" or \"..\".");
    // Counted in UTF-8 bytes, not in characters: 128 times "ä" is 256 bytes and one too many.
    const int bytes = name.toUtf8().size();
    if (bytes > kMaxFileNameBytes)
        return tr("The project name is used as one folder name: it may be at most %1 bytes long in UTF-8, "
                  "this one is %2 bytes long.")
            .arg(kMaxFileNameBytes)
            .arg(bytes);
    const QString database = SorelProjectBase::databaseFileFor(name);
    const QString databaseName = QFileInfo(database).fileName();
    // The journal has the longest name of the set, 8 bytes more than the database file, so testing
    // it covers the database file as well.
    const int journalBytes = (databaseName + QStringLiteral("-journal")).toUtf8().size();
    // The excess is taken off the name's own length to tell the user the limit: if a name of 248
    // bytes led to a journal name of 260, the excess would be 5 and the message would say 243.
    if (journalBytes > kMaxFileNameBytes)
        return tr("The project name also names its database file %1 and that file's journal: the name may "
                  "be at most %2 bytes long in UTF-8, this one is %3 bytes long.")
            .arg(databaseName)
            .arg(bytes - (journalBytes - kMaxFileNameBytes))
            .arg(bytes);
    // SQLite measures the path with links resolved.
    const QString folder = QFileInfo(parent).canonicalFilePath();
    // Without an existing parent there is no resolved path to measure, so the name passes on its
    // own limits.
    if (parent.isEmpty() || folder.isEmpty())
        return {};
    const QString path = QDir(QDir(folder).filePath(name)).filePath(database);
    const int pathBytes = path.toUtf8().size();
    if (pathBytes > kMaxDatabasePathBytes)
        return tr("The project's database would be %1, %2 bytes long, but the database takes a path of at "
                  "most %3 bytes: choose a shorter name or a shorter path.")
            .arg(QDir::toNativeSeparators(path))
            .arg(pathBytes)
            .arg(kMaxDatabasePathBytes);
    return {};
}

// Really tries to create the folder. Should that succeed this time, the folder is removed again,
// so the call leaves nothing behind.
QString folderCreationError(const QString& folder)
{
    // Qt's mkdir keeps the reason to itself: ask the system once more.
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0777) == 0) {
        ::rmdir(path.constData());
        return tr("the system gave no reason");
    }
    // Read straight after mkdir, since another library call in between could overwrite errno.
    return qt_error_string(errno);
}

// The project file is required on top of the location, so that an ordinary folder which merely has
// the same name is not deleted.
QString checkProjectFolder(const QString& parent, const QString& name)
{
    if (!isPlainFolderName(name))
        return tr("\"%1\" is not a plain folder name; nothing was deleted.").arg(name);
    const QString folder = QDir(parent).filePath(name);
    const QString message = checkRealSubfolder(parent, folder);
    if (!message.isEmpty())
        return message;
    if (!QFileInfo(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))).isFile())
        return tr("The folder %1 holds no %2, so it is not a project folder; nothing was deleted.")
            .arg(QDir::toNativeSeparators(folder), QLatin1String(SorelProjectBase::kProjectFileName));
    return {};
}

QString checkTarvikFolder(const QString& projectFolder)
{
    return checkRealSubfolder(projectFolder, QDir(projectFolder).filePath(QStringLiteral("tarvik")));
}

bool removeDir(const QString& path)
{
    const QFileInfo top(path);
    // Must precede isDir: for a link to a folder isDir is true, and the recursion would empty the
    // target.
    if (top.isSymLink())
        return removeEntry(path);
    if (!top.isDir())
        return false;
    // Hidden and System are needed to list dot files, sockets and broken links as well; an entry
    // left out here would make the final rmdir fail, as it removes only empty folders.
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // Only a real folder is entered. A link to a folder goes to removeEntry like a file.
        const bool removed = entry.isDir() && !entry.isSymLink() ? removeDir(entry.absoluteFilePath())
                                                                 : removeEntry(entry.absoluteFilePath());
        if (!removed)
            return false;
    }
    return QDir().rmdir(path);
}

bool removeProjectFolder(const QString& parent, const QString& name, QString* message)
{
    QString refusal = checkProjectFolder(parent, name);
    if (refusal.isEmpty() && !removeDir(QDir(parent).filePath(name)))
        refusal = tr("The folder %1 could not be deleted completely.")
                      .arg(QDir::toNativeSeparators(QDir(parent).filePath(name)));
    // Written on success too, which clears a text left from an earlier call.
    if (message)
        *message = refusal;
    return refusal.isEmpty();
}

bool removeTarvikFolder(const QString& projectFolder, QString* message)
{
    const QString tarvik = QDir(projectFolder).filePath(QStringLiteral("tarvik"));
    QString refusal = checkTarvikFolder(projectFolder);
    if (refusal.isEmpty() && !removeDir(tarvik))
        refusal = tr("The folder %1 could not be deleted completely.").arg(QDir::toNativeSeparators(tarvik));
    if (message)
        *message = refusal;
    return refusal.isEmpty();
}

// Keeps the current remover and installs the new one. Nested objects must be destroyed in reverse
// order of creation, as each puts back what it found.
ScopedEntryRemover::ScopedEntryRemover(std::function<bool(const QString&)> remover)
    : previous(std::move(entryRemover()))
{
    entryRemover() = std::move(remover);
}

ScopedEntryRemover::~ScopedEntryRemover()
{
    entryRemover() = std::move(previous);
}

} // namespace projectfolders
