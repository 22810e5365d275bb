#pragma once

#include "core/structuredlight/DotCell.h"
#include "core/structuredlight/Matrix.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pcl {
struct PointXY;
template <typename PointT> class PointCloud;
} // namespace pcl

// The stripe scanner of one projector: Gray-code bit planes per axis (0 rows, 1 columns), the captured
// frames, the decoded index maps and the organised cloud of band cells they reduce to. Index maps hold
// the decoded band + 1 in 16 bits, 0 where a camera pixel did not decode.
class GraycodeStripes
{
public:
    using Run = std::pair<uint16_t, uint16_t>; // start, length in projector pixels
    using Cloud = pcl::PointCloud<pcl::PointXY>;

    GraycodeStripes();
    ~GraycodeStripes();
    GraycodeStripes(const GraycodeStripes&) = delete;
    GraycodeStripes& operator=(const GraycodeStripes&) = delete;

    // resolution: (projector height, projector width). Resizes the cloud, every point NaN.
    void setParameter(std::pair<int, int> resolution, int lineWidth, int codeType);
    static std::vector<bool> graycodeVector(int length, int plane);
    static std::vector<bool> graycodeVector_XOR04(int length, int plane, int usedBits);
    static std::vector<Run> drawInstructionFromVector(const std::vector<bool>& plane);
    // count: (columns, rows). Throws "row and column not null" for a zero count.
    void buildProjection(cv::Vec2i count);

    // Both decoders split every direction into row bands on the global pool; the maps do not depend
    // on the thread count. An empty mask allows every pixel. Frames of another size than whiteImage
    // throw a text.
    void decode(int threshold, cv::Mat& mask);
    void decode_XOR04(int threshold, cv::Mat& mask);
    // Replaces each index map by its 3 × 3 median.
    void medianFilterIndexMaps();
    void evaluateIndexMaps();
    void downsample2GrayCodeMatrix();
    void maskPoints(cv::Mat mask);
    void clearCodeImages();

    std::pair<int, int> resolution { 0, 0 };
    int bits[2] = { 0, 0 };
    unsigned int usedBits[2] = { 0, 0 };
    int codeType = 0;
    std::unique_ptr<Matrix<DotCell>> grid;
    cv::Mat whiteImage; // white minus black: the per-pixel contrast
    cv::Mat blackImage;
    cv::Mat resultImage;
    std::vector<std::vector<cv::Mat>> stripeImages; // [direction][plane − 1], black subtracted
    std::vector<std::vector<cv::Mat>> inverseImages;
    std::vector<cv::Mat> indexMaps; // [0] row codes, [1] column codes
    std::shared_ptr<Cloud> correspondences;

private:
    void decodeDirections(int threshold, const cv::Mat& mask, bool xor04);
    // Projector pixels per band code along an axis (0 rows, 1 columns).
    int pixelsPerCode(int axis) const;
};
