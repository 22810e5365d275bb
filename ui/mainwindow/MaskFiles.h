#pragma once

#include "core/workflow/Tpath.h"

#include <QDir>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

class DbSqlite3;

// Where the main window's masks and capture results of one project live, without any widget: the dot
// masks a capture reads, the image masks drawn over camera pictures and the result images of a
// projector at a position. Projector numbers are those of the project's records; a Tarvik project uses
// the Tarvik folders throughout.
class MaskFiles
{
public:
    MaskFiles(const Tpath& path, bool tarvik);

    // Dot masks: one 8-bit pixel per dot of the projector's grid, above 128 switches the dot off.
    QString globalDotMask(int projector) const;
    QString positionDotMask(int projector, int position) const;

    // The capture folder of a projector at a position, which holds its results, its image mask
    // ("mask.xml" drawing, "mask.png" rendering) and the reference image of that mask.
    QString resultFolder(int projector, int position) const;
    QString imageMaskDrawing(int projector, int position) const;
    QString imageMaskImage(int projector, int position) const;
    QString imageMaskReference(int projector, int position) const;
    // The threshold kept for just this projector at this position.
    QString recognitionOverride(int projector, int position) const;
    // The stripe scan beside the capture folder.
    QString stripeScanFolder(int projector, int position) const;

    // The image mask of a whole camera position and the grey camera picture it is drawn over.
    QString positionMaskDrawing(int position) const;
    QString positionMaskImage(int position) const;
    QString positionMaskReference(int position) const;

    struct ResultLayer
    {
        QString title;
        QString file;
    };
    // The folders of the dot masks, of the capture folders and of the whole-position masks.
    QString dotMaskFolder() const;
    QString pictFolder() const;
    QString posFolder() const;
    // The entries of `folder` of the kind (QDir::Files or QDir::Dirs, links followed) as the paths
    // above spell them, listed once: a look-up instead of a probe per file.
    static QSet<QString> listed(const QString& folder, QDir::Filters kind);

    // The result images of a projector at a position in the viewer's order; calibration mode 3 (the
    // blend-mask capture) shows its cut images. The two scan layers only when the scan folder exists.
    std::vector<ResultLayer> resultLayers(int projector, int position, int calibrationMode) const;

    // Resets every global dot mask of the projectors to the dots measured at any position: all off,
    // then each measured code on. A projector without measurements keeps its file as it is (a debug
    // line says so); one without a readable mask file gets none. Returns the masks written.
    int rebuildGlobalDotMasks(DbSqlite3& database, const std::vector<int>& projectors) const;

private:
    Tpath path;
    bool tarvik;
};

// Probes files under one folder, opened once, so each probe walks only the path below it: a table of
// many cells otherwise spends most of its fill walking the same long path again for every file.
class FolderProbe
{
public:
    explicit FolderProbe(const QString& folder);
    ~FolderProbe();
    FolderProbe(const FolderProbe&) = delete;
    FolderProbe& operator=(const FolderProbe&) = delete;

    // QFileInfo(path).isFile() for a path under the folder spelt as QDir(folder).filePath spells it.
    bool isFile(const QString& path) const;

private:
    QString prefix; // the folder and its separator
    int handle = -1;
};

// How opening a mask drawing ended.
enum class MaskDrawingOpen {
    Loaded, // read, and written back as loaded
    Created, // there was none: the empty drawing was written, so the file exists for the editor
    Unreadable, // the file exists but could not be read: nothing written, the drawing kept on disk
};

// Opens a clipping drawing for editing through the editor's own load and save. The file is written
// back only after a successful load or when it did not exist, so a damaged drawing is never replaced
// by an empty one.
MaskDrawingOpen openMaskDrawing(const QString& drawing, const std::function<bool(const QString&)>& load,
    const std::function<bool(const QString&)>& save);
