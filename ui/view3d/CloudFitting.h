#pragma once

#include "core/geometry/Ctransform3D.h"

#include <memory>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
struct PointXYZ;
struct Normal;
} // namespace pcl

// Window-free parts of the point-cloud editor's shape fitting and registration: thinning a cloud to a
// point budget and the plane, cylinder and sphere fits. Lengths in mm, angles in degrees, the project's
// frame.
namespace CloudFitting {

using Cloud = pcl::PointCloud<PointNT>;
using Positions = pcl::PointCloud<pcl::PointXYZ>;
using Normals = pcl::PointCloud<pcl::Normal>;

// Replaces output by input filtered with cubes of edge `leaf` (mm): each occupied cube becomes one point
// averaging its points' fields, however many cubes the cloud's extent spans.
void voxelFilter(const Cloud& input, Cloud& output, float leaf);

// Thins input into output. leaf > 0: one voxel filtering with that edge, returns leaf. Otherwise, when
// input holds more than maxPoints points, filters with edges 1, 2, 4, ... mm until at most maxPoints remain
// and returns twice the last edge; else appends input unchanged (unorganised) and returns leaf. A budget
// below 1 counts as 1, so the doubling ends.
float downsample(const Cloud& input, Cloud& output, int maxPoints, float leaf = -1.0f);

// The sample's positions and normals (curvature 0) as two clouds in its point order.
void split(const Cloud& sample, Positions& positions, Normals& normals);

// NoModel: the sample consensus found nothing. NoInlier: no point of the cloud lies on the shape found, or
// its extent is not finite. Either way the fit's result is left untouched.
enum class FitOutcome { Fitted, NoModel, NoInlier };

// The plane is the shape's local x-z plane, its normal local +y, turned against the sample's mean normal.
struct PlaneFit
{
    amath::Ctransform3D transform;
    double xMin = 0.0, xMax = 0.0, zMin = 0.0, zMax = 0.0; // centred: min = -max
    std::vector<bool> inliers; // one per point of the tested cloud
};

// The axis is local z (never pointing down); angle 0 along local +y, positive towards local +x.
struct CylinderFit
{
    amath::Ctransform3D transform;
    double radius = 0.0;
    double heightMin = 0.0, heightMax = 0.0;
    double headingMin = 0.0, headingMax = 0.0; // ±180, 180 first when the normals point outwards
    std::vector<bool> inliers;
};

// The centre is the local origin; heading (azimuth) 0 along local +y, pitch from the local x-y plane.
struct SphereFit
{
    amath::Ctransform3D transform;
    double radius = 0.0;
    double pitchMin = 0.0, pitchMax = 0.0;
    double headingMin = 0.0, headingMax = 0.0; // swapped when the normals point outwards
    std::vector<bool> inliers;
};

// Each fit runs the sample consensus (fixed seed, 10000 iterations, threshold maxDistance) on the sample and
// tests every point of `cloud` against the shape: within maxDistance of it and its normal within about
// 25.8° of the shape's normal there (either sense for cylinder and sphere). The cylinder and sphere keep
// the pivot of `start`.
FitOutcome fitPlane(const Positions& positions, const Normals& normals, const Cloud& cloud,
    double maxDistance, PlaneFit& fit);
FitOutcome fitCylinder(const Positions& positions, const Normals& normals, const Cloud& cloud,
    double maxDistance, const amath::Ctransform3D& start, CylinderFit& fit);
// snap 1 turns the heading to the signed x or y axis nearest the horizontal direction from the centre to
// the inliers' centroid, 2 to that direction itself; any other value keeps heading 0.
FitOutcome fitSphere(const Positions& positions, const Cloud& cloud, double maxDistance, int snap,
    const amath::Ctransform3D& start, SphereFit& fit);

} // namespace CloudFitting
