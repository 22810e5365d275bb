#pragma once

#include "core/structuredlight/DotCell.h"
#include "core/structuredlight/Matrix.h"

#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CalibratedCamera;

// The coded dot grid of one projector: where its dots are, which camera dots decode to which grid dot
// through the captured Gray-code dot images, and the filters that clean that assignment.
class Cgraycode
{
public:
    Cgraycode() = default;

    // size: projector width and height; leftTop / rightBottom: paddings (x, y); count: columns, rows.
    // Throws "row and column not null" for a zero count, keeping the previous grid.
    void buildProjektion(
        cv::Vec2i const& size, cv::Vec2i leftTop, cv::Vec2i rightBottom, int radius, cv::Vec2i count);
    // Appends every decodable point to its cell; assignments gets (point index, row, column) each.
    // False when points are given but no code image is stored. Code or reference images of another
    // size than code image 0 throw a text; a missing code image throws std::out_of_range.
    bool sort(std::vector<cv::Vec2d> const& points, std::vector<cv::Vec3i>& assignments);
    void makePointsUnique();
    double calculateMeanDistances();
    void SORfilter(double factor);
    // isConfidence answers whether the camera model trusts a camera pixel (x, y).
    void confidenceFilter(const std::function<bool(double, double)>& isConfidence);
    // The same with the camera's model; no camera or no model changes nothing.
    void confidenceFilter(CalibratedCamera* camera);
    int countValidPoints(bool useOutlierFlag, bool useConfidenceFlag) const;
    void maskPoints(cv::Mat mask);

    uint16_t columns = 0;
    int16_t rows = 0;
    double meanOfMeanDistances = 0.0;
    double deviation = 0.0;
    int32_t columnBits = 0, rowBits = 0;
    std::unique_ptr<Matrix<DotCell>> grid;
    int16_t radius = 0; // dot radius + 2
    bool gridReady = false;
    // Keys 0 … columnBits − 1 the column bits, then columnBits + k row bit k.
    std::map<int, cv::Mat> codeImages;
    cv::Mat referenceImage; // per-pixel decision level of the code images

private:
    // Mean distance from p to the first points of the measured neighbours of (row, column) that pass
    // the test; NaN when none does.
    double meanNeighbourDistance(
        int row, int column, const cv::Vec2d& p, const std::function<bool(const DotCell&)>& counts) const;
};
