/*
 * Runs the blend mask evaluation on a synthetic scene whose geometry is known exactly. The scene
 * consists of two plane mappings and a radial distortion; the fixture renders the dark, full and
 * code pictures from it, stores them where the simulated projector looks for captures, and gives
 * the camera the same lens model. takeAndProcessBlendMask turns them into rectified images and an
 * ellipse file, which the tests compare with values computed from the scene. Picture size, dot
 * grid and lens must agree between rendering and evaluation, and a scene has to be complete before
 * its first picture is rendered.
 */
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {

const cv::Size kCamera(2448, 2048);
const double kFocal = 2400.0;
// The middle of the frame when pixel centres lie on whole numbers: (2448 - 1) / 2 and (2048 - 1) /
// 2.
const cv::Point2d kCentre(1223.5, 1023.5);

// A flat target of 4000 × 2000 project units framed by the corner markers 1 (top left), 2 (bottom
// left), 3 (bottom right) and 4 (top right). The projector lights the middle of it; the camera looks
// at it in slight perspective through a lens with radial distortion k1.
struct TargetScene
{
    double k1 = 0.0;
    // Target units to undistorted camera pixels, projector pixels to target units.
    cv::Matx33d targetToCamera = cv::Matx33d(0.5, 0.02, 230.0, -0.01, 0.55, 420.0, 0.0, 1e-5, 1.0);
    // Projector pixel (0, 0) falls on (300, 150) and (1920, 1080) on (3756, 1878), so the lit area
    // stays inside the 4000 x 2000 frame and clear of the corner markers.
    cv::Matx33d projectorToTarget = cv::Matx33d(1.8, 0.0, 300.0, 0.0, 1.6, 150.0, 0.0, 0.0, 1.0);

    static cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p)
    {
        // Homogeneous coordinates: the division by the third component produces the perspective.
        // The mappings used here keep it near 1, and a zero is not caught.
        const cv::Vec3d v = h * cv::Vec3d(p.x, p.y, 1.0);
        return { v[0] / v[2], v[1] / v[2] };
    }
    cv::Point2d distort(cv::Point2d undistorted) const
    {
        // The polynomial works on coordinates relative to the centre and divided by the focal
        // length. With k1 = -0.12, pixel (0, 0) has r² = 0.442 and a factor of 0.947, so it moves
        // inwards to about (64.9, 54.3).
        const double x = (undistorted.x - kCentre.x) / kFocal, y = (undistorted.y - kCentre.y) / kFocal;
        const double f = 1.0 + k1 * (x * x + y * y);
        return { kCentre.x + kFocal * x * f, kCentre.y + kFocal * y * f };
    }
    // Undistorted camera pixel of a projector pixel.
    cv::Point2d camera(cv::Point2d projector) const
    {
        // The right-hand matrix acts first: projector to target, then target to camera. The lens
        // is left out, since rectified positions are computed from undistorted pixels.
        return apply(targetToCamera * projectorToTarget, projector);
    }
    // Where the markers are measured: the distorted pixels of the frame corners.
    std::vector<Marker> markers() const
    {
        // Indexed by code - 1, in the same order as the control points below. Both tables must
        // agree, because the codes tie a measured corner to its target coordinates.
        const cv::Point2d corners[4] = { { 0, 0 }, { 0, 2000 }, { 4000, 2000 }, { 4000, 0 } };
        std::vector<Marker> list;
        for (int code = 1; code <= 4; ++code) {
            Marker m;
            m.code = code;
            const cv::Point2d p = distort(apply(targetToCamera, corners[code - 1]));
            m.mx = p.x;
            m.my = p.y;
            list.push_back(m);
        }
        return list;
    }
    static std::vector<TcontrolPoint> controlPoints()
    {
        std::vector<TcontrolPoint> points(4);
        const double xyz[4][3] = { { 0, 0, 0 }, { 0, 2000, 0 }, { 4000, 2000, 0 }, { 4000, 0, 0 } };
        for (int i = 0; i < 4; ++i) {
            points[size_t(i)].code = i + 1;
            points[size_t(i)].x = xyz[i][0];
            points[size_t(i)].y = xyz[i][1];
            points[size_t(i)].z = xyz[i][2];
        }
        return points;
    }

    // A camera picture of a projector picture (lit 255): 20 dark, 220 lit, two samples per camera pixel
    // and axis, blurred, with noise.
    cv::Mat render(const cv::Mat& projector, unsigned seed) const
    {
        // The maps depend on the scene only, not on the picture, so they are built once and shared
        // by all renderings. Changing k1 or a matrix after the first call would go unnoticed and
        // leave the old geometry in use.
        if (mapX.empty()) {
            const int s = 2;
            const cv::Size fine(kCamera.width * s, kCamera.height * s);
            std::vector<cv::Point2f> distorted;
            distorted.reserve(size_t(fine.area()));
            // Two samples per axis lie symmetrically about each pixel centre: u = 0 and 1 give
            // -0.25 and 0.25, both belonging to pixel 0.
            for (int v = 0; v < fine.height; ++v)
                for (int u = 0; u < fine.width; ++u)
                    distorted.emplace_back(float((u + 0.5) / s - 0.5), float((v + 0.5) / s - 0.5));
            std::vector<cv::Point2f> undistorted;
            const cv::Matx33d k(kFocal, 0, kCentre.x, 0, kFocal, kCentre.y, 0, 0, 1);
            // Passing k again as the last argument returns pixels instead of normalised
            // coordinates, which is what the inverse mapping below expects.
            cv::undistortPoints(
                distorted, undistorted, k, cv::Vec<double, 5>(k1, 0, 0, 0, 0), cv::noArray(), k);
            const cv::Matx33d back = (targetToCamera * projectorToTarget).inv();
            mapX.create(fine, CV_32F);
            mapY.create(fine, CV_32F);
            // The index runs row by row, the same order in which the sample points were appended.
            for (int i = 0; i < fine.area(); ++i) {
                const cv::Point2d p = apply(back, undistorted[size_t(i)]);
                mapX.at<float>(i / fine.width, i % fine.width) = float(p.x);
                mapY.at<float>(i / fine.width, i % fine.width) = float(p.y);
            }
        }
        cv::Mat lit;
        // Samples that fall outside the projector picture count as unlit.
        cv::remap(projector, lit, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        cv::Mat frame;
        // 0 becomes 20 and 255 becomes 255 * 200 / 255 + 20 = 220.
        lit.convertTo(frame, CV_32F, 200.0 / 255.0, 20.0);
        // Halving with INTER_AREA averages the 2 x 2 samples of each camera pixel, which gives the
        // dot edges intermediate greys as on a real sensor.
        cv::resize(frame, frame, kCamera, 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(frame, frame, cv::Size(0, 0), 1.0);
        cv::Mat noise(frame.size(), CV_32F);
        // A fixed seed makes the noise, and with it the test result, repeatable.
        cv::RNG rng(seed);
        rng.fill(noise, cv::RNG::NORMAL, 0.0, 2.0);
        frame += noise;
        cv::Mat out;
        // The conversion rounds and saturates, so noise cannot wrap a value round.
        frame.convertTo(out, CV_8U);
        return out;
    }

    // Mutable because render is const and fills them on its first call.
    mutable cv::Mat mapX, mapY; // fine camera samples to projector pixels
};

class BlendMask : public HallProjectTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createHall(1));
        Cprojector_base& p = object();
        p.simulation = true;
        p.debugImages = false;
        p.detection.mode = 3;
    }
    Cprojector_base& object() { return *project->baseProjectors.at(0); }
    // The folder name contains projector 0 and position 0, so the evaluation has to be called for
    // position 0 to find these pictures.
    QString capture() const { return QDir(folder).filePath(QStringLiteral("pict/simul_prj_0_pos_0")); }

    // Camera, model and capture folder for the scene.
    // missing: cells (row, column) whose dot is left out of every picture.
    void prepare(const TargetScene& scene, const std::set<std::pair<int, int>>& missing = {})
    {
        // The fixture owns the camera. The projector below gets only a raw pointer, so the camera
        // must stay in place as long as the evaluation uses it.
        device = std::make_unique<CalibratedCamera>(QStringLiteral("no-such-device"), QStringLiteral("L1"));
        CameraCalibration::TcamParam sensor;
        sensor.xp_max = kCamera.width;
        sensor.yp_max = kCamera.height;
        sensor.dxp = sensor.dyp = 0.00345;
        // Built from the scene's own k1, focal length and centre. With other values the evaluation
        // would undo a distortion that the pictures do not have.
        device->calibration = std::make_shared<calCV>(
            "1", "L1", sensor, pinholeParams(kFocal, kCentre.x, kCentre.y, scene.k1), "", "", "");
        object().camera = device.get();

        // A separate layout supplies the dot positions and codes. Its radius 20 and grid 25 x 15
        // must equal the projector's settings, otherwise the decoded codes would belong to other
        // dots.
        Cgraycode layout;
        layout.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 25, 15 });
        const Matrix<DotCell>& grid = *layout.grid;
        // The predicate decides which dots are lit. A cell in missing stays dark whatever the
        // predicate says, so it is absent from the full picture and from the code pictures alike.
        const auto picture = [&](auto lit) {
            cv::Mat image = cv::Mat::zeros(1080, 1920, CV_8UC1);
            for (unsigned r = 0; r < grid.rowCount(); ++r)
                for (int c = 0; c < grid.columnCount(); ++c) {
                    const DotCell cell = grid(r, unsigned(c));
                    if (lit(cell) && !missing.count({ int(r), c }))
                        cv::circle(image, { cell.x, cell.y }, 20, cv::Scalar(255), cv::FILLED, cv::LINE_8);
                }
            return image;
        };
        QDir().mkpath(capture());
        const QDir dir(capture());
        // Raised for each picture, so that no two pictures share the same noise and it does not
        // cancel in a difference.
        unsigned seed = 1;
        cv::imwrite(dir.filePath("ImageBlack.tif").toStdString(),
            scene.render(cv::Mat::zeros(1080, 1920, CV_8UC1), seed++));
        cv::imwrite(dir.filePath("ImageAllPoints.tif").toStdString(),
            scene.render(picture([](const DotCell&) { return true; }), seed++));
        const std::vector<int> quality { cv::IMWRITE_JPEG_QUALITY, 95 };
        // File numbers run through the column bits first and continue with the row bits; b
        // restarts at 0 for the rows. A dot is lit when bit b of its code is set: code 6, binary
        // 110, is dark for b = 0 and lit for b = 1 and 2.
        for (int bit = 0; bit < layout.columnBits + layout.rowBits; ++bit) {
            const bool column = bit < layout.columnBits;
            const int b = column ? bit : bit - layout.columnBits;
            const cv::Mat frame = scene.render(picture([&](const DotCell& cell) {
                return (((column ? cell.columnCode : cell.rowCode) >> b) & 1) != 0;
            }),
                seed++);
            cv::imwrite(dir.filePath(QStringLiteral("img_%1.jpg").arg(bit)).toStdString(), frame, quality);
        }
    }

    // The lines of the ellipse file, split at blanks.
    std::vector<QStringList> ellipseLines() const
    {
        QFile file(QDir(folder).filePath(QStringLiteral("koord/ellipseData_0.imi")));
        std::vector<QStringList> lines;
        // A file that cannot be opened gives an empty list, which the caller's check on the number
        // of lines reports.
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return lines;
        QTextStream in(&file);
        // split keeps empty parts, so a doubled or trailing blank raises the number of fields and
        // is noticed by the check for nine.
        while (!in.atEnd())
            lines.push_back(in.readLine().split(' '));
        return lines;
    }

    std::unique_ptr<CalibratedCamera> device;
};

// The rectifying transform as the corner search finds it: the corner pixels carried through
// cv::undistort, then the frame rectangle.
cv::Mat expectedTransform(const TargetScene& scene, const calCV& model, cv::Size& size)
{
    // One bright pixel per marker, carried through the same undistortion as a picture. This
    // reproduces the rounding to whole pixels, which an exact formula would not.
    cv::Mat spots = cv::Mat::zeros(kCamera, CV_8UC1);
    const std::vector<Marker> markers = scene.markers();
    for (const Marker& m : markers)
        spots.at<uchar>(int(std::lround(m.my)), int(std::lround(m.mx))) = 255;
    cv::Mat undistorted;
    cv::undistort(spots, undistorted, model.cameraMatrix, model.distCoeffs);
    std::vector<cv::Point2f> c;
    for (const Marker& m : markers) {
        // Searches 75 pixels to each side of the measured position, clipped to the frame. The
        // position found counts from the window's corner, so the window offset is added again
        // below.
        const cv::Rect window(cv::Point(std::max(int(m.mx - 75), 0), std::max(int(m.my - 75), 0)),
            cv::Point(std::min(int(m.mx + 75), kCamera.width), std::min(int(m.my + 75), kCamera.height)));
        cv::Point best;
        cv::minMaxLoc(undistorted(window), nullptr, nullptr, nullptr, &best);
        c.emplace_back(float(best.x + window.x), float(best.y + window.y));
    }
    // Opposite sides differ in perspective, and the longer one sets the size so that no detail is
    // lost. Without distortion the top side is 2000.4 pixels and the bottom about 1960, which
    // gives a width of 2000; the height becomes 1071.
    size.width = int(std::lround(std::max(cv::norm(c[1] - c[2]), cv::norm(c[3] - c[0]))));
    size.height = int(std::lround(std::max(cv::norm(c[0] - c[1]), cv::norm(c[2] - c[3]))));
    // The corners go to the outermost pixel centres, hence size - 1, in the order of codes 1 to 4.
    const std::vector<cv::Point2f> target { { 0, 0 }, { 0, float(size.height - 1) },
        { float(size.width - 1), float(size.height - 1) }, { float(size.width - 1), 0 } };
    return cv::getPerspectiveTransform(c, target);
}

} // namespace

TEST(BlendMaskScaling, EllipsesInProjectUnits)
{
    // sx = sy = 2: a 10 × 6 ellipse at 30 degrees keeps its angle, its semi-axes become 10 and 6.
    cv::RotatedRect e = Cprojector_base::scaleEllipse(cv::RotatedRect({ 5, 7 }, { 10, 6 }, 30), 2, 2);
    EXPECT_FLOAT_EQ(e.center.x, 10);
    EXPECT_FLOAT_EQ(e.center.y, 14);
    // size holds full axes, so the semi-axis is half of it: 10 * 2 / 2 = 10.
    EXPECT_FLOAT_EQ(e.size.width / 2, 10);
    EXPECT_FLOAT_EQ(e.size.height / 2, 6);
    EXPECT_NEAR(e.angle, 30, 1e-4);
    // sy = 2 sx and 100 degrees: width from the height (× sy), height from the width (× sx).
    e = Cprojector_base::scaleEllipse(cv::RotatedRect({ 0, 0 }, { 10, 6 }, 100), 1, 2);
    EXPECT_FLOAT_EQ(e.size.width, 12);
    EXPECT_FLOAT_EQ(e.size.height, 10);
    // The angle is taken from the axis at 100 - 90 = 10 degrees: 2 * tan 10° = 0.353, whose
    // arctangent is 19.4 degrees.
    EXPECT_NEAR(e.angle, std::atan(2 * std::tan(10 * CV_PI / 180)) * 180 / CV_PI, 1e-4);
    EXPECT_NEAR(e.angle, 19.4, 0.05);
}

TEST_F(BlendMask, RectifiedDotsInProjectUnits)
{
    TargetScene scene;
    // Row 7, column 12 is the middle dot of the grid, so the gap is surrounded by detected dots,
    // and at most 375 - 1 = 374 can be found.
    prepare(scene, { { 7, 12 } });
    Cprojector_base& p = object();
    int count = -1;
    std::vector<Marker> markers = scene.markers();
    ASSERT_TRUE(p.takeAndProcessBlendMask(0, markers, TargetScene::controlPoints(), true, &count));
    EXPECT_GE(count, 370);
    EXPECT_LE(count, 374);
    for (const char* name :
        { "ImageBlack_cut.tif", "ImageAllPoints_cut.tif", "BlendMaskResult.jpg", "ImageMarker.jpg" })
        EXPECT_TRUE(QFileInfo::exists(QDir(capture()).filePath(QString::fromLatin1(name)))) << name;

    cv::Size size;
    const cv::Mat transform = expectedTransform(scene, static_cast<calCV&>(*device->calibration), size);
    // Target units per rectified pixel, about 2.0 across and 1.87 down for this scene.
    const double sx = 4000.0 / size.width, sy = 2000.0 / size.height;
    const std::vector<QStringList> lines = ellipseLines();
    // Two header lines, then one line per dot.
    ASSERT_GE(lines.size(), 2u + 371u);
    EXPECT_EQ(lines[0], (QStringList { "prj", "0" }));
    EXPECT_EQ(lines[1], (QStringList { "pos", "0" }));
    int within = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        // Fields 0 and 1 are row and column, 2 and 3 the projector pixel, 4 and 5 the centre in
        // target units, 6 and 7 the ellipse size.
        ASSERT_EQ(lines[i].size(), 9) << lines[i].join(' ').toStdString();
        EXPECT_NE(lines[i].mid(0, 2), (QStringList { "7", "12" })) << "the dot left out has no line";
        const cv::Point2d camera = scene.camera({ lines[i][2].toDouble(), lines[i][3].toDouble() });
        const cv::Point2d rectified = TargetScene::apply(cv::Matx33d(transform), camera);
        // Dividing by the scale turns the deviation back into rectified pixels: 2 units across are
        // about one pixel.
        const double dx = std::abs(lines[i][4].toDouble() - sx * rectified.x) / sx;
        const double dy = std::abs(lines[i][5].toDouble() - sy * rectified.y) / sy;
        EXPECT_LT(std::max(dx, dy), 1.0) << lines[i].join(' ').toStdString();
        within += dx <= 0.3 && dy <= 0.3;
        // Dots of radius 20 projector pixels are 36 × 32 target units, widened by the camera's blur.
        for (int field : { 6, 7 }) {
            EXPECT_GT(lines[i][field].toDouble(), 28.0);
            EXPECT_LT(lines[i][field].toDouble(), 50.0);
        }
    }
    // The fitted outlines of a few dots stray a little further; every one stays within a pixel.
    EXPECT_GE(within, int(std::ceil(0.98 * (lines.size() - 2)))) << within;
}

TEST_F(BlendMask, DistortedLensRectifiesLikeOpenCV)
{
    TargetScene scene;
    scene.k1 = -0.12;
    prepare(scene);
    Cprojector_base& p = object();
    std::vector<Marker> markers = scene.markers();
    int count = -1;
    ASSERT_TRUE(p.takeAndProcessBlendMask(0, markers, TargetScene::controlPoints(), true, &count));
    EXPECT_GE(count, 360);

    const calCV& model = static_cast<calCV&>(*device->calibration);
    cv::Size size;
    const cv::Mat transform = expectedTransform(scene, model, size);
    // The dark picture is enough for this comparison, since its noise gives neighbouring pixels
    // different values and a shifted image would show up.
    const cv::Mat black
        = cv::imread(QDir(capture()).filePath("ImageBlack.tif").toStdString(), cv::IMREAD_GRAYSCALE);
    cv::Mat undistorted, expected;
    cv::undistort(black, undistorted, model.cameraMatrix, model.distCoeffs);
    cv::warpPerspective(undistorted, expected, transform, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    // Read unchanged, so that the type check sees the format actually stored.
    const cv::Mat cut
        = cv::imread(QDir(capture()).filePath("ImageBlack_cut.tif").toStdString(), cv::IMREAD_UNCHANGED);
    // Size and type are asserted first because the pixel comparison below needs two matrices of
    // the same shape.
    ASSERT_EQ(cut.size(), expected.size());
    ASSERT_EQ(cut.type(), expected.type());
    // Not a single grey value may differ, so the interpolation and border handling have to match
    // as well as the geometry.
    EXPECT_EQ(cv::countNonZero(cut != expected), 0);
}

TEST_F(BlendMask, CornerAndScalingFailures)
{
    TargetScene scene;
    prepare(scene);
    Cprojector_base& p = object();
    const std::vector<TcontrolPoint> controls = TargetScene::controlPoints();
    struct Case
    {
        const char* name;
        std::function<void(std::vector<Marker>&, std::vector<TcontrolPoint>&)> change;
        const char* message;
    };
    // Each case spoils one input. The NaN corner is left out of the count and reported as 3
    // markers, while the repeated one is counted and gives 5.
    const std::vector<Case> cases {
        { "five corners", [](std::vector<Marker>& m, std::vector<TcontrolPoint>&) { m.push_back(m[1]); },
            "Rectangle corner markers not correct, 4 expected. No. of corner markers: 5" },
        { "a NaN corner", [](std::vector<Marker>& m, std::vector<TcontrolPoint>&) { m[2].my = std::nan(""); },
            "Rectangle corner markers not correct, 4 expected. No. of corner markers: 3" },
        { "a corner outside the frame",
            [](std::vector<Marker>& m, std::vector<TcontrolPoint>&) { m[3].mx = -4.0; },
            "Couldn't detect frame markers in undistorted image. Markers may be out of ROI range." },
        { "no control point 3",
            [](std::vector<Marker>&, std::vector<TcontrolPoint>& c) { c.erase(c.begin() + 2); },
            "control points 1, 2 and 3 are needed to scale the blend mask" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case, so that a file found afterwards can only come from this run.
        QFile::remove(QDir(folder).filePath(QStringLiteral("koord/ellipseData_0.imi")));
        std::vector<Marker> markers = scene.markers();
        std::vector<TcontrolPoint> points = controls;
        c.change(markers, points);
        MessageCatcher messages;
        int count = -1;
        EXPECT_FALSE(p.takeAndProcessBlendMask(0, markers, points, true, &count));
        // The three corner cases must leave count untouched. For the missing control point it is
        // compared with itself, so any value passes there.
        EXPECT_EQ(count, std::string(c.name) == "no control point 3" ? count : -1);
        EXPECT_EQ(messages.count(QString::fromLatin1(c.message)), 1)
            << messages.messages().join('\n').toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("koord/ellipseData_0.imi"))));
        // A failed run must not keep the code pictures in memory.
        EXPECT_TRUE(p.graycode.codeImages.empty());
    }

    // A strongly distorting lens moves a corner near the image edge by more than the 75-pixel search.
    TargetScene wide;
    // Target corner (0, 0) lies at (20, 20) undistorted. With k1 = -0.35 it is measured at about
    // (199.6, 169.7), roughly 180 pixels away across, so the search window does not reach it.
    wide.k1 = -0.35;
    wide.targetToCamera = cv::Matx33d(0.58, 0.0, 20.0, 0.0, 0.9, 20.0, 0.0, 0.0, 1.0);
    // Only the lens model is exchanged; the pictures rendered for the first scene stay in the
    // folder.
    device->calibration = std::make_shared<calCV>("1", "L1", device->calibration->camParam,
        pinholeParams(kFocal, kCentre.x, kCentre.y, wide.k1), "", "", "");
    std::vector<Marker> markers = wide.markers();
    MessageCatcher messages;
    // The pointer for the count is optional; null is passed here.
    EXPECT_FALSE(p.takeAndProcessBlendMask(0, markers, controls, true, nullptr));
    // A corner that is not found within the window has its own message, different from the one for
    // a marker outside the frame, and the failed matrix calculation is reported after it.
    EXPECT_EQ(messages.count(QStringLiteral("Couldn't detect frame markers in undistorted image.")), 1);
    EXPECT_EQ(
        messages.count(QStringLiteral("Matrix calculation for perspective image transform failed.")), 1);
}
