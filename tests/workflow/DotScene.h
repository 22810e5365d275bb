#pragma once

#include "core/structuredlight/Cgraycode.h"
#include "tests/common/StripeScene.h"

#include <QString>

#include <functional>

#include <opencv2/core.hpp>

// The camera pictures of one dot capture, rendered from the grid's own layout through a camera
// homography and written as the capture folder's files: "ImageBlack.tif", "ImageAllPoints.tif",
// "ImageAllRings.tif" (with rings) and the code-bit pictures "img_%1.jpg" at JPEG quality 95.
struct DotScene
{
    StripeCamera camera;
    cv::Size projector { 1920, 1080 };

    // A 2448 × 2048 camera seeing the projector slightly turned and in perspective.
    static DotScene standard();

    // Every dot of the layout is drawn; dotMask (grid-sized, non-zero masks) leaves dots out.
    void writeCapture(const Cgraycode& layout, int radius, bool rings, const QString& folder,
        const cv::Mat& dotMask = cv::Mat()) const;
    // The same files with another camera: render turns a projector picture (lit 255) and a frame seed
    // into the camera's picture.
    static void writeCapture(const Cgraycode& layout, cv::Size projector, int radius, bool rings,
        const QString& folder, const std::function<cv::Mat(const cv::Mat&, unsigned)>& render,
        const cv::Mat& dotMask = cv::Mat());
    // Where the camera sees a projector pixel.
    cv::Vec2d toCamera(double x, double y) const;
};
