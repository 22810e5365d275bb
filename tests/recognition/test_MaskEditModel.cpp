/*
 * Checks the calculations behind the mask editor without opening its dialog. The plain functions
 * turn a mask into a list of dots and back, choose the mask to start from, map scene points to
 * projector pixels, pick the colours and build a mask from detected codes; they are tested with
 * small tables. The usage count also needs a database and mask files, so those tests work on the
 * hall fixture and change its positions first. Throughout, matrices are addressed by row, then
 * column.
 */
#include "core/database/DbSqlite3.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/recognition/MaskEditDriver.h"
#include "ui/recognition/MaskEditModel.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <string>

namespace {

TEST(MaskEditModel, DotsRunColumnByColumnAndAPixelAbove128Masks)
{
    cv::Mat mask = cv::Mat::zeros(3, 2, CV_8UC1); // 2 columns, 3 rows
    // 129 and 128 sit on both sides of the limit: the first masks its dot, the second does not.
    mask.at<uchar>(0, 1) = 129;
    mask.at<uchar>(2, 0) = 128;
    mask.at<uchar>(1, 0) = 255;
    const std::vector<MaskEdit::Dot> dots = MaskEdit::dotsOf(mask);
    ASSERT_EQ(dots.size(), 6u);
    // Each entry is column, row and masked. The row runs fastest, so with three rows the dot at
    // column 1, row 0 has index 1 * 3 + 0 = 3.
    const int expected[6][3]
        = { { 0, 0, 0 }, { 0, 1, 1 }, { 0, 2, 0 }, { 1, 0, 1 }, { 1, 1, 0 }, { 1, 2, 0 } };
    for (size_t k = 0; k < dots.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(dots[k].column, expected[k][0]);
        EXPECT_EQ(dots[k].row, expected[k][1]);
        EXPECT_EQ(dots[k].masked, expected[k][2] == 1);
    }
    // Filled with 7 so that a pixel writeDots left out would be noticed.
    cv::Mat written(3, 2, CV_8UC1, cv::Scalar(7));
    MaskEdit::writeDots(dots, written);
    // The values are listed row by row, unlike the dots: 0 255, then 255 0, then 0 0. The original
    // 129 has become 255 and the 128 has become 0.
    const cv::Mat want = (cv::Mat_<uchar>(3, 2) << 0, 255, 255, 0, 0, 0);
    EXPECT_EQ(cv::countNonZero(written != want), 0) << "only 0 and 255 are written";
}

TEST(MaskEditModel, AMaskOfAnotherGridStartsFromTheBaseOrAllActive)
{
    const cv::Size grid(25, 15);
    // The value 200 is neither 0 nor 255, so the first case shows that a fitting file is taken
    // over unchanged. It also tells the file apart from the base.
    const cv::Mat loaded(grid, CV_8UC1, cv::Scalar(200));
    const cv::Mat base(grid, CV_8UC1, cv::Scalar(255));
    const cv::Mat old(cv::Size(20, 15), CV_8UC1, cv::Scalar(255));
    struct Case
    {
        const char* name;
        cv::Mat loaded, base;
        int value;
    };
    const Case cases[] = {
        { "fitting file", loaded, base, 200 },
        { "no file, fitting base", cv::Mat(), base, 255 },
        { "old file, fitting base", old, base, 255 },
        { "old file, old base", old, old, 0 },
        { "nothing", cv::Mat(), cv::Mat(), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cv::Mat result = MaskEdit::fittingMask(c.loaded, c.base, grid);
        ASSERT_EQ(result.size(), grid);
        ASSERT_EQ(result.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(result != c.value), 0);
    }
    cv::Mat copy = MaskEdit::fittingMask(cv::Mat(), base, grid);
    // Assigning a cv::Mat shares its pixels, so without a real copy this would also clear the
    // base, and editing one position would alter the global mask.
    copy.setTo(0);
    EXPECT_EQ(base.at<uchar>(0, 0), 255) << "the base mask is copied, not shared";
}

TEST(MaskEditModel, ScenePointsFallBetweenTheCentresOfTheFirstAndLastDots)
{
    MaskEdit::PatternLayout layout;
    layout.width = 1920;
    layout.height = 1080;
    layout.radius = 20;
    layout.top = 10;
    layout.bottom = 30;
    layout.left = 40;
    layout.right = 50;
    const QRectF scene(0, 0, 590, 490);
    struct Case
    {
        QPointF point;
        QPoint pixel;
    };
    // Column: x / 590 * (1920 - 40 - 40 - 50) + 20 + 40; row: y / 490 * (1080 - 40 - 10 - 30) + 20 + 10.
    const Case cases[] = {
        { { 0, 0 }, { 60, 30 } }, { { 590, 490 }, { 1850, 1030 } }, { { 295, 245 }, { 955, 530 } },
        { { 100, 49 }, { 363, 130 } }, // 363.39, 130
        { { -295, -245 }, { -835, -470 } }, // outside the scene: beyond the first dot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x() << ", " << c.point.y());
        EXPECT_EQ(MaskEdit::projectorPixel(c.point, scene, layout), c.pixel);
    }
    // A scene rectangle that does not start at the origin.
    EXPECT_EQ(MaskEdit::projectorPixel(QPointF(10, 20), QRectF(10, 20, 590, 490), layout), QPoint(60, 30));
}

TEST(MaskEditModel, DotColoursFollowStateUsageAndBase)
{
    // Here base means that the global mask switches the dot off, and usage is the number of other
    // positions showing it.
    struct Case
    {
        bool masked;
        int usage;
        bool viewAll, base;
        QColor fill, outline;
        bool wide;
    };
    const QColor white(255, 255, 255), orange(255, 128, 0), grey(64, 64, 64);
    // The fill depends on masked, the outline on usage once all positions are viewed, and the wide
    // outline on viewAll alone. With base set, the colours match three tenths of each channel with
    // the fraction dropped: 255 gives 76, 128 gives 38, 64 gives 19 and 16 gives 4.
    const Case cases[] = {
        { false, 0, false, false, white, white, false },
        { true, 0, false, false, QColor(16, 16, 16), grey, false },
        { false, 2, false, false, white, white, false }, // usage shown only with "View all Positions"
        { false, 1, true, false, white, orange, true },
        { false, 0, true, false, white, grey, true },
        { true, 3, true, false, QColor(16, 16, 16), orange, true },
        { false, 0, false, true, QColor(76, 76, 76), QColor(76, 76, 76), false },
        { false, 1, true, true, QColor(76, 76, 76), QColor(76, 38, 0), true },
        { true, 0, true, true, QColor(4, 4, 4), QColor(19, 19, 19), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.masked << c.usage << c.viewAll << c.base);
        const MaskEdit::DotLook look = MaskEdit::dotLook(c.masked, c.usage, c.viewAll, c.base);
        EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_EQ(look.wideOutline, c.wide);
    }
}

TEST(MaskEditModel, MeasuredDotsStayOnAndForeignCodesAreSkipped)
{
    // Beyond the grid, too short to be a dot code, twice.
    const std::vector<unsigned long> codes = { dotCode(2, 0, 4), dotCode(2, 10, 5), dotCode(2, 14, 24),
        dotCode(2, 3, 30), 12ul, dotCode(2, 0, 4) };
    const cv::Mat mask = MaskEdit::measuredDotMask(2, codes, cv::Size(25, 15));
    ASSERT_EQ(mask.size(), cv::Size(25, 15));
    EXPECT_EQ(cv::countNonZero(mask == 0), 3);
    EXPECT_EQ(cv::countNonZero(mask == 255), 25 * 15 - 3);
    EXPECT_EQ(mask.at<uchar>(0, 4), 0);
    EXPECT_EQ(mask.at<uchar>(10, 5), 0);
    EXPECT_EQ(mask.at<uchar>(14, 24), 0);
}

class UsageCounts : public MaskHallTest
{
protected:
    // The position given as own is left out of the count; -1 leaves none out.
    cv::Mat counts(int projector, int own)
    {
        return MaskEdit::usageCounts(*hall.project.database, path, false, projector, own, grid);
    }

    const cv::Size grid { 25, 15 };
};

TEST_F(UsageCounts, OtherActivePositionsCountTheirOwnOrTheGlobalMask)
{
    DbSqlite3& database = *hall.project.database;
    // Position 0 does not show projector 2; position 1 has its own mask, position 7 none.
    database.updatePosition(0, 2, false, false);
    cv::Mat own(grid, CV_8UC1, cv::Scalar(255));
    own.at<uchar>(3, 3) = 0;
    own.at<uchar>(4, 4) = 127; // below 128 counts as shown
    // A value of 128 already counts as masked here, whereas dotsOf still takes 128 as active.
    own.at<uchar>(5, 5) = 128;
    write(dotMaskFile(path, false, 2, 1), own);
    cv::Mat global(grid, CV_8UC1, cv::Scalar(0));
    global.at<uchar>(3, 3) = 255;
    global.at<uchar>(6, 6) = 255;
    write(dotMaskFile(path, false, 2, -1), global);

    // Seen from position 0: position 1 by its own mask, position 7 by the global one.
    cv::Mat fromZero = counts(2, 0);
    ASSERT_EQ(fromZero.type(), CV_32SC1);
    // Dot (3, 3) is on by position 1's mask and off by the global one, giving 1. Dot (4, 4) is on
    // in both, giving 2, and (6, 6) is off in both.
    EXPECT_EQ(fromZero.at<int>(3, 3), 1);
    EXPECT_EQ(fromZero.at<int>(4, 4), 2);
    EXPECT_EQ(fromZero.at<int>(5, 5), 1);
    EXPECT_EQ(fromZero.at<int>(6, 6), 0);
    EXPECT_EQ(fromZero.at<int>(0, 0), 1);
    // Seen from position 7: only position 1 (0 does not show the projector).
    const cv::Mat fromSeven = counts(2, 7);
    EXPECT_EQ(fromSeven.at<int>(3, 3), 1);
    EXPECT_EQ(fromSeven.at<int>(4, 4), 1);
    EXPECT_EQ(fromSeven.at<int>(5, 5), 0);
    EXPECT_EQ(fromSeven.at<int>(0, 0), 0);
    // The sum proves that the two dots checked above are the only ones counted.
    EXPECT_EQ(cv::sum(fromSeven)[0], 2.0);

    // Neither mask fits: every dot counts for every other position showing the projector.
    write(dotMaskFile(path, false, 2, -1), cv::Mat(cv::Size(20, 15), CV_8UC1, cv::Scalar(255)));
    write(dotMaskFile(path, false, 2, 1), cv::Mat(cv::Size(20, 15), CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(cv::countNonZero(counts(2, 0) != 2), 0);
    EXPECT_EQ(cv::countNonZero(counts(2, -1) != 2), 0) << "the global mode counts positions 1 and 7";
}

// Projector 2 is switched off at all three positions while 5 stays on. Using a record's place in
// the list instead of its number would therefore read the wrong flags and change the counts.
TEST_F(UsageCounts, TheActiveFlagIsTakenAtTheProjectorNumber)
{
    DbSqlite3& database = *hall.project.database;
    // Projector 5 is the third record; only number 5's flags decide.
    for (int position : { 0, 1, 7 })
        database.updatePosition(position, 2, false, false);
    EXPECT_EQ(cv::countNonZero(counts(5, -1) != 3), 0);
    EXPECT_EQ(cv::countNonZero(counts(2, -1)), 0);
    EXPECT_EQ(cv::countNonZero(counts(3, -1)), 0) << "no projector 3";
    database.updatePosition(1, 5, false, false);
    EXPECT_EQ(cv::countNonZero(counts(5, -1) != 2), 0);
}

} // namespace
