/*
 * Moves a project's world by one 4×4 matrix. transformWorld picks the matrix and rewrites each
 * chosen part in turn: database records are read, moved in memory and written back under the same
 * keys, while screens are changed in place. Plain points go through applyPoint; camera poses and
 * screens go through movedFrame, which also turns their axes. Coordinates come first, then the
 * warps and caches that depend on them, then the remaining parts.
 */
#include "ui/screen/WorldTransform.h"

#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/SorelProject.h"

#include <string>
#include <vector>

namespace {

amath::Avec3<double> applyPoint(const Eigen::Matrix4d& w, const amath::Avec3<double>& p)
{
    // The fourth component of 1 lets the translation take effect. The result is not divided by its
    // own fourth component, so w must be affine, with a last row of 0, 0, 0, 1.
    const Eigen::Vector4d moved = w * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
    return amath::Avec3<double>(moved.x(), moved.y(), moved.z());
}

void applyAll(const Eigen::Matrix4d& w, std::vector<amath::Avec3<double>>& points)
{
    for (amath::Avec3<double>& p : points)
        p = applyPoint(w, p);
}

void moveCoordinates(DbSqlite3& db, const Eigen::Matrix4d& w, int projector)
{
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<std::string> names;
    db.getCoords(projector, codes, points, names, false);
    applyAll(w, points);
    // The last argument tells the two sets apart: false writes the measured coordinates, true the
    // Tarvik ones below. The codes link each moved point to its record, so both lists must keep
    // their order.
    db.updateCoords(codes, points, false);

    // The errors are fetched along with the coordinates but not written back.
    std::vector<double> errors;
    db.getTarvikCoords(projector, codes, points, errors, false);
    applyAll(w, points);
    db.updateCoords(codes, points, true);
}

void movePoses(DbSqlite3& db, const Eigen::Matrix4d& w, bool tarvik)
{
    for (const int position : db.getPositions(tarvik)) {
        amath::Avec3<double> translation, rotation, headingPitchBank;
        std::string cameraId;
        // A position whose calibration cannot be read is left as it is, and the others still move.
        if (!db.getCal(position, translation, rotation, headingPitchBank, cameraId, tarvik))
            continue;
        amath::Ctransform3D pose;
        pose.setPos(translation);
        pose.setHeading(headingPitchBank.x);
        pose.setPitch(headingPitchBank.y);
        pose.setBank(headingPitchBank.z);
        // The stored rotation is not moved itself. Both angle forms written below are derived from
        // this one frame, so they describe the same pose.
        const amath::Ctransform3D moved = world::movedFrame(w, pose);
        db.updateCal(position, moved.getPos(), moved.getPhiThetaCappa(),
            amath::Avec3<double>(moved.getHeading(), moved.getPitch(), moved.getBank()), cameraId, tarvik);
    }
}

} // namespace

namespace world {

amath::Ctransform3D movedFrame(const Eigen::Matrix4d& w, const amath::Ctransform3D& frame)
{
    amath::Ctransform3D moved(frame);
    const amath::Avec3<double> direction = frame.applyToDirection(amath::Avec3<double>(0, 1, 0));
    const amath::Avec3<double> up = frame.applyToDirection(amath::Avec3<double>(0, 0, 1));
    // Directions take only the 3×3 part, because a translation must not change them.
    const Eigen::Matrix3d w3 = w.topLeftCorner<3, 3>();
    const auto turn = [&w3](const amath::Avec3<double>& d) {
        const Eigen::Vector3d t = w3 * Eigen::Vector3d(d.x, d.y, d.z);
        return amath::Avec3<double>(t.x(), t.y(), t.z());
    };
    moved.setPos(applyPoint(w, frame.getPos()));
    // A quarter turn about z takes the viewing direction (0, 1, 0) to (-1, 0, 0) and leaves up at
    // (0, 0, 1). Both vectors are needed, since the viewing direction alone leaves the bank open.
    moved.setDirection(turn(direction), turn(up));
    return moved;
}

void transformWorld(SorelProject* project, amath::Ctransform3D transform, bool inverse, bool referencePoints,
    bool calibrationData, bool cameraPositions, bool screens)
{
    if (!project || !project->database || !project->database->isOpen)
        return;
    DbSqlite3& db = *project->database;
    // For a rigid transform, an inverse run with the same choices undoes a forward one up to
    // rounding.
    const Eigen::Matrix4d w = inverse ? transform.getInverseMatrix() : transform.getMatrix();

    // Projector -1 holds reference points in the older storage form.
    std::vector<int> numbers;
    if (referencePoints)
        numbers.push_back(-1);
    if (calibrationData)
        for (const ProjectorData& record : project->projectors)
            numbers.push_back(record.num);
    for (const int number : numbers)
        moveCoordinates(db, w, number);

    project->invalidateWarps();
    // Both caches follow the loop above, since caches filled earlier would still hold the old
    // positions.
    db.updateCoordsCache();
    db.updateTarvikCoordsCache();

    if (referencePoints) {
        std::vector<TcontrolPoint> points;
        db.getControlPoints(points);
        // A new point has no position yet: it is computed later from the markers.
        for (TcontrolPoint& point : points) {
            if (point.newPoint)
                continue;
            const amath::Avec3<double> moved = applyPoint(w, amath::Avec3<double>(point.x, point.y, point.z));
            point.x = moved.x;
            point.y = moved.y;
            point.z = moved.z;
        }
        // The whole list is written back, including the new points that were left unmoved.
        db.updateControlPoints(points);
    }

    if (calibrationData) {
        // The four lists run in parallel: index i in each belongs to the same triangle. The
        // reserved size only saves reallocation and is no upper limit.
        std::vector<unsigned long> ids;
        std::vector<amath::Avec3<double>> corners0, corners1, corners2;
        ids.reserve(10000);
        corners0.reserve(10000);
        corners1.reserve(10000);
        corners2.reserve(10000);
        db.getTriangles(ids, corners0, corners1, corners2);
        applyAll(w, corners0);
        applyAll(w, corners1);
        applyAll(w, corners2);
        db.updateTriangles(ids, corners0, corners1, corners2);
        emit project->settingsChanged();
        project->setModified(true);
    }

    if (cameraPositions) {
        movePoses(db, w, false);
        movePoses(db, w, true);
    }

    if (screens) {
        // Every screen stands in the same world, so every one moves with it.
        for (Mapping* screen : project->screens) {
            if (!screen)
                continue;
            // The transform is replaced before the signal, so a listener such as
            // MappingEditor::updateUI reads the moved one.
            screen->transform = movedFrame(w, screen->transform);
            emit screen->settingsChanged();
        }
    }
}

} // namespace world
