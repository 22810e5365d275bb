#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}
namespace math {
class CMesh;
}

// The point-cloud editor's cleaning and meshing without widgets: filters that mark points (one bit per
// point, set for the points marked), normals and curvature, and Poisson meshing. Every function only
// reads its input cloud, except estimateNormals, which writes the normals of the cloud it is given; all
// are safe on worker threads for clouds no other thread writes.
namespace CloudCleaning {

using Cloud = pcl::PointCloud<PointNT>;

// The statistical outliers: points whose mean distance to their meanK nearest neighbours exceeds the
// cloud's mean of those distances by more than `deviation` standard deviations, and non-finite points.
std::vector<bool> statisticalOutliers(const Cloud& cloud, int meanK, double deviation);
// Points with fewer than minNeighbours other points within `radius` (mm), and non-finite points.
std::vector<bool> solitaryPoints(const Cloud& cloud, double radius, int minNeighbours);
// Points whose float field `field` lies in [min, max]; nothing when PointNT has no such field (the
// colour is the packed "rgb", so "r" or "red" mark nothing) or min > max.
std::vector<bool> inRange(const Cloud& cloud, const std::string& field, float min, float max);

// Asked before the first block of points and after each, from whichever thread did it (so possibly from
// several at once), with the points done so far; true stops the work early.
using Stop = std::function<bool(std::size_t done, std::size_t total)>;

// Normal and curvature of every point from the plane through its k nearest neighbours (itself included),
// the normal turned towards `viewpoint`; positions, colour and intensity stay. A point that is not finite
// or has fewer than three neighbours gets the normal (0, 0, 0) and curvature 0. Blocks of points run on
// math::ParallelFor; the result does not depend on the thread count. False when `stop` ended it early, the
// cloud then only partly done.
bool estimateNormals(Cloud& cloud, int k, const Eigen::Vector3f& viewpoint, const Stop& stop = {});
// Copies normal and curvature of every point of `from` into the same point of `to` (as many as both hold).
void copyNormals(const Cloud& from, Cloud& to);

// The reconstruction's own minimum octree depth; a smaller depth gives no sound surface.
constexpr int kPoissonMinimumDepth = 5;

// True when some point carries a finite non-zero normal, which the surface reconstruction needs.
bool hasNormals(const Cloud& cloud);
// Poisson surface reconstruction at octree depth `depth` (the library's other defaults) into `mesh`:
// vertices, zero texture coordinates, normals from the triangles, the first three corners of each polygon
// as one triangle. `mesh` is replaced only when the reconstruction gives at least one triangle; false
// leaves it as it was. Below kPoissonMinimumDepth or without normals (hasNormals) the library is not
// asked: it reads beyond its arrays there.
// vertexFields, when given, receives one line per field of the library's vertex cloud: name, offset,
// type and count.
bool poissonMesh(
    const Cloud& cloud, int depth, math::CMesh& mesh, std::vector<std::string>* vertexFields = nullptr);

} // namespace CloudCleaning
