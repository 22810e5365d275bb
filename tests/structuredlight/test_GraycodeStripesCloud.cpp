/*
 * Turns two hand-made index maps into a correspondence cloud, saves that cloud with PCL's
 * compressed writer and lets a Python script print the file as text. The printed header lines are
 * checked first, then each printed point against the cloud still in memory. The maps leave gaps on
 * purpose, so that cells without a point pass through the file as well.
 */
#include "core/structuredlight/GraycodeStripes.h"

#include "tests/common/PcdReader.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>

#include <pcl/io/pcd_io.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>

TEST(GraycodeStripes, CloudReadsBackFromTheCompressedWriter)
{
    GraycodeStripes s;
    s.setParameter({ 32, 64 }, 4, 0); // 32 × 16 band cells
    cv::Mat rowMap = cv::Mat::zeros(40, 50, CV_16UC1), columnMap = cv::Mat::zeros(40, 50, CV_16UC1);
    // Stored indices are one-based and 0 means no reading: x = 49 gives 49 * 32 / 50 = 31, stored
    // as 32. Leaving out band 5 clears picture columns 8 and 9. The modulo 7 holes cannot empty
    // another cell, because each cell is at least two rows high and two neighbouring pixels are
    // not both on a multiple of 7.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x)
            if ((x + y) % 7 != 0 && x * 32 / 50 != 5) {
                columnMap.at<uint16_t>(y, x) = uint16_t(1 + x * 32 / 50);
                rowMap.at<uint16_t>(y, x) = uint16_t(1 + y * 16 / 40);
            }
    s.indexMaps = { rowMap, columnMap };
    s.evaluateIndexMaps();

    const QString folder = makeTempDir();
    const QString file = QDir(folder).filePath("scan_1_2.pcd");
    ASSERT_EQ(pcl::io::savePCDFileBinaryCompressed(file.toStdString(), *s.correspondences), 0);
    QProcess python;
    python.start(pythonProgram(), { "-c", QString::fromLatin1(kPcdReader), file });
    // False covers both a program that did not start and one still running after 60 seconds; the
    // exit code means something only after a finish.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList lines
        = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QDir(folder).removeRecursively();

    EXPECT_TRUE(lines.contains("VERSION 0.7"));
    EXPECT_TRUE(lines.contains("FIELDS x y"));
    EXPECT_TRUE(lines.contains("SIZE 4 4"));
    EXPECT_TRUE(lines.contains("TYPE F F"));
    EXPECT_TRUE(lines.contains("COUNT 1 1"));
    EXPECT_TRUE(lines.contains("WIDTH 32"));
    EXPECT_TRUE(lines.contains("HEIGHT 16"));
    EXPECT_TRUE(lines.contains("VIEWPOINT 0 0 0 1 0 0 0"));
    EXPECT_TRUE(lines.contains("POINTS 512"));
    const int first = lines.indexOf("DATA binary_compressed") + 1;
    // Equality here guarantees that first + i stays inside the list for all 512 points.
    ASSERT_EQ(lines.size() - first, 512);
    int unseen = 0;
    for (int i = 0; i < 512; ++i) {
        const QStringList xy = lines[first + i].split(' ');
        const pcl::PointXY& p = s.correspondences->points[size_t(i)];
        // NaN is unequal to itself, so gaps are compared as text. Seen points must match exactly,
        // which needs the script to print enough digits to restore the same float.
        if (std::isnan(p.x)) {
            ++unseen;
            EXPECT_EQ(xy[0], "nan");
            EXPECT_EQ(xy[1], "nan");
        } else {
            EXPECT_EQ(xy[0].toFloat(), p.x);
            EXPECT_EQ(xy[1].toFloat(), p.y);
        }
    }
    // Column band 5 is never seen.
    EXPECT_GT(unseen, 0);
    EXPECT_LT(unseen, 512);
}
