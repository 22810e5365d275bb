#pragma once

#include "core/geometry/CMesh.h"
#include "ui/view3d/PointNT.h"

#include <Eigen/Geometry>

#include <cmath>
#include <random>
#include <vector>

// A scan with a known answer for the registrations: a 4 x 4 m bowl (mm, z up) carrying 25 Gaussian bumps
// of seeded heights and widths, sampled at random with 0.5 mm noise and the surface's own normals, and a
// second sampling of its middle moved by a known rigid transform.
namespace bumpscene {

struct Bump
{
    double x, y, height, sigma;
};

class Surface
{
public:
    explicit Surface(unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(-250, 250), height(50, 200), sigma(100, 250);
        for (int row = 0; row < 5; ++row) {
            for (int column = 0; column < 5; ++column) {
                const double h = height(random), s = sigma(random);
                bumps.push_back(
                    { -1600 + 800 * column + jitter(random), -1600 + 800 * row + jitter(random), h, s });
            }
        }
    }

    // Height and gradient at (x, y).
    double z(double x, double y, double* dx = nullptr, double* dy = nullptr) const
    {
        constexpr double kCurvatureRadius = 8000;
        double value = (x * x + y * y) / (2 * kCurvatureRadius);
        double gx = x / kCurvatureRadius, gy = y / kCurvatureRadius;
        for (const Bump& b : bumps) {
            const double u = x - b.x, v = y - b.y;
            const double e = b.height * std::exp(-(u * u + v * v) / (2 * b.sigma * b.sigma));
            value += e;
            gx -= e * u / (b.sigma * b.sigma);
            gy -= e * v / (b.sigma * b.sigma);
        }
        if (dx)
            *dx = gx;
        if (dy)
            *dy = gy;
        return value;
    }

    PointNT point(double x, double y) const
    {
        double gx = 0, gy = 0;
        PointNT p;
        p.x = float(x);
        p.y = float(y);
        p.z = float(z(x, y, &gx, &gy));
        const Eigen::Vector3d n = Eigen::Vector3d(-gx, -gy, 1).normalized();
        p.normal_x = float(n.x());
        p.normal_y = float(n.y());
        p.normal_z = float(n.z());
        return p;
    }

    // `count` points spread at random over the square of the given side, centred on the bowl's axis.
    PointCloudT sample(int count, double side, unsigned seed, double noise = 0.5) const
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> along(-side / 2, side / 2);
        std::normal_distribution<double> offset(0, noise);
        PointCloudT cloud;
        for (int i = 0; i < count; ++i) {
            const double x = along(random), y = along(random);
            PointNT p = point(x, y);
            p.x += float(offset(random));
            p.y += float(offset(random));
            p.z += float(offset(random));
            cloud.push_back(p);
        }
        return cloud;
    }

    // A regular grid of triangles over the square, with vertex normals.
    math::CMesh mesh(double side, int cells) const
    {
        math::CMesh result;
        const double step = side / cells;
        for (int j = 0; j <= cells; ++j) {
            for (int i = 0; i <= cells; ++i) {
                const PointNT p = point(-side / 2 + i * step, -side / 2 + j * step);
                result.coords.push_back({ p.x, p.y, p.z });
                result.normals.push_back({ p.normal_x, p.normal_y, p.normal_z });
            }
        }
        for (int j = 0; j < cells; ++j) {
            for (int i = 0; i < cells; ++i) {
                const long a = j * (cells + 1) + i, b = a + 1, c = a + cells + 1, d = c + 1;
                result.indices.insert(result.indices.end(), { a, b, d, a, d, c });
            }
        }
        return result;
    }

private:
    std::vector<Bump> bumps;
};

// 15 degrees about a tilted axis and (250, -180, 120) mm.
inline Eigen::Matrix4d displacement()
{
    Eigen::Affine3d move = Eigen::Translation3d(250, -180, 120)
        * Eigen::AngleAxisd(15.0 / 180.0 * M_PI, Eigen::Vector3d(0.3, -0.4, 1).normalized());
    return move.matrix();
}

} // namespace bumpscene
