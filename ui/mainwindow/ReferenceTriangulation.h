#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <functional>
#include <vector>

class SorelProjectKestrel;
struct TcontrolPoint;

// New positions of reference points from the markers the camera positions measured, without any
// widget: the window asks, writes the list and refreshes.

// The sightings of one reference point, for the project's ray intersection.
struct ReferenceRays
{
    std::vector<int> positions;
    std::vector<amath::Avec2<double>> imagePoints; // the camera model's image coordinates
};

// Adds the marker measured at (mx, my) pixels at the position when the position has a pose (read with
// the project's Tarvik flag) whose camera is in the project; false when it was left out.
bool addReferenceSighting(
    SorelProjectKestrel& project, int position, double mx, double my, ReferenceRays& rays);

// The point where the rays meet (mm), by the project's intersection of marker rays; false, point
// untouched, when they give none.
bool placeReferencePoint(
    SorelProjectKestrel& project, const ReferenceRays& rays, amath::Avec3<double>& point);

// The debug line that reports one reference point's outcome, with the number of positions it was
// marked on.
void reportReferencePoint(int code, int markedOn, bool updated);

// Recomputes x, y, z of every point of the list flagged as new from the markers of all positions
// (the marker and pose tables by the project's Tarvik flag), codes in ascending order, each reported;
// a point that cannot be placed keeps its position. Name and flag stay.
void triangulateNewReferencePoints(SorelProjectKestrel& project, std::vector<TcontrolPoint>& points);

// Recomputes x, y, z of every point of the list whose code `isSelected` reports, from its marker at
// each posed position whose camera is in the project (marker and pose tables by the project's Tarvik
// flag), each reported with the number of positions that marked it; a placed point loses its new flag,
// one that cannot be placed stays as it was.
void triangulateSelectedReferencePoints(SorelProjectKestrel& project, std::vector<TcontrolPoint>& points,
    const std::function<bool(int code)>& isSelected);
