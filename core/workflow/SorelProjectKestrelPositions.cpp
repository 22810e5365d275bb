// Camera positions: their rows, objects and files, and the positions of the Tarvik set.
#include "SorelProjectKestrel.h"

#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/workflow/HvlCapturePosition.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The files of position n in a positions folder: the position-finder results, the black and
// all-points pictures and the masks of exactly that number ("pos_3.txt", "pos_3_2.png", not
// "pos_13.txt", "pos_30.txt" nor "pos_1_3.png").
QRegularExpression positionFileRule(int position)
{
    return QRegularExpression(
        QStringLiteral("^(pos|black|MaskAllPoints|mask)_%1(_[0-9]+)?\\.[^.]+$").arg(position));
}

// Removes an entry; a link goes as a link, so that its target outside the project stays whole.
void removeEntry(const QFileInfo& entry, bool recursive)
{
    if (entry.isSymLink() || !entry.isDir()) {
        QFile::remove(entry.absoluteFilePath());
        return;
    }
    if (recursive)
        QDir(entry.absoluteFilePath()).removeRecursively();
}

void removeMatching(const QString& folder, const QRegularExpression& rule, bool folders)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QDir::Filters filter
        = (folders ? QDir::Dirs : QDir::Files) | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    for (const QFileInfo& entry : dir.entryInfoList(filter)) {
        if (!rule.match(entry.fileName()).hasMatch())
            continue;
        removeEntry(entry, folders);
    }
}

// Empties a picture folder: its files (links as links) go, the folder stays; a folder that is itself
// a link is removed as a link instead of emptying its target.
void emptyPictureFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isSymLink()) {
        QFile::remove(info.absoluteFilePath());
        return;
    }
    const QDir dir(folder);
    if (!dir.exists())
        return;
    for (const QFileInfo& entry :
        dir.entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::remove(entry.absoluteFilePath());
}

} // namespace

int SorelProjectKestrel::addPosition(
    QString cameraSerialNumber, std::vector<int> projectorNumbers, int position)
{
    if (position == -1) {
        const std::vector<int> existing = database ? database->getPositions(tarvikMode) : std::vector<int>();
        position = existing.empty() ? 0 : *std::max_element(existing.begin(), existing.end()) + 1;
    }

    // Indexed by projector number, as the database reads them: numbers need not be contiguous once a
    // projector other than the last was deleted.
    int size = int(projectors.size());
    for (const ProjectorData& record : projectors)
        size = std::max(size, record.num + 1);
    if (size != int(projectors.size()))
        qCWarning(lcWorkflow).noquote() << QStringLiteral(
            "Position %1: projector numbers are not 0 to %2; the activity list holds %3 entries")
                                               .arg(position)
                                               .arg(int(projectors.size()) - 1)
                                               .arg(size);
    std::vector<bool> active(size_t(std::max(size, 0)), false);
    std::vector<int> values(active.size(), 0);
    for (int number : projectorNumbers) {
        if (number < 0 || number >= size) {
            qCWarning(lcWorkflow).noquote()
                << QStringLiteral("Position %1: projector %2 is not in the project; it is not marked")
                       .arg(position)
                       .arg(number);
            continue;
        }
        active[size_t(number)] = true;
    }
    if (database) {
        database->addPosition(position, active, values, tarvikMode);
        database->setCal(position, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0),
            cameraSerialNumber.toLocal8Bit().toStdString(), tarvikMode);
    }

    auto* object = new HvlCapturePosition(this);
    object->num = position;
    object->project = this;
    positions.push_back(object);
    markModified();
    return position;
}

void SorelProjectKestrel::removePosition(int position)
{
    if (database) {
        cv::Vec3d t, r, angles;
        std::string camera;
        const bool hadPose = database->getCal(position, t, r, angles, camera, tarvikMode);
        database->deletePosition(position, tarvikMode);
        database->deleteCal(position, tarvikMode);
        database->deletePoints(position, tarvikMode);
        if (hadPose)
            database->deleteMarker(position, camera, tarvikMode);
    }

    const auto found = std::find_if(positions.begin(), positions.end(),
        [position](const HvlCapturePosition* object) { return object->num == position; });
    if (found != positions.end()) {
        (*found)->deleteLater();
        positions.erase(found);
    }

    // A project without folder has no files; its relative names would point into the working folder.
    if (projectFolder.isEmpty()) {
        markModified();
        return;
    }
    const QDir base(tarvikMode ? QDir(projectFolder).filePath(QStringLiteral("tarvik")) : projectFolder);
    removeMatching(base.filePath(QStringLiteral("pos")), positionFileRule(position), false);
    // The dot masks of the position: a later position of the same number must not inherit them.
    removeMatching(base.filePath(QStringLiteral("mask")),
        QRegularExpression(QStringLiteral("^prjMask_[0-9]+_%1\\.png$").arg(position)), false);
    removeMatching(base.filePath(QStringLiteral("pict")),
        QRegularExpression(QStringLiteral("^.*pos_%1$").arg(position)), true);
    markModified();
}

void SorelProjectKestrel::deleteCameraPositionFiles(std::string cameraSerialNumber, std::string, bool tarvik)
{
    if (!database)
        return;
    // A project without folder has no files; its relative names would point into the working folder.
    const bool files = !projectFolder.isEmpty();
    const Tpath path = folders();
    for (int position : database->getPositions(cameraSerialNumber, tarvik)) {
        if (files) {
            removeMatching(tarvik ? path.tarvikPos : path.pos, positionFileRule(position), false);
            // Flag k of the position belongs to projector number k.
            std::vector<bool> active;
            std::vector<int> values;
            database->getPosition(position, active, values, tarvik);
            for (size_t k = 0; k < active.size(); ++k) {
                if (!active[k])
                    continue;
                const QString name = tarvik ? QStringLiteral("tarvik_%1_pos_%2").arg(k).arg(position)
                                            : QStringLiteral("simul_prj_%1_pos_%2").arg(k).arg(position);
                emptyPictureFolder(QDir(tarvik ? path.tarvikPict : path.pict).filePath(name));
            }
        }
        database->deleteMarker(position, cameraSerialNumber, tarvik);
    }
}

void SorelProjectKestrel::setTarvikPositions(std::vector<HvlCapturePosition*> list)
{
    settings.toRoot();
    const auto kestrel = settings.enterGroup(QStringLiteral("Kestrel"));
    const auto section = settings.enterGroup(QStringLiteral("POSITIONS_TARVIK"));
    settings.clear();
    for (size_t i = 0; i < list.size(); ++i) {
        settings.writeTag(QStringLiteral("POSITION"), QString(), -1);
        const auto position = settings.enter(QStringLiteral("POSITION"), int(i));
        if (list[i])
            list[i]->writeToXML(settings);
    }
}
