/*
 * Stores the decoded dot grid of one projector and position in the project database. The grid is
 * first flattened into two pairs of parallel vectors: a code and projector coordinates for every
 * cell, and a code and camera coordinates for the usable dots. The same code in both pairs links a
 * camera point to its cell. Old rows are then deleted and new ones inserted in one transaction,
 * with tarvikMode choosing between two sets of tables.
 */
#include "Cprojector_base.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/SqlTransaction.h"
#include "core/project/Logging.h"

#include <QString>

namespace {

// Projector number + 1, "00", row, "00", column, read as one decimal number.
unsigned long cellCode(int projectorNumber, unsigned int row, int column)
{
    // Projector 0, row 12, column 7 gives "1", "00", "12", "00", "7", which is 10012007. Without
    // the + 1 projector 0 would start the text with zeros, and these vanish in the number.
    const QString text = QString::number(projectorNumber + 1) + QStringLiteral("00") + QString::number(row)
        + QStringLiteral("00") + QString::number(column);
    return static_cast<unsigned long>(text.toULongLong());
}

} // namespace

// Returns true only after the commit went through. Normal mode needs a camera model; tarvikMode
// stores raw pixels and does without one.
bool Cprojector_base::writeResultToDatabase(
    int position, bool tarvikMode, bool excludeOutliers, bool requireConfident)
{
    if (!graycode.grid || !graycode.gridReady) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no dot grid; nothing written for position %2")
                   .arg(projectorNumber)
                   .arg(position);
        return false;
    }
    if (!database) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no project database; nothing written for position %2")
                   .arg(projectorNumber)
                   .arg(position);
        return false;
    }
    // Image coordinates need the camera model; raw pixels under those columns would be wrong data.
    const std::shared_ptr<CameraCalibration> model = camera ? camera->calibration : nullptr;
    if (!tarvikMode && !model) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1: no camera model; nothing written for position %2")
                   .arg(projectorNumber)
                   .arg(position);
        return false;
    }

    const Matrix<DotCell>& grid = *graycode.grid;
    std::vector<unsigned long> grayCodes;
    std::vector<cv::Vec2i> grayPoints;
    std::vector<unsigned long> pointCodes;
    std::vector<cv::Vec2d> points;
    for (unsigned int row = 0; row < grid.rowCount(); ++row)
        for (int column = 0; column < grid.columnCount(); ++column) {
            const DotCell cell = grid(row, unsigned(column));
            const unsigned long code = cellCode(projectorNumber, row, column);
            // The code is recorded before the dot is judged, so cells without a usable dot still
            // get their gray row. Each pair of vectors must grow together, as entries are matched
            // by index.
            grayCodes.push_back(code);
            grayPoints.emplace_back(cell.x, cell.y);
            if (cell.imagePoints.empty() || !cell.unique)
                continue;
            if ((excludeOutliers && cell.outlier) || (requireConfident && !cell.valid))
                continue;
            double x = cell.imagePoints.front()[0];
            double y = cell.imagePoints.front()[1];
            // Converts x and y in place, so the values pushed below are image coordinates in
            // normal mode and pixels in tarvikMode.
            if (!tarvikMode)
                model->pixel2Image(x, y);
            pointCodes.push_back(code);
            points.emplace_back(x, y);
        }

    // One transaction: a projector never keeps points without their codes, nor loses the old result
    // to a new one that did not go in.
    SqlTransaction transaction(database->db);
    bool stored = transaction.active();
    if (!stored)
        DbSqlite3::errorDB(transaction.code());
    // Each step runs only if all earlier ones succeeded. Codes are deleted for the whole projector
    // because they do not depend on the position, while points are replaced for this position
    // alone.
    if (tarvikMode)
        stored = stored && database->deleteProjFromTable("tarvikgray", projectorNumber)
            && database->deleteTarvikPoints(projectorNumber, position)
            && database->setTarvikPoints(projectorNumber, position, pointCodes, points);
    else
        stored = stored && database->deleteProjFromTable("gray", projectorNumber)
            && database->deletePoints(projectorNumber, position)
            && database->setPoints(projectorNumber, position, pointCodes, points);
    stored = stored && database->setGray(projectorNumber, grayCodes, grayPoints, tarvikMode);
    if (stored && transaction.commit())
        return true;
    // stored is still true here only when the commit itself failed, so its error is reported at
    // this point.
    if (stored)
        DbSqlite3::errorDB(transaction.code());
    qCWarning(lcWorkflow).noquote() << QStringLiteral(
        "Projector %1, position %2: the result was not stored in the project database "
        "%3 (%4); the previous result is kept.")
                                           .arg(projectorNumber)
                                           .arg(position)
                                           .arg(database->fileName(), DbSqlite3::lastErrorText());
    return false;
}
