#include "core/geometry/Ctriang.h"

#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "platform/delaunay/Delaunator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

using amath::Avec3;
using amath::Svec3;

namespace {

double distance(double ax, double ay, double az, double bx, double by, double bz)
{
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by) + (az - bz) * (az - bz));
}

double edge01(const Triangle& t)
{
    return distance(t.p0x, t.p0y, t.p0z, t.p1x, t.p1y, t.p1z);
}
double edge02(const Triangle& t)
{
    return distance(t.p0x, t.p0y, t.p0z, t.p2x, t.p2y, t.p2z);
}
double edge12(const Triangle& t)
{
    return distance(t.p1x, t.p1y, t.p1z, t.p2x, t.p2y, t.p2z);
}

} // namespace

bool Ctriang::triangulateProjectorMesh(int projector, std::vector<unsigned long> codes,
    std::vector<Avec3<double>> points, std::vector<Svec3<unsigned long>>& codeTriples,
    std::vector<Triangle>& triangles)
{
    if (codes.size() < 3) {
        qCInfo(lcGeometry) << "Projector " << projector << " triangulation failed: too few points";
        return false;
    }
    std::vector<double> positions;
    positions.reserve(codes.size() * 2);
    for (unsigned long code : codes) {
        int x = 0, y = 0;
        try {
            decodeMarker(projector, code, x, y);
        } catch (const std::logic_error&) {
            // Shorter than the projector's prefix, nothing after it, or a row or column beyond int:
            // codes from a damaged database, which must not take the caller down.
            qCWarning(lcGeometry) << "Projector " << projector << " triangulation failed: code" << code
                                  << "is no point code of this projector";
            return false;
        }
        positions.push_back(double(x));
        positions.push_back(double(y));
    }
    return triangulatePositions(projector, positions, codes, points, codeTriples, triangles);
}

bool Ctriang::triangulatePositions(int projector, const std::vector<double>& positions,
    const std::vector<unsigned long>& codes, const std::vector<Avec3<double>>& points,
    std::vector<Svec3<unsigned long>>& codeTriples, std::vector<Triangle>& triangles)
{
    if (codes.size() < 3) {
        qCInfo(lcGeometry) << "Projector " << projector << " triangulation failed: too few points";
        return false;
    }
    if (points.size() != codes.size() || positions.size() != 2 * codes.size()) {
        qCWarning(lcGeometry) << "Projector " << projector
                              << " triangulation failed: codes and points differ in number";
        return false;
    }
    const delaunator::Delaunator d(positions);
    if (!d.valid()) {
        // The caller goes on with the next projector; nothing was added.
        qCWarning(lcGeometry) << "Projector " << projector << " triangulation failed:" << d.error().c_str();
        return false;
    }
    codeTriples.reserve(codeTriples.size() + d.triangles.size() / 3);
    triangles.reserve(triangles.size() + d.triangles.size() / 3);
    for (std::size_t t = 0; t + 2 < d.triangles.size(); t += 3) {
        const std::size_t i0 = d.triangles[t], i1 = d.triangles[t + 1], i2 = d.triangles[t + 2];
        Triangle tri;
        tri.p0x = points[i0].x, tri.p0y = points[i0].y, tri.p0z = points[i0].z;
        tri.p1x = points[i1].x, tri.p1y = points[i1].y, tri.p1z = points[i1].z;
        tri.p2x = points[i2].x, tri.p2y = points[i2].y, tri.p2z = points[i2].z;
        triangles.push_back(tri);
        codeTriples.emplace_back(codes[i0], codes[i1], codes[i2]);
    }
    return true;
}

void Ctriang::filterMesh(std::vector<Svec3<unsigned long>>& codeTriples, std::vector<Triangle>& triangles,
    int iterations, double factor)
{
    for (int it = 0; it < iterations; ++it) {
        if (triangles.empty()) {
            codeTriples.clear();
            return;
        }
        double sum01 = 0, sum02 = 0, sum12 = 0;
        for (const Triangle& t : triangles) {
            sum01 += edge01(t);
            sum02 += edge02(t);
            sum12 += edge12(t);
        }
        const double n = double(triangles.size());
        const double threshold = factor * std::max({ sum01 / n, sum02 / n, sum12 / n });

        std::vector<Triangle> keptTriangles;
        std::vector<Svec3<unsigned long>> keptTriples;
        keptTriangles.reserve(triangles.size());
        keptTriples.reserve(codeTriples.size());
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const Triangle& t = triangles[i];
            if (edge01(t) > threshold || edge02(t) > threshold || edge12(t) > threshold)
                continue;
            keptTriangles.push_back(t);
            if (i < codeTriples.size())
                keptTriples.push_back(codeTriples[i]);
        }
        triangles.swap(keptTriangles);
        codeTriples.swap(keptTriples);
    }
}

bool Ctriang::isectTriangelRayFront(
    const cv::Vec3d& o, const cv::Vec3d& d, const Triangle& triangle, cv::Vec3d& hit, double& angle)
{
    const cv::Vec3d p0(triangle.p0x, triangle.p0y, triangle.p0z);
    const cv::Vec3d p1(triangle.p1x, triangle.p1y, triangle.p1z);
    const cv::Vec3d p2(triangle.p2x, triangle.p2y, triangle.p2z);
    const cv::Vec3d n = (p2 - p0).cross(p1 - p0);
    const double nd = n.dot(d);
    if (nd == 0) {
        hit = cv::Vec3d(0, 0, 0);
        return false;
    }
    const double s = (n.dot(p0) - n.dot(o)) / nd;
    if (s < 0)
        return false;
    hit = o + s * d;
    // Rounding can put the cosine just outside [-1, 1], where acos gives NaN.
    angle = std::acos(std::clamp(nd / (cv::norm(n) * cv::norm(d)), -1.0, 1.0));

    const cv::Vec3d h = hit;
    const double g0 = (p0 - h).cross(p2 - h).dot(n);
    const double g1 = (p2 - h).cross(p1 - h).dot(n);
    const double g2 = (p1 - h).cross(p0 - h).dot(n);
    if ((g0 > 0 && g1 > 0 && g2 > 0) || (g0 < 0 && g1 < 0 && g2 < 0))
        return true;
    hit = cv::Vec3d(0, 0, 0);
    return false;
}
