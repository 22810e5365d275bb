#include "ui/recognition/ZoomSteps.h"
#include "ui/recognition/widgets/PictureViewZoom.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSizeF>

#include <gtest/gtest.h>

namespace {

enum class Tool { In, Out };

struct ZoomCase
{
    float start;
    Tool tool;
    int presses;
    std::vector<double> scales; // after each press
};

double press(QGraphicsView& view, Tool tool)
{
    if (tool == Tool::In)
        PictureViewZoom::zoomIn(&view);
    else
        PictureViewZoom::zoomOut(&view);
    return view.transform().m11();
}

TEST(ZoomSteps, StepsStopAtTheLimitsOnAView)
{
    const std::vector<ZoomCase> cases = {
        { 1.0f, Tool::In, 3, { 2.0, 4.0, 4.0 } },
        { 3.0f, Tool::In, 1, { 4.0 } },
        { 0.05f, Tool::Out, 1, { 0.03125 } },
        { 0.04f, Tool::Out, 1, { 0.03125 } },
        { 1.0f, Tool::Out, 6, { 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.03125 } },
        { 0.0625f, Tool::Out, 1, { 0.03125 } },
    };
    for (const ZoomCase& c : cases) {
        QGraphicsView view;
        view.scale(c.start, c.start);
        for (int i = 0; i < c.presses; ++i) {
            const double s = press(view, c.tool);
            EXPECT_DOUBLE_EQ(s, c.scales[size_t(i)]) << "from " << c.start << " press " << i + 1;
            // Uniform: the vertical scale follows, nothing else enters the transform.
            EXPECT_DOUBLE_EQ(view.transform().m22(), s);
            EXPECT_DOUBLE_EQ(view.transform().m12(), 0.0);
        }
    }
}

TEST(ZoomSteps, StepsAgreeWithTheirWindowFreeForm)
{
    for (float s : { 0.01f, 0.03125f, 0.05f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 7.0f }) {
        const double in = ZoomSteps::applied(s, ZoomSteps::zoomIn(s));
        const double out = ZoomSteps::applied(s, ZoomSteps::zoomOut(s));
        EXPECT_LE(in, 4.0) << s;
        EXPECT_GE(out, 0.03125) << s;
        QGraphicsView view;
        view.scale(s, s);
        EXPECT_DOUBLE_EQ(press(view, Tool::In), in) << s;
        view.resetTransform();
        view.scale(s, s);
        EXPECT_DOUBLE_EQ(press(view, Tool::Out), out) << s;
    }
}

TEST(ZoomSteps, FitKeepsFourPixelsClearOfTheFrame)
{
    EXPECT_FLOAT_EQ(ZoomSteps::fitScale(QSizeF(1004, 804), QSizeF(2000, 1000)), 0.5f);
    EXPECT_FLOAT_EQ(ZoomSteps::fitScale(QSizeF(1004, 804), QSizeF(500, 1600)), 0.5f);
    EXPECT_FLOAT_EQ(ZoomSteps::fitScale(QSizeF(404, 304), QSizeF(100, 100)), 3.0f);
    // A scene without area leaves the view unscaled instead of an infinite transform.
    EXPECT_FLOAT_EQ(ZoomSteps::fitScale(QSizeF(1004, 804), QSizeF(0, 0)), 1.0f);

    QGraphicsScene scene(0, 0, 2000, 1000);
    QGraphicsView view(&scene);
    view.resize(1004, 804);
    view.scale(3, 3);
    PictureViewZoom::fit(&view);
    EXPECT_DOUBLE_EQ(view.transform().m11(), 0.5);
    EXPECT_DOUBLE_EQ(view.transform().m22(), 0.5);

    PictureViewZoom::oneToOne(&view);
    EXPECT_TRUE(view.transform().isIdentity());
}

} // namespace
