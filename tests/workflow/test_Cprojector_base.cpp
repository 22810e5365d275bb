/*
 * Checks the projector class against a small hall project whose outputs record their drawing
 * commands as text, so that drawings can be compared with plain strings. The fixture builds three
 * projectors, and a projector and its recording are reached by the same number. Settings travel
 * through an XML document in memory, dot masks and code markers through real files below the
 * project folder, and warnings through a message catcher that has to exist before the call under
 * test. Recordings pile up from the set-up on, so a test clears them before the step it examines
 * or counts from the end.
 */
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <climits>
#include <sstream>

namespace {

class CaptureObject : public HallProjectTest
{
protected:
    // A failed ASSERT inside createHall only leaves createHall. The wrapper passes the failure on,
    // so no test body runs without projectors 0 to 2.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(createHall(3)); }
    Cprojector_base& object(int number) { return *project->baseProjectors.at(number); }
    RecordingProjector& output(int number) { return *outputs.outputs.at(number); }

    void writeMask(const QString& name, const cv::Mat& mask)
    {
        // imwrite picks the format from the extension. PNG is lossless, so a mask value such as
        // 100 comes back unchanged.
        ASSERT_TRUE(cv::imwrite(QDir(folder).filePath(QStringLiteral("mask/") + name).toStdString(), mask));
    }
};

} // namespace

TEST_F(CaptureObject, SettingsSectionDefaultsAndLists)
{
    // Built by hand, with a number the hall does not use, so that the constructor's values are
    // seen before any settings are read.
    Cprojector_base fresh(4, project->getPath(), project->database, project.get(), project.get());
    EXPECT_EQ(fresh.dotRadius, 20);
    EXPECT_EQ(fresh.detection.compactness, 0.9);
    EXPECT_EQ(fresh.detection.filter, 3u);
    EXPECT_EQ(fresh.detection.mode, 0u);
    EXPECT_EQ(fresh.communicationTimeout, 125u);
    EXPECT_EQ(fresh.dotCount, cv::Vec2i(25, 15));

    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    fresh.readFromXML(settings);
    EXPECT_EQ(fresh.dotRadius, 20) << "no section: nothing read";
    EXPECT_EQ(fresh.detection.compactness, 0.9);

    // The section leaves out the dot radius and the compactness and gives two lists of the wrong
    // length. Missing single values get the reader's own fallbacks, 12 and 0.75, not the
    // constructor's 20 and 0.9, so a section without these elements changes a projector while an
    // absent section does not.
    ASSERT_TRUE(settings.document.setContent(QStringLiteral(
        "<project><Control-AlgParam><padding><left>30</left><tarvik><top>4</top></tarvik></padding>"
        "<NUM_CIRCLE>25 15 "
        "3</NUM_CIRCLE><ALG_OBJS_SIZE_POINT>7</ALG_OBJS_SIZE_POINT></Control-AlgParam></project>")));
    // setContent exchanges the tree below the wrapper, so root and current have to be pointed at
    // the new document element before anything is read.
    settings.root = settings.current = settings.document.documentElement();
    // 10 x 8 differs both from the default and from the first two numbers in the file, so a kept
    // count cannot be confused with a reset or half-read one.
    fresh.dotCount = cv::Vec2i(10, 8);
    fresh.readFromXML(settings);
    EXPECT_EQ(fresh.dotRadius, 12);
    EXPECT_EQ(fresh.paddingLeft, 30);
    EXPECT_EQ(fresh.tarvikPaddingLeft, 30) << "a missing Tarvik margin takes the ordinary one";
    EXPECT_EQ(fresh.tarvikPaddingTop, 4);
    EXPECT_EQ(fresh.dotCount, cv::Vec2i(10, 8)) << "three integers are ignored";
    EXPECT_EQ(fresh.detection.minRadius, 5u) << "one integer is ignored";
    EXPECT_EQ(fresh.detection.compactness, 0.75);
    // Reading has to leave the cursor where it found it, because the next reader of the same
    // document continues from there.
    EXPECT_EQ(settings.current, settings.root);

    qtXmlSettings written;
    written.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    fresh.detection.compactness = 0.825;
    fresh.writeToXML(written);
    QStringList order;
    const QDomElement section = written.root.firstChildElement(QStringLiteral("Control-AlgParam"));
    // The elements are collected in document order, so the comparison also fixes the sequence of
    // writing. text() of padding would run all its margins together; it is left blank here and the
    // margins are checked by reading them back.
    for (QDomElement e = section.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order << e.tagName() + QStringLiteral("=") + (e.firstChildElement().isNull() ? e.text() : QString());
    EXPECT_EQ(order,
        (QStringList { "PROJ_POINTS_RAD=12", "padding=", "NUM_CIRCLE=10 8", "ALG_OBJS_SIZE_POINT=5 50",
            "ALG_OBJS_BINTHRESH=25", "ALG_EDGE_BINTHRESH=25", "ALG_DYNAMIC_BRIGHTNESS=50",
            "ALG_COMPACTNESS=0.825" }));
    Cprojector_base back(4, project->getPath(), project->database, project.get(), project.get());
    back.readFromXML(written);
    EXPECT_EQ(back.paddingLeft, 30);
    EXPECT_EQ(back.tarvikPaddingTop, 4);
    EXPECT_EQ(back.dotCount, cv::Vec2i(10, 8));
}

TEST_F(CaptureObject, DotCountsOutsideTheEditorRangeAreNotTaken)
{
    // Each pair is used twice, first as file text and then as a count set directly. 50000 x 50000
    // and 2147483647 x 2 both exceed an int, so a check on the product instead of on each number
    // could overflow.
    struct Case
    {
        const char* text;
        cv::Vec2i count;
        bool taken;
    } cases[] = { { "50000 50000", { 50000, 50000 }, false }, { "2147483647 2", { INT_MAX, 2 }, false },
        { "0 5", { 0, 5 }, false }, { "101 15", { 101, 15 }, false }, { "1 15", { 1, 15 }, false },
        { "100 2", { 100, 2 }, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Cprojector_base p(4, project->getPath(), project->database, project.get(), project.get());
        // A refused count leaves this value in force, not the default 25 x 15, and the warning has
        // to name it.
        p.dotCount = cv::Vec2i(10, 8);
        qtXmlSettings settings;
        ASSERT_TRUE(settings.document.setContent(QStringLiteral(
            "<project><Control-AlgParam><NUM_CIRCLE>%1</NUM_CIRCLE></Control-AlgParam></project>")
                                                     .arg(QLatin1String(c.text))));
        settings.root = settings.current = settings.document.documentElement();
        MessageCatcher messages;
        p.readFromXML(settings);
        EXPECT_EQ(p.dotCount, c.taken ? c.count : cv::Vec2i(10, 8));
        EXPECT_EQ(
            messages.count(
                QStringLiteral("Projector 4: NUM_CIRCLE \"%1\" is outside 2..100; using 10 8").arg(c.text)),
            c.taken ? 0 : 1);

        // A count set past the file is refused by the mask reader before it allocates the grid.
        p.dotCount = c.count;
        // The mask reader accepts 1 to 100 in each direction, the file reader 2 to 100. So 1 x 15
        // is refused with a warning above but gives a mask 1 wide and 15 high here, while 101 x 15
        // and 0 x 5 give an empty one.
        const cv::Mat mask = p.readDotMask(-1, false);
        if (c.count[0] > 0 && c.count[1] > 0 && c.count[0] <= 100 && c.count[1] <= 100)
            EXPECT_EQ(mask.size(), cv::Size(c.count[0], c.count[1]));
        else
            EXPECT_TRUE(mask.empty());
    }
}

TEST_F(CaptureObject, DotMasksOfTheGridSizeCombine)
{
    Cprojector_base& p = object(2);
    // A mask holds one pixel per dot, rows first: a dot count of 25 x 15 needs 15 rows and 25
    // columns, and at(6, 5) is row 6, column 5.
    const cv::Mat zero = cv::Mat::zeros(15, 25, CV_8UC1);
    cv::Mat atPosition = zero.clone();
    atPosition.at<uchar>(6, 5) = 255;
    cv::Mat general = zero.clone();
    general.at<uchar>(4, 3) = 100;

    // The name carries the projector and then the position. Without the second number the mask is
    // the general one of that projector.
    writeMask(QStringLiteral("prjMask_2_5.png"), atPosition);
    EXPECT_EQ(cv::countNonZero(p.readDotMask(5, false) != atPosition), 0) << "the position mask alone";
    EXPECT_EQ(cv::countNonZero(p.readDotMask(4, false)), 0) << "another position: nothing masked";

    // A general mask of the wrong size costs more than itself: the position mask for 5 is still in
    // the folder, yet the result for position 5 has no masked dot either.
    writeMask(QStringLiteral("prjMask_2.png"), cv::Mat::zeros(10, 10, CV_8UC1) + 255);
    EXPECT_EQ(cv::countNonZero(p.readDotMask(5, false)), 0)
        << "a general mask of another size: nothing masked";

    writeMask(QStringLiteral("prjMask_2.png"), general);
    const cv::Mat both = p.readDotMask(5, false);
    EXPECT_EQ(both.at<uchar>(6, 5), 255);
    EXPECT_EQ(both.at<uchar>(4, 3), 100);
    EXPECT_EQ(cv::countNonZero(both), 2);
    EXPECT_EQ(cv::countNonZero(p.readDotMask(-1, false)), 1) << "position -1: the general mask alone";
    // Two dots are masked, but only the one with 255 is subtracted: 375 - 1 = 374.
    EXPECT_EQ(p.getNumbersOfMaskPoints(5, false), 25 * 15 - 1) << "100 masks but counts as active";
    EXPECT_EQ(cv::countNonZero(p.readDotMask(5, true)), 0) << "the Tarvik folder has no masks";

    // The value 100 masks the dot for drawing too.
    cv::Mat mask = p.readDotMask(-1, false);
    p.prjPointList(mask, false, true);
    const std::vector<std::string>& calls = output(2).calls;
    // Counted from the end because the recording still holds the calls of the set-up. The third
    // call from the end is the list of masked dots: radius 20, a single comma for the one dot at
    // row 4, column 3, and the grey 32 32 32.
    ASSERT_GE(calls.size(), 3u);
    const std::string masked = calls[calls.size() - 3];
    EXPECT_EQ(std::count(masked.begin(), masked.end(), ','), 1) << masked;
    EXPECT_EQ(masked.substr(0, 16), "pointListRGB 20 ");
    EXPECT_EQ(masked.substr(masked.size() - 9), " 32 32 32");
}

TEST_F(CaptureObject, RecordedDrawings)
{
    Cprojector_base& p = object(1);
    RecordingProjector& out = output(1);
    EXPECT_TRUE(p.initialised);
    EXPECT_EQ(out.calls, (std::vector<std::string> { "clear 0 0 0" }));

    out.calls.clear();
    p.projStructuredLightTest(4);
    // Horizontal bars: left half above the middle, right half below; vertical bars: bottom half left of
    // the middle, top half right of it.
    int horizontal = 0, vertical = 0, upperLeft = 0, lowerLeft = 0, misplaced = 0;
    for (const std::string& call : out.calls) {
        std::istringstream in(call);
        std::string name;
        int x, y, w, h;
        // Calls other than rectangles, such as the clear, are passed over. A rectangle of an
        // unexpected size goes on and ends up in misplaced.
        if (!(in >> name >> x >> y >> w >> h) || name != "drawRectangle")
            continue;
        if (h == 4 && w == 960) {
            ++horizontal;
            upperLeft += x == 0;
            misplaced += !((x == 0 && y < 536) || (x == 960 && y >= 536));
        } else if (w == 4 && h == 540) {
            ++vertical;
            lowerLeft += y == 540;
            misplaced += !((y == 540 && x < 956) || (y == 0 && x >= 956));
        } else {
            ++misplaced;
        }
    }
    // The counts fit bars 4 thick that start every 8 pixels. Horizontal: y = 0 to 528 gives 67 and
    // 536 to 1080 another 69, together 136. Vertical: x = 0 to 952 gives 120 and 960 to 1920
    // another 121, together 241.
    EXPECT_EQ(horizontal, 136);
    EXPECT_EQ(vertical, 241);
    EXPECT_EQ(upperLeft, 67);
    EXPECT_EQ(lowerLeft, 120);
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(out.calls.front(), "clear 0 0 0");
    EXPECT_EQ(out.calls.back(), "bufferSwapRequest");

    out.calls.clear();
    cv::Mat empty;
    p.prjPointList(empty, false, false);
    EXPECT_EQ(out.calls, (std::vector<std::string> { "clear 0 0 0", "pointList 20", "bufferSwapRequest" }));

    out.calls.clear();
    {
        // The block ends the life of the file object, which closes it and writes out buffered text
        // before the page reads it.
        QFile markers(QDir(folder).filePath(QStringLiteral("code/codemarker_all.txt")));
        ASSERT_TRUE(markers.open(QIODevice::WriteOnly));
        // A line is drawn only with exactly five fields and the projector's number in front. For
        // projector 1 this leaves codes 17 and 5: the first line belongs to 3, one is blank, code
        // 6 has four fields, code 7 has six, and the line of code 8 starts with a blank.
        markers.write(
            "3 17 400 300 20\n1 17 400 300 20\n\n1 5 10 20 30\n1 6 10 20\n1 7 10 20 30 40\n 1 8 1 2 3\n");
    }
    EXPECT_TRUE(p.projectionCodePage(true, false));
    EXPECT_EQ(out.calls,
        (std::vector<std::string> {
            "clear 0 0 0", "drawCode 17 400 300 20", "drawCode 5 10 20 30", "bufferSwapRequest" }));
    out.calls.clear();
    // Output 0 was not cleared in this test. Its three calls are the clear from the set-up, then
    // the clear and the swap of a page without any marker, which still counts as success.
    EXPECT_TRUE(object(0).projectionCodePage(true, false));
    EXPECT_EQ(output(0).calls.size(), 3u);
    QFile::remove(QDir(folder).filePath(QStringLiteral("code/codemarker_all.txt")));
    out.calls.clear();
    // Without the marker file the page fails after the clear and before the swap.
    EXPECT_FALSE(p.projectionCodePage(true, false));
    EXPECT_EQ(out.calls, (std::vector<std::string> { "clear 0 0 0" }));
}

TEST_F(CaptureObject, EdgeCasesWarnAndDrawNothing)
{
    Cprojector_base orphan(9, project->getPath(), project->database, project.get(), project.get());
    Cprojector_base& zero = object(0);
    zero.dotCount = cv::Vec2i(0, 15);
    Cprojector_base& noCamera = object(1);
    // In simulation a snap answers null at once and the camera keeps its previous picture.
    CalibratedCamera simulated(QStringLiteral("sorel-absent"), QStringLiteral("L"));
    simulated.simulation = true;
    // The old picture is not null on purpose: the case passes only if the failed snap is noticed
    // and the stale image is not evaluated.
    simulated.capturedImage = QImage(64, 48, QImage::Format_RGB32);
    Cprojector_base& noPicture = object(2);
    noPicture.camera = &simulated;
    noPicture.simulation = true;

    struct Case
    {
        const char* name;
        std::function<bool()> run; // the operation's own result where it has one
        const char* warning;
        std::vector<std::string> calls; // on output 0 or 1
        // Number of the output whose calls are compared; -1 marks the cases of orphan, which has
        // no output to look at.
        int projector;
    };
    // Starts with one entry so that it shows whether testImage empties the list.
    std::vector<cv::Vec2d> points { { 1, 1 } };
    std::vector<cv::Mat> images { cv::Mat() };
    cv::Mat mask;
    const std::vector<Case> cases = {
        { "init without channel", [&] { return orphan.init(); },
            "Projector 9 has no output: init draws nothing", {}, -1 },
        { "prjPointList without channel",
            [&] {
                orphan.prjPointList(mask, false, true);
                return false;
            },
            "Projector 9 has no output: prjPointList draws nothing", {}, -1 },
        { "code page without channel", [&] { return orphan.projectionCodePage(true, true); },
            "Projector 9 has no output: projectionCodePage draws nothing", {}, -1 },
        { "stripes without channel",
            [&] {
                orphan.projStructuredLightTest(4);
                return false;
            },
            "Projector 9 has no output: projStructuredLightTest draws nothing", {}, -1 },
        { "testImage without channel", [&] { return orphan.testImage(QString(), points, images, false, 2); },
            "Projector 9 has no output: testImage draws nothing", {}, -1 },
        { "stripes of width 0",
            [&] {
                zero.projStructuredLightTest(0);
                return false;
            },
            "Projector 0: no stripe test pattern for a stripe width of 0", {}, 0 },
        { "zero dot count",
            [&] {
                zero.prjPointList(mask, false, true);
                return false;
            },
            "Projector 0: no dot grid for a dot count of 0 x 15", {}, 0 },
        { "testImage without camera", [&] { return noCamera.testImage(QString(), points, images, false, 2); },
            "Projector 1: no camera selected; testImage detects nothing", {}, 1 },
        { "testImage without picture",
            [&] { return noPicture.testImage(QString(), points, images, false, 2); },
            "Projector 2: the camera gave no picture; testImage detects nothing",
            { "clear 0 0 0", "bufferSwapRequest" }, 2 },
    };
    for (const Case& c : cases) {
        for (auto& entry : outputs.outputs)
            entry.second->calls.clear();
        MessageCatcher messages;
        // Operations without a result return false from their lambda, so this tests only those
        // that have one.
        EXPECT_FALSE(c.run()) << c.name;
        EXPECT_EQ(messages.count(QString::fromLatin1(c.warning)), 1) << c.name;
        if (c.projector >= 0) {
            EXPECT_EQ(output(c.projector).calls, c.calls) << c.name;
        }
        // points is shared by the cases and not refilled. The stripe case of projector 0 does not
        // touch it and passes because testImage without channel ran earlier and emptied it, so the
        // order of the cases matters.
        EXPECT_TRUE(points.empty() || c.projector < 0) << c.name;
    }
    EXPECT_FALSE(orphan.initialised);
}

TEST_F(CaptureObject, DestructionReactivatesOnlyInitialisedOutputs)
{
    // Only the flag is changed; output 1 itself still exists and could be called.
    object(1).initialised = false;
    for (auto& entry : outputs.outputs)
        entry.second->calls.clear();
    // The recordings are read through a copy of the map taken before the project goes, so the
    // checks do not depend on what destruction does to the original.
    const auto kept = outputs.outputs;
    project.reset();
    EXPECT_EQ(kept.at(0)->calls, std::vector<std::string> { "activateProjector" });
    EXPECT_TRUE(kept.at(1)->calls.empty());
    EXPECT_EQ(kept.at(2)->calls, std::vector<std::string> { "activateProjector" });
}

TEST_F(CaptureObject, DisplaySyncWait)
{
    Cprojector_base& p = object(0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(p.waitForDisplaySync(0));
    EXPECT_LT(clock.elapsed(), 50) << "0 returns at once";

    emit p.wakeOnOsc();
    EXPECT_FALSE(p.waitForDisplaySync(100)) << "a sync before the wait is not counted";

    // The timer fires only if events are processed on this thread, so the wait has to run an event
    // loop; a wait that merely blocked would time out.
    QTimer::singleShot(20, &p, [&p] { emit p.wakeOnOsc(); });
    clock.restart();
    EXPECT_TRUE(p.waitForDisplaySync(5000));
    // Well below the limit of 5000, which shows that the signal ended the wait.
    EXPECT_LT(clock.elapsed(), 4000);

    p.simulation = true;
    EXPECT_EQ(p.syncTimeout(), 0);
    p.simulation = false;
    // Set on the project and read through the projector: the value has to reach projectors that
    // already exist.
    project->setCommunicationTimeout(250);
    EXPECT_EQ(p.syncTimeout(), 250);
}
