/*
 * Checks the functions that carry the results of the screen tools into a Mapping: imported points,
 * a fitted shape, the assistant's sizes, a fitting result and the point clouds collected from a
 * project. Several tests first give a screen a transform with values of its own, run one function
 * and then read which parts it replaced and which it left. The screen type decides both the fields
 * that are written and the parts of the transform that are taken. The last test builds a project
 * with a database and a scan file, and checks which source is used for each projector.
 */
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/workflow/TriangulationScene.h"
#include "ui/mainwindow/ScreenFromFit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <optional>

using amath::Avec3;

namespace {

std::vector<Avec3<double>> someParts(int count)
{
    std::vector<Avec3<double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(i, 2.0 * i, -i);
    return points;
}

amath::Ctransform3D turnedScaledTransform()
{
    amath::Ctransform3D t;
    // Every value differs from the one giveOwnTransform() sets, so a value read afterwards tells
    // which of the two transforms it came from.
    t.setPos(10.0, 20.0, 30.0);
    t.setHeading(15.0);
    t.setPitch(-5.0);
    t.setBank(2.0);
    t.setScale(3.0, 3.0, 3.0);
    t.setPivot(7.0, 8.0, 9.0);
    return t;
}

// A screen whose transform has a pivot and scale of its own, to see which parts a tool replaces.
void giveOwnTransform(Mapping& screen)
{
    screen.transform.setPos(-1.0, -2.0, -3.0);
    screen.transform.setHeading(40.0);
    screen.transform.setPitch(4.0);
    screen.transform.setBank(-4.0);
    screen.transform.setScale(0.5, 0.5, 0.5);
    screen.transform.setPivot(1.0, 1.0, 1.0);
}

// Where a projector pixel meets a wavy surface in front of it: depth that varies fixes the zoom.
Avec3<double> onRelief(const SceneProjector& projector, double px, double py)
{
    const Avec3<double>& origin = projector.pose.position;
    const Avec3<double> d = (TriangulationScene::planePoint(projector, px, py) - origin).normalized();
    // The distance along the ray stays between 1900 and 4100, so the point is well in front of the
    // projector; pixel (0, 0) gives 3000 + 0 + 500 = 3500.
    return origin + d * (3000.0 + 600.0 * std::sin(px / 250.0) + 500.0 * std::cos(py / 180.0));
}

} // namespace

TEST(ScreenFromFitTest, ImportedPointsTakeTheCodesAfterTheLargestAndAtMostAHundred)
{
    struct Case
    {
        const char* name;
        std::vector<int> codes; // of the list before
        int count; // points imported
        std::optional<int> firstCode; // none: refused
    };
    // New codes follow the largest code, not the last one: 7, 1005, 3 continues at 1006. An empty
    // list starts at 0. The limit of 100 counts the imported points alone, so one old point plus a
    // hundred new ones is accepted, with codes 5 to 104.
    const Case cases[] = {
        { "to an empty list", {}, 3, 0 },
        { "after 1005", { 7, 1005, 3 }, 2, 1006 },
        { "exactly a hundred", { 4 }, 100, 5 },
        { "a hundred and one", { 4 }, 101, std::nullopt },
        { "none", { 4 }, 0, std::nullopt },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::vector<TcontrolPoint> list;
        for (int code : entry.codes) {
            TcontrolPoint p;
            p.code = code;
            p.name = "kept";
            // Set on the old points so that they can be told apart from the new ones, which must
            // come out with the flag off.
            p.newPoint = true;
            list.push_back(p);
        }
        const std::vector<TcontrolPoint> before = list;
        const std::vector<Avec3<double>> points = someParts(entry.count);
        EXPECT_EQ(appendImportedPoints(list, points), entry.firstCode.has_value());
        if (!entry.firstCode) {
            // A refusal adds nothing, not even the first hundred of 101 points.
            EXPECT_EQ(list.size(), before.size());
            continue;
        }
        ASSERT_EQ(list.size(), before.size() + points.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(list[i].code, before[i].code);
            EXPECT_TRUE(list[i].newPoint);
        }
        for (size_t i = 0; i < points.size(); ++i) {
            const TcontrolPoint& added = list[before.size() + i];
            EXPECT_EQ(added.code, *entry.firstCode + int(i));
            EXPECT_EQ(Avec3<double>(added.x, added.y, added.z), points[i]);
            EXPECT_FALSE(added.newPoint);
            EXPECT_TRUE(added.name.empty());
        }
    }
    EXPECT_EQ(importPointsTitle(), QStringLiteral("Import Points"));
    EXPECT_EQ(importPointsWarning(),
        QStringLiteral("Too many or no points selected. Please select up to 100 points."));
}

TEST(ScreenFromFitTest, EachFittingTypeSetsItsScreenTypeShapeAndPoseParts)
{
    // Values for all four shapes are filled in at once, so each case below just switches
    // fittingType, and a mix-up between shapes would show as a wrong number.
    FittedShape shape;
    shape.shapeTransform = turnedScaledTransform();
    shape.planeXMin = -300;
    shape.planeXMax = 400;
    shape.planeZMin = -50;
    shape.planeZMax = 900;
    shape.cylinderRadius = 2500;
    shape.cylinderHeightMin = -100;
    shape.cylinderHeightMax = 1900;
    shape.cylinderHeadingMin = -70;
    shape.cylinderHeadingMax = 80;
    shape.sphereRadius = 4000;
    shape.spherePitchMin = -20;
    shape.spherePitchMax = 60;
    shape.sphereHeadingMin = -110;
    shape.sphereHeadingMax = 100;
    shape.mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    shape.mesh.indices = { 0, 1, 2 };

    struct Case
    {
        int fittingType;
        int screenType;
        bool scaleTaken;
    };
    // The third value tells whether the fitted scale is taken. The plane keeps the screen's own
    // 0.5, while the other three take 3. The pivot of the fitted transform is not taken in any of
    // the four cases.
    for (const Case& entry : { Case { FittedShape::Plane, Mapping::Orthographic, false },
             Case { FittedShape::Cylinder, Mapping::Cylindrical, true },
             Case { FittedShape::Sphere, Mapping::SphericalLongLat, true },
             Case { FittedShape::Mesh, Mapping::ReferenceMesh, true } }) {
        SCOPED_TRACE(entry.fittingType);
        Mapping screen;
        giveOwnTransform(screen);
        shape.fittingType = entry.fittingType;
        QSignalSpy changed(&screen, &Mapping::settingsChanged);
        ASSERT_TRUE(applyFittedShape(shape, screen));
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(screen.getMappingType(), entry.screenType);
        EXPECT_EQ(screen.transform.getPos(), Avec3<double>(10.0, 20.0, 30.0));
        EXPECT_EQ(screen.transform.getHeading(), 15.0);
        EXPECT_EQ(screen.transform.getPitch(), -5.0);
        EXPECT_EQ(screen.transform.getBank(), 2.0);
        EXPECT_EQ(screen.transform.getScale().x, entry.scaleTaken ? 3.0 : 0.5);
        EXPECT_EQ(screen.transform.getPivot(), Avec3<double>(1.0, 1.0, 1.0));
        switch (entry.fittingType) {
        case FittedShape::Plane:
            EXPECT_EQ(screen.plane.width.min, -300);
            EXPECT_EQ(screen.plane.width.max, 400);
            EXPECT_EQ(screen.plane.height.min, -50);
            EXPECT_EQ(screen.plane.height.max, 900);
            EXPECT_EQ(screen.plane.distance, 0.0);
            break;
        case FittedShape::Cylinder:
            EXPECT_EQ(screen.cylinder.radius, 2500);
            EXPECT_EQ(screen.cylinder.height.min, -100);
            EXPECT_EQ(screen.cylinder.height.max, 1900);
            EXPECT_EQ(screen.cylinder.headingMin, -70);
            EXPECT_EQ(screen.cylinder.headingMax, 80);
            break;
        case FittedShape::Sphere:
            // The screen becomes SphericalLongLat, but the radius and the lower pitch are written
            // to the other sphere's settings as well.
            EXPECT_EQ(screen.sphereLongLat.radius, 4000);
            EXPECT_EQ(screen.sphere.radius, 4000);
            EXPECT_EQ(screen.sphere.pitchMin, -20);
            EXPECT_EQ(screen.sphereLongLat.pitchMin, -20);
            EXPECT_EQ(screen.sphereLongLat.pitchMax, 60);
            EXPECT_EQ(screen.sphereLongLat.headingMin, -110);
            EXPECT_EQ(screen.sphereLongLat.headingMax, 100);
            break;
        case FittedShape::Mesh:
            EXPECT_EQ(screen.referenceMesh.coords.size(), 3u);
            EXPECT_EQ(screen.referenceMesh.indices, shape.mesh.indices);
            break;
        }
    }
    Mapping untouched;
    // A number outside the four shapes is refused, and type and position keep the values of a new
    // Mapping.
    shape.fittingType = 4;
    EXPECT_FALSE(applyFittedShape(shape, untouched));
    EXPECT_EQ(untouched.getMappingType(), Mapping::Orthographic);
    EXPECT_EQ(untouched.transform.getPos(), Avec3<double>(0.0, 0.0, 0.0));
}

TEST(ScreenFromFitTest, AnAddedPlaneScreenKeepsTheScaleOfANewScreen)
{
    SorelProjectBase project;
    Mapping* screen = project.addScreen(0);
    ASSERT_TRUE(screen);
    // Read before the fit is applied, so the test holds whatever scale the project gives a new
    // screen; the fitted scale of 3 must not replace it.
    const Avec3<double> newScale = screen->transform.getScale();
    FittedShape shape;
    shape.fittingType = FittedShape::Plane;
    shape.shapeTransform = turnedScaledTransform();
    ASSERT_TRUE(applyFittedShape(shape, *screen));
    EXPECT_EQ(screen->getMappingType(), Mapping::Orthographic);
    EXPECT_EQ(screen->transform.getScale(), newScale);
}

TEST(ScreenFromFitTest, TheAssistantReadsAndWritesTheCharacteristicSizes)
{
    // Types 1 to 5 are supported, but three of them are offered for choice. Types 3 and 5 have no
    // entry of their own and preselect -1.
    for (int type = -1; type <= 7; ++type)
        EXPECT_EQ(assistantSupports(type), type >= 1 && type <= 5) << type;
    EXPECT_EQ(assistantTypes(), (std::vector<int> { 1, 2, 4 }));
    const std::pair<int, int> preselected[] = { { 1, 1 }, { 2, 2 }, { 3, -1 }, { 4, 4 }, { 5, -1 } };
    for (const auto& [type, shown] : preselected)
        EXPECT_EQ(assistantPreselection(type), shown) << type;
    EXPECT_EQ(screenAssistantTitle(), QStringLiteral("Screen Assistant"));
    EXPECT_EQ(screenAssistantWarning(), QStringLiteral("The current screen typ is not supported."));

    Mapping screen;
    // The ranges are off centre, so that a size can be told from an end value and the centring on
    // the way back is visible.
    screen.plane.width = { -300, 500 };
    screen.plane.height = { 100, 1300 };
    screen.cylinder.radius = 3000;
    screen.cylinder.height = { 500, 2500 };
    screen.cylinder.headingMin = -60;
    screen.cylinder.headingMax = 90;
    screen.sphere.radius = 1800;
    screen.sphere.pitchMin = -15;
    screen.sphereLongLat.radius = 2200;
    screen.sphereLongLat.pitchMin = -10;
    screen.sphereLongLat.pitchMax = 45;
    screen.sphereLongLat.headingMin = -100;
    screen.sphereLongLat.headingMax = 120;
    screen.transform.setPos(5, 6, 700);
    // Sizes are differences of the ends: width 500 - (-300) = 800, cylinder angle 90 - (-60) =
    // 150, sphere heading 120 - (-100) = 220. The dome values come from `sphere`, the sphere
    // values from `sphereLongLat`, and both z positions from the transform.
    const AssistantValues v = assistantValues(screen);
    EXPECT_EQ(v.plane_width, 800);
    EXPECT_EQ(v.plane_height, 1200);
    EXPECT_EQ(v.plane_bottom, 100);
    EXPECT_EQ(v.cylinder_radius, 3000);
    EXPECT_EQ(v.cylinder_height, 2000);
    EXPECT_EQ(v.cylinder_bottom, 500);
    EXPECT_EQ(v.cylinder_angle, 150);
    EXPECT_EQ(v.dome_radius, 1800);
    EXPECT_EQ(v.dome_pitchMin, -15);
    EXPECT_EQ(v.dome_posZ, 700);
    EXPECT_EQ(v.sphere_radius, 2200);
    EXPECT_EQ(v.sphere_pitchMin, -10);
    EXPECT_EQ(v.sphere_pitchMax, 45);
    EXPECT_EQ(v.sphere_heading, 220);
    EXPECT_EQ(v.sphere_posZ, 700);

    for (const int type : { 1, 2, 4 }) {
        SCOPED_TRACE(type);
        Mapping target;
        giveOwnTransform(target);
        QSignalSpy changed(&target, &Mapping::settingsChanged);
        // Widths and headings are spread evenly about 0: 800 becomes -400 to 400, 150 becomes -75
        // to 75 and 220 becomes -110 to 110. Heights start at the stored bottom: 100 + 1200 =
        // 1300. A screen that was off centre therefore does not come back as it was.
        ASSERT_TRUE(applyAssistantValues(type, v, target));
        EXPECT_GE(changed.count(), 1);
        EXPECT_EQ(target.getMappingType(), type);
        // The transform is reset completely, pivot and scale included; of the three types, 4 alone
        // takes the z of 700 from the values.
        EXPECT_EQ(target.transform.getPos(), Avec3<double>(0.0, 0.0, type == 4 ? 700.0 : 0.0));
        EXPECT_EQ(target.transform.getPivot(), Avec3<double>(0.0, 0.0, 0.0));
        EXPECT_EQ(target.transform.getScale(), Avec3<double>(1.0, 1.0, 1.0));
        EXPECT_EQ(target.transform.getHeading(), 0.0);
        EXPECT_EQ(target.transform.getPitch(), 0.0);
        EXPECT_EQ(target.transform.getBank(), 0.0);
        if (type == 1) {
            EXPECT_EQ(target.plane.height.min, 100);
            EXPECT_EQ(target.plane.height.max, 1300);
            EXPECT_EQ(target.plane.width.min, -400);
            EXPECT_EQ(target.plane.width.max, 400);
            EXPECT_EQ(target.plane.distance, 0.0);
        } else if (type == 2) {
            EXPECT_EQ(target.cylinder.radius, 3000);
            EXPECT_EQ(target.cylinder.height.min, 500);
            EXPECT_EQ(target.cylinder.height.max, 2500);
            EXPECT_EQ(target.cylinder.headingMin, -75);
            EXPECT_EQ(target.cylinder.headingMax, 75);
        } else {
            EXPECT_EQ(target.sphereLongLat.radius, 2200);
            EXPECT_EQ(target.sphereLongLat.pitchMin, -10);
            EXPECT_EQ(target.sphereLongLat.pitchMax, 45);
            EXPECT_EQ(target.sphereLongLat.headingMin, -110);
            EXPECT_EQ(target.sphereLongLat.headingMax, 110);
        }
    }
    // The dome page is shown but not offered: without a type nothing changes.
    for (const int type : { -1, 3, 5 }) {
        Mapping target;
        // A type other than the default, so that a fall back to the default would be noticed too.
        target.setMappingType(Mapping::SphericalPolar);
        giveOwnTransform(target);
        EXPECT_FALSE(applyAssistantValues(type, v, target)) << type;
        EXPECT_EQ(target.getMappingType(), Mapping::SphericalPolar);
        EXPECT_EQ(target.transform.getScale(), Avec3<double>(0.5, 0.5, 0.5));
    }
}

TEST(ScreenFromFitTest, TheFittingPresetsFromTheScreenAndWritesBackByItsType)
{
    // Values below 1 count as supported although they have no entry in the type list, where they
    // give index -1. The two sphere types 3 and 4 share index 2.
    for (int type = -1; type <= 7; ++type)
        EXPECT_EQ(fittingSupports(type), type < 5) << type;
    const std::pair<int, int> indices[] = { { -1, -1 }, { 0, -1 }, { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 2 } };
    for (const auto& [type, index] : indices)
        EXPECT_EQ(fittingTypeIndex(type), index) << type;
    EXPECT_EQ(screenFittingTitle(), QStringLiteral("Screen Fitting"));
    EXPECT_EQ(screenFittingWarning(), QStringLiteral("Current Screentype not supported"));

    // A cylinder from 500 to 2500 presets a height of 2000 and comes back centred on 0.
    Mapping cylinder;
    cylinder.setMappingType(Mapping::Cylindrical);
    cylinder.cylinder.radius = 3100;
    cylinder.cylinder.height = { 500, 2500 };
    giveOwnTransform(cylinder);
    const FittingValues preset = fittingPreset(cylinder);
    EXPECT_TRUE(preset.presetTransform);
    EXPECT_EQ(preset.transform.getPos(), cylinder.transform.getPos());
    EXPECT_EQ(preset.transform.getHeading(), 40.0);
    EXPECT_EQ(preset.cylinderRadius, 3100);
    EXPECT_EQ(preset.cylinderHeight, 2000);
    // This object is reused for the plane, the spheres and the perspective screen below, so the
    // values set here also reach those calls.
    FittingValues fitted = preset;
    fitted.cylinderRadius = 3050;
    fitted.transform = turnedScaledTransform();
    applyFittingResult(fitted, cylinder);
    EXPECT_EQ(cylinder.cylinder.radius, 3050);
    // The height of 2000 is halved to each side of 0, so the old bottom at 500 is lost. Position
    // and turn come from the fit, while scale and pivot stay the screen's own.
    EXPECT_EQ(cylinder.cylinder.height.min, -1000);
    EXPECT_EQ(cylinder.cylinder.height.max, 1000);
    EXPECT_EQ(cylinder.transform.getPos(), Avec3<double>(10.0, 20.0, 30.0));
    EXPECT_EQ(cylinder.transform.getHeading(), 15.0);
    EXPECT_EQ(cylinder.transform.getScale().x, 0.5);
    EXPECT_EQ(cylinder.transform.getPivot(), Avec3<double>(1.0, 1.0, 1.0));

    // A plane gets fixed extents whatever the fit found; its transform is not preset.
    Mapping plane;
    // These sizes are unlike the fixed ones, so that their replacement shows: after the fit both
    // ranges are -1000 to 1000 and the distance is 0.
    plane.plane.width = { -5, 5 };
    plane.plane.height = { 0, 7 };
    plane.plane.distance = 1234;
    giveOwnTransform(plane);
    EXPECT_FALSE(fittingPreset(plane).presetTransform);
    applyFittingResult(fitted, plane);
    EXPECT_EQ(plane.plane.width.min, -1000);
    EXPECT_EQ(plane.plane.width.max, 1000);
    EXPECT_EQ(plane.plane.height.min, -1000);
    EXPECT_EQ(plane.plane.height.max, 1000);
    EXPECT_EQ(plane.plane.distance, 0.0);
    EXPECT_EQ(plane.transform.getBank(), 2.0);
    EXPECT_EQ(plane.transform.getScale().x, 0.5);

    // Spheres take position and scale; their turn and pivot stay.
    for (const int type : { 3, 4 }) {
        SCOPED_TRACE(type);
        Mapping sphere;
        sphere.setMappingType(type);
        (type == 3 ? sphere.sphere : sphere.sphereLongLat).radius = 1500;
        giveOwnTransform(sphere);
        EXPECT_EQ(fittingPreset(sphere).sphereRadius, 1500);
        fitted.sphereRadius = 1600;
        // The radius goes to the settings of the screen's own sphere type; the other one keeps the
        // 1000 it started with.
        applyFittingResult(fitted, sphere);
        EXPECT_EQ((type == 3 ? sphere.sphere : sphere.sphereLongLat).radius, 1600);
        EXPECT_EQ((type == 3 ? sphere.sphereLongLat : sphere.sphere).radius, 1000);
        EXPECT_EQ(sphere.transform.getPos(), Avec3<double>(10.0, 20.0, 30.0));
        EXPECT_EQ(sphere.transform.getScale().x, 3.0);
        EXPECT_EQ(sphere.transform.getHeading(), 40.0);
        EXPECT_EQ(sphere.transform.getPivot(), Avec3<double>(1.0, 1.0, 1.0));
    }

    // The perspective plane is not changed, but still announced.
    Mapping perspective;
    perspective.setMappingType(Mapping::Perspective);
    giveOwnTransform(perspective);
    // The spy is made after the setup, so it counts the signal of applyFittingResult() alone.
    QSignalSpy changed(&perspective, &Mapping::settingsChanged);
    applyFittingResult(fitted, perspective);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(perspective.transform.getPos(), Avec3<double>(-1.0, -2.0, -3.0));

    // The middle point is flagged newPoint and is left out; the other two keep their order.
    std::vector<TcontrolPoint> points(3);
    points[0].x = 1;
    points[1].x = 2;
    points[1].newPoint = true;
    points[2].x = 3;
    EXPECT_EQ(fittingPoints(points), (std::vector<Avec3<double>> { { 1, 0, 0 }, { 3, 0, 0 } }));
}

TEST(ScreenFromFitTest, ScansStandInForMeasuredPointsProjectorByNumber)
{
    // Projectors 3 and 7 in rows 0 and 1; only 7 has a scan.
    TriangulationScene scene({ 3, 7 });
    ASSERT_TRUE(scene.ready());
    // Square pixels: 25 degrees either side across, as many pixels per tangent up and down.
    const double vertical = std::atan(std::tan(25.0 * M_PI / 180.0) * 540.0 / 960.0) * 180.0 / M_PI;
    // The tangent of 25 degrees times 540 / 960 is about 0.262, which makes about 14.7 degrees up
    // and down.
    const SceneProjector left { 3, { { -800.0, 0.0, 100.0 }, { 5.0, 2.0, 0.0 } }, 25.0, 25.0, vertical,
        vertical };
    const SceneProjector right { 7, { { 900.0, 200.0, -50.0 }, { -6.0, -1.0, 1.0 } }, 25.0, 25.0, vertical,
        vertical };
    // Each projector gets pairs for a lattice of 12 by 8 pixels, the 96 points counted below. The
    // cache is refreshed once they are stored, ahead of collecting.
    for (const SceneProjector& p : { left, right })
        storeMeasuredPairs(*scene.project.database, p.number, pixelLattice(1920, 1080, 12, 8),
            [&p](double x, double y) { return onRelief(p, x, y); });
    scene.project.database->updateCoordsCache();
    // The file name carries the projector's number, 7, and not its row, 1. Numbers and rows differ
    // for both projectors, so using one for the other would miss this file.
    const QString scan = QDir(scene.project.getPath().body).filePath(QStringLiteral("scan3d_7.pcd"));
    {
        // The file holds one comment line and no points, and is still listed as a scan. The scope
        // closes it before the sources are collected.
        QFile file(scan);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("# .PCD v0.7\n");
    }

    const ScreenCloudSources sources = collectScreenSources(scene.project);
    ASSERT_EQ(sources.scanFiles, QStringList { scan });
    ASSERT_EQ(sources.scanPositions.size(), 1u);
    // The projector with the scan still needs its position, though its measured points are left
    // out.
    EXPECT_NEAR((sources.scanPositions[0] - right.pose.position).length(), 0.0, 0.2);
    ASSERT_EQ(sources.measured.size(), 1u);
    EXPECT_EQ(sources.measured[0].projector, 3);
    EXPECT_EQ(sources.measured[0].points.size(), 96u);
    EXPECT_NEAR((sources.measured[0].position - left.pose.position).length(), 0.0, 0.2);

    // Without scans every projector gives its measured points.
    ASSERT_TRUE(QFile::remove(scan));
    const ScreenCloudSources measured = collectScreenSources(scene.project);
    EXPECT_TRUE(measured.scanFiles.isEmpty());
    // With the scan gone, projector 7 moves from the scan list to the measured list, behind
    // projector 3.
    ASSERT_EQ(measured.measured.size(), 2u);
    EXPECT_EQ(measured.measured[1].projector, 7);
    EXPECT_NEAR((measured.measured[1].position - right.pose.position).length(), 0.0, 0.2);
}
