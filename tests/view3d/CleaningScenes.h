#pragma once

#include "tests/view3d/CloudPoints.h"
#include "ui/view3d/PointNT.h"

#include <Eigen/Core>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

// Scenes with a known answer for the cleaning and meshing tests.
namespace cleaningScenes {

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

// `perBox` points in each box of cubes of edge `leaf` (a box is its lowest and highest cube index per axis),
// each in a random cube of the box and never near its faces, so float and double agree on the cube.
inline std::vector<PointNT> inCubes(const std::vector<std::pair<Eigen::Vector3i, Eigen::Vector3i>>& boxes,
    int perBox, float leaf, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> within(0.05f * leaf, 0.95f * leaf);
    std::vector<PointNT> points;
    for (const auto& box : boxes) {
        for (int i = 0; i < perBox; ++i) {
            float c[3];
            for (int a = 0; a < 3; ++a)
                c[a] = leaf * float(std::uniform_int_distribution<int>(box.first[a], box.second[a])(random))
                    + within(random);
            PointNT p = point(c[0], c[1], c[2]);
            p.intensity = within(random);
            points.push_back(p);
        }
    }
    return points;
}

// Two dense 2 m floor patches at opposite corners of a 30 × 20 × 8 m box: more 10 mm cubes than one
// grid of the point library can number.
inline std::vector<PointNT> farCornerPatches(int perPatch, unsigned seed)
{
    return inCubes({ { { 0, 0, 0 }, { 199, 199, 0 } }, { { 2800, 1800, 799 }, { 2999, 1999, 799 } } },
        perPatch, 10.0f, seed);
}

using ::cloudOf;

} // namespace cleaningScenes
