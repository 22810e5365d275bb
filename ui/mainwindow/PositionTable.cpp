/*
 * Gathers the state of each position and projector pair from the database and the image files, and
 * turns it into colours and tooltips. The whole table and the single cell both go through
 * readCell, which looks at the files and asks its caller for the dot counts through two callbacks.
 * The table run prepares folder listings, grouped counts and a cache of global mask totals up
 * front, while the single cell asks for its own values directly. Both need an open database and
 * otherwise return empty results.
 */
#include "ui/mainwindow/PositionTable.h"

#include "core/database/DbSqlite3.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/MaskFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <map>

namespace {

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

// The dots a cell's mask switches on, read from its mask files.
int maskedDots(SorelProjectKestrel& project, int projector, int position, bool tarvik)
{
    // A projector without a capture object counts as having no dots switched on.
    const Cprojector_base* capturing = project.getBaseProjector(projector);
    return capturing ? capturing->getNumbersOfMaskPoints(position, tarvik) : 0;
}

// The files of every cell: the mask folders listed once, the capture folders probed below their
// parent opened once.
struct FoundFiles
{
    // The two mask sets are a snapshot taken here; a mask file written later goes unseen until the
    // next FoundFiles is built.
    explicit FoundFiles(const MaskFiles& files)
        : dotMasks(MaskFiles::listed(files.dotMaskFolder(), QDir::Files))
        , positionMasks(MaskFiles::listed(files.posFolder(), QDir::Files))
        , captures(files.pictFolder())
    {
    }
    QSet<QString> dotMasks, positionMasks;
    FolderProbe captures;
};

// Everything of a cell but the measured dots and the dots its mask switches on, which the caller counts
// (one cell, or all at once); `total` learns whether the cell has a dot mask of its own. Without
// `found` each file is probed by its whole path.
PositionCell readCell(const MaskFiles& files, const FoundFiles* found, int position, int projector,
    bool active, const std::function<int()>& detected, const std::function<int(bool)>& total)
{
    const auto exists
        = [found](const QString& path) { return found ? found->captures.isFile(path) : isFile(path); };
    PositionCell cell;
    cell.active = active;
    const QDir capture(files.resultFolder(projector, position));
    // Either image alone is enough to count as a result.
    cell.result = exists(capture.filePath(QStringLiteral("ImageAllPoints.tif")))
        || exists(capture.filePath(QStringLiteral("ImageMarker.jpg")));
    cell.imageMask = exists(files.imageMaskImage(projector, position));
    cell.recognitionOverride = exists(files.recognitionOverride(projector, position));
    const QString dotMask = files.positionDotMask(projector, position);
    // The set is searched by the full string, so listed() has to spell its entries the way
    // positionDotMask() does.
    cell.dotMask = found ? found->dotMasks.contains(dotMask) : isFile(dotMask);
    // Counting may cost a query and a mask read, so cells without a result skip it and keep 0 of
    // 0.
    if (cell.result) {
        cell.detected = detected();
        cell.total = total(cell.dotMask);
    }
    return cell;
}

// The projector number itself is the index into the flags; a number below zero or past the end, or
// an empty list, means inactive.
bool isActive(const std::vector<bool>& active, int projector)
{
    return projector >= 0 && size_t(projector) < active.size() && active[size_t(projector)];
}

} // namespace

// Equality is tested first, so 0 of 0 is green, and for counts that are not negative the division
// is reached only with a total of at least 1.
QColor resultColor(int detected, int total)
{
    if (detected == total)
        return QColor(0, 255, 0, 128);
    // The same red as hue 0, so "more than expected" and "none detected" look alike and only the
    // tooltip's numbers tell them apart.
    if (detected > total)
        return QColor(255, 0, 0, 128);
    // Multiplied before dividing to keep the integer steps: 50 of 100 gives hue 30, 99 of 100
    // gives 59, just short of yellow.
    return QColor::fromHsv((60 * detected) / total, 255, 255, 128);
}

QBrush PositionCell::background() const
{
    if (result)
        return QBrush(resultColor(detected, total), dotMask ? Qt::Dense5Pattern : Qt::SolidPattern);
    if (dotMask)
        return QBrush(QColor(0, 0, 0, 64), Qt::Dense6Pattern);
    return QBrush(Qt::transparent, Qt::SolidPattern);
}

QString PositionCell::toolTip() const
{
    if (!result)
        return QString();
    // Context and source text together are the translation key; changing either loses existing
    // translations.
    return QCoreApplication::translate("MainWindowKestrel", "Result: %1 of %2 detected")
        .arg(detected)
        .arg(total);
}

std::vector<PositionRow> readPositionTable(SorelProjectKestrel& project, bool tarvik)
{
    std::vector<PositionRow> rows;
    DbSqlite3* database = project.database;
    if (!database || !database->isOpen)
        return rows;
    const MaskFiles files(project.getPath(), tarvik);
    // Keyed by projector number first, then position; the lookup below must keep that order.
    const std::map<std::pair<int, int>, int> counts = database->getNumberOfPointsPerPosition(tarvik);
    // Without a mask of its own a cell counts its projector's global mask, read once per projector.
    std::map<int, int> globalTotals;
    const std::map<int, DbSqlite3::PositionLists> lists = database->getAllPositions(tarvik);
    // Lives outside the loop so that a position without flags can bind a reference to it instead
    // of copying.
    const std::vector<bool> none;
    const FoundFiles onDisk(files);
    for (int position : database->getPositions(tarvik)) {
        PositionRow row;
        row.position = position;
        amath::Avec3<double> t, r, ypr;
        std::string cameraId;
        if (database->getCal(position, t, r, ypr, cameraId, tarvik)) {
            row.cameraId = QString::fromLocal8Bit(cameraId.c_str());
            // One non-zero value is enough; a position stored unrotated at the origin reads as not
            // posed.
            row.posed = t.x != 0 || t.y != 0 || t.z != 0 || ypr.x != 0 || ypr.y != 0 || ypr.z != 0;
        }
        row.positionMask = onDisk.positionMasks.contains(files.positionMaskImage(position));
        const auto listed = lists.find(position);
        const std::vector<bool>& active = listed == lists.end() ? none : listed->second.active;
        // Cells follow the order of the records, so a cell's index is the projectorIndex of
        // readPositionCell, while k is the key for counts, flags and files.
        for (const ProjectorData& record : project.projectors) {
            const int k = record.num;
            const auto detected = [&] {
                const auto found = counts.find({ k, position });
                return found == counts.end() ? 0 : found->second;
            };
            const auto total = [&](bool ownMask) {
                // A mask of its own holds for this position only and must not enter the cache.
                if (ownMask)
                    return maskedDots(project, k, position, tarvik);
                const auto known = globalTotals.find(k);
                if (known != globalTotals.end())
                    return known->second;
                // Any position without its own mask can fill the entry, since they share the
                // global one: ten results, one with its own mask, cost two reads.
                return globalTotals[k] = maskedDots(project, k, position, tarvik);
            };
            // The callbacks capture loop variables by reference, which works because readCell
            // calls them before it returns.
            row.cells.push_back(readCell(files, &onDisk, position, k, isActive(active, k), detected, total));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

PositionCell readPositionCell(SorelProjectKestrel& project, int position, size_t projectorIndex, bool tarvik)
{
    DbSqlite3* database = project.database;
    if (!database || !database->isOpen || projectorIndex >= project.projectors.size())
        return PositionCell();
    const int k = project.projectors[projectorIndex].num;
    std::vector<bool> active;
    std::vector<int> values;
    database->getPosition(position, active, values, tarvik);
    // The flag for an own mask is ignored because there is no cache to protect; maskedDots is
    // given the position either way.
    return readCell(
        MaskFiles(project.getPath(), tarvik), nullptr, position, k, isActive(active, k),
        [&] { return database->getNumberOfPoints(k, position, tarvik); },
        [&](bool) { return maskedDots(project, k, position, tarvik); });
}
