/*
 * Checks the geometry shared by camera calibrations, the neutral calibration that changes nothing,
 * and the reading of camera type files. The geometry tests use a small model with a known sensor,
 * so that conversions between pixels, metric image coordinates and rays can be worked out by hand.
 * The neutral model is given outputs with recognisable values to show which ones it leaves alone.
 * The file test writes its own folder of XML files and reads it as a list and one by one.
 */
#include "core/camera/NoCameraCalibration.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>

namespace {

// A model whose lens leaves image points unchanged and whose focal length is 8: the base ray and the
// pixel conversions alone.
class PlainModel : public NoCameraCalibration
{
public:
    explicit PlainModel(const TcamParam& param)
    {
        // Must come first, because deriveImageGeometry takes the sensor size and pixel pitch from
        // camParam.
        camParam = param;
        deriveImageGeometry(1.0);
    }
    // The base class returns 0 here, which would leave the ray without any length along y.
    double getFocalLength() override { return 8.0; }
};

CameraCalibration::TcamParam hdCamera()
{
    CameraCalibration::TcamParam param;
    param.xp_max = 1920;
    param.yp_max = 1080;
    param.dxp = param.dyp = 0.003;
    return param;
}

// A failed ASSERT leaves only this helper, not the calling test. The file is closed when the
// function returns, so its content is complete before anything reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

// The origin lies at the middle of the pixel centres, (1920 - 1) / 2 = 959.5 and (1080 - 1) / 2 =
// 539.5. Pixel rows count downwards but image y points up, so pixel (0, 0) becomes (0 - 959.5) *
// 0.003 = -2.8785 and (539.5 - 0) * 0.003 = 1.6185.
TEST(CameraCalibration, PixelAndImageCoordinates)
{
    const PlainModel model(hdCamera());
    struct Case
    {
        double px, py, ix, iy;
    };
    const Case cases[]
        = { { 959.5, 539.5, 0.0, 0.0 }, { 0.0, 0.0, -2.8785, 1.6185 }, { 1919, 1079, 2.8785, -1.6185 } };
    for (const Case& c : cases) {
        // Both conversions overwrite their arguments, so they work on copies and the second call
        // undoes the first. The way back divides by 0.003, which enlarges rounding errors, hence
        // the wider tolerance.
        double x = c.px, y = c.py;
        model.pixel2Image(x, y);
        EXPECT_NEAR(x, c.ix, 1e-12);
        EXPECT_NEAR(y, c.iy, 1e-12);
        model.image2Pixel(x, y);
        EXPECT_NEAR(x, c.px, 1e-9);
        EXPECT_NEAR(y, c.py, 1e-9);
    }
}

// The ray is not normalised: its y part is minus the focal length, and the image coordinates are
// its other two parts in metric units.
TEST(CameraCalibration, BaseRayLiesOneFocalLengthAlongMinusY)
{
    PlainModel model(hdCamera());
    amath::Avec3<double> ray;
    model.pixel2LocalCam(959.5, 539.5, ray);
    EXPECT_DOUBLE_EQ(ray.x, 0.0);
    EXPECT_DOUBLE_EQ(ray.y, -8.0);
    EXPECT_DOUBLE_EQ(ray.z, 0.0);
    // Image x along local x, image y (up) along local z.
    model.pixel2LocalCam(1919, 0, ray);
    EXPECT_NEAR(ray.x, 2.8785, 1e-12);
    EXPECT_NEAR(ray.z, 1.6185, 1e-12);
}

TEST(CameraCalibration, DerivedValues)
{
    const PlainModel model(hdCamera());
    EXPECT_DOUBLE_EQ(model.diagonalPx, std::sqrt(1920.0 * 1920 + 1080.0 * 1080));
    EXPECT_DOUBLE_EQ(model.confidenceRadiusPx, model.diagonalPx / 2);
    EXPECT_NEAR(model.diagonalMetric, model.diagonalPx * 0.003, 1e-12);
    EXPECT_DOUBLE_EQ(model.pixelCenterX, 959.5);
    EXPECT_DOUBLE_EQ(model.pixelCenterY, 539.5);
}

// Conversions give zero, while projection and pose estimation report failure or do nothing and
// keep the caller's values. The outputs start with values other than zero so that an overwrite
// would show.
TEST(NoCameraCalibration, IsNeutral)
{
    NoCameraCalibration model;
    EXPECT_EQ(model.type, "None");
    EXPECT_FALSE(model.valid);
    EXPECT_TRUE(model.isConfidence(1e9, -1e9));
    // Switching the confidence check on makes no difference: even a point far outside any image is
    // accepted.
    model.useConfidence = true;
    EXPECT_TRUE(model.isConfidence(1e9, -1e9));
    EXPECT_EQ(model.getFocalLength(), 0.0);
    EXPECT_EQ(model.getConfidence(), 1.0);
    EXPECT_TRUE(model._calc());

    double x = 12, y = 34;
    model.pixel2Image(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    amath::Avec3<double> ray(1, 2, 3);
    model.pixel2LocalCam(5, 6, ray);
    EXPECT_EQ(ray, amath::Avec3<double>(0, 0, 0));

    // The lists are neither cleared nor extended, so the one entry each of them had is still
    // there.
    std::vector<cv::Vec2d> pixels { cv::Vec2d(1, 2) };
    std::vector<unsigned long> ids { 4 };
    model.projectPoints2Camera({ cv::Vec3d(1, 2, 3) }, { 7 }, {}, {}, {}, pixels, ids);
    EXPECT_EQ(pixels.size(), 1u);
    EXPECT_EQ(ids.size(), 1u);
    cv::Vec2d pixel(-1, -1);
    EXPECT_FALSE(model.projectPoint2Camera(cv::Vec3d(1, 2, 3), {}, {}, {}, pixel));
    EXPECT_EQ(pixel, cv::Vec2d(-1, -1));

    cv::Vec3d rotation(1, 1, 1), orientation(2, 2, 2), position(3, 3, 3);
    const std::vector<cv::Vec2d> image(5, cv::Vec2d(0, 0));
    const std::vector<cv::Vec3d> world(5, cv::Vec3d(1, 0, 0));
    EXPECT_FALSE(model.calcPos(image, world, rotation, orientation, position, pixels, false));
    EXPECT_EQ(position, cv::Vec3d(3, 3, 3));
    cv::Mat r;
    cv::Vec3d t(9, 9, 9);
    EXPECT_FALSE(model.calcPos(image, world, r, t));
    EXPECT_TRUE(r.empty());

    cv::Mat picture(4, 4, CV_8UC1, cv::Scalar(7));
    // The result shares its pixels with the input, so writing to one changes the other.
    EXPECT_EQ(model.dist2undistImage(picture).data, picture.data);
}

// Only .xml entries count, so the text file and the subfolder are left out. Names and types come
// back in the same order and belong together by index.
TEST(CameraCalibration, ReadsCameraTypeFiles)
{
    const QString folder = makeTempDir();
    const QDir dir(folder);
    writeFile(dir.filePath("b.xml"),
        "<camera><default><width>1280</width><height>960</height><type>2</type><subtype>3</subtype>"
        "<mode>1</mode></default><parameter><dxp>0.00375</dxp><dyp>0.0038</dyp><delay>120</delay>"
        "<manufactor>Basler</manufactor></parameter></camera>");
    // The root element is named differently here, and the file is read all the same.
    writeFile(dir.filePath("A.xml"), "<x><default><width>640.9</width><height>480</height></default></x>");
    writeFile(dir.filePath("cam.old.xml"), "<camera><parameter><dxp>0.002</dxp></parameter></camera>");
    writeFile(dir.filePath("notes.txt"), "not xml at all");
    ASSERT_TRUE(dir.mkdir("sub"));

    // Starts with three blank entries to show that the list is replaced: appending would leave
    // six.
    std::vector<std::pair<std::string, CameraCalibration::TcamParam>> types(3);
    const std::vector<std::string> names
        = CameraCalibration::readCameraParameterFiles(folder.toStdString(), types);
    ASSERT_EQ(names, (std::vector<std::string> { "A.xml", "b.xml", "cam.old.xml" }));
    ASSERT_EQ(types.size(), 3u);
    EXPECT_EQ(types[0].first, "A");
    EXPECT_EQ(types[0].second.xp_max, 640.0); // integers are truncated
    EXPECT_EQ(types[0].second.dxp, 0.0);
    EXPECT_EQ(types[0].second.delay, 0);
    EXPECT_EQ(types[1].first, "b");
    EXPECT_EQ(types[1].second.xp_max, 1280.0);
    EXPECT_EQ(types[1].second.yp_max, 960.0);
    EXPECT_DOUBLE_EQ(types[1].second.dxp, 0.00375);
    EXPECT_DOUBLE_EQ(types[1].second.dyp, 0.0038);
    EXPECT_EQ(types[1].second.delay, 120);
    // The type name ends at the first dot, so cam.old.xml becomes "cam" and not "cam.old".
    EXPECT_EQ(types[2].first, "cam");
    EXPECT_EQ(types[2].second.xp_max, 0.0);
    EXPECT_DOUBLE_EQ(types[2].second.dxp, 0.002);

    int type = 9, subtype = 9, mode = 9;
    std::string manufactor = "x";
    ASSERT_TRUE(CameraCalibration::readCameraConfigFile(
        dir.filePath("b.xml").toStdString(), type, subtype, mode, manufactor));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(subtype, 3);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(manufactor, "Basler");
    // A readable file that lacks the tags still counts as success and overwrites the results of
    // the previous call with -1 and an empty string.
    ASSERT_TRUE(CameraCalibration::readCameraConfigFile(
        dir.filePath("cam.old.xml").toStdString(), type, subtype, mode, manufactor));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(subtype, -1);
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(manufactor, "");

    // When a file is missing or is not XML the call returns false and leaves the outputs as they
    // were, so callers must look at the result before using them.
    type = 5;
    manufactor = "kept";
    EXPECT_FALSE(CameraCalibration::readCameraConfigFile(
        dir.filePath("notes.txt").toStdString(), type, subtype, mode, manufactor));
    EXPECT_FALSE(CameraCalibration::readCameraConfigFile(
        dir.filePath("missing.xml").toStdString(), type, subtype, mode, manufactor));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(manufactor, "kept");

    // A missing folder empties the list.
    EXPECT_TRUE(CameraCalibration::readCameraParameterFiles((folder + "/nope").toStdString(), types).empty());
    EXPECT_TRUE(types.empty());
    QDir(folder).removeRecursively();
}
