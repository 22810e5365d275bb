#pragma once

#include <string>

// One physical calibration marker as detection, pose computation and the project database see it.
// Markers travel in maps keyed by code; a not-a-number mx marks a marker that was not found.
struct Marker
{
    Marker();

    int controlCode; // control point under which the laser path stored the marker, else 0
    int code;
    int type; // 0 user-placed, 1 binary blob, 2 ellipse, 3 cross, 5 coded LED, 6 corner
    int pos; // capture position number
    bool flag; // marked: only marked markers are stored, unmarking removes the stored row
    int x, y; // expected pixel position, centre of the search window
    int sx, sy; // search window size in pixels
    double imageX, imageY; // found position in the camera model's image coordinates
    double mx, my; // found (measured) pixel position
    double reprojectedX, reprojectedY; // reprojection with the current pose, camera pixels; (0, 0) none
    std::string camera_id;
    std::string name;
};

// Takes over what a detection measured of a marker (window, found positions, kind) and marks it found;
// its code, name, camera and position stay.
void takeDetection(Marker& stored, const Marker& detected);
