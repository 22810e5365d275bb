#pragma once

#include "tests/common/StripeScene.h"

#include <QString>

#include <opencv2/core.hpp>

// The picture files an earlier capture left in its folders, rendered from the projector's patterns
// through a camera homography, so that a simulated capture replays them.
namespace capturefolders {

// The camera of these scenes: 1920 × 1080, the projector slightly turned, with blur and noise.
StripeCamera camera(unsigned seed);

// The dot capture of a 25 × 15 grid of radius 20 without margins on a 1920 × 1080 projector
// (DotScene's files).
bool writeDotCapture(const QString& folder, const StripeCamera& camera, bool withRings);

// "black.tif", "white.tif" and "Graycode%1_%2.tif" (with inverse also "Graycode%1Inv_%2.tif") of a
// stripe scan with the given line width and code type.
bool writeStripScan(
    const QString& folder, const StripeCamera& camera, int lineWidth, int codeType, bool withInverse);

} // namespace capturefolders
