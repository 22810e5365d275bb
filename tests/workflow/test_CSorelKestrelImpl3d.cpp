/*
 * Checks the 3D part of the worker against dots whose world points are known. The scene projects
 * the dots of three projectors into two views; generate3d turns these sightings into coordinates
 * and a mesh for each projector, and calcTarvik then follows the rays of further Tarvik views to
 * those meshes or to the screen. So generate3d has to run before calcTarvik, which the second
 * fixture sees to. The stored error tells how a point was found: the angle of incidence for a mesh
 * hit, 0 for the screen, 1 for a filled dot.
 */
#include "TriangulationScene.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/camera/calOcam.h"
#include "core/database/DbSqlite3.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

using amath::Avec3;

namespace {

// References, because the poses are defined in another source file and may not be initialised yet
// when this file's constants are; a copy taken then could be empty.
const ScenePose& kLeft = TriangulationScene::kLeft;
const ScenePose& kRight = TriangulationScene::kRight;
// Tarvik views of the same screen from elsewhere; the last one from behind it.
const ScenePose kTarvikA { { -300.0, -900.0, 400.0 }, { 3.0, -4.0, 0.0 } };
const ScenePose kTarvikB { { 700.0, -300.0, -200.0 }, { -10.0, 2.0, 1.0 } };
// Stands at y = 7000, 4000 mm beyond the screen at y = 3000, and is turned by 180 degrees to look
// back at it.
const ScenePose kBehind { { 0.0, 7000.0, 0.0 }, { 180.0, 0.0, 0.0 } };

// Projectors 0, 2 and 5 side by side, overlapping, each an 8 x 5 grid.
class Generate3dTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.ready());
        // Has to come before storeDots, since lens() gives the model of the camera added last.
        scene.addTwoViews(-0.05);
        for (const SceneProjector& p : projectors)
            for (const auto& entry : scene.storeDots(p, 8, 5, { { 0, kLeft }, { 1, kRight } }, lens()))
                truth[p.number].insert(entry);
        // Cleared so that a test can see whether the calculation sets it.
        scene.project.resultsUpToDate = false;
    }
    const calCV& lens() const { return scene.lens(); }
    // The grid's interior dots (strictly inside the projector's own mesh).
    static bool interior(unsigned long code)
    {
        // The first digit of a code is the projector number plus one, so projector 2's codes start
        // with 3. The loops then leave out the outer rows 0 and 4 and columns 0 and 7, which
        // leaves 3 x 6 = 18 of the 40 dots. Dots on the rim lie on the edge of the mesh, where
        // rounding decides between hit and miss.
        const std::string digits = std::to_string(code);
        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 6; ++column)
                if (TriangulationScene::code(int(digits[0] - '1'), row, column) == code)
                    return true;
        return false;
    }
    // Stores the Tarvik pose and, as Tarvik sightings of each projector, the pixels of its chosen dots.
    void seeTarvik(int position, const ScenePose& pose, bool (*choose)(unsigned long) = interior,
        const char* serial = "7031")
    {
        // The serial goes into the pose alone; the pixels below come from lens() in any case, so a
        // position can be given a camera that does not exist.
        scene.storePose(position, pose, serial, true);
        for (const auto& [number, dots] : truth) {
            std::vector<unsigned long> codes;
            std::vector<cv::Vec2d> pixels;
            for (const auto& [code, world] : dots)
                if (choose(code)) {
                    codes.push_back(code);
                    pixels.push_back(TriangulationScene::pixelOf(lens(), pose, world));
                }
            // Codes and pixels are parallel lists: the pixel at an index is the sighting of the
            // code at the same index.
            scene.project.database->setTarvikPoints(number, position, codes, pixels);
        }
    }
    struct Stored
    {
        std::vector<unsigned long> codes;
        std::vector<Avec3<double>> points;
        std::vector<double> errors;
    };
    Stored tarvikCoords(int number)
    {
        Stored s;
        scene.project.database->getTarvikCoords(number, s.codes, s.points, s.errors, false);
        return s;
    }

    TriangulationScene scene { { 0, 2, 5 } };
    // At 3000 mm, 25 degrees to each side reach 3000 · tan 25° ≈ 1399 mm. The frusta thus cover x
    // from about -2299 to 499, -1399 to 1399 and -499 to 2299, and 860 mm up and down.
    std::vector<SceneProjector> projectors { { 0, { { -900.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } } },
        { 2, { { 0.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } } }, { 5, { { 900.0, 0.0, 0.0 }, { 0.0, 0.0, 0.0 } } } };
    // World point of each stored dot, by projector number and then by code; the expected values of
    // both fixtures are looked up here.
    std::map<int, std::map<unsigned long, Avec3<double>>> truth;
};

TEST_F(Generate3dTest, StoresCoordinatesAndMeshesUnderTheProjectorNumbers)
{
    // A stale mesh of a projector whose dots are gone must not survive.
    scene.project.database->deleteProjFromTable("gray", 5);
    scene.project.database->setTriangles(5, { amath::Svec3<unsigned long>(1, 2, 3) },
        { Avec3<double>(0, 0, 0) }, { Avec3<double>(1, 0, 0) }, { Avec3<double>(0, 0, 1) });
    // After the preparations, so that the flag found set later comes from generate3d.
    scene.project.setModified(false);
    // Filled beforehand to show that a successful run leaves the caller's text alone.
    QString error = QStringLiteral("untouched");
    ASSERT_TRUE(scene.worker.generate3d(&error));
    EXPECT_EQ(error, QStringLiteral("untouched"));
    EXPECT_TRUE(scene.project.resultsUpToDate);
    EXPECT_TRUE(scene.project.isModified());
    for (const int number : { 0, 2 }) {
        std::vector<unsigned long> codes;
        std::vector<Avec3<double>> points;
        std::vector<std::string> names;
        scene.project.database->getCoords(number, codes, points, names, false);
        EXPECT_EQ(codes.size(), truth[number].size());
        // at() throws for a code that was never stored, so an invented dot fails the test too.
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_LT((points[i] - truth[number].at(codes[i])).length(), 0.05);
        std::vector<amath::Svec3<unsigned long>> corners;
        std::vector<Triangle> triangles;
        scene.project.database->getTriangles(number, corners, triangles);
        // An 8 x 5 grid makes 7 x 4 cells of two triangles each.
        EXPECT_EQ(triangles.size(), 56u) << number;
    }
    std::vector<amath::Svec3<unsigned long>> corners;
    std::vector<Triangle> triangles;
    scene.project.database->getTriangles(5, corners, triangles);
    // Projector 5 had a triangle before the run and no dots, so an empty mesh shows that the old
    // one was cleared and not just skipped.
    EXPECT_TRUE(triangles.empty());
}

// Passes generateProjector3d a function that drops dots between triangulation and storing. Both
// the coordinates and the mesh must then know just the dots that were kept.
TEST_F(Generate3dTest, ARefinementThinsTheCoordinatesBeforeTheMesh)
{
    // Gets the three parallel lists by reference and has to shorten them together, or codes,
    // points and residuals would no longer match.
    const auto keepLeftHalf = [](std::vector<unsigned long>& codes, std::vector<Avec3<double>>& points,
                                  std::vector<double>& residuals) {
        std::vector<unsigned long> c;
        std::vector<Avec3<double>> p;
        std::vector<double> r;
        for (size_t i = 0; i < codes.size(); ++i)
            if (points[i].x < -900.0) {
                c.push_back(codes[i]);
                p.push_back(points[i]);
                r.push_back(residuals[i]);
            }
        codes.swap(c);
        points.swap(p);
        residuals.swap(r);
    };
    scene.worker.generateProjector3d(0, keepLeftHalf);
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    std::vector<std::string> names;
    scene.project.database->getCoords(0, codes, points, names, false);
    // Four of the eight columns lie left of the projector.
    EXPECT_EQ(codes.size(), 20u);
    std::vector<amath::Svec3<unsigned long>> corners;
    std::vector<Triangle> triangles;
    scene.project.database->getTriangles(0, corners, triangles);
    // The 4 columns and 5 rows left make 3 x 4 cells of two triangles each.
    EXPECT_EQ(triangles.size(), 24u);
    // The largest x of the three corners bounds the whole triangle, so no triangle reaches into
    // the removed half.
    for (const Triangle& t : triangles)
        EXPECT_LT(std::max({ t.p0x, t.p1x, t.p2x }), -900.0);
}

TEST_F(Generate3dTest, WithoutSelectedCameraNothingIsComputed)
{
    // A serial that no camera in the project carries, so the lookup of the selected camera finds
    // nothing.
    scene.project.selectedCamera = QStringLiteral("elsewhere");
    QString error;
    MessageCatcher messages;
    EXPECT_FALSE(scene.worker.generate3d(&error));
    EXPECT_EQ(error, QStringLiteral("No selected camera: 3D generation not run."));
    // The text handed back to the caller is also logged, and just once although there are three
    // projectors.
    EXPECT_EQ(messages.count(error), 1);
    EXPECT_FALSE(scene.project.resultsUpToDate);
    std::vector<unsigned long> codes;
    std::vector<Avec3<double>> points;
    std::vector<std::string> names;
    scene.project.database->getCoords(0, codes, points, names, false);
    EXPECT_TRUE(codes.empty());
}

// Adds the meshes of all three projectors, which the Tarvik rays are meant to hit, and clears the
// flag that this first calculation has set.
class TarvikTest : public Generate3dTest
{
protected:
    void SetUp() override
    {
        Generate3dTest::SetUp();
        ASSERT_TRUE(scene.worker.generate3d());
        scene.project.resultsUpToDate = false;
    }
    // The angle between a camera's ray to a screen point and the screen normal facing that camera.
    static double angleFrom(const ScenePose& pose, const Avec3<double>& world)
    {
        // The screen is a plane of constant y, so its normal is the y axis and the cosine is |d.y|
        // / |d|. The absolute value makes it work from either side. The result is in radians: d =
        // (3000, 3000, 0) gives 45 degrees, or 0.785.
        const Avec3<double> d = world - pose.position;
        return std::acos(std::abs(d.y) / d.length());
    }
    // The image weight of a pixel of the 1920 x 1080 camera.
    double weightOf(const ScenePose& pose, const Avec3<double>& world) const
    {
        const cv::Vec2d p = TriangulationScene::pixelOf(lens(), pose, world);
        // u and v run from 0 to 2 across the image, so u(2 - u) is 1 in the middle and 0 at the
        // border. The centre pixel weighs 1; the pixel (480, 540) has u = 0.5 and weighs 0.75.
        const double u = 2.0 * p[0] / 1920.0, v = 2.0 * p[1] / 1080.0;
        return u * (2 - u) * v * (2 - v);
    }
};

// Both views see the same dots, so their hits agree and the point is the same in every mode. The
// modes show in the error, as the two views meet the screen at different angles.
TEST_F(TarvikTest, ModesCombineTheMeshHitsOfBothViews)
{
    // Position 10 counts as the first view and 11 as the last, which fixes ea and eb in the table
    // below.
    seeTarvik(10, kTarvikA);
    seeTarvik(11, kTarvikB);
    struct Case
    {
        int mode;
        const char* name;
        double (*combine)(double ea, double eb, double wa, double wb);
    } cases[] = {
        { 0, "first", [](double ea, double, double, double) { return ea; } },
        { 1, "last", [](double, double eb, double, double) { return eb; } },
        { 2, "mean", [](double ea, double eb, double, double) { return (ea + eb) / 2; } },
        { 3, "smallest", [](double ea, double eb, double, double) { return std::min(ea, eb); } },
        { 4, "image weight",
            [](double ea, double eb, double wa, double wb) { return (wa * ea + wb * eb) / (wa + wb); } },
        { 5, "error weight",
            [](double ea, double eb, double, double) {
                // A flatter hit counts less. With ea = 0.1 and eb = 0.3 the weights are 0.909 and
                // 0.769, which gives 0.192 instead of the plain mean 0.2.
                const double qa = 1 / (1 + ea), qb = 1 / (1 + eb);
                return (qa * ea + qb * eb) / (qa + qb);
            } },
        { 6, "both",
            [](double ea, double eb, double wa, double wb) {
                // The product of both weights: with wa = 1, wb = 0.5, ea = 0.1 and eb = 0.3 they
                // are 0.909 and 0.385, which gives 0.159.
                const double qa = wa / (1 + ea), qb = wb / (1 + eb);
                return (qa * ea + qb * eb) / (qa + qb);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.project.Mode = c.mode;
        QString error;
        ASSERT_TRUE(scene.worker.calcTarvik(&error));
        EXPECT_TRUE(scene.project.resultsUpToDate);
        for (const auto& [number, dots] : truth) {
            const Stored s = tarvikCoords(number);
            // The 18 interior dots, in each round again: a run replaces the results of the
            // previous mode instead of adding to them.
            ASSERT_EQ(s.codes.size(), 18u) << number;
            for (size_t i = 0; i < s.codes.size(); ++i) {
                const Avec3<double>& world = dots.at(s.codes[i]);
                EXPECT_LT((s.points[i] - world).length(), 0.05);
                const double expected = c.combine(angleFrom(kTarvikA, world), angleFrom(kTarvikB, world),
                    weightOf(kTarvikA, world), weightOf(kTarvikB, world));
                // Stored with six digits, on facets tilted by the triangulation's own noise.
                EXPECT_NEAR(s.errors[i], expected, 2e-4) << s.codes[i];
            }
        }
    }
}

TEST_F(TarvikTest, MissedOwnMeshTriesTheNextProjectorsThenTheScreen)
{
    // Projector 0's corner code, seen where only projector 2's mesh (and the screen) lie.
    const Avec3<double> onTwo = truth[2].at(TriangulationScene::code(2, 2, 4));
    // At z = 2500 this lies far above the 860 mm that the projectors reach, but still on the
    // screen, which ends at 3000.
    const Avec3<double> offMeshes(0.0, 3000.0, 2500.0);
    const unsigned long own = TriangulationScene::code(0, 0, 0);
    const unsigned long other = TriangulationScene::code(0, 4, 7);
    scene.storePose(10, kTarvikA, "7031", true);
    const cv::Vec2d a = TriangulationScene::pixelOf(lens(), kTarvikA, onTwo);
    const cv::Vec2d b = TriangulationScene::pixelOf(lens(), kTarvikA, offMeshes);
    // The code says under which name a point is stored, while its place comes from the pixel
    // alone. That allows codes of projector 0 to be seen at places of the test's choice.
    scene.project.database->setTarvikPoints(0, 10, { own, other }, { a, b });
    scene.project.Mode = 0;

    // The count follows from the two places: the first lies on a mesh and on the screen, the
    // second on the screen alone. Meshes only therefore yields 1 point and the screen alone yields
    // 2.
    struct Case
    {
        const char* name;
        bool projection, screen;
        size_t count;
    } cases[] = { { "meshes and screen", true, true, 2 }, { "meshes only", true, false, 1 },
        { "screen only", false, true, 2 }, { "neither", false, false, 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.project.Projection = c.projection;
        scene.project.Screen = c.screen;
        ASSERT_TRUE(scene.worker.calcTarvik());
        const Stored s = tarvikCoords(0);
        ASSERT_EQ(s.codes.size(), c.count);
        if (c.count == 0)
            continue;
        EXPECT_EQ(s.codes[0], own);
        EXPECT_LT((s.points[0] - onTwo).length(), 0.05);
        // Tells the two ways apart at the same place: a mesh hit carries its angle, while a point
        // from the screen carries 0.
        EXPECT_NEAR(s.errors[0], c.projection ? angleFrom(kTarvikA, onTwo) : 0.0, 2e-4);
        if (c.count == 2) {
            // The Tarvik table keeps six significant digits.
            EXPECT_LT((s.points[1] - offMeshes).length(), 0.02);
            EXPECT_EQ(s.errors[1], 0.0);
        }
    }
}

TEST_F(TarvikTest, BackSideHitsAreSkipped)
{
    seeTarvik(12, kBehind);
    scene.project.Mode = 0;
    // Without the screen to fall back on, a skipped mesh hit leaves the dot without any result.
    scene.project.Screen = false;
    ASSERT_TRUE(scene.worker.calcTarvik());
    EXPECT_TRUE(tarvikCoords(2).codes.empty());
    // The screen itself is accepted from behind, so all dots return, with the error 0 that marks a
    // screen hit.
    scene.project.Screen = true;
    ASSERT_TRUE(scene.worker.calcTarvik());
    const Stored s = tarvikCoords(2);
    ASSERT_EQ(s.codes.size(), 18u);
    for (size_t i = 0; i < s.codes.size(); ++i) {
        EXPECT_LT((s.points[i] - truth[2].at(s.codes[i])).length(), 0.05);
        EXPECT_EQ(s.errors[i], 0.0);
    }
}

// Limits the lens to a circle around the image centre. A sighting outside it is not followed to
// the meshes but is still placed on the screen, so all 18 dots remain and the error shows which
// way each one took.
TEST_F(TarvikTest, ConfidenceIsTestedOnThePixel)
{
    auto strict = std::make_shared<calCV>(
        "c", "l", lens().camParam, pinholeParams(1400.0, 959.5, 539.5, -0.05, 0, 0, 0, 0, 0.3), "", "", "");
    strict->useConfidence = true;
    seeTarvik(10, kTarvikA);
    // Exchanged after the set-up has built the meshes, so these come from all sightings and the
    // limit affects the Tarvik step alone.
    scene.camera->setCalibration(strict);
    scene.project.Mode = 0;
    ASSERT_TRUE(scene.worker.calcTarvik());
    // The ratio 0.3 applies to half the image diagonal: 2203 · 0.3 / 2 ≈ 330 pixels.
    const double radius = std::hypot(1920.0, 1080.0) * 0.3 / 2.0;
    int onMesh = 0, onScreen = 0;
    for (const auto& [number, dots] : truth) {
        const Stored s = tarvikCoords(number);
        ASSERT_EQ(s.codes.size(), 18u);
        for (size_t i = 0; i < s.codes.size(); ++i) {
            const cv::Vec2d p = TriangulationScene::pixelOf(lens(), kTarvikA, dots.at(s.codes[i]));
            const bool inside = std::hypot(p[0] - 959.5, p[1] - 539.5) <= radius;
            EXPECT_EQ(s.errors[i] > 0.0, inside) << s.codes[i];
            (inside ? onMesh : onScreen) += 1;
        }
    }
    // Dots have to fall on both sides of the circle, otherwise the comparison above would prove
    // little.
    EXPECT_GT(onMesh, 0);
    EXPECT_GT(onScreen, 0);
}

TEST_F(TarvikTest, APoseWithoutProjectCameraIsSkippedWithOneWarning)
{
    seeTarvik(10, kTarvikA);
    seeTarvik(11, kTarvikB, interior, "nobody");
    // In the mean of mode 2 a second view would shift the error, so the plain angle of the first
    // view proves that position 11 took no part.
    scene.project.Mode = 2;
    MessageCatcher messages;
    ASSERT_TRUE(scene.worker.calcTarvik());
    // Once per calculation of each projector.
    EXPECT_EQ(messages.count(QStringLiteral("Tarvik position 11 has no camera model")), 3);
    for (const auto& [number, dots] : truth) {
        const Stored s = tarvikCoords(number);
        ASSERT_EQ(s.codes.size(), 18u);
        for (size_t i = 0; i < s.codes.size(); ++i)
            EXPECT_NEAR(s.errors[i], angleFrom(kTarvikA, dots.at(s.codes[i])), 2e-4);
    }
}

TEST_F(TarvikTest, FillAddsTheUnseenDotsWithErrorOne)
{
    seeTarvik(10, kTarvikA);
    scene.project.Mode = 0;
    scene.project.Fill = true;
    // The 18 seen dots keep their angle as error, and the 22 others of each grid of 40 are added,
    // marked by exactly 1.0.
    ASSERT_TRUE(scene.worker.calcTarvik());
    for (const auto& [number, dots] : truth) {
        const Stored s = tarvikCoords(number);
        ASSERT_EQ(s.codes.size(), dots.size()) << number;
        for (size_t i = 0; i < s.codes.size(); ++i) {
            EXPECT_EQ(s.errors[i] == 1.0, !interior(s.codes[i]));
            EXPECT_LT((s.points[i] - dots.at(s.codes[i])).length(), 0.1);
        }
    }
}

TEST_F(TarvikTest, ModeOutsideTheTableComputesNothing)
{
    seeTarvik(10, kTarvikA);
    scene.project.Mode = 0;
    // A valid run first, so that there are results which the refused runs could damage.
    ASSERT_TRUE(scene.worker.calcTarvik());
    const Stored before = tarvikCoords(2);
    scene.project.resultsUpToDate = false;
    // The nearest values outside the range at either end.
    for (const int mode : { -1, 7 }) {
        scene.project.Mode = mode;
        QString error;
        EXPECT_FALSE(scene.worker.calcTarvik(&error));
        EXPECT_EQ(error, QStringLiteral("Tarvik Mode %1 is not 0 to 6.").arg(mode));
        EXPECT_FALSE(scene.project.resultsUpToDate);
        EXPECT_EQ(tarvikCoords(2).codes, before.codes);
    }
}

TEST(TarvikWeights, OmnidirectionalSightingsWeighTowardsTheImageCentre)
{
    // One dot seen near the centre of one fisheye view and well off the centre of another, the two
    // sightings meeting the screen apart, so their weights show in the merged point.
    const cv::Vec2d nearCentre(1000.0, 560.0), offCentre(1300.0, 380.0);
    const unsigned long code = TriangulationScene::code(0, 1, 1);
    struct Case
    {
        const char* name;
        double confidence;
    } cases[] = { { "whole image", 0.0 }, { "confidence 1", 1.0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each lens, so no pose or sighting of the previous case is left over.
        TriangulationScene scene { { 0 } };
        ASSERT_TRUE(scene.ready());
        const std::shared_ptr<calOcam> model = TriangulationScene::fisheyeLens(c.confidence);
        scene.addCamera("fish", model);
        // Stores the sighting for calcTarvik and also returns where it meets the screen by itself.
        // These single points are what the merged point is later compared with.
        const auto located = [&](int position, const ScenePose& pose, const cv::Vec2d& pixel) {
            scene.storePose(position, pose, "fish", true);
            scene.project.database->setTarvikPoints(0, position, { code }, { pixel });
            // The same pose among the ordinary ones places the sighting alone on the screen.
            scene.storePose(position, pose, "fish", false);
            double x = pixel[0], y = pixel[1];
            // Converts x and y in place: the database takes pixels, while the triangulation takes
            // image coordinates.
            model->pixel2Image(x, y);
            Avec3<double> hit;
            double residual = -1.0;
            EXPECT_TRUE(scene.project.generateCoordBundleTriangulation(
                { position }, { amath::Avec2<double>(x, y) }, hit, residual, 0, 250.0));
            return hit;
        };
        const Avec3<double> a = located(10, kTarvikA, nearCentre);
        const Avec3<double> b = located(11, kTarvikB, offCentre);
        const auto merged = [&](int mode) {
            scene.project.Mode = mode;
            EXPECT_TRUE(scene.worker.calcTarvik());
            std::vector<unsigned long> codes;
            std::vector<Avec3<double>> points;
            std::vector<double> errors;
            scene.project.database->getTarvikCoords(0, codes, points, errors, false);
            EXPECT_EQ(codes, std::vector<unsigned long> { code });
            // An empty result gives a zero point, so the test reports a failed comparison instead
            // of reading past the end.
            return points.empty() ? Avec3<double>() : points[0];
        };
        // The border weight as for a pinhole, times a falloff from 1 at the centre to 0 at the
        // confidence radius. A ratio of 0 means no limit and would also divide by zero. The two
        // pixels weigh 0.997 and 0.798 without the falloff, and 0.956 and 0.526 with it.
        const auto weight = [&](const cv::Vec2d& p) {
            const double u = 2.0 * p[0] / 1920.0, v = 2.0 * p[1] / 1080.0;
            const double falloff = c.confidence == 0.0
                ? 1.0
                : 1.0 - std::hypot(p[0] - 960.0, p[1] - 540.0) / (std::hypot(960.0, 540.0) * c.confidence);
            return u * (2 - u) * v * (2 - v) * falloff;
        };
        const double wa = weight(nearCentre), wb = weight(offCentre);
        const Avec3<double> weighted = merged(4);
        // The Tarvik table keeps six significant digits.
        EXPECT_LT((weighted - (a * wa + b * wb) / (wa + wb)).length(), 0.02);
        EXPECT_LT((merged(2) - (a + b) / 2.0).length(), 0.02);
        // Makes sure that the weights matter at all. Even without the falloff they move the point
        // from the middle by about 5.5 % of the distance between a and b, far more than the
        // tolerance of 0.02.
        EXPECT_GT((weighted - (a + b) / 2.0).length(), 50.0);
    }
}

} // namespace
