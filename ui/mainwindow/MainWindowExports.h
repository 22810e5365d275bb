#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class SorelProject;
class SorelProjectKestrel;

// The main window's own small files, without any widget: the window asks for the paths, shows the
// progress and the messages, and calls these. Every writer goes through a temporary file beside the
// target, so a failure leaves the previous file as it was; a false result comes with the reason in
// `error` (when given) and the target untouched.

// The triangles of the projector numbers, in the given order, as one Wavefront OBJ file: vertices in
// metres (stored millimetres / 1000), faces of later projectors offset by the vertices before them.
bool writeProjectorMeshObj(
    const QString& path, SorelProject& project, const std::vector<int>& projectorNumbers, QString* error);

// The project file of the external camera-calibration tool: the selected camera, the dot grid of the
// first channel's projector and, per capture position, the measured dots of projector 0 in camera
// pixels. Marker ids count dots row by row over the reference projector's dot columns.
bool writeCameraCalibratorProject(const QString& path, SorelProjectKestrel& project, QString* error);

// Copies a camera database file to `target` (the global camera database). Only a file that opens as a
// camera database, keyed or plain, is copied. The old target stays in place until the copy is
// complete; a refused or failed copy keeps it.
bool importCameraDatabase(const QString& source, const QString& target, QString* error);

// One entry of the support archive: its name inside the archive (8-bit, "/" separated, never absolute
// and never with a ".." part) and the file it is read from.
struct ArchiveEntry
{
    QByteArray name;
    QString source;
    // A project document: packed without its stored passwords.
    bool projectDocument = false;
};

// The entries of a project's support archive in their fixed order: the Tarvik result images, files and
// masks, positions, masks, result images, the files of the project folder, the camera files and last
// the open project database (named relative to the project folder, or by its bare file name when it
// lies outside). Symbolic links and hidden files are left out; so is the user settings file. Each
// result folder contributes three planned entries, whether or not the files exist.
std::vector<ArchiveEntry> planSupportArchive(SorelProjectKestrel& project);

// Writes the entries as a zip file (deflate, no dates, no extra fields, no comments). A source that
// cannot be read as a regular file is skipped. progress(done) is called before each entry and once at
// the end with the number of entries handled so far; returning false cancels. The archive replaces
// zipPath only when complete: after a cancel or a failure no new file is left and an existing one
// stays as it was. False on cancel (error empty) and on failure (error says why).
bool writeSupportArchive(const QString& zipPath, const std::vector<ArchiveEntry>& entries,
    const std::function<bool(int done)>& progress, QString* error);

// Copies the regular files directly in `from` whose names match one of the wildcard patterns into `to`
// under the same names; a file already present in `to` stays unchanged. Returns the sources that could
// not be copied.
QStringList copyFilesWithoutOverwrite(const QString& from, const QString& to, const QStringList& patterns);

// The file part of converting a project to Tarvik: the PNG dot masks, the position files and, for every
// position of the database and every projector index, the existing result folder into its Tarvik
// result folder. Nothing already in the Tarvik folders is overwritten. Returns the files and folders that
// could not be copied.
QStringList transferResultFoldersToTarvik(SorelProjectKestrel& project);
