/*
 * Drives the CdlgPosFinder dialog through its widgets and compares the markers it holds, its list
 * rows and the items in its scene. The fixture PosFinderList builds a dialog from four markers,
 * their control points and a file camera, and offers helpers to select rows and to use the context
 * menu. Widgets are looked up by object name, so renaming one in the dialog breaks the tests that
 * use it. Questions the dialog asks are answered by handlers that have to be in place before the
 * click that leads to them. Tests that click into the picture first wait until the window is
 * exposed, because they convert between scene and view positions.
 */
#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"
#include "core/structuredlight/MarkerControl.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/recognition/widgets/CdlgPosFinder.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStringListModel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <memory>
#include <optional>

namespace {

// Searches all levels below the parent. A missing widget is recorded as a failure and null is
// returned, as ASSERT cannot be used in a function that returns a value.
template <typename T> T* child(QObject& parent, const char* name)
{
    T* found = parent.findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// Key presses carrying the characters, as a keyboard with them sends them.
void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        // The character travels as the text of the event, which is what an edit box inserts. So
        // letters such as ö can be typed without a key code for them.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Spelled as UTF-8 bytes, the form in which marker names are stored, so it does not depend on the
// encoding of this source.
const char* const kSaeule = "S\xc3\xa4ule";

// Four markers of a position on a file camera: 12 "P12" a marked hotspot, 13 not found, 14 "Säule"
// placed by hand, 15 a marked LED without name.
class PosFinderList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp also keeps the test body from running, so the tests can rely on
        // the camera and the dialog.
        ASSERT_TRUE(hall.ready());
        camera = hall.addFileCamera("7031", pinholeLens(1000, 960, 540));
        ASSERT_TRUE(camera);
        // Sets the placed position and the extent only. The measured, image and reprojected
        // positions keep the defaults of Marker until a test or the dialog fills them.
        const auto add = [this](int code, const char* name, bool marked, int type, int x, int y, int extent) {
            Marker m;
            m.code = code;
            m.name = name;
            m.flag = marked;
            m.type = type;
            m.x = x;
            m.y = y;
            m.sx = m.sy = extent;
            markers[code] = m;
        };
        add(12, "P12", true, 1, 300, 200, 40);
        add(13, "", false, 0, -1, -1, 0);
        add(14, kSaeule, true, 0, 500, 400, 0);
        add(15, "", true, 5, 800, 600, 0);
        // Positions of the control points 12 to 15 in this order, chosen for their polar values:
        // 12 lies at Phi 45, 13 and 14 have x = 0 and give 90 and -90, and 15 lies on the z axis,
        // where Phi is undefined.
        const double xyz[][3] = { { 1000, 1000, 0 }, { 0, 500, 0 }, { 0, -500, 500 }, { 0, 0, 10 } };
        for (int i = 0; i < 4; ++i) {
            TcontrolPoint& p = points[12 + i];
            p.code = 12 + i;
            p.x = xyz[i][0];
            p.y = xyz[i][1];
            p.z = xyz[i][2];
        }
        control.type = MarkerControl::None;
        // Every control point lies behind this camera: nothing is reprojected.
        cv::Vec3d t(0, 5000, 0), r(0, 0, 0), ypr(0, 0, 0);
        dialog
            = std::make_unique<CdlgPosFinder>(camera, hall.folder, &control, 0, markers, points, t, r, ypr);
        dialog->init();
        list = child<QListView>(*dialog, "lv_passpoints");
    }

    // Reads the strings from the model behind the list, so it also works while the dialog is not
    // shown.
    QStringList texts() const { return qobject_cast<QStringListModel*>(list->model())->stringList(); }

    // Takes row numbers, not marker codes: row 0 is marker 12 and row 3 is marker 15. Rows are
    // added one at a time, so the dialog sees each intermediate selection, and the last one
    // counts.
    void select(const std::vector<int>& rows)
    {
        list->clearSelection();
        for (int row : rows)
            list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::Select);
    }

    // Opens the list's context menu as a right click does and chooses the entry.
    void choose(const QString& entry)
    {
        // The menu runs its own event loop inside the emit below, so nothing after that line
        // happens until it closes. A timer started beforehand fires within that loop and operates
        // the menu. Its lambda refers to local variables, which is why the timer is deleted before
        // the function returns.
        bool chosen = false;
        QElapsedTimer waited;
        waited.start();
        auto* poll = new QTimer(dialog.get());
        QObject::connect(poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                // Gives up after ten seconds without a menu, counted from before the signal was
                // sent.
                if (waited.elapsed() > 10000)
                    poll->stop();
                return;
            }
            // Stopped before the key is sent, as choosing an entry may open something else that
            // runs events, and a further tick would then look for a menu again.
            poll->stop();
            for (QAction* action : menu->actions())
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    chosen = true;
                }
            // Return triggers the active action. If the entry was not found, Escape closes the
            // menu, so the emit returns and the test fails with the entry's name instead of
            // hanging.
            QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
        });
        poll->start(10);
        emit list->customContextMenuRequested(QPoint(5, 5));
        delete poll;
        EXPECT_TRUE(chosen) << entry.toStdString();
    }

    // Collects the plain text items of the whole scene. Their order follows the scene, not the
    // markers, so callers test with contains().
    QStringList labels() const
    {
        QStringList found;
        for (QGraphicsItem* item : dialog->scene.items())
            if (auto* text = qgraphicsitem_cast<QGraphicsSimpleTextItem*>(item))
                found << text->text();
        return found;
    }

    WorkerProject hall { { 0 } };
    CalibratedCamera* camera = nullptr;
    MarkerControl control;
    std::map<int, Marker> markers;
    std::map<int, TcontrolPoint> points;
    // Declared after the things it is built from. Members are destroyed in reverse order, so the
    // dialog goes first, while the control it has a pointer to still exists.
    std::unique_ptr<CdlgPosFinder> dialog;
    // Belongs to the dialog and dies with it. A test that replaces the dialog must not use this
    // pointer or the helpers that rely on it afterwards.
    QListView* list = nullptr;
};

TEST_F(PosFinderList, RowsShowNameIdAndMark)
{
    EXPECT_EQ(texts(),
        (QStringList { QStringLiteral("P12 12 (marked)"), QStringLiteral("13\t"),
            QString::fromUtf8(kSaeule) + QStringLiteral(" 14 (marked)"), QStringLiteral("15 (marked)") }));
    // Switch type 0: no marker control; the find boxes and the type row are never shown.
    dialog->show();
    // Means something only because the dialog is shown: children of a hidden window report that
    // they are not visible in any case.
    EXPECT_FALSE(child<QGroupBox>(*dialog, "gb_markerControl")->isVisible());
    EXPECT_FALSE(child<QWidget>(*dialog, "cb_findLEDMarker")->isVisible());
    EXPECT_FALSE(child<QWidget>(*dialog, "cb_markerType")->isVisible());
    EXPECT_EQ(child<QTabWidget>(*dialog, "gb_markerSettings")->count(), 1);
}

// A UTF-8 name reads as typed in the name box, and a name typed there is stored as UTF-8.
TEST_F(PosFinderList, NamesStayUtf8InTheNameBox)
{
    dialog->show();
    select({ 2 });
    auto* name = child<QLineEdit>(*dialog, "le_markerName");
    EXPECT_EQ(name->text(), QString::fromUtf8(kSaeule));
    // Leaving the box unchanged stores the same bytes.
    emit name->editingFinished();
    EXPECT_EQ(dialog->markers[14].name, kSaeule);

    name->setFocus();
    name->selectAll();
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows; written in one piece, \x9f and the e would be read as one number.
    typeText(name,
        QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                          "e"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(dialog->markers[14].name,
        "Gr\xc3\xb6\xc3\x9f"
        "e");
    // The new name has to reach the list row and the label in the scene as well as the stored
    // marker.
    EXPECT_EQ(texts().at(2),
        QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                          "e 14 (marked)"));
    EXPECT_TRUE(labels().contains(QString::fromUtf8("Gr\xc3\xb6\xc3\x9f"
                                                    "e 14 (user)")))
        << labels().join(',').toStdString();
}

TEST_F(PosFinderList, OneSelectedRowFillsTheEditorAndPolarValues)
{
    auto* tab = child<QTabWidget>(*dialog, "gb_markerSettings");
    select({ 0 });
    EXPECT_TRUE(tab->isEnabled());
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_id")->value(), 12);
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_x")->value(), 300);
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_width")->value(), 40);
    EXPECT_TRUE(child<QSpinBox>(*dialog, "sb_tarvik_marker_width")->isEnabled());
    // The boxes show rounded values, so the checks allow for that: R is the square root of 2 times
    // 1000, 1414.2136, and is compared with 1414.2.
    EXPECT_NEAR(child<QDoubleSpinBox>(*dialog, "sb_phi")->value(), 45.0, 0.05);
    EXPECT_NEAR(child<QDoubleSpinBox>(*dialog, "sb_R")->value(), 1414.2, 0.05);

    // x = 0: Phi is +90 or -90.
    select({ 1 });
    EXPECT_NEAR(child<QDoubleSpinBox>(*dialog, "sb_phi")->value(), 90.0, 1e-9);
    // An unmarked marker cannot be edited until it is marked.
    EXPECT_FALSE(tab->isEnabled());
    // Marker 13 has an extent of 0, yet the box shows 50.
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_width")->value(), 50);
    select({ 2 });
    EXPECT_NEAR(child<QDoubleSpinBox>(*dialog, "sb_phi")->value(), -90.0, 1e-9);
    EXPECT_NEAR(child<QDoubleSpinBox>(*dialog, "sb_theta")->value(), 45.0, 1e-9);

    // Two rows: the tab is disabled and the boxes keep what they showed.
    select({ 0 });
    // Row 0 is selected alone first and row 3 is then added to it, so the boxes still show marker
    // 12.
    select({ 0, 3 });
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_id")->value(), 12);

    // Editing the position moves the marker and keeps its mark.
    select({ 0 });
    auto* x = child<QSpinBox>(*dialog, "sb_tarvik_marker_x");
    x->setValue(321);
    // setValue does not emit editingFinished, which Qt sends on Return or loss of focus. It is
    // emitted by hand because the marker is expected to follow that signal.
    emit x->editingFinished();
    EXPECT_EQ(dialog->markers[12].x, 321);
    EXPECT_TRUE(dialog->markers[12].flag);
}

TEST_F(PosFinderList, MenuChangesTheSelectedMarkedMarkers)
{
    dialog->show();
    // Set Type..., through the item chooser: 12 and 15 change, the unmarked 13 does not.
    std::vector<UserPrompt::ItemRequest> asked;
    // The handler below returns this variable by reference, so assigning to it changes the reply
    // for later menu calls. An empty optional stands for a cancelled chooser.
    std::optional<QString> answer = QStringLiteral("Coded LED Marker");
    UserPrompt::ScopedItemHandler items([&](const UserPrompt::ItemRequest& request) {
        asked.push_back(request);
        return answer;
    });
    select({ 0, 1, 3 });
    choose(QStringLiteral("Set Type..."));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Marker"));
    EXPECT_EQ(asked[0].label, QStringLiteral("Type:"));
    EXPECT_EQ(asked[0].items.size(), 7);
    // The preselected entry 1 equals the type of marker 12, the first selected row; 13 has type 0
    // and 15 has type 5.
    EXPECT_EQ(asked[0].current, 1);
    EXPECT_FALSE(asked[0].editable);
    EXPECT_EQ(dialog->markers[12].type, 5);
    EXPECT_EQ(dialog->markers[13].type, 0);
    // Marker 15 had no extent and receives 50, while 12 keeps its 40: the change of type fills in
    // an extent only where there was none.
    EXPECT_EQ(dialog->markers[15].sx, 50);
    EXPECT_EQ(dialog->markers[12].sx, 40);

    // User Marked: measured where it was placed.
    answer = QStringLiteral("User Marked");
    select({ 3 });
    choose(QStringLiteral("Set Type..."));
    EXPECT_EQ(dialog->markers[15].type, 0);
    // The placed position 800, 600 becomes the measured one, as no search will measure a marker
    // set by hand.
    EXPECT_EQ(dialog->markers[15].mx, 800.0);
    EXPECT_EQ(dialog->markers[15].my, 600.0);

    // A cancelled chooser changes nothing.
    answer.reset();
    select({ 0 });
    choose(QStringLiteral("Set Type..."));
    EXPECT_EQ(dialog->markers[12].type, 5);

    // Set Extent..., through the number chooser.
    std::vector<UserPrompt::NumberRequest> numbers;
    UserPrompt::ScopedNumberHandler number([&](const UserPrompt::NumberRequest& request) {
        numbers.push_back(request);
        return std::optional<double>(77);
    });
    select({ 0, 3 });
    choose(QStringLiteral("Set Extent..."));
    // One question serves both selected rows. It offers 40, the extent of marker 12, and the
    // answer 77 goes to both markers.
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers[0].value, 40);
    EXPECT_EQ(numbers[0].minimum, 1);
    EXPECT_EQ(numbers[0].maximum, 1000);
    EXPECT_EQ(dialog->markers[12].sx, 77);
    EXPECT_EQ(dialog->markers[15].sy, 77);

    // Unmark: the row text follows once the menu has returned.
    select({ 3 });
    choose(QStringLiteral("Unmark"));
    EXPECT_FALSE(dialog->markers[15].flag);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts().at(3), QStringLiteral("15\t"));

    // Select marked.
    select({ 1 });
    choose(QStringLiteral("Select marked"));
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows() promises no order, so the rows are sorted before they are compared.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int> { 0, 2 }));
}

TEST_F(PosFinderList, MenuCentresOnMeasuredAndReprojectedPoints)
{
    dialog->show();
    dialog->markers[12].mx = 310.5; // ties to even
    dialog->markers[12].my = 211.4;
    // One missing coordinate is enough to leave the marker alone: 14 stays at 500 although its my
    // is 5.
    dialog->markers[14].mx = std::nan("");
    dialog->markers[14].my = 5;
    select({ 0, 2 });
    choose(QStringLiteral("Center on measured point"));
    EXPECT_EQ(dialog->markers[12].x, 310);
    EXPECT_EQ(dialog->markers[12].y, 211);
    EXPECT_EQ(dialog->markers[14].x, 500);

    dialog->markers[13].reprojectedX = 120.6;
    dialog->markers[13].reprojectedY = 81.5;
    // A reprojected x of 0 counts as no reprojection even with a y of 30, so marker 15 stays at
    // 800.
    dialog->markers[15].reprojectedX = 0;
    dialog->markers[15].reprojectedY = 30;
    select({ 1, 3 });
    choose(QStringLiteral("Center on reprojected point"));
    // Centring on the reprojected point also marks a marker that was unmarked, and its position is
    // rounded: 120.6 gives 121 and 81.5 gives 82.
    EXPECT_TRUE(dialog->markers[13].flag);
    EXPECT_EQ(dialog->markers[13].x, 121);
    EXPECT_EQ(dialog->markers[13].y, 82);
    EXPECT_EQ(dialog->markers[15].x, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts().at(1), QStringLiteral("13 (marked)"));
}

// A double click places the one selected marker where it was clicked; with no or two rows nothing.
TEST_F(PosFinderList, DoubleClickPlacesTheSelectedMarker)
{
    dialog->resize(1400, 900);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = child<QGraphicsView>(*dialog, "gv_snap");
    const QPoint at = view->mapFromScene(QPointF(150.5, 900.5));
    // The click can hit only whole view pixels, so the scene point is mapped back from the pixel
    // really used. The checks below expect that point, not 150.5, 900.5.
    const QPointF scenePoint = view->mapToScene(at);

    // Marker 13 is one of the two selected rows, so its flag would show it if the click placed a
    // marker in spite of the second row.
    select({ 1, 0 });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(dialog->markers[13].flag);
    list->clearSelection();
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_FALSE(dialog->markers[13].flag);

    select({ 1 });
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const Marker& m = dialog->markers[13];
    EXPECT_TRUE(m.flag);
    EXPECT_EQ(m.x, int(scenePoint.x()));
    EXPECT_EQ(m.y, int(scenePoint.y()));
    // A marker placed by hand is measured where it was placed, but its image position is not known
    // and reads NaN.
    EXPECT_EQ(m.mx, double(m.x));
    EXPECT_TRUE(std::isnan(m.imageX));
    EXPECT_EQ(texts().at(1), QStringLiteral("13 (marked)"));
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_x")->value(), m.x);
}

// Dragging a marked marker's box moves it; the labels carry name, id and kind.
TEST_F(PosFinderList, DraggingMovesTheMarker)
{
    dialog->resize(1400, 900);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    EXPECT_TRUE(labels().contains(QStringLiteral("P12 12 (o)"))) << labels().join(',').toStdString();
    auto* view = child<QGraphicsView>(*dialog, "gv_snap");
    QWidget* viewport = view->viewport();
    // Marker 12 sits at 300, 200; the half pixel aims at the middle of that picture pixel, inside
    // its box.
    const QPoint from = view->mapFromScene(QPointF(300.5, 200.5));
    const QPoint to = view->mapFromScene(QPointF(350.5, 260.5));
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // The press selects the marker's box, and its row with it.
    ASSERT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 0);
    for (int step = 1; step <= 4; ++step) {
        // A move event names no button of its own but must report the left one as held, otherwise
        // the scene would not take it as a drag. Four steps of a quarter each imitate a real
        // movement.
        QMouseEvent move(QEvent::MouseMove, from + (to - from) * step / 4,
            viewport->mapToGlobal(from + (to - from) * step / 4), Qt::NoButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    // The distance is taken from the two view pixels, since 50 by 60 scene units rarely fall on
    // whole pixels. The tolerance of 1 covers the rounding to the marker's whole numbers.
    const QPointF moved = view->mapToScene(to) - view->mapToScene(from);
    EXPECT_NEAR(dialog->markers[12].x, 300 + moved.x(), 1.0);
    EXPECT_NEAR(dialog->markers[12].y, 200 + moved.y(), 1.0);
    // Rules out a drag that hardly moved anything, which the comparison with the mapped distance
    // alone could let through.
    EXPECT_GT(dialog->markers[12].x, 330);
    EXPECT_EQ(child<QSpinBox>(*dialog, "sb_tarvik_marker_x")->value(), dialog->markers[12].x);
}

} // namespace

namespace {

TEST_F(PosFinderList, MarkerFileGivesMeasuredAndImagePositions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("markers.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<alg_data><Objects-2d>"
               "<object-2d><center>1010.5 620.25</center><code>12</code></object-2d>"
               "<object-2d><center>5 6</center><code>99</code></object-2d>"
               "<object-2d><center>7</center><code>13</code></object-2d>"
               "</Objects-2d></alg_data>");
    // Closing writes out the buffered text, so the dialog finds the complete file when it opens
    // the path.
    file.close();
    std::vector<UserPrompt::FileRequest> asked;
    UserPrompt::ScopedFileHandler files([&](const UserPrompt::FileRequest& request) {
        asked.push_back(request);
        return path;
    });
    // Both values are set so that their change shows: loading clears the name and replaces the
    // camera id with that of the dialog's camera.
    dialog->markers[12].name = "P12";
    dialog->markers[12].camera_id = "other";
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_loadMarker"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Load MarkerFile"));
    EXPECT_EQ(asked[0].folder, hall.folder);
    EXPECT_EQ(asked[0].filter, QStringLiteral("TXT Files (*.xml *.XML)"));

    const Marker& m = dialog->markers[12];
    EXPECT_EQ(m.mx, 1010.5);
    EXPECT_EQ(m.my, 620.25);
    // The image plane of the pinhole: metric, centred on the principal point, y up.
    double x = 1010.5, y = 620.25;
    // Converts the two variables in place, from pixels to the image plane. Using the camera's own
    // calibration gives exactly the expected numbers, and the sign checks below pin down the
    // direction of the axes: right of the centre is positive x, below it is negative y.
    camera->calibration->pixel2Image(x, y);
    EXPECT_EQ(m.imageX, x);
    EXPECT_EQ(m.imageY, y);
    EXPECT_GT(m.imageX, 0.0);
    EXPECT_LT(m.imageY, 0.0);
    EXPECT_EQ(m.camera_id, "7031");
    EXPECT_TRUE(m.name.empty());
    // Mark, type and the placed position stay; a code without row and a one-number centre are left out.
    EXPECT_TRUE(m.flag);
    EXPECT_EQ(m.type, 1);
    EXPECT_EQ(m.x, 300);
    EXPECT_EQ(dialog->markers.count(99), 0u);
    // Its only entry in the file had a centre with one number, so nothing was measured for marker
    // 13.
    EXPECT_TRUE(std::isnan(dialog->markers[13].mx));
    EXPECT_EQ(texts().at(0), QStringLiteral("12 (marked)"));
}

TEST_F(PosFinderList, SwitchButtonsAndCodeMarkerTellWhatFailed)
{
    // The fixture's dialog was built while the control type was None. It is destroyed before the
    // type changes, and a new one is built that has a switch to offer.
    dialog.reset();
    // A switch type this build does not know cannot be switched.
    control.type = 42;
    camera->simulation = true;
    cv::Vec3d t(0, 0, 0), r(0, 0, 0), ypr(0, 0, 0);
    dialog = std::make_unique<CdlgPosFinder>(camera, hall.folder, &control, 0, markers, points, t, r, ypr);
    dialog->init();
    dialog->show();
    EXPECT_TRUE(child<QGroupBox>(*dialog, "gb_markerControl")->isVisible());
    // Takes the messages the clicks lead to, so it has to exist before the first of them. An entry
    // has two parts joined by a bar; the first is empty for the two switch errors.
    PromptAnswers answers;
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_marker_on"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_marker_off"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(*dialog, "pb_findCodeMarker"), Qt::LeftButton);
    EXPECT_EQ(answers.asked,
        (QStringList { QStringLiteral("|Error while trying to switch marker on."),
            QStringLiteral("|Error while trying to switch marker off."),
            QStringLiteral("Code Markers|Not implemented in this build.") }));
    // In simulation the camera cannot be set up or snap.
    EXPECT_FALSE(child<QPushButton>(*dialog, "pb_snap")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(*dialog, "pb_editCameraParameters")->isEnabled());
}

} // namespace

namespace {

// Without a camera model every live frame is stretched as drawMarker stretches it, whether it
// replaces the picture item or the scene is drawn anew.
TEST(PosFinderLive, FramesWithoutCameraModelKeepTheDrawnSize)
{
    std::map<int, Marker> markers;
    std::map<int, TcontrolPoint> points;
    cv::Vec3d t(0, 0, 0), r(0, 0, 0), ypr(0, 0, 0);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Built without camera and marker control, both null, and with no markers, so the scene holds
    // no picture other than the live frame.
    CdlgPosFinder dialog(nullptr, folder.path(), nullptr, 0, markers, points, t, r, ypr);
    dialog.init();
    // The frame has 320 by 240 pixels and must fill 1024 by 768 in the scene, a factor of 3.2 both
    // ways.
    QImage frame(320, 240, QImage::Format_RGB32);
    frame.fill(Qt::white);
    // Two rounds are needed because the second frame meets a scene that already shows a picture.
    for (int i = 0; i < 2; ++i) {
        dialog.liveViewUpdate(frame);
        int pictures = 0;
        for (QGraphicsItem* item : dialog.scene.items())
            if (auto* pixmap = qgraphicsitem_cast<QGraphicsPixmapItem*>(item)) {
                ++pictures;
                EXPECT_EQ(pixmap->sceneBoundingRect(), QRectF(0, 0, 1024, 768)) << "frame " << i;
            }
        // A count of 2 would mean that a new frame was put on top of the old one instead of taking
        // its place.
        EXPECT_EQ(pictures, 1) << "frame " << i;
    }
}

TEST_F(PosFinderList, ZoomToolsOfThePictureView)
{
    dialog->resize(1400, 900);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = child<QGraphicsView>(*dialog, "gv_snap");
    auto* fit = child<QToolButton>(*dialog, "tb_autoFit");
    const auto scale = [view] { return view->transform().m11(); };
    // Fitted at first: the model's 1920 × 1080 inside the view with 4 pixels to spare.
    ASSERT_TRUE(fit->isChecked());
    // The smaller ratio wins, so the whole picture fits. A view of 964 by 1084, for example, gives
    // 960 / 1920 = 0.5 and 1080 / 1080 = 1, and the scale is 0.5.
    EXPECT_FLOAT_EQ(
        float(scale()), std::min(float(view->width() - 4) / 1920.0f, float(view->height() - 4) / 1080.0f));

    QTest::mouseClick(child<QToolButton>(*dialog, "tb_100"), Qt::LeftButton);
    EXPECT_EQ(scale(), 1.0);
    EXPECT_FALSE(fit->isChecked());
    auto* plus = child<QToolButton>(*dialog, "tb_plus");
    auto* minus = child<QToolButton>(*dialog, "tb_minus");
    // Each click doubles the scale up to 4, where the third click changes nothing.
    for (double expected : { 2.0, 4.0, 4.0 }) {
        QTest::mouseClick(plus, Qt::LeftButton);
        EXPECT_EQ(scale(), expected);
    }
    // Sets a scale the buttons would not produce by themselves. From 3 the next step up is 4, not
    // the doubled 6.
    view->setTransform(QTransform::fromScale(3, 3));
    QTest::mouseClick(plus, Qt::LeftButton);
    EXPECT_EQ(scale(), 4.0);
    view->setTransform(QTransform::fromScale(1.0 / 20, 1.0 / 20));
    QTest::mouseClick(minus, Qt::LeftButton);
    // Half of 1 / 20 would be 1 / 40, but the step down ends at 1 / 32.
    EXPECT_EQ(scale(), 1.0 / 32);

    // Markings keep their size on the screen: a box group is scaled by 1 / s.
    for (QGraphicsItem* item : dialog->scene.items())
        if (item->data(0).toInt() == 12 && (item->flags() & QGraphicsItem::ItemIsMovable)) {
            // At a scale of 1 / 32 the group must be enlarged 32 times to look the same. Its
            // marker code is kept in data(0), and the movable flag sets the box apart from other
            // items.
            EXPECT_DOUBLE_EQ(item->scale(), 32.0);
        }

    QTest::mouseClick(fit, Qt::LeftButton);
    EXPECT_TRUE(fit->isChecked());
    // The window is 1400 wide and the picture 1920, so a fitted picture is always shown reduced
    // here.
    EXPECT_LT(scale(), 1.0);
}

TEST_F(PosFinderList, CentringNeedsOnePlacedOrReprojectedMarker)
{
    dialog->resize(1400, 900);
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = child<QGraphicsView>(*dialog, "gv_snap");
    auto* centre = child<QToolButton>(*dialog, "tb_centerSelected");
    {
        // Lives only in this block, which covers the two clicks that must end in a warning; the
        // later click is not expected to ask anything.
        PromptAnswers answers;
        list->clearSelection();
        QTest::mouseClick(centre, Qt::LeftButton);
        // Marker 13 was never placed and the pose shows nothing of it.
        select({ 1 });
        QTest::mouseClick(centre, Qt::LeftButton);
        const QString warning = QStringLiteral(
            "Find Position|Please select a marker that is marked or reprojected in the camera image.");
        EXPECT_EQ(answers.asked, (QStringList { warning, warning }));
    }
    // Marker 15 is marked and placed at 800, 600. Centring on it also ends the automatic fit and
    // goes to a scale of 1, as the two checks after the click show.
    select({ 3 });
    QTest::mouseClick(centre, Qt::LeftButton);
    EXPECT_FALSE(child<QToolButton>(*dialog, "tb_autoFit")->isChecked());
    EXPECT_EQ(view->transform().m11(), 1.0);
    // The viewport's centre is a whole pixel, so mapping it back can miss the marker by a
    // fraction; hence the tolerance of 1.
    const QPointF middle = view->mapToScene(view->viewport()->rect().center());
    EXPECT_NEAR(middle.x(), 800, 1.0);
    EXPECT_NEAR(middle.y(), 600, 1.0);
}

} // namespace
