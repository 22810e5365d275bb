/*
 * Draws small known scenes with the widget on a real OpenGL context and compares what comes out
 * with results worked out independently. Points, rays and the textured square are checked against
 * pinhole or parallel projection, the frustum against segments written out by hand, textures
 * against the source picture. The scene tests share a fixture that builds a fresh, shown view for
 * each test; a test then fills slots or sets public fields directly, grabs a frame and measures
 * pixels by colour. One test needs no window and checks how the point cloud struct copies its
 * label buffer. Tests that call GL themselves must have the view's context current at that moment.
 */
#include "ui/view3d/widgets/HvlGLWidget.h"

#include "tests/view3d/GlFeedback.h"
#include "tests/view3d/ViewPose.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QOpenGLTexture>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <opencv2/calib3d.hpp>

#include <array>
#include <cmath>
#include <memory>

namespace {

// Expected pixel positions are computed from these two numbers, so the pictures must have exactly
// this size; SetUp stops a test when the shown window differs.
constexpr int kWidth = 400;
constexpr int kHeight = 300;

// Adds up the differences of the three channels and allows less than 40 in total, which tolerates
// slight blending. Against pure red, (230, 0, 0) differs by 25 and matches, while (215, 0, 0)
// differs by 40 and does not. Scene colours must therefore lie at least 80 apart by this sum, or
// one pixel could count for two of them.
bool sameSceneColour(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
        + std::abs(qBlue(pixel) - colour.blue())
        < 40;
}

int countColour(const QImage& image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += sameSceneColour(image.pixel(x, y), colour) ? 1 : 0;
    return count;
}

// Centre of the pixels of a colour in continuous image coordinates (pixel i spans i .. i + 1).
bool centroid(const QImage& image, QColor colour, Eigen::Vector2d& centre)
{
    // The half added to each index moves from the pixel's corner to its middle: columns 10 and 11
    // average to 11.0, the border between them. That is the convention of the projected points,
    // whose principal point is half the width and height.
    Eigen::Vector2d sum(0.0, 0.0);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (sameSceneColour(image.pixel(x, y), colour)) {
                sum += Eigen::Vector2d(x + 0.5, y + 0.5);
                ++count;
            }
        }
    }
    // Without a match the output is left untouched and the caller gets false, which also avoids
    // dividing by zero. Callers assert on the result before reading the centre.
    if (count == 0)
        return false;
    centre = sum / count;
    return true;
}

// The pixels of world points by OpenCV's pinhole at the eye pose: f = (h/2) / tan(vFOV/2).
std::vector<cv::Point2d> projectWithOpenCv(const ViewPose& pose, const std::vector<Eigen::Vector3d>& points)
{
    // The vertical field of view is 45 degrees, so f = 150 / tan(22.5 degrees), about 362 pixels.
    // The same f serves both axes because pixels are square, and the principal point is (200,
    // 150).
    const double f = (kHeight / 2.0) / std::tan(22.5 * M_PI / 180.0);
    return projectWithOpenCv(
        pose, (cv::Mat_<double>(3, 3) << f, 0, kWidth / 2.0, 0, f, kHeight / 2.0, 0, 0, 1), points);
}

// Each test gets its own view, so lists, slots and pose never carry over from one test to the
// next. A skip or a failed assertion in SetUp keeps the test body from running, so bodies may use
// the view without checking it.
class HvlGLWidgetPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mesa draws no fixed-function geometry into the offscreen platform's context (only clears and
        // QPainter show), so the pictures are taken on xcb; CTest runs this program in xvfb-run.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "pictures need the xcb platform (QT_QPA_PLATFORM=xcb under xvfb-run)";
        view = std::make_unique<HvlGLWidget>();
        view->resize(kWidth, kHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
        ASSERT_TRUE(view->isValid()) << "the view has no GL context";
        // A window manager may give a window another size than requested. Checking here gives a
        // clear failure instead of wrong pixel positions in every test.
        ASSERT_EQ(view->width(), kWidth);
        ASSERT_EQ(view->height(), kHeight);
        // Only what a test puts in the slots is seen.
        view->setGroundPlaneVisible(false);
        view->cameras[0].visible = false;
        view->mappings[0].visible = false;
    }

    // Renders a new frame on each call, so changes made to the view just before are in the
    // picture. The conversion gives all pictures one format without transparency, which lets tests
    // compare whole images with ==.
    QImage picture() { return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32); }

    void setPose(const ViewPose& pose)
    {
        view->setPosition({ pose.centre.x(), pose.centre.y(), pose.centre.z() });
        view->setDistance(pose.distance);
        view->setRotation({ pose.heading, pose.pitch, pose.bank });
    }

    std::unique_ptr<HvlGLWidget> view;
};

// The centre equals the first entry of kPoints, so that point must land in the middle of the
// picture, at (200, 150). All three angles are non-zero and differ, so a swapped or wrongly signed
// rotation moves the other points.
const ViewPose kPose { { 0.5, 1.0, 0.25 }, 6.0, 30.0, -20.0, 10.0 };

// Distinct colours, one a point; coordinates exact in single precision.
const std::vector<QColor> kColours { Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::magenta, Qt::cyan };
// Runs parallel to kColours: entry i is drawn in colour i and found again by it, so both lists
// need the same length. The points lie at different depths, which makes perspective errors show.
const std::vector<Eigen::Vector3d> kPoints { { 0.5, 1.0, 0.25 }, { 1.5, 1.5, 0.75 }, { -0.5, 0.0, 1.0 },
    { 0.0, 2.5, -0.5 }, { 1.25, -0.5, 0.0 }, { -1.0, 1.75, -0.25 } };

// Flattens the two lists into three floats a point and puts them in slot 0. The arrays die when
// this returns, so later pictures depend on setCloud having finished with them by then.
void fillCloud(HvlGLWidget& view)
{
    std::vector<float> positions;
    std::vector<float> colours;
    for (size_t i = 0; i < kPoints.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            positions.push_back(float(kPoints[i][k]));
        colours.push_back(float(kColours[i].redF()));
        colours.push_back(float(kColours[i].greenF()));
        colours.push_back(float(kColours[i].blueF()));
    }
    view.setCloud(positions.data(), colours.data(), int(kPoints.size()), 0, 5.0f);
}

using Segment = std::array<Eigen::Vector3d, 2>;

// The frustum written out: the four edges from the eye, the row lines, the column lines.
std::vector<Segment> frustumSegments(
    double left, double right, double bottom, double top, double distance, int columns, int rows)
{
    // The order of the segments, and of the two ends within each, is part of the result: the test
    // compares index by index. Nine columns and seven rows give 4 + 7 + 9 = 20 segments.
    const Eigen::Vector3d eye(0.0, 0.0, 0.0);
    std::vector<Segment> segments { { eye, { left, distance, bottom } }, { eye, { left, distance, top } },
        { eye, { right, distance, bottom } }, { eye, { right, distance, top } } };
    for (int k = 0; k < rows; ++k) {
        // Lines are spread evenly with one on each border: from -900 to 1200 with seven rows the
        // step is 350, so k = 3 gives 150. A single row would divide by zero and is put at the low
        // edge instead; for zero or fewer the loop does not run.
        const double z = rows == 1 ? bottom : bottom + (top - bottom) * k / (rows - 1);
        segments.push_back({ Eigen::Vector3d(left, distance, z), Eigen::Vector3d(right, distance, z) });
    }
    for (int k = 0; k < columns; ++k) {
        const double x = columns == 1 ? left : left + (right - left) * k / (columns - 1);
        segments.push_back({ Eigen::Vector3d(x, distance, bottom), Eigen::Vector3d(x, distance, top) });
    }
    return segments;
}

// Level `level` of the view's texture as RGBA rows, row 0 first as OpenGL stores it.
QImage textureLevel(HvlGLWidget& view, int level)
{
    view.makeCurrent();
    view.texture->bind();
    GLint width = 0;
    GLint height = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &height);
    QImage image(width, height, QImage::Format_RGBA8888);
    // Four bytes a pixel make every row a multiple of four, so GL writes rows exactly as long as
    // the image's scan lines, with no padding to allow for. A level that does not exist reports
    // size 0, which makes the image null, and the read is then skipped.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!image.isNull())
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    view.texture->release();
    return image;
}
} // namespace

TEST(GLPointCloud, ACopyOwnsACopyOfTheLabelBuffer)
{
    GLPointCloud cloud;
    // Three coordinates for each of two labels. The test hands the array to the cloud and does not
    // delete it itself.
    cloud.labelPoints = new float[6] { 1, 2, 3, 4, 5, 6 };
    cloud.labelCount = 2;
    cloud.labels = QStringList { QStringLiteral("a"), QStringLiteral("b") };
    cloud.name = QStringLiteral("cloud");
    cloud.transform.setPos(1.0, 2.0, 3.0);

    GLPointCloud copy(cloud);
    GLPointCloud assigned;
    assigned = cloud;
    // Changing the source after both copies were made shows whether a copy still looks into the
    // same buffer: the copies must keep 1.0 while the source has 100.0.
    cloud.labelPoints[0] = 100.0f;
    for (const GLPointCloud* other : { &copy, &assigned }) {
        ASSERT_NE(other->labelPoints, cloud.labelPoints);
        EXPECT_EQ(other->labelPoints[0], 1.0f);
        EXPECT_EQ(other->labelPoints[5], 6.0f);
        EXPECT_EQ(other->labelCount, 2);
        EXPECT_EQ(other->labels, cloud.labels);
        EXPECT_EQ(other->name, QStringLiteral("cloud"));
        EXPECT_EQ(other->transform.getPos(), amath::Avec3<double>(1.0, 2.0, 3.0));
    }

    // Slot lists grow and shrink by value without sharing or losing buffers.
    std::vector<GLPointCloud> clouds(1, cloud);
    // Growing from one to five elements reallocates the vector, so the first cloud goes through a
    // copy or move and the old element is destroyed. Its buffer must survive that, and the four
    // new slots must start with a null pointer and a count of zero.
    clouds.resize(5);
    EXPECT_EQ(clouds[0].labelPoints[0], 100.0f);
    EXPECT_EQ(clouds[4].labelPoints, nullptr);
    EXPECT_EQ(clouds[4].labelCount, 0);
}

TEST_F(HvlGLWidgetPicture, PointsLandWhereThePinholeOfTheEyePoseProjectsThem)
{
    setPose(kPose);
    fillCloud(*view);
    const QImage image = picture();
    const std::vector<cv::Point2d> expected = projectWithOpenCv(kPose, kPoints);
    for (size_t i = 0; i < kPoints.size(); ++i) {
        SCOPED_TRACE(i);
        // Keeps a margin of five pixels around the picture, since a mark cut off by the border
        // would have its centroid shifted inwards.
        ASSERT_TRUE(expected[i].x > 5 && expected[i].x < kWidth - 5 && expected[i].y > 5
            && expected[i].y < kHeight - 5);
        Eigen::Vector2d seen;
        ASSERT_TRUE(centroid(image, kColours[i], seen));
        EXPECT_NEAR(seen.x(), expected[i].x, 1.0);
        EXPECT_NEAR(seen.y(), expected[i].y, 1.0);

        // The ray through that pixel passes through the point.
        amath::Avec3<double> o;
        amath::Avec3<double> d;
        // The viewport runs from 0 to 1 with y upwards, while image rows count downwards, hence
        // the 1 - y. The exact projected position is used rather than the measured centroid, which
        // is only good to a pixel and could not meet the tight tolerance below.
        view->viewportToRay({ expected[i].x / kWidth, 1.0 - expected[i].y / kHeight }, o, d);
        const Eigen::Vector3d origin(o.x, o.y, o.z);
        const Eigen::Vector3d direction(d.x, d.y, d.z);
        // The cross product's length is the point's distance from the line times the length of the
        // direction, so it vanishes on the line whether or not the direction is normalised.
        EXPECT_LT((kPoints[i] - origin).cross(direction).norm(), 1e-6);
    }
}

TEST_F(HvlGLWidgetPicture, OrthographicPointsLandAtTheScaleOfTheOrbitCentre)
{
    setPose(kPose);
    view->setOrthographic(true);
    fillCloud(*view);
    const QImage image = picture();
    // Parallel projection along the viewing direction; one world unit at the centre's depth is as large
    // as in the perspective picture.
    const double scale = (kHeight / 2.0) / (kPose.distance * std::tan(22.5 * M_PI / 180.0));
    for (size_t i = 0; i < kPoints.size(); ++i) {
        SCOPED_TRACE(i);
        // In view coordinates x points right, z up and y along the viewing direction. Parallel
        // projection ignores y, so only x and z enter, and z is subtracted because rows grow
        // downwards. With a distance of 6 the scale is about 60.4 pixels a unit.
        const Eigen::Vector3d q = kPose.toView(kPoints[i]);
        const Eigen::Vector2d expected(kWidth / 2.0 + q.x() * scale, kHeight / 2.0 - q.z() * scale);
        Eigen::Vector2d seen;
        ASSERT_TRUE(centroid(image, kColours[i], seen));
        EXPECT_NEAR(seen.x(), expected.x(), 1.0);
        EXPECT_NEAR(seen.y(), expected.y(), 1.0);

        amath::Avec3<double> o;
        amath::Avec3<double> d;
        view->viewportToRay({ expected.x() / kWidth, 1.0 - expected.y() / kHeight }, o, d);
        const Eigen::Vector3d origin(o.x, o.y, o.z);
        const Eigen::Vector3d direction(d.x, d.y, d.z);
        EXPECT_LT((kPoints[i] - origin).cross(direction).norm(), 1e-6);
    }
}

TEST_F(HvlGLWidgetPicture, CullingHidesTrianglesWoundClockwise)
{
    // Seen from (0, -10, 0) along +Y: x to the right, z up.
    float counterClockwise[9] = { -1, 0, -1, 1, 0, -1, 0, 0, 1 };
    // The same three corners with the last two swapped, which reverses the winding without
    // changing the outline. Any difference in the picture therefore comes from culling alone.
    float clockwise[9] = { -1, 0, -1, 0, 0, 1, 1, 0, -1 };
    unsigned indices[3] = { 0, 1, 2 };
    const struct
    {
        float* vertices;
        bool culling;
        // The third case draws the clockwise triangle with culling off, proving that it is hidden
        // in the second case by its winding and not by a bad list.
        bool visible;
    } cases[] = { { counterClockwise, true, true }, { clockwise, true, false }, { clockwise, false, true } };
    for (const auto& c : cases) {
        view->culling = c.culling;
        if (view->objects[0].list)
            glDeleteLists(GLuint(view->objects[0].list), 1);
        view->makeCurrent();
        view->objects[0].list = view->makeTriangulationObject(c.vertices, indices, 3, 1.0f, 0.0f, 0.0f, true);
        const int red = countColour(picture(), Qt::red);
        // The two checks together leave no middle ground: a visible triangle needs more than 100
        // red pixels and a hidden one exactly none. At 10 units from the eye a unit is about 36
        // pixels, so the triangle covers roughly 2600.
        EXPECT_EQ(red > 100, c.visible) << red;
        EXPECT_EQ(red == 0, !c.visible) << red;
    }
}

TEST_F(HvlGLWidgetPicture, SameCloudCountKeepsTheListsAnotherDeletesThemAll)
{
    view->setNumberOfClouds(3);
    std::vector<amath::Avec3<double>> points { { 0.0, 0.0, 0.0 } };
    QStringList labels { QStringLiteral("p") };
    for (int i = 0; i < 3; ++i)
        view->setCloudNamed(points, labels, 1.0f, 0.0f, 0.0f, i, 3.0f);
    // The names are kept aside because the slots lose them when the count changes, and the test
    // must still ask GL about the old lists afterwards.
    std::vector<int> lists;
    for (const GLPointCloud& cloud : view->clouds)
        lists.push_back(cloud.list);

    view->setNumberOfClouds(3);
    // glIsList answers for the current context, so the view's context has to be current before the
    // names are checked.
    view->makeCurrent();
    ASSERT_EQ(view->clouds.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(view->clouds[size_t(i)].list, lists[size_t(i)]);
        EXPECT_TRUE(glIsList(GLuint(lists[size_t(i)])));
        EXPECT_EQ(view->clouds[size_t(i)].labelCount, 1);
    }

    // A different count empties every slot, including the two that remain, and all three old
    // display lists must be gone from GL. Resetting the slots without deleting the lists would
    // leak them.
    view->setNumberOfClouds(2);
    view->makeCurrent();
    ASSERT_EQ(view->clouds.size(), 2u);
    for (const GLPointCloud& cloud : view->clouds) {
        EXPECT_EQ(cloud.list, 0);
        EXPECT_EQ(cloud.labelCount, 0);
        EXPECT_TRUE(cloud.labels.isEmpty());
    }
    for (int list : lists)
        EXPECT_FALSE(glIsList(GLuint(list))) << list;

    // Out of range indices change nothing.
    float position[3] = { 0, 0, 0 };
    // With two slots, index 2 is the first one past the end and -1 lies below the range. Both
    // slots must still have no list afterwards.
    view->setCloud(position, position, 1, 2, 3.0f);
    view->setCloud(position, position, 1, -1, 3.0f);
    EXPECT_EQ(view->clouds[0].list, 0);
    EXPECT_EQ(view->clouds[1].list, 0);
}

TEST_F(HvlGLWidgetPicture, NewAxesGoToTheGroundPlaneAndEverySlotShowingAxes)
{
    view->setNumberOfMappings(2);
    view->setNumberOfCameras(2);
    // This slot serves as the counterexample: with its axes switched off it must not receive the
    // new list.
    view->mappings[1].showAxes = false;
    const int old = view->axesList;
    view->setAxesSize(1000);
    view->makeCurrent();
    EXPECT_NE(view->axesList, 0);
    EXPECT_TRUE(glIsList(GLuint(view->axesList)));
    // GL may hand out a freed name again, so the new list can carry the old number. Only when the
    // numbers differ does the old name have to be invalid.
    if (view->axesList != old) {
        EXPECT_FALSE(glIsList(GLuint(old)));
    }
    EXPECT_EQ(view->groundPlane.axesList, view->axesList);
    EXPECT_EQ(view->mappings[0].axesList, view->axesList);
    EXPECT_EQ(view->cameras[0].axesList, view->axesList);
    EXPECT_EQ(view->cameras[1].axesList, view->axesList);
    EXPECT_NE(view->mappings[1].axesList, view->axesList);
    // Each camera slot has a symbol of its own.
    EXPECT_NE(view->cameras[0].list, view->cameras[1].list);
    EXPECT_TRUE(glIsList(GLuint(view->cameras[1].list)));
}

TEST_F(HvlGLWidgetPicture, BoxesComeFromPairsOfCornersAndALastSingleCornerDrawsNothing)
{
    const amath::Avec3<double> a(-1.0, -1.0, -1.0);
    const amath::Avec3<double> b(1.0, 1.0, 0.5);
    const amath::Avec3<double> c(2.5, 3.0, 2.0); // a box from b to c would show up right and above
    // Replaces the list in slot 0 by boxes for the given corners and returns the picture, deleting
    // the previous list first so that repeated calls do not pile up lists.
    const auto boxPicture = [this](const std::vector<amath::Avec3<double>>& corners) {
        view->makeCurrent();
        if (view->objects[0].list)
            glDeleteLists(GLuint(view->objects[0].list), 1);
        view->objects[0].list = view->makeAABBs(corners, 0.0f, 1.0f, 0.0f);
        return picture();
    };
    const QImage one = boxPicture({ a, b });
    EXPECT_GT(countColour(one, Qt::green), 100);
    EXPECT_EQ(boxPicture({ a, b, c }), one);
    // Shows that a box from b to c would be visible in this view. Without this check, the equality
    // above could hold merely because such a box falls outside the picture.
    EXPECT_NE(boxPicture({ a, b, b, c }), one);
    EXPECT_EQ(countColour(boxPicture({ a }), Qt::green), 0);
    EXPECT_EQ(countColour(boxPicture({}), Qt::green), 0);
}

TEST_F(HvlGLWidgetPicture, HiddenCloudShowsNeitherPointsNorLabels)
{
    std::vector<amath::Avec3<double>> points { { 0.0, 0.0, 0.0 }, { 1.0, 0.0, 0.5 }, { -1.0, 0.0, -0.5 } };
    QStringList labels { QStringLiteral("Origin"), QStringLiteral("East") };
    view->setCloudNamed(points, labels, 1.0f, 0.0f, 0.0f, 0, 6.0f);
    // Three points but only two strings: the count follows the points, so the third point has no
    // text of its own and must still be accepted.
    ASSERT_EQ(view->clouds[0].labelCount, 3);
    const QImage shown = picture();
    // Points are drawn in the cloud's red and label text in white, so the two colours tell apart
    // which of them is shown. Both must appear first, or their absence after hiding would prove
    // nothing.
    EXPECT_GT(countColour(shown, Qt::red), 30);
    EXPECT_GT(countColour(shown, Qt::white), 10);

    view->clouds[0].visible = false;
    const QImage hidden = picture();
    EXPECT_EQ(countColour(hidden, Qt::red), 0);
    EXPECT_EQ(countColour(hidden, Qt::white), 0);
}

TEST_F(HvlGLWidgetPicture, LabelsBehindTheEyeAreNotDrawn)
{
    // The eye is at (0, -10, 0) looking along +Y; the second point is behind it.
    std::vector<amath::Avec3<double>> points { { 0.0, -20.0, 0.0 } };
    QStringList labels { QStringLiteral("Behind") };
    view->setCloudNamed(points, labels, 1.0f, 0.0f, 0.0f, 0, 6.0f);
    // Dividing by a negative depth would mirror a point behind the eye back into the picture. This
    // one lies on the viewing axis, so its label would turn up in the middle.
    EXPECT_EQ(countColour(picture(), Qt::white), 0);
    // The transform moves the point from y = -20 to y = 0, ten units in front of the eye. The
    // label now shows, so it was missing before because of its position, and the test for it must
    // use the transformed point.
    view->clouds[0].transform.setPos(0.0, 20.0, 0.0);
    EXPECT_GT(countColour(picture(), Qt::white), 10);
}

TEST_F(HvlGLWidgetPicture, SelectionRectangleShowsOnlyWhileDraggingWithoutAlt)
{
    const QColor orange(255, 128, 0);
    const struct
    {
        HvlGLWidget::InteractionMode mode;
        Qt::KeyboardModifiers modifiers;
        bool shown;
    } cases[] = { { HvlGLWidget::SelectRectangle, Qt::NoModifier, true },
        { HvlGLWidget::SelectRectangle, Qt::AltModifier | Qt::ShiftModifier, false },
        { HvlGLWidget::Navigate, Qt::NoModifier, false } };
    for (const auto& c : cases) {
        view->setInteractionMode(c.mode);
        QTest::mousePress(view.get(), Qt::LeftButton, c.modifiers, QPoint(50, 60));
        const QPoint to(250, 200);
        // Built by hand so that the move carries the held left button and the modifiers. For a
        // move, the button that caused the event is none, while the set of pressed buttons holds
        // the left one.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)), Qt::NoButton,
            Qt::LeftButton, c.modifiers);
        QApplication::sendEvent(view.get(), &move);
        const QImage during = picture();
        // The rectangle from (50, 60) to (250, 200) has an outline of 2 * (200 + 140) = 680
        // pixels, so 300 leaves room for blended edges.
        EXPECT_EQ(countColour(during, orange) > 300, c.shown);
        if (c.shown) {
            // Edges on whole pixel coordinates fall on either pixel beside them.
            const auto edgeAt = [&](int x, int y, int dx, int dy) {
                // The offset points across the edge: for the top edge at y = 60, rows 60 and 59
                // are both accepted.
                return sameSceneColour(during.pixel(x, y), orange)
                    || sameSceneColour(during.pixel(x - dx, y - dy), orange);
            };
            EXPECT_TRUE(edgeAt(150, 60, 0, 1));
            EXPECT_TRUE(edgeAt(150, 200, 0, 1));
            EXPECT_TRUE(edgeAt(50, 130, 1, 0));
            EXPECT_TRUE(edgeAt(250, 130, 1, 0));
            // The middle of the rectangle must stay free, since only the outline is drawn in
            // orange.
            EXPECT_FALSE(sameSceneColour(during.pixel(150, 130), orange));
        }
        QTest::mouseRelease(view.get(), Qt::LeftButton, c.modifiers, to);
        EXPECT_EQ(countColour(picture(), orange), 0);
    }
}

TEST_F(HvlGLWidgetPicture, PerspectiveObjectDrawsTheEdgesFromTheEyeThenRowsThenColumns)
{
    const struct
    {
        double left, right, bottom, top, distance;
        int columns, rows;
    } cases[] = { { -1600, 2400, -900, 1200, 3000, 9, 7 }, { -1, 1, -0.5, 0.75, 2, 2, 2 },
        // Counts below two stay defined: one line at the low edge, none for zero or less.
        { -1, 1, -0.5, 0.75, 2, 1, 0 }, { -1, 1, -0.5, 0.75, 2, -3, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns * 100 + c.rows);
        const int list
            = view->makePerspectiveObject(c.left, c.right, c.bottom, c.top, c.distance, c.columns, c.rows);
        ASSERT_GT(list, 0);
        view->makeCurrent();
        EXPECT_TRUE(glIsList(GLuint(list)));
        // A length larger than every coordinate of the object, 10800 in the first case, where the
        // largest is 3000. The tolerance below is relative to it, so one rule suits both large and
        // small frustums.
        const double scale
            = 2.0 * c.distance + 2.0 * std::max({ std::abs(c.left), c.right, std::abs(c.bottom), c.top });
        view->makeCurrent();
        std::vector<Segment> drawn;
        for (const auto& line : replayList(list, scale).lines)
            drawn.push_back({ line[0].position, line[1].position });
        const std::vector<Segment> expected
            = frustumSegments(c.left, c.right, c.bottom, c.top, c.distance, c.columns, c.rows);
        // Stops here on a different count, since the loop indexes both lists with the same i.
        ASSERT_EQ(drawn.size(), expected.size());
        for (size_t i = 0; i < drawn.size(); ++i)
            for (int end = 0; end < 2; ++end)
                EXPECT_LT((drawn[i][size_t(end)] - expected[i][size_t(end)]).norm(), 1e-4 * scale)
                    << "segment " << i << " end " << end << ": " << drawn[i][size_t(end)].transpose();
        view->makeCurrent();
        glDeleteLists(GLuint(list), 1);
    }
}

TEST_F(HvlGLWidgetPicture, TextureIsStoredBottomRowFirstWithItsMipmaps)
{
    // Every pixel of the 5 x 3 picture differs, so a row or column in the wrong place shows.
    QImage picture(5, 3, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 7 * (x + y)));
    // Each pixel's red depends on its column and its green on its row, so a mismatch below tells
    // which way the data is shifted or flipped.
    view->setTexture(QPixmap::fromImage(picture));
    const QImage stored = textureLevel(*view, 0);
    ASSERT_EQ(stored.size(), picture.size());
    for (int row = 0; row < stored.height(); ++row)
        for (int x = 0; x < stored.width(); ++x)
            EXPECT_EQ(stored.pixel(x, row), picture.pixel(x, picture.height() - 1 - row)) << x << " " << row;
    // Each level halves the size and rounds down, but never below one: 5 x 3 becomes 2 x 1, then 1
    // x 1.
    EXPECT_EQ(textureLevel(*view, 1).size(), QSize(2, 1));
    EXPECT_EQ(textureLevel(*view, 2).size(), QSize(1, 1));

    // A picture of another size replaces the texture; its mipmaps hold the picture's colour.
    QImage plain(8, 4, QImage::Format_RGB32);
    plain.fill(qRgb(200, 60, 30));
    view->setTexture(QPixmap::fromImage(plain));
    EXPECT_EQ(textureLevel(*view, 0).size(), QSize(8, 4));
    // The levels are 4 x 2, 2 x 1 and 1 x 1; at level 3 the height would shift to 0 and is held at
    // 1. Averaging equal pixels gives the same colour, so the comparison can be exact, and
    // leftovers of the earlier picture would show.
    for (int level = 1; level <= 3; ++level) {
        const QImage mip = textureLevel(*view, level);
        ASSERT_EQ(mip.size(), QSize(8 >> level, std::max(4 >> level, 1))) << level;
        for (int y = 0; y < mip.height(); ++y)
            for (int x = 0; x < mip.width(); ++x)
                EXPECT_EQ(mip.pixel(x, y), qRgb(200, 60, 30)) << level;
    }

    // A null picture leaves the view without texture.
    view->setTexture(QPixmap());
    // The texture object itself still exists after a null picture; it just has no storage.
    EXPECT_FALSE(view->texture->isStorageAllocated());
}

TEST_F(HvlGLWidgetPicture, TexturedObjectShowsThePictureTheRightWayUp)
{
    // Top row red, green; bottom row blue, yellow.
    QImage photo(2, 2, QImage::Format_RGB32);
    photo.setPixel(0, 0, qRgb(255, 0, 0));
    photo.setPixel(1, 0, qRgb(0, 255, 0));
    photo.setPixel(0, 1, qRgb(0, 0, 255));
    photo.setPixel(1, 1, qRgb(255, 255, 0));
    view->setTexture(QPixmap::fromImage(photo));
    // A square in the plane y = 0 facing the eye at (0, -10, 0); v runs up the screen.
    float vertices[12] = { -2, 0, -2, 2, 0, -2, 2, 0, 2, -2, 0, 2 };
    float uvs[8] = { 0, 0, 1, 0, 1, 1, 0, 1 };
    // Two triangles share the diagonal from corner 0 to corner 2, both counterclockwise as seen
    // from the eye.
    unsigned indices[6] = { 0, 1, 2, 0, 2, 3 };
    view->makeCurrent();
    view->objects[0].list = view->makeGeometryObject(vertices, uvs, indices, 6, false);
    const QImage image = picture();
    // These are the middles of the four quarters, not the corners of the square. Each quarter
    // shows one texel, and at a texel's centre no neighbour is blended in. The point (-1, 0, 1)
    // lands near (163.8, 113.8), so pixel (163, 113) must be red. The pose is written out here
    // because the test keeps the one the view starts with.
    const std::vector<cv::Point2d> corners
        = projectWithOpenCv(ViewPose { Eigen::Vector3d::Zero(), 10.0, 0.0, 0.0, 0.0 },
            { { -1, 0, 1 }, { 1, 0, 1 }, { -1, 0, -1 }, { 1, 0, -1 } });
    const QColor expected[4] = { Qt::red, Qt::green, Qt::blue, Qt::yellow };
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(
            sameSceneColour(image.pixel(int(corners[size_t(i)].x), int(corners[size_t(i)].y)), expected[i]))
            << i << " "
            << QColor(image.pixel(int(corners[size_t(i)].x), int(corners[size_t(i)].y))).name().toStdString();
}
