#pragma once

#include "ui/view3d/PointNT.h"

#include <cmath>
#include <random>
#include <vector>

// Scenes with a known answer for the cleaning and meshing tests.
namespace cleaningScenes {

inline PointNT point(float x, float y, float z)
{
    PointNT p;
    p.x = x;
    p.y = y;
    p.z = z;
    return p;
}

// The indices of the set bits, ascending.
inline std::vector<std::size_t> marked(const std::vector<bool>& bits)
{
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            indices.push_back(i);
    }
    return indices;
}

// Points on a sphere with outward unit normals (a Fibonacci lattice).
inline std::vector<PointNT> sphere(
    int count, float radius, const Eigen::Vector3f& centre = Eigen::Vector3f::Zero())
{
    std::vector<PointNT> points;
    const double golden = M_PI * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        const Eigen::Vector3f n(float(r * std::cos(golden * i)), float(r * std::sin(golden * i)), float(z));
        PointNT p;
        p.getVector3fMap() = centre + radius * n;
        p.getNormalVector3fMap() = n;
        points.push_back(p);
    }
    return points;
}

// A jittered 10 mm grid of side × side points in the plane z = 0 around the origin, coloured and with
// intensities.
inline std::vector<PointNT> flatPatch(int side, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-3.0f, 3.0f);
    std::vector<PointNT> points;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            PointNT p = point(
                (i - side / 2) * 10.0f + jitter(random), (j - side / 2) * 10.0f + jitter(random), 0.0f);
            p.r = 10;
            p.g = 20;
            p.b = 30;
            p.intensity = 0.25f;
            points.push_back(p);
        }
    }
    return points;
}

inline PointCloudT cloudOf(const std::vector<PointNT>& points)
{
    PointCloudT cloud;
    for (const PointNT& p : points)
        cloud.push_back(p);
    return cloud;
}

} // namespace cleaningScenes
