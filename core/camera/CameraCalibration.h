#pragma once

#include "core/geometry/Avec3.h"

#include <opencv2/core.hpp>

#include <string>
#include <utility>
#include <vector>

// Abstract camera model: turns the pixels of one camera with one lens into rays of the camera's own
// frame, projects world points into pixels and computes the camera's pose from point pairs.
// Pixel coordinates: column, row, y down, centre of the top-left pixel at (0, 0). Image coordinates:
// metric sensor coordinates in the unit of the pixel pitch, origin at the image centre, y up.
// A pose travels as (rotation: Rodrigues vector world → OpenCV camera frame, orientation: heading,
// pitch, bank in degrees of the camera's Ctransform3D, position: camera centre in world coordinates).
// Models are shared through std::shared_ptr and used on one thread at a time.
class CameraCalibration
{
public:
    struct TcamParam
    {
        double xp_max = 0.0; // image width in pixels
        double yp_max = 0.0; // image height in pixels
        double dxp = 0.0; // pixel pitch in image units
        double dyp = 0.0;
        int delay = 0; // carried between type file and database, not interpreted here
    };

    CameraCalibration();
    CameraCalibration(const CameraCalibration&) = delete;
    CameraCalibration& operator=(const CameraCalibration&) = delete;

    bool valid;
    std::string type;
    TcamParam camParam;
    cv::Mat cameraMatrix;
    cv::Mat distCoeffs;
    double diagonalPx;
    double diagonalMetric;
    double confidenceRadiusPx;
    double confidenceRadiusMetric;
    bool useConfidence;
    double invDxp;
    double invDyp;
    double imageOriginX;
    double imageOriginY;
    double pixelCenterX;
    double pixelCenterY;
    bool mirrorX;
    bool mirrorY;
    std::string serialCamera;
    std::string serialLens;
    std::string calDate;
    std::string level;
    std::string author;

    virtual ~CameraCalibration();
    virtual double getConfidence();
    virtual void pixel2Image(double& x, double& y) const;
    virtual void image2Pixel(double& x, double& y) const;
    virtual cv::Mat dist2undistImage(cv::Mat image) = 0;
    // imagePoints in image coordinates, the i-th world point seen at the i-th image point; reprojected
    // gets pixel coordinates appended.
    virtual bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Vec3d& rotation, cv::Vec3d& orientation, cv::Vec3d& position, std::vector<cv::Vec2d>& reprojected,
        bool refine)
        = 0;
    virtual bool calcPos(const std::vector<cv::Vec2d>& imagePoints, const std::vector<cv::Vec3d>& worldPoints,
        cv::Mat& rotationMatrix, cv::Vec3d& translation)
        = 0;
    // Appends to both output lists without clearing them.
    virtual void projectPoints2Camera(const std::vector<cv::Vec3d>& points,
        const std::vector<unsigned long>& ids, cv::Vec3d rotation, cv::Vec3d orientation, cv::Vec3d position,
        std::vector<cv::Vec2d>& pixels, std::vector<unsigned long>& pixelIds)
        = 0;
    virtual bool projectPoint2Camera(const cv::Vec3d& point, cv::Vec3d rotation, cv::Vec3d orientation,
        cv::Vec3d position, cv::Vec2d& pixel)
        = 0;
    // Ray of a pixel in the camera's local frame (x with image x, z with image y, y along the axis);
    // not normalised.
    virtual void pixel2LocalCam(double x, double y, amath::Avec3<double>& ray);
    virtual void dist2undist(double& x, double& y) const = 0;
    virtual void undist2dist(double& x, double& y) const = 0;
    // Takes pixel coordinates.
    virtual bool isConfidence(double x, double y) const = 0;
    virtual double getFocalLength();
    virtual void _init() = 0;
    virtual bool _calc() = 0;

    // Reads every camera type file of folder; types is replaced by one (type name, record) pair per file
    // read, and the file names read are returned in the same order.
    static std::vector<std::string> readCameraParameterFiles(
        std::string folder, std::vector<std::pair<std::string, CameraCalibration::TcamParam>>& types);
    // The classification part of one camera type file; false, outputs untouched, when it does not load.
    static bool readCameraConfigFile(
        std::string path, int& type, int& subtype, int& mode, std::string& manufactor);

protected:
    // At least four pairs and one world point per image point; unequal lists are reported.
    static bool usablePairLists(std::size_t imagePoints, std::size_t worldPoints);
    // The working values every model derives from camParam and its confidence factor.
    void deriveImageGeometry(double confidence);
    bool confidenceTest(double x, double y, double cx, double cy, double confidence) const;
};
