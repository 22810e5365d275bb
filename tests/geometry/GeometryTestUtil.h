#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <opencv2/core/types.hpp>

#include <functional>
#include <vector>

// A projector's sample grid and where it lands: a turned, scaled quad with a slight bulge.
struct Projection
{
    std::vector<amath::Avec2<double>> positions;
    std::vector<amath::Avec2<double>> images;
    amath::Avec2<double> originImage;
};

// The grid of columns × rows samples over the unit square, row by row, turned by degrees about (0.5, 0.5).
Projection projection(double degrees, int columns = 40, int rows = 25);

// count points drawn uniformly from [lo, hi)², reproducible for a seed.
std::vector<amath::Avec2<double>> scattered(int count, unsigned seed, double lo = 0.0, double hi = 1.0);

// Single-precision copies of the points, for the OpenCV peers.
std::vector<cv::Point2f> toCv(const std::vector<amath::Avec2<double>>& pts);

// Whether each corner of want has a corner of got within tol, and the other way round.
bool sameCornerSet(
    const std::vector<amath::Avec2<double>>& got, const std::vector<amath::Avec2<double>>& want, double tol);

// Shrinks the global pool to threads threads and runs work(0) .. work(threads - 1) on all of them at
// once, so that nothing else of the pool can start; whether all finished within the time. The pool's
// size is restored, which frees a stuck run, before this returns.
bool finishesOnAFullPool(const std::function<void(int)>& work, int threads = 1, int seconds = 20);

// Component-wise EXPECT_NEAR; what names the case in the failure message.
void expectNear(
    const amath::Avec2<double>& got, const amath::Avec2<double>& want, double tol, const char* what = "");
void expectNear(const amath::Avec3<double>& got, const amath::Avec3<double>& want, double tol = 1e-12);
