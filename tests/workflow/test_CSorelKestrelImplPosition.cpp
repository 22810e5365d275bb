/*
 * Checks how the worker finds a camera's pose from pictures of coded LEDs, with a scene whose true
 * answer is known. The fixture picks pixel positions, computes the world points that a camera at a
 * fixed pose would see there, stores those as surveyed points and draws matching LED pictures.
 * findPosition reads the pictures and must recover the pose, update the stored markers and write
 * two point lists. The failure cases run on the same fixture and must leave the database as it was
 * and write no list.
 */
#include "HeadlessProject.h"
#include "WorkerProject.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/ImagingTools.h"
#include "core/structuredlight/Marker.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/structuredlight/MarkerScene.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <opencv2/calib3d.hpp>

#include <cmath>
#include <functional>
#include <map>

namespace {

const cv::Size kSize(1920, 1080);

// An LED shows its Gray code: lit in the planes of its code's set bits.
bool litInPlane(int led, int plane)
{
    // The exclusive or with the shifted number gives the Gray code, and the shift picks one bit of
    // it. LED 5 gives 5 ^ 2 = 7, so it is lit in planes 0, 1 and 2; LED 4 gives 4 ^ 2 = 6 and is
    // lit in planes 1 and 2.
    return ((led ^ (led >> 1)) >> plane) & 1;
}

// A camera at a known pose (millimetres) in front of coded LEDs on surveyed points, and the LED
// pictures it takes at position 0 as the marker tests render them.
class FindPosition : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(hall.ready());
        model = pinholeLens(1400, 951.2, 548.9, 0.04, -0.03, 0.001, -0.0015);
        hall.addFileCamera("7031", model);
        cv::Rodrigues(rvec, rotation);
        // A world point X lies at rotation * X + tvec in the camera's frame. The camera itself
        // must land on the origin there, which gives this tvec for the chosen position.
        const cv::Vec3d tvec = -(rotation * position);

        // 24 surveyed LEDs spread over the picture at several depths; LED 50 shines without a surveyed
        // point, surveyed LED 40 stays dark.
        for (int code = 1; code <= 24; ++code)
            pixels[code] = cv::Point2d(140 + 230 * ((code - 1) % 8) + 0.37 * (code % 3),
                160 + 330 * ((code - 1) / 8) + 0.21 * (code % 4));
        pixels[50] = cv::Point2d(1700.4, 950.7);
        std::vector<TcontrolPoint> surveyed;
        for (const auto& entry : pixels) {
            if (entry.first == 50)
                continue;
            surveyed.push_back(surveyedPoint(entry.first, entry.second, tvec));
        }
        // LED 40 is surveyed but has no entry in pixels, so no picture ever shows it.
        surveyed.push_back(surveyedPoint(40, cv::Point2d(600, 600), tvec));
        ASSERT_TRUE(db().setControlPoints(surveyed));

        // This pose is far from the true one. A successful run must replace it, and a failed run
        // must leave exactly these values, which the tests look for.
        db().setCal(0, cv::Vec3d(1, 2, 3), cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), "7031", false);
        // Stored before: LED 40 (found at an earlier run) and a blob marker in a dark corner.
        std::map<int, Marker> stored;
        stored[40] = storedMarker(40, 5, 600, 600);
        stored[900] = storedMarker(900, 1, 60, 1020);
        db().updateMarkers(stored, false);

        hall.project.markerControl.type = MarkerControl::LedController;
        hall.project.posFinderConfig.findLEDMarker = true;
        hall.project.posFinderConfig.threshold = 30;
        // The folder must be known before the pictures are written, because file() builds their
        // paths from it.
        folder = hall.project.getPath().pos;
        writeLedPictures([](int) { return true; });
    }

    TcontrolPoint surveyedPoint(int code, cv::Point2d pixel, const cv::Vec3d& tvec) const
    {
        // Without a new camera matrix, undistortPoints returns the viewing ray at distance 1 from
        // the camera. Scaled by the depth it is the point in the camera's frame, and the inverse
        // of the pose takes it into the world. The lens model is thus undone here, and the worker
        // has to apply the same one to get the pose back.
        std::vector<cv::Point2d> in { pixel }, ray;
        cv::undistortPoints(in, ray, model->cameraMatrix, model->distCoeffs);
        // Five depths from 4000 to 5800 keep the points from lying in one plane; code 7, for
        // example, is 4000 + 2 * 450 = 4900 away.
        const double depth = 4000.0 + 450.0 * (code % 5);
        const cv::Vec3d world = rotation.t() * (cv::Vec3d(ray[0].x * depth, ray[0].y * depth, depth) - tvec);
        TcontrolPoint point;
        point.code = code;
        point.x = world[0];
        point.y = world[1];
        point.z = world[2];
        point.name = "P" + std::to_string(code);
        return point;
    }

    static Marker storedMarker(int code, int type, int x, int y)
    {
        // The measured centre mx, my is not set here, and a run that does not see the marker has
        // no value for it. This is why such markers appear as "nan" in the point lists.
        Marker m;
        m.code = code;
        m.type = type;
        m.pos = 0;
        m.x = x;
        m.y = y;
        m.sx = m.sy = 40;
        m.flag = true;
        m.camera_id = "7031";
        return m;
    }

    // black_0.png, pos_0.png and pos_0_<bit>.png; shines says which LEDs are on at all.
    void writeLedPictures(const std::function<bool(int)>& shines)
    {
        // A disc is drawn only if the LED works at all and is lit in this picture. The black
        // picture has none, pos_0.png has every working LED, and the bit pictures have those
        // selected by litInPlane.
        const auto picture = [&](const std::function<bool(int)>& lit) {
            cv::Mat image(kSize, CV_8UC1, cv::Scalar(20));
            for (const auto& entry : pixels)
                if (shines(entry.first) && lit(entry.first))
                    markerscene::stampDisc(image, entry.second, 3.0, 20, 230);
            return image;
        };
        ASSERT_TRUE(
            ImagingTools::imWrite(file(QStringLiteral("black_0.png")), picture([](int) { return false; })));
        ASSERT_TRUE(
            ImagingTools::imWrite(file(QStringLiteral("pos_0.png")), picture([](int) { return true; })));
        // Six planes hold codes up to 63, enough for the highest one used here, 50. Each call
        // writes all the pictures anew, so it also restores one that a test has removed.
        for (int b = 0; b < 6; ++b)
            ASSERT_TRUE(ImagingTools::imWrite(file(QStringLiteral("pos_0_%1.png").arg(b)),
                picture([b](int led) { return litInPlane(led, b); })));
    }

    QString file(const QString& name) const { return QDir(folder).filePath(name); }
    DbSqlite3& db() { return *hall.project.database; }

    std::vector<Marker> storedMarkers()
    {
        std::vector<Marker> markers;
        db().getMarker(0, "7031", markers, false);
        return markers;
    }

    // Reads a point list with Python: every line "code␠␠a␠␠␠b\n", codes ascending; [code, a, b] each,
    // NaN as null.
    QJsonArray pointList(const QString& name)
    {
        // The script splits the data without its last line end, so no empty row follows. A failed
        // assertion gives an exit code other than 0, which is reported below, and then no rows are
        // printed.
        const QString script = QStringLiteral(R"(
import json, math, re, sys
data = open(sys.argv[1], 'rb').read().decode('ascii')
assert data.endswith('\n') and '\r' not in data, 'line ends'
rows, last = [], None
for line in data[:-1].split('\n'):
    m = re.fullmatch(r'(-?\d+)  (\S+)   (\S+)', line)
    assert m, 'bad line %r' % line
    code = int(m.group(1))
    assert last is None or code > last, 'codes not ascending'
    last = code
    vals = []
    for text in m.group(2, 3):
        assert text == 'nan' or re.fullmatch(r'-?[0-9.]+(e[-+][0-9]+)?', text), text
        v = float(text)
        vals.append(None if math.isnan(v) else v)
    rows.append([code] + vals)
print(json.dumps(rows))
)");
        int exit = 0;
        QString errors;
        const QString out = runPython(script, { file(name) }, &exit, &errors);
        EXPECT_EQ(exit, 0) << errors.toStdString();
        return QJsonDocument::fromJson(out.toUtf8()).array();
    }

    WorkerProject hall { { 0, 2 } };
    std::shared_ptr<calCV> model;
    // The true pose: the rotation from world to camera as a rotation vector, and the camera's
    // place in the world. SetUp turns the vector into the matrix before it is used.
    cv::Vec3d rvec { 0.1, -0.25, 0.05 };
    cv::Vec3d position { 1000.0, -2000.0, 500.0 };
    cv::Matx33d rotation;
    std::map<int, cv::Point2d> pixels;
    QString folder;
};

} // namespace

TEST_F(FindPosition, LedMarkersGiveThePoseAndThePointLists)
{
    std::map<int, size_t> callsBefore;
    // The outputs may have recorded calls during set-up, so the lengths are noted here and only
    // what comes after them is compared at the end.
    for (int number : { 0, 2 })
        callsBefore[number] = hall.outputs.callsOf(number).size();
    Outcome outcome(hall.worker);
    ModalWatchdog watchdog;
    EXPECT_TRUE(hall.worker.findPosition(0));
    EXPECT_EQ(outcome.finished.count(), 1);
    EXPECT_EQ(outcome.failed.count(), 0) << outcome.error().toStdString();
    EXPECT_TRUE(watchdog.seen.isEmpty());
    EXPECT_EQ(hall.project.selectedCamera, QStringLiteral("7031"));
    EXPECT_EQ(hall.camera->activeConfiguration, &hall.camera->graycodeConfiguration);

    cv::Vec3d t, r, angles;
    std::string cameraId;
    ASSERT_TRUE(db().getCal(0, t, r, angles, cameraId, false));
    EXPECT_EQ(cameraId, "7031");
    // The stored translation is the camera's place in the world, so it is compared with position
    // and not with the tvec used to build the scene. The limits are 20 mm and 0.15 degrees.
    EXPECT_LT(cv::norm(t - position), 20.0) << t;
    EXPECT_LT(headless::degreesBetween(r, rvec), 0.15) << r;

    // Found LEDs and the blob marker stay; LED 40, not seen again, and LED 50, not surveyed, do not.
    std::map<int, Marker> byCode;
    for (const Marker& m : storedMarkers())
        byCode[m.code] = m;
    // The 24 LEDs and blob marker 900.
    EXPECT_EQ(byCode.size(), 25u);
    EXPECT_EQ(byCode.count(40), 0u);
    EXPECT_EQ(byCode.count(50), 0u);
    ASSERT_EQ(byCode.count(900), 1u);
    EXPECT_EQ(byCode.at(900).type, 1);
    for (int code = 1; code <= 24; ++code) {
        ASSERT_EQ(byCode.count(code), 1u) << code;
        EXPECT_EQ(byCode.at(code).type, 5);
        EXPECT_LT(
            std::hypot(byCode.at(code).mx - pixels.at(code).x, byCode.at(code).my - pixels.at(code).y), 0.3)
            << code;
    }

    // Both lists name every marker of the run, also those never measured ("nan"), in ascending code.
    const QJsonArray txt = pointList(QStringLiteral("pos_0.txt"));
    const QJsonArray imi = pointList(QStringLiteral("pos_0.imi"));
    // One more than the stored markers: LED 40 is dropped from the database but still listed. The
    // size is checked first because the loop reads both lists with the same index.
    ASSERT_EQ(txt.size(), 26);
    ASSERT_EQ(imi.size(), 26);
    std::vector<int> codes;
    for (int i = 0; i < txt.size(); ++i) {
        const int code = txt[i].toArray()[0].toInt();
        codes.push_back(code);
        EXPECT_EQ(imi[i].toArray()[0].toInt(), code);
        const QJsonArray line = txt[i].toArray();
        const QJsonArray image = imi[i].toArray();
        // These two were stored before the run but not measured in it, so both lists must hold
        // null for them and there is no centre to compare.
        if (code == 40 || code == 900) {
            EXPECT_TRUE(line[1].isNull() && line[2].isNull() && image[1].isNull() && image[2].isNull())
                << code;
            continue;
        }
        const Marker& m = byCode.at(code);
        // Six significant digits.
        EXPECT_NEAR(line[1].toDouble(), m.mx, 1e-5 * std::abs(m.mx) + 1e-9) << code;
        EXPECT_NEAR(line[2].toDouble(), m.my, 1e-5 * std::abs(m.my) + 1e-9) << code;
        // pixel2Image overwrites its arguments, so it works on copies. The .txt list holds the
        // pixel centre itself, the .imi list the centre after this conversion.
        double x = m.mx, y = m.my;
        model->pixel2Image(x, y);
        // Rounding to six digits changes a value by at most 5 parts in a million, half of what is
        // allowed here. The small constant keeps the limit above zero for coordinates close to 0.
        EXPECT_NEAR(image[1].toDouble(), x, 1e-5 * std::abs(x) + 1e-9) << code;
        EXPECT_NEAR(image[2].toDouble(), y, 1e-5 * std::abs(y) + 1e-9) << code;
    }
    std::vector<int> expected;
    for (int code = 1; code <= 24; ++code)
        expected.push_back(code);
    expected.push_back(40);
    expected.push_back(900);
    EXPECT_EQ(codes, expected);

    // Every output was cleared twice around the wait, without a swap.
    for (int number : { 0, 2 }) {
        const std::vector<std::string> all = hall.outputs.callsOf(number);
        // Skips the calls made before the run, so the comparison is exact: an extra swap or a
        // third clear would fail it.
        const std::vector<std::string> calls(all.begin() + std::ptrdiff_t(callsBefore[number]), all.end());
        EXPECT_EQ(calls, (std::vector<std::string> { "clear 0 0 0", "clear 0 0 0" })) << number;
    }
}

TEST_F(FindPosition, FailuresReportOnceAndChangeNothing)
{
    // Taken once for all cases. This works because each case must leave the database as it found
    // it, so the next one starts from the same state.
    const std::vector<Marker> before = storedMarkers();
    const auto unchanged = [&] {
        const std::vector<Marker> after = storedMarkers();
        ASSERT_EQ(after.size(), before.size());
        // Markers are compared by index, so the order in which they are read back has to stay the
        // same too.
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].code, before[i].code);
            EXPECT_EQ(after[i].type, before[i].type);
            EXPECT_EQ(after[i].x, before[i].x);
            EXPECT_EQ(after[i].y, before[i].y);
        }
        cv::Vec3d t, r, angles;
        std::string cameraId;
        ASSERT_TRUE(db().getCal(0, t, r, angles, cameraId, false));
        // The placeholder pose from SetUp, compared exactly since nothing may have written to it.
        EXPECT_EQ(t, cv::Vec3d(1, 2, 3));
        EXPECT_FALSE(QFile::exists(file(QStringLiteral("pos_0.txt"))));
        EXPECT_FALSE(QFile::exists(file(QStringLiteral("pos_0.imi"))));
    };

    // arrange damages the intact scene in one way before the run; message is the full text the
    // worker must report for it.
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        int position;
        QString message;
    };
    const std::vector<Case> cases {
        // The LED detection fails on a missing bit picture: a message, never a box an unattended run
        // would wait on.
        { "missing bit picture", [&] { QFile::remove(file(QStringLiteral("pos_0_3.png"))); }, 0,
            QStringLiteral("An error occured during marker detection (problems with marker control?).") },
        // No LED shines: the search finds nothing (a warning, no box) and no pose can be solved.
        { "no LED lit", [&] { writeLedPictures([](int) { return false; }); }, 0,
            QStringLiteral("Error while calculating camera position (check cameras and markers)!") },
        { "position without pose", [] {}, 7, QStringLiteral("Can't select current camera.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back what the case before has changed, the removed bit picture or the dark LEDs, so
        // the cases do not depend on their order.
        writeLedPictures([](int) { return true; });
        c.arrange();
        // New for each case, so that the counts start at zero and exactly one failure is expected.
        Outcome outcome(hall.worker);
        ModalWatchdog watchdog;
        MessageCatcher messages;
        EXPECT_FALSE(hall.worker.findPosition(c.position));
        EXPECT_EQ(outcome.finished.count(), 0);
        ASSERT_EQ(outcome.failed.count(), 1);
        EXPECT_EQ(outcome.error(), c.message);
        EXPECT_TRUE(watchdog.seen.isEmpty()) << watchdog.seen.join(QLatin1Char(',')).toStdString();
        unchanged();
        // The name is turned into a string because comparing the plain pointers would compare
        // addresses, not text.
        if (std::string(c.name) == "no LED lit") {
            EXPECT_EQ(messages.count(QStringLiteral("No LED markers detected!")), 1);
        }
    }
}
