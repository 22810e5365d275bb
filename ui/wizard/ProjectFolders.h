#pragma once

#include <QString>

#include <functional>

// Window-free checks and removals of the folders the wizards may replace. Nothing here follows a
// symbolic link: a link is removed as a link and its target stays untouched.
namespace projectfolders {

// True for one plain folder name: not empty, no "/" or "\\", neither "." nor "..".
bool isPlainFolderName(const QString& name);

// The longest file or folder name the file systems take, in bytes of its UTF-8 form.
constexpr int kMaxFileNameBytes = 255;
// The longest database path SQLite opens (its 512 bytes less the "-journal" it appends).
constexpr int kMaxDatabasePathBytes = 504;

// Empty when `name` can name a project in the existing folder `parent`: a plain folder name that
// fits as the folder, as the database file named after it (with SQLite's journal beside it) and,
// inside `parent`, as the database's path; otherwise, for the user, why it cannot.
QString projectNameProblem(const QString& parent, const QString& name);

// Why the folder `folder` cannot be made, as the system words it (its parent must exist for a
// meaningful answer); asked after a failed attempt.
QString folderCreationError(const QString& folder);

// Empty when `parent`/`name` may be replaced: `name` is a plain folder name and the folder is a real
// folder (not a link) directly inside `parent` by canonical path, holding "config.hvlconfig";
// otherwise the message to show, naming the folder.
QString checkProjectFolder(const QString& parent, const QString& name);

// Empty when the "tarvik" sub-folder of `projectFolder` may be replaced: a real folder (not a link)
// directly inside `projectFolder` by canonical path; otherwise the message naming it.
QString checkTarvikFolder(const QString& projectFolder);

// Deletes the folder `path` with everything in it, entries in the order of the listing (folders
// first); links inside are removed as links. False when the folder does not exist or an entry
// could not be removed (what was removed so far stays removed).
bool removeDir(const QString& path);

// checkProjectFolder, then removeDir on that folder. False with `message` set when refused or failed.
bool removeProjectFolder(const QString& parent, const QString& name, QString* message = nullptr);

// checkTarvikFolder, then removeDir on "tarvik". False with `message` set when refused or failed.
bool removeTarvikFolder(const QString& projectFolder, QString* message = nullptr);

// Replaces the removal of single files and links for its lifetime (tests: root ignores permissions).
class ScopedEntryRemover
{
public:
    explicit ScopedEntryRemover(std::function<bool(const QString& path)> remover);
    ~ScopedEntryRemover();
    ScopedEntryRemover(const ScopedEntryRemover&) = delete;
    ScopedEntryRemover& operator=(const ScopedEntryRemover&) = delete;

private:
    std::function<bool(const QString&)> previous;
};

} // namespace projectfolders
