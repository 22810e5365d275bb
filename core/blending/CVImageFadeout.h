#pragma once

#include "Fadeout.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cmath>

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
    // The column (row) of a position over size pixels.
    static int pixelIndex(double position, int size);

    cv::Mat_<float> image;
};

// The fade of a cols x rows image of which only the pixels inside rect are held, read as
// CVImageFadeout reads the whole image. A read outside rect gives 1; within the closed support
// rectangle (normalised left, top, right, bottom; the owner multiplies by a fade of 0 outside it) it
// is also remembered, so the owner can tell whether the window held every pixel that mattered.
class WindowedImageFadeout : public Fadeout
{
public:
    WindowedImageFadeout(cv::Mat_<float> window, const cv::Rect& rect, int cols, int rows,
        const cv::Vec4d& support = cv::Vec4d(-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL));

    double fadeAt(const amath::Avec2<double>& p) const override;
    bool missed() const { return outside.load(std::memory_order_relaxed); }

private:
    cv::Mat_<float> window;
    cv::Rect rect;
    int cols;
    int rows;
    cv::Vec4d support;
    mutable std::atomic<bool> outside { false };
};
