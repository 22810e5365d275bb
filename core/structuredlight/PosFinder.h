#pragma once

#include "core/structuredlight/Cgraycode.h"
#include "core/structuredlight/PosFinderConfig.h"

#include <QString>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <map>

class CalibratedCamera;
class MarkerControl;
struct Marker;
struct TcontrolPoint;

// Finds where a calibrated camera stood at one capture position: takes marker pictures with the markers
// dark and lit, finds the markers in them and solves the pose against the surveyed control points.
// Created per action; camera and switch are not owned. GUI thread only (snapshots and switching run
// nested event loops).
class PosFinder
{
public:
    PosFinder(CalibratedCamera* camera, MarkerControl* control, QString folder, int position);

    bool snapMarkerOnAndOffImage();
    // Fills mx, my of the non-LED markers found and every marker's image position; releases the
    // pictures afterwards.
    bool searchAllMarkerPositions(
        std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints);
    // Replaces the map's content by the coded LED markers found.
    bool searchLEDMarkers(std::map<int, Marker>& markers);
    // One laser-spot marker per control point, stored under the point's code.
    bool searchLaserMarkers(std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints);
    // The camera's position (world), rotation vector and angles (degrees) from the found markers;
    // reprojected gets the model's pixel of every pair it used, keyed by marker code.
    bool calc3DPosition(std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints,
        cv::Vec3d& position, cv::Vec3d& rotation, cv::Vec3d& angles, std::map<int, cv::Vec2d>& reprojected);

    void findUserMarker(std::map<int, Marker>& markers);
    void findBinaryMarker(std::map<int, Marker>& markers);
    void findCircleMarker(std::map<int, Marker>& markers);
    void findCrossMarker(std::map<int, Marker>& markers);
    void findCornerMarker(std::map<int, Marker>& markers);
    bool snapMarkerOnAndOffDisto(std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints);
    bool searchMarkerOnAndOffDisto(
        std::map<int, Marker>& markers, std::map<int, TcontrolPoint>& controlPoints);

    // The stored picture of bit plane: a pixel at least 10 levels brighter than off keeps its
    // brightness, every other one its small difference.
    static cv::Mat bitPlaneImage(const cv::Mat& plane, const cv::Mat& off);

    cv::Mat markerOn;
    cv::Mat markerOff;
    Cgraycode ledCodes;
    QString folder;
    int position;
    CalibratedCamera* camera;
    MarkerControl* control;
    PosFinderConfig config;

private:
    bool hasModel() const;
    bool switchMarkers(bool on);
    QString fileName(const char* pattern) const;
    cv::Mat snapGrey(const QString& file, bool& ok);
    void toImagePositions(std::map<int, Marker>& markers) const;
    // The marker-off picture, then the live laser spots of count pictures added onto it.
    bool accumulateLaser(size_t count, bool& offOk, const std::function<void(size_t, const cv::Mat&)>& each);
};
