/*
 * Checks how View3dContent::compute turns a project, a selection and switches into the points,
 * colours, mesh, cameras, footprint and labels of the 3D view, and how ScanCloud and PointNT treat
 * scan data. The fixture builds a small hall and fills its database; its tests alter the project
 * or the selection, call compute and inspect the content it returns. Each of them gets a new hall,
 * so changes do not carry over, while within one test a later compute call reflects the project as
 * altered so far. The ScanCloud and PointNT tests need no hall: one writes damaged PCD bytes to a
 * temporary folder, the other inspects the memory layout.
 */
#include "ui/mainwindow/View3dContent.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MathConstants.h"
#include "tests/common/PcdBytes.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/workflow/TriangulationScene.h"
#include "ui/view3d/PointNT.h"
#include "ui/view3d/ScanCloud.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>

#include <cmath>

namespace {

struct Rgb
{
    float r, g, b;
};

// Reads three consecutive floats, so a caller can point into the middle of a packed colour array.
// The tolerance is needed because the scale starts at hue 0.6666 and not exactly 2/3, which leaves
// a trace of green, under 0.001, in the blue.
void expectColour(const float* rgb, Rgb expected)
{
    EXPECT_NEAR(rgb[0], expected.r, 1e-3);
    EXPECT_NEAR(rgb[1], expected.g, 1e-3);
    EXPECT_NEAR(rgb[2], expected.b, 1e-3);
}

constexpr Rgb kBlue { 0, 0, 1 }, kGreen { 0, 1, 0 }, kRed { 1, 0, 0 };

// The hall of projector numbers 3 and 7 (rows 0 and 1) in front of a plane screen: every kind of data
// stored for number 7 only, so a row taken for a number finds nothing.
class View3dHall : public ::testing::Test
{
protected:
    // The checks on the scene stand here because a fatal assertion in SetUp keeps the test body
    // from running on a half-built hall.
    void SetUp() override
    {
        ASSERT_TRUE(scene.ready());
        ASSERT_EQ(scene.project.projectors[1].num, 7);
        DbSqlite3& db = *scene.project.database;
        // The last list holds the errors of the four points. Against a full scale of 100 they give
        // blue, green, red and, beyond the scale, red again.
        db.setCoords(7, { 701, 702, 703, 704 },
            { { 0, 3000, 0 }, { 10, 3000, 0 }, { 20, 3000, 0 }, { 30, 3000, 0 } },
            { 0.0, 50.0, 100.0, 150.0 });
        // The error here is an angle: pi/4 is half of the full scale pi/2, so this point must come
        // out green.
        db.setTarvikCoords(7, { 701 }, { { 0, 3000, 5 } }, { math::kPi / 4 }, 1);
        // One triangle 50 mm in front of the plane, one on it.
        db.setTriangles(7, { { 1, 2, 3 }, { 4, 5, 6 } }, { { 0, 2950, 0 }, { 0, 3000, 0 } },
            { { 100, 2950, 0 }, { 100, 3000, 0 } }, { { 0, 2950, 100 }, { 0, 3000, 100 } });
        db.setControlPoints({ { 5, 1, 2, 3, "", false }, { 12, 4, 5, 6, "Pillar", false } });
    }

    // Leaves the marker predicate and the current position at their defaults; tests that need
    // those build their own selection. Rows are indices into the project's projectors, not
    // projector numbers: row 1 stands for number 7.
    View3dContent compute(std::vector<int> rows, bool scans = false)
    {
        View3dSelection selection;
        selection.projectorRows = std::move(rows);
        View3dSwitches switches;
        switches.scanPoints = scans;
        return View3dContent::compute(scene.project, selection, switches);
    }

    TriangulationScene scene { { 3, 7 } };
};

} // namespace

TEST(View3dContent, ErrorColoursRunFromBlueThroughGreenToRed)
{
    // Only the ratio of error to full scale counts, so pi/4 of pi/2 gives the same green as 50 of
    // 100. Errors beyond the full scale stay red.
    const struct
    {
        double error, fullScale;
        Rgb expected;
    } cases[] = {
        { 0.0, 100.0, kBlue },
        { 50.0, 100.0, kGreen },
        { 100.0, 100.0, kRed },
        { 150.0, 100.0, kRed },
        { math::kPi / 4, math::kPi / 2, kGreen },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        float rgb[3];
        View3dContent::errorColour(c.error, c.fullScale, rgb);
        expectColour(rgb, c.expected);
    }
}

TEST(View3dContent, ErrorColoursAreQColorsOwn)
{
    // Steps through errors from 0.0 to 120.0 by 0.1, so the last 200 steps cover the range past
    // the full scale.
    for (int i = 0; i <= 1200; ++i) {
        SCOPED_TRACE(i);
        const double error = i / 10.0;
        // The hue falls linearly from 0.6666 to 0; error 50 gives 0.3333. At error 110 the formula
        // yields about -0.067, which is no valid hue, hence the clamp to 0.
        const QColor colour = QColor::fromHsvF(std::max(0.0, 0.6666 * (1.0 - error / 100.0)), 1.0, 1.0, 1.0);
        float rgb[3];
        View3dContent::errorColour(error, 100.0, rgb);
        EXPECT_FLOAT_EQ(rgb[0], float(colour.redF()));
        EXPECT_FLOAT_EQ(rgb[1], float(colour.greenF()));
        EXPECT_FLOAT_EQ(rgb[2], float(colour.blueF()));
    }
}

TEST_F(View3dHall, ReferencePointsAreLabelledAndSplitBySelection)
{
    View3dSelection selection;
    // The predicate receives the control point's number. Points it rejects go to index 0 of the
    // reference lists, points it accepts to index 1.
    selection.isMarkerSelected = [](int code) { return code == 12; };
    const View3dContent content = View3dContent::compute(scene.project, selection, View3dSwitches());
    // The label is name, space, number. Point 5 has an empty name, so its label keeps the leading
    // space.
    EXPECT_EQ(content.referenceLabels[0], QStringList { QStringLiteral(" 5") });
    EXPECT_EQ(content.referenceLabels[1], QStringList { QStringLiteral("Pillar 12") });
    ASSERT_EQ(content.referencePoints[1].size(), 1u);
    EXPECT_EQ(content.referencePoints[1][0].z, 6.0);

    // Nothing selected: all of them small and grey.
    EXPECT_EQ(compute({}).referenceLabels[0].size(), 2);
}

TEST_F(View3dHall, RowsShowTheDataOfTheirProjectorNumbers)
{
    const View3dContent content = compute({ 1 });
    ASSERT_EQ(content.measured.count(), 4);
    // Positions are packed as x, y, z, so index 3 is the x of the second point.
    EXPECT_FLOAT_EQ(content.measured.positions[3], 10.0f);
    const Rgb expected[] = { kBlue, kGreen, kRed, kRed };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectColour(&content.measured.colours[size_t(3 * i)], expected[i]);
    }
    ASSERT_EQ(content.tarvik.count(), 1);
    expectColour(content.tarvik.colours.data(), kGreen);
    // Two triangles with three corners each.
    EXPECT_EQ(content.mesh.indices.size(), 6u);

    // Row 0 is projector 3, which has nothing.
    const View3dContent other = compute({ 0 });
    EXPECT_EQ(other.measured.count(), 0);
    EXPECT_EQ(other.tarvik.count(), 0);
    EXPECT_TRUE(other.mesh.indices.empty());
}

TEST_F(View3dHall, NoSelectionEmptiesPointsAndMeshButKeepsTheRest)
{
    // The two views make the camera list non-empty, which shows that cameras do not depend on the
    // projector rows.
    scene.addTwoViews(0.0);
    const View3dContent content = compute({}, true);
    EXPECT_EQ(content.measured.count(), 0);
    EXPECT_EQ(content.tarvik.count(), 0);
    EXPECT_EQ(content.scan.count(), 0);
    EXPECT_TRUE(content.mesh.indices.empty());
    EXPECT_EQ(content.screens.size(), 1u);
    EXPECT_EQ(content.referencePoints[0].size(), 2u);
    EXPECT_EQ(content.cameras.size(), 2u);
    // One slot per position, then one per projector record.
    EXPECT_EQ(content.cameraSlotCount, 4);
}

TEST_F(View3dHall, OnlyOneScreenThatIsNoReferenceMeshColoursTheMeshByDeviation)
{
    const View3dContent one = compute({ 1 });
    ASSERT_TRUE(one.mesh.byDeviation());
    // Each triangle brings its own three vertices, and each vertex has four colour floats, here
    // six times RGBA.
    ASSERT_EQ(one.mesh.colours.size(), 6u * 4u);
    // 50 mm off the plane is green, on it blue; alpha 0.
    expectColour(&one.mesh.colours[0], kGreen);
    EXPECT_EQ(one.mesh.colours[3], 0.0f);
    // Float 12 starts the fourth vertex (3 * 4), the first corner of the triangle that lies on the
    // plane.
    expectColour(&one.mesh.colours[12], kBlue);

    // With a second screen the mesh has no single surface to measure its deviation from.
    scene.project.addScreen(Mapping::Orthographic);
    EXPECT_FALSE(compute({ 1 }).mesh.byDeviation());

    // Back to one screen before its type changes, so that the screen count cannot be the reason
    // for the next result.
    scene.project.screens.pop_back();
    scene.project.screens.front()->setMappingType(Mapping::ReferenceMesh);
    const View3dContent mesh = compute({ 1 });
    EXPECT_FALSE(mesh.mesh.byDeviation());
    EXPECT_EQ(mesh.mesh.positions.size(), 6u * 3u);
}

TEST_F(View3dHall, TheCurrentPositionGetsTheLongGreenFrustum)
{
    scene.addTwoViews(0.0);
    View3dSelection selection;
    // This row counts positions, not projectors: row 1 is the second of the two views just added.
    selection.currentPositionRow = 1;
    const View3dContent content = View3dContent::compute(scene.project, selection, View3dSwitches());
    ASSERT_EQ(content.cameras.size(), 2u);
    EXPECT_FALSE(content.cameras[0].current);
    EXPECT_EQ(content.cameras[0].distance, 0.0);
    EXPECT_EQ(content.cameras[0].colour[1], 0.4f);
    const View3dCamera& current = content.cameras[1];
    EXPECT_TRUE(current.current);
    EXPECT_EQ(current.distance, 5000.0);
    EXPECT_EQ(current.colour[1], 1.0f);
    // 1920 x 0.004 mm over f = 1400 x 0.004 mm, half of it 5000 mm away.
    EXPECT_NEAR(current.right, 0.5 * 1920.0 / 1400.0 * 5000.0, 1e-6);
    // Half the image height over the focal length, scaled to the distance: 0.5 * 1080 / 1400 *
    // 5000 is about 1928.6 mm. The pixel size cancels out.
    EXPECT_NEAR(current.top, 0.5 * 1080.0 / 1400.0 * 5000.0, 1e-6);
    EXPECT_EQ(current.transform.getPos().x, TriangulationScene::kRight.position.x);
}

TEST_F(View3dHall, FootprintPointsProjectBackOntoTheImageBorder)
{
    // Principal point well off the centre and radial distortion, so that a footprint turned about the
    // optical axis or left distorted lands elsewhere.
    auto lens = pinholeLens(1500.0, 1010.0, 500.0, -0.08);
    scene.addCamera("5005", lens);
    const ScenePose pose { { 120.0, -400.0, 80.0 }, { 6.0, -4.0, 2.0 } };
    scene.storePose(0, pose, "5005");
    const View3dContent content = compute({});
    ASSERT_EQ(content.footprint.size(), 200u);

    // Image size in mm, 7.68 x 4.32, with the origin of the border coordinates in the image
    // centre.
    const double w = 1920 * 0.004, h = 1080 * 0.004;
    for (size_t i = 0; i < content.footprint.size(); ++i) {
        SCOPED_TRACE(i);
        // The footprint holds 50 steps of four points, one per image edge. For i = 101 the step is
        // 25, so t = 0.5, and the edge is 1, which gives the border point (3.84, 0). t stops at
        // 0.98; the corner at its end is the start of another edge.
        const double t = double(i / 4) / 50.0;
        const double border[4][2] = { { w * t - w / 2, -h / 2 }, { w / 2, h * t - h / 2 },
            { -w / 2, h / 2 - h * t }, { w / 2 - w * t, h / 2 } };
        double x = border[i % 4][0];
        double y = border[i % 4][1];
        // Converts x and y in place from mm to pixels, so from here on they are the expected
        // pixel.
        lens->image2Pixel(x, y);
        const cv::Vec2d pixel = TriangulationScene::pixelOf(*lens, pose, content.footprint[i]);
        EXPECT_NEAR(pixel[0], x, 0.01);
        EXPECT_NEAR(pixel[1], y, 0.01);
        // The projection alone would accept any point along the viewing ray; this pins the point
        // to the plane.
        EXPECT_NEAR(content.footprint[i].y, TriangulationScene::kPlaneY, 1e-6);
    }
}

TEST_F(View3dHall, AScreenOfTypeMinusOneEndsTheContentThere)
{
    scene.project.addScreen(Mapping::Cylindrical);
    scene.project.addScreen(Mapping::Orthographic)->setMappingType(-1);
    const View3dContent content = compute({ 1 });
    EXPECT_EQ(content.screenCount, 3);
    ASSERT_EQ(content.screens.size(), 2u);
    EXPECT_EQ(content.screens[1].shape, View3dScreen::Shape::Cylinder);
    EXPECT_FALSE(content.complete);
    // Row 1 has four measured points, yet none appear: the content stops at the screen of type -1,
    // before the points are added.
    EXPECT_EQ(content.measured.count(), 0);
}

namespace {

pcl::PointCloud<PointNT> scanPoints()
{
    pcl::PointCloud<PointNT> cloud(4, 1);
    // Columns are x, y, z and intensity. The NaN in the second point makes it non-finite, so a
    // reader must keep three of the four points, with intensities 0, 100 and 150.
    const float values[4][4] = { { 1, 2, 3, 0 }, { NAN, 0, 0, 50 }, { 4, 5, 6, 100 }, { 7, 8, 9, 150 } };
    for (int i = 0; i < 4; ++i) {
        cloud[i] = PointNT();
        cloud[i].x = values[i][0];
        cloud[i].y = values[i][1];
        cloud[i].z = values[i][2];
        cloud[i].intensity = values[i][3];
    }
    return cloud;
}

// The line of the header that starts with the keyword, without its line break.
QByteArray headerLine(const QByteArray& pcd, const QByteArray& keyword)
{
    // The leading line break ties the keyword to the start of a line, and the + 1 steps over it. A
    // keyword that is not found gives at = 0 and thus the first line.
    const int at = pcd.indexOf("\n" + keyword + " ") + 1;
    return pcd.mid(at, pcd.indexOf('\n', at) - at);
}

QByteArray withoutLastWord(const QByteArray& line)
{
    // "SIZE 4 4 4" becomes "SIZE 4 4": one entry fewer than there are fields.
    return line.left(line.lastIndexOf(' '));
}

} // namespace

TEST_F(View3dHall, ScanCloudsOfTheSelectedNumbersAreReadWithoutNonFinitePoints)
{
    const QDir body(scene.project.getPath().body);
    // The file name carries the projector number 7, not row 1. Number 3 has no scan file here and
    // adds no points.
    ASSERT_TRUE(
        writeFile(body.filePath(QStringLiteral("scan3d_7.pcd")), pcdBytes(scanPoints(), Pcd::Binary)));
    const View3dContent content = compute({ 0, 1 }, true);
    ASSERT_EQ(content.scan.count(), 3);
    // The second kept point is the third one written, since the NaN point is gone; its intensity
    // of 100 makes it red.
    EXPECT_EQ(content.scan.positions[3], 4.0f);
    expectColour(&content.scan.colours[0], kBlue);
    expectColour(&content.scan.colours[3], kRed);
    // Switched off, the slot is empty.
    EXPECT_EQ(compute({ 1 }, false).scan.count(), 0);
}

TEST(ScanCloud, DamagedFilesGiveNoPoints)
{
    const pcl::PointCloud<PointNT> points = scanPoints();
    const QByteArray binary = pcdBytes(points, Pcd::Binary);
    const QByteArray compressed = pcdBytes(points, Pcd::Compressed);
    const QByteArray fields = headerLine(binary, "FIELDS");
    const QByteArray sizes = headerLine(binary, "SIZE");
    const QByteArray counts = headerLine(binary, "COUNT");
    const QByteArray types = headerLine(binary, "TYPE");
    const QByteArray width = headerLine(binary, "WIDTH");

    // The damaged cases start from valid bytes and alter one thing. The header lines are const, so
    // replace(), which works in place, runs on a copy. " z " with its spaces leaves normal_z
    // alone, and "SIZE 8" + sizes.mid(6) swaps only the first size, that of x.
    const struct
    {
        const char* name;
        QByteArray bytes;
        int points; // -1: refused
    } cases[] = {
        { "0-byte scan", QByteArray(), -1 },
        { "POINTS 0", withHeaderLine(binary, "POINTS 4", "POINTS 0"), -1 },
        { "SIZE shorter than FIELDS", withHeaderLine(binary, sizes, withoutLastWord(sizes)), -1 },
        { "compressed, SIZE shorter",
            withHeaderLine(
                compressed, headerLine(compressed, "SIZE"), withoutLastWord(headerLine(compressed, "SIZE"))),
            -1 },
        { "TYPE shorter than FIELDS", withHeaderLine(binary, types, withoutLastWord(types)), -1 },
        { "COUNT 0", withHeaderLine(binary, counts, withoutLastWord(counts) + " 0"), -1 },
        { "WIDTH x HEIGHT not POINTS", withHeaderLine(binary, width, "WIDTH 5"), -1 },
        { "x as a double", withHeaderLine(binary, sizes, "SIZE 8" + sizes.mid(6)), -1 },
        { "no field z", withHeaderLine(binary, fields, QByteArray(fields).replace(" z ", " w ")), -1 },
        { "no field intensity",
            withHeaderLine(binary, fields, QByteArray(fields).replace("intensity", "intensitz")), -1 },
        { "binary data cut short", binary.left(binary.size() - 4), -1 },
        { "compressed size past the file", withDataWord(compressed, 0, 0x7FFFFFFF), -1 },
        { "uncompressed size beyond the points", withDataWord(compressed, 4, 0x80000000), -1 },
        { "no DATA line", binary.left(dataStart(binary) - int(sizeof("DATA binary\n") - 1)), -1 },
        { "unknown DATA format", withHeaderLine(binary, "DATA binary", "DATA packed"), -1 },
        { "VERSION misspelt", withKeyword(binary, "VERSION", "VERRION"), -1 },
        { "FIELDS misspelt", withKeyword(binary, "FIELDS", "FIELOS"), -1 },
        { "POINTS misspelt", withKeyword(binary, "POINTS", "POINTZ"), -1 },
        { "valid ASCII", pcdBytes(points, Pcd::Ascii), 3 },
        { "valid binary", binary, 3 },
        { "valid compressed", compressed, 3 },
    };
    const QString folder = makeTempDir();
    const QString file = QDir(folder).filePath(QStringLiteral("scan3d_1.pcd"));
    ScanCloud scan;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes that begin with "header " end the test and are printed as the message. They would
        // be refused like a damaged scan, so a case expecting -1 would pass without testing its
        // damage.
        ASSERT_FALSE(c.bytes.startsWith("header ")) << c.bytes.constData();
        ASSERT_TRUE(writeFile(file, c.bytes));
        // A good read first, so that a refused file must also drop the points it replaces.
        ASSERT_TRUE(writeFile(file + QStringLiteral(".good"), binary));
        ASSERT_TRUE(scan.read(file + QStringLiteral(".good")));
        QString problem;
        EXPECT_EQ(scan.read(file, &problem), c.points >= 0);
        // A refused file, marked -1, must leave zero points; a valid one leaves the three finite
        // points.
        EXPECT_EQ(int(scan.size()), std::max(c.points, 0));
        // The problem text must be set exactly when the read fails; the string is new in each
        // round, so no older text can satisfy this.
        EXPECT_EQ(problem.isEmpty(), c.points >= 0) << problem.toStdString();
    }
    QDir(folder).removeRecursively();
}

TEST(PointNT, FieldsSitInThreeSixteenByteGroupsUnderTheirNames)
{
    EXPECT_EQ(sizeof(PointNT), 48u);
    // Each group starts at a multiple of 16. Position and normal fill 12 bytes of theirs, so the
    // next group begins after a gap: z ends at 12, normal_x starts at 16.
    const std::pair<const char*, size_t> expected[]
        = { { "x", 0 }, { "y", 4 }, { "z", 8 }, { "normal_x", 16 }, { "normal_y", 20 }, { "normal_z", 24 },
              { "rgb", 32 }, { "intensity", 36 }, { "curvature", 40 } };
    const std::vector<pcl::PCLPointField> fields = pcl::getFields<PointNT>();
    ASSERT_EQ(fields.size(), std::size(expected));
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].first);
        EXPECT_EQ(fields[i].offset, expected[i].second);
        EXPECT_EQ(fields[i].datatype, pcl::PCLPointField::FLOAT32);
    }
    PointNT p;
    // The colour bytes share the four bytes of the rgb field at offset 32: b is the first, a the
    // last.
    p.b = 1;
    p.a = 4;
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&p)[32], 1);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&p)[35], 4);
}
