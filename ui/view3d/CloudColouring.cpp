/*
 * Colours points by projecting each into every usable camera picture and averaging the pixels
 * found, weighted by how central they lie. colourCloud overwrites the colour of each point with
 * the result of colour; a point no picture sees turns black. Points and camera transforms must
 * share one length unit.
 */
#include "ui/view3d/CloudColouring.h"

#include "ui/view3d/PointNT.h"

#include <algorithm>
#include <cmath>

namespace CloudColouring {

cv::Vec3b colour(const amath::Avec3<double>& p, const std::vector<cv::Mat>& images,
    const std::vector<amath::Ctransform3D>& camTransforms, const std::vector<cv::Mat>& projections)
{
    const std::size_t cameras = std::min({ images.size(), camTransforms.size(), projections.size() });
    double sum[3] = { 0, 0, 0 };
    double weights = 0;
    for (std::size_t i = 0; i < cameras; ++i) {
        const cv::Mat& image = images[i];
        const cv::Mat& k = projections[i];
        if (image.type() != CV_8UC3 || k.type() != CV_64FC1 || k.rows != 3 || k.cols != 3)
            continue;
        const amath::Avec3<double> q = camTransforms[i].applyInverse(p);
        // Depth runs along y, so points behind the camera are dropped here; the negated test also
        // drops NaN.
        if (!(q.y > 0))
            continue;
        // From x right, y forward, z up to the picture's x right, y down, z depth.
        const double column[3] = { q.x, -q.z, q.y };
        double w[3];
        for (int r = 0; r < 3; ++r)
            w[r] = k.at<double>(r, 0) * column[0] + k.at<double>(r, 1) * column[1]
                + k.at<double>(r, 2) * column[2];
        const double u = w[0] / w[2], v = w[1] / w[2];
        const double width = image.cols, height = image.rows;
        if (!(u >= 0 && u <= width && v >= 0 && v <= height))
            continue;
        // The weight is 1 at the centre, 0.75 a quarter of the width from one side and 0 on the
        // border. Dropping 0 also keeps u == width and v == height from reading past the picture.
        const double g = (2 - 2 * v / height) * (2 * v / height) * (2 * u / width) * (2 - 2 * u / width);
        if (!(g > 0))
            continue;
        // v grows downwards like the picture's rows.
        const cv::Vec3b& pixel = image.at<cv::Vec3b>(int(v), int(u));
        for (int c = 0; c < 3; ++c)
            sum[c] += g * pixel[c];
        weights += g;
    }
    if (!(weights > 0))
        return {};
    cv::Vec3b mean;
    // The tolerance keeps equal samples from truncating one below themselves.
    for (int c = 0; c < 3; ++c)
        mean[c] = cv::saturate_cast<uchar>(std::floor(sum[c] / weights + 1e-9));
    return mean;
}

void colourCloud(pcl::PointCloud<PointNT>& cloud, const std::vector<cv::Mat>& images,
    const std::vector<amath::Ctransform3D>& camTransforms, const std::vector<cv::Mat>& projections)
{
    for (PointNT& point : cloud) {
        const cv::Vec3b c
            = colour(amath::Avec3<double>(point.x, point.y, point.z), images, camTransforms, projections);
        // The pictures' channel order is blue, green, red.
        point.b = c[0];
        point.g = c[1];
        point.r = c[2];
    }
}

} // namespace CloudColouring
