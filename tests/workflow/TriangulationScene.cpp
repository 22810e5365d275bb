/*
 * Sets up a measurement whose answer is known: projectors throw dots on a plane of constant y, and
 * cameras at given poses see them. storeDots runs the whole path, from projector pixel over
 * planePoint to the world and over imagePointOf to the camera, fills the database with the results
 * and returns the true points. worldToCamera is the one place that turns pose angles into a camera
 * matrix, so stored poses and computed pixels agree.
 */
#include "TriangulationScene.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/Mapping.h"
#include "tests/common/PinholeLens.h"

#include <opencv2/calib3d.hpp>

#include <string>

// The rows are the camera axes in world coordinates: minus the local right, the local up and the
// local forward axis. Compared with the common right, down, forward camera, the picture is turned
// by half a turn about the viewing axis. The angles are taken as heading, pitch and bank in x, y,
// z.
cv::Matx33d TriangulationScene::worldToCamera(const ScenePose& pose)
{
    amath::Ctransform3D t;
    t.setHeading(pose.angles.x);
    t.setPitch(pose.angles.y);
    t.setBank(pose.angles.z);
    const Eigen::Matrix3d r = t.getRotation();
    return cv::Matx33d(-r(0, 0), -r(1, 0), -r(2, 0), r(0, 2), r(1, 2), r(2, 2), r(0, 1), r(1, 1), r(2, 1));
}

const ScenePose TriangulationScene::kLeft { { -900.0, -600.0, 150.0 }, { 8.0, 1.0, 0.5 } };
const ScenePose TriangulationScene::kRight { { 900.0, -600.0, -150.0 }, { -8.0, -2.0, 0.0 } };

TriangulationScene::TriangulationScene(const std::vector<int>& projectorNumbers)
    : WorkerProject(projectorNumbers)
{
    // Replaces the screens and mappings the base class left with one plane each. The two lists get
    // separate objects.
    for (auto* list : { &project.screens, &project.mappings }) {
        for (Mapping* m : *list)
            delete m;
        list->clear();
        auto* plane = new Mapping(&project);
        plane->setMappingType(Mapping::Orthographic);
        plane->plane.distance = kPlaneY;
        plane->plane.width = { -4000.0, 4000.0 };
        plane->plane.height = { -3000.0, 3000.0 };
        list->push_back(plane);
    }
}

CalibratedCamera* TriangulationScene::addPinhole(double k1, const char* serial)
{
    CalibratedCamera* c = addFileCamera(serial, pinholeLens(1400.0, 959.5, 539.5, k1));
    project.selectedCamera = QString::fromLatin1(serial);
    return c;
}

void TriangulationScene::addTwoViews(double k1)
{
    addPinhole(k1);
    storePose(0, kLeft);
    storePose(1, kRight);
}

// The cast is unchecked, so the camera must carry a calCV model; it must not be used with a
// fisheye calibration.
const calCV& TriangulationScene::lens() const
{
    return static_cast<const calCV&>(*camera->calibration);
}

std::shared_ptr<calOcam> TriangulationScene::fisheyeLens(double confidence)
{
    CameraCalibration::TcamParam camera;
    camera.xp_max = 1920;
    camera.yp_max = 1080;
    camera.dxp = camera.dyp = 0.004;
    calOcam::TcalParam param;
    if (calOcam::makePseudoCalibration(900.0, 90.0, param) != 0)
        return nullptr;
    // The centre is set after the pseudo calibration, which fills the same structure. 959.5 is the
    // middle of 1920 pixels counted from 0 to 1919.
    param.cx = 959.5;
    param.cy = 539.5;
    param.confidence = confidence;
    return std::make_shared<calOcam>("f", "fl", camera, param, "", "", "");
}

// Unlike addPinhole, this leaves the project's selected camera as it is.
CalibratedCamera* TriangulationScene::addCamera(const char* serial, std::shared_ptr<CameraCalibration> model)
{
    auto* c
        = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L") + QLatin1String(serial));
    c->serialNumber = QString::fromLatin1(serial);
    c->setCalibration(model);
    project.cameras.push_back(c);
    return c;
}

// The orientation is stored twice, as a Rodrigues vector and as angles. Both come from the same
// pose and must stay in step.
void TriangulationScene::storePose(int position, const ScenePose& pose, const char* serial, bool tarvik)
{
    cv::Vec3d rotation;
    cv::Rodrigues(cv::Mat(worldToCamera(pose)), rotation);
    project.database->setCal(position, cv::Vec3d(pose.position.x, pose.position.y, pose.position.z), rotation,
        cv::Vec3d(pose.angles.x, pose.angles.y, pose.angles.z), serial, tarvik);
}

// The translation is -R times the position, as cv::projectPoints expects. Its distortion order
// puts K3 last, after the tangential P1 and P2.
cv::Vec2d TriangulationScene::pixelOf(
    const calCV& model, const ScenePose& pose, const amath::Avec3<double>& world)
{
    const cv::Matx33d r = worldToCamera(pose);
    cv::Vec3d rvec;
    cv::Rodrigues(cv::Mat(r), rvec);
    const cv::Vec3d tvec = -(r * cv::Vec3d(pose.position.x, pose.position.y, pose.position.z));
    const calCV::TcalParam& p = model.calParam;
    const cv::Matx33d k(p.fx, 0.0, p.cx, 0.0, p.fy, p.cy, 0.0, 0.0, 1.0);
    const cv::Matx<double, 1, 5> dist(p.K1, p.K2, p.P1, p.P2, p.K3);
    std::vector<cv::Point2d> pixels;
    cv::projectPoints(
        std::vector<cv::Point3d> { cv::Point3d(world.x, world.y, world.z) }, rvec, tvec, k, dist, pixels);
    return cv::Vec2d(pixels[0].x, pixels[0].y);
}

// pixel2Image overwrites its arguments, so the pixel is converted in place from pixel to image
// coordinates.
cv::Vec2d TriangulationScene::imagePointOf(
    const calCV& model, const ScenePose& pose, const amath::Avec3<double>& world)
{
    cv::Vec2d p = pixelOf(model, pose, world);
    model.pixel2Image(p[0], p[1]);
    return p;
}

amath::Avec3<double> TriangulationScene::planePoint(const SceneProjector& projector, double px, double py)
{
    // Local frame: +x right, +y forward, +z up; the image runs from the left and top edges.
    const double u = px / 1920.0;
    const double v = py / 1080.0;
    // The four angles are measured from the axis to each edge and may differ. With 30 degrees left
    // and right, px = 0 gives -0.577 and px = 960 gives 0. Interpolating the tangents rather than
    // the angles keeps the pixels evenly spaced on a flat picture.
    const double lx = -std::tan(projector.left * M_PI / 180.0)
        + u * (std::tan(projector.left * M_PI / 180.0) + std::tan(projector.right * M_PI / 180.0));
    const double lz = std::tan(projector.top * M_PI / 180.0)
        - v * (std::tan(projector.top * M_PI / 180.0) + std::tan(projector.bottom * M_PI / 180.0));
    amath::Ctransform3D t;
    t.setHeading(projector.pose.angles.x);
    t.setPitch(projector.pose.angles.y);
    t.setBank(projector.pose.angles.z);
    const Eigen::Vector3d d = t.getRotation() * Eigen::Vector3d(lx, 1.0, lz);
    const amath::Avec3<double>& o = projector.pose.position;
    // Stretches the direction until it reaches the plane. The projector must not look parallel to
    // it, as d.y would then be zero.
    const double s = (kPlaneY - o.y) / d.y();
    return amath::Avec3<double>(o.x + s * d.x(), kPlaneY, o.z + s * d.z());
}

// Joins the decimal digits: projector 0, row 2, column 13 gives 1, 00, 2, 00, 13, so 10020013.
// Counting projectors from 1 avoids a leading zero, which would be lost in the number.
unsigned long TriangulationScene::code(int projector, int row, int column)
{
    return std::stoul(
        std::to_string(projector + 1) + "00" + std::to_string(row) + "00" + std::to_string(column));
}

std::map<unsigned long, amath::Avec3<double>> TriangulationScene::storeDots(const SceneProjector& projector,
    int columns, int rows, const std::map<int, ScenePose>& positions, const calCV& model)
{
    std::map<unsigned long, amath::Avec3<double>> truth;
    std::vector<unsigned long> codes;
    std::vector<cv::Vec2i> pixels;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The dots run from 40 to 1880 across and from 40 to 1040 down; five columns lie at
            // 40, 500, 960, 1420 and 1880. At least two columns and two rows are needed, since one
            // would divide by zero.
            const int px = 40 + c * (1920 - 80) / (columns - 1);
            const int py = 40 + r * (1080 - 80) / (rows - 1);
            codes.push_back(code(projector.number, r, c));
            pixels.emplace_back(px, py);
            truth[codes.back()] = planePoint(projector, px, py);
        }
    project.database->setGray(projector.number, codes, pixels, false);
    for (const auto& [position, pose] : positions) {
        std::vector<unsigned long> seenCodes;
        std::vector<cv::Vec2d> seen;
        for (const unsigned long c : codes) {
            const cv::Vec2d pixel = pixelOf(model, pose, truth[c]);
            // A dot outside the 1920 x 1080 picture is left out for this position only; it stays
            // in the projector's stored grid and in the returned truth.
            if (pixel[0] < 0 || pixel[0] > 1919 || pixel[1] < 0 || pixel[1] > 1079)
                continue;
            seenCodes.push_back(c);
            // Visibility is decided in pixels, but the database receives image coordinates.
            seen.push_back(imagePointOf(model, pose, truth[c]));
        }
        project.database->setPoints(projector.number, position, seenCodes, seen);
    }
    return truth;
}
