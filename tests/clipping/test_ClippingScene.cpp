/*
 * Checks how a clipping scene is set up and how it turns into an image. Shapes are placed in a
 * 1000 x 1000 space, renderToImage stretches that space over an image of any proportions, and the
 * tests read single pixels or sum over all of them. The results are compared with hand-worked
 * positions and, for a polygon, with what OpenCV fills for the same vertices. Rendering also
 * changes the scene, since it drops the selection.
 */
#include "tests/common/TestUtil.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"

#include <QApplication>
#include <QGraphicsBlurEffect>
#include <QGraphicsSceneMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

QImage whiteImage(int width, int height)
{
    // A new QImage holds undefined pixels, so it is filled before use.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

QImage rendered(ClippingScene& scene, int width, int height)
{
    QImage image = whiteImage(width, height);
    scene.renderToImage(&image);
    return image;
}

} // namespace

TEST(ClippingScene, StartsWhiteOverTheShapeSpace)
{
    ClippingScene scene;
    EXPECT_EQ(scene.sceneRect(), QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(scene.backgroundBrush().style(), Qt::SolidPattern);
    EXPECT_EQ(scene.backgroundBrush().color(), QColor(Qt::white));
    EXPECT_TRUE(scene.items().isEmpty());
}

TEST(ClippingScene, AddedShapesCarryPenBrushBlurAndFlags)
{
    ClippingScene scene;
    const QBrush brush(QColor(10, 20, 30), Qt::SolidPattern);
    ManipulatablePolygonItem* polygon = scene.addEditablePolygon(
        QPolygonF({ QPointF(0, 0), QPointF(10, 0), QPointF(0, 10) }), QPen(Qt::NoPen), brush, 3);
    EditableEllipseItem* ellipse = scene.addEditableEllipse(QRectF(1, 2, 3, 4), QPen(Qt::NoPen), brush, 0);
    EditableRectangleItem* rect = scene.addEditableRect(QRectF(5, 6, 7, 8), QPen(Qt::red), brush, 12);

    // Items with equal z values are stacked in the order they were added, so the ascending list
    // matches the order of the three calls.
    const QList<QGraphicsItem*> bottomFirst = scene.items(Qt::AscendingOrder);
    ASSERT_EQ(bottomFirst.size(), 3);
    EXPECT_EQ(bottomFirst[0], polygon);
    EXPECT_EQ(bottomFirst[1], ellipse);
    EXPECT_EQ(bottomFirst[2], rect);
    // One mode for each of the three vertices, all 0.
    EXPECT_TRUE(polygon->modes() == std::vector<int>(3, 0));
    EXPECT_EQ(ellipse->rect(), QRectF(1, 2, 3, 4));
    EXPECT_EQ(rect->pen().color(), QColor(Qt::red));
    EXPECT_EQ(polygon->pen().style(), Qt::NoPen);
    EXPECT_EQ(ellipse->brush(), brush);

    auto* blur = qobject_cast<QGraphicsBlurEffect*>(polygon->graphicsEffect());
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->blurRadius(), 3.0);
    // A blur of 0 attaches no effect at all, rather than one with radius 0.
    EXPECT_EQ(ellipse->graphicsEffect(), nullptr);
    EXPECT_EQ(qobject_cast<QGraphicsBlurEffect*>(rect->graphicsEffect())->blurRadius(), 12.0);
    for (QGraphicsItem* item : bottomFirst) {
        EXPECT_TRUE(item->flags() & QGraphicsItem::ItemIsMovable);
        EXPECT_TRUE(item->flags() & QGraphicsItem::ItemIsSelectable);
        EXPECT_EQ(item->zValue(), 0.0);
    }
}

TEST(ClippingScene, MouseMovesAreSignalled)
{
    ClippingScene scene;
    QSignalSpy spy(&scene, &ClippingScene::mouseMoved);
    // The event is built by hand and sent straight to the scene, so no view has to be shown.
    QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
    move.setScenePos(QPointF(10, 10));
    QApplication::sendEvent(&scene, &move);
    EXPECT_EQ(spy.count(), 1);
}

// The mask of an all-corner polygon is what OpenCV fills for its vertices; only the pixels the
// outline crosses may differ, by antialiasing.
TEST(ClippingScene, CornerPolygonRendersAsFillPoly)
{
    const int width = 640;
    const int height = 480;
    const std::vector<QPointF> shapeSpace { { 100, 80 }, { 870, 130 }, { 640, 470 }, { 930, 900 },
        { 420, 720 }, { 150, 910 }, { 260, 430.5 } };
    ClippingScene scene;
    scene.addEditablePolygon(QPolygonF(QVector<QPointF>(shapeSpace.begin(), shapeSpace.end())),
        QPen(Qt::NoPen), QBrush(Qt::black, Qt::SolidPattern), 0);
    const QImage image = rendered(scene, width, height);

    // Both in pixel coordinates; OpenCV puts pixel centres on integers, Qt half a pixel further.
    std::vector<cv::Point2f> outline;
    std::vector<cv::Point> fixedPoint;
    // Vertices go to OpenCV as integers in 1/256 pixel, which keeps their fractions. The first
    // vertex has x = 100 * 640 / 1000 = 64, passed as (64 - 0.5) * 256 = 16256; its y of 38.4 is
    // passed as 9702.
    const int shift = 8;
    for (const QPointF& p : shapeSpace) {
        const double x = p.x() * width / 1000.0;
        const double y = p.y() * height / 1000.0;
        outline.emplace_back(float(x), float(y));
        fixedPoint.emplace_back(
            int(std::lround((x - 0.5) * (1 << shift))), int(std::lround((y - 0.5) * (1 << shift))));
    }
    cv::Mat expected(height, width, CV_8UC1, cv::Scalar(255));
    cv::fillPoly(
        expected, std::vector<std::vector<cv::Point>> { fixedPoint }, cv::Scalar(0), cv::LINE_8, shift);

    double coverage = 0;
    int edgePixels = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = image.pixel(x, y);
            ASSERT_EQ(qRed(pixel), qGreen(pixel));
            ASSERT_EQ(qRed(pixel), qBlue(pixel));
            // Adds up how much of each pixel is black, so an antialiased edge pixel counts in
            // part. The sum is an area in pixels that includes the edge pixels skipped below.
            coverage += (255 - qRed(pixel)) / 255.0;
            // Distance from the centre of the pixel to the outline. The sign would tell inside
            // from outside; here just the distance matters.
            const double distance
                = std::abs(cv::pointPolygonTest(outline, cv::Point2f(x + 0.5f, y + 0.5f), true));
            if (distance < 1.0) {
                ++edgePixels;
                continue;
            }
            ASSERT_EQ(qRed(pixel), expected.at<uchar>(y, x)) << x << " " << y;
        }
    }
    const double area = std::abs(cv::contourArea(outline));
    EXPECT_GT(edgePixels, 0);
    // The total must match the polygon's area within 0.2 percent, which also holds the skipped
    // edge pixels to account.
    EXPECT_NEAR(coverage, area, 0.002 * area);
}

TEST(ClippingScene, ShapeSpaceStretchesOverTheWholeImage)
{
    ClippingScene scene;
    scene.addEditableRect(QRectF(500, 500, 500, 500), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    scene.addEditableEllipse(QRectF(100, 100, 300, 300), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    const QImage image = rendered(scene, 1920, 1080);
    // The rectangle starts at 500 units, which is pixel 960 across and 540 down. Pixel (960, 540)
    // is its first black one, and column 959 and row 539 are still white.
    EXPECT_EQ(image.pixel(1919, 1079), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(960, 540), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(959, 1079), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1919, 539), qRgb(255, 255, 255));

    // The circle of the shape space: 576 pixels wide, 324 high, centred at (480, 270).
    auto dark = [&](int x, int y) { return qRed(image.pixel(x, y)) < 128; };
    int across = 0;
    for (int x = 0; x < 960; ++x)
        across += dark(x, 270);
    int down = 0;
    for (int y = 0; y < 540; ++y)
        down += dark(480, y);
    EXPECT_NEAR(across, 576, 1);
    EXPECT_NEAR(down, 324, 1);
}

TEST(ClippingScene, BackgroundAndStackingOrderPaintEveryPixel)
{
    ClippingScene scene;
    scene.setBackgroundBrush(QBrush(QColor(200, 0, 0), Qt::SolidPattern));
    scene.addEditableRect(QRectF(100, 100, 400, 400), QPen(Qt::NoPen), QBrush(QColor(0, 0, 255)), 0);
    scene.addEditableEllipse(QRectF(200, 200, 400, 400), QPen(Qt::NoPen), QBrush(QColor(0, 255, 0)), 0);
    // One pixel stands for 10 units. Pixel (15, 15) lies in the rectangle but outside the circle,
    // whose centre is at pixel (40, 40), where both shapes overlap.
    const QImage image = rendered(scene, 100, 100);
    EXPECT_EQ(image.pixel(0, 0), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(99, 99), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(15, 15), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(40, 40), qRgb(0, 255, 0)); // the later shape lies on top
}

TEST(ClippingScene, BlurSoftensEdges)
{
    auto valueOutsideEdge = [](int blur) {
        ClippingScene scene;
        // At 1000 x 1000 a pixel is one unit. The rectangle begins at 400, so column 396 lies 4
        // units outside: untouched without blur, darkened once the edge spreads.
        scene.addEditableRect(QRectF(400, 400, 200, 200), QPen(Qt::NoPen), QBrush(Qt::black), blur);
        return qRed(rendered(scene, 1000, 1000).pixel(396, 500));
    };
    EXPECT_EQ(valueOutsideEdge(0), 255);
    EXPECT_LT(valueOutsideEdge(10), 250);
}

TEST(ClippingScene, RenderingClearsTheSelection)
{
    ClippingScene scene;
    QGraphicsItem* item = scene.addEditableRect(QRectF(0, 0, 10, 10), QPen(Qt::NoPen), QBrush(Qt::black), 0);
    item->setSelected(true);
    ASSERT_EQ(scene.selectedItems().size(), 1);
    // The returned image is not needed; the call is made for its effect on the selection.
    rendered(scene, 10, 10);
    EXPECT_TRUE(scene.selectedItems().isEmpty());
}

TEST(ClippingScene, NoImageNoPainting)
{
    ClippingScene scene;
    // Qt prints a warning when painting starts on a null image, so an empty message list shows
    // that neither the null pointer nor the null image got that far.
    MessageCatcher catcher;
    scene.renderToImage(nullptr);
    QImage null;
    scene.renderToImage(&null);
    EXPECT_TRUE(catcher.messages().isEmpty());
}
