#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/SimpleScreenWidget.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace {

int countColour(const QImage& image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += std::abs(qRed(image.pixel(x, y)) - qRed(colour)) < 12
                    && std::abs(qGreen(image.pixel(x, y)) - qGreen(colour)) < 12
                    && std::abs(qBlue(image.pixel(x, y)) - qBlue(colour)) < 12
                ? 1
                : 0;
    return count;
}

// A 1 m square in the plane Y = 0 whose front faces -Y, towards a view with heading 0.
math::CMesh square()
{
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1000, 0, 0 }, { 1000, 0, 1000 }, { 0, 0, 1000 } };
    mesh.indices = { 0, 1, 2, 0, 2, 3 };
    return mesh;
}

} // namespace

TEST(SimpleScreenWidgetView, SquareIsWhiteFromTheFrontAndAWireframeFromBehind)
{
    // Mesa draws no fixed-function geometry into the offscreen platform's context; CTest runs this
    // program on xcb inside xvfb-run.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "pictures need the xcb platform (QT_QPA_PLATFORM=xcb under xvfb-run)";
    SimpleScreenWidget widget;
    // Handed in before the view has a context: the view's initialized() draws it.
    widget.setMesh(square());
    formChild<QComboBox>(widget, "screenType")->setCurrentIndex(4);
    ASSERT_EQ(formChild<QStackedWidget>(widget, "stackedWidget")->currentWidget(),
        formChild<QWidget>(widget, "pageMesh"));
    widget.resize(700, 700);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QApplication::processEvents();
    HvlGLWidget* view = formChild<HvlGLWidget>(widget, "glWidget");
    ASSERT_TRUE(view->isValid()) << "the view has no GL context";
    ASSERT_EQ(view->objects.size(), 2u);
    EXPECT_TRUE(view->culling);

    // Looking at the square's middle from 3 m; the probes sit beside the middle, off both diagonals.
    view->setPosition({ 0.5, 0.0, 0.5 });
    view->setDistance(3.0);
    const int w = view->width();
    const int h = view->height();
    const QPoint probes[] = { { w / 2 + w / 10, h / 2 }, { w / 2 - w / 10, h / 2 } };
    const QRgb white = qRgb(255, 255, 255);
    const QRgb grey = qRgb(64, 64, 64);

    view->setRotation({ 0.0, 0.0, 0.0 });
    const QImage front = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRgb background = front.pixel(2, 2);
    EXPECT_NE(background, white);
    for (const QPoint& p : probes)
        EXPECT_EQ(front.pixel(p), white) << p.x() << "," << p.y();
    EXPECT_GT(countColour(front, grey), 0) << "the wireframe of the front";

    view->setRotation({ 180.0, 0.0, 0.0 });
    const QImage back = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    for (const QPoint& p : probes)
        EXPECT_EQ(back.pixel(p), background) << p.x() << "," << p.y();
    EXPECT_EQ(countColour(back, white), 0);
    EXPECT_GT(countColour(back, grey), 0) << "the dark grey edges";
}
