/*
 * Builds a hall with known geometry and renders the pictures that its cameras would take. truth()
 * fixes the poses and lenses, and writeProject stores settings, screen, positions and control
 * points before it renders LED and dot pictures from the same truth. LED pictures go through
 * cameraPixel; dot captures go from camera pixel to screen point (screenHits), from there to
 * projector pixel (projectorMap), and are then sampled by render. screenPoint, cameraPixel and
 * degreesBetween let a test compare a result with the truth.
 */
#include "HeadlessProject.h"

#include "DotScene.h"
#include "WorkerProject.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "core/project/ImagingTools.h"
#include "core/structuredlight/Cgraycode.h"
#include "tests/common/PinholeLens.h"
#include "tests/structuredlight/MarkerScene.h"

#include <QDir>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace headless {

namespace {

// A half turn about x: the viewing axis points along world -z and image y runs along world -y, so
// a device at positive z looks at the screen plane z = 0.
const cv::Matx33d kFacingScreen(1, 0, 0, 0, -1, 0, 0, 0, -1);

// The small turn, in radians, is multiplied from the left, so it acts about the device's own axes
// after it has been made to face the screen.
cv::Matx33d turned(const cv::Vec3d& small)
{
    cv::Matx33d r;
    cv::Rodrigues(small, r);
    return r * kFacingScreen;
}

// For every camera pixel of a position, the projector pixel whose light it sees (through the screen).
struct ProjectorMap
{
    cv::Mat x, y;
};

// Meets each camera pixel's ray with the plane z = 0. The result runs row by row, and projectorMap
// relies on that order when it indexes with v * width + u.
std::vector<cv::Vec3d> screenHits(const Truth& truth, int position)
{
    std::vector<cv::Point2d> pixels;
    pixels.reserve(size_t(truth.cameraSize.area()));
    for (int v = 0; v < truth.cameraSize.height; ++v)
        for (int u = 0; u < truth.cameraSize.width; ++u)
            pixels.emplace_back(u, v);
    std::vector<cv::Point2d> rays;
    // Without a new camera matrix the results are normalised coordinates free of distortion, so
    // (x, y, 1) is directly a ray direction in the camera frame.
    cv::undistortPoints(pixels, rays, truth.model->cameraMatrix, truth.model->distCoeffs);
    cv::Matx33d r;
    cv::Rodrigues(truth.cameraRvec[size_t(position)], r);
    const cv::Vec3d c = truth.cameraCentre[size_t(position)];
    std::vector<cv::Vec3d> hits(rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        const cv::Vec3d d = r.t() * cv::Vec3d(rays[i].x, rays[i].y, 1.0);
        // The factor brings z to zero: from z = 3600 with a direction z of -1 it is 3600. A ray
        // parallel to the screen has no such factor, so the cameras must face the plane.
        hits[i] = c + d * (-c[2] / d[2]);
    }
    return hits;
}

// Projects each screen point into the projector as a pinhole without distortion. The map runs from
// camera to projector because cv::remap asks for the source position of each target pixel.
ProjectorMap projectorMap(const Truth& truth, const std::vector<cv::Vec3d>& hits, int projector)
{
    ProjectorMap map { cv::Mat(truth.cameraSize, CV_32F), cv::Mat(truth.cameraSize, CV_32F) };
    const cv::Matx33d kr = truth.projectorK * truth.projectorR[size_t(projector)];
    const cv::Vec3d c = truth.projectorCentre[size_t(projector)];
    for (int v = 0; v < truth.cameraSize.height; ++v)
        for (int u = 0; u < truth.cameraSize.width; ++u) {
            const cv::Vec3d p = kr * (hits[size_t(v * truth.cameraSize.width + u)] - c);
            map.x.at<float>(v, u) = float(p[0] / p[2]);
            map.y.at<float>(v, u) = float(p[1] / p[2]);
        }
    return map;
}

cv::Mat render(const cv::Mat& projectorImage, const ProjectorMap& map, unsigned seed)
{
    cv::Mat seen;
    // Camera pixels that look past the projector's picture have map positions outside it and
    // become black through the constant border.
    cv::remap(projectorImage, seen, map.x, map.y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat frame;
    // Black becomes 20 and full light 220, which leaves room for the noise at both ends before the
    // conversion to 8 bits clips. Noise is added after the blur, so it stays independent from
    // pixel to pixel.
    seen.convertTo(frame, CV_32F, 200.0 / 255.0, 20.0);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 0.9);
    cv::Mat noise(frame.size(), CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 1.5);
    frame += noise;
    cv::Mat out;
    frame.convertTo(out, CV_8U);
    return out;
}

// The LED number is shown in Gray code, so consecutive numbers differ in one plane. LED 6 (110)
// becomes 101 and is lit in planes 0 and 2.
bool litInPlane(int led, int plane)
{
    return ((led ^ (led >> 1)) >> plane) & 1;
}

} // namespace

// Turns the pixel into a world direction and follows it from the projector centre to z = 0. Pixel
// (640, 400) of projector 0 gives (-800, 0, 0), the point straight below its centre along z.
cv::Vec3d Truth::screenPoint(int projector, double x, double y) const
{
    const cv::Vec3d d = projectorR[size_t(projector)].t() * (projectorK.inv() * cv::Vec3d(x, y, 1.0));
    const cv::Vec3d c = projectorCentre[size_t(projector)];
    return c + d * (-c[2] / d[2]);
}

// The truth keeps camera centres, while cv::projectPoints wants the translation of the
// world-to-camera transform, hence -R c.
cv::Point2d Truth::cameraPixel(int position, const cv::Vec3d& world) const
{
    cv::Matx33d r;
    cv::Rodrigues(cameraRvec[size_t(position)], r);
    const cv::Vec3d t = -(r * cameraCentre[size_t(position)]);
    std::vector<cv::Point2d> pixel;
    cv::projectPoints(std::vector<cv::Point3d> { cv::Point3d(world) }, cameraRvec[size_t(position)], t,
        model->cameraMatrix, model->distCoeffs, pixel);
    return pixel.front();
}

// Takes the rotation that leads from b to a; the length of its Rodrigues vector is the angle in
// radians. Subtracting the two vectors directly would not give that angle in general.
double degreesBetween(const cv::Vec3d& a, const cv::Vec3d& b)
{
    cv::Matx33d ra, rb;
    cv::Rodrigues(a, ra);
    cv::Rodrigues(b, rb);
    cv::Vec3d d;
    cv::Rodrigues(cv::Mat(ra * rb.t()), d);
    return cv::norm(d) * 180.0 / CV_PI;
}

Truth truth()
{
    Truth t;
    // With 1500 pixels of focal length at 3000 mm, one pixel covers 2 mm on the screen. Each
    // picture is thus 2560 mm wide, and with centres 1600 mm apart the two overlap by 960 mm.
    t.projectorK = cv::Matx33d(1500, 0, 640, 0, 1500, 400, 0, 0, 1);
    t.projectorR = { kFacingScreen, kFacingScreen };
    t.projectorCentre = { { -800, 0, 3000 }, { 800, 0, 3000 } };
    t.model = pinholeLens(1200, 960.4, 540.3, -0.08, 0.012, 0.0005, -0.0004);
    for (const cv::Vec3d& small : { cv::Vec3d(0.03, -0.05, 0.02), cv::Vec3d(-0.02, 0.06, -0.01) }) {
        cv::Vec3d rvec;
        cv::Rodrigues(turned(small), rvec);
        t.cameraRvec.push_back(rvec);
    }
    t.cameraCentre = { { -350, 120, 3600 }, { 420, -80, 3400 } };
    return t;
}

bool writeProject(WorkerProject& hall, const Truth& truth)
{
    SorelProjectKestrel& project = hall.project;
    if (!hall.ready() || project.channels.size() != 2)
        return false;
    for (HvlChannel* channel : project.channels) {
        ProjectorData data = project.getProjectorDataByNum(channel->getNumber());
        data.res_x = truth.projectorSize.width;
        data.res_y = truth.projectorSize.height;
        channel->setProjectorData(data);
    }
    hall.addFileCamera("7031", truth.model);
    project.setSelectedCamera(QStringLiteral("7031"));

    // The screen as the project's screen and as the surface the points are placed on.
    math::CMesh plane;
    plane.coords = { { -5000, -5000, 0 }, { 5000, -5000, 0 }, { 5000, 5000, 0 }, { -5000, 5000, 0 } };
    plane.uvs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    plane.indices = { 0, 1, 2, 0, 2, 3 };
    project.addScreen(Mapping::ReferenceMesh)->setMesh(plane);
    auto* surface = new Mapping(&project);
    surface->setMappingType(Mapping::ReferenceMesh);
    surface->setMesh(plane);
    project.mappings.push_back(surface);

    // The pictures are replayed: no camera, marker switch or rotation unit is asked.
    project.setCameraSystemSimulationMode(true);
    project.CalibrationMode = 0;
    project.structuredLight.inverse = false;
    project.PosInvokeAction = QStringLiteral("process images");
    project.markerControl.type = MarkerControl::LedController;
    project.posFinderConfig.findLEDMarker = true;
    project.posFinderConfig.threshold = 30;
    for (auto& entry : project.baseProjectors)
        entry.second->detection.mode = 0;

    DbSqlite3& db = *project.database;
    // The file names, stored poses and truth vectors below use 0 and 1 as position numbers, so any
    // other result ends the build.
    if (project.addPosition(QStringLiteral("7031"), { 0, 1 }, 0) != 0
        || project.addPosition(QStringLiteral("7031"), { 1 }, 1) != 1)
        return false;
    for (int n : { 0, 1 })
        db.setCal(n, cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "7031", false);

    // LEDs in front of the screen at several depths, so the pose does not rest on one plane.
    std::vector<TcontrolPoint> surveyed;
    // Four columns by six rows, with a depth that changes from column to column and a small
    // sideways shift by code. Code 7 lies in column 2, row 1, at (507, -540, 450).
    for (int code = 1; code <= 24; ++code) {
        TcontrolPoint point;
        point.code = code;
        point.x = -1500.0 + 1000.0 * ((code - 1) % 4) + 7.0 * (code % 3);
        point.y = -900.0 + 360.0 * ((code - 1) / 4);
        point.z = 150.0 * (code % 4);
        point.name = "LED" + std::to_string(code);
        surveyed.push_back(point);
    }
    if (!db.setControlPoints(surveyed))
        return false;

    const Tpath path = project.getPath();
    for (int n : { 0, 1 }) {
        const auto picture = [&](const std::function<bool(int)>& lit) {
            cv::Mat image(truth.cameraSize, CV_8UC1, cv::Scalar(20));
            for (const TcontrolPoint& p : surveyed)
                if (lit(p.code))
                    markerscene::stampDisc(
                        image, truth.cameraPixel(n, cv::Vec3d(p.x, p.y, p.z)), 3.0, 20, 230);
            return image;
        };
        const QDir pos(path.pos);
        bool ok = ImagingTools::imWrite(
                      pos.filePath(QStringLiteral("black_%1.png").arg(n)), picture([](int) { return false; }))
            && ImagingTools::imWrite(
                pos.filePath(QStringLiteral("pos_%1.png").arg(n)), picture([](int) { return true; }));
        // Six planes have room for numbers up to 63. Code 24 becomes 10100, so with these LEDs
        // plane 5 shows none lit, but its file is still written. The loop stops at the first
        // failed write.
        for (int b = 0; b < 6 && ok; ++b)
            ok = ImagingTools::imWrite(pos.filePath(QStringLiteral("pos_%1_%2.png").arg(n).arg(b)),
                picture([b](int led) { return litInPlane(led, b); }));
        if (!ok)
            return false;

        // The hits depend only on the camera position, so one set serves both projectors.
        const std::vector<cv::Vec3d> hits = screenHits(truth, n);
        for (int projector : { 0, 1 }) {
            // Position 1 was added with projector 1 alone, so it gets no capture for projector 0.
            if (n == 1 && projector == 0)
                continue;
            const Cprojector_base& capture = *project.baseProjectors.at(projector);
            Cgraycode layout;
            // The grid is built from the project's own paddings, radius and dot count, so the
            // drawn dots follow the settings that are saved with it.
            layout.buildProjektion({ truth.projectorSize.width, truth.projectorSize.height },
                { capture.paddingLeft, capture.paddingTop }, { capture.paddingRight, capture.paddingBottom },
                capture.dotRadius, capture.dotCount);
            const ProjectorMap map = projectorMap(truth, hits, projector);
            DotScene::writeCapture(layout, truth.projectorSize, capture.dotRadius, false,
                QDir(path.pict).filePath(QStringLiteral("simul_prj_%1_pos_%2").arg(projector).arg(n)),
                [&map](const cv::Mat& image, unsigned seed) { return render(image, map, seed); });
        }
    }
    return project.save(
        QDir(project.projectFolder).filePath(QLatin1String(SorelProjectBase::kProjectFileName)));
}

} // namespace headless
