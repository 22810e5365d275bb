#pragma once

#include "core/geometry/Avec3.h"

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
struct FPFHSignature33;
} // namespace pcl
namespace math {
class CMesh;
}

// Window-free registration of the point-cloud editor: a second scan or a mesh brought onto the active
// points by FPFH features with prerejective sample consensus (coarse) or by iterative closest points
// (fine). Transforms map the source onto the target, in mm; nothing here moves the target.
namespace CloudRegistration {

using Cloud = pcl::PointCloud<PointNT>;
using Features = pcl::PointCloud<pcl::FPFHSignature33>;

// The prerejective search as the registration page sets it up.
struct AlignSettings
{
    int maxIterations = 100000;
    int samples = 3;
    int correspondenceRandomness = 5;
    float similarityThreshold = 0.9f;
    float maxCorrespondenceDistance = 20.0f; // mm
    float inlierFraction = 0.25f;
    // The search draws with the process's rand(); a seed restarts it there, so the same clouds register
    // the same way. Unset, it draws on from where the generator stands, as other users of it expect.
    std::optional<unsigned> seed;
};

struct Alignment
{
    bool converged = false;
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    std::vector<int> inliers; // source indices
    double fitness = 0; // mean squared distance (mm²) of the moved source to its nearest target points
};

struct IcpResult
{
    bool converged = false;
    double score = 0; // mean squared distance (mm²), the library's default range
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
};

// Mean distance from each point to its nearest other point; 0 with fewer than two points.
double meanNeighbourDistance(const Cloud& cloud);
// The feature search radius: `radius` when positive, else (an unthinned cloud) five times the key points'
// mean neighbour distance, wide enough for the signatures to see their surroundings.
float featureRadius(const Cloud& keyPoints, float radius);

// FPFH signatures of the points with their own normals, one per point.
std::shared_ptr<Features> computeFeatures(const Cloud& cloud, float radius);
Alignment align(const Cloud& target, const Features& targetFeatures, const Cloud& source,
    const Features& sourceFeatures, const AlignSettings& settings);
// The library's ICP with its default settings, from the identity, on the finite points.
IcpResult icp(const Cloud& source, const Cloud& target);

// Marks key points as the search wants them: unorganised, not dense.
void makeUnorganised(Cloud& cloud);

struct KeyPoints
{
    std::shared_ptr<Cloud> target;
    std::shared_ptr<Cloud> source;
    float radius = -1; // what the target's thinning returned: -1 when it needed none
};
// Both clouds thinned to the point budget, without non-finite points, unorganised and not dense.
KeyPoints keyPoints(const Cloud& target, const Cloud& source, int budget);
// Removes the points whose position is not finite (scans mark missing returns so); unorganised after.
void dropNonFinite(Cloud& cloud);
// One point per vertex with the vertex's normal (or zero when it has none) and zero colour, intensity and
// curvature. `hasNormals` tells whether any normal is not zero.
std::shared_ptr<Cloud> meshPoints(const math::CMesh& mesh, bool& hasNormals);
// Positions as doubles, moved by `transform`; with `indices` only those points, in that order.
std::vector<amath::Avec3<double>> positions(const Cloud& cloud,
    const Eigen::Matrix4d& transform = Eigen::Matrix4d::Identity(),
    const std::vector<int>* indices = nullptr);
// Moves positions by R p + t and turns normals by R, in double precision.
void transformCloud(Cloud& cloud, const Eigen::Matrix4d& transform);
void transformMesh(math::CMesh& mesh, const Eigen::Matrix4d& transform);

} // namespace CloudRegistration
