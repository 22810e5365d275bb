#pragma once

#include "WorkerProject.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <vector>

class CameraCalibration;
class calCV;
class calOcam;

// A camera pose as the project stores it: position (mm) and heading, pitch, bank (degrees).
struct ScenePose
{
    amath::Avec3<double> position;
    amath::Avec3<double> angles;
};

// A projector as a pinhole of the given frustum extents (degrees) at a pose.
struct SceneProjector
{
    int number;
    ScenePose pose;
    double left = 25.0, right = 25.0, top = 16.0, bottom = 16.0;
};

// A plane screen 3000 mm in front of the origin (world y = 3000, x within ±4000, z within ±3000) as the
// project's one screen and one mapping, seen by pinhole cameras. Image points come from OpenCV's own
// projection of the known world points, so every placed point has an answer of its own.
class TriangulationScene : public WorkerProject
{
public:
    static constexpr double kPlaneY = 3000.0;

    // Two views of the whole screen from in front of it, some 1.8 m apart.
    static const ScenePose kLeft;
    static const ScenePose kRight;

    explicit TriangulationScene(const std::vector<int>& projectorNumbers);

    // The pinhole of addPinhole(k1) at kLeft (position 0) and kRight (position 1).
    void addTwoViews(double k1);
    // The model of the camera last added by addPinhole.
    const calCV& lens() const;

    // The camera "7031" (selected) with a 1920 x 1080 pinhole of focal length 1400 px and radial k1.
    CalibratedCamera* addPinhole(double k1 = 0.0, const char* serial = "7031");
    // A fisheye of 1920 x 1080 pixels of 0.004 mm seeing 90 degrees off its axis 900 px from the image
    // centre, with the confidence ratio.
    static std::shared_ptr<calOcam> fisheyeLens(double confidence);
    // A camera of the serial with the model, appended to the project.
    CalibratedCamera* addCamera(const char* serial, std::shared_ptr<CameraCalibration> model);
    // Stores the pose of the position for the camera serial (Rodrigues vector of OpenCV's world to camera
    // rotation beside the angles).
    void storePose(int position, const ScenePose& pose, const char* serial = "7031", bool tarvik = false);

    // OpenCV's world to camera rotation of a pose: its rows are the pose's local -x, +z and +y.
    static cv::Matx33d worldToCamera(const ScenePose& pose);
    // OpenCV's pixel of a world point for a pinhole model at a pose.
    static cv::Vec2d pixelOf(const calCV& model, const ScenePose& pose, const amath::Avec3<double>& world);
    // The same in the model's image coordinates.
    static cv::Vec2d imagePointOf(
        const calCV& model, const ScenePose& pose, const amath::Avec3<double>& world);
    // Where a projector pixel meets the plane.
    static amath::Avec3<double> planePoint(const SceneProjector& projector, double px, double py);
    // The code of a dot of the projector's grid.
    static unsigned long code(int projector, int row, int column);

    // Stores a columns x rows grid of the projector's dots over its 1920 x 1080 pixels as decoded dots
    // and, for each listed position, the dots inside that camera's image as sightings; returns the truth
    // by code.
    std::map<unsigned long, amath::Avec3<double>> storeDots(const SceneProjector& projector, int columns,
        int rows, const std::map<int, ScenePose>& positions, const calCV& model);
};
