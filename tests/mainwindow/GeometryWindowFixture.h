#pragma once

// The geometry tools' window over cameras at known poses, shared by the tests of the tools that place
// reference points.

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

#include <QDir>
#include <QMetaObject>

#include <opencv2/calib3d.hpp>

#include <map>
#include <random>

namespace geometrywindow {

using amath::Avec3;

const ScenePose kLeft { { -900.0, -600.0, 150.0 }, { 8.0, 1.0, 0.5 } };
const ScenePose kRight { { 900.0, -600.0, -150.0 }, { -8.0, -2.0, 0.0 } };
const ScenePose kAbove { { 100.0, -900.0, 700.0 }, { 1.0, -6.0, 2.0 } };
// A fourth place whose pose the Tarvik tables do not have.
const ScenePose kAside { { 2000.0, -300.0, 0.0 }, { -20.0, 0.0, 0.0 } };

inline std::vector<Avec3<double>> pointsInFront(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> x(-700.0, 700.0), y(1500.0, 2800.0), z(-500.0, 500.0);
    std::vector<Avec3<double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back(x(random), y(random), z(random));
    return points;
}

inline TcontrolPoint referencePoint(int code, const Avec3<double>& p, bool newPoint, const char* name = "")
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

    // Runs the window's slot by name with `answer` to its question; returns what was asked.
    std::vector<UserPrompt::Request> runAnswering(const char* slot, UserPrompt::Button answer)
    {
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
            asked.push_back(request);
            return answer;
        });
        EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), slot));
        return asked;
    }

    std::vector<UserPrompt::Request> calculateNewPoints(UserPrompt::Button answer)
    {
        return runAnswering("calculateNewPoints", answer);
    }

    SorelProjectKestrel* project = nullptr;
    std::shared_ptr<calCV> lens;
    RecordingOutputs outputs;
    const std::map<int, ScenePose> poses { { 0, kLeft }, { 1, kRight }, { 2, kAbove }, { 3, kAside } };
};

} // namespace geometrywindow
