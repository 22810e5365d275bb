/*
 * Tests the mask editor dialog from the outside: mouse bands, clicks, keys and spin boxes go in,
 * and the saved mask file, the projector settings and the calls recorded by a fake output are
 * checked. A mask has one pixel per dot, with 255 for a dot that is switched off and 0 for an
 * active one. The usual order is to prepare files and settings, construct the dialog, give it the
 * mask path, show it, and only then attach the driver that finds dots and buttons. Position -1
 * stands for the global mask, any other number for the mask of that position.
 */
#include "MaskEditDriver.h"

#include "core/database/DbSqlite3.h"
#include "core/database/ProjectorData.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/output/ScopedCreator.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using OutputClass = RemoteProjectorFactory::OutputClass;

// rfind with start 0 can match only at the beginning of the call, so this is a prefix test that
// does not search the rest of the string. A prefix ending in a blank matches just the command of
// that exact name.
int callsStartingWith(const std::vector<std::string>& calls, const std::string& prefix)
{
    return int(std::count_if(
        calls.begin(), calls.end(), [&](const std::string& call) { return call.rfind(prefix, 0) == 0; }));
}

// The editor on projector 2 of the hall.
class MaskEditTest : public MaskHallTest
{
protected:
    // The base set-up runs first, before its path is used to build the file name.
    void SetUp() override
    {
        MaskHallTest::SetUp();
        global = dotMaskFile(path, false, 2, -1);
    }

    // The channel is asked for its remote projector before the recorder is looked up. The list
    // index 1 and the map key 2 belong to the same projector: one is a place in the list, the
    // other the projector number. at() throws if no output has that number.
    RecordingProjector& output()
    {
        hall.project.channels.at(1)->getRemoteProjector();
        return *hall.outputs.outputs.at(2);
    }
    // Six dots, columns 4-6 of rows 3 and 4, under a band from between the dots around them.
    void bandOverBlock(MaskEditDriver& driver, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The band starts up and to the left of dot (4, 3) and ends down and to the right of dot
        // (6, 4), so it encloses three columns by two rows.
        driver.drag(driver.between(4, 3, -1, -1), driver.between(6, 4, 1, 1), button, modifiers);
    }
    // The same six dots as the band above, for working out the expected pixels; the two must be
    // changed together.
    static bool inBlock(int column, int row) { return column >= 4 && column <= 6 && row >= 3 && row <= 4; }

    // Path of projector 2's global mask file for the normal mode, not the Tarvik mode.
    QString global;
};

TEST_F(MaskEditTest, ABandOverABlockMasksExactlyItsSixDotsInTheSavedFile)
{
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    dialog.setMask(global);
    // A failed ASSERT inside showEditor only leaves that function. The wrapper turns it into an
    // end of this test, so that the driver never works on a dialog that did not open.
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    ASSERT_EQ(driver.dotCount(), 25 * 15);
    bandOverBlock(driver);
    QTest::mouseClick(driver.save(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());

    const cv::Mat saved = readPng(global);
    ASSERT_EQ(saved.type(), CV_8UC1);
    ASSERT_EQ(saved.cols, 25);
    ASSERT_EQ(saved.rows, 15);
    EXPECT_EQ(cv::countNonZero(saved == 255), 6);
    // 6 and 369 add up to all 375 pixels, so together the two counts prove that no value other
    // than 0 and 255 was written.
    EXPECT_EQ(cv::countNonZero(saved == 0), 25 * 15 - 6);
    for (int column = 4; column <= 6; ++column)
        for (int row = 3; row <= 4; ++row)
            EXPECT_EQ(saved.at<uchar>(row, column), 255) << column << ", " << row;
    // The output is left black with an empty overlay.
    const std::vector<std::string>& calls = output().calls;
    // The size is checked first because size() - 2 is unsigned and would wrap to a huge index on a
    // shorter list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "clearL1");
    EXPECT_EQ(calls.back(), "clear 0 0 0");
}

// The three cases are the ways to reverse an edit. Each starts from a mask with every dot off, so
// the dots switched on are the only zeros in the saved file.
TEST_F(MaskEditTest, TheRightButtonOrAltSwitchesDotsOnAgain)
{
    struct Case
    {
        const char* name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool click;
    };
    const Case cases[] = {
        { "right-button band", Qt::RightButton, Qt::NoModifier, false },
        { "band with Alt", Qt::LeftButton, Qt::AltModifier, false },
        { "click with Alt", Qt::LeftButton, Qt::AltModifier, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be written before setMask, which loads it.
        write(global, cv::Mat(cv::Size(25, 15), CV_8UC1, cv::Scalar(255)));
        CdlgMaskEdit dialog(&hall.project, 2, -1, false);
        dialog.setMask(global);
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        MaskEditDriver driver(dialog, 15);
        if (c.click)
            driver.click(5, 4, c.modifiers);
        else
            bandOverBlock(driver, c.button, c.modifiers);
        // A plain click masks again what is already masked.
        driver.click(20, 10);
        QTest::mouseClick(driver.save(), Qt::LeftButton);
        const cv::Mat saved = readPng(global);
        ASSERT_FALSE(saved.empty());
        for (int column = 0; column < 25; ++column)
            for (int row = 0; row < 15; ++row) {
                // The click case expects just dot (5, 4), the band cases the whole block. All 375
                // pixels are compared, so a stray change elsewhere fails too.
                const bool on = c.click ? column == 5 && row == 4 : inBlock(column, row);
                ASSERT_EQ(saved.at<uchar>(row, column), on ? 0 : 255) << column << ", " << row;
            }
    }
}

TEST_F(MaskEditTest, CancelRestoresTheElevenGridSettingsAndKeepsTheFile)
{
    // Both modes run because each has its own four margins: the dialog edits one set, and Cancel
    // must leave both as they were.
    for (bool tarvik : { false, true }) {
        SCOPED_TRACE(tarvik ? "Tarvik" : "normal");
        hall.project.tarvikMode = tarvik;
        Cprojector_base& c = capture();
        c.dotCount = cv::Vec2i(25, 15);
        c.dotRadius = 20;
        // All eight margins get different values, so a margin restored into the wrong field is
        // noticed.
        c.paddingTop = 1;
        c.paddingBottom = 2;
        c.paddingLeft = 3;
        c.paddingRight = 4;
        c.tarvikPaddingTop = 5;
        c.tarvikPaddingBottom = 6;
        c.tarvikPaddingLeft = 7;
        c.tarvikPaddingRight = 8;
        // The lambda holds a reference and reads the fields anew on each call, so calling it after
        // Cancel gives the current values: two grid sizes, the radius and two sets of four margins
        // make eleven.
        const auto values = [&c] {
            return std::vector<int> { c.dotCount[0], c.dotCount[1], c.dotRadius, c.paddingTop,
                c.paddingBottom, c.paddingLeft, c.paddingRight, c.tarvikPaddingTop, c.tarvikPaddingBottom,
                c.tarvikPaddingLeft, c.tarvikPaddingRight };
        };
        const std::vector<int> before = values();
        const QString file = dotMaskFile(path, tarvik, 2, -1);
        cv::Mat mask(cv::Size(25, 15), CV_8UC1, cv::Scalar(0));
        mask.at<uchar>(2, 2) = 255;
        write(file, mask);
        QFile original(file);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // The raw bytes are kept rather than the decoded picture, so even rewriting the same mask
        // in another encoding would count as a change.
        const QByteArray bytes = original.readAll();
        original.close();

        CdlgMaskEdit dialog(&hall.project, 2, -1, false);
        dialog.setMask(file);
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        MaskEditDriver driver(dialog, 15);
        // The boxes show the margins of the mode.
        EXPECT_EQ(dialog.findChild<QSpinBox*>(QStringLiteral("sb_paddingTop"))->value(), tarvik ? 5 : 1);
        // The spy is attached after the dialog is open, so signals sent while it loads are not
        // counted.
        QSignalSpy changed(&c, &Cprojector_base::settingsChanged);
        auto* columns = dialog.findChild<QSpinBox*>(QStringLiteral("sb_dim_x"));
        columns->setFocus();
        // Selecting the old number makes the typed digits replace it. No Return follows and the
        // focus stays in the box, so the setting has to change on the keystrokes alone.
        columns->selectAll();
        QTest::keyClicks(columns, QStringLiteral("26"));
        EXPECT_EQ(c.dotCount[0], 26) << "columns take effect at once";
        EXPECT_EQ(driver.dotCount(), 26 * 15);
        const char* boxes[] = { "sb_dim_y", "sb_radius", "sb_paddingTop", "sb_paddingBottom",
            "sb_paddingLeft", "sb_paddingRight" };
        // 40 differs from every value set above, which matters because a spin box signals only a
        // real change. Six boxes and the typed column count give the seven signals expected at
        // least.
        for (const char* name : boxes)
            dialog.findChild<QSpinBox*>(QLatin1String(name))->setValue(40);
        EXPECT_EQ(c.dotRadius, 40);
        EXPECT_EQ(tarvik ? c.tarvikPaddingRight : c.paddingRight, 40);
        EXPECT_GE(changed.count(), 7);
        // A dot is edited as well, so the comparison of the file at the end also covers a
        // discarded mask edit.
        driver.click(1, 1);
        // Cleared so that only the signals of Cancel are counted. Restoring eleven values must be
        // announced once, not once per value.
        changed.clear();
        QTest::mouseClick(driver.cancel(), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(values(), before);
        EXPECT_EQ(changed.count(), 1);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(original.readAll(), bytes);
        original.close();
    }
}

// A mask file is used only if its size equals the grid. At 26 columns the 25 x 15 file no longer
// does, so its masked dot (3, 3) is dropped, and with no base mask given every dot starts active.
TEST_F(MaskEditTest, MoreColumnsRereadTheFileWhichNoLongerFits)
{
    cv::Mat mask(cv::Size(25, 15), CV_8UC1, cv::Scalar(0));
    mask.at<uchar>(3, 3) = 255;
    write(global, mask);
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    dialog.setMask(global);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    dialog.findChild<QSpinBox*>(QStringLiteral("sb_dim_x"))->setValue(26);
    // The driver is created after the column count has changed, so it works on the new set of
    // dots.
    MaskEditDriver driver(dialog, 15);
    EXPECT_EQ(driver.dotCount(), 26 * 15);
    QTest::mouseClick(driver.save(), Qt::LeftButton);
    const cv::Mat saved = readPng(global);
    ASSERT_EQ(saved.cols, 26);
    ASSERT_EQ(saved.rows, 15);
    EXPECT_EQ(cv::countNonZero(saved), 0) << "all 26 x 15 dots start active";
    EXPECT_EQ(capture().dotCount, cv::Vec2i(26, 15)) << "Save keeps the grid";
}

// Whether any pixel of the dot's box (and a pixel around it) has the colour.
bool dotShows(const QImage& picture, const QRect& box, const QColor& colour)
{
    // Outlines may reach past the dot's box, hence the extra pixel on each side; valid() skips
    // what falls outside the picture. The colour must match exactly, so pixels blended by
    // smoothing do not count.
    for (int y = box.top() - 1; y <= box.bottom() + 1; ++y)
        for (int x = box.left() - 1; x <= box.right() + 1; ++x)
            if (picture.valid(x, y) && picture.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(MaskEditTest, UsageOnOtherPositionsAndTheGlobalMaskShowInTheColours)
{
    DbSqlite3& database = *hall.project.database;
    // Position 0 does not show projector 2; at position 1 only dot (3, 3) is active.
    database.updatePosition(0, 2, false, false);
    // Everything is masked here except one dot, so position 1 adds usage to (3, 3) alone. With
    // position 0 not showing the projector, a dot such as (8, 8) has no use elsewhere.
    cv::Mat atOne(cv::Size(25, 15), CV_8UC1, cv::Scalar(255));
    atOne.at<uchar>(3, 3) = 0;
    write(dotMaskFile(path, false, 2, 1), atOne);
    // The global mask switches (5, 5) and (6, 6) off; position 7's own mask only (6, 6).
    cv::Mat base(cv::Size(25, 15), CV_8UC1, cv::Scalar(0));
    base.at<uchar>(5, 5) = 255;
    base.at<uchar>(6, 6) = 255;
    write(global, base);
    cv::Mat atSeven(cv::Size(25, 15), CV_8UC1, cv::Scalar(0));
    atSeven.at<uchar>(6, 6) = 255;
    write(dotMaskFile(path, false, 2, 7), atSeven);

    // The dialog edits position 7, whose own mask must not count as usage on another position.
    CdlgMaskEdit dialog(&hall.project, 2, 7, false);
    dialog.setBaseMask(global);
    dialog.setMask(dotMaskFile(path, false, 2, 7));
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    QWidget* viewport = driver.viewport();
    // Takes the dot's rectangle from scene to view coordinates. The mapping yields a polygon, so
    // its bounding rectangle is used, which also fits the pixels of the grabbed picture.
    const auto box = [&](int column, int row) {
        return driver.view()->mapFromScene(driver.dot(column, row)->sceneBoundingRect()).boundingRect();
    };
    const QColor orange(255, 128, 0), grey(64, 64, 64);
    QImage picture = viewport->grab().toImage();
    EXPECT_TRUE(dotShows(picture, box(3, 3), orange)) << "active at position 1";
    EXPECT_FALSE(dotShows(picture, box(8, 8), orange));
    EXPECT_TRUE(dotShows(picture, box(8, 8), grey));
    EXPECT_EQ(picture.pixelColor(driver.centre(8, 8)), QColor(255, 255, 255));
    // A dot that is off in the global mask is drawn darker whatever its own state: white 255
    // becomes 76, and the 16 of a masked dot becomes 4.
    EXPECT_EQ(picture.pixelColor(driver.centre(5, 5)), QColor(76, 76, 76)) << "active here, off globally";
    EXPECT_EQ(picture.pixelColor(driver.centre(6, 6)), QColor(4, 4, 4)) << "off here and globally";

    // The box starts ticked, so this click turns the usage display off. After it neither the
    // orange nor the grey outline may be left.
    QTest::mouseClick(dialog.findChild<QCheckBox*>(QStringLiteral("cb_viewAllPositions")), Qt::LeftButton);
    picture = viewport->grab().toImage();
    EXPECT_FALSE(dotShows(picture, box(3, 3), orange));
    EXPECT_FALSE(dotShows(picture, box(8, 8), grey));
}

// Position -1 gathers the detections of all positions, here two from position 1 and one from
// position 7, while position 7 takes only its own. All other dots are switched off.
TEST_F(MaskEditTest, ResultPatternSwitchesOnExactlyTheDetectedDots)
{
    DbSqlite3& database = *hall.project.database;
    // dotCode takes the projector, then row and column, so (2, 0, 4) is row 0, column 4. It is
    // expected below as the point (4, 0), since a cv::Point has the column first.
    database.setPoints(2, 1, { dotCode(2, 0, 4), dotCode(2, 10, 5) }, { { 1, 1 }, { 2, 2 } });
    database.setPoints(2, 7, { dotCode(2, 14, 24) }, { { 3, 3 } });
    struct Case
    {
        int position;
        std::vector<cv::Point> on;
    };
    const Case cases[] = {
        { -1, { { 4, 0 }, { 5, 10 }, { 24, 14 } } },
        { 7, { { 24, 14 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const QString file = dotMaskFile(path, false, 2, c.position);
        CdlgMaskEdit dialog(&hall.project, 2, c.position, false);
        dialog.setMask(file);
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("tb_fromDB")), Qt::LeftButton);
        MaskEditDriver driver(dialog, 15);
        QTest::mouseClick(driver.save(), Qt::LeftButton);
        const cv::Mat saved = readPng(file);
        ASSERT_EQ(saved.size(), cv::Size(25, 15));
        // The number of zeros has to equal the list, and each listed dot has to be zero, so no
        // additional dot can be on.
        EXPECT_EQ(cv::countNonZero(saved == 0), int(c.on.size()));
        // at() with a cv::Point reads x as column and y as row, so the pairs need no swapping
        // here.
        for (const cv::Point& dot : c.on)
            EXPECT_EQ(saved.at<uchar>(dot), 0) << dot;
    }
}

TEST_F(MaskEditTest, ResultPatternWithoutDetectionsLogsAndChangesNothing)
{
    struct Case
    {
        int position;
        const char* line;
    };
    const Case cases[] = {
        { -1, "No results for Projector 2. Global Mask not changed." },
        { 7, "No results for Projector 2 on Position 7. Local Mask not changed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const QString file = dotMaskFile(path, false, 2, c.position);
        cv::Mat mask(cv::Size(25, 15), CV_8UC1, cv::Scalar(0));
        // One masked dot makes the file differ from an empty mask. If the button reset the dots to
        // all on or all off, the final comparison would show it.
        mask.at<uchar>(1, 2) = 255;
        write(file, mask);
        CdlgMaskEdit dialog(&hall.project, 2, c.position, false);
        dialog.setMask(file);
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        // The catcher starts only after the dialog is open, so the expected line has to come from
        // the button press.
        MessageCatcher messages;
        QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("tb_fromDB")), Qt::LeftButton);
        EXPECT_TRUE(messages.messages().contains(QLatin1String(c.line)))
            << messages.messages().join("\n").toStdString();
        MaskEditDriver driver(dialog, 15);
        QTest::mouseClick(driver.save(), Qt::LeftButton);
        EXPECT_EQ(cv::countNonZero(readPng(file) != mask), 0);
    }
}

// An output that uploads whole pictures.
class PictureOutput : public RecordingProjector
{
public:
    using RecordingProjector::RecordingProjector;
    // This answer is the only difference from the base class. All calls are still recorded, so
    // whatever the editor leaves out shows as missing from the list.
    bool isLiveOutput() override { return false; }
};

TEST_F(MaskEditTest, AnOutputThatCannotDrawLiveIsSentOnlyResetProjectAndKeys)
{
    // Declared before the creator whose lambda refers to it, so that it is still alive whenever
    // the lambda can run.
    std::shared_ptr<PictureOutput> picture;
    const ScopedCreator creator(
        OutputClass::OscSingle, [&picture](const RemoteProjectorFactory::Resolution&) {
            picture = std::make_shared<PictureOutput>(1920, 1080);
            return picture;
        });
    // Drops the channel's present output, so that the next request has to build one through the
    // creator above. The check that the pointer is set proves this happened.
    hall.project.channels.at(1)->invalidateRemoteProjector();
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    dialog.setMask(global);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    ASSERT_TRUE(picture);
    EXPECT_EQ(callsStartingWith(picture->calls, "pointList "), 1) << "loading shows the pattern";
    MaskEditDriver driver(dialog, 15);
    // Removes what loading sent. From here a band, a click and a new radius must not send a single
    // pattern.
    picture->calls.clear();
    bandOverBlock(driver);
    driver.click(9, 9);
    dialog.findChild<QSpinBox*>(QStringLiteral("sb_radius"))->setValue(12);
    EXPECT_EQ(callsStartingWith(picture->calls, "pointList"), 0);
    struct Step
    {
        const char* name;
        // std::function lets lambdas of different types share one table; they refer to the dialog
        // and driver of this test and must not outlive it.
        std::function<void()> act;
    };
    const Step steps[] = {
        { "R", [&] { QTest::keyClick(driver.view(), Qt::Key_R); } },
        { "P", [&] { QTest::keyClick(driver.view(), Qt::Key_P); } },
        { "Project",
            [&] {
                QTest::mouseClick(
                    dialog.findChild<QToolButton*>(QStringLiteral("tb_Project")), Qt::LeftButton);
            } },
        { "Reset",
            [&] {
                QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("tb_Reset")), Qt::LeftButton);
            } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared for each step, so every one of the four must itself send exactly one pattern and
        // one buffer swap.
        picture->calls.clear();
        step.act();
        EXPECT_EQ(callsStartingWith(picture->calls, "pointList "), 1);
        EXPECT_EQ(callsStartingWith(picture->calls, "bufferSwapRequestL1"), 1);
    }
    EXPECT_TRUE(dialog.isVisible()) << "R and P do not close the dialog";
    // The live output follows every selection.
    hall.project.channels.at(1)->invalidateRemoteProjector();
}

TEST_F(MaskEditTest, TheLiveOutputFollowsSelectionsAndTheOverlayMapsTheBand)
{
    Cprojector_base& c = capture();
    // The four margins all differ, so mixing up two of them would move the expected lines.
    c.dotRadius = 20;
    c.paddingTop = 10;
    c.paddingBottom = 30;
    c.paddingLeft = 40;
    c.paddingRight = 50;
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    dialog.setMask(global);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    RecordingProjector& out = output();
    // Drops the pattern sent on loading, so that the count below belongs to the click alone.
    out.calls.clear();
    driver.click(9, 9);
    EXPECT_EQ(callsStartingWith(out.calls, "pointList "), 1) << "a selection previews on a live output";

    const QPoint from = driver.between(4, 3, -1, -1);
    const QPoint to = driver.between(6, 4, 1, 1);
    QTest::mousePress(driver.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    driver.move(from + (to - from) / 2, Qt::LeftButton);
    // The band is drawn in two moves and the record is cleared between them, so the list holds
    // only what the last move sent.
    out.calls.clear();
    driver.move(to, Qt::LeftButton);
    const QRectF scene = driver.view()->scene()->sceneRect();
    // Repeats the expected mapping from view to projector pixels. The width left for dot centres
    // is 1920 - 40 - 40 - 50 = 1790, starting at 20 + 40 = 60, so the scene's left edge gives 60
    // and its right edge 1850. Rows run from 30 to 1030 in the same way. The cast drops the
    // fraction.
    const auto pixel = [&](QPoint viewportPoint) {
        const QPointF p = driver.view()->mapToScene(viewportPoint);
        return QPoint(int((p.x() - scene.x()) / scene.width() * (1920 - 40 - 40 - 50) + 20 + 40),
            int((p.y() - scene.y()) / scene.height() * (1080 - 40 - 10 - 30) + 20 + 10));
    };
    const QPoint cursor = pixel(to);
    // The band has to be read while the button is still down, because the view has no rubber band
    // after the release.
    const QRect band = driver.view()->rubberBandRect();
    ASSERT_FALSE(band.isNull());
    const QPoint a = pixel(band.topLeft());
    const QPoint b = pixel(band.bottomRight());
    const auto line = [](int x1, int y1, int x2, int y2) {
        return "drawLineRGBL1 " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(x2)
            + " " + std::to_string(y2) + " 255 128 64";
    };
    // The move previews the band's new selection first; the overlay of the move ends the calls.
    ASSERT_GE(out.calls.size(), 8u);
    // The overlay is eight calls: a clear, two cursor lines across the full output, the four sides
    // of the band, and the swap that shows them. The size check above keeps the iterator inside
    // the list.
    const std::vector<std::string> overlay(out.calls.end() - 8, out.calls.end());
    EXPECT_EQ(overlay,
        std::vector<std::string>(
            { "clearL1", line(cursor.x(), 0, cursor.x(), 1080), line(0, cursor.y(), 1920, cursor.y()),
                line(a.x(), a.y(), b.x(), a.y()), line(b.x(), a.y(), b.x(), b.y()),
                line(b.x(), b.y(), a.x(), b.y()), line(a.x(), b.y(), a.x(), a.y()), "bufferSwapRequestL1" }));
    QTest::mouseRelease(driver.viewport(), Qt::LeftButton, Qt::NoModifier, to);
}

TEST_F(MaskEditTest, AFailedWriteWarnsWithThePathAndStaysOpen)
{
    // A file where the mask's folder should be.
    const QString blocked = QDir(hall.folder).filePath(QStringLiteral("blocked"));
    // An ordinary file takes the name the folder would need, so the folder cannot be created and
    // the write must fail.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString target = QDir(blocked).filePath(QStringLiteral("prjMask_2.png"));
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    dialog.setMask(target);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    driver.click(3, 3);
    std::vector<UserPrompt::Request> asked;
    // Answers the prompt in place of a user and keeps a copy of each request. The list is declared
    // first, so it outlives the handler that refers to it.
    const UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
        asked.push_back(request);
        return UserPrompt::Ok;
    });
    QTest::mouseClick(driver.save(), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_TRUE(asked[0].text.contains(QDir::toNativeSeparators(target))) << asked[0].text.toStdString();
    // A failed save must not close the dialog, since the edit would be lost with it.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Saved to a good place, the edit arrives.
    dialog.setMask(global);
    // The click is repeated because setMask loads the dots anew, and no global mask file exists
    // yet in this test.
    driver.click(3, 3);
    QTest::mouseClick(driver.save(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(readPng(global).at<uchar>(3, 3), 255);
}

TEST_F(MaskEditTest, WithoutAChannelOfTheNumberNothingIsSentAndOneWarningSaysSo)
{
    // Remembers how many calls each output had, so that the end of the test can show that none was
    // added. An output created later would be compared with 0, the value the map gives for an
    // unknown key.
    std::map<int, size_t> before;
    for (const auto& [number, out] : hall.outputs.outputs)
        before[number] = out->calls.size();
    MessageCatcher messages;
    CdlgMaskEdit dialog(&hall.project, 3, -1, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mask Edit - "));
    const QString file = dotMaskFile(path, false, 3, -1);
    dialog.setMask(file);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    bandOverBlock(driver);
    QTest::keyClick(driver.view(), Qt::Key_P);
    QTest::keyClick(driver.view(), Qt::Key_R);
    driver.click(1, 1);
    QTest::mouseClick(driver.save(), Qt::LeftButton);
    // The platform's own notes aside.
    int warnings = 0;
    for (const CaughtMessage& m : messages.caught())
        warnings
            += m.category.startsWith(QLatin1String("sorel")) && m.type != QtDebugMsg && m.type != QtInfoMsg;
    // Loading, a band, two keys, a click and a save all have reason to address the output, yet the
    // missing channel is reported a single time.
    EXPECT_EQ(warnings, 1) << messages.messages().join("\n").toStdString();
    EXPECT_TRUE(messages.contains("sorel.ui", QStringLiteral("projector 3")));
    for (const auto& [number, out] : hall.outputs.outputs)
        EXPECT_EQ(out->calls.size(), before[number]) << number;
    // The mask is saved all the same: editing the file does not depend on a connected projector.
    EXPECT_EQ(readPng(file).at<uchar>(1, 1), 255);
}

TEST_F(MaskEditTest, TheTitleNamesTheProjectorInUtf8AndTheViewTurns)
{
    // This is a copy, so the new name takes effect only through updateProjectorData. That has to
    // come before the dialog is constructed, as the title is checked straight after.
    ProjectorData record = hall.project.getProjectorDataByNum(2);
    // The two escaped bytes are one letter in UTF-8. Read as Latin-1 they would become two
    // characters and the title would not match.
    record.name = "S\xc3\xa4ule";
    hall.project.updateProjectorData(record);
    CdlgMaskEdit dialog(&hall.project, 2, -1, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Mask Edit - S\u00e4ule"));
    dialog.setMask(global);
    ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
    MaskEditDriver driver(dialog, 15);
    const QRectF before = driver.view()->scene()->sceneRect();
    // With equal sides the exchange of width and height below would prove nothing.
    ASSERT_GT(before.width(), before.height());
    QTest::mouseClick(dialog.findChild<QToolButton*>(QStringLiteral("tb_plus90")), Qt::LeftButton);
    const QRectF turned = driver.view()->scene()->sceneRect();
    EXPECT_DOUBLE_EQ(turned.width(), before.height());
    EXPECT_DOUBLE_EQ(turned.height(), before.width());
    EXPECT_EQ(driver.dotCount(), 25 * 15);
    // Escape cancels.
    QTest::keyClick(driver.view(), Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace

TEST_F(MaskEditTest, ReturnInANumberFieldAppliesItAndKeepsTheEditorOpen)
{
    // The second round must not inherit from the first, which ends by saving a 21 x 12 grid and a
    // file. The grid is therefore set back and the file removed before the dialog is made.
    for (bool tarvik : { false, true }) {
        SCOPED_TRACE(tarvik ? "Tarvik" : "normal");
        hall.project.tarvikMode = tarvik;
        Cprojector_base& c = capture();
        c.dotCount = cv::Vec2i(25, 15);
        QFile::remove(global);
        CdlgMaskEdit dialog(&hall.project, 2, -1, false);
        dialog.setMask(global);
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        MaskEditDriver driver(dialog, 15);
        const struct
        {
            const char* field;
            const char* typed;
            // Reads the setting from the projector rather than from the box, so it shows that the
            // value really arrived. The margins are read from the set of the current mode.
            std::function<int()> applied;
        } cases[] = {
            { "sb_dim_x", "21", [&] { return c.dotCount[0]; } },
            { "sb_dim_y", "12", [&] { return c.dotCount[1]; } },
            { "sb_radius", "17", [&] { return c.dotRadius; } },
            { "sb_paddingLeft", "31", [&] { return tarvik ? c.tarvikPaddingLeft : c.paddingLeft; } },
            { "sb_paddingRight", "32", [&] { return tarvik ? c.tarvikPaddingRight : c.paddingRight; } },
            { "sb_paddingTop", "33", [&] { return tarvik ? c.tarvikPaddingTop : c.paddingTop; } },
            { "sb_paddingBottom", "34", [&] { return tarvik ? c.tarvikPaddingBottom : c.paddingBottom; } },
        };
        for (const auto& f : cases) {
            SCOPED_TRACE(f.field);
            auto* box = dialog.findChild<QSpinBox*>(QLatin1String(f.field));
            ASSERT_TRUE(box);
            box->setFocus();
            box->selectAll();
            QTest::keyClicks(box, QLatin1String(f.typed));
            QTest::keyClick(box, Qt::Key_Return);
            // Visibility is checked as well as the result, because 0 is also the value of
            // QDialog::Rejected and could not tell an open dialog from a cancelled one.
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(dialog.result(), 0);
            EXPECT_EQ(f.applied(), QString::fromLatin1(f.typed).toInt());
            EXPECT_FALSE(QFileInfo::exists(global)) << "nothing saved";
            // The Enter key of the number pad is a key of its own in Qt and must be held back in
            // the same way.
            QTest::keyClick(box, Qt::Key_Enter, Qt::KeypadModifier);
            EXPECT_TRUE(dialog.isVisible());
        }
        // The fields were applied one after the other, and the dots follow the final grid of 21 x
        // 12.
        EXPECT_EQ(driver.dotCount(), 21 * 12);

        // Away from the fields Return still presses Save.
        driver.view()->setFocus();
        QTest::keyClick(driver.view(), Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const cv::Mat saved = readPng(global);
        EXPECT_EQ(saved.cols, 21);
        EXPECT_EQ(saved.rows, 12);
    }
}
