/*
 * Prepares clouds and meshes for registration and applies the transforms that come out of it.
 * keyPoints thins both clouds, strips the points without a finite position and marks the rest
 * unorganised; featureRadius can then derive a search radius from their spacing. meshPoints turns
 * a mesh into a cloud so that it can stand in for a scan. Positions and normals are moved in
 * double precision, and clouds are narrowed back to float on storing.
 */
#include "ui/view3d/CloudRegistration.h"

#include "core/geometry/CMesh.h"
#include "ui/view3d/CloudFitting.h"
#include "ui/view3d/PointNT.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace CloudRegistration {

namespace {

Eigen::Vector3d vec(const amath::Avec3<double>& v)
{
    return { v.x, v.y, v.z };
}

amath::Avec3<double> avec(const Eigen::Vector3d& v)
{
    return { v.x(), v.y(), v.z() };
}

} // namespace

// A radius of -1, which KeyPoints carries when the target needed no thinning, falls through to the
// derived value: a mean spacing of 2 mm gives 10 mm. With fewer than two points the mean is 0, and
// so is the result.
float featureRadius(const Cloud& keyPoints, float radius)
{
    if (radius > 0.0f)
        return radius;
    return float(5.0 * meanNeighbourDistance(keyPoints));
}

void makeUnorganised(Cloud& cloud)
{
    cloud.width = std::uint32_t(cloud.size());
    cloud.height = 1;
    cloud.is_dense = false;
}

KeyPoints keyPoints(const Cloud& target, const Cloud& source, int budget)
{
    KeyPoints keys { std::make_shared<Cloud>(), std::make_shared<Cloud>(), -1 };
    // Only the target's return value is kept; the source is thinned to the same budget, but its
    // radius is discarded.
    keys.radius = CloudFitting::downsample(target, *keys.target, budget);
    CloudFitting::downsample(source, *keys.source, budget);
    for (Cloud* cloud : { keys.target.get(), keys.source.get() }) {
        dropNonFinite(*cloud);
        makeUnorganised(*cloud);
    }
    return keys;
}

void dropNonFinite(Cloud& cloud)
{
    // Only the position is tested, so a point with a NaN normal stays. The kept points hold their
    // order, and since the erase works on the bare point vector, width and height must be brought
    // in line by hand.
    const auto end = std::remove_if(cloud.points.begin(), cloud.points.end(),
        [](const PointNT& p) { return !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z); });
    cloud.points.erase(end, cloud.points.end());
    cloud.width = std::uint32_t(cloud.size());
    cloud.height = 1;
}

std::shared_ptr<Cloud> meshPoints(const math::CMesh& mesh, bool& hasNormals)
{
    hasNormals = false;
    for (const amath::Avec3<double>& n : mesh.normals) {
        if (n.x != 0 || n.y != 0 || n.z != 0) {
            hasNormals = true;
            break;
        }
    }
    auto cloud = std::make_shared<Cloud>();
    cloud->reserve(mesh.coords.size());
    for (std::size_t i = 0; i < mesh.coords.size(); ++i) {
        PointNT p;
        p.x = float(mesh.coords[i].x);
        p.y = float(mesh.coords[i].y);
        p.z = float(mesh.coords[i].z);
        // The normal list may be shorter than the vertex list; vertices past its end keep the
        // normal of a fresh PointNT.
        if (hasNormals && i < mesh.normals.size()) {
            p.normal_x = float(mesh.normals[i].x);
            p.normal_y = float(mesh.normals[i].y);
            p.normal_z = float(mesh.normals[i].z);
        }
        cloud->push_back(p);
    }
    return cloud;
}

std::vector<amath::Avec3<double>> positions(
    const Cloud& cloud, const Eigen::Matrix4d& transform, const std::vector<int>* indices)
{
    const Eigen::Matrix3d r = transform.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = transform.topRightCorner<3, 1>();
    const auto moved = [&](const PointNT& p) { return avec(r * Eigen::Vector3d(p.x, p.y, p.z) + t); };
    std::vector<amath::Avec3<double>> result;
    if (indices) {
        result.reserve(indices->size());
        for (int index : *indices)
            result.push_back(moved(cloud.points[std::size_t(index)]));
    } else {
        result.reserve(cloud.size());
        for (const PointNT& p : cloud.points)
            result.push_back(moved(p));
    }
    return result;
}

// Normals take R without the translation and are not renormalised, so they keep their length only
// under a rigid transform.
void transformCloud(Cloud& cloud, const Eigen::Matrix4d& transform)
{
    const Eigen::Matrix3d r = transform.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = transform.topRightCorner<3, 1>();
    for (PointNT& p : cloud.points) {
        const Eigen::Vector3d q = r * Eigen::Vector3d(p.x, p.y, p.z) + t;
        const Eigen::Vector3d n = r * Eigen::Vector3d(p.normal_x, p.normal_y, p.normal_z);
        p.x = float(q.x());
        p.y = float(q.y());
        p.z = float(q.z());
        p.normal_x = float(n.x());
        p.normal_y = float(n.y());
        p.normal_z = float(n.z());
    }
}

void transformMesh(math::CMesh& mesh, const Eigen::Matrix4d& transform)
{
    const Eigen::Matrix3d r = transform.topLeftCorner<3, 3>();
    const Eigen::Vector3d t = transform.topRightCorner<3, 1>();
    for (amath::Avec3<double>& v : mesh.coords)
        v = avec(r * vec(v) + t);
    for (amath::Avec3<double>& n : mesh.normals)
        n = avec(r * vec(n));
}

} // namespace CloudRegistration
