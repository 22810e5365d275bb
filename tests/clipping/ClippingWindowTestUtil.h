#pragma once

#include "ui/clipping/widgets/ClippingEditorWindow.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The program's flavour for the length of a scope.
struct ScopedFlavour
{
    explicit ScopedFlavour(ClippingEditorWindow::Flavour flavour)
        : previous(ClippingEditorWindow::flavour())
    {
        ClippingEditorWindow::setFlavour(flavour);
    }
    ~ScopedFlavour() { ClippingEditorWindow::setFlavour(previous); }
    ClippingEditorWindow::Flavour previous;
};

// What a RecordingProjector of that size writes down for the cross-hair at pixel (x, y).
inline std::vector<std::string> crossHairCalls(int x, int y, int width, int height)
{
    return { "clearL1",
        "drawLineRGBL1 " + std::to_string(x) + " 0 " + std::to_string(x) + " " + std::to_string(height)
            + " 255 128 0",
        "drawLineRGBL1 0 " + std::to_string(y) + " " + std::to_string(width) + " " + std::to_string(y)
            + " 255 128 0",
        "bufferSwapRequestL1" };
}

// A mask holding the tests' 300 x 200 rectangle centred on (250, 400) of the square shape space: 0 inside
// and 1 outside, but for the pixels the edges cross and one pixel beside them.
inline ::testing::AssertionResult holdsTheTestRectangle(const cv::Mat& mask)
{
    const int w = mask.cols, h = mask.rows;
    const int left = int(0.1 * w), right = int(0.4 * w), top = int(0.3 * h), bottom = int(0.5 * h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const bool inside = c > left + 1 && c < right - 1 && r > top + 1 && r < bottom - 1;
            const bool outside = c < left - 1 || c > right + 1 || r < top - 1 || r > bottom + 1;
            const float value = mask.at<cv::Vec3f>(r, c)[1];
            if ((inside && value != 0.0f) || (outside && value != 1.0f))
                return ::testing::AssertionFailure() << "value " << value << " at " << r << ", " << c;
        }
    return ::testing::AssertionSuccess();
}
