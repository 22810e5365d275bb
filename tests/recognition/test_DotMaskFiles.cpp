/*
 * Checks the dot mask files from both sides: the mask editor writes them and the capture object of
 * the same projector reads them. The tests edit a mask by clicks or write a PNG directly, then
 * compare the saved file or the mask that was read with one built dot by dot. They cover file
 * names, masks whose grid no longer fits, the joining of global and position masks, and grey
 * values.
 */
#include "MaskEditDriver.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// The files the editor writes, read back by the capture object of the same projector.
class DotMaskFiles : public MaskHallTest
{
protected:
    // Opens the editor on the projector's mask of the position, switches the dots off with clicks and
    // saves.
    void edit(int position, const std::vector<cv::Point>& off)
    {
        CdlgMaskEdit dialog(&hall.project, 2, position, false);
        // Position -1 stands for the global mask itself, so there is no base mask to lay under it.
        if (position >= 0)
            dialog.setBaseMask(dotMaskFile(path, false, 2, -1));
        dialog.setMask(dotMaskFile(path, false, 2, position));
        ASSERT_NO_FATAL_FAILURE(showEditor(dialog));
        MaskEditDriver driver(dialog, capture().dotCount[1]);
        for (const cv::Point& dot : off)
            driver.click(dot.x, dot.y);
        QTest::mouseClick(driver.save(), Qt::LeftButton);
        ASSERT_FALSE(dialog.isVisible());
    }
    // Sizes and points name the column first: { 25, 15 } is 25 columns by 15 rows, and { 3, 4 }
    // sets column 3 of row 4 to 255.
    static cv::Mat only(cv::Size grid, const std::vector<cv::Point>& masked)
    {
        cv::Mat mask = cv::Mat::zeros(grid, CV_8UC1);
        for (const cv::Point& dot : masked)
            mask.at<uchar>(dot) = 255;
        return mask;
    }
    static int differences(const cv::Mat& a, const cv::Mat& b)
    {
        // OpenCV cannot compare matrices of different size or type element by element; -1 reports
        // that case and fails a check for 0 as well.
        return a.size() == b.size() && a.type() == b.type() ? cv::countNonZero(a != b) : -1;
    }
};

TEST_F(DotMaskFiles, TheFilesAreNamedByProjectorAndPositionInTheFolderOfTheMode)
{
    EXPECT_EQ(dotMaskFile(path, false, 2, -1), QDir(path.mask).filePath(QStringLiteral("prjMask_2.png")));
    // A position is appended to the name from 0 upwards, while -1 leaves it out.
    EXPECT_EQ(dotMaskFile(path, false, 2, 5), QDir(path.mask).filePath(QStringLiteral("prjMask_2_5.png")));
    EXPECT_EQ(
        dotMaskFile(path, true, 12, 0), QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_12_0.png")));
    EXPECT_EQ(
        globalDotMaskFile(path, true, 3), QDir(path.tarvikMask).filePath(QStringLiteral("prjMask_3.png")));
}

TEST_F(DotMaskFiles, AGlobalMaskOfAnOldGridIsIgnoredByCaptureAndEditor)
{
    ASSERT_NO_FATAL_FAILURE(edit(-1, { { 1, 2 }, { 3, 4 } }));
    const cv::Mat saved = readPng(dotMaskFile(path, false, 2, -1));
    EXPECT_EQ(differences(saved, only({ 25, 15 }, { { 1, 2 }, { 3, 4 } })), 0);
    EXPECT_EQ(differences(capture().readDotMask(1, false), saved), 0);

    capture().dotCount = cv::Vec2i(30, 15);
    EXPECT_EQ(differences(capture().readDotMask(-1, false), cv::Mat::zeros(15, 30, CV_8UC1)), 0);
    // Saving without a click writes the state the editor started from, so the file shows how the
    // old mask was taken.
    ASSERT_NO_FATAL_FAILURE(edit(-1, {}));
    EXPECT_EQ(differences(readPng(dotMaskFile(path, false, 2, -1)), cv::Mat::zeros(15, 30, CV_8UC1)), 0)
        << "the editor starts all active";
}

TEST_F(DotMaskFiles, APositionMaskOfAnOldGridMasksNothingThere)
{
    ASSERT_NO_FATAL_FAILURE(edit(-1, { { 3, 4 } }));
    write(dotMaskFile(path, false, 2, 1), cv::Mat(cv::Size(20, 15), CV_8UC1, cv::Scalar(255)));
    // The file that does not fit still counts for its position: not even the global dot (3, 4) is
    // masked there, while position 7, which has no file, gets the global mask.
    EXPECT_EQ(cv::countNonZero(capture().readDotMask(1, false)), 0);
    EXPECT_EQ(differences(capture().readDotMask(7, false), only({ 25, 15 }, { { 3, 4 } })), 0);
    // The editor starts that position from the global mask.
    ASSERT_NO_FATAL_FAILURE(edit(1, {}));
    EXPECT_EQ(differences(readPng(dotMaskFile(path, false, 2, 1)), only({ 25, 15 }, { { 3, 4 } })), 0);
}

TEST_F(DotMaskFiles, GlobalAndPositionMasksCombineAtThatPositionOnly)
{
    ASSERT_NO_FATAL_FAILURE(edit(-1, { { 3, 4 } }));
    ASSERT_NO_FATAL_FAILURE(edit(7, { { 5, 6 } }));
    // The editor saved the position's mask over the global one.
    EXPECT_EQ(
        differences(readPng(dotMaskFile(path, false, 2, 7)), only({ 25, 15 }, { { 3, 4 }, { 5, 6 } })), 0);
    // The file is reduced to the position's own dot, so that (3, 4) in the result below must come
    // from the capture object joining both files.
    write(dotMaskFile(path, false, 2, 7), only({ 25, 15 }, { { 5, 6 } }));
    EXPECT_EQ(differences(capture().readDotMask(7, false), only({ 25, 15 }, { { 3, 4 }, { 5, 6 } })), 0);
    for (int other : { 0, 1, -1 })
        EXPECT_EQ(differences(capture().readDotMask(other, false), only({ 25, 15 }, { { 3, 4 } })), 0)
            << other;
    // A stray file under the global mask's own number is no position.
    write(QDir(path.mask).filePath(QStringLiteral("prjMask_2_-1.png")), only({ 25, 15 }, { { 9, 9 } }));
    EXPECT_EQ(differences(capture().readDotMask(-1, false), only({ 25, 15 }, { { 3, 4 } })), 0);
}

TEST_F(DotMaskFiles, GreyValuesMaskEveryNonZeroDotForTheCaptureAndAbove128ForTheEditor)
{
    cv::Mat grey = cv::Mat::zeros(15, 25, CV_8UC1);
    const int values[] = { 1, 64, 127, 128, 129, 200, 254, 255 };
    for (int i = 0; i < 8; ++i)
        grey.at<uchar>(i, i) = uchar(values[i]);
    write(dotMaskFile(path, false, 2, -1), grey);
    // Both sides are reduced to zero or non-zero, so the comparison does not depend on the grey
    // value that the mask carries after reading.
    EXPECT_EQ(differences(capture().readDotMask(-1, false) != 0, grey != 0), 0);
    EXPECT_EQ(cv::countNonZero(capture().readDotMask(0, false)), 8);

    ASSERT_NO_FATAL_FAILURE(edit(-1, {}));
    const cv::Mat saved = readPng(dotMaskFile(path, false, 2, -1));
    cv::Mat expected = cv::Mat::zeros(15, 25, CV_8UC1);
    // 128 itself becomes active and 129 stays masked, so four of the eight dots survive loading
    // and saving.
    for (int i = 0; i < 8; ++i)
        expected.at<uchar>(i, i) = values[i] > 128 ? 255 : 0;
    EXPECT_EQ(differences(saved, expected), 0) << "only 0 and 255 are written";
}

} // namespace
