#include "ui/mainwindow/PositionTable.h"

#include "core/database/DbSqlite3.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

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

// Everything of a cell but the measured dots, which the caller counts (one cell or all at once).
PositionCell readCell(SorelProjectKestrel& project, const Tpath& path, int position, int projector,
    bool active, bool tarvik, const std::function<int()>& detected)
{
    PositionCell cell;
    cell.active = active;
    const QDir capture(PositionFiles::captureFolder(path, projector, position, tarvik));
    cell.result = isFile(capture.filePath(QStringLiteral("ImageAllPoints.tif")))
        || isFile(capture.filePath(QStringLiteral("ImageMarker.jpg")));
    cell.dotMask = isFile(PositionFiles::dotMask(path, projector, position, tarvik));
    cell.imageMask = isFile(capture.filePath(QStringLiteral("mask.png")));
    cell.recognitionOverride = isFile(capture.filePath(QStringLiteral("param.xml")));
    if (cell.result) {
        cell.detected = detected();
        if (Cprojector_base* capturing = project.getBaseProjector(projector))
            cell.total = capturing->getNumbersOfMaskPoints(position, tarvik);
    }
    return cell;
}

bool isActive(const std::vector<bool>& active, int projector)
{
    return projector >= 0 && size_t(projector) < active.size() && active[size_t(projector)];
}

} // namespace

QString PositionFiles::captureFolder(const Tpath& path, int projector, int position, bool tarvik)
{
    if (tarvik)
        return QDir(path.tarvikPict)
            .filePath(QStringLiteral("tarvik_%1_pos_%2").arg(projector).arg(position));
    return QDir(path.pict).filePath(QStringLiteral("simul_prj_%1_pos_%2").arg(projector).arg(position));
}

QString PositionFiles::dotMask(const Tpath& path, int projector, int position, bool tarvik)
{
    return QDir(tarvik ? path.tarvikMask : path.mask)
        .filePath(QStringLiteral("prjMask_%1_%2.png").arg(projector).arg(position));
}

QString PositionFiles::positionMask(const Tpath& path, int position, bool tarvik)
{
    return QDir(tarvik ? path.tarvikPos : path.pos).filePath(QStringLiteral("mask_%1.png").arg(position));
}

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
    const Tpath path = project.getPath();
    const std::map<std::pair<int, int>, int> counts = database->getNumberOfPointsPerPosition(tarvik);
    for (int position : database->getPositions(tarvik)) {
        PositionRow row;
        row.position = position;
        amath::Avec3<double> t, r, ypr;
        std::string cameraId;
        if (database->getCal(position, t, r, ypr, cameraId, tarvik)) {
            row.cameraId = QString::fromLocal8Bit(cameraId.c_str());
            row.posed = t.x != 0 || t.y != 0 || t.z != 0 || ypr.x != 0 || ypr.y != 0 || ypr.z != 0;
        }
        row.positionMask = isFile(PositionFiles::positionMask(path, position, tarvik));
        std::vector<bool> active;
        std::vector<int> values;
        database->getPosition(position, active, values, tarvik);
        for (const ProjectorData& record : project.projectors) {
            const int k = record.num;
            row.cells.push_back(readCell(project, path, position, k, isActive(active, k), tarvik, [&] {
                const auto found = counts.find({ k, position });
                return found == counts.end() ? 0 : found->second;
            }));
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
    return readCell(project, project.getPath(), position, k, isActive(active, k), tarvik,
        [&] { return database->getNumberOfPoints(k, position, tarvik); });
}
