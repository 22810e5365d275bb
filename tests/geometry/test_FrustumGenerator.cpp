#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/FrustumGenerator.h"
#include "core/geometry/MathConstants.h"
#include "core/project/qtXmlSettings.h"

#include <QDomElement>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <functional>

using amath::Avec2;
using amath::Avec3;
using V3 = Avec3<double>;

namespace {

TEST(FrustumGenerator, LockZoomSetting)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings.writeTag(QStringLiteral("frustumGenerationPM"), QString(), -1);
    ASSERT_TRUE(settings.pushTag(QStringLiteral("frustumGenerationPM")));
    FrustumGenerator generator;
    EXPECT_FALSE(generator.lockZoom);
    generator.lockZoom = true;
    generator.readFromXML(settings);
    EXPECT_FALSE(generator.lockZoom) << "missing element reads as false";

    generator.lockZoom = true;
    generator.writeToXML(settings);
    QDomElement element;
    ASSERT_TRUE(settings.readTag(QStringLiteral("lockZoom"), element));
    EXPECT_EQ(element.text(), QStringLiteral("1"));
    FrustumGenerator back;
    back.readFromXML(settings);
    EXPECT_TRUE(back.lockZoom);
}

// A projector in OpenCV's terms and the world frame: local +y forward, +z up; camera axes (x, −z, y).
struct KnownProjector
{
    int resX = 1920, resY = 1200;
    double f = 1500, cx = 900, cy = 700;
    V3 position { 0.3, -0.5, 0.2 };
    double heading = 20, pitch = 10, bank = -5;

    amath::Ctransform3D transform() const
    {
        amath::Ctransform3D t;
        t.setPos(position);
        t.setHeading(heading);
        t.setPitch(pitch);
        t.setBank(bank);
        return t;
    }
    double degrees(double x) const { return std::atan(x) * math::kRadToDeg; }
    double left() const { return degrees(cx / f); }
    double right() const { return degrees((resX - cx) / f); }
    double top() const { return degrees(cy / f); }
    double bottom() const { return degrees((resY - cy) / f); }
};

// Integer pixels of the projector carried onto a surface (the smallest positive ray parameter that
// surface gives), checked against cv::projectPoints.
struct Measured
{
    std::vector<V3> points;
    std::vector<Avec2<int>> pixels;
};

Measured measure(const KnownProjector& k, const std::function<double(const V3&, const V3&)>& surface)
{
    Measured m;
    std::vector<V3>& points = m.points;
    std::vector<Avec2<int>>& pixels = m.pixels;
    const amath::Ctransform3D t = k.transform();
    for (int py = 0; py <= k.resY; py += 100)
        for (int px = 0; px <= k.resX; px += 120) {
            const V3 local((px - k.cx) / k.f, 1.0, -(py - k.cy) / k.f);
            const V3 direction = t.applyToDirection(local);
            points.push_back(k.position + direction * surface(k.position, direction));
            pixels.emplace_back(px, py);
        }

    const Eigen::Matrix3d R = t.getRotation();
    const cv::Matx33d Q(1, 0, 0, 0, 0, -1, 0, 1, 0);
    cv::Matx33d Rt;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Rt(r, c) = R(c, r);
    const cv::Matx33d Robj = Q * Rt * Q.t();
    const cv::Vec3d tvec = -(Q * Rt * cv::Vec3d(k.position.x, k.position.y, k.position.z));
    cv::Vec3d rvec;
    cv::Rodrigues(Robj, rvec);
    std::vector<cv::Point3d> objects;
    for (const V3& p : points)
        objects.emplace_back(p.x, -p.z, p.y);
    std::vector<cv::Point2d> projected;
    cv::projectPoints(
        objects, rvec, tvec, cv::Matx33d(k.f, 0, k.cx, 0, k.f, k.cy, 0, 0, 1), cv::noArray(), projected);
    for (size_t i = 0; i < projected.size(); ++i) {
        EXPECT_NEAR(projected[i].x, pixels[i].x, 1e-8);
        EXPECT_NEAR(projected[i].y, pixels[i].y, 1e-8);
    }
    return m;
}

double dome(const V3& origin, const V3& direction)
{
    const V3 centre(0, 0.5, 0.5);
    const double radius = 3;
    const V3 o = origin - centre;
    const double a = direction.dot(direction), b = o.dot(direction), c = o.dot(o) - radius * radius;
    return (-b + std::sqrt(b * b - a * c)) / a;
}

double wall(const V3& origin, const V3& direction)
{
    return (4.0 - origin.y) / direction.y; // the plane y = 4
}

ProjectorData record(const KnownProjector& k)
{
    ProjectorData p;
    p.num = 2;
    p.name = "Projector 3";
    p.res_x = k.resX;
    p.res_y = k.resY;
    return p;
}

// The record holds floats: within 1e-6 beyond the rounding to float.
// sigma: the sign of left and right, negative when the estimate had to turn round.
void expectRecovered(const PhysicalDeviceData& d, const KnownProjector& k, double sigma = 1.0)
{
    const auto near = [](float got, double want, const char* what) {
        EXPECT_NEAR(got, want, 1e-6 + std::abs(want) * 6e-8) << what;
    };
    near(d.pos_x, k.position.x, "pos_x");
    near(d.pos_y, k.position.y, "pos_y");
    near(d.pos_z, k.position.z, "pos_z");
    near(d.heading, k.heading, "heading");
    near(d.pitch, k.pitch, "pitch");
    near(d.bank, k.bank, "bank");
    near(d.left, sigma * k.left(), "left");
    near(d.right, sigma * k.right(), "right");
    near(d.top, k.top(), "top");
    near(d.bottom, k.bottom(), "bottom");
}

TEST(FrustumGenerator, RecoversProjectorOnDome)
{
    const KnownProjector k;
    const Measured m = measure(k, dome);
    PhysicalDeviceData device;
    testing::internal::CaptureStdout();
    const double rms = FrustumGenerator::findProjectorPosition(record(k), device, m.points, m.pixels, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_GE(rms, 0.0);
    EXPECT_LT(rms, 1e-3);
    expectRecovered(device, k);
}

TEST(FrustumGenerator, RecoversProjectorOnWallWithLockedZoom)
{
    // One planar view cannot fix the zoom: it comes from the device's 30 + 30 degrees.
    KnownProjector k;
    k.f = k.resX / (2.0 * std::tan(30.0 * math::kDegToRad));
    k.cx = 800;
    k.cy = 400;
    k.heading = -15;
    k.pitch = 5;
    k.bank = 3;
    const Measured m = measure(k, wall);
    PhysicalDeviceData device;
    device.left = device.right = 30;
    const double rms = FrustumGenerator::findProjectorPosition(record(k), device, m.points, m.pixels, true);
    EXPECT_GE(rms, 0.0);
    EXPECT_LT(rms, 1e-3);
    expectRecovered(device, k);
}

TEST(FrustumGenerator, TurnsRoundWhenThePointsLieBehind)
{
    // Every point mirrored through the projector's centre keeps its pixel but lies behind the lens:
    // the fit looks away from the points, so the estimate turns round and reports negative sides.
    const KnownProjector k;
    Measured m = measure(k, dome);
    for (V3& p : m.points)
        p = k.position * 2.0 - p;
    PhysicalDeviceData device;
    const double rms = FrustumGenerator::findProjectorPosition(record(k), device, m.points, m.pixels, false);
    ASSERT_GE(rms, 0.0);
    EXPECT_LT(rms, 1e-3);
    KnownProjector turned = k;
    amath::Ctransform3D t = k.transform();
    t.setDirection(-t.applyToDirection(V3(0, 1, 0)), -t.applyToDirection(V3(0, 0, 1)));
    turned.heading = t.getHeading();
    turned.pitch = t.getPitch();
    turned.bank = t.getBank();
    expectRecovered(device, turned, -1.0);
}

bool same(const PhysicalDeviceData& a, const PhysicalDeviceData& b)
{
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom
        && a.pos_x == b.pos_x && a.pos_y == b.pos_y && a.pos_z == b.pos_z && a.heading == b.heading
        && a.pitch == b.pitch && a.bank == b.bank;
}

TEST(FrustumGenerator, RefusesWithoutWritingTheDevice)
{
    const KnownProjector k;
    const Measured m = measure(k, dome);
    PhysicalDeviceData before;
    before.left = 11;
    before.right = 12;
    before.pos_x = 13;

    struct Case
    {
        const char* what;
        size_t pointCount, pixelCount;
        std::string output;
    };
    const Case cases[] = {
        { "three points", 3, 3, "Not enough 3d points found for Projector 3! ... skipped\n" },
        { "no points", 0, 5, "Not enough 3d points found for Projector 3! ... skipped\n" },
        { "unequal", 10, 9, "Unequal count of 2d and 3d points for Projector 3! ... skipped\n" },
    };
    for (const Case& c : cases) {
        const std::vector<V3> somePoints(m.points.begin(), m.points.begin() + long(c.pointCount));
        const std::vector<Avec2<int>> somePixels(m.pixels.begin(), m.pixels.begin() + long(c.pixelCount));
        PhysicalDeviceData device = before;
        testing::internal::CaptureStdout();
        EXPECT_EQ(
            FrustumGenerator::findProjectorPosition(record(k), device, somePoints, somePixels, false), -1.0)
            << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.what;
        EXPECT_TRUE(same(device, before)) << c.what;
    }
}

TEST(FrustumGenerator, LockedZoomWithoutAngleLeavesTheDevice)
{
    // left + right = 0 gives an infinite focal length: nothing finite can come back.
    const KnownProjector k;
    const Measured m = measure(k, dome);
    PhysicalDeviceData device;
    device.pos_x = 5;
    const PhysicalDeviceData before = device;
    testing::internal::CaptureStdout();
    EXPECT_EQ(FrustumGenerator::findProjectorPosition(record(k), device, m.points, m.pixels, true), -1.0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(same(device, before)) << output;
    // OpenCV may refuse by throwing: then the name line and the exception's text, each on its own line.
    if (!output.empty()) {
        const std::string first = "Error calculating frustum for Projector 3!\n";
        EXPECT_EQ(output.substr(0, first.size()), first);
        EXPECT_GT(output.size(), first.size() + 1);
        EXPECT_EQ(output.back(), '\n');
    }
}

} // namespace
