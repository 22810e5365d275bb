#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <opencv2/core.hpp>

#include <vector>

class DbSqlite3;
class SorelProjectKestrel;

// The relative pose of the first two camera positions from the reference points both saw, without
// their surveyed coordinates, and no widget: the window logs and refreshes.

// The observations of the reference points seen from both positions, matched by code in ascending
// order, each as the undistorted camera ray scaled to a virtual focal length of 1000 and turned half a
// turn about the optical axis (x left, y up).
struct PoseMatches
{
    bool twoPositions = false; // false: fewer than two positions with a pose, nothing was looked up
    int first = -1; // position numbers
    int second = -1;
    std::vector<cv::Point2f> secondPoints;
    std::vector<cv::Point2f> firstPoints;
};

// What the solver found: the second position seen from the first, with a unit baseline, in the
// project's axes (x right, y forward, z up).
struct RelativePose
{
    int inliers = 0; // matches that pass recoverPose's check
    amath::Avec3<double> position;
    amath::Ctransform3D transform; // position and heading, pitch, bank of the second position
};

// Matches the first two positions of the project's pose table (tables by its Tarvik flag). Reference
// points flagged as new, points seen at only one of the two, and sightings whose camera is not in
// the project or makes no rays take no part.
PoseMatches matchReferenceObservations(SorelProjectKestrel& project);

// The essential matrix of the matches and the pose recovered from it; false, pose untouched, with
// fewer than five matches or when the solver yields no single 3 x 3 matrix.
bool solveRelativePose(const std::vector<cv::Point2f>& secondPoints,
    const std::vector<cv::Point2f>& firstPoints, RelativePose& pose);

// Stores the first position unrotated at the origin and the second at the pose with a baseline of
// 1000 (mm); each keeps the camera its pose row names.
void storeGuessedPoses(DbSqlite3& database, int first, int second, const RelativePose& pose, bool tarvik);
