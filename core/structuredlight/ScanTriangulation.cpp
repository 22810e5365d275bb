/*
 * Turns matching camera pixels from several positions into 3D points. Each view's pixels are first
 * converted to undistorted image coordinates; then, cell by cell, the views that saw the cell are
 * gathered and their rays intersected. All views are addressed with one cell index, so their
 * clouds must have the same size. Cells without an accepted result keep the NaN they were filled
 * with.
 */
#include "core/structuredlight/ScanTriangulation.h"

#include "core/camera/CameraCalibration.h"
#include "core/geometry/Cintersect.h"

#include <cmath>
#include <limits>

namespace {

// The view's cells in the intersection's image coordinates, NaN where unseen; converted once per
// view so that the cell loop only gathers.
std::vector<amath::Avec2<double>> imagePoints(const ScanTriangulation::View& view)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<amath::Avec2<double>> points(view.cloud->size(), amath::Avec2<double>(nan, nan));
    for (size_t i = 0; i < view.cloud->size(); ++i) {
        const pcl::PointXY& p = (*view.cloud)[i];
        if (std::isnan(p.x) || std::isnan(p.y))
            continue;
        double x = p.x, y = p.y;
        // Both calls change x and y in place, and the second works on the result of the first, so
        // their order matters.
        view.model->pixel2Image(x, y);
        view.model->dist2undist(x, y);
        points[i] = amath::Avec2<double>(x, y);
    }
    return points;
}

} // namespace

pcl::PointCloud<pcl::PointXYZI> ScanTriangulation::triangulate(
    const std::vector<View>& views, double accuracy)
{
    pcl::PointCloud<pcl::PointXYZI> out;
    if (views.empty())
        return out;
    const uint32_t width = views.front().cloud->width, height = views.front().cloud->height;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    pcl::PointXYZI empty;
    empty.x = empty.y = empty.z = empty.intensity = nan;
    out = pcl::PointCloud<pcl::PointXYZI>(width, height, empty);

    // These four lists run parallel: entry k of each belongs to view k.
    std::vector<std::vector<amath::Avec2<double>>> converted;
    std::vector<amath::Avec3<double>> stations, rotations;
    std::vector<double> focal;
    for (const View& v : views) {
        converted.push_back(imagePoints(v));
        stations.emplace_back(v.translation[0], v.translation[1], v.translation[2]);
        rotations.emplace_back(v.rotation[0], v.rotation[1], v.rotation[2]);
        focal.push_back(v.model->getFocalLength());
    }

    // Declared outside the loops so that clearing them per cell keeps their memory.
    std::vector<amath::Avec3<double>> cellStations, cellRotations;
    std::vector<double> cellFocal;
    std::vector<amath::Avec2<double>> cellPoints;
    for (uint32_t c = 0; c < width; ++c)
        for (uint32_t r = 0; r < height; ++r) {
            // Cells are stored row by row: with width 100, column 5 of row 2 is cell 205.
            const size_t index = size_t(r) * width + c;
            cellStations.clear();
            cellRotations.clear();
            cellFocal.clear();
            cellPoints.clear();
            for (size_t k = 0; k < views.size(); ++k) {
                const amath::Avec2<double>& p = converted[k][index];
                if (std::isnan(p.x) || std::isnan(p.y))
                    continue;
                cellStations.push_back(stations[k]);
                cellRotations.push_back(rotations[k]);
                cellFocal.push_back(focal[k]);
                cellPoints.push_back(p);
            }
            // A single ray gives a direction but no depth.
            if (cellPoints.size() < 2)
                continue;
            amath::Avec3<double> x;
            const double residual
                = math::Cintersect::resectForward(cellStations, cellRotations, cellFocal, cellPoints, x);
            // An accuracy of 0 switches the limit off. With 0.5, a residual of 0.49 is kept and
            // one of exactly 0.5 is dropped.
            if (std::isnan(residual) || (accuracy != 0.0 && !(residual < accuracy)))
                continue;
            pcl::PointXYZI& q = out.at(c, r);
            q.x = float(x.x);
            q.y = float(x.y);
            q.z = float(x.z);
            q.intensity = float(residual);
        }
    return out;
}
