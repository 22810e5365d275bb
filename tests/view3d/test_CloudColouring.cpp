// Colouring points from posed pinhole pictures: which pixel a point reads, how cameras mix, what sees
// nothing.
#include "ui/view3d/CloudColouring.h"
#include "ui/view3d/PointNT.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <memory>

namespace {

const int kWidth = 640, kHeight = 480;
const double kFocal = 500;

// Stands at (1000, -2000, 500) and looks along +x (heading 90); the optical axis meets the picture
// at its centre.
amath::Ctransform3D pose()
{
    amath::Ctransform3D t;
    t.setPos(1000, -2000, 500);
    t.setHeading(90);
    return t;
}

cv::Mat pinhole()
{
    return (cv::Mat_<double>(3, 3) << kFocal, 0, kWidth / 2.0, 0, kFocal, kHeight / 2.0, 0, 0, 1);
}

// Red (blue, green, red bytes) in the upper half of the rows, blue in the lower.
cv::Mat redAboveBlueBelow()
{
    cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar(255, 0, 0));
    image.rowRange(0, kHeight / 2).setTo(cv::Scalar(0, 0, 255));
    return image;
}

cv::Mat uniform(int value)
{
    return cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(value, value, value));
}

// The same camera moved only, so that points on a picture's edge land there exactly.
amath::Ctransform3D moved()
{
    amath::Ctransform3D t;
    t.setPos(1000, -2000, 500);
    return t;
}

// A world point at camera coordinates (right, ahead, up) of the camera.
amath::Avec3<double> seen(double right, double ahead, double up, const amath::Ctransform3D& camera = pose())
{
    return camera.apply({ right, ahead, up });
}

Eigen::Vector3f position(const amath::Avec3<double>& p)
{
    return Eigen::Vector3d(p.x, p.y, p.z).cast<float>();
}

} // namespace

TEST(CloudColouring, PointsTakeThePixelTheyProjectTo)
{
    const std::vector<cv::Mat> images { redAboveBlueBelow() };
    const std::vector<cv::Mat> projections { pinhole() };
    const cv::Vec3b red(0, 0, 255), blue(255, 0, 0), none(0, 0, 0);
    // 200 mm above the axis at 2 m projects to row 240 - 50; below to row 290.
    const struct
    {
        const char* name;
        amath::Ctransform3D camera;
        amath::Avec3<double> p;
        cv::Vec3b expected;
    } cases[] = {
        { "above the axis", pose(), seen(0, 2000, 200), red },
        { "below the axis", pose(), seen(100, 2000, -200), blue },
        { "near the top edge", pose(), seen(-300, 1000, 470), red },
        { "near the bottom edge", pose(), seen(300, 1000, -470), blue },
        { "behind", pose(), seen(0, -2000, 200), none },
        // Moved only, so that q.y = 0, u = 0, u = W, v = 0 and v = H hold exactly: weight 0.
        { "on the camera plane", moved(), seen(0, 0, 200, moved()), none },
        { "left edge", moved(), seen(-640, 1000, 0, moved()), none },
        { "right edge", moved(), seen(640, 1000, 0, moved()), none },
        { "top edge", moved(), seen(0, 1000, 480, moved()), none },
        { "bottom edge", moved(), seen(0, 1000, -480, moved()), none },
        { "outside", moved(), seen(2000, 1000, 0, moved()), none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CloudColouring::colour(c.p, images, { c.camera }, projections), c.expected) << c.name;
}

TEST(CloudColouring, CamerasMixByWeightAndTruncate)
{
    const amath::Avec3<double> p = seen(0, 2000, 0);
    const std::vector<cv::Mat> projections { pinhole(), pinhole() };
    // Two cameras at the same place, so both weights are equal.
    EXPECT_EQ(CloudColouring::colour(p, { uniform(100), uniform(101) }, { pose(), pose() }, projections),
        cv::Vec3b(100, 100, 100));
    // Equal samples of unequal weights give themselves back, however the weights round.
    for (int k = 0; k < 12; ++k) {
        std::vector<amath::Ctransform3D> cameras;
        for (const double ahead : { 1000.0, 1700.0, 2300.0 }) {
            amath::Ctransform3D camera = moved();
            const amath::Avec3<double> local(-290 + 47 * k + ahead / 10, ahead, 210 - 31 * k);
            camera.setPos(camera.getPos() + (p - seen(local.x, local.y, local.z, moved())));
            cameras.push_back(camera);
        }
        EXPECT_EQ(CloudColouring::colour(p, { uniform(201), uniform(201), uniform(201) }, cameras,
                      { pinhole(), pinhole(), pinhole() }),
            cv::Vec3b(201, 201, 201))
            << k;
    }

    // The second camera sees p near its picture's corner: p takes mostly the first camera's colour.
    amath::Ctransform3D aside = pose();
    const amath::Avec3<double> corner = pose().apply({ 600, 1000, 450 });
    aside.setPos(aside.getPos() + (p - corner));
    const cv::Vec3b mixed
        = CloudColouring::colour(p, { uniform(0), uniform(200) }, { pose(), aside }, projections);
    EXPECT_GT(mixed[0], 0);
    EXPECT_LT(mixed[0], 20);

    // Pictures of another type and lists of unequal length are left out.
    cv::Mat grey(kHeight, kWidth, CV_8UC1, cv::Scalar(50));
    EXPECT_EQ(CloudColouring::colour(p, { grey, uniform(80) }, { pose(), pose() }, projections),
        cv::Vec3b(80, 80, 80));
    EXPECT_EQ(CloudColouring::colour(p, { uniform(80), uniform(120) }, { pose() }, projections),
        cv::Vec3b(80, 80, 80));
}

TEST(CloudColouring, CloudTakesBlueGreenRedAndKeepsAlpha)
{
    cv::Mat image(kHeight, kWidth, CV_8UC3, cv::Scalar(10, 20, 30));
    PointCloudT cloud;
    PointNT p;
    p.getVector3fMap() = position(seen(0, 2000, 0));
    p.rgba = 0x7f010203;
    cloud.push_back(p);
    p.getVector3fMap() = position(seen(0, -2000, 0));
    cloud.push_back(p);
    CloudColouring::colourCloud(cloud, { image }, { pose() }, { pinhole() });
    EXPECT_EQ(cloud[0].b, 10);
    EXPECT_EQ(cloud[0].g, 20);
    EXPECT_EQ(cloud[0].r, 30);
    EXPECT_EQ(cloud[0].a, 0x7f);
    // Seen by no camera: black, alpha kept.
    EXPECT_EQ(cloud[1].rgba, 0x7f000000u);
}

TEST(CloudColouring, EditorSlotsGiveRedGreenBlueAndChangeNothingElse)
{
    DlgPointCloud dialog;
    dialog.m_pointCloud->push_back(PointNT());
    std::vector<cv::Mat> images { cv::Mat(kHeight, kWidth, CV_8UC3, cv::Scalar(10, 20, 30)) };
    std::vector<amath::Ctransform3D> poses { pose() };
    std::vector<cv::Mat> projections { pinhole() };
    amath::Avec3<double> p = seen(0, 2000, 0);
    EXPECT_EQ(dialog.colorizePoint(p, images, poses, projections), cv::Vec3b(30, 20, 10));

    auto cloud = std::make_shared<PointCloudT>();
    cloud->push_back(PointNT());
    cloud->back().getVector3fMap() = position(p);
    dialog.colorizeCloud(cloud, images, poses, projections);
    EXPECT_EQ(cloud->back().b, 10);
    EXPECT_EQ(cloud->back().r, 30);
    EXPECT_EQ(dialog.m_pointCloud->back().rgba, 0u);
}
