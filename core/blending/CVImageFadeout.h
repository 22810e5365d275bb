#pragma once

#include "Fadeout.h"

#include <opencv2/core.hpp>

// A fade read from an image, row 0 at the top, by nearest pixel without interpolation: column
// trunc(x * (cols - 1)) and row trunc(y * (rows - 1)), each clamped to the image. An empty image is
// neutral (1 everywhere). Stores nothing in XML.
class CVImageFadeout : public Fadeout
{
public:
    // Held as one float channel: other element types are converted without scaling, colour images
    // turned grey.
    explicit CVImageFadeout(const cv::Mat& image);

    double fadeAt(const amath::Avec2<double>& p) const override;

    cv::Mat_<float> image;
};
