/*
 * Draws small scenes in the point-cloud editor and compares the grabbed picture with positions and
 * colours worked out here from the camera's geometry. A test writes points or a mesh straight into
 * the dialog's members, which draws nothing by itself, so a control change or a drawing slot has
 * to follow before the picture is taken. blobOf then finds the pixels of one colour, and pixelOf
 * says where they belong. "Reset" puts the camera where kResetPose assumes it, so it has to come
 * before such a comparison. The last test needs no picture and runs on a dialog that is not shown.
 */
#include "tests/view3d/CloudPoints.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include "core/project/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "tests/view3d/ViewPose.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

// Adds up the differences of the three channels: off by 4, 4 and 3 is still the same colour (11),
// off by 4 in all three is not (12).
bool sameColour(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
        + std::abs(qBlue(pixel) - colour.blue())
        < 12;
}

struct Blob
{
    int count = 0;
    // Null until the first pixel is found, so its width is 0 when the colour does not occur.
    QRect bounds;
    Eigen::Vector2d centre { 0.0, 0.0 }; // continuous image coordinates, pixel i spans i .. i + 1
};

// The pixels of one colour within `area` (the whole picture when empty).
Blob blobOf(const QImage& image, QColor colour, QRect area = QRect())
{
    if (area.isEmpty())
        area = image.rect();
    Blob blob;
    Eigen::Vector2d sum(0.0, 0.0);
    // bottom() and right() of a QRect are the last row and column inside it, hence the <=. The
    // area is not clipped to the picture, so a caller has to keep it inside.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!sameColour(image.pixel(x, y), colour))
                continue;
            // Counts a pixel at its middle. Columns 10 to 13 then average to 12.0, the centre of
            // the span from 10 to 14, which can be compared with pixelOf directly.
            sum += Eigen::Vector2d(x + 0.5, y + 0.5);
            blob.bounds |= QRect(x, y, 1, 1);
            ++blob.count;
        }
    }
    // Without a match the centre stays at (0, 0), so check the count before trusting the position.
    if (blob.count)
        blob.centre = sum / blob.count;
    return blob;
}

// Continuous pixel of a world point through the pinhole (perspective) or the parallel projection
// (orthographic) of the view frame, straight from the tangents.
Eigen::Vector2d pixelOf(
    const ViewPose& pose, const HvlGLWidget& view, bool orthographic, const Eigen::Vector3d& world)
{
    // In the view frame x points right, y is the depth along the line of sight and z points up.
    const Eigen::Vector3d q = pose.toView(world);
    const double d = pose.distance;
    // The share of the picture's width from its left edge. With tangents of -0.5 and 0.5 and a
    // distance of 10000, a point at x = 2500 gives (2500 + 5000) / 10000 = 0.75. The perspective
    // form gives the same at a depth of 10000 and differs nearer or farther. It needs a depth
    // above 0.
    const double u = orthographic ? (q.x() - d * view.tanLeft) / ((view.tanRight - view.tanLeft) * d)
                                  : (q.x() / q.y() - view.tanLeft) / (view.tanRight - view.tanLeft);
    const double w = orthographic ? (q.z() - d * view.tanBottom) / ((view.tanTop - view.tanBottom) * d)
                                  : (q.z() / q.y() - view.tanBottom) / (view.tanTop - view.tanBottom);
    // Picture rows count downwards while z points up, so the vertical share is turned round.
    return { u * view.width(), (1.0 - w) * view.height() };
}

// A square facing the eye of "Reset" (counter-clockwise seen from -y), 2000 mm a side, at y = 0.
math::CMesh unitSquare()
{
    math::CMesh mesh;
    mesh.coords = { { -1000, 0, -1000 }, { 1000, 0, -1000 }, { 1000, 0, 1000 }, { -1000, 0, 1000 } };
    // Two triangles that share the diagonal from corner 0 to corner 2. Normals are left out, and a
    // test that needs them adds them.
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    return mesh;
}

// Position, distance and angles that "Reset" is expected to set; SetUpAndPresetsPutTheCamera
// checks the same values, so both have to change together.
const ViewPose kResetPose { { 0.0, 0.0, 0.0 }, 10000.0, 0.0, 0.0, 0.0 };
const QColor kOrange(255, 128, 0);
const QColor kShapeColour(255, 191, 0); // a slot's default colour, which the shape symbols keep
const QColor kEdgeGrey(64, 64, 64);
const QColor kLightGrey(204, 204, 204);

// Holds a shown editor with a working GL view. The helpers use the dialog's own menus, table and
// boxes, so a drawing is brought about the way the operator would do it.
class DlgPointCloudDrawing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, so no test meets the dialog that has not
        // been made yet.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "pictures need the xcb platform (QT_QPA_PLATFORM=xcb under xvfb-run)";
        dialog = std::make_unique<DlgPointCloud>();
        dialog->resize(1000, 700);
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Lets the pending show and paint events run before the context is checked.
        QApplication::processEvents();
        ASSERT_TRUE(view().isValid()) << "the view has no GL context";
        // Only what the dialog draws is seen.
        view().setGroundPlaneVisible(false);
    }

    HvlGLWidget& view() { return *formChild<HvlGLWidget>(*dialog, "gl_view"); }
    // Renders the view anew and reads it back; the fixed format without alpha makes the pixels
    // comparable.
    QImage picture() { return view().grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    void trigger(QMenu* menu, const QString& text)
    {
        // This and the FAIL below leave just this helper; the calling test is marked as failed but
        // goes on.
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                action->trigger();
                return;
            }
        }
        FAIL() << "no entry " << text.toStdString();
    }

    // Fills points and flags together, as the selection needs one flag per point, and asks for no
    // redraw.
    void setCloud(const std::vector<PointNT>& points)
    {
        dialog->m_pointCloud->clear();
        for (const PointNT& p : points)
            dialog->m_pointCloud->push_back(p);
        dialog->m_pointSelection.assign(points.size(), false);
    }

    // Makes the mesh row (1) or the cloud row (0) the current object, as a click on its name does.
    void clickRow(int row)
    {
        QTableWidget* table = formChild<QTableWidget>(*dialog, "tw_info");
        // The item's rectangle is in the viewport's coordinates, so the click goes to the viewport
        // and not to the table.
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        ASSERT_EQ(table->currentRow(), row);
    }

    // "Mesh" with no mesh: neither the shape symbol nor its axes are drawn.
    void hideShape() { formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(3); }

    std::unique_ptr<DlgPointCloud> dialog;
};

} // namespace

// Draws the same two points in four styles and looks for each at its computed pixel in the colour
// that its style gives it.
TEST_F(DlgPointCloudDrawing, PointsLandAtTheirPixelsInEachStylesColour)
{
    PointNT p = point(-2000, 0, 1000);
    // An upright normal is expected as (128, 128, 255), each component n shown as (n + 1) / 2 of
    // full brightness.
    p.normal_z = 1.0f;
    p.r = 255;
    p.g = 64;
    p.b = 0;
    // Shown as a grey of 0.3 * 255 = 76.5, rounded to 77.
    p.intensity = 0.3f;
    p.curvature = 0.1f;
    PointNT q = p;
    // The second point lies on the other side of the centre in both directions, so a mirrored
    // picture cannot pass.
    q.x = 1500;
    q.z = -800;
    setCloud({ p, q });
    const struct
    {
        const char* text;
        QColor colour;
    } styles[] = { { "Normals", QColor(128, 128, 255) }, { "Colors", QColor(255, 64, 0) },
        { "Intensities", QColor(77, 77, 77) }, { "Curvatures", QColor(153, 153, 153) } };
    hideShape();
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    formChild<QSpinBox>(*dialog, "sb_pointSize")->setValue(10);
    for (const auto& style : styles) {
        SCOPED_TRACE(style.text);
        formChild<QComboBox>(*dialog, "cb_shadingStyle")
            ->setCurrentIndex(formChild<QComboBox>(*dialog, "cb_shadingStyle")->findText(style.text));
        const QImage image = picture();
        for (const PointNT& at : { p, q }) {
            const Eigen::Vector2d expected = pixelOf(kResetPose, view(), false, { at.x, at.y, at.z });
            // A window of 30 pixels holds the 10 pixel point with room to spare and keeps its twin
            // of the same colour out of the count.
            const QRect around(int(expected.x()) - 15, int(expected.y()) - 15, 30, 30);
            const Blob blob = blobOf(image, style.colour, around);
            ASSERT_GT(blob.count, 0) << "at " << expected.transpose();
            EXPECT_NEAR(blob.centre.x(), expected.x(), 1.0);
            EXPECT_NEAR(blob.centre.y(), expected.y(), 1.0);
            EXPECT_EQ(blob.bounds.width(), 10);
        }
    }
}

TEST_F(DlgPointCloudDrawing, SelectedPointsAreOrangeAtTwiceTheSize)
{
    PointNT green = point(-1000, 0, 0);
    green.g = 255;
    setCloud({ green, point(1000, 0, 0) });
    dialog->m_pointSelection[1] = true;
    hideShape();
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    // Index 1 draws the points in their own colours, which makes the unselected one green.
    formChild<QComboBox>(*dialog, "cb_shadingStyle")->setCurrentIndex(1);
    formChild<QSpinBox>(*dialog, "sb_pointSize")->setValue(4); // redraws
    const QImage image = picture();
    const Blob unselected = blobOf(image, QColor(0, 255, 0));
    const Blob selected = blobOf(image, kOrange);
    EXPECT_EQ(unselected.bounds.width(), 4);
    EXPECT_EQ(selected.bounds.width(), 8);
    const Eigen::Vector2d expected = pixelOf(kResetPose, view(), false, { 1000, 0, 0 });
    EXPECT_NEAR(selected.centre.x(), expected.x(), 1.0);
    EXPECT_NEAR(selected.centre.y(), expected.y(), 1.0);

    // While the mesh is the current object the cloud steps back to size 1 (selected 2), whatever the box
    // says.
    clickRow(1);
    // Marked anew, so the picture does not depend on what the row click does to the selection.
    dialog->m_pointSelection[1] = true;
    formChild<QSpinBox>(*dialog, "sb_pointSize")->setValue(8);
    const QImage small = picture();
    // Round points of sizes 1 and 2 touch up to one pixel more than their size.
    const Blob one = blobOf(small, QColor(0, 255, 0));
    const Blob two = blobOf(small, kOrange);
    // Checked along with the width, because a point that was not drawn at all has width 0 and
    // would pass the upper limit.
    EXPECT_GT(one.count, 0);
    EXPECT_LE(one.bounds.width(), 2);
    EXPECT_GT(two.count, 0);
    EXPECT_LE(two.bounds.width(), 3);
}

TEST_F(DlgPointCloudDrawing, KeyPointsRedAndInliersGreenFiveLargerThanTheCloud)
{
    setCloud({ point(0, 0, 0) });
    // Key point and inlier lie in opposite corners, so swapped colours or places would show.
    dialog->m_keyPoints = { { -1500.0, 0.0, 500.0 } };
    dialog->m_inlierPoints = { { 1500.0, 0.0, -500.0 } };
    hideShape();
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    formChild<QSpinBox>(*dialog, "sb_pointSize")->setValue(3); // unchanged from the start: no redraw
    dialog->updateGLPointCloud();
    const QImage image = picture();
    const Blob red = blobOf(image, QColor(255, 0, 0));
    const Blob green = blobOf(image, QColor(0, 255, 0));
    // The cloud's size of 3 plus 5.
    EXPECT_EQ(red.bounds.width(), 8);
    EXPECT_EQ(green.bounds.width(), 8);
    const Eigen::Vector2d keyPixel = pixelOf(kResetPose, view(), false, { -1500, 0, 500 });
    EXPECT_NEAR(red.centre.x(), keyPixel.x(), 1.0);
    EXPECT_NEAR(red.centre.y(), keyPixel.y(), 1.0);
    const Eigen::Vector2d inlierPixel = pixelOf(kResetPose, view(), false, { 1500, 0, -500 });
    EXPECT_NEAR(green.centre.x(), inlierPixel.x(), 1.0);
    EXPECT_NEAR(green.centre.y(), inlierPixel.y(), 1.0);
}

// Looks at one pixel well inside a triangle: it has the fill colour while the mesh row is current
// and loses it when the cloud row is.
TEST_F(DlgPointCloudDrawing, MeshIsFilledWhileItsRowIsCurrentAndAWireFrameOtherwise)
{
    dialog->m_mesh = unitSquare(); // no normals: light grey when filled
    // One flag per vertex and one per triangle. The flags are sized by hand, as the mesh was set
    // without the dialog's help.
    dialog->m_verticeSelection.assign(4, false);
    dialog->m_triangleSelection.assign(2, false);
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(3);
    // Inside the first triangle, away from every edge.
    const Eigen::Vector2d inside = pixelOf(kResetPose, view(), false, { 500, 0, -300 });
    const QPoint at(int(inside.x()), int(inside.y()));

    clickRow(1);
    QImage image = picture();
    EXPECT_TRUE(sameColour(image.pixel(at), kLightGrey)) << QColor(image.pixel(at)).name().toStdString();

    clickRow(0);
    image = picture();
    EXPECT_FALSE(sameColour(image.pixel(at), kLightGrey));
    // No pixel of the fill colour may be left anywhere, not just at the sampled spot.
    EXPECT_EQ(blobOf(image, kLightGrey).count, 0);
    // Four sides and the diagonal, each some 140 pixels long.
    EXPECT_GT(blobOf(image, kEdgeGrey).count, 400);
}

TEST_F(DlgPointCloudDrawing, FittingTypeSwitchesBetweenPlaneGridAndMesh)
{
    dialog->m_mesh = unitSquare();
    // A normal along -y is expected as (128, 0, 128): the middle value for 0 and none for -1.
    dialog->m_mesh.normals.assign(4, { 0.0, -1.0, 0.0 });
    dialog->m_verticeSelection.assign(4, false);
    dialog->m_triangleSelection.assign(2, false);
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    clickRow(1);

    formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(3);
    QImage image = picture();
    EXPECT_GT(blobOf(image, QColor(128, 0, 128)).count, 1000) << "the mesh in its normals' colour";
    EXPECT_EQ(blobOf(image, kShapeColour).count, 0);

    formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(0);
    image = picture();
    EXPECT_EQ(blobOf(image, QColor(128, 0, 128)).count, 0);
    // The plane (2000 mm a side, at y = 0) crossed between two of its grid lines, off its axes:
    // ten columns along a row, ten rows along a column.
    const auto runsAlong = [&](const Eigen::Vector3d& from, const Eigen::Vector3d& to) {
        const Eigen::Vector2d a = pixelOf(kResetPose, view(), false, from);
        const Eigen::Vector2d b = pixelOf(kResetPose, view(), false, to);
        // Rounded up, so a step is at most one pixel long and a thin line is not jumped over.
        const int steps = int(std::ceil((b - a).norm()));
        int runs = 0;
        bool inRun = false;
        for (int k = 0; k <= steps; ++k) {
            const Eigen::Vector2d at = a + (b - a) * (double(k) / steps);
            const bool on = sameColour(image.pixel(int(at.x()), int(at.y())), kShapeColour);
            // Counts just the change from off to on, so a line two pixels wide still counts once.
            runs += on && !inRun ? 1 : 0;
            inRun = on;
        }
        return runs;
    };
    // Starts and ends 100 mm outside the plane, so the lines on its borders are crossed as well.
    EXPECT_EQ(runsAlong({ -1100, 0, 50 }, { 1100, 0, 50 }), 10);
    EXPECT_EQ(runsAlong({ 50, 0, -1100 }, { 50, 0, 1100 }), 10);
}

TEST_F(DlgPointCloudDrawing, TopAfterResetShowsThePointAtItsOrthographicPixel)
{
    PointNT p = point(1000, 500, 0);
    p.r = 255;
    p.b = 255;
    setCloud({ p });
    hideShape();
    formChild<QComboBox>(*dialog, "cb_shadingStyle")->setCurrentIndex(1);
    formChild<QSpinBox>(*dialog, "sb_pointSize")->setValue(6);
    // "Top" keeps position and distance, so "Reset" has to come first to give the 10000 mm that
    // the expected pose uses.
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Top"));
    EXPECT_TRUE(view().orthographic);
    EXPECT_EQ(view().view.getPivot().y, 10000.0);
    const QImage image = picture();
    const ViewPose top { { 0.0, 0.0, 0.0 }, 10000.0, 0.0, -90.0, 0.0 };
    // In the parallel view the height of the point has no effect on its pixel; just x and y count.
    const Eigen::Vector2d expected = pixelOf(top, view(), true, { 1000, 500, 0 });
    const Blob blob = blobOf(image, QColor(255, 0, 255));
    ASSERT_GT(blob.count, 0);
    EXPECT_NEAR(blob.centre.x(), expected.x(), 1.0);
    EXPECT_NEAR(blob.centre.y(), expected.y(), 1.0);
    // Seen from above: +x to the right, +y up the picture.
    EXPECT_GT(expected.x(), view().width() / 2.0 + 20.0);
    EXPECT_LT(expected.y(), view().height() / 2.0 - 10.0);
}

TEST_F(DlgPointCloudDrawing, SetUpAndPresetsPutTheCamera)
{
    // Read before any menu entry is used, so these are the values the dialog gives the view at the
    // start.
    EXPECT_TRUE(view().culling);
    EXPECT_FALSE(view().cameras.at(0).visible);
    EXPECT_EQ(view().minDistance, 100.0);
    EXPECT_EQ(view().maxDistance, 100000.0);
    EXPECT_EQ(view().zNear, 10.0);
    EXPECT_EQ(view().zFar, 200000.0);
    EXPECT_EQ(view().view.getPivot().y, 10000.0);

    const struct
    {
        const char* text;
        double heading, pitch, bank;
        bool orthographic;
    } presets[] = { { "Back", 0, 0, 0, true }, { "Front", 180, 0, 0, true }, { "Left", 90, 0, 0, true },
        { "Right", -90, 0, 0, true }, { "Top", 0, -90, 0, true }, { "Bottom", 0, 90, 0, true } };
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.text);
        // Brings back the perspective view, so that each preset has to switch to the parallel one
        // itself.
        trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
        // A position and distance unlike those of "Reset" show whether the preset leaves them
        // alone.
        view().setPosition({ 10.0, 20.0, 30.0 });
        view().setDistance(5000.0);
        trigger(dialog->m_perspectiveMenu, QString::fromLatin1(preset.text));
        EXPECT_EQ(view().view.getHeading(), preset.heading);
        EXPECT_EQ(view().view.getPitch(), preset.pitch);
        EXPECT_EQ(view().view.getBank(), preset.bank);
        EXPECT_EQ(view().orthographic, preset.orthographic);
        // Position and distance stay.
        EXPECT_EQ(view().view.getPos().x, 10.0);
        EXPECT_EQ(view().view.getPivot().y, 5000.0);
    }

    // Turns all three angles away from zero, so that "Reset" has something to undo.
    view().setRotation({ 30.0, -20.0, 5.0 });
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    EXPECT_EQ(view().view.getHeading(), 0.0);
    EXPECT_EQ(view().view.getPitch(), 0.0);
    EXPECT_EQ(view().view.getBank(), 0.0);
    EXPECT_EQ(view().view.getPos().x, 0.0);
    EXPECT_EQ(view().view.getPivot().y, 10000.0);
    EXPECT_FALSE(view().orthographic);

    // "Origin" keeps the angles, puts the eye at the origin; a wheel notch raises it to the minimum.
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Top"));
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Origin"));
    EXPECT_EQ(view().view.getPitch(), -90.0);
    EXPECT_FALSE(view().orthographic);
    EXPECT_EQ(view().view.getPivot().y, 0.0);
    const QPoint at = view().rect().center();
    // An angle of 120 is one notch of a common wheel, turned forward.
    QWheelEvent wheel(QPointF(at), QPointF(view().mapToGlobal(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view(), &wheel);
    // Scaling a distance of 0 would leave it at 0, so the lower limit of 100 is what frees the eye
    // from the origin.
    EXPECT_EQ(view().view.getPivot().y, 100.0);
}

TEST_F(DlgPointCloudDrawing, GlInfoNamesVendorRendererAndVersion)
{
    UserPrompt::Request asked;
    int count = 0;
    // Captures the two variables above by reference; being declared after them, it is gone before
    // they are.
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
        asked = request;
        ++count;
        return UserPrompt::Ok;
    });
    trigger(dialog->m_developMenu, QStringLiteral("Show GL Info"));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(asked.title, QStringLiteral("GLInfo"));
    EXPECT_EQ(asked.buttons, int(UserPrompt::Ok));
    // The dot does not match a line break, so each of the three labels needs its own line with
    // some text after it.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Vendor: .+\nGPU: .+\nVersion: .+$")).match(asked.text).hasMatch())
        << asked.text.toStdString();
}

TEST_F(DlgPointCloudDrawing, MismatchedVertexSelectionReportsAndKeepsTheDrawing)
{
    dialog->m_mesh = unitSquare();
    dialog->m_verticeSelection.assign(4, false);
    dialog->m_triangleSelection.assign(2, false);
    trigger(dialog->m_perspectiveMenu, QStringLiteral("Reset"));
    formChild<QComboBox>(*dialog, "cb_fittingType")->setCurrentIndex(3);
    clickRow(1);
    // The number of the drawn mesh's list; it has to be the same after the refused update.
    const int list = view().objects.at(0).list;
    ASSERT_GT(list, 0);

    // Five flags for four vertices, the mismatch the update has to notice.
    dialog->m_verticeSelection.push_back(true);
    testing::internal::CaptureStdout();
    dialog->updateGLMesh();
    // The message names both counts, and nothing else may be printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "alarm\nm_verticeSelection5\nvertexCount4\n");
    EXPECT_EQ(view().objects.at(0).list, list);
    const Eigen::Vector2d inside = pixelOf(kResetPose, view(), false, { 500, 0, -300 });
    // The earlier drawing still shows, so the refusal came before anything was cleared.
    EXPECT_TRUE(sameColour(picture().pixel(int(inside.x()), int(inside.y())), kLightGrey));
}

// Before the view has a context (never shown), the drawing slots leave it untouched.
TEST(DlgPointCloudDrawingBeforeGl, SlotsDoNothing)
{
    // Not shown, so the view gets no context; that also lets the test run on platforms where the
    // fixture skips.
    DlgPointCloud dialog;
    dialog.m_pointCloud->push_back(point(1, 2, 3));
    dialog.m_pointSelection.assign(1, false);
    dialog.m_mesh = unitSquare();
    dialog.m_verticeSelection.assign(5, false); // would report a mismatch if it drew
    formChild<QComboBox>(dialog, "cb_fittingType")->setCurrentIndex(3);
    // A slot that went on to draw would print the mismatch prepared above, so empty output shows
    // that it stopped before that check.
    testing::internal::CaptureStdout();
    dialog.updateGLBoundingBox();
    dialog.updateGLPointCloud();
    dialog.updateGLShape();
    dialog.updateGLMesh();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const HvlGLWidget& view = *formChild<HvlGLWidget>(dialog, "gl_view");
    EXPECT_FALSE(view.isValid());
    // The view's lists stay empty although there are a point and a mesh to draw.
    EXPECT_TRUE(view.clouds.empty());
    EXPECT_TRUE(view.objects.empty());
    EXPECT_TRUE(view.mappings.empty());
}
