#pragma once

#include "core/database/ProjectorData.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"
#include "core/geometry/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

// A 1920 x 1200 projector of focal length 1600 px with its principal point off the centre, at a known
// pose, and its 48 x 48 dots on a curved screen some 3 m in front of it: a seeded scene whose outliers
// are known. Header only, so the benchmarks share it.
struct DotField
{
    using Avec2i = amath::Avec2<int>;
    using Avec3d = amath::Avec3<double>;

    static constexpr int kColumns = 48;
    static constexpr int kRows = 48;
    static constexpr double kFocal = 1600.0;
    static constexpr double kCx = 990.0;
    static constexpr double kCy = 580.0;

    ProjectorData record;
    amath::Ctransform3D pose;
    std::vector<unsigned long> codes;
    std::vector<Avec3d> points;
    std::vector<double> residuals;
    std::vector<Avec2i> pixels;
    std::set<unsigned long> moved;

    // noise: the standard deviation (mm) of each coordinate; movedShare of the dots are shifted
    // sideways by `shift` dot spacings, half of them each way.
    DotField(double noise, double movedShare, double shift, unsigned seed = 7)
    {
        record.num = 3;
        record.name = "synthetic";
        record.res_x = 1920;
        record.res_y = 1200;
        pose.setPos(150.0, -3000.0, 250.0);
        pose.setHeading(10.0);
        pose.setPitch(-5.0);
        pose.setBank(2.0);
        std::mt19937 generator(seed);
        std::normal_distribution<double> jitter(0.0, noise);
        for (int row = 0; row < kRows; ++row)
            for (int column = 0; column < kColumns; ++column) {
                const Avec2i pixel(20 + 40 * column, 12 + 25 * row);
                // Depth along the optical axis, bent like a cylinder.
                const double depth = 3000.0 + 400.0 * std::sin(math::kPi * pixel.x / 1920.0);
                const Avec3d local((pixel.x - kCx) / kFocal, 1.0, (kCy - pixel.y) / kFocal);
                Avec3d point = pose.apply(local * depth);
                point += Avec3d(jitter(generator), jitter(generator), jitter(generator));
                codes.push_back(1000000ul + 1000ul * unsigned(row) + unsigned(column));
                points.push_back(point);
                residuals.push_back(0.001 * double(codes.size()));
                pixels.push_back(pixel);
                // One dot spacing (40 px) at this depth, in mm.
                spacing.push_back(40.0 / kFocal * depth);
            }
        std::vector<std::size_t> order(codes.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), generator);
        const std::size_t count = std::size_t(std::lround(movedShare * double(codes.size())));
        for (std::size_t j = 0; j < count; ++j)
            moveSideways(order[j], (j % 2 ? 1.0 : -1.0) * shift);
    }
    void moveSideways(std::size_t i, double spacings)
    {
        const Avec3d across = pose.applyToDirection(Avec3d(1.0, 0.0, 0.0));
        points[i] += across * (spacings * spacing[i]);
        moved.insert(codes[i]);
    }
    std::size_t index(unsigned long code) const
    {
        return std::size_t(std::find(codes.begin(), codes.end(), code) - codes.begin());
    }
    std::vector<double> spacing;
};
