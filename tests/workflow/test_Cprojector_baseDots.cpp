/*
 * Feeds rendered pictures of a known dot scene to the dot capture of Cprojector_base and checks
 * what it decodes, logs, holds in memory and stores. The fixture builds a project, gives its
 * capture objects a camera without a device, and render fills the folder such a capture reads
 * from. A test then calls takeAndProcessDotGraycode or fastDotTarvik, and writeResultToDatabase as
 * a separate second step that works on the grid left by the capture. Stored rows are read back
 * through RawDb and matched with the scene by cell code. Pictures have to be rendered before the
 * capture that reads them, and held pictures carry over from one capture call to the next.
 */
#include "DotScene.h"
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <map>

namespace {

// A camera without device, so every picture comes from the capture folder's files, with a pinhole
// model of the camera's size.
std::unique_ptr<CalibratedCamera> simulatedCamera(cv::Size size, double k1 = 0.0)
{
    auto camera = std::make_unique<CalibratedCamera>(QStringLiteral("no-such-device"), QStringLiteral("L1"));
    CameraCalibration::TcamParam sensor;
    sensor.xp_max = size.width;
    sensor.yp_max = size.height;
    sensor.dxp = sensor.dyp = 0.00345;
    // The centre passed here is the middle of the pixel indices 0 to width - 1, hence the half
    // pixel: a width of 2448 gives 1223.5.
    camera->calibration = std::make_shared<calCV>("1", "L1", sensor,
        pinholeParams(2400.0, size.width / 2.0 - 0.5, size.height / 2.0 - 0.5, k1), "", "", "");
    return camera;
}

// The cell code as the database stores it, built the way the format is described.
unsigned long long code(int projector, int row, int column)
{
    // Projector 2, row 14, column 24 gives "3" "00" "14" "00" "24", so 300140024. Row and column
    // are not padded, so the length of a code varies. Counting the projector from 1 keeps the
    // first digit of projector 0 from being a zero, which the conversion to a number would drop.
    return std::stoull(
        std::to_string(projector + 1) + "00" + std::to_string(row) + "00" + std::to_string(column));
}

// Starts with three projectors and removes number 1, so the numbers 0 and 2 remain with a gap
// between them. Code that mixed up a projector's number with its place in the list would therefore
// fail here.
class DotCapture : public HallProjectTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion inside createHall returns from that helper alone; the wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(createHall(3));
        ProjectorData one = project->getProjectorDataByNum(1);
        project->delProjector(&one);
        ASSERT_EQ(project->baseProjectors.count(1), 0u);
        // The camera model takes the scene's picture size, so pixel coordinates mean the same in
        // the pictures and in the calibration.
        camera = simulatedCamera(scene.camera.size);
        ASSERT_TRUE(camera->simulation);
        for (auto& entry : project->baseProjectors) {
            // The capture objects receive a plain pointer; the fixture's unique_ptr remains the
            // owner.
            entry.second->camera = camera.get();
            entry.second->simulation = true;
            entry.second->debugImages = false;
        }
    }
    Cprojector_base& object(int number) { return *project->baseProjectors.at(number); }
    QString dbPath() const { return QDir(folder).filePath(QStringLiteral("db/hall.db")); }

    // The capture folder filled with the pictures of the object's layout.
    QString render(int number, int position, bool tarvik, bool rings)
    {
        // The layout is built from the object's own paddings, radius and dot count, so the
        // rendered dots lie where the capture expects them. The kind of capture selects the set of
        // paddings and the folder, for example pict/simul_prj_2_pos_0 or
        // tarvik/pict/tarvik_0_pos_0.
        Cprojector_base& p = object(number);
        Cgraycode layout;
        layout.buildProjektion({ 1920, 1080 },
            tarvik ? cv::Vec2i(p.tarvikPaddingLeft, p.tarvikPaddingTop)
                   : cv::Vec2i(p.paddingLeft, p.paddingTop),
            tarvik ? cv::Vec2i(p.tarvikPaddingRight, p.tarvikPaddingBottom)
                   : cv::Vec2i(p.paddingRight, p.paddingBottom),
            p.dotRadius, p.dotCount);
        const QString capture = tarvik
            ? QDir(folder).filePath(QStringLiteral("tarvik/pict/tarvik_%1_pos_%2").arg(number).arg(position))
            : QDir(folder).filePath(QStringLiteral("pict/simul_prj_%1_pos_%2").arg(number).arg(position));
        // Every object here has the same layout: the pictures are rendered once per kind and program.
        static std::map<bool, std::map<QString, QByteArray>> rendered;
        // The key holds the ring switch alone. Should one projector or the Tarvik paddings ever
        // get a layout of their own, this cache would hand out pictures of the wrong layout, and
        // the key would have to grow.
        if (!rendered.count(rings)) {
            const QString master = QDir(parent).filePath(QStringLiteral("rendered"));
            scene.writeCapture(layout, p.dotRadius, rings, master);
            // The files are kept as bytes, so the master folder can go and later calls write them
            // out without rendering or encoding again.
            for (const QString& name : QDir(master).entryList(QDir::Files)) {
                QFile file(QDir(master).filePath(name));
                if (file.open(QIODevice::ReadOnly))
                    rendered[rings][name] = file.readAll();
            }
            QDir(master).removeRecursively();
        }
        // QFile does not create missing folders, so the path has to exist before the files are
        // opened for writing.
        QDir().mkpath(capture);
        // Files of the same name are overwritten, which restores a picture that a test has deleted
        // or replaced. Other files already in the folder stay.
        for (const auto& entry : rendered[rings]) {
            QFile file(QDir(capture).filePath(entry.first));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(entry.second);
        }
        return capture;
    }

    // Rows of "points" (or "tarvikPoints") of a projector and position, by code.
    std::map<unsigned long long, cv::Vec2d> storedPoints(int number, int position, bool tarvik)
    {
        RawDb raw(dbPath(), kTestDatabaseKey, false);
        // Keyed by code, two results can be compared as a whole with ==, whatever order the rows
        // come in. Two rows with the same code would collapse into one entry, which a comparison
        // of the size with the capture's count reveals.
        std::map<unsigned long long, cv::Vec2d> points;
        for (const auto& row :
            raw.rows(std::string("select code, x, y from ") + (tarvik ? "tarvikPoints" : "points")
                + " where projector=" + std::to_string(number) + " and pos=" + std::to_string(position)))
            points[std::stoull(row[0])] = cv::Vec2d(std::stod(row[1]), std::stod(row[2]));
        return points;
    }

    DotScene scene = DotScene::standard();
    std::unique_ptr<CalibratedCamera> camera;
};

} // namespace

// Runs eight captures: two modes, both kinds, projectors 0 and 2. Ring pictures go with mode 2 and
// plain ones with mode 0.
TEST_F(DotCapture, SimulatedLoopStoresEveryDotWhereTheCameraSawIt)
{
    QDir(folder).mkpath(QStringLiteral("tarvik/pict"));
    for (unsigned mode : { 0u, 2u })
        for (bool tarvik : { false, true })
            for (int number : { 0, 2 }) {
                SCOPED_TRACE(testing::Message()
                    << "mode " << mode << (tarvik ? " Tarvik" : " normal") << " projector " << number);
                Cprojector_base& p = object(number);
                p.detection.mode = mode;
                render(number, 0, tarvik, mode == 2);
                // A start value of -1 tells a count that was never written from a real count of 0.
                int count = -1;
                MessageCatcher messages;
                ASSERT_TRUE(p.takeAndProcessDotGraycode(0, mode, true, &count, tarvik));
                // The grid has 25 columns and 15 rows, so 375 dots, of which up to four may be
                // missed here.
                EXPECT_GE(count, 371);
                EXPECT_TRUE(
                    messages.contains(QStringLiteral("Result: %1 of 375 points detected").arg(count)));
                // Pictures and bit planes have to be gone after processing, while the decoded grid
                // must survive, because writeResultToDatabase reads it next.
                EXPECT_FALSE(p.heldImages.captured);
                EXPECT_TRUE(p.heldImages.black.empty()) << "pictures released after processing";
                EXPECT_TRUE(p.graycode.codeImages.empty());
                p.writeResultToDatabase(0, tarvik, project->SOR, false);

                RawDb raw(dbPath(), kTestDatabaseKey, false);
                const auto gray = raw.rows(std::string("select code, projector, x, y from ")
                    + (tarvik ? "tarvikgray" : "gray") + " where projector=" + std::to_string(number));
                // The mode 2 pass writes the same projector and table again, so exactly 375 rows
                // also shows that old rows are replaced and not added to.
                ASSERT_EQ(gray.size(), 375u);
                std::map<unsigned long long, cv::Vec2i> cells;
                for (const auto& row : gray)
                    cells[std::stoull(row[0])] = cv::Vec2i(std::stoi(row[2]), std::stoi(row[3]));
                // A map of 375 entries from 375 rows proves that no two cells share a code.
                ASSERT_EQ(cells.size(), 375u);
                EXPECT_EQ(cells.count(code(number, 14, 24)), 1u);

                const auto points = storedPoints(number, 0, tarvik);
                EXPECT_EQ(int(points.size()), count);
                int within = 0;
                for (const auto& point : points) {
                    ASSERT_EQ(cells.count(point.first), 1u) << point.first;
                    const cv::Vec2i dot = cells[point.first];
                    double x = point.second[0], y = point.second[1];
                    // Normal points are stored in the calibration's image coordinates and have to
                    // be turned back into pixels; Tarvik points are stored as pixels already.
                    if (!tarvik)
                        camera->calibration->image2Pixel(x, y);
                    const double error = cv::norm(cv::Vec2d(x, y) - scene.toCamera(dot[0], dot[1]));
                    EXPECT_LT(error, 1.5) << point.first;
                    within += error <= 0.3;
                }
                // 0.99 * 375 is 371.25, rounded up to 372, so at most three dots may be absent or
                // lie more than 0.3 pixels off. Each stored point must also stay below 1.5 pixels.
                EXPECT_GE(within, int(std::ceil(0.99 * 375))) << within;
            }
}

// Follows one object through a masked capture, a capture with a picture missing and a capture
// without processing. The rows stored by the first part are the reference for the second.
TEST_F(DotCapture, DotMaskAndMissingBitPicture)
{
    Cprojector_base& p = object(2);
    p.detection.mode = 0;
    render(2, 0, false, false);
    // The mask has one pixel per dot, 15 rows by 25 columns, and a nonzero pixel takes its dot
    // out. Indexing with a cv::Point reads y as the row, so { 12, 7 } is row 7, column 12.
    cv::Mat mask = cv::Mat::zeros(15, 25, CV_8UC1);
    const std::vector<cv::Point> masked { { 0, 0 }, { 12, 7 }, { 24, 14 } }; // (column, row)
    for (const cv::Point& cell : masked)
        mask.at<uchar>(cell) = 255;
    ASSERT_TRUE(cv::imwrite(QDir(folder).filePath(QStringLiteral("mask/prjMask_2.png")).toStdString(), mask));

    int count = -1;
    MessageCatcher messages;
    ASSERT_TRUE(p.takeAndProcessDotGraycode(0, 0, true, &count, false));
    // Three masked dots leave 375 - 3 = 372, which is the upper limit for the count and the total
    // named in the message.
    EXPECT_LE(count, 372);
    EXPECT_TRUE(messages.contains(QStringLiteral(" of 372 points detected")));
    p.writeResultToDatabase(0, false, true, false);
    const auto points = storedPoints(2, 0, false);
    for (const cv::Point& cell : masked)
        EXPECT_EQ(points.count(code(2, cell.y, cell.x)), 0u) << "masked dot " << cell;
    EXPECT_GE(points.size(), 369u);

    // Without one bit picture the capture fails and leaves the stored rows alone.
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("pict/simul_prj_2_pos_0/img_4.jpg"))));
    // The log is emptied so that the count of error messages below belongs to the failing capture
    // alone.
    messages.clear();
    count = -1;
    EXPECT_FALSE(p.takeAndProcessDotGraycode(0, 0, true, &count, false));
    EXPECT_EQ(count, -1) << "a failure before counting leaves the count";
    EXPECT_EQ(messages.count(QStringLiteral("Error loading gray code image.")), 1);
    EXPECT_TRUE(p.graycode.codeImages.empty());
    EXPECT_EQ(storedPoints(2, 0, false), points);

    // Taking pictures only: planes and pictures are held in memory, nothing is decoded.
    render(2, 0, false, false);
    // Rendering again has put the deleted img_4.jpg back, so this capture can load its complete
    // set.
    count = -1;
    EXPECT_TRUE(p.takeAndProcessDotGraycode(0, 0, false, &count, false));
    EXPECT_EQ(count, -1);
    // Nine bits are what 375 different dots need: 256 values are too few and 512 suffice. Unlike
    // after a processed capture, the planes must still be there.
    EXPECT_EQ(p.graycode.codeImages.size(), 9u);
    EXPECT_FALSE(p.heldImages.black.empty());
}

// Checks two conditions in turn across four capture functions: first a projector with an output
// but no camera, then one with a camera but no output. Each refusal has to log exactly one
// message, so four calls give a count of 4.
TEST_F(DotCapture, NoCameraOrNoOutputCapturesNothing)
{
    Cprojector_base& p = object(2);
    p.camera = nullptr;
    // The number of calls the output has recorded is taken before the attempts; an unchanged
    // number afterwards shows that nothing was drawn.
    const size_t before = outputs.outputs.at(2)->calls.size();
    MessageCatcher messages;
    int count = -1;
    TStructuredLightSetting stripes;
    std::vector<Marker> markers;
    EXPECT_FALSE(p.takeAndProcessDotGraycode(0, 0, true, &count, false));
    EXPECT_FALSE(p.fastDotTarvik(0, 375, 0));
    EXPECT_FALSE(p.takeAndProcessStripGraycode(0, stripes, true));
    EXPECT_FALSE(p.takeAndProcessBlendMask(0, markers, {}, true, &count));
    EXPECT_EQ(count, -1);
    EXPECT_EQ(outputs.outputs.at(2)->calls.size(), before) << "nothing drawn";
    EXPECT_EQ(messages.count(QStringLiteral("Projector 2: no camera selected")), 4);

    // A capture object whose projector has no channel has no output to draw on.
    Cprojector_base orphan(7, project->getPath(), project->database, project.get(), project.get());
    // With a camera set, the missing output is the reason left for a refusal, so the camera check
    // cannot hide it.
    orphan.camera = camera.get();
    orphan.simulation = true;
    messages.clear();
    EXPECT_FALSE(orphan.takeAndProcessDotGraycode(0, 0, true, &count, false));
    EXPECT_FALSE(orphan.fastDotTarvik(0, 375, 0));
    EXPECT_FALSE(orphan.takeAndProcessStripGraycode(0, stripes, true));
    EXPECT_FALSE(orphan.takeAndProcessBlendMask(0, markers, {}, true, &count));
    EXPECT_EQ(messages.count(QStringLiteral("Projector 7 has no output")), 4);

    // Neither writes a result.
    orphan.writeResultToDatabase(0, false, false, false);
    // This object never laid out a grid, and writeResultToDatabase returns nothing, so the log and
    // the empty table are where the refusal shows.
    EXPECT_TRUE(
        messages.contains(QStringLiteral("Projector 7: no dot grid; nothing written for position 0")));
    RawDb raw(dbPath(), kTestDatabaseKey, false);
    EXPECT_EQ(raw.integer("select count(*) from gray"), 0);
}

// The full capture comes first because its count is the previous count that fastDotTarvik compares
// with. After that the test follows heldImages, which a miss fills and the next full capture uses
// up.
TEST_F(DotCapture, FastTarvikCaptureAndTheHeldPictures)
{
    QDir(folder).mkpath(QStringLiteral("tarvik/pict"));
    Cprojector_base& p = object(0);
    p.detection.mode = 0;
    const QString pos0 = render(0, 0, true, false);
    int count = -1;
    ASSERT_TRUE(p.takeAndProcessDotGraycode(0, 0, true, &count, true));
    ASSERT_GT(count, 0);

    MessageCatcher messages;
    EXPECT_TRUE(p.fastDotTarvik(0, count, 0)) << "the same scene finds every dot again";
    // One arg call replaces all three %1 places, so detected, valid and previous must be the same
    // number.
    EXPECT_TRUE(
        messages.contains(QStringLiteral("Point count detected / valid / previous: %1/%1/%1").arg(count)));
    EXPECT_FALSE(p.heldImages.captured);
    EXPECT_TRUE(QFileInfo::exists(QDir(pos0).filePath(QStringLiteral("ImageMarker.jpg"))));
    EXPECT_FALSE(p.fastDotTarvik(0, 0, 0)) << "a previous count of 0 always fails";

    // A miss keeps its pictures for the full capture of the same folder, which writes them again.
    EXPECT_FALSE(p.fastDotTarvik(0, count + 1, 0));
    // One dot more than the scene yields can't be reached, which forces the miss without changing
    // a picture.
    EXPECT_TRUE(p.heldImages.captured);
    // With the file gone from disk, the next capture can succeed only from the pictures in memory,
    // and the file's return shows that they were written out again.
    ASSERT_TRUE(QFile::remove(QDir(pos0).filePath(QStringLiteral("ImageBlack.tif"))));
    EXPECT_TRUE(p.takeAndProcessDotGraycode(0, 0, true, &count, true));
    EXPECT_TRUE(QFileInfo::exists(QDir(pos0).filePath(QStringLiteral("ImageBlack.tif"))));
    EXPECT_FALSE(p.heldImages.captured);

    // Pictures held for position 0 never stand in for position 1's: there the black picture is missing.
    EXPECT_FALSE(p.fastDotTarvik(0, count + 1, 0));
    ASSERT_TRUE(p.heldImages.captured);
    const QString pos1 = render(0, 1, true, false);
    ASSERT_TRUE(QFile::remove(QDir(pos1).filePath(QStringLiteral("ImageBlack.tif"))));
    // A success here would mean that position 0's black picture had been used for position 1. The
    // held pictures must be dropped even though this capture fails.
    EXPECT_FALSE(p.takeAndProcessDotGraycode(1, 0, true, &count, true));
    EXPECT_FALSE(QFileInfo::exists(QDir(pos1).filePath(QStringLiteral("ImageBlack.tif"))));
    EXPECT_FALSE(p.heldImages.captured);
}

TEST_F(DotCapture, APictureThatBreaksTheDecodingLeavesItsReasonInTheLog)
{
    Cprojector_base& p = object(2);
    p.detection.mode = 0;
    const QString capture = render(2, 0, false, false);
    // The replacement is a readable picture of 9 by 7 pixels, so loading succeeds and the failure
    // arises later, in decoding. A deleted file would end the capture earlier, with a different
    // message.
    ASSERT_TRUE(cv::imwrite(QDir(capture).filePath(QStringLiteral("img_4.jpg")).toStdString(),
        cv::Mat(7, 9, CV_8UC1, cv::Scalar(255))));
    int count = -1;
    MessageCatcher messages;
    EXPECT_FALSE(p.takeAndProcessDotGraycode(0, 0, true, &count, false));
    EXPECT_TRUE(
        messages.contains("sorel.workflow", QStringLiteral("Processing error: code images differ in size")))
        << messages.messages().join('\n').toStdString();
    EXPECT_EQ(messages.count(QStringLiteral("Processing error, found no points.")), 1);
    // The log carries the detailed reason, while lastFailure keeps a general sentence that names
    // the projector.
    EXPECT_EQ(p.lastFailure, QStringLiteral("Projector 2: the pictures could not be processed."));
    EXPECT_TRUE(p.graycode.codeImages.empty());
}
