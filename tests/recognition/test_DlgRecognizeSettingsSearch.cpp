/*
 * Runs the dialog's test search on the picture of a simulated recognition setup and compares what
 * it draws with the known dot positions. Settings are typed, the search button is clicked, and
 * then the crosses, the selectable layers and the reference circles are read back from the scene
 * and from the rendered view. The dialog lives in an inner block, so that the temporary folder can
 * be compared before its creation and after its destruction.
 */
#include "PictureProbe.h"
#include "RecognitionLoop.h"
#include "core/workflow/Cprojector_base.h"
#include "ui/recognition/widgets/DlgRecognizeSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// The temporary folder of the run is one of its own, so that only this program's files are in it.
class PrivateTempPath
{
public:
    // The folder is created before the variable changes, so it lies in the usual temporary place,
    // and temporary folders that Qt creates from here on go into it.
    PrivateTempPath()
        : saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", outer.path().toLocal8Bit());
    }
    // The variable is put back before the members are destroyed, so it does not name the folder
    // while that is being removed.
    ~PrivateTempPath() { qputenv("TMPDIR", saved); }
    QStringList entries() const
    {
        return QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    QTemporaryDir outer;
    QByteArray saved;
};

// The dot centres of the crosses in the scene (camera pixels).
std::vector<cv::Point2d> crossesIn(QGraphicsScene& scene)
{
    std::vector<cv::Point2d> crosses;
    for (QGraphicsItem* item : scene.items()) {
        auto* group = qgraphicsitem_cast<QGraphicsItemGroup*>(item);
        // A cross is a group of exactly two children that starts with a line; other items and
        // groups in the scene are passed over.
        if (!group || group->childItems().size() != 2
            || !qgraphicsitem_cast<QGraphicsLineItem*>(group->childItems().front()))
            continue;
        // In the scene the middle of camera pixel 100 lies at 100.5, so half a pixel comes off
        // before the positions are compared.
        crosses.emplace_back(group->pos().x() - 0.5, group->pos().y() - 0.5);
    }
    return crosses;
}

class RecognitionSearch : public RecognitionLoop
{
protected:
    template <typename T> T* child(DlgRecognizeSettings& dialog, const char* name)
    {
        T* widget = dialog.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void typeInto(QAbstractSpinBox* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Tab);
    }
};

TEST_F(RecognitionSearch, TestParametersShowsEveryUnmaskedDotOnFiveLayers)
{
    PrivateTempPath temp;
    const QStringList before = temp.entries();
    {
        DlgRecognizeSettings dialog(&captureObject(), true, false, nullptr, 0);
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        typeInto(child<QSpinBox>(dialog, "sb_thresh"), QStringLiteral("30"));
        typeInto(child<QSpinBox>(dialog, "sb_object_max"), QStringLiteral("40"));
        // 40 and 6 are more than ten apart, so leaving this box does not push the maximum typed
        // before.
        typeInto(child<QSpinBox>(dialog, "sb_object_min"), QStringLiteral("6"));

        QTest::mouseClick(child<QPushButton>(dialog, "pb_search"), Qt::LeftButton);
        // The search takes what was typed.
        EXPECT_EQ(captureObject().detection.binThreshold, 30);
        EXPECT_EQ(captureObject().detection.maxRadius, 40);
        EXPECT_EQ(captureObject().detection.minRadius, 6u);

        auto* view = child<QGraphicsView>(dialog, "graphicsView");
        QGraphicsScene& scene = *view->scene();
        const std::vector<cv::Point2d> truth = truthInCamera();
        ASSERT_EQ(truth.size(), size_t(25 * 15 - kMaskedDots));
        const std::vector<cv::Point2d> crosses = crossesIn(scene);
        EXPECT_EQ(crosses.size(), truth.size());
        for (const cv::Point2d& t : truth) {
            const auto near = std::count_if(
                crosses.begin(), crosses.end(), [&](const cv::Point2d& c) { return cv::norm(c - t) <= 1.0; });
            // Equal counts and exactly one cross within a pixel of each true dot together rule out
            // missed, doubled and invented dots.
            EXPECT_EQ(near, 1) << "dot at camera (" << t.x << ", " << t.y << ")";
        }

        // Five layers of the camera's size, each shown when chosen.
        auto* layer = child<QComboBox>(dialog, "cb_layer");
        ASSERT_EQ(layer->count(), 5);
        for (int i = 0; i < 5; ++i) {
            layer->setCurrentIndex(i);
            int pixmaps = 0;
            for (QGraphicsItem* item : scene.items())
                if (auto* picture = qgraphicsitem_cast<QGraphicsPixmapItem*>(item)) {
                    // Choosing a layer has to replace the picture: a second pixmap would mean that
                    // the previous layer stayed in the scene.
                    ++pixmaps;
                    EXPECT_EQ(picture->pixmap().size(), QSize(1920, 1080)) << "layer " << i;
                }
            EXPECT_EQ(pixmaps, 1) << "layer " << i;
            EXPECT_EQ(scene.sceneRect(), QRectF(0, 0, 1920, 1080));
        }

        // The reference circles keep 50 screen pixels plus the largest radius from the corner.
        QTest::mouseClick(child<QToolButton>(dialog, "tb_100"), Qt::LeftButton);
        // At scale 1 the largest radius of 40 covers 40 screen pixels and the centre lies 90 from
        // the corner; at scale 2 these are 80 and 130. Both times the circle's right and lower
        // edges end 50 pixels from the corner.
        for (int zoomIns : { 0, 1 }) {
            SCOPED_TRACE(zoomIns);
            if (zoomIns)
                QTest::mouseClick(child<QToolButton>(dialog, "tb_plus"), Qt::LeftButton);
            view->centerOn(QPointF(1920, 1080));
            const double s = view->transform().m11();
            const QImage shown = pictureprobe::grabViewport(*view);
            const QPointF corner = view->mapFromScene(QPointF(1920, 1080));
            const double radius = 40 * s;
            const QPointF centre(corner.x() - radius - 50, corner.y() - radius - 50);
            int rightmost = -1;
            int lowest = -1;
            for (const QPoint& p : pictureprobe::pixelsOf(shown, QColor(255, 128, 0))) {
                // Pixels of the same colour beyond the largest circle, with 3 pixels to spare for
                // the line's width, are not part of it.
                if (std::hypot(p.x() - centre.x(), p.y() - centre.y()) > radius + 3)
                    continue;
                // The edge is measured at the height of the centre, where the circle reaches
                // furthest right; the lowest point is found likewise in the columns through the
                // centre.
                if (std::abs(p.y() - centre.y()) <= 1)
                    rightmost = std::max(rightmost, p.x());
                if (std::abs(p.x() - centre.x()) <= 1)
                    lowest = std::max(lowest, p.y());
            }
            EXPECT_NEAR(rightmost, corner.x() - 50, 2.0) << "scale " << s;
            EXPECT_NEAR(lowest, corner.y() - 50, 2.0) << "scale " << s;
        }
        QTest::mouseClick(
            child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(captureObject().detection.binThreshold, 30);
    }
    // The detector's debug images went to a folder of the dialog's own, which went with it.
    EXPECT_EQ(
        temp.entries().join(QLatin1Char(' ')).toStdString(), before.join(QLatin1Char(' ')).toStdString());
}

} // namespace
