/*
 * Tests how control points are numbered, how vertices that lie close together are merged, and how
 * a screen's mesh becomes points in the panel. The functions underneath are checked with tables of
 * cases and with a seeded comparison against a brute-force version. The later tests run
 * generateControlPoints on a panel whose number questions have scripted answers, asked in the
 * order screen, columns, rows. A dense reference mesh takes another path, through the fitting
 * dialog, which a NextModal handler answers.
 */
#include "ui/screen/ControlPointGeneration.h"

#include "core/geometry/Mapping.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/screen/MarkerPanelFixture.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/screen/widgets/dlgFitting.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

using amath::Avec3;

namespace {

// The rule as it reads, against every kept vertex.
std::vector<Avec3<double>> distinctByBruteForce(const std::vector<Avec3<double>>& vertices)
{
    // A vertex is compared with the kept ones and not with those dropped, so the result depends on
    // the input order. Along one axis 0, 0.08, 0.16 keeps 0 and 0.16: the middle value is near 0
    // and goes, and the last is more than a tenth away from 0.
    std::vector<Avec3<double>> kept;
    for (const Avec3<double>& vertex : vertices) {
        bool near = false;
        for (const Avec3<double>& other : kept)
            near = near || verticesNear(other, vertex);
        if (!near)
            kept.push_back(vertex);
    }
    return kept;
}

// One step is the distance to the next single-precision value, which grows with the magnitude:
// about 7.5e-9 at 0.1, 0.125 at 2e6 and 64 at 1e9.
float up(float value, int steps = 1)
{
    for (int i = 0; i < steps; ++i)
        value = std::nextafter(value, std::numeric_limits<float>::infinity());
    return value;
}

float down(float value)
{
    return std::nextafter(value, -std::numeric_limits<float>::infinity());
}

} // namespace

TEST(ControlPointGenerationCodes, NextAndFreeCodes)
{
    struct Case
    {
        std::vector<int> codes;
        int next;
        int free;
    };
    // The next code is one above the highest, the free code the lowest unused one from 0 up. Codes
    // 4 and 9 give 10 and 0, and the last case shows that the order of the points doesn't matter.
    const Case cases[] = {
        { {}, 0, 0 },
        { { 0, 1, 3 }, 4, 2 },
        { { 4, 9 }, 10, 0 },
        { { 9, 4, 0, 1, 2 }, 10, 3 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nextControlPointCode(withCodes(c.codes)), c.next);
        EXPECT_EQ(smallestFreeControlPointCode(withCodes(c.codes)), c.free);
    }
}

TEST(ControlPointGenerationCodes, CodeMarkerIdsAreTheTableLabels)
{
    // The labels have gaps, so an index can't stand in for a label: index 5 is label 63. The
    // position in this list is the index that the renumbering below works with.
    const std::vector<int> expected = { 32, 48, 56, 60, 62, 63, 64, 80, 88, 92, 94, 95, 96, 104, 108, 110,
        111, 112, 116, 118, 119, 120, 122, 123, 124, 125, 126, 127, 144, 152, 156, 158, 159, 168, 172, 174,
        175, 180, 182, 183, 184, 186, 187, 189, 200, 204, 206, 207, 212, 214, 215, 216, 218, 219, 221, 228,
        230, 231, 232, 234, 235, 237, 242, 243, 244, 245, 246, 247, 249, 272, 280, 284, 286, 287, 288, 296,
        300, 302, 303, 304, 308, 310, 311, 312, 314, 315, 316, 317, 318, 328, 332, 334, 335, 336, 340, 342,
        343, 344, 346, 347, 348, 349, 350, 356, 358, 359, 360, 362, 363, 364, 365, 366, 367, 370, 371, 372,
        373, 374, 377, 378, 392, 396, 398, 399, 404, 406, 407, 408, 410, 411, 413, 422, 423, 424, 426, 427,
        429, 434, 435, 436, 437, 438, 441, 454, 456, 458, 459, 461, 466, 467, 468, 469, 470, 473, 482, 485,
        486, 489, 497, 498, 536, 540, 542, 543, 544, 558, 566, 570, 588, 596, 598, 599, 600, 602, 603, 604,
        605, 606, 607, 614, 618, 626, 652, 660, 662, 663, 664, 666, 667, 669, 676, 678, 679, 680, 682, 683,
        691, 695, 708, 714, 715, 723, 729, 739, 743, 755, 780, 806, 810, 811, 812, 815, 842, 844, 858, 906,
        969 };
    EXPECT_EQ(codeMarkerIds(), expected);
}

TEST(ControlPointGenerationCodes, RenumberingOfRows)
{
    std::vector<TcontrolPoint> points = withCodes({ 0, 1, 216, 300, -3, 7 });
    // The old code plus the offset is taken as an index into the labels and held within 0 to 216.
    // So 300 ends at 216 and becomes 969, and -3 ends at 0 and becomes 32. Two rows may end up
    // with the same label, and the unlisted last row keeps its 7.
    convertIndexesToCodeMarkerIds(points, { 0, 1, 2, 3, 4 }, 0);
    EXPECT_EQ(codesOf(points), std::vector<int>({ 32, 48, 969, 969, 32, 7 }));
    points = withCodes({ 0, 1 });
    // Here the offset counts: code 1 plus 215 is index 216, label 969.
    convertIndexesToCodeMarkerIds(points, { 1 }, 215);
    EXPECT_EQ(codesOf(points), std::vector<int>({ 0, 969 }));

    points = withCodes({ 3, 12, 40 });
    // A shift stops at 0, so 3 - 5 gives 0 while 12 - 5 gives 7. The label range plays no part
    // here, as the large shift after this shows.
    shiftControlPointCodes(points, { 0, 1 }, -5);
    EXPECT_EQ(codesOf(points), std::vector<int>({ 0, 7, 40 }));
    shiftControlPointCodes(points, { 2 }, 1000000);
    EXPECT_EQ(points[2].code, 1000040);

    // The first argument is the count, the second the first code. The points sit at the origin and
    // are marked as new.
    EXPECT_EQ(pointTexts(placeholderPoints(3, 10)),
        std::vector<std::string>({ "#10(0, 0, 0) new", "#11(0, 0, 0) new", "#12(0, 0, 0) new" }));
}

TEST(ControlPointGenerationNear, SingleValueBounds)
{
    const float tenth = 0.1f;
    struct Case
    {
        const char* name;
        double a;
        double b;
        bool near;
    };
    // Up to a tenth counts as near, compared in single precision, and large values get a relative
    // bound. The cases fit a factor of about 1.19e-7: at 2e6 that allows 0.238, so 0.125 is near
    // and 0.25 is not; at 1e9 it allows 119, so one step of 64 is near and two are not. The
    // difference of two infinities is not a number, so such a vertex isn't near even to itself.
    const Case cases[] = {
        { "same", 5, 5, true },
        { "a tenth apart", 0, tenth, true },
        { "a step beyond a tenth", 0, up(tenth), false },
        { "a step within a tenth", 0, down(tenth), true },
        { "a tenth at 1000", 1000, 1000 + 0.1, true },
        { "0.125 at 1000", 1000, 1000.125, false },
        { "two steps at 2e6", 2e6, 2e6 + 0.25, false },
        { "one step at 2e6, relative", 2e6, 2e6 + 0.125, true },
        { "one step at 1e9", 1e9, up(1e9f), true },
        { "two steps at 1e9", 1e9, up(1e9f, 2), false },
        { "far apart", -3, 3, false },
        { "not a number", std::nan(""), std::nan(""), false },
        { "infinite", std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verticesNear(Avec3<double>(c.a, 0, 0), Avec3<double>(c.b, 0, 0)), c.near) << c.name;
        // The same pair is swapped and moved to z, which shows that the rule is symmetric and that
        // a later coordinate counts when the first two are equal.
        EXPECT_EQ(verticesNear(Avec3<double>(1, 2, c.b), Avec3<double>(1, 2, c.a)), c.near) << c.name;
    }
}

TEST(ControlPointGenerationNear, GridAgreesWithTheRuleAsWritten)
{
    // Clusters at gaps of a tenth give or take one single-precision step, around bases from the origin
    // to beyond 838,861 mm (where the relative bound takes over) and far beyond.
    std::mt19937 random(42);
    // The base -0.05 puts a cluster across zero. The pair around 2097152 straddles the point where
    // the single-precision step doubles from 0.125 to 0.25. At 1e20 adding tenths changes nothing,
    // so the values there differ by whole steps alone.
    const double bases[]
        = { 0, -0.05, 12.5, -4000, 838860.5, 838861.5, -1.5e6, 2097151.9, 2097152, 3e7, -1e9, 1e20 };
    std::vector<Avec3<double>> vertices;
    for (double base : bases) {
        for (int i = 0; i < 300; ++i) {
            double coordinates[3];
            for (double& c : coordinates) {
                const float start = static_cast<float>(base);
                // Offsets of 0 to 0.3 form chains in which neighbours are near but the ends are
                // not, and the step after this moves a value just to one side of the bound or the
                // other.
                float value = start + static_cast<float>(random() % 4) * 0.1f;
                const int step = static_cast<int>(random() % 3);
                value = step == 0 ? value : step == 1 ? up(value) : down(value);
                c = value;
            }
            vertices.emplace_back(coordinates[0], coordinates[1], coordinates[2]);
        }
        // A vertex with a coordinate that is not a number is near nothing, so both functions must
        // keep these.
        vertices.emplace_back(base, base, std::nan(""));
    }
    // Since the result depends on the order, mixing the clusters tests that the grid keeps the
    // same first vertex as the brute force does. Both get the same shuffled list.
    std::shuffle(vertices.begin(), vertices.end(), random);
    const std::vector<Avec3<double>> expected = distinctByBruteForce(vertices);
    const std::vector<Avec3<double>> kept = distinctVertices(vertices);
    ASSERT_EQ(kept.size(), expected.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        // The bytes are compared because a value that is not a number is unequal to itself, which
        // would fail the kept vertices that contain one.
        EXPECT_TRUE(std::memcmp(&kept[i], &expected[i], sizeof kept[i]) == 0) << i;
    }
    // Without merged vertices in the data, a function that kept everything would pass too.
    EXPECT_LT(kept.size(), vertices.size());
}

TEST(ControlPointGenerationScreen, FlatGridUnderHeadingAndOffset)
{
    Mapping screen;
    screen.setMappingType(Mapping::Perspective);
    screen.planePerspective.width = { -1000, 1000 };
    screen.planePerspective.height = { -500, 500 };
    screen.planePerspective.distance = 3000;
    screen.transform.setHeading(90);
    screen.transform.setPos(100, 200, 300);
    // Three columns and two rows give local x of -1000, 0, 1000 with z at 500 and then -500, and y
    // at the distance of 3000. The first vertex (-1000, 3000, 500) turns to (3000, 1000, 500) and
    // moves by the position to (3100, 1200, 800).
    const math::CMesh mesh = screen.getAsMesh(3, 2);
    const std::vector<TcontrolPoint> points
        = markersOnScreen(distinctVertices(mesh.coords), screen.transform, 7);
    // Heading 90° turns local +y (the view) onto world +x and local +x onto world -y.
    const double expected[6][3] = { { 3100, 1200, 800 }, { 3100, 200, 800 }, { 3100, -800, 800 },
        { 3100, 1200, -200 }, { 3100, 200, -200 }, { 3100, -800, -200 } };
    ASSERT_EQ(points.size(), 6u);
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(points[i].code, static_cast<int>(7 + i));
        EXPECT_NEAR(points[i].x, expected[i][0], 1e-9);
        EXPECT_NEAR(points[i].y, expected[i][1], 1e-9);
        EXPECT_NEAR(points[i].z, expected[i][2], 1e-9);
        EXPECT_TRUE(points[i].name.empty());
        EXPECT_FALSE(points[i].newPoint);
    }
}

namespace {

// A panel with a project of screens, whose number questions are answered in turn.
struct GeneratingPanel
{
    explicit GeneratingPanel(std::vector<std::optional<double>> values)
        : numbers(std::move(values))
    {
        // The panel holds a plain pointer. The project is declared before the panel and is
        // therefore destroyed after it, an order the members must keep.
        panel.project = &project;
    }
    // The project starts with one screen; it becomes the first of `types`.
    Mapping* addScreen(int type)
    {
        // The increment yields the old count, so the first call gets 0 and reuses the existing
        // screen, and later calls add one.
        Mapping* screen = screensAdded++ ? project.addScreen(type) : project.screens.front();
        screen->setMappingType(type);
        return screen;
    }
    int screensAdded = 0;
    NumberAnswers numbers;
    RecordedBoxes boxes;
    SorelProjectBase project;
    MarkerImportWidget panel;
};

// A strip of `triangles` triangles in the local x-z plane, vertices 100 mm apart.
math::CMesh strip(int triangles)
{
    // The vertices zigzag between z 0 and z 100, and each triangle after the first shares two with
    // the one before it. So n triangles need n + 2 vertices, and none of these are close enough to
    // merge.
    math::CMesh mesh;
    for (int i = 0; i < triangles + 2; ++i)
        mesh.coords.emplace_back(100.0 * (i / 2), 0.0, 100.0 * (i % 2));
    for (int i = 0; i < triangles; ++i)
        mesh.indices.insert(mesh.indices.end(), { long(i), long(i + 1), long(i + 2) });
    return mesh;
}

} // namespace

TEST(ControlPointGenerationScreen, PanelAsksForScreenAndGridAndAppends)
{
    struct Case
    {
        const char* name;
        std::vector<int> types;
        std::vector<std::optional<double>> answers;
        QStringList questions;
        size_t added;
    };
    // A question reads title, label, proposal and range. On the sphere, the row at the pole
    // collapses into one point and the other row gives 12, hence 13. An empty answer cancels, and
    // so does running out of answers, as in the last case.
    const Case cases[] = {
        { "one flat screen", { Mapping::Perspective }, { 3, 2 },
            { "Generate Markers|Columns|3|2..360", "Generate Markers|Rows|2|2..180" }, 6 },
        { "three screens, the last a sphere by pole", { 0, 1, Mapping::SphericalPolar }, { 2, 12, 2 },
            { "Generate Markers|Screen|0|0..2", "Generate Markers|Columns|12|2..360",
                "Generate Markers|Rows|2|2..180" },
            13 },
        { "reference mesh of 100 triangles", { Mapping::ReferenceMesh }, {}, {}, 102 },
        { "cancelled columns", { 0 }, { std::nullopt }, { "Generate Markers|Columns|3|2..360" }, 0 },
        { "cancelled screen", { 0, 0 }, {}, { "Generate Markers|Screen|0|0..1" }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GeneratingPanel generating(c.answers);
        for (int type : c.types) {
            Mapping* screen = generating.addScreen(type);
            screen->sphere.pitchMin = 0; // a dome: one pole, one seam
            // A hundred triangles are still taken over whole, while the 101 of the next test lead
            // to the fitting dialog.
            screen->setMesh(strip(100));
        }
        // The highest code is 9, so the new points count from 10 although lower codes are free.
        generating.panel.assignControlPoints(withCodes({ 4, 9 }));
        QSignalSpy changed(&generating.panel, &MarkerImportWidget::markersChanged);
        generating.panel.generateControlPoints();
        EXPECT_EQ(generating.numbers.asked, c.questions);
        EXPECT_TRUE(generating.boxes.texts.isEmpty());
        // One signal covers the whole batch, and a cancelled question sends none.
        EXPECT_EQ(changed.count(), c.added ? 1 : 0);
        ASSERT_EQ(generating.panel.controlPoints.size(), 2 + c.added);
        for (size_t i = 0; i < c.added; ++i)
            EXPECT_EQ(generating.panel.controlPoints[2 + i].code, static_cast<int>(10 + i));
    }
}

TEST(ControlPointGenerationScreen, DenseMeshIsPickedInTheFittingDialog)
{
    for (const bool accept : { true, false }) {
        SCOPED_TRACE(accept);
        GeneratingPanel generating({});
        Mapping* screen = generating.addScreen(Mapping::ReferenceMesh);
        screen->setMesh(strip(101));
        screen->transform.setPos(0, 0, 1000);
        QString title;
        int type = -1;
        // These start with the opposite of what is expected, so a handler that didn't run can't
        // pass for hidden controls.
        bool fittingShown = true;
        bool addShown = true;
        size_t meshVertices = 0;
        NextModal picking([&](QWidget* modal) {
            auto* dialog = qobject_cast<dlgFitting*>(modal);
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            type = formChild<QComboBox>(*dialog, "cb_fittingType")->currentIndex();
            // Visibility has to be read while the dialog is open; once it is closed its children
            // report hidden whatever their setting.
            fittingShown = formChild<QGroupBox>(*dialog, "gb_fitting")->isVisible();
            addShown = formChild<QToolButton>(*dialog, "tb_passpoints_add")->isVisible();
            meshVertices = dialog->mesh.coords.size();
            // The picked points are in the mesh's own coordinates. The screen's position then adds
            // 1000 to z, so (100, 0, 100) becomes (100, 0, 1100), and 300.004 arrives as 300,
            // rounded.
            dialog->setPoints({ Avec3<double>(100, 0, 100), Avec3<double>(300.004, 0, 0) });
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
        QSignalSpy changed(&generating.panel, &MarkerImportWidget::markersChanged);
        generating.panel.generateControlPoints();
        ASSERT_TRUE(picking.answered());
        EXPECT_TRUE(generating.numbers.asked.isEmpty());
        // The notice is expected whether the dialog is accepted or rejected.
        EXPECT_EQ(generating.boxes.texts,
            QStringList({ "Generate Marker|The current screen appears to be a dense mesh.\nPlease add points "
                          "manually." }));
        EXPECT_EQ(title, QStringLiteral("Generate Markers"));
        EXPECT_EQ(type, 4);
        EXPECT_FALSE(fittingShown);
        EXPECT_FALSE(addShown);
        EXPECT_EQ(meshVertices, 103u);
        EXPECT_EQ(changed.count(), accept ? 1 : 0);
        EXPECT_EQ(pointTexts(generating.panel.controlPoints),
            accept ? std::vector<std::string>({ "#0(100, 0, 1100)", "#1(300, 0, 1000)" })
                   : std::vector<std::string>());
    }
}
