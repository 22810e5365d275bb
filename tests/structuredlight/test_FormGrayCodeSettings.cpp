/*
 * Runs the step that turns the 2D scans of one projector, one file per camera position, into a 3D
 * cloud, and checks the cloud, the messages and the settings form. The tests project a known
 * surface through known cameras, write the pixels as PCD files, enter the poses in a project
 * database and then call processGrayImages. A scan finds its camera through the position in its
 * file name and the serial number stored for that position, so file, pose and camera must all be
 * in place before the call. Other cases remove or damage one of these.
 */
#include "core/structuredlight/ScanFileReader.h"
#include "core/structuredlight/widgets/FormGrayCodeSettings.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PcdBytes.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSpinBox>

#include <opencv2/calib3d.hpp>
#include <pcl/io/pcd_io.h>

#include <cmath>

TEST(FormGrayCodeSettings, ScansOfPositionsZeroTwoAndFiveBecomeOneCloud)
{
    const QString folder = makeTempDir();
    SorelProjectKestrel project;
    project.projectFolder = folder;
    project.database = new DbSqlite3;
    ASSERT_TRUE(project.database->create(folder + QStringLiteral("/project.db")));
    const Tpath path = project.getPath();

    constexpr int W = 24, H = 16;
    // Points are stored row by row, so the index i = r * W + c is shared by the surface, the
    // projected pixels, the scan and the resulting cloud. The depth runs from 7.0 at column 12 to
    // 9.88 at column 0.
    std::vector<cv::Point3d> surface;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            surface.emplace_back(
                (c - W / 2.0) * 0.1, (r - H / 2.0) * 0.1, 7.0 + 0.02 * (c - W / 2.0) * (c - W / 2.0));
    // Position numbers have gaps and differ from the camera index k: position 5 belongs to cam2.
    // Only the serial number passed to setCal links the two.
    const int positions[] = { 0, 2, 5 };
    const cv::Vec3d places[] = { { -0.8, 0.0, 0.0 }, { 0.7, 0.1, 0.0 }, { 0.0, -0.6, 0.2 } };
    const cv::Vec3d turns[] = { { 0.0, 0.1, 0.0 }, { 0.02, -0.09, 0.0 }, { -0.08, 0.0, 0.01 } };
    for (int k = 0; k < 3; ++k) {
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->serialNumber = QStringLiteral("cam%1").arg(k);
        // The last lens value is 0.02, 0.04 and 0.06 for the three cameras, so using the
        // calibration of the wrong camera would show in the result.
        camera->setCalibration(pinholeLens(1500, 955.5, 541.25, 0.02 * (k + 1)));
        project.cameras.push_back(camera);
        project.database->setCal(
            positions[k], places[k], turns[k], cv::Vec3d(), "cam" + std::to_string(k), false);
        // The cast is unchecked and relies on pinholeLens having supplied a calCV; its matrix and
        // distortion are needed for the projection below.
        const auto model = std::static_pointer_cast<calCV>(camera->calibration);
        cv::Matx33d rm;
        cv::Rodrigues(turns[k], rm);
        std::vector<cv::Point2d> pixels;
        // projectPoints wants the translation t = -R * C, while places holds the camera centre C,
        // which is also what the database receives.
        cv::projectPoints(
            surface, turns[k], -(rm * places[k]), model->cameraMatrix, model->distCoeffs, pixels);
        pcl::PointCloud<pcl::PointXY> cloud(W, H);
        for (int i = 0; i < W * H; ++i) {
            const bool hole = k > 0 && i % W < 4; // the left columns are seen by position 0 only
            cloud[i].x = hole ? NAN : float(pixels[i].x);
            cloud[i].y = hole ? NAN : float(pixels[i].y);
        }
        // The file name carries the projector first and the position second: scan_3_5.pcd is
        // position 5 of projector 3.
        ASSERT_EQ(
            pcl::io::savePCDFileBinary(
                QDir(path.gray).filePath(QStringLiteral("scan_3_%1.pcd").arg(positions[k])).toStdString(),
                cloud),
            0);
    }
    project.Accuracy = 0.0;
    MessageCatcher catcher;
    FormGrayCodeSettings::processGrayImages(3, &project);
    EXPECT_TRUE(catcher.contains(QStringLiteral("Finished calculation for projector: 3")));
    const QString out = QDir(path.body).filePath(QStringLiteral("scan3d_3.pcd"));
    ASSERT_TRUE(QFile::exists(out));

    pcl::PointCloud<pcl::PointXYZI> read;
    ASSERT_EQ(pcl::io::loadPCDFile(out.toStdString(), read), 0);
    ASSERT_EQ(read.width, uint32_t(W));
    ASSERT_EQ(read.height, uint32_t(H));
    for (int i = 0; i < W * H; ++i) {
        // Columns 0 to 3 have a ray from position 0 alone. One ray gives no depth, so the point
        // must be NaN while it keeps its place in the grid.
        if (i % W < 4) {
            EXPECT_TRUE(std::isnan(read[i].x)) << i;
            continue;
        }
        // The pixels were rounded to float on their way through the file, so the rays meet close
        // to the surface and not exactly on it.
        EXPECT_NEAR(read[i].x, surface[i].x, 2e-4) << i;
        EXPECT_NEAR(read[i].z, surface[i].z, 2e-4) << i;
    }

    // Python's standard library reads the header and the compressed block's sizes.
    int code = 0;
    QString errors;
    // The 23 bytes skipped are the length of the DATA line with its newline. The two little-endian
    // 32-bit numbers after it are the compressed and the uncompressed size, and the file must hold
    // at least the compressed number of bytes behind them.
    const QString header
        = runPython(QStringLiteral("import sys, struct\n"
                                   "d = open(sys.argv[1], 'rb').read()\n"
                                   "i = d.index(b'DATA binary_compressed\\n') + 23\n"
                                   "h = d[:i].decode().splitlines()\n"
                                   "c, u = struct.unpack('<II', d[i:i + 8])\n"
                                   "print([l for l in h if l.split()[0] in ('FIELDS', 'WIDTH', 'HEIGHT', "
                                   "'VIEWPOINT')], u, len(d) - i - 8 >= c)\n"),
            { out }, &code, &errors);
    // An exit code of -1 skips only the header checks; the rest of the test still runs.
    if (code != -1) {
        ASSERT_EQ(code, 0) << errors.toStdString();
        // Four float fields of four bytes for each of the 24 × 16 points give 6144 uncompressed
        // bytes.
        EXPECT_EQ(header.trimmed(),
            QStringLiteral(
                "['FIELDS x y z intensity', 'WIDTH 24', 'HEIGHT 16', 'VIEWPOINT 0 0 0 1 0 0 0'] %1 True")
                .arg(W * H * 16));
    }

    // A position without a camera is skipped with a warning; fewer than two scans: no cloud.
    QFile::remove(out);
    // The list holds plain pointers, so the camera is freed before its entry is erased. Index 1 is
    // cam1, the camera of position 2.
    delete project.cameras[1];
    project.cameras.erase(project.cameras.begin() + 1);
    // Position 0 now has no file and position 2 no camera. That leaves position 5 alone, one short
    // of the two scans a cloud needs.
    QFile::remove(QDir(path.gray).filePath(QStringLiteral("scan_3_0.pcd")));
    // Without this the messages of the first run would mix with those checked below.
    catcher.clear();
    FormGrayCodeSettings::processGrayImages(3, &project);
    EXPECT_TRUE(catcher.contains(QStringLiteral("No 2D data for projector 3 on position 0.")));
    EXPECT_TRUE(catcher.contains(QStringLiteral("on position 2 is skipped")));
    EXPECT_TRUE(catcher.contains(QStringLiteral("No not enough positions for projector 3.")));
    // The cloud of the first run was deleted above, so a file found here could only come from the
    // second run.
    EXPECT_FALSE(QFile::exists(out));
    QDir(folder).removeRecursively();
}

TEST(FormGrayCodeSettings, UpdateUiShowsTheProjectSettings)
{
    SorelProjectKestrel project;
    project.structuredLight.type = 1;
    project.structuredLight.threshold = 37;
    project.structuredLight.lineWidth = 16;
    project.structuredLight.inverse = true;
    // The opposite values of the inverse and median flags reveal check boxes wired to each other's
    // setting.
    project.structuredLight.medianFilter = false;
    project.structuredLight.useGraycode = true;
    FormGrayCodeSettings form;
    form.updateUi(); // no project: nothing
    EXPECT_EQ(form.findChild<QSpinBox*>(QStringLiteral("spinBoxThreshold"))->value(), 0);
    form.setProject(&project);
    form.updateUi();
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("comboBoxCode"))->currentIndex(), 1);
    EXPECT_EQ(form.findChild<QSpinBox*>(QStringLiteral("spinBoxThreshold"))->value(), 37);
    // The box is checked by list index and not by width: a line width of 16 is entry 3.
    EXPECT_EQ(form.findChild<QComboBox*>(QStringLiteral("comboBoxLineWidth"))->currentIndex(), 3);
    EXPECT_FALSE(form.findChild<QCheckBox*>(QStringLiteral("checkBoxMedian"))->isChecked());
    EXPECT_TRUE(form.findChild<QCheckBox*>(QStringLiteral("checkBoxInverse"))->isChecked());
    // This setting was not touched above, so the unchecked box shows the value of a new project.
    EXPECT_FALSE(form.findChild<QCheckBox*>(QStringLiteral("checkBoxInDatabase"))->isChecked());
    EXPECT_TRUE(form.findChild<QCheckBox*>(QStringLiteral("checkBoxUseGraycode"))->isChecked());
}

TEST(FormGrayCodeSettings, ScansOfDifferentSizesAbortWithoutACloud)
{
    const QString folder = makeTempDir();
    SorelProjectKestrel project;
    project.projectFolder = folder;
    project.database = new DbSqlite3;
    ASSERT_TRUE(project.database->create(folder + QStringLiteral("/project.db")));
    const Tpath path = project.getPath();
    MessageCatcher catcher;
    // Called while the project has no camera, pose or scan, so the run must end with a message
    // instead of a cloud.
    FormGrayCodeSettings::processGrayImages(0, &project);
    EXPECT_TRUE(catcher.contains(QStringLiteral("No positions available.")));
    for (int k = 0; k < 2; ++k) {
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->serialNumber = QStringLiteral("cam%1").arg(k);
        camera->setCalibration(pinholeLens(1500, 955.5, 541.25));
        project.cameras.push_back(camera);
        project.database->setCal(
            k, cv::Vec3d(k, 0, 0), cv::Vec3d(), cv::Vec3d(), "cam" + std::to_string(k), false);
        // Position 0 gets 8 × 6 points, position 1 only 4 × 3. Rays are paired by their index in
        // the grid, so scans of unlike size cannot be combined.
        pcl::PointCloud<pcl::PointXY> cloud(k == 0 ? 8 : 4, k == 0 ? 6 : 3);
        for (auto& p : cloud) {
            // Every point is a valid pixel, which leaves the size as the only reason to abort.
            p.x = 900.0f;
            p.y = 500.0f;
        }
        ASSERT_EQ(pcl::io::savePCDFileBinary(
                      QDir(path.gray).filePath(QStringLiteral("scan_0_%1.pcd").arg(k)).toStdString(), cloud),
            0);
    }
    catcher.clear();
    FormGrayCodeSettings::processGrayImages(0, &project);
    // The complete list is compared, so one more message, or the same two in another order, fails
    // as well.
    EXPECT_EQ(catcher.messages(),
        QStringList(
            { QStringLiteral("Inconsistent scan resolutions."), QStringLiteral("Aborting calculation.") }));
    EXPECT_FALSE(QFile::exists(QDir(path.body).filePath(QStringLiteral("scan3d_0.pcd"))));
    QDir(folder).removeRecursively();
}

namespace {

// Three positions of projector 3 looking at a known surface. Position 1 does not see the left
// columns, so they are triangulated only when the scan of position 2 is used.
class DamagedScans : public ::testing::Test
{
protected:
    // The width 12 and the 96 points also appear as text in the case table below, in "WIDTH 12"
    // and "POINTS 96", and have to change together with these constants.
    static constexpr int W = 12, H = 8, kBlind = 3;

    // After a failed ASSERT in here GoogleTest does not run the test body, so the body can rely on
    // the three scans being on disk.
    void SetUp() override
    {
        folder = makeTempDir();
        project.projectFolder = folder;
        project.database = new DbSqlite3;
        ASSERT_TRUE(project.database->create(folder + QStringLiteral("/project.db")));
        path = project.getPath();
        std::vector<cv::Point3d> surface;
        // A plane slanted along x: the depth grows from 6.0 at column 0 to 6.33 at column 11.
        for (int r = 0; r < H; ++r)
            for (int c = 0; c < W; ++c)
                surface.emplace_back((c - W / 2.0) * 0.1, (r - H / 2.0) * 0.1, 6.0 + 0.03 * c);
        const cv::Vec3d places[] = { { -0.8, 0.0, 0.0 }, { 0.7, 0.1, 0.0 }, { 0.0, -0.6, 0.2 } };
        const cv::Vec3d turns[] = { { 0.0, 0.1, 0.0 }, { 0.02, -0.09, 0.0 }, { -0.08, 0.0, 0.01 } };
        // In this fixture k is both the position number and the camera index.
        for (int k = 0; k < 3; ++k) {
            auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
            camera->serialNumber = QStringLiteral("cam%1").arg(k);
            camera->setCalibration(pinholeLens(1500, 955.5, 541.25));
            project.cameras.push_back(camera);
            project.database->setCal(k, places[k], turns[k], cv::Vec3d(), "cam" + std::to_string(k), false);
            const auto model = std::static_pointer_cast<calCV>(camera->calibration);
            cv::Matx33d rm;
            cv::Rodrigues(turns[k], rm);
            std::vector<cv::Point2d> pixels;
            cv::projectPoints(
                surface, turns[k], -(rm * places[k]), model->cameraMatrix, model->distCoeffs, pixels);
            // The points stay in memory because the test writes the file of position 2 anew from
            // them, in several formats.
            scans[k] = pcl::PointCloud<pcl::PointXY>(W, H);
            for (int i = 0; i < W * H; ++i) {
                const bool hole = k == 1 && i % W < kBlind;
                scans[k][i].x = hole ? NAN : float(pixels[i].x);
                scans[k][i].y = hole ? NAN : float(pixels[i].y);
            }
            // All three files start out valid; the test overwrites only the one of position 2.
            ASSERT_EQ(pcl::io::savePCDFileBinaryCompressed(scanFile(k).toStdString(), scans[k]), 0);
        }
        project.Accuracy = 0.0;
    }
    // GoogleTest calls this after a failed assertion too, so the folder goes in either case.
    void TearDown() override { QDir(folder).removeRecursively(); }

    QString scanFile(int position) const
    {
        return QDir(path.gray).filePath(QStringLiteral("scan_3_%1.pcd").arg(position));
    }
    QString output() const { return QDir(path.body).filePath(QStringLiteral("scan3d_3.pcd")); }

    QString folder;
    SorelProjectKestrel project;
    Tpath path;
    // Indexed by position number, with NaN for a point that the position does not see.
    pcl::PointCloud<pcl::PointXY> scans[3];
};

// One variant of the scan file of position 2, together with the reaction it must cause.
struct ScanCase
{
    const char* name;
    // The complete content of the file, header included.
    QByteArray bytes;
    const char* warning; // what the one warning says after the file's name; null: none, the scan is used
};

TEST_F(DamagedScans, EachDamagedScanIsSkippedWithAWarningNamingIt)
{
    const QByteArray binary = pcdBytes(scans[2], Pcd::Binary);
    const QByteArray compressed = pcdBytes(scans[2], Pcd::Compressed);
    // The same 96 points as a single row of width 96: a well-formed file that has lost the grid
    // the triangulation pairs points by.
    pcl::PointCloud<pcl::PointXY> row(W * H, 1);
    for (int i = 0; i < W * H; ++i)
        row[i] = scans[2][i];

    const ScanCase cases[] = {
        { "0-byte scan", QByteArray(), " is damaged (empty file)" },
        { "POINTS 0", withHeaderLine(binary, "POINTS 96", "POINTS 0"), " is damaged" },
        { "FIELDS and SIZE of different lengths", withHeaderLine(binary, "SIZE 4 4", "SIZE 4"),
            " is damaged" },
        { "COUNT 0", withHeaderLine(binary, "COUNT 1 1", "COUNT 1 0"), " is damaged" },
        { "compressed with one SIZE missing", withHeaderLine(compressed, "SIZE 4 4", "SIZE 4"),
            " is damaged" },
        { "TYPE shorter than FIELDS", withHeaderLine(binary, "TYPE F F", "TYPE F"), " is damaged" },
        { "WIDTH x HEIGHT not POINTS", withHeaderLine(binary, "WIDTH 12", "WIDTH 13"), " is damaged" },
        { "x as a double", withHeaderLine(binary, "SIZE 4 4", "SIZE 8 4"), " is damaged" },
        { "no field y", withHeaderLine(binary, "FIELDS x y", "FIELDS x z"), " is damaged" },
        { "binary data cut short", binary.left(binary.size() - 4), " is damaged" },
        { "compressed size past the file", withDataWord(compressed, 0, 0x7FFFFFFF), " is damaged" },
        { "uncompressed size beyond the points", withDataWord(compressed, 4, 0x80000000), " is damaged" },
        { "no DATA line", binary.left(dataStart(binary) - int(sizeof("DATA binary\n") - 1)), " is damaged" },
        { "unknown DATA format", withHeaderLine(binary, "DATA binary", "DATA packed"), " is damaged" },
        { "VERSION misspelt", withKeyword(binary, "VERSION", "VERRION"),
            " is damaged (header line 2 starts with the unknown word \"VERRION\")" },
        { "FIELDS misspelt", withKeyword(binary, "FIELDS", "FIELOS"),
            " is damaged (header line 3 starts with the unknown word \"FIELOS\")" },
        { "SIZE misspelt", withKeyword(binary, "SIZE", "SIZA"),
            " is damaged (header line 4 starts with the unknown word \"SIZA\")" },
        { "TYPE misspelt", withKeyword(binary, "TYPE", "TYPO"),
            " is damaged (header line 5 starts with the unknown word \"TYPO\")" },
        { "COUNT misspelt", withKeyword(binary, "COUNT", "COUNY"),
            " is damaged (header line 6 starts with the unknown word \"COUNY\")" },
        { "WIDTH misspelt", withKeyword(binary, "WIDTH", "WIDTK"),
            " is damaged (header line 7 starts with the unknown word \"WIDTK\")" },
        { "HEIGHT misspelt", withKeyword(binary, "HEIGHT", "HEIGHY"),
            " is damaged (header line 8 starts with the unknown word \"HEIGHY\")" },
        { "VIEWPOINT misspelt", withKeyword(binary, "VIEWPOINT", "VIEWPOINY"),
            " is damaged (header line 9 starts with the unknown word \"VIEWPOINY\")" },
        { "POINTS misspelt", withKeyword(binary, "POINTS", "POINTZ"),
            " is damaged (header line 10 starts with the unknown word \"POINTZ\")" },
        { "DATA misspelt", withKeyword(binary, "DATA", "DATE"),
            " is damaged (header line 11 starts with the unknown word \"DATE\")" },
        { "compressed, VERSION misspelt", withKeyword(compressed, "VERSION", "VERRION"),
            " is damaged (header line 2 starts with the unknown word \"VERRION\")" },
        { "an unknown line before FIELDS", withHeaderLine(binary, "VERSION 0.7", "VERSION 0.7\nFOO 1"),
            " is damaged (header line 3 starts with the unknown word \"FOO\")" },
        { "one row", pcdBytes(row, Pcd::Compressed), " is not organised (height 1) and is skipped." },
        { "valid ASCII", pcdBytes(scans[2], Pcd::Ascii), nullptr },
        { "valid binary", binary, nullptr },
        { "valid compressed", compressed, nullptr },
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A cloud left by the previous case would hide a run that writes none.
        QFile::remove(output());
        QFile file(scanFile(2));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the bytes to disk before checkHeader and the run read the file.
        file.close();
        // The one-row cloud is a valid file; only the triangulation cannot use it.
        const bool damaged = c.warning && std::string(c.warning).find("damaged") != std::string::npos;
        // An empty answer means a usable file. Despite the name, the check must also report faults
        // behind the header, such as binary data cut short or an impossible block size.
        EXPECT_EQ(ScanFileReader::checkHeader(scanFile(2)).isEmpty(), !damaged);

        // Created after the checkHeader call, so that only messages of the run itself are counted.
        MessageCatcher catcher;
        FormGrayCodeSettings::processGrayImages(3, &project);
        std::vector<CaughtMessage> warnings;
        for (const CaughtMessage& m : catcher.caught())
            if (m.type == QtWarningMsg && m.category == QLatin1String("sorel.structuredlight"))
                warnings.push_back(m);
        if (c.warning) {
            // ASSERT and not EXPECT, because the lines below read the first element.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_TRUE(warnings[0].text.startsWith(QStringLiteral("The scan file %1").arg(scanFile(2))))
                << warnings[0].text.toStdString();
            EXPECT_TRUE(warnings[0].text.contains(QLatin1String(c.warning)))
                << warnings[0].text.toStdString();
        } else {
            EXPECT_TRUE(warnings.empty());
        }
        // The other two scans still make the cloud; the left columns need the scan of position 2.
        EXPECT_TRUE(catcher.contains(QStringLiteral("Finished calculation for projector: 3")));
        pcl::PointCloud<pcl::PointXYZI> read;
        ASSERT_EQ(pcl::io::loadPCDFile(output().toStdString(), read), 0);
        ASSERT_EQ(read.size(), size_t(W * H));
        // Point 0 lies in column 0, which position 1 does not see. It gets a depth when the scan
        // of position 2 is used and is NaN when that scan is skipped.
        EXPECT_EQ(std::isnan(read[0].x), c.warning != nullptr);
        // Point 11 ends the first row. Positions 0 and 1 both see it, so it has a depth in every
        // case.
        EXPECT_FALSE(std::isnan(read[W - 1].x));
    }
}

} // namespace
