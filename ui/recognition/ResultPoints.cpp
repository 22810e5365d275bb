/*
 * Loads a projector's dots from the database and brings them into picture pixels. Tarvik points
 * leave early because they need no lens; for the others the position leads to a camera id, the id
 * to a camera and the camera to its lens, before the points are converted one by one.
 */
#include "ui/recognition/ResultPoints.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/workflow/SorelProjectKestrel.h"

QList<QPointF> measuredResultPoints(SorelProjectKestrel& project, int projector, int position, bool tarvik)
{
    QList<QPointF> points;
    DbSqlite3* database = project.database;
    if (!database || !database->isOpen)
        return points;
    std::vector<unsigned long> codes;
    if (tarvik) {
        std::vector<cv::Vec2d> stored;
        database->getTarvikPoints(projector, position, codes, stored);
        for (const cv::Vec2d& p : stored)
            points.append(QPointF(p[0], p[1]));
        return points;
    }
    std::vector<amath::Avec2<double>> image;
    database->getPoints(projector, position, codes, image);
    cv::Vec3d t, r, angles;
    std::string cameraId;
    const CalibratedCamera* camera = nullptr;
    if (database->getCal(position, t, r, angles, cameraId, false))
        camera = project.getCamera(cameraId);
    const CameraCalibration* lens = camera ? camera->calibration.get() : nullptr;
    // A break anywhere in that chain ends in a null lens. It is reported once per call, and only
    // when there are points it affects.
    if (!lens && !image.empty())
        qCWarning(lcUi).noquote() << QStringLiteral(
            "Position %1 has no camera of the project: its points are shown as stored")
                                         .arg(position);
    for (const auto& p : image) {
        // Local copies, because image2Pixel writes the pixel back into its arguments.
        double x = p.x;
        double y = p.y;
        if (lens)
            lens->image2Pixel(x, y);
        points.append(QPointF(x, y));
    }
    return points;
}
