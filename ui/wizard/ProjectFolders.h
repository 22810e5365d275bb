#pragma once

#include <QString>

#include <functional>

// Window-free checks and removals of the folders the wizards may replace. Nothing here follows a
// symbolic link: a link is removed as a link and its target stays untouched.
namespace projectfolders {

// True for one plain folder name: not empty, no "/" or "\\", neither "." nor "..".
bool isPlainFolderName(const QString& name);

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
