#pragma once

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

class WorkerProject;
class calCV;

// A hall for an unattended run, with a known answer: a plane screen (z = 0, millimetres), two
// overlapping 1280 × 800 projectors 3 m in front of it, a distorted pinhole camera "7031" at two
// positions and 24 coded LEDs on surveyed points. Position 0 measures both projectors, position 1
// only projector 1, so projector 0's dots are seen once and projector 1's twice. The camera pictures
// (LED pictures in the position folder, dot captures in the simulation folders) are rendered from
// the truth, so a run that replays them ("process images") must find it again.
namespace headless {

struct Truth
{
    cv::Size projectorSize { 1280, 800 };
    cv::Matx33d projectorK;
    std::vector<cv::Matx33d> projectorR; // world to projector
    std::vector<cv::Vec3d> projectorCentre;
    cv::Size cameraSize { 1920, 1080 };
    std::shared_ptr<calCV> model;
    std::vector<cv::Vec3d> cameraRvec; // world to camera, per position
    std::vector<cv::Vec3d> cameraCentre;

    // Where the projector pixel's ray meets the screen plane.
    cv::Vec3d screenPoint(int projector, double x, double y) const;
    // The camera pixel of a world point seen from a position (with the lens distortion).
    cv::Point2d cameraPixel(int position, const cv::Vec3d& world) const;
};

Truth truth();

// The angle in degrees between two rotations given as Rodrigues vectors.
double degreesBetween(const cv::Vec3d& a, const cv::Vec3d& b);

// Turns a project of projectors 0 and 1 into the hall: projector size, camera, plane screen, the two
// positions with the first stored pose far from the truth, surveyed LEDs, the position finder and
// capture settings, the pictures, and a save. False when a step fails.
bool writeProject(WorkerProject& hall, const Truth& truth);

} // namespace headless
