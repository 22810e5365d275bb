/*
 * Drives the viewer dialog as a user would: it finds widgets by object name, clicks them, and
 * reads the outcome from the view's scene, its transform or a grabbed picture. Each test has its
 * own viewer and temporary folder, into which it writes small grey pictures that it then loads
 * into numbered layers. A view size can be trusted only after the dialog is shown and its pending
 * events are processed, so the tests that depend on size go through one shared resize helper.
 */
#include "PictureProbe.h"
#include "ui/recognition/widgets/ImageViewer.h"

#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QColor kCross(255, 128, 0);

class ImageViewerTest : public testing::Test
{
protected:
    // A missing widget is recorded with EXPECT because ASSERT cannot be used in a function that
    // returns a value. The test runs on with the null pointer, so every name passed in must exist
    // in the dialog.
    template <typename T> T* child(const char* name)
    {
        T* widget = viewer.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QGraphicsView* view() { return child<QGraphicsView>("graphicsView"); }
    QComboBox* layerBox() { return child<QComboBox>("cb_layer"); }
    // m11 is the horizontal factor, which equals the zoom as long as the view is neither rotated
    // nor sheared.
    double scale() { return view()->transform().m11(); }
    void click(const char* button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }

    // Resizes the dialog so that its view widget gets exactly `size`.
    void setViewSize(QSize size)
    {
        viewer.show();
        QApplication::processEvents();
        // The layout gives the view its real size only once the dialog is shown. The difference is
        // what borders and other widgets take, so adding it to the wanted size makes the view come
        // out right.
        const QSize extra = viewer.size() - view()->size();
        viewer.resize(size + extra);
        QApplication::processEvents();
        ASSERT_EQ(view()->size(), size);
    }

    // Members are destroyed in reverse order, so the folder and its files outlive the viewer.
    QTemporaryDir folder;
    ImageViewer viewer;
};

TEST_F(ImageViewerTest, LayerListFollowsTheLayerCount)
{
    // A child of a hidden window never counts as visible, so without this call the check for a
    // visible list could not succeed.
    viewer.show();
    EXPECT_FALSE(layerBox()->isVisible()) << "one layer: nothing to choose";
    viewer.setLayerCount(3);
    EXPECT_TRUE(layerBox()->isVisible());
    ASSERT_EQ(layerBox()->count(), 3);
    EXPECT_EQ(layerBox()->itemText(2), QStringLiteral("2"));
    viewer.setLayerCount(1);
    EXPECT_FALSE(layerBox()->isVisible());
    EXPECT_EQ(layerBox()->count(), 1);
}

TEST_F(ImageViewerTest, LoadingReportsUnreadableFilesAndKeepsTheLayer)
{
    viewer.setLayerCount(6);
    const QString good = pictureprobe::writeGreyImage(folder.path(), "a.png", 30, 20, 100);
    QFile broken(folder.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();

    // The caller's order: each readable layer becomes current, so the last readable one shows first.
    layerBox()->setCurrentIndex(0);
    // Indexes 0 to 3 load, 4 is not a picture and 5 does not exist, so the last successful load
    // leaves layer 3 current.
    const QStringList files = { good, good, good, good, broken.fileName(), folder.filePath("missing.png") };
    for (int i = 0; i < files.size(); ++i)
        if (viewer.loadFile(files[i], i))
            layerBox()->setCurrentIndex(i);
    EXPECT_EQ(layerBox()->currentIndex(), 3);
    EXPECT_EQ(view()->scene()->sceneRect(), QRectF(0, 0, 30, 20));

    EXPECT_FALSE(viewer.loadFile(good, 6)) << "beyond the layers";
    EXPECT_FALSE(viewer.loadFile(good, -1));
    // An unreadable file leaves the layer as it was: a null layer shows an empty scene.
    layerBox()->setCurrentIndex(4);
    EXPECT_TRUE(view()->scene()->itemsBoundingRect().isEmpty());
    const QString other = pictureprobe::writeGreyImage(folder.path(), "b.png", 12, 8, 10);
    // Layer 4 is shown at this point, so both loads go to a layer in the background; the failed
    // one must leave the 12 x 8 picture in place.
    ASSERT_TRUE(viewer.loadFile(other, 2));
    EXPECT_FALSE(viewer.loadFile(broken.fileName(), 2));
    layerBox()->setCurrentIndex(2);
    EXPECT_EQ(view()->scene()->sceneRect(), QRectF(0, 0, 12, 8));
    // Loading into the shown layer shows the new picture at once.
    ASSERT_TRUE(viewer.loadFile(good, 2));
    EXPECT_EQ(view()->scene()->sceneRect(), QRectF(0, 0, 30, 20));
}

TEST_F(ImageViewerTest, ZoomButtonsStepBetweenTheLimitsAndStopFitting)
{
    ASSERT_TRUE(viewer.loadFile(pictureprobe::writeGreyImage(folder.path(), "a.png", 200, 100, 0), 0));
    click("tb_100");
    EXPECT_DOUBLE_EQ(scale(), 1.0);
    EXPECT_FALSE(child<QToolButton>("tb_auto_resize")->isChecked());
    // Each step doubles the zoom, 1 to 2 to 4, and the third click stays at the upper limit of 4.
    for (double expected : { 2.0, 4.0, 4.0 }) {
        click("tb_zoom_in");
        EXPECT_DOUBLE_EQ(scale(), expected);
    }
    view()->resetTransform();
    // The scale is set on the view itself, so the button has to start from the view's current
    // transform. Half of 0.05 is 0.025, below the lower limit, so the result is 0.03125.
    view()->scale(0.05, 0.05);
    click("tb_zoom_out");
    EXPECT_DOUBLE_EQ(scale(), 0.03125);
    click("tb_zoom_out");
    EXPECT_DOUBLE_EQ(scale(), 0.03125);

    child<QToolButton>("tb_auto_resize")->setChecked(true);
    click("tb_zoom_in");
    EXPECT_FALSE(child<QToolButton>("tb_auto_resize")->isChecked()) << "a zoom ends fitting";
}

TEST_F(ImageViewerTest, FitsTheLayerIntoTheViewOnResize)
{
    ASSERT_TRUE(viewer.loadFile(pictureprobe::writeGreyImage(folder.path(), "a.png", 2000, 1000, 0), 0));
    setViewSize(QSize(1004, 804));
    // The smaller ratio decides: about 1000 / 2000 = 0.5 for the width against 0.8 for the height.
    // In the smaller view below it is 500 / 2000 = 0.25.
    EXPECT_DOUBLE_EQ(scale(), 0.5);

    // Unticked, a resize keeps the zoom; ticking again fits at once.
    click("tb_auto_resize");
    ASSERT_FALSE(child<QToolButton>("tb_auto_resize")->isChecked());
    setViewSize(QSize(504, 404));
    EXPECT_DOUBLE_EQ(scale(), 0.5);
    click("tb_auto_resize");
    EXPECT_DOUBLE_EQ(scale(), 0.25);
}

TEST_F(ImageViewerTest, CrossKeepsItsScreenSizeAtEveryZoom)
{
    ASSERT_TRUE(viewer.loadFile(pictureprobe::writeGreyImage(folder.path(), "a.png", 64, 48, 0), 0));
    viewer.points = { QPointF(10, 20) };
    setViewSize(QSize(404, 304));

    click("tb_100");
    QImage shown = pictureprobe::grabViewport(*view());
    const QPoint origin = view()->mapFromScene(QPointF(0, 0));
    QString why;
    EXPECT_TRUE(pictureprobe::isCrossAt(pictureprobe::pixelsOf(shown, kCross), origin + QPoint(10, 20), &why))
        << why.toStdString();

    for (const char* button : { "tb_zoom_in", "tb_zoom_out" }) {
        click("tb_100");
        click(button);
        click(button);
        SCOPED_TRACE(button);
        // Character 8 is the first letter after "tb_zoom_", so 'i' means in: 1 x 2 x 2 = 4, and
        // otherwise 1 / 2 / 2 = 0.25.
        ASSERT_DOUBLE_EQ(scale(), button[8] == 'i' ? 4.0 : 0.25);
        shown = pictureprobe::grabViewport(*view());
        const std::vector<QPoint> lit = pictureprobe::pixelsOf(shown, kCross);
        ASSERT_EQ(lit.size(), 17u);
        // The centre is the one pixel on both lines, within a pixel of the middle of picture pixel (10, 20).
        QPoint centre;
        int bestCount = 0;
        for (const QPoint& p : lit) {
            int count = 0;
            // Each lit pixel counts the lit pixels in its own row or column, itself included. An
            // arm pixel reaches only its own line, while the centre reaches both and gets the
            // highest count.
            for (const QPoint& q : lit)
                count += (q.x() == p.x() || q.y() == p.y()) ? 1 : 0;
            if (count > bestCount) {
                bestCount = count;
                centre = p;
            }
        }
        EXPECT_TRUE(pictureprobe::isCrossAt(lit, centre, &why)) << why.toStdString();
        // Adding 0.5 gives the middle of the picture pixel. Mapping to the screen rounds to whole
        // pixels, hence the tolerance of one.
        const QPointF middle = view()->mapFromScene(QPointF(10.5, 20.5));
        EXPECT_LE(std::abs(centre.x() - middle.x()), 1.0);
        EXPECT_LE(std::abs(centre.y() - middle.y()), 1.0);
    }
}

} // namespace
