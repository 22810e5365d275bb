#include "core/geometry/WarpingGenerator.h"

#include "core/geometry/Ctransform2D.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/ParallelFor.h"

#include <QThreadPool>

#include <algorithm>

namespace {
double spacing(double from, double to, int count)
{
    return count > 1 ? (to - from) / double(count - 1) : 0.0;
}

amath::Avec2<double> applyAffine(const Eigen::Matrix4d& m, const amath::Avec2<double>& p)
{
    return amath::Avec2<double>(
        m(0, 0) * p.x + m(0, 1) * p.y + m(0, 3), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 3));
}

amath::Ctransform2D cutTransform(amath::Avec2<double> centre, double angle, amath::Avec2<double> size)
{
    amath::Ctransform2D t;
    t.setPos(centre);
    t.setPivot(0.5, 0.5);
    t.setScale(size);
    t.setRot(angle);
    return t;
}
} // namespace

void WarpingGenerator::evaluateParallel(
    const math::Interpolation* function, std::vector<amath::Avec2<double>>& points, size_t begin, size_t end)
{
    if (end <= begin)
        return;
    const size_t count = end - begin;
    const size_t threads = size_t(std::max(1, QThreadPool::globalInstance()->maxThreadCount()));
    // Enough chunks to balance uneven cost, few enough that tiny grids stay on this thread.
    const size_t chunk = std::max<size_t>(512, count / (threads * 16) + 1);
    if (count <= chunk || threads == 1) {
        for (size_t i = begin; i < end; ++i)
            points[i] = function->perform_ptn(points[i]);
        return;
    }
    amath::Avec2<double>* data = points.data();
    math::ParallelFor::run((count + chunk - 1) / chunk, [function, data, begin, end, chunk](size_t k) {
        const size_t first = begin + k * chunk, last = std::min(end, first + chunk);
        for (size_t i = first; i < last; ++i)
            data[i] = function->perform_ptn(data[i]);
    });
}

amath::Avec2<int> WarpingGenerator::generateUVWarpingBasic(int columns, int rows, int border,
    const math::Interpolation* function, std::vector<amath::Avec2<double>>& positions,
    std::vector<amath::Avec2<double>>& images, amath::Avec2<double> min, amath::Avec2<double> max)
{
    const int C = columns + 2 * border;
    const int R = rows + 2 * border;
    const amath::Avec2<int> size(C, R);
    if (C <= 0 || R <= 0)
        return size;

    const size_t count = size_t(C) * size_t(R);
    positions.reserve(positions.size() + count);
    images.reserve(images.size() + count);
    const double dx = spacing(min.x, max.x, columns);
    const double dy = spacing(min.y, max.y, rows);
    const size_t first = images.size();
    for (int m = 0; m < R; ++m) {
        const double y = min.y + double(m - border) * dy;
        for (int i = 0; i < C; ++i) {
            const amath::Avec2<double> p(min.x + double(i - border) * dx, y);
            positions.push_back(p);
            images.push_back(p);
        }
    }
    evaluateParallel(function, images, first, images.size());
    return size;
}

void WarpingGenerator::generateUVWarpingCutted(int columns, int rows, amath::Avec2<double> centre,
    double angle, amath::Avec2<double> size, const math::Interpolation* function,
    std::vector<amath::Avec2<double>>& positions, std::vector<amath::Avec2<double>>& images,
    amath::Avec2<double> min, amath::Avec2<double> max)
{
    generateUVWarpingBasic(columns, rows, 0, function, positions, images, min, max);
    const Eigen::Matrix4d inverse = cutTransform(centre, angle, size).getInverseMatrix();
    for (auto& p : images)
        p = applyAffine(inverse, p);
}

amath::Avec2<int> WarpingGenerator::generateUVWarpingBasic(int columns, int rows, int border,
    const math::Interpolation* function, std::vector<amath::Avec2<double>>& images, amath::Avec2<double> min,
    amath::Avec2<double> max)
{
    const int C = columns + 2 * border;
    const int R = rows + 2 * border;
    const amath::Avec2<int> size(C, R);
    if (C <= 0 || R <= 0)
        return size;
    images.reserve(images.size() + size_t(C) * size_t(R));
    const double dx = spacing(min.x, max.x, columns);
    const double dy = spacing(min.y, max.y, rows);
    const size_t first = images.size();
    for (int m = 0; m < R; ++m) {
        const double y = min.y + double(m - border) * dy;
        for (int i = 0; i < C; ++i)
            images.emplace_back(min.x + double(i - border) * dx, y);
    }
    evaluateParallel(function, images, first, images.size());
    return size;
}

void WarpingGenerator::generateUVWarpingCutted(int columns, int rows, amath::Avec2<double> centre,
    double angle, amath::Avec2<double> size, const math::Interpolation* function,
    std::vector<amath::Avec2<double>>& images, amath::Avec2<double> min, amath::Avec2<double> max)
{
    if (columns > 0 && rows > 0)
        images.reserve(images.size() + size_t(columns) * size_t(rows));
    generateUVWarpingBasic(columns, rows, 0, function, images, min, max);
    const Eigen::Matrix4d inverse = cutTransform(centre, angle, size).getInverseMatrix();
    for (auto& p : images)
        p = applyAffine(inverse, p);
}

void WarpingGenerator::generateVertexWarpingCutted(int columns, int rows, amath::Avec2<double> centre,
    double angle, amath::Avec2<double> size, const math::Interpolation* function,
    std::vector<amath::Avec2<double>>& vertices, std::vector<amath::Avec2<double>>& gridCoordinates,
    amath::Avec2<double> divisor)
{
    if (columns <= 0 || rows <= 0)
        return;
    const size_t count = size_t(columns) * size_t(rows);
    vertices.reserve(vertices.size() + count);
    gridCoordinates.reserve(gridCoordinates.size() + count);
    const double dx = spacing(0.0, 1.0, columns);
    const double dy = spacing(0.0, 1.0, rows);
    const Eigen::Matrix4d placement = cutTransform(centre, angle, size).getMatrix();
    const size_t first = vertices.size();
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const amath::Avec2<double> g(double(j) * dx, double(i) * dy);
            gridCoordinates.push_back(g);
            const amath::Avec2<double> v = applyAffine(placement, g);
            vertices.emplace_back(v.x / divisor.x, v.y / divisor.y);
        }
    evaluateParallel(function, vertices, first, vertices.size());
}
