/*
 * Collects the sightings of each code over the camera positions, casts a world ray for each and
 * merges the hits into one point and error per code. The constructor loads the meshes once, so
 * calc() works with the triangles as they were stored at that moment, while it reads the camera
 * poses anew on each call. fill() starts from the coordinates in the database, so it has something
 * to extend only after calc() has stored located dots.
 */
#include "CcalculateTarvik.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/CFilter_FillTarvik.h"
#include "core/geometry/Ctriang.h"
#include "core/geometry/MathConstants.h"
#include "core/project/Logging.h"
#include "core/workflow/CameraRay.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// The numbers are the values of the project's Mode. calc() checks the range by the first and last
// names, so a mode added at either end must move that check too. The last three share calc()'s
// default branch and differ there in the weight alone.
enum CombineMode {
    FirstSighting = 0,
    LastSighting = 1,
    MeanOfLocated = 2,
    SmallestError = 3,
    ImageWeighted = 4,
    ErrorWeighted = 5,
    ImageAndErrorWeighted = 6,
};

// One stored pixel, still distorted, and the camera that saw it. The pointer leads into calc()'s
// local camera map, so a sighting must not outlive that call.
struct Sighting
{
    const CameraRay* camera;
    double x;
    double y;
};

} // namespace

CcalculateTarvik::CcalculateTarvik(SorelProjectKestrel* kestrelProject)
    : project(kestrelProject)
    , database(kestrelProject ? kestrelProject->database : nullptr)
{
    if (!project || !database)
        return;
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const int number = project->getProjectorDataAt(int(i)).num;
        projectorNumbers.push_back(number);
        // The 3D generation stores each mesh under its projector number.
        std::vector<amath::Svec3<unsigned long>> corners;
        std::vector<Triangle> mesh;
        database->getTriangles(number, corners, mesh);
        triangles[number] = std::move(mesh);
    }
}

bool CcalculateTarvik::calc(int projectorNumber)
{
    // Having nothing to work on, like a mode out of range, counts as success and leaves the stored
    // coordinates alone; false is kept for a failed write.
    if (!project || !database)
        return true;
    const int mode = project->Mode;
    if (mode < FirstSighting || mode > ImageAndErrorWeighted)
        return true;

    database->getPositionNumbers(posePositions, true);
    std::map<int, CameraRay> cameraOf;
    for (const int position : posePositions) {
        amath::Avec3<double> t, r, angles;
        std::string cameraId;
        database->getCal(position, t, r, angles, cameraId, true);
        const CalibratedCamera* camera = project->getCamera(cameraId);
        TarvikPose& pose = poses[position];
        pose = TarvikPose { t.x, t.y, t.z, r.x, r.y, r.z, angles.x, angles.y, angles.z,
            camera ? camera->calibration : nullptr };
        // An unknown camera id gives a null model and so a ray object that is not usable. The
        // position stays in the map, and the loop below skips its sightings.
        cameraOf[position] = CameraRay(pose.camera, t, angles);
    }

    std::map<unsigned long, std::vector<Sighting>> sightings;
    std::set<int> warned;
    for (const int position : database->getPositions(true)) {
        std::vector<unsigned long> codes;
        std::vector<cv::Vec2d> pixels;
        database->getTarvikPoints(projectorNumber, position, codes, pixels);
        const auto camera = cameraOf.find(position);
        if (camera == cameraOf.end() || !camera->second.usable()) {
            if (!codes.empty() && warned.insert(position).second)
                qCWarning(lcWorkflow).noquote()
                    << QStringLiteral("Tarvik position %1 has no camera model that makes rays: its "
                                      "sightings are skipped.")
                           .arg(position);
            continue;
        }
        // The shorter list sets the bound. Pointers to the map's values stay valid because
        // std::map does not move its elements and cameraOf is complete by now. The push order is
        // the order of the positions, on which the first and last sighting modes depend.
        for (size_t i = 0; i < codes.size() && i < pixels.size(); ++i)
            sightings[codes[i]].push_back(Sighting { &camera->second, pixels[i][0], pixels[i][1] });
    }

    std::vector<unsigned long> resultCodes;
    std::vector<amath::Avec3<double>> resultPoints;
    std::vector<double> resultErrors;
    const auto keep = [&](unsigned long code, const Located& located) {
        resultCodes.push_back(code);
        resultPoints.push_back(located.point);
        resultErrors.push_back(located.error);
    };
    // Codes come in ascending order. An entry exists only once a sighting was pushed into it, so
    // front() and back() have an element.
    for (const auto& [code, seen] : sightings) {
        Located located;
        switch (mode) {
        case FirstSighting:
        case LastSighting: {
            // When this one sighting hits nothing, the code gets no coordinate; the other
            // sightings are not tried.
            const Sighting& s = mode == FirstSighting ? seen.front() : seen.back();
            if (locate(projectorNumber, *s.camera, s.x, s.y, located))
                keep(code, located);
            break;
        }
        case MeanOfLocated: {
            amath::Avec3<double> sum(0.0, 0.0, 0.0);
            double errors = 0.0;
            int count = 0;
            for (const Sighting& s : seen)
                if (locate(projectorNumber, *s.camera, s.x, s.y, located)) {
                    sum += located.point;
                    errors += located.error;
                    ++count;
                }
            // Sightings without a hit do not count: errors 0.2 and 0.4 beside one miss are stored
            // as 0.3, not 0.2.
            if (count > 0)
                keep(code, Located { sum / double(count), errors / double(count) });
            break;
        }
        case SmallestError: {
            Located best;
            // A start value above any angle locateOnMeshes() accepts. The comparison is strict, so
            // the earlier of two equal errors stays, and a screen hit with error 0 beats a mesh
            // hit at a positive angle.
            best.error = 1000000.0;
            bool any = false;
            for (const Sighting& s : seen)
                if (locate(projectorNumber, *s.camera, s.x, s.y, located) && located.error < best.error) {
                    best = located;
                    any = true;
                }
            if (any)
                keep(code, best);
            break;
        }
        default: {
            amath::Avec3<double> sum(0.0, 0.0, 0.0);
            double errors = 0.0;
            double total = 0.0;
            for (const Sighting& s : seen) {
                // Taken from the raw pixel, which locate() leaves as it is because it converts its
                // own copies of x and y.
                const double w = imageWeight(*s.camera->model, s.x, s.y);
                if (!locate(projectorNumber, *s.camera, s.x, s.y, located))
                    continue;
                double q = mode == ImageWeighted ? w
                    : mode == ErrorWeighted      ? 1.0 / (located.error + 1.0)
                                                 : w / (located.error + 1.0);
                // The floor keeps a dot on the image edge, whose image weight is 0, from
                // vanishing: seen once, its point * 0.001 / 0.001 is still its point. In mode 6 a
                // weight of 0.5 and an error of 0.25 give 0.5 / 1.25 = 0.4.
                q = std::max(q, 0.001);
                sum += located.point * q;
                errors += located.error * q;
                total += q;
            }
            if (total > 0.0)
                keep(code, Located { sum / total, errors / total });
            break;
        }
        }
    }
    return database->setTarvikCoords(projectorNumber, resultCodes, resultPoints, resultErrors, 1);
}

void CcalculateTarvik::fill(int projectorNumber)
{
    if (!project || !database)
        return;
    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<std::string> names;
    database->getCoords(projectorNumber, codes, points, names, true);
    std::vector<unsigned long> tarvikCodes;
    std::vector<amath::Avec3<double>> tarvikPoints;
    std::vector<double> errors;
    database->getTarvikCoords(projectorNumber, tarvikCodes, tarvikPoints, errors, true);
    // Without a located dot there is no movement to carry over to the others.
    if (tarvikCodes.empty())
        return;

    CFilter_FillTarvik filter;
    math::InterpolationBuilder* builder = project->getInterpolationBuilder(SorelProject::FILL_TARVIK, false);
    const auto captureObject = project->baseProjectors.find(projectorNumber);
    // The interpolating variant needs the dot counts of the base projector, so a missing builder,
    // entry or object each leads to the plain filter.
    if (builder && captureObject != project->baseProjectors.end() && captureObject->second) {
        const cv::Vec2i dots = captureObject->second->dotCount;
        filter.calcInterpolated(
            codes, points, tarvikCodes, tarvikPoints, projectorNumber, dots[0], dots[1], builder);
    } else {
        filter.calc(codes, points, tarvikCodes, tarvikPoints);
    }
    // A filled dot is predicted, not located: it carries the error of an extrapolated point.
    const std::vector<double> filledErrors(tarvikCodes.size(), 1.0);
    database->setTarvikCoords(projectorNumber, tarvikCodes, tarvikPoints, filledErrors, 0);
}

// Meshes go before screens, so a mesh hit wins even where a screen lies nearer to the camera. With
// both project switches off nothing is located.
bool CcalculateTarvik::locate(
    int projectorNumber, const CameraRay& camera, double x, double y, Located& result) const
{
    if (project->Projection && locateOnMeshes(projectorNumber, camera, x, y, result))
        return true;
    return project->Screen && locateOnScreens(camera, x, y, result);
}

bool CcalculateTarvik::locateOnMeshes(
    int projectorNumber, const CameraRay& camera, double x, double y, Located& result) const
{
    // The confidence circle is drawn in pixels.
    if (!camera.model->isConfidence(x, y))
        return false;
    // Both calls change x and y in place, from pixel to image units and then to the undistorted
    // point that direction() expects. The confidence test has to come first, while they are still
    // pixels.
    camera.model->pixel2Image(x, y);
    camera.model->dist2undist(x, y);
    const amath::Avec3<double> d = camera.direction(x, y);
    const cv::Vec3d origin(camera.origin.x, camera.origin.y, camera.origin.z);
    const cv::Vec3d direction(d.x, d.y, d.z);
    const auto hitMesh = [&](int number) {
        const auto mesh = triangles.find(number);
        if (mesh == triangles.end())
            return false;
        for (const Triangle& triangle : mesh->second) {
            cv::Vec3d hit;
            double angle = 0.0;
            // Accepts front hits at less than a right angle; that angle becomes the error, so a
            // steeper view of the surface weighs less in the error modes.
            if (Ctriang::isectTriangelRayFront(origin, direction, triangle, hit, angle)
                && angle < math::kHalfPi) {
                result.point = amath::Avec3<double>(hit[0], hit[1], hit[2]);
                result.error = angle;
                return true;
            }
        }
        return false;
    };
    // The projector's own mesh has priority; the others follow in project order, with its own
    // number left out the second time.
    if (hitMesh(projectorNumber))
        return true;
    for (const int number : projectorNumbers)
        if (number != projectorNumber && hitMesh(number))
            return true;
    return false;
}

bool CcalculateTarvik::locateOnScreens(const CameraRay& camera, double x, double y, Located& result) const
{
    camera.model->pixel2Image(x, y);
    camera.model->dist2undist(x, y);
    amath::Avec3<double> hit;
    if (!CameraRay::nearestHit(project->screens, camera.origin, camera.direction(x, y), hit))
        return false;
    result.point = hit;
    result.error = 0.0;
    return true;
}

double CcalculateTarvik::imageWeight(CameraCalibration& model, double x, double y)
{
    const double w = model.camParam.xp_max;
    const double h = model.camParam.yp_max;
    // Outside the image both parabolas below can be negative, and their product would then be a
    // positive weight.
    if (x < 0.0 || x > w || y < 0.0 || y > h)
        return 0.0;
    const double u = 2.0 * x / w;
    const double v = 2.0 * y / h;
    // Each factor is a parabola, 0 at both edges and 1 in the middle. For w = 1000 and x = 250, u
    // is 0.5 and the factor 0.5 * 1.5 = 0.75.
    return u * (2.0 - u) * v * (2.0 - v)
        * CameraRay::confidenceFalloff(
            model, std::hypot(x - w / 2.0, y - h / 2.0), std::hypot(w / 2.0, h / 2.0));
}
