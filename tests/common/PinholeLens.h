#pragma once

#include "core/camera/calCV.h"

#include <memory>

// The OpenCV intrinsics of a square-pixel pinhole with principal point (cx, cy) and its distortion.
calCV::TcalParam pinholeParams(double f, double cx, double cy, double k1 = 0.0, double k2 = 0.0,
    double k3 = 0.0, double p1 = 0.0, double p2 = 0.0, double confidence = 0.0);

// A 1920 × 1080 pinhole model (3 µm-class pitch) with OpenCV distortion, principal point (cx, cy).
std::shared_ptr<calCV> pinholeLens(
    double f, double cx, double cy, double k1 = 0.0, double k2 = 0.0, double p1 = 0.0, double p2 = 0.0);
