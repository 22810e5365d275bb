#include "CameraTestUtil.h"

#include <cmath>
#include <random>

CameraCalibration::TcamParam hdCameraRecord()
{
    CameraCalibration::TcamParam param;
    param.xp_max = 1920;
    param.yp_max = 1080;
    param.dxp = param.dyp = 0.003;
    return param;
}

std::shared_ptr<calOcam> pseudoLens(double radius, double halfAngle)
{
    calOcam::TcalParam lens;
    lens.cx = 959.5;
    lens.cy = 539.5;
    if (calOcam::makePseudoCalibration(radius, halfAngle, lens) != 0)
        return nullptr;
    return std::make_shared<calOcam>(
        "cam", "lens", hdCameraRecord(), lens, "2026-01-01", "generated", "test");
}

std::shared_ptr<calOcam> negativeLens()
{
    CameraCalibration::TcamParam camera;
    camera.xp_max = 1280;
    camera.yp_max = 960;
    camera.dxp = camera.dyp = 0.00375;
    calOcam::TcalParam lens;
    lens.a0 = -300;
    lens.a2 = 0.001;
    lens.cx = 640;
    lens.cy = 480;
    lens.confidence = 0.5;
    return std::make_shared<calOcam>("cam", "lens", camera, lens, "2026-01-01", "calibrated", "test");
}

amath::Ctransform3D cameraTransform(const cv::Vec3d& orientation, const cv::Vec3d& position)
{
    amath::Ctransform3D t;
    t.setPos(position[0], position[1], position[2]);
    t.setHeading(orientation[0]);
    t.setPitch(orientation[1]);
    t.setBank(orientation[2]);
    return t;
}

std::vector<cv::Vec3d> pointsInField(const calOcam& lens, const amath::Ctransform3D& camera, int count,
    double maxAngle, double near, double far, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double axis = lens.calParam.a0 < 0 ? -1.0 : 1.0;
    const double cosMax = std::cos(maxAngle * 3.141592653589793 / 180.0);
    std::vector<cv::Vec3d> points;
    while (int(points.size()) < count) {
        // Uniform on the spherical cap around the axis.
        const double c = 1.0 - unit(rng) * (1.0 - cosMax);
        const double s = std::sqrt(1.0 - c * c);
        const double phi = 2.0 * 3.141592653589793 * unit(rng);
        const double distance = near + (far - near) * unit(rng);
        const amath::Avec3<double> local(
            s * std::cos(phi) * distance, axis * c * distance, s * std::sin(phi) * distance);
        const amath::Avec3<double> world = camera.apply(local);
        points.emplace_back(world.x, world.y, world.z);
    }
    return points;
}

std::vector<cv::Vec2d> affinePixels(const calOcam& lens, const cv::Vec3d& orientation,
    const cv::Vec3d& position, const std::vector<cv::Vec3d>& points)
{
    std::vector<cv::Vec2d> offsets;
    projectWithPose(calOcam::projectionPose(orientation, position), lens.coefficients(), points,
        cv::Vec2d(0, 0), offsets);
    const calOcam::TcalParam& p = lens.calParam;
    std::vector<cv::Vec2d> pixels;
    for (const cv::Vec2d& o : offsets)
        pixels.emplace_back(p.c * o[0] + p.d * o[1] + p.cx, p.e * o[0] + o[1] + p.cy);
    return pixels;
}
