#include "HallCopy.h"
#include "core/camera/CalibratedCamera.h"
#include "core/camera/calCV.h"
#include "core/database/DbSqlite3.h"
#include "core/database/TcontrolPoint.h"
#include "core/project/UserPrompt.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/PinholeLens.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/TriangulationScene.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QRegularExpression>

#include <opencv2/calib3d.hpp>

#include <map>
#include <random>

using amath::Avec3;

namespace {

const ScenePose kLeft { { -900.0, -600.0, 150.0 }, { 8.0, 1.0, 0.5 } };
const ScenePose kRight { { 900.0, -600.0, -150.0 }, { -8.0, -2.0, 0.0 } };
const ScenePose kAbove { { 100.0, -900.0, 700.0 }, { 1.0, -6.0, 2.0 } };
// A fourth place whose pose the Tarvik tables do not have.
const ScenePose kAside { { 2000.0, -300.0, 0.0 }, { -20.0, 0.0, 0.0 } };

std::vector<Avec3<double>> pointsInFront(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(-700.0, 700.0), y(1500.0, 2800.0), z(-500.0, 500.0);
    std::vector<Avec3<double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(x(random), y(random), z(random));
    return points;
}

TcontrolPoint referencePoint(int code, const Avec3<double>& p, bool newPoint, const char* name = "")
{
    TcontrolPoint point;
    point.code = code;
    point.x = p.x;
    point.y = p.y;
    point.z = p.z;
    point.newPoint = newPoint;
    point.name = name;
    return point;
}

// Positions 0, 1 and 2 taken with cameras "7031", "7032" and "7031" (the same distortion-free pinhole
// in the camera database), position 3 with "7032"; loaded in a window.
class GeometryWindowTest : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        const QString target = writeHallCopy(parent, QStringLiteral("hall"), { 0 }, [](WorkerProject& hall) {
            const std::shared_ptr<calCV> lens = pinholeLens(1400.0, 959.5, 539.5);
            hall.addFileCamera("7031", lens);
            hall.addFileCamera("7032", lens);
            hall.project.setSelectedCamera(QStringLiteral("7031"));
            hall.project.setCameraSystemSimulationMode(true);
            const char* cameras[] = { "7031", "7032", "7031", "7032" };
            for (int position = 0; position < 4; ++position)
                ASSERT_EQ(
                    hall.project.addPosition(QLatin1String(cameras[position]), { 0 }, position), position);
        });
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(writeCameraDatabase(target, QStringLiteral("camera.dbz"), { "7031", "7032" }));
        window = std::make_unique<MainWindowKestrel>();
        ASSERT_TRUE(
            window->loadProject(QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        project = window->currentProject();
        ASSERT_TRUE(project->getCamera("7031") && project->getCamera("7032"));
        lens = std::dynamic_pointer_cast<calCV>(project->getCamera("7031")->calibration);
        ASSERT_TRUE(lens);
        for (const auto& [position, pose] : poses)
            storePose(position, pose, false);
    }

    static const char* cameraAt(int position) { return position % 2 ? "7032" : "7031"; }

    void storePose(int position, const ScenePose& pose, bool tarvik)
    {
        cv::Vec3d rotation;
        cv::Rodrigues(cv::Mat(TriangulationScene::worldToCamera(pose)), rotation);
        const Avec3<double> r(rotation[0], rotation[1], rotation[2]);
        if (tarvik)
            project->database->setCal(position, cv::Vec3d(pose.position.x, pose.position.y, pose.position.z),
                rotation, cv::Vec3d(pose.angles.x, pose.angles.y, pose.angles.z), cameraAt(position), true);
        else
            project->database->updateCal(position, pose.position, r, pose.angles, cameraAt(position), false);
    }

    // The marker of the code at the position where the world point projects.
    void see(int code, int position, const Avec3<double>& world, bool tarvik = false)
    {
        const cv::Vec2d pixel = TriangulationScene::pixelOf(*lens, poses.at(position), world);
        Marker m;
        m.code = code;
        m.pos = position;
        m.camera_id = cameraAt(position);
        m.flag = true;
        m.mx = pixel[0];
        m.my = pixel[1];
        project->database->updateMarkers({ { code, m } }, tarvik);
    }

    std::map<int, TcontrolPoint> storedPoints()
    {
        std::map<int, TcontrolPoint> points;
        project->database->getControlPoints(points);
        return points;
    }

    // Runs calculateNewPoints by name with `answer` to its question; returns what was asked.
    std::vector<UserPrompt::Request> calculateNewPoints(UserPrompt::Button answer)
    {
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            asked.push_back(request);
            return answer;
        });
        EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "calculateNewPoints"));
        return asked;
    }

    SorelProjectKestrel* project = nullptr;
    std::shared_ptr<calCV> lens;
    RecordingOutputs outputs;
    const std::map<int, ScenePose> poses { { 0, kLeft }, { 1, kRight }, { 2, kAbove }, { 3, kAside } };
};

} // namespace

TEST_F(GeometryWindowTest, NewReferencePointsLandWhereThreePositionsSawThem)
{
    const std::vector<Avec3<double>> truth = pointsInFront(5, 11);
    const Avec3<double> stale(1.0, 2.0, 3.0);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        const int code = 200 + int(i);
        list.push_back(referencePoint(code, stale, true, "new"));
        for (int position : { 0, 1, 2 })
            see(code, position, truth[i]);
    }
    // Seen once: no ray pair, so it keeps its position.
    list.push_back(referencePoint(300, stale, true, "once"));
    see(300, 1, truth[0]);
    // Not new: never recomputed even though it was seen.
    list.push_back(referencePoint(310, stale, false, "kept"));
    for (int position : { 0, 1 })
        see(310, position, truth[1]);
    ASSERT_TRUE(project->database->setControlPoints(list));

    // Cancel changes nothing.
    MessageCatcher cancelled;
    const std::vector<UserPrompt::Request> asked = calculateNewPoints(UserPrompt::Cancel);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Triangulate Marker"));
    EXPECT_EQ(asked[0].text,
        QStringLiteral("This will permanently change global position of currently selected reference "
                       "points.\nContinue?"));
    EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
    EXPECT_EQ(cancelled.count(QStringLiteral("reference point")), 0);
    for (const auto& entry : storedPoints())
        EXPECT_EQ(Avec3<double>(entry.second.x, entry.second.y, entry.second.z), stale);

    MessageCatcher log;
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    const std::map<int, TcontrolPoint> stored = storedPoints();
    for (size_t i = 0; i < truth.size(); ++i) {
        const TcontrolPoint& p = stored.at(200 + int(i));
        EXPECT_NEAR((Avec3<double>(p.x, p.y, p.z) - truth[i]).length(), 0.0, 1e-6) << p.code;
        EXPECT_TRUE(p.newPoint);
        EXPECT_EQ(p.name, "new");
        EXPECT_TRUE(log.contains(
            QStringLiteral("Updated reference point  %1 (marked on  3  positions)").arg(200 + int(i))));
    }
    EXPECT_EQ(Avec3<double>(stored.at(300).x, stored.at(300).y, stored.at(300).z), stale);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Failed to updated reference point 300 (marked on 1 positions)")));
    EXPECT_EQ(Avec3<double>(stored.at(310).x, stored.at(310).y, stored.at(310).z), stale);
    EXPECT_EQ(log.count(QStringLiteral("310")), 0);
}

TEST_F(GeometryWindowTest, ATarvikProjectTriangulatesFromItsOwnMarkersAndPoses)
{
    const std::vector<Avec3<double>> truth = pointsInFront(3, 23);
    const Avec3<double> elsewhere(400.0, 2000.0, -300.0);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        const int code = 400 + int(i);
        list.push_back(referencePoint(code, Avec3<double>(), true));
        for (int position : { 0, 1, 2 }) {
            see(code, position, truth[i], true);
            // The ordinary tables saw something else.
            see(code, position, elsewhere, false);
        }
        // Measured at a place that has an ordinary pose only.
        see(code, 3, elsewhere, true);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    for (int position : { 0, 1, 2 })
        storePose(position, poses.at(position), true);
    project->tarvikMode = true;

    MessageCatcher log;
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    const std::map<int, TcontrolPoint> stored = storedPoints();
    for (size_t i = 0; i < truth.size(); ++i) {
        const TcontrolPoint& p = stored.at(400 + int(i));
        EXPECT_NEAR((Avec3<double>(p.x, p.y, p.z) - truth[i]).length(), 0.0, 1e-6) << p.code;
        // All four sightings count as marked, as the table holds them.
        EXPECT_TRUE(log.contains(
            QStringLiteral("Updated reference point  %1 (marked on  4  positions)").arg(400 + int(i))));
    }
}

TEST_F(GeometryWindowTest, WithoutNewPointsTheListIsWrittenBackUnchanged)
{
    const std::vector<Avec3<double>> truth = pointsInFront(3, 5);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        list.push_back(referencePoint(500 + int(i), Avec3<double>(10.0 * i, 20.0, 30.0), false, "p"));
        for (int position : { 0, 1, 2 })
            see(500 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    MessageCatcher log;
    ASSERT_EQ(calculateNewPoints(UserPrompt::Ok).size(), 1u);
    std::vector<TcontrolPoint> stored;
    project->database->getControlPoints(stored);
    ASSERT_EQ(stored.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(stored[i].code, list[i].code);
        EXPECT_EQ(Avec3<double>(stored[i].x, stored[i].y, stored[i].z),
            Avec3<double>(list[i].x, list[i].y, list[i].z));
        EXPECT_EQ(stored[i].name, list[i].name);
        EXPECT_FALSE(stored[i].newPoint);
    }
    EXPECT_EQ(log.count(QStringLiteral("reference point")), 0);
}

TEST_F(GeometryWindowTest, TheGuessLogsItsStepsAndKeepsEachPositionsCamera)
{
    // Positions 0 and 1 saw 20 reference points; the guess replaces both poses.
    const std::vector<Avec3<double>> truth = pointsInFront(20, 31);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        list.push_back(referencePoint(700 + int(i), truth[i], false));
        for (int position : { 0, 1 })
            see(700 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    MessageCatcher log;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
    const QStringList lines = log.messages().filter(QRegularExpression(
        QStringLiteral("^(guess\\.\\.\\.|Found matches: |Inliers: |Position: |Rotation: )")));
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("guess..."));
    EXPECT_EQ(lines[1], QStringLiteral("Found matches:  20"));
    EXPECT_EQ(lines[2], QStringLiteral("Inliers:  20"));
    EXPECT_TRUE(lines[3].endsWith(QLatin1Char('\n')));
    EXPECT_EQ(lines[3].split(QLatin1Char(' '), Qt::SkipEmptyParts).size(), 5) << lines[3].toStdString();

    // Seen from the left, the right view sits at a unit baseline along the direction between them.
    Avec3<double> t, r, angles;
    std::string camera;
    ASSERT_TRUE(project->database->getCal(1, t, r, angles, camera, false));
    EXPECT_NEAR(t.length(), 1000.0, 1e-3);
    EXPECT_EQ(camera, "7032");
    ASSERT_TRUE(project->database->getCal(0, t, r, angles, camera, false));
    EXPECT_EQ(t, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(angles, Avec3<double>(0.0, 0.0, 0.0));
    EXPECT_EQ(camera, "7031");
}

TEST_F(GeometryWindowTest, TheGuessStopsWithFewerThanFiveMatchesOrTwoPositions)
{
    const std::vector<Avec3<double>> truth = pointsInFront(4, 41);
    std::vector<TcontrolPoint> list;
    for (size_t i = 0; i < truth.size(); ++i) {
        list.push_back(referencePoint(800 + int(i), truth[i], false));
        for (int position : { 0, 1 })
            see(800 + int(i), position, truth[i]);
    }
    ASSERT_TRUE(project->database->setControlPoints(list));
    {
        MessageCatcher log;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Found matches:  4")));
        EXPECT_FALSE(log.contains(QStringLiteral("Inliers:")));
    }
    Avec3<double> t, r, angles;
    std::string camera;
    ASSERT_TRUE(project->database->getCal(1, t, r, angles, camera, false));
    EXPECT_EQ(t, kRight.position);

    // A Tarvik project with a single position: nothing is matched.
    project->tarvikMode = true;
    storePose(0, kLeft, true);
    MessageCatcher log;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "guessCameraPositions"));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("guess...")));
    EXPECT_FALSE(log.contains(QStringLiteral("Found matches:")));
    ASSERT_TRUE(project->database->getCal(0, t, r, angles, camera, true));
    EXPECT_EQ(t, kLeft.position);
}

TEST_F(GeometryWindowTest, TheGuessIsAnActiveDevelopEntryWhereTheDevelopMenuExists)
{
    QAction* develop = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            develop = menu;
    QAction* entry = nullptr;
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == QLatin1String("Guess Camera Positions..."))
            entry = action;
    if (!develop) {
        EXPECT_FALSE(entry);
        return;
    }
    ASSERT_TRUE(entry);
    ASSERT_TRUE(develop->menu()->actions().contains(entry));
    EXPECT_TRUE(entry->isEnabled());
    MessageCatcher log;
    entry->trigger();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("guess...")));
}
