#include "core/geometry/MappingData.h"
#include "core/geometry/MathConstants.h"

#include "core/geometry/Ctransform2D.h"
#include "core/geometry/GrahamScanConvexHull.h"
#include "core/geometry/Interpolation.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using math::kPi;
// Samples this close to the projector's (0, 0) corner tell which rectangle corner comes first.
constexpr double kAnchorExtent = 0.15;

struct RotatedRect
{
    amath::Avec2<double> centre;
    amath::Avec2<double> size; // scaled
    double theta = 0.0; // radians
    std::vector<amath::Avec2<double>> corners;
};

// Steps shared by the record's rotated mode and minBoundRect_AspectRatio. OpenCV decides the angle
// and which side is the width; it gets the hull in single precision.
RotatedRect scaledMinAreaRect(const std::vector<amath::Avec2<double>>& points, double scale)
{
    RotatedRect r;
    std::vector<amath::Avec2<double>> hull;
    GrahamScanConvexHull()(points, hull);
    if (hull.empty()) {
        // Nothing to enclose: the unit square, as the axis-parallel mode gives for no points.
        r.centre = amath::Avec2<double>(0.5, 0.5);
        r.size = amath::Avec2<double>(scale, scale);
    } else {
        std::vector<cv::Point2f> pts;
        pts.reserve(hull.size());
        for (const auto& p : hull)
            pts.emplace_back(float(p.x), float(p.y));
        const cv::RotatedRect box = cv::minAreaRect(pts);
        r.centre = amath::Avec2<double>(box.center.x, box.center.y);
        r.size = amath::Avec2<double>(double(box.size.width) * scale, double(box.size.height) * scale);
        r.theta = math::degToRad(box.angle);
    }
    const double w = r.size.x / 2.0, h = r.size.y / 2.0;
    const double c = std::cos(r.theta), s = std::sin(r.theta);
    const amath::Avec2<double> local[5] = { { -w, -h }, { w, -h }, { w, h }, { -w, h }, { -w, -h } };
    r.corners.clear();
    for (const auto& p : local)
        r.corners.emplace_back(p.x * c - p.y * s + r.centre.x, p.x * s + p.y * c + r.centre.y);
    return r;
}

// New corners = old corners 1, 2, 3, 4, 1: the rectangle seen a quarter turn further.
void turnCorners(std::vector<amath::Avec2<double>>& corners)
{
    std::rotate(corners.begin(), corners.begin() + 1, corners.begin() + 4);
    corners[4] = corners[0];
}
} // namespace

MappingData::MappingData() = default;

MappingData::MappingData(int projector_, std::vector<amath::Avec2<double>> positions_,
    std::vector<amath::Avec2<double>> images_, std::shared_ptr<const math::Interpolation> projToImage_,
    std::shared_ptr<const math::Interpolation> imageToProj_, int gridColumns_, int gridRows_,
    int resolutionX_, int resolutionY_, float scale, int mode)
    : projector(projector_)
    , gridColumns(gridColumns_)
    , gridRows(gridRows_)
    , resolutionX(resolutionX_)
    , resolutionY(resolutionY_)
    , boundingBoxScale(scale)
    , boundingBoxMode(mode)
    , positions(std::move(positions_))
    , images(std::move(images_))
    , projToImage(std::move(projToImage_))
    , imageToProj(std::move(imageToProj_))
{
    if (boundingBoxMode == 0)
        computeAxisParallelRect();
    else
        computeRotatedRect();
}

void MappingData::computeAxisParallelRect()
{
    double minX = 0.0, maxX = 1.0, minY = 0.0, maxY = 1.0;
    if (!images.empty()) {
        minX = minY = std::numeric_limits<double>::max();
        maxX = maxY = std::numeric_limits<double>::lowest();
        for (const auto& p : images) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const double s = double(boundingBoxScale);
    const double cx = (minX + maxX) / 2.0, cy = (minY + maxY) / 2.0;
    const double left = std::max(0.0, cx - (maxX - minX) / 2.0 * s);
    const double right = std::min(1.0, cx + (maxX - minX) / 2.0 * s);
    const double bottom = std::max(0.0, cy - (maxY - minY) / 2.0 * s);
    const double top = std::min(1.0, cy + (maxY - minY) / 2.0 * s);
    centreX = (left + right) / 2.0;
    centreY = (bottom + top) / 2.0;
    width = right - left;
    height = top - bottom;
    angle = 0.0;
    corners = { { left, bottom }, { right, bottom }, { right, top }, { left, top }, { left, bottom } };
}

void MappingData::computeRotatedRect()
{
    RotatedRect r = scaledMinAreaRect(images, double(boundingBoxScale));

    std::vector<amath::Avec2<double>> anchors;
    const size_t n = std::min(positions.size(), images.size());
    for (size_t i = 0; i < n; ++i)
        if (positions[i].x < kAnchorExtent && positions[i].y < kAnchorExtent)
            anchors.push_back(images[i]);
    int first = 0;
    double best = std::numeric_limits<double>::max();
    for (int k = 0; k < 4 && !anchors.empty(); ++k) {
        double sum = 0.0;
        for (const auto& a : anchors)
            sum += (a - r.corners[size_t(k)]).length();
        if (sum < best) {
            best = sum;
            first = k;
        }
    }
    for (int turn = 0; turn < first; ++turn) {
        turnCorners(r.corners);
        std::swap(r.size.x, r.size.y);
        r.theta += kPi / 2.0;
    }

    centreX = r.centre.x;
    centreY = r.centre.y;
    width = r.size.x;
    height = r.size.y;
    angle = math::radToDeg(r.theta);
    corners = std::move(r.corners);
}

void MappingData::setBoundingRect(amath::Avec2<double> centre, amath::Avec2<double> size, double angle_)
{
    centreX = centre.x;
    centreY = centre.y;
    width = size.x;
    height = size.y;
    angle = angle_;

    amath::Ctransform2D t;
    t.setPos(centre);
    t.setPivot(size.x / 2.0, size.y / 2.0);
    t.setScale(1.0, 1.0);
    t.setRot(angle_);
    const amath::Avec2<double> local[5]
        = { { 0.0, 0.0 }, { size.x, 0.0 }, { size.x, size.y }, { 0.0, size.y }, { 0.0, 0.0 } };
    corners.clear();
    for (const auto& p : local)
        corners.push_back(t.apply(p));
}

void MappingData::minBoundRect_AspectRatio(const std::vector<amath::Avec2<double>>& points,
    std::vector<double>& cornersX, std::vector<double>& cornersY, double& angle, amath::Avec2<double>& centre,
    amath::Avec2<double>& size, double scale, double aspect)
{
    RotatedRect r = scaledMinAreaRect(points, scale);
    const double ratio = r.size.y / r.size.x;
    if ((aspect > 1.0 && ratio < 1.0) || (aspect < 1.0 && ratio > 1.0)) {
        turnCorners(r.corners);
        std::swap(r.size.x, r.size.y);
        r.theta += kPi / 2.0;
    }
    cornersX.resize(5);
    cornersY.resize(5);
    for (size_t i = 0; i < 5; ++i) {
        cornersX[i] = r.corners[i].x;
        cornersY[i] = r.corners[i].y;
    }
    angle = r.theta;
    centre = r.centre;
    size = r.size;
}
