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
    const Cprojector_base* capturing = project.getBaseProjector(projector);
    return capturing ? capturing->getNumbersOfMaskPoints(position, tarvik) : 0;
}

// Everything of a cell but the measured dots and the dots its mask switches on, which the caller counts
// (one cell, or all at once); `total` learns whether the cell has a dot mask of its own.
PositionCell readCell(const MaskFiles& files, int position, int projector, bool active,
    const std::function<int()>& detected, const std::function<int(bool)>& total)
{
    PositionCell cell;
    cell.active = active;
    const QDir capture(files.resultFolder(projector, position));
    cell.result = isFile(capture.filePath(QStringLiteral("ImageAllPoints.tif")))
        || isFile(capture.filePath(QStringLiteral("ImageMarker.jpg")));
    cell.dotMask = isFile(files.positionDotMask(projector, position));
    cell.imageMask = isFile(files.imageMaskImage(projector, position));
    cell.recognitionOverride = isFile(files.recognitionOverride(projector, position));
    if (cell.result) {
        cell.detected = detected();
        cell.total = total(cell.dotMask);
    }
    return cell;
}

bool isActive(const std::vector<bool>& active, int projector)
{
    return projector >= 0 && size_t(projector) < active.size() && active[size_t(projector)];
}

} // namespace

QColor resultColor(int detected, int total)
{
    if (detected == total)
        return QColor(0, 255, 0, 128);
    if (detected > total)
        return QColor(255, 0, 0, 128);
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
    const std::map<std::pair<int, int>, int> counts = database->getNumberOfPointsPerPosition(tarvik);
    // Without a mask of its own a cell counts its projector's global mask, read once per projector.
    std::map<int, int> globalTotals;
    const std::map<int, DbSqlite3::PositionLists> lists = database->getAllPositions(tarvik);
    const std::vector<bool> none;
    for (int position : database->getPositions(tarvik)) {
        PositionRow row;
        row.position = position;
        amath::Avec3<double> t, r, ypr;
        std::string cameraId;
        if (database->getCal(position, t, r, ypr, cameraId, tarvik)) {
            row.cameraId = QString::fromLocal8Bit(cameraId.c_str());
            row.posed = t.x != 0 || t.y != 0 || t.z != 0 || ypr.x != 0 || ypr.y != 0 || ypr.z != 0;
        }
        row.positionMask = isFile(files.positionMaskImage(position));
        const auto listed = lists.find(position);
        const std::vector<bool>& active = listed == lists.end() ? none : listed->second.active;
        for (const ProjectorData& record : project.projectors) {
            const int k = record.num;
            const auto detected = [&] {
                const auto found = counts.find({ k, position });
                return found == counts.end() ? 0 : found->second;
            };
            const auto total = [&](bool ownMask) {
                if (ownMask)
                    return maskedDots(project, k, position, tarvik);
                const auto known = globalTotals.find(k);
                if (known != globalTotals.end())
                    return known->second;
                return globalTotals[k] = maskedDots(project, k, position, tarvik);
            };
            row.cells.push_back(readCell(files, position, k, isActive(active, k), detected, total));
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
    return readCell(
        MaskFiles(project.getPath(), tarvik), position, k, isActive(active, k),
        [&] { return database->getNumberOfPoints(k, position, tarvik); },
        [&](bool) { return maskedDots(project, k, position, tarvik); });
}
