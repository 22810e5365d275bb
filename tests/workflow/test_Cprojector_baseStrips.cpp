/*
 * Runs the stripe scan of Cprojector_base on rendered frames and checks the cloud file, the dot
 * grid and the release of the scan's memory. The fixture writes the frames of a tilted synthetic
 * view into the scan folder, and takeAndProcessStripGraycode reads them because its camera has no
 * device. The expected positions are computed from the same view matrix, independently of the
 * decoding. Frames have to be written before each scan whose code type or inverse setting differs,
 * since both change what is in the folder.
 */
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PcdReader.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/StripeScene.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>

namespace {

// Two cameras play a part: the StripeCamera describes how frames are rendered, and the
// CalibratedCamera is what the capture object sees. Both use the same picture size, so the frames
// fit the calibration.
class StripScan : public HallProjectTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(createHall(3));
        // One sample per camera pixel keeps 42 frames a scan affordable.
        camera.size = cv::Size(2448, 2048);
        // This matrix maps projector pixels to camera pixels. It needs the size set just before,
        // and the first test inverts it to get its expected positions.
        camera.projectorToCamera = tiltedView(projector, camera.size);
        camera.supersample = 1;
        camera.blurSigma = 0.7;
        camera.noiseSigma = 3.0;
        device = std::make_unique<CalibratedCamera>(QStringLiteral("no-such-device"), QStringLiteral("L1"));
        CameraCalibration::TcamParam sensor;
        sensor.xp_max = camera.size.width;
        sensor.yp_max = camera.size.height;
        sensor.dxp = sensor.dyp = 0.00345;
        device->calibration
            = std::make_shared<calCV>("1", "L1", sensor, pinholeParams(2400.0, 1223.5, 1023.5), "", "", "");
        Cprojector_base& p = *project->baseProjectors.at(2);
        p.camera = device.get();
        p.simulation = true;
    }
    // The scan folder of projector 2 at position 0 with the frames the scan shows.
    void writeFrames(int codeType, bool inverse)
    {
        const StripeScan scan = renderStripeScan(projector, 4, codeType, inverse, camera);
        QDir dir(QDir(folder).filePath(QStringLiteral("pict/gray_prj_2_pos_0")));
        QDir().mkpath(dir.path());
        // Files of an earlier scan are removed first, or a scan without inverse frames would leave
        // the old inverse files lying beside the new ones.
        for (const QString& old : dir.entryList(QDir::Files))
            dir.remove(old);
        // The assertion inside the lambda returns from the lambda alone, so a failed write marks
        // the test as failed while the remaining frames are still written.
        const auto save = [&dir](const QString& name, const cv::Mat& frame) {
            ASSERT_TRUE(cv::imwrite(dir.filePath(name).toStdString(), frame));
        };
        save(QStringLiteral("black.tif"), scan.black);
        save(QStringLiteral("white.tif"), scan.white);
        const char* names[2] = { "Hor", "Ver" };
        // Direction 0 is stored as Hor and direction 1 as Ver. File numbers start at 1, so
        // scan.frames[1][2] becomes GraycodeVer_3.tif.
        for (int d = 0; d < 2; ++d)
            for (size_t k = 0; k < scan.frames[d].size(); ++k) {
                save(QStringLiteral("Graycode%1_%2.tif").arg(QLatin1String(names[d])).arg(k + 1),
                    scan.frames[d][k]);
                if (inverse)
                    save(QStringLiteral("Graycode%1Inv_%2.tif").arg(QLatin1String(names[d])).arg(k + 1),
                        scan.inverses[d][k]);
            }
    }

    const cv::Size projector { 1920, 1080 };
    StripeCamera camera;
    std::unique_ptr<CalibratedCamera> device;
};

} // namespace

TEST_F(StripScan, CloudFileAndDotGridFromSimulatedFrames)
{
    // Truth: the mean of the camera pixel centres that fall into each band cell (2 projector pixels).
    const cv::Matx33d back = camera.projectorToCamera.inv();
    // Bands of two projector pixels turn 1920 by 1080 into 960 by 540 cells.
    const int cloudWidth = 960, cloudHeight = 540;
    // The sums and the count start at zero. sy and n take their length from sx, so sx has to be
    // declared first.
    std::vector<double> sx(size_t(cloudWidth) * cloudHeight), sy(sx.size()), n(sx.size());
    for (int v = 0; v < camera.size.height; ++v)
        for (int u = 0; u < camera.size.width; ++u) {
            const cv::Vec3d p = back * cv::Vec3d(u, v, 1);
            // Dividing by the third component completes the projective mapping. Rounding with
            // floor matters left of the picture: -0.7 becomes -1 and is dropped below, whereas a
            // plain cast of -0.2 would give 0 and count it in column 0.
            const int px = int(std::floor(p[0] / p[2] + 0.5)), py = int(std::floor(p[1] / p[2] + 0.5));
            if (px < 0 || py < 0 || px >= projector.width || py >= projector.height)
                continue;
            // Cells are numbered row by row, in the order the cloud's points are read later: pixel
            // (101, 7) falls into column 50, row 3, which is 3 * 960 + 50 = 2930.
            const size_t cell = size_t(py / 2) * cloudWidth + size_t(px / 2);
            sx[cell] += u;
            sy[cell] += v;
            n[cell] += 1;
        }

    Cprojector_base& p = *project->baseProjectors.at(2);
    // A dot grid of another size is laid out anew before the cells go into it.
    p.graycode.buildProjektion({ 1920, 1080 }, { 0, 0 }, { 0, 0 }, 20, { 10, 8 });
    const QString cloudFile = QDir(folder).filePath(QStringLiteral("gray/scan_2_0.pcd"));
    // Both code types are run with and without inverse frames. The four scans write the same cloud
    // file and the same database rows, so the checks have to follow each scan directly.
    for (int codeType : { 0, 1 })
        for (bool inverse : { false, true }) {
            SCOPED_TRACE(testing::Message() << "TYPE " << codeType << " INVERSE " << inverse);
            writeFrames(codeType, inverse);
            TStructuredLightSetting settings;
            settings.type = codeType;
            settings.inverse = inverse;
            // Without the median filter a cell is compared as measured, not as smoothed with its
            // neighbours.
            settings.medianFilter = false;
            settings.inDatabase = true;
            MessageCatcher messages;
            ASSERT_TRUE(p.takeAndProcessStripGraycode(0, settings, true));
            EXPECT_TRUE(messages.contains(QStringLiteral("Finished processing images.")));
            // The results are in the file and the dot grid by now, so the large scan buffers must
            // be empty even after a success.
            EXPECT_TRUE(p.stripes.correspondences->empty()) << "scan state released";
            EXPECT_TRUE(p.stripes.stripeImages[0].empty());
            EXPECT_TRUE(p.stripes.whiteImage.empty());

            int exitCode = -1;
            QString errors;
            // The cloud is read by a separate Python reader that prints the header and then one
            // line per point, so the check doesn't rely on the code that wrote the file.
            const QStringList lines
                = runPython(QString::fromLatin1(kPcdReader), { cloudFile }, &exitCode, &errors)
                      .split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(exitCode, 0) << errors.toStdString();
            EXPECT_TRUE(lines.contains(QStringLiteral("WIDTH 960")));
            EXPECT_TRUE(lines.contains(QStringLiteral("HEIGHT 540")));
            // Points begin on the line after DATA, and what follows must be exactly 960 * 540 =
            // 518400 lines.
            const int first = int(lines.indexOf(QStringLiteral("DATA binary_compressed"))) + 1;
            ASSERT_EQ(lines.size() - first, cloudWidth * cloudHeight);
            std::vector<cv::Vec2f> cloud(size_t(cloudWidth) * cloudHeight);
            int cells = 0, close = 0;
            for (int i = 0; i < cloudWidth * cloudHeight; ++i) {
                const QStringList xy = lines[first + i].split(' ');
                cloud[size_t(i)] = cv::Vec2f(xy[0].toFloat(), xy[1].toFloat());
                // A cell in which no camera pixel centre falls has no expected position. Skipping
                // it also prevents a division by zero below.
                if (n[size_t(i)] == 0)
                    continue;
                ++cells;
                // The distance is measured from the mean camera position of the cell. A point that
                // is not a number fails the comparison and so counts as a miss.
                close += std::hypot(cloud[size_t(i)][0] - sx[size_t(i)] / n[size_t(i)],
                             cloud[size_t(i)][1] - sy[size_t(i)] / n[size_t(i)])
                    <= 0.5;
            }
            EXPECT_GE(close, 0.99 * cells) << close << " of " << cells;

            // The dot grid holds each cell's band sample; stored like a dot capture.
            p.writeResultToDatabase(0, false, false, false);
            RawDb raw(QDir(folder).filePath(QStringLiteral("db/hall.db")), kTestDatabaseKey, false);
            std::map<std::string, cv::Vec2i> cellsOf;
            for (const auto& row : raw.rows("select code, x, y from gray where projector=2"))
                cellsOf[row[0]] = cv::Vec2i(std::stoi(row[1]), std::stoi(row[2]));
            // The grid began with 10 by 8 dots, so 375 rows show that the scan replaced it with
            // the projector's own 25 by 15 layout.
            EXPECT_EQ(cellsOf.size(), 375u);
            const auto stored = raw.rows("select code, x, y from points where projector=2 and pos=0");
            // Border cells whose neighbourhood lies to one side are dropped by the reduction itself.
            EXPECT_GE(stored.size(), 300u);
            for (const auto& row : stored) {
                ASSERT_EQ(cellsOf.count(row[0]), 1u);
                const cv::Vec2i dot = cellsOf[row[0]];
                double x = std::stod(row[1]), y = std::stod(row[2]);
                device->calibration->image2Pixel(x, y);
                // Two neighbouring dot coordinates share a band after subtracting 1 and halving:
                // 21 and 22 both give 10. This finds the cloud cell the dot's sample should have
                // come from.
                const cv::Vec2f band
                    = cloud[size_t((dot[1] - 1) / 2) * cloudWidth + size_t((dot[0] - 1) / 2)];
                EXPECT_NEAR(x, band[0], 0.01) << row[0]; // six digits in the database
                EXPECT_NEAR(y, band[1], 0.01) << row[0];
            }
        }
}

// Makes a scan fail at its end and then at its start, and expects the same clean-up both times:
// false is returned and no frames stay in memory.
TEST_F(StripScan, UnwritableCloudFailsAndReleasesTheScan)
{
    writeFrames(0, false);
    Cprojector_base& p = *project->baseProjectors.at(2);
    // A folder under the cloud's own file name stops the file from being created, while the frames
    // themselves are complete.
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("gray/scan_2_0.pcd")));
    TStructuredLightSetting settings;
    MessageCatcher messages;
    // The start value is true, so the check for false can pass only if the call really returned
    // false.
    bool result = true;
    EXPECT_NO_THROW(result = p.takeAndProcessStripGraycode(0, settings, true));
    EXPECT_FALSE(result);
    EXPECT_EQ(messages.count(QStringLiteral("Projector 2: the scan cloud could not be written")), 1);
    EXPECT_FALSE(messages.contains(QStringLiteral("Finished processing images.")));
    EXPECT_TRUE(p.stripes.correspondences->empty());
    EXPECT_TRUE(p.stripes.stripeImages[0].empty());
    EXPECT_TRUE(p.stripes.inverseImages[1].empty());
    EXPECT_TRUE(p.stripes.whiteImage.empty());

    // A missing plane frame ends the scan the same way, without writing a cloud.
    QDir(folder).rmdir(QStringLiteral("gray/scan_2_0.pcd"));
    // The blocking folder has been removed again, so a cloud could now be written; its absence at
    // the end is due to the missing frame.
    ASSERT_TRUE(
        QFile::remove(QDir(folder).filePath(QStringLiteral("pict/gray_prj_2_pos_0/GraycodeVer_3.tif"))));
    EXPECT_FALSE(p.takeAndProcessStripGraycode(0, settings, true));
    EXPECT_TRUE(p.stripes.stripeImages[0].empty());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("gray/scan_2_0.pcd"))));
}
