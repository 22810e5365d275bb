#pragma once

#include <opencv2/core/mat.hpp>

// The camera pictures of one dot capture. The matrices share pixels with the caller's; detection
// copies before it changes anything.
struct detectionImages
{
    cv::Mat mask; // 8-bit, non-zero where detection may look; empty for everywhere
    cv::Mat black; // projector black
    cv::Mat points; // all dots lit
    cv::Mat rings; // all dots as rings; empty unless the calibration mode is "Concentric Circles"
    bool captured = false; // carried for the capture; detection does not read it
};
