/*
 * Checks how finder::showControlPoints fills a 3D view: first the data it leaves in the clouds and
 * the first camera, then the pixels that result. The fixture opens a real window, hides the slots
 * the view already has and fixes distance and rotation. The picture test then moves the orbit
 * centre from one control point to another and counts coloured pixels beside the middle of each
 * picture. Input is in millimetres, the view works in metres.
 */
#include "ui/recognition/widgets/PosFinderView.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

constexpr int kFinderWidth = 400;
constexpr int kFinderHeight = 300;

const QColor kWhite(255, 255, 255);
const QColor kGrey(168, 168, 168); // 0.66 of full brightness

// The three channel differences are summed, so 13 off in each channel (39) still matches and 14
// (42) does not. White and the grey differ by 3 × 87 = 261, so no pixel can count as both.
bool sameFinderColour(QRgb pixel, QColor colour)
{
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
        + std::abs(qBlue(pixel) - colour.blue())
        < 40;
}

// The pixels of a colour left of and below the centre of the view, where the orbit centre is drawn;
// a point's label starts right of it above the baseline, so it stays out of this box.
int colourBelowLeftOfCentre(const QImage& image, QColor colour)
{
    // The box is 7 by 7 pixels, x 194 to 200 and y 150 to 156, so the count lies between 0 and 49.
    int count = 0;
    for (int y = kFinderHeight / 2; y <= kFinderHeight / 2 + 6; ++y)
        for (int x = kFinderWidth / 2 - 6; x <= kFinderWidth / 2; ++x)
            count += sameFinderColour(image.pixel(x, y), colour) ? 1 : 0;
    return count;
}

TcontrolPoint controlPoint(int code, double x, double y, double z, const char* name)
{
    TcontrolPoint p;
    p.code = code;
    p.x = x;
    p.y = y;
    p.z = z;
    p.name = name;
    return p;
}

const std::map<int, TcontrolPoint> kControlPoints { { 3, controlPoint(3, 1000, 2000, 500, "P3") },
    { 7, controlPoint(7, -1500, 2500, 250, "P7") },
    { 12, controlPoint(12, 500, 3000, -750, "S\xc3\xa4ule") } };
const cv::Vec3d kTranslation(1500.0, -2000.0, 800.0);
const cv::Vec3d kYawPitchRoll(30.0, -10.0, 5.0);

TEST(PosFinderView, WithoutDrawingContextNothingChanges)
{
    HvlGLWidget view; // never shown: no context
    ASSERT_FALSE(view.isValid());
    const size_t clouds = view.clouds.size();
    finder::showControlPoints(view, kControlPoints, { 3 }, kTranslation, kYawPitchRoll);
    EXPECT_EQ(view.clouds.size(), clouds);
}

class PosFinderViewPicture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp returns at once and the test body does not run, so the view stays null
        // on other platforms.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "pictures need the xcb platform (QT_QPA_PLATFORM=xcb under xvfb-run)";
        view = std::make_unique<HvlGLWidget>();
        view->resize(kFinderWidth, kFinderHeight);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        QApplication::processEvents();
        ASSERT_TRUE(view->isValid()) << "the view has no GL context";
        view->setGroundPlaneVisible(false);
        // The slots are hidden, not removed, so the lists keep their sizes and code that indexes
        // them still works.
        for (std::vector<GLSceneObject>* list : { &view->cameras, &view->mappings, &view->objects })
            for (GLSceneObject& slot : *list)
                slot.visible = false;
        view->setDistance(3.0);
        view->setRotation({ 0.0, -20.0, 0.0 });
    }

    // The picture with the orbit centre at a point given in millimetres.
    QImage pictureCentredOn(const TcontrolPoint& p)
    {
        // The orbit centre projects to the middle of the view, so the point lands at pixel (200,
        // 150), the corner of the counted box. P3, for example, goes to (1.0, 2.0, 0.5).
        view->setPosition({ p.x * 0.001, p.y * 0.001, p.z * 0.001 });
        return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<HvlGLWidget> view;
};

TEST_F(PosFinderViewPicture, SelectedPointsAreWhiteAndLargerTheOthersGreyInMetres)
{
    finder::showControlPoints(*view, kControlPoints, { 3, 12 }, kTranslation, kYawPitchRoll);
    ASSERT_EQ(view->clouds.size(), 2u);
    const GLPointCloud& selected = view->clouds[0];
    const GLPointCloud& others = view->clouds[1];
    ASSERT_EQ(selected.labelCount, 2);
    EXPECT_EQ(selected.labels, QStringList({ "P3 3", QString::fromUtf8("S\xc3\xa4ule 12") }));
    // Three floats per label, in the order of the map's keys: point 3 first, then point 12, whose
    // 500, 3000, -750 become 0.5, 3.0, -0.75.
    const float expected[] = { 1.0f, 2.0f, 0.5f, 0.5f, 3.0f, -0.75f };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(selected.labelPoints[i], expected[i]) << i;
    ASSERT_EQ(others.labelCount, 1);
    EXPECT_EQ(others.labels, QStringList { "P7 7" });
    EXPECT_FLOAT_EQ(others.labelPoints[0], -1.5f);

    // The first camera stands at the pose in metres, turned as stored.
    ASSERT_FALSE(view->cameras.empty());
    const amath::Ctransform3D& camera = view->cameras.front().transform;
    EXPECT_DOUBLE_EQ(camera.getPos().x, 1.5);
    EXPECT_DOUBLE_EQ(camera.getPos().y, -2.0);
    EXPECT_DOUBLE_EQ(camera.getPos().z, 0.8);
    // Compared exactly, so the angles must arrive as given; a detour through a matrix could leave
    // rounding errors.
    EXPECT_EQ(camera.getHeading(), 30.0);
    EXPECT_EQ(camera.getPitch(), -10.0);
    EXPECT_EQ(camera.getBank(), 5.0);
    EXPECT_FALSE(camera.isMatrixValid());

    const QImage atSelected = pictureCentredOn(kControlPoints.at(3));
    const QImage atOther = pictureCentredOn(kControlPoints.at(7));
    const int white = colourBelowLeftOfCentre(atSelected, kWhite);
    const int grey = colourBelowLeftOfCentre(atOther, kGrey);
    // Size 5 covers about three by three of the box, size 2.5 about one or two pixels.
    EXPECT_GE(white, 6);
    EXPECT_GE(grey, 1);
    // Relative on purpose: the exact pixel counts depend on how the points are rasterised, their
    // order of size does not.
    EXPECT_LT(grey, white);
    EXPECT_EQ(colourBelowLeftOfCentre(atSelected, kGrey), 0);
    EXPECT_EQ(colourBelowLeftOfCentre(atOther, kWhite), 0);
}

} // namespace
