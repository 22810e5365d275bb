/*
 * Builds the paths of a project's masks and result images from projector and position numbers, and
 * rebuilds the global dot masks from the database. The flag given at construction selects the
 * normal or the Tarvik folders: pictFolder and posFolder apply it for capture results and position
 * masks, and the dot mask names get it passed on. The image mask, position mask and result folder
 * methods only compose names, so callers test for existence themselves. For many files they can do
 * so with listed or FolderProbe, which both rely on paths being spelt as QDir::filePath spells
 * them.
 */
#include "MaskFiles.h"

#include "core/project/ImagingTools.h"
#include "core/project/Logging.h"
#include "ui/recognition/MaskEditModel.h"
#include "ui/recognition/ThresholdOverride.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

MaskFiles::MaskFiles(const Tpath& path, bool tarvik)
    : path(path)
    , tarvik(tarvik)
{
}

QString MaskFiles::pictFolder() const
{
    return tarvik ? path.tarvikPict : path.pict;
}
QString MaskFiles::posFolder() const
{
    return tarvik ? path.tarvikPos : path.pos;
}

QString MaskFiles::dotMaskFolder() const
{
    return tarvik ? path.tarvikMask : path.mask;
}

// Gives full paths, so a caller can look up the string from another path method unchanged. Hidden
// entries are included because a direct probe would find them too; a folder that does not exist
// gives an empty set.
QSet<QString> MaskFiles::listed(const QString& folder, QDir::Filters kind)
{
    QSet<QString> paths;
    const QDir dir(folder);
    QDirIterator entries(folder, kind | QDir::Hidden | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        paths.insert(dir.filePath(entries.fileName()));
    }
    return paths;
}

// Appending a one-letter name and chopping it off leaves exactly one separator at the end: /p/pict
// gives /p/pict/_ and then /p/pict/. O_PATH suffices because the handle serves only as the
// starting point of look-ups. When the folder cannot be opened the handle is negative and isFile
// probes by full path.
FolderProbe::FolderProbe(const QString& folder)
    : prefix(QDir(folder).filePath(QStringLiteral("_")).chopped(1)) // the folder as filePath spells it
    , handle(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{
}

// The probe owns its handle, which is why it cannot be copied: two owners would close the same
// descriptor.
FolderProbe::~FolderProbe()
{
    if (handle >= 0)
        ::close(handle);
}

bool FolderProbe::isFile(const QString& path) const
{
    // A path outside the folder, or the bare folder itself, has no relative part to look up and
    // takes the ordinary route.
    if (handle < 0 || !path.startsWith(prefix) || path.size() == prefix.size())
        return QFileInfo(path).isFile();
    struct stat found;
    // With the prefix /p/pict/, the path /p/pict/a/mask.png is looked up as a/mask.png. The flag
    // value 0 follows symbolic links, as QFileInfo::isFile does, so a link to a regular file
    // counts as a file.
    return ::fstatat(handle, QFile::encodeName(path.mid(prefix.size())).constData(), &found, 0) == 0
        && S_ISREG(found.st_mode);
}

QString MaskFiles::globalDotMask(int projector) const
{
    return globalDotMaskFile(path, tarvik, projector);
}

QString MaskFiles::positionDotMask(int projector, int position) const
{
    return dotMaskFile(path, tarvik, projector, position);
}

// Projector 2 at position 5 gives simul_prj_2_pos_5, or tarvik_2_pos_5 in a Tarvik project. The
// image mask, its reference image and the threshold override live in this folder, so a changed
// name would lose them all.
QString MaskFiles::resultFolder(int projector, int position) const
{
    const QString name = tarvik ? QStringLiteral("tarvik_%1_pos_%2") : QStringLiteral("simul_prj_%1_pos_%2");
    return QDir(pictFolder()).filePath(name.arg(projector).arg(position));
}

QString MaskFiles::imageMaskDrawing(int projector, int position) const
{
    return QDir(resultFolder(projector, position)).filePath(QStringLiteral("mask.xml"));
}

QString MaskFiles::imageMaskImage(int projector, int position) const
{
    return QDir(resultFolder(projector, position)).filePath(QStringLiteral("mask.png"));
}

// The same file is the White layer of resultLayers, except in calibration mode 3, which shows the
// cut image there.
QString MaskFiles::imageMaskReference(int projector, int position) const
{
    return QDir(resultFolder(projector, position)).filePath(QStringLiteral("ImageAllPoints.tif"));
}

QString MaskFiles::recognitionOverride(int projector, int position) const
{
    return thresholdOverride::filePath(resultFolder(projector, position));
}

QString MaskFiles::stripeScanFolder(int projector, int position) const
{
    return QDir(pictFolder()).filePath(QStringLiteral("gray_prj_%1_pos_%2").arg(projector).arg(position));
}

QString MaskFiles::positionMaskDrawing(int position) const
{
    return QDir(posFolder()).filePath(QStringLiteral("mask_%1.xml").arg(position));
}

QString MaskFiles::positionMaskImage(int position) const
{
    return QDir(posFolder()).filePath(QStringLiteral("mask_%1.png").arg(position));
}

QString MaskFiles::positionMaskReference(int position) const
{
    return QDir(posFolder()).filePath(QStringLiteral("MaskAllPoints_%1.png").arg(position));
}

// Image files are listed without checking that they exist, so the first six layers keep their
// places even before a capture has run.
std::vector<MaskFiles::ResultLayer> MaskFiles::resultLayers(
    int projector, int position, int calibrationMode) const
{
    const bool blendMask = calibrationMode == 3;
    const QDir result(resultFolder(projector, position));
    std::vector<ResultLayer> layers = {
        { QStringLiteral("Black"),
            result.filePath(
                blendMask ? QStringLiteral("ImageBlack_cut.tif") : QStringLiteral("ImageBlack.tif")) },
        { QStringLiteral("White"),
            result.filePath(blendMask ? QStringLiteral("ImageAllPoints_cut.tif")
                                      : QStringLiteral("ImageAllPoints.tif")) },
        { QStringLiteral("Average"), result.filePath(QStringLiteral("ImageAverage.jpg")) },
        { QStringLiteral("Binary"), result.filePath(QStringLiteral("imageBinar_0.jpg")) },
        { QStringLiteral("Contours"), result.filePath(QStringLiteral("contours.jpg")) },
        { QStringLiteral("Result"),
            result.filePath(
                blendMask ? QStringLiteral("BlendMaskResult.jpg") : QStringLiteral("ImageMarker.jpg")) },
    };
    const QDir scan(stripeScanFolder(projector, position));
    if (scan.exists()) {
        layers.push_back({ QStringLiteral("Scan Check"), scan.filePath(QStringLiteral("ResultCheck.jpg")) });
        layers.push_back({ QStringLiteral("Scan Result"), scan.filePath(QStringLiteral("Result.tif")) });
    }
    return layers;
}

int MaskFiles::rebuildGlobalDotMasks(DbSqlite3& database, const std::vector<int>& projectors) const
{
    // Counts successful writes only; a failed write is logged and the loop goes on with the next
    // projector.
    int written = 0;
    for (int projector : projectors) {
        const std::vector<unsigned long> codes = MaskEdit::detectedCodes(database, projector, -1, tarvik);
        const QString file = globalDotMask(projector);
        if (codes.empty()) {
            qCDebug(lcUi).nospace() << "No results for Projector " << projector
                                    << ". Global Mask not changed.";
            continue;
        }
        // Only the size of the existing mask is used, as it gives the dot grid. Its content is
        // replaced, so a dot switched off by hand comes on again if it was measured.
        const cv::Mat existing = MaskEdit::readMask(file);
        if (existing.empty())
            continue;
        const cv::Mat mask = MaskEdit::measuredDotMask(projector, codes, existing.size());
        if (ImagingTools::imWrite(file, mask))
            ++written;
        else
            qCWarning(lcUi).noquote() << "Could not write the dot mask" << file;
    }
    return written;
}

MaskDrawingOpen openMaskDrawing(const QString& drawing, const std::function<bool(const QString&)>& load,
    const std::function<bool(const QString&)>& save)
{
    // Taken before save runs, because saving creates the file and would make a new drawing look
    // like a loaded one.
    const bool existed = QFileInfo::exists(drawing);
    if (existed && !load(drawing)) {
        qCWarning(lcUi).noquote() << "The mask drawing" << drawing
                                  << "could not be read; it is left unchanged.";
        return MaskDrawingOpen::Unreadable;
    }
    save(drawing);
    return existed ? MaskDrawingOpen::Loaded : MaskDrawingOpen::Created;
}
