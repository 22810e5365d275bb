#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

#include <opencv2/core.hpp>

#include <map>
#include <vector>

class QPainter;

namespace math {
class Interpolation;
}

// Image algorithms behind printed optical blend masks: films in front of each lens whose blur, seen on
// the screen as a small ellipse per film point, does the soft-edge blending optically. Masks are
// one-channel floats 0 .. 1 (1 lets the light through). The functions keep no state; the warp functions
// are only evaluated.
namespace OpticalBlends {

// The optical mask on the print raster (the size of mapX) for one projector's blend image: the blend
// warped by mapX/mapY (blend pixel coordinates per print pixel), its fully lit and dark regions grown by
// the blur ellipse found at their border, and its footprint grown by the ellipse. The ellipse functions
// are evaluated at normalised print positions and give semi-axes in mm and the angle in degrees.
cv::Mat_<float> generateBlendMaskFromBlendFile2(cv::Mat_<float> blend, math::Interpolation* ellipseSize,
    math::Interpolation* ellipseAngle, cv::Mat mapX, cv::Mat mapY, double pixelsPerMm);

// Simulates the blurred masks of all projectors on the screen raster (the size of maskSum), compares
// their sum with the sum of the ideal blend images and, in one pass, pulls mask pixels back to the ideal
// blend where the two disagree by more than 0.06; the pass is kept only when it lowers the total error.
// All maps are keyed by the position in masks. blendSum comes in zero and is added to; maskSum is
// overwritten with the normalised simulation of the pass. overlapMap is not read.
std::vector<cv::Mat_<float>> correctMutualMaskErrors(std::map<int, QString> blendFiles,
    std::vector<cv::Mat_<float>> masks, std::map<int, math::Interpolation*> screenToProjector,
    std::map<int, math::Interpolation*> projectorToScreen,
    std::map<int, math::Interpolation*> projectorToPrint,
    std::map<int, math::Interpolation*> printToProjector, std::map<int, math::Interpolation*> ellipseSize,
    std::map<int, math::Interpolation*> ellipseAngle, double pixelsPerMm, cv::Mat_<float> overlapMap,
    cv::Mat_<float>& maskSum, cv::Mat_<float>& blendSum);

// Paints the mask as a halftone of circular dots, one per square cell, origin at the mask's top left.
// linesPerMm is the requested ruling and comes back as the ruling used (whole-pixel cells). randomValue
// above 0 scales a reproducible random displacement of every dot.
void applyHalfetoning(const cv::Mat_<float>& mask, QPainter& painter, double maskPixelsPerMm,
    double painterUnitsPerMm, double& linesPerMm, float randomValue);

// Eight white circles at the corners and edge midpoints of the width × height rectangle around centre.
void drawPunchingMarks(QPainter& painter, QPoint centre, int width, int height, float radius);

// The name readable from the front and, mirrored about the image's vertical centre line, from the back.
void drawProjectorName(QPainter& painter, QSize imageSize, double x, double y, QString name);

namespace detail {
// The mask seen through the lens: filtered with one ellipse kernel per tile of a 10 × 10 grid, the
// ellipse taken at the tile's first pixel; the 200-pixel margin stays 0. Needs masks of 410 pixels or
// more in both directions and kernels reaching at most 200 pixels beyond their centre.
cv::Mat_<float> blurMaskByEllipses(cv::Mat_<float> mask, math::Interpolation* ellipseSize,
    math::Interpolation* ellipseAngle, double pixelsPerMm);
} // namespace detail

} // namespace OpticalBlends
