/*
 * Prepares an unattended Tarvik run by storing which projectors each position captures and which
 * of their dots are lit, and quotes a program path for a command line. The setup makes two passes
 * over the same list of positions. The first switches off the projectors found active and removes
 * their position masks; the second projects the stored dots into each position's camera and
 * switches on the projectors it sees. That order means a position skipped in the second pass, for
 * want of a pose or calibration, stays off instead of keeping its old settings.
 */
#include "ui/mainwindow/AutomaticRunSetup.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Helpers.h"
#include "core/project/ImagingTools.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/MaskFiles.h"

#include <QDir>
#include <QFile>

#include <opencv2/imgcodecs.hpp>

// For example /a b/c"d becomes "/a b/c"""d", which the split turns back into the one argument /a
// b/c"d.
QString quotedCommandPath(const QString& path)
{
    // Inside quotes the split reads three quotes as one literal quote.
    return QLatin1Char('"') + QString(path).replace(QLatin1String("\""), QLatin1String("\"\"\""))
        + QLatin1Char('"');
}

void configureAutomaticTarvik(SorelProjectKestrel& project)
{
    DbSqlite3* database = project.database;
    if (!database || !database->isOpen)
        return;
    const Tpath path = project.getPath();
    const MaskFiles masks(path, false);
    const MaskFiles tarvikMasks(path, true);
    // The folder must exist before the first copy or mask write, since neither QFile::copy nor an
    // image write creates it.
    QDir().mkpath(path.tarvikMask);
    const std::vector<int> positions = database->getPositions(true);

    for (int p : positions) {
        std::vector<bool> active;
        std::vector<int> values;
        database->getPosition(p, active, values, true);
        for (size_t k = 0; k < active.size(); ++k) {
            if (!active[k])
                continue;
            database->updatePosition(p, int(k), false, true);
            QFile::remove(tarvikMasks.positionDotMask(int(k), p));
            // An existing copy is kept: QFile::copy never overwrites.
            QFile::copy(masks.globalDotMask(int(k)), tarvikMasks.globalDotMask(int(k)));
        }
    }

    for (int p : positions) {
        cv::Vec3d t, r, ypr;
        std::string cameraId;
        if (!database->getCal(p, t, r, ypr, cameraId, true))
            continue;
        const CalibratedCamera* camera = project.getCamera(cameraId);
        if (!camera || !camera->calibration)
            continue;
        for (const ProjectorData& record : project.projectors) {
            const int k = record.num;
            std::vector<unsigned long> codes;
            std::vector<cv::Vec3d> points;
            database->getCoords(k, codes, points);
            std::vector<cv::Vec2d> pixels;
            std::vector<unsigned long> visible;
            // The codes returned in visible are the dots this camera sees from pose r, ypr, t; the
            // pixel positions themselves are not used here.
            camera->calibration->projectPoints2Camera(points, codes, r, ypr, t, pixels, visible);
            const Cprojector_base* capture = project.getBaseProjector(k);
            if (visible.empty() || !capture)
                continue;
            database->updatePosition(p, k, true, true);
            // 255 switches a dot off, 0 on.
            cv::Mat dots(capture->dotCount[1], capture->dotCount[0], CV_8UC1, cv::Scalar(255));
            // A code that decodes outside the projector's grid is dropped, because at() does not
            // check its range in release builds.
            for (unsigned long code : visible) {
                int x = 0;
                int y = 0;
                decodeMarker(k, code, x, y);
                if (x >= 0 && y >= 0 && x < dots.cols && y < dots.rows)
                    dots.at<uchar>(y, x) = 0;
            }
            // The global mask can only switch further dots off. One that is missing or has another
            // grid size is ignored, as setTo needs a mask of equal size.
            const cv::Mat global = ImagingTools::imRead(tarvikMasks.globalDotMask(k), cv::IMREAD_GRAYSCALE);
            if (!global.empty() && global.size() == dots.size())
                dots.setTo(255, global > 125);
            ImagingTools::imWrite(tarvikMasks.positionDotMask(k, p), dots);
        }
    }
}
