/*
 * Drives two dialogs of the capture hall's window with simulated mouse clicks, then checks what
 * they show and what they leave behind. The first test plants result images and dot positions,
 * opens the viewer for the chosen cell and compares its points and picture layers with what was
 * planted. The second edits a threshold in the settings dialog and follows the value into the
 * project in memory, then into the saved XML. Both dialogs are modal, so their checks sit in a
 * callback given to withModalDialog together with the click, and a flag carries the outcome back
 * to the test body.
 */
#include "PictureProbe.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/CaptureHallWindow.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/mainwindow/MaskFiles.h"
#include "ui/recognition/widgets/DlgRecognizeSettings.h"
#include "ui/recognition/widgets/ImageViewer.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Pixels of the camera picture where the measured dots of projector 2 at position 1 lie.
const std::vector<QPointF> kMeasuredPixels
    = { QPointF(100.25, 200.5), QPointF(960, 540), QPointF(1500.75, 77) };

// The capture hall's window, with its outputs recorded.
class RecognitionWindow : public CaptureHallWindow
{
protected:
    // GoogleTest's fatal assertions need a function that returns void, so a missing widget is
    // reported here by name with EXPECT and null still goes back to the caller.
    template <typename T> T* child(QWidget& parent, const char* name)
    {
        T* widget = parent.findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Holds one recorder per projector number; the calls list of each keeps the output's commands
    // as text, in the order they came.
    RecordingOutputs outputs;
};

TEST_F(RecognitionWindow, ShowResultOpensTheViewerOnTheCellsImagesAndDots)
{
    // The arguments of resultFolder are projector first, then position, the same order as in
    // setPoints and dotCode below.
    MaskFiles masks(window->currentProject()->getPath(), false);
    const QString folder = masks.resultFolder(2, 1);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Four of the six result images exist: the viewer opens on the last of them, "Binary".
    for (const char* name :
        { "ImageBlack.tif", "ImageAllPoints.tif", "ImageAverage.jpg", "imageBinar_0.jpg" })
        pictureprobe::writeGreyImage(folder, QLatin1String(name), 1920, 1080, 0);
    // Another projector's folder must not be what is shown.
    ASSERT_TRUE(QDir().mkpath(masks.resultFolder(1, 1)));

    // Stored in image coordinates of the position's camera, as a capture stores them.
    SorelProjectKestrel& project = *window->currentProject();
    CalibratedCamera* camera = project.getCamera("7031");
    // The conversion below goes through the calibration, so the test stops here if the camera or
    // its calibration is absent.
    ASSERT_TRUE(camera && camera->calibration);
    std::vector<unsigned long> codes;
    std::vector<cv::Vec2d> image;
    // pixel2Image overwrites its arguments, hence the local copies. The two vectors run in
    // parallel: entry i of codes names the dot whose coordinates are entry i of image.
    for (size_t i = 0; i < kMeasuredPixels.size(); ++i) {
        double x = kMeasuredPixels[i].x();
        double y = kMeasuredPixels[i].y();
        camera->calibration->pixel2Image(x, y);
        codes.push_back(dotCode(2, 1, int(i)));
        image.emplace_back(x, y);
    }
    project.database->setPoints(2, 1, codes, image);
    // Projector 5 at the same position has points of its own.
    project.database->setPoints(5, 1, { dotCode(5, 0, 0) }, { cv::Vec2d(0.1, 0.1) });

    // The cell has to be the one for projector 2 at position 1; the window title checked in the
    // dialog confirms it.
    selectCell(1, 1);
    QPushButton* show = window->findChild<QPushButton*>(QStringLiteral("pb_showResult"));
    ASSERT_TRUE(show->isEnabled());
    // An ASSERT inside the callback leaves just the callback, not the test. The flag is set after
    // the cast has succeeded, so checking it at the end shows that the right kind of dialog was
    // reached.
    bool seen = false;
    EXPECT_TRUE(withModalDialog([&] { QTest::mouseClick(show, Qt::LeftButton); },
        [&](QDialog& dialog) {
            auto* viewer = qobject_cast<ImageViewer*>(&dialog);
            ASSERT_NE(viewer, nullptr);
            seen = true;
            EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Result Position 1 Projector 2"));
            auto* layers = child<QComboBox>(dialog, "cb_layer");
            QStringList titles;
            for (int i = 0; i < layers->count(); ++i)
                titles << layers->itemText(i);
            EXPECT_EQ(titles, QStringList({ "Black", "White", "Average", "Binary", "Contours", "Result" }));
            EXPECT_EQ(layers->currentIndex(), 3);
            // Three points, not four: the one stored for projector 5 must stay out. The size is
            // asserted because the loop indexes the list.
            ASSERT_EQ(viewer->points.size(), int(kMeasuredPixels.size()));
            for (size_t i = 0; i < kMeasuredPixels.size(); ++i) {
                // The dots were stored in image coordinates, so a match here means the viewer
                // converted them back to pixels. The tolerance absorbs the rounding of the way
                // there and back.
                EXPECT_NEAR(viewer->points[int(i)].x(), kMeasuredPixels[i].x(), 1e-6) << i;
                EXPECT_NEAR(viewer->points[int(i)].y(), kMeasuredPixels[i].y(), 1e-6) << i;
            }
            // Every measured dot is marked in the picture as shown.
            auto* view = child<QGraphicsView>(dialog, "graphicsView");
            // Just pixels of exactly this orange are collected, so the picture, written with grey
            // value 0, adds none.
            const std::vector<QPoint> lit
                = pictureprobe::pixelsOf(pictureprobe::grabViewport(*view), QColor(255, 128, 0));
            // The bound works out to 48 pixels. It is a floor and not an exact count.
            EXPECT_GE(lit.size(), 3u * 17u - 3u);
            // The TIFF layers were read too; a missing file leaves its layer empty.
            const auto shownPicture = [&] {
                for (QGraphicsItem* item : view->scene()->items())
                    if (auto* picture = qgraphicsitem_cast<QGraphicsPixmapItem*>(item))
                        return picture->pixmap().size();
                return QSize();
            };
            // Changing the index emits the combo box's signal at once, so the view can be read
            // straight after it without waiting for events.
            for (int i : { 0, 1 }) {
                layers->setCurrentIndex(i);
                EXPECT_EQ(shownPicture(), QSize(1920, 1080)) << i;
            }
            // Index 4 is "Contours", for which no image was written above.
            layers->setCurrentIndex(4);
            EXPECT_TRUE(shownPicture().isEmpty());
            dialog.accept();
        }));
    EXPECT_TRUE(seen);
}

TEST_F(RecognitionWindow, RecognitionButtonEditsTheSelectedProjectorsCaptureObject)
{
    // Record 2 is projector 5.
    auto* list = window->findChild<QListView*>(QStringLiteral("lv_projector"));
    ASSERT_TRUE(list);
    // ClearAndSelect drops an earlier selection, so row 2 is the single one chosen when the button
    // is pressed.
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::ClearAndSelect);
    SorelProjectKestrel& project = *window->currentProject();
    // Remembered before the dialog opens, to prove later that editing projector 5 left projector 0
    // alone.
    const int before0 = project.getBaseProjector(0)->detection.binThreshold;
    // Forgets what was recorded so far, so that the blanking found below must have come after this
    // point.
    for (auto& entry : outputs.outputs)
        entry.second->calls.clear();

    QPushButton* recognition = window->findChild<QPushButton*>(QStringLiteral("pb_dotRecognition"));
    ASSERT_TRUE(recognition && recognition->isEnabled());
    bool seen = false;
    EXPECT_TRUE(withModalDialog([&] { QTest::mouseClick(recognition, Qt::LeftButton); },
        [&](QDialog& dialog) {
            auto* settings = qobject_cast<DlgRecognizeSettings*>(&dialog);
            ASSERT_NE(settings, nullptr);
            seen = true;
            EXPECT_EQ(settings->windowTitle(), QStringLiteral("Recognition Parameters Projector 5"));
            EXPECT_FALSE(child<QPushButton>(dialog, "pb_search")->isEnabled()) << "simulation";
            QSpinBox* threshold = child<QSpinBox>(dialog, "sb_thresh");
            // The old number is selected first so that the typed digits replace it; otherwise they
            // would be inserted into it.
            threshold->selectAll();
            QTest::keyClicks(threshold, QStringLiteral("77"));
            QTest::mouseClick(
                child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }));
    ASSERT_TRUE(seen);
    EXPECT_EQ(project.getBaseProjector(5)->detection.binThreshold, 77);
    EXPECT_EQ(project.getBaseProjector(0)->detection.binThreshold, before0);
    // Every output was blanked for the dialog.
    for (auto& entry : outputs.outputs) {
        const std::vector<std::string>& calls = entry.second->calls;
        const std::vector<std::string> blank
            = { "deactivateProjector", "switchMode 0", "setAlpha 0", "setBeta 0", "clear 0 0 0" };
        // std::search wants the five commands as one unbroken run in this order. Other commands
        // may come before or after the run, but not inside it.
        EXPECT_TRUE(std::search(calls.begin(), calls.end(), blank.begin(), blank.end()) != calls.end())
            << "projector " << entry.first;
    }

    // Saved, the value is in the project file.
    window->findChild<QAction*>(QStringLiteral("actionSaveProject"))->trigger();
    const QByteArray xml = projectFileXml(project.projectFileName);
    const QString xmlFile = QDir(parent).filePath(QStringLiteral("project.xml"));
    ASSERT_TRUE(writeFile(xmlFile, xml));
    // Starts at a failing value, so the assertion below cannot pass unless runPython sets it to 0.
    int exitCode = -1;
    QString errors;
    // Python's own XML parser reads the saved file, independently of the program's reader. The
    // script prints a line such as "5 77" for a projector that has the threshold element and skips
    // one without it.
    const QString out = runPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                                 "root = ET.parse(sys.argv[1]).getroot()\n"
                                                 "for p in root.iter('PROJECTOR'):\n"
                                                 "    a = p.find('Control-AlgParam/ALG_OBJS_BINTHRESH')\n"
                                                 "    if a is not None: print(p.get('Num'), a.text)\n"),
        { xmlFile }, &exitCode, &errors);
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // Lines come in document order. Projectors 0 and 2 are both expected at the value projector 0
    // had before the dialog, and 5 at the typed 77. Skipping empty parts removes the piece after
    // the last line break.
    EXPECT_EQ(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        QStringList({ QStringLiteral("0 %1").arg(before0), QStringLiteral("2 %1").arg(before0), "5 77" }));
}

} // namespace
