// 3D points of the projectors' dots from the sightings of all camera positions.
#include "SorelProjectKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/geometry/Cintersect.h"
#include "core/geometry/CviewCam.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/project/Logging.h"
#include "core/workflow/CameraRay.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace {

// Turns the camera sightings of a projector's dots into 3D points. For a decoded code the batch
// method gathers the cameras that saw it, and placePoint chooses the way: a lone ray is hit
// against the mappings, several rays are intersected by least squares or have their screen hits
// averaged in blendPoint. The single-point method shares placePoint but takes its sightings as
// arguments and applies neither the confidence circle nor Accuracy. Batch results are appended to
// parallel lists; extrapolation runs last and relies on the tail of those lists matching the
// remembered pixels.
enum MergeMode { Automatic = 0, Blend = 1, Triangulate = 2 };

// Callers keep a set of the positions already reported, so a position is logged once per call and
// not once per dot.
void warnUnusable(int position)
{
    qCWarning(lcWorkflow).noquote() << QStringLiteral(
        "Position %1 has no camera model that makes rays: its sightings are skipped.")
                                           .arg(position);
}

} // namespace

// Reads pose and camera of the given positions from the main set, as getCal gets false. A position
// whose camera is not found still gets an entry, built with a null calibration, so callers can
// look it up but must ask usable() before touching model. The database must exist; both callers
// check that first.
std::map<int, CameraRay> SorelProjectKestrel::positionCameras(const std::vector<int>& positionNumbers)
{
    std::map<int, CameraRay> result;
    for (const int position : positionNumbers) {
        amath::Avec3<double> t, r, angles;
        std::string cameraId;
        database->getCal(position, t, r, angles, cameraId, false);
        const CalibratedCamera* camera = getCamera(cameraId);
        result[position] = CameraRay(camera ? camera->calibration : nullptr, t, angles);
    }
    return result;
}

// Appends to codes, points and residuals, which stay in step and may already hold entries. A code
// without a usable sighting, one that placePoint cannot place and one that fails Accuracy are left
// out by the loop, but extrapolation may still add them.
void SorelProjectKestrel::generateCoordsBundleTriangulation(int projector, std::vector<unsigned long>& codes,
    std::vector<amath::Avec3<double>>& points, std::vector<double>& residuals)
{
    if (!database)
        return;
    const std::map<int, CameraRay> cameraOf = positionCameras(database->getPositions(false));

    std::vector<unsigned long> decodedCodes;
    std::vector<amath::Avec2<int>> decodedPixels;
    database->getGray(projector, decodedCodes, decodedPixels, tarvikMode);
    std::map<unsigned long, std::vector<std::pair<int, cv::Vec2d>>> sightings;
    database->getAllProjectorPoints(projector, sightings);

    std::set<int> warned;
    std::vector<amath::Avec2<int>> placedPixels;
    std::vector<const CameraRay*> cameras;
    std::vector<amath::Avec2<double>> imagePoints;
    for (size_t i = 0; i < decodedCodes.size(); ++i) {
        const auto seen = sightings.find(decodedCodes[i]);
        if (seen == sightings.end())
            continue;
        // Both lists are refilled for each code and run in parallel: entry k of each belongs to
        // the same sighting.
        cameras.clear();
        imagePoints.clear();
        for (const auto& [position, imagePoint] : seen->second) {
            const auto camera = cameraOf.find(position);
            if (camera == cameraOf.end() || !camera->second.usable()) {
                if (warned.insert(position).second)
                    warnUnusable(position);
                continue;
            }
            // The confidence circle is drawn in pixels.
            double x = imagePoint[0];
            // image2Pixel converts in place, so it gets copies; the sighting itself is passed on
            // in image coordinates.
            double y = imagePoint[1];
            camera->second.model->image2Pixel(x, y);
            if (!camera->second.model->isConfidence(x, y))
                continue;
            cameras.push_back(&camera->second);
            imagePoints.emplace_back(imagePoint[0], imagePoint[1]);
        }
        if (cameras.empty())
            continue;
        amath::Avec3<double> point;
        double residual = 0.0;
        // The merge distance 250.0 matters in Automatic mode; placePoint ignores it in the others.
        if (!placePoint(cameras, imagePoints, point, residual, MergePositionsMode, 250.0))
            continue;
        // Accuracy 0 switches the limit off. Otherwise the residual must be strictly smaller: with
        // 100, a residual of 99.9 stays and 100 is dropped. Written as a negation, the test also
        // drops NaN.
        if (Accuracy != 0.0 && !(residual < Accuracy))
            continue;
        codes.push_back(decodedCodes[i]);
        points.push_back(point);
        residuals.push_back(residual);
        // Pushed together with the point, so the last placedPixels.size() points match these
        // pixels one to one.
        placedPixels.push_back(decodedPixels[i]);
    }

    if (ExtrapolateProjectors)
        extrapolateProjector(projector, decodedCodes, decodedPixels, placedPixels, codes, points, residuals);
}

// Places one dot from two parallel lists; empty lists, different lengths or no database give
// false. A position number may occur twice, as its sightings then share one map entry.
bool SorelProjectKestrel::generateCoordBundleTriangulation(std::vector<int> positionNumbers,
    std::vector<amath::Avec2<double>> imagePoints, amath::Avec3<double>& point, double& residual, int mode,
    double mergeDistance)
{
    if (imagePoints.empty() || positionNumbers.size() != imagePoints.size() || !database)
        return false;
    const std::map<int, CameraRay> cameraOf = positionCameras(positionNumbers);
    std::set<int> warned;
    // These pointers lead into cameraOf, which has to outlive the call of placePoint.
    std::vector<const CameraRay*> cameras;
    std::vector<amath::Avec2<double>> usablePoints;
    for (size_t i = 0; i < positionNumbers.size(); ++i) {
        const CameraRay& camera = cameraOf.at(positionNumbers[i]);
        if (!camera.usable()) {
            if (warned.insert(positionNumbers[i]).second)
                warnUnusable(positionNumbers[i]);
            continue;
        }
        cameras.push_back(&camera);
        usablePoints.push_back(imagePoints[i]);
    }
    return placePoint(cameras, std::move(usablePoints), point, residual, mode, mergeDistance);
}

// Expects usable cameras and uncorrected image points. The residual depends on the way taken: 0
// for a single ray, the value of the least-squares intersection, or the spread of the screen hits.
bool SorelProjectKestrel::placePoint(const std::vector<const CameraRay*>& cameras,
    std::vector<amath::Avec2<double>> imagePoints, amath::Avec3<double>& point, double& residual, int mode,
    double mergeDistance) const
{
    if (cameras.empty() || cameras.size() != imagePoints.size())
        return false;
    if (cameras.size() == 1) {
        // One ray cannot be intersected, so Triangulate refuses it; otherwise the nearest hit on
        // the mappings is the point.
        if (mode == Triangulate)
            return false;
        const CameraRay& camera = *cameras.front();
        amath::Avec2<double> p = imagePoints.front();
        camera.model->dist2undist(p.x, p.y);
        if (!CameraRay::nearestHit(mappings, camera.origin, camera.direction(p.x, p.y), point))
            return false;
        residual = 0.0;
        return true;
    }
    if (mode == Blend)
        return blendPoint(cameras, imagePoints, point, residual);
    if (mode != Automatic && mode != Triangulate)
        return false;

    std::vector<amath::Avec3<double>> origins;
    std::vector<amath::Avec3<double>> directions;
    origins.reserve(cameras.size());
    directions.reserve(cameras.size());
    for (size_t i = 0; i < cameras.size(); ++i) {
        // The correction works on a copy, because blendPoint may still need the raw points: it
        // takes its weights from them and corrects them itself.
        amath::Avec2<double> p = imagePoints[i];
        cameras[i]->model->dist2undist(p.x, p.y);
        origins.push_back(cameras[i]->origin);
        directions.push_back(cameras[i]->direction(p.x, p.y));
    }
    if (mode == Automatic) {
        const std::vector<int> kept = math::Cintersect::reduceClosePositions(origins, mergeDistance);
        if (kept.size() < origins.size()) {
            // Compacts both lists in place: kept {0, 2, 3} moves entry 2 to slot 1 and entry 3 to
            // slot 2. This needs rising indices, so that no slot is overwritten before it is read.
            for (size_t k = 0; k < kept.size(); ++k) {
                origins[k] = origins[size_t(kept[k])];
                directions[k] = directions[size_t(kept[k])];
            }
            origins.resize(kept.size());
            directions.resize(kept.size());
        }
        // Sightings from one place cannot be intersected; their screen hits still place the point.
        if (origins.size() < 2)
            return blendPoint(cameras, imagePoints, point, residual);
    }
    // The result goes to a local first, so a NaN, which means no intersection, leaves the caller's
    // point unchanged.
    amath::Avec3<double> p;
    const double largest = math::Cintersect::leastSquareRayIntersection(origins, directions, p);
    if (std::isnan(largest))
        return false;
    point = p;
    residual = largest;
    return true;
}

// Averages the points where the rays meet the mappings, with more weight for sightings near the
// image centre. A ray that hits nothing is left out; the call fails if none hits.
bool SorelProjectKestrel::blendPoint(const std::vector<const CameraRay*>& cameras,
    const std::vector<amath::Avec2<double>>& imagePoints, amath::Avec3<double>& point, double& residual) const
{
    std::vector<amath::Avec3<double>> hits;
    std::vector<double> weights;
    for (size_t i = 0; i < cameras.size(); ++i) {
        CameraCalibration& model = *cameras[i]->model;
        const double x = imagePoints[i].x;
        const double y = imagePoints[i].y;
        // The weight falls from 1 in the image centre to 0 on its edges, from the uncorrected point.
        const double w = model.camParam.xp_max * model.camParam.dxp;
        const double h = model.camParam.yp_max * model.camParam.dyp;
        double weight = 0.0;
        if (!(x < -w / 2.0 || x > w / 2.0 || y < -h / 2.0 || y > h / 2.0)) {
            const double s = (x + w / 2.0) / w;
            const double t = (y + h / 2.0) / h;
            // On the horizontal axis, x = 0 gives s = 0.5 and factor 1, while x = w/4 gives s =
            // 0.75 and 4 * 0.75 * 0.25 = 0.75. The falloff then scales the product by the distance
            // from the centre.
            weight = 4.0 * s * (1.0 - s) * 4.0 * t * (1.0 - t)
                * CameraRay::confidenceFalloff(model, std::hypot(x, y), std::hypot(w / 2.0, h / 2.0));
        }
        double ux = x;
        double uy = y;
        model.dist2undist(ux, uy);
        amath::Avec3<double> hit;
        if (!CameraRay::nearestHit(mappings, cameras[i]->origin, cameras[i]->direction(ux, uy), hit))
            continue;
        hits.push_back(hit);
        // The floor of 0.001 lets a sighting on or beyond the edge still count a little, and keeps
        // total above 0 when there are no better ones.
        weights.push_back(std::max(weight, 0.001));
    }
    if (hits.empty())
        return false;
    amath::Avec3<double> sum(0.0, 0.0, 0.0);
    double total = 0.0;
    for (size_t i = 0; i < hits.size(); ++i) {
        sum += hits[i] * weights[i];
        total += weights[i];
    }
    const amath::Avec3<double> mean = sum / total;
    // The residual is the unweighted root mean square distance to the weighted mean. Two equally
    // weighted hits 6 apart lie 3 from the mean: sqrt((9 + 9) / 2) = 3. A single hit gives 0.
    double squares = 0.0;
    for (const auto& hit : hits)
        squares += (hit - mean).lengthSquared();
    point = mean;
    residual = std::sqrt(squares / double(hits.size()));
    return true;
}

// Finds the projector's own pose from the dots already placed, then sends rays from it through the
// pixels of the codes still absent.
void SorelProjectKestrel::extrapolateProjector(int projector, const std::vector<unsigned long>& decodedCodes,
    const std::vector<amath::Avec2<int>>& decodedPixels, const std::vector<amath::Avec2<int>>& placedPixels,
    std::vector<unsigned long>& codes, std::vector<amath::Avec3<double>>& points,
    std::vector<double>& residuals)
{
    const ProjectorData record = getProjectorDataByNum(projector);
    PhysicalDeviceData device;
    device.id = -1;
    device.projector = -1;
    // Only this call's own points were placed with the remembered pixels.
    const std::vector<amath::Avec3<double>> placed(points.end() - long(placedPixels.size()), points.end());
    // A negative result means that no pose was found; the lists then stay as they are.
    if (FrustumGenerator::findProjectorPosition(record, device, placed, placedPixels, false) < 0.0)
        return;

    math::CviewCam view;
    view.frustum.left = device.left;
    view.frustum.right = device.right;
    view.frustum.top = device.top;
    view.frustum.bottom = device.bottom;
    view.transform.setPos(device.pos_x, device.pos_y, device.pos_z);
    view.transform.setPivot(0.0, 0.0, 0.0);
    view.transform.setScale(1.0, 1.0, 1.0);
    view.transform.setHeading(device.heading);
    view.transform.setPitch(device.pitch);
    view.transform.setBank(device.bank);

    // Taken from the whole list, so codes the caller brought along are skipped as well.
    const std::unordered_set<unsigned long> known(codes.begin(), codes.end());
    for (size_t i = 0; i < decodedCodes.size(); ++i) {
        if (known.count(decodedCodes[i]))
            continue;
        // Pixels become fractions of the projector's resolution, for example 960 of 1920 gives
        // 0.5; the casts prevent integer division.
        const amath::Avec2<double> uv(double(decodedPixels[i].x) / double(record.res_x),
            double(decodedPixels[i].y) / double(record.res_y));
        amath::Avec3<double> origin, direction, hit;
        view.generateRay(uv, origin, direction);
        if (!CameraRay::nearestHit(mappings, origin, direction, hit))
            continue;
        codes.push_back(decodedCodes[i]);
        points.push_back(hit);
        // A fixed value, not a measured error; these points are added after the Accuracy test and
        // do not pass through it.
        residuals.push_back(1.0);
    }
}
