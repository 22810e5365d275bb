/*
 * Fits a plane, cylinder or sphere to a cloud and measures how far the shape reaches. First
 * consensus() finds the unbounded shape from the sample that split() has separated into positions
 * and normals. Then the whole cloud is walked in the shape's local frame, where points close to
 * the surface with a matching normal become inliers and set the extents. The inlier bits are
 * indexed by the cloud, not by the sample. The result struct is written only once nothing can
 * fail, so after NoModel or NoInlier it still holds its old values.
 */
#include "ui/view3d/CloudFitting.h"

#include "core/geometry/MathConstants.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"
#include "ui/view3d/PointNT.h"

#include <pcl/sample_consensus/ransac.h>
#include <pcl/sample_consensus/sac_model_cylinder.h>
#include <pcl/sample_consensus/sac_model_plane.h>
#include <pcl/sample_consensus/sac_model_sphere.h>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <limits>

namespace CloudFitting {

namespace {

using Vec = amath::Avec3<double>;

// A cosine of about 25.8°: how closely a point's normal must match the shape's.
constexpr double kNormalAgreement = 0.9;
// The same cosine: a plane normal this near vertical takes y as its up, a cylinder axis this near x
// takes its frame from y.
constexpr double kNearAxis = 0.9;

// RANSAC picks the shape and its consensus set, then least squares refines the coefficients over
// that set. True means that `coefficients` holds a model, refined or not.
bool consensus(const pcl::SampleConsensusModel<pcl::PointXYZ>::Ptr& model, double maxDistance,
    Eigen::VectorXf& coefficients)
{
    // Not random: the same input fits the same shape again.
    pcl::RandomSampleConsensus<pcl::PointXYZ> ransac(model, false);
    ransac.setMaxIterations(10000);
    ransac.setDistanceThreshold(maxDistance);
    if (!ransac.computeModel())
        return false;
    ransac.getModelCoefficients(coefficients);
    if (coefficients.size() == 0)
        return false;
    // The best minimal sample alone is off by up to the threshold over the extent (0.4° on a 1.6 m wall at
    // 10 mm): least squares over its consensus set.
    pcl::Indices consensusSet;
    ransac.getInliers(consensusSet);
    Eigen::VectorXf refined;
    model->optimizeModelCoefficients(consensusSet, coefficients, refined);
    // A failed refinement is not a failed fit: `coefficients` already holds the sample's model,
    // which is kept.
    if (refined.size() != coefficients.size() || !refined.allFinite())
        return true;
    // A plane without point normals to turn it keeps the sense the sample gave it.
    if (model->getModelType() == pcl::SACMODEL_PLANE && refined.head<3>().dot(coefficients.head<3>()) < 0.0f)
        refined = -refined;
    coefficients = refined;
    return true;
}

Eigen::Vector3d position(const PointNT& p)
{
    return { p.x, p.y, p.z };
}
Eigen::Vector3d normal(const PointNT& p)
{
    return { p.normal_x, p.normal_y, p.normal_z };
}

// The inverse of a pose, computed once for a walk over the cloud. It is a snapshot: turning the
// transform afterwards does not change it, so a new Frame is needed then.
struct Frame
{
    Eigen::Matrix4d inverse;
    // For normals, which are turned but not shifted; the transpose of a pure rotation is its
    // inverse.
    Eigen::Matrix3d inverseRotation;
    explicit Frame(const amath::Ctransform3D& t)
        : inverse(t.getInverseMatrix())
        , inverseRotation(t.getRotation().transpose())
    {
    }
    Eigen::Vector3d local(const Eigen::Vector3d& p) const
    {
        return inverse.topLeftCorner<3, 3>() * p + inverse.topRightCorner<3, 1>();
    }
};

// Keeps what else `start` carries but clears its scale and angles, so callers set the direction
// afterwards.
amath::Ctransform3D placed(const amath::Ctransform3D& start, const Vec& pos)
{
    amath::Ctransform3D t = start;
    t.setPos(pos);
    t.setScale(1.0, 1.0, 1.0);
    t.setHeading(0.0);
    t.setPitch(0.0);
    t.setBank(0.0);
    return t;
}

QString number(double value)
{
    return QString::fromStdString(formatGeneral(value));
}

// Also catches bounds that no point has touched, as these still hold their infinite starting
// values.
bool finite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

// Entry i of both lists comes from the same point, the pairing the cylinder model relies on.
void split(const Cloud& sample, Positions& positions, Normals& normals)
{
    positions.clear();
    normals.clear();
    positions.reserve(sample.size());
    normals.reserve(sample.size());
    for (const PointNT& p : sample) {
        positions.push_back(pcl::PointXYZ(p.x, p.y, p.z));
        normals.push_back(pcl::Normal(p.normal_x, p.normal_y, p.normal_z));
    }
}

FitOutcome fitPlane(
    const Positions& positions, const Normals& normals, const Cloud& cloud, double maxDistance, PlaneFit& fit)
{
    Eigen::VectorXf c;
    if (!consensus(
            pcl::make_shared<pcl::SampleConsensusModelPlane<pcl::PointXYZ>>(borrowed(positions), false),
            maxDistance, c))
        return FitOutcome::NoModel;
    Vec n(c[0], c[1], c[2]);
    double d = c[3];
    Vec mean(0.0, 0.0, 0.0);
    for (const pcl::Normal& pn : normals)
        mean += Vec(pn.normal_x, pn.normal_y, pn.normal_z);
    // Without normals the mean stays zero, the test below fails and the plane keeps the side it
    // was fitted with.
    if (!normals.empty())
        mean /= double(normals.size());
    // The plane faces away from the points' normals, so its inliers are those whose normals oppose it.
    if (mean.dot(n) > 0.0) {
        // Both signs change together, so the plane stays the same: (0, 0, 1) with d = −5 and (0,
        // 0, −1) with d = 5 both describe z = 5.
        n = -n;
        d = -d;
    }
    amath::Ctransform3D t;
    // The point of the plane nearest the origin, n being a unit vector: n = (0, 0, 1) with d = −5
    // gives (0, 0, 5). The position is provisional until the extents are known.
    t.setPos(n * -d);
    // Local y becomes the normal, so q.y() below is the signed distance from the plane, while x
    // and z measure along it.
    t.setDirection(n, std::abs(n.z) >= kNearAxis ? Vec(0.0, 1.0, 0.0) : Vec(0.0, 0.0, 1.0));

    const Frame frame(t);
    const Eigen::Vector3d planeNormal(n.x, n.y, n.z);
    std::vector<bool> inliers(cloud.size(), false);
    double xMin = std::numeric_limits<double>::infinity(), zMin = xMin;
    double xMax = -xMin, zMax = -xMin;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const Eigen::Vector3d q = frame.local(position(cloud[i]));
        // Negating the whole condition also drops points with a NaN position or normal, since
        // their comparisons are false.
        if (!(std::abs(q.y()) < maxDistance && normal(cloud[i]).dot(planeNormal) < -kNormalAgreement))
            continue;
        inliers[i] = true;
        xMin = std::min(xMin, q.x());
        xMax = std::max(xMax, q.x());
        zMin = std::min(zMin, q.z());
        zMax = std::max(zMax, q.z());
    }
    if (!finite({ xMin, xMax, zMin, zMax }))
        return FitOutcome::NoInlier;
    const double w = xMax - xMin;
    const double h = zMax - zMin;
    // Moves the origin within the plane to the middle of the inliers' rectangle. With x from 2 to
    // 6 and z from −1 to 3 it moves by (4, 0, 1), and both extents become −2..2.
    t.setPos(t.apply(Vec(xMin + w / 2.0, 0.0, zMin + h / 2.0)));
    fit.transform = t;
    fit.xMin = -w / 2.0;
    fit.xMax = w / 2.0;
    fit.zMin = -h / 2.0;
    fit.zMax = h / 2.0;
    fit.inliers = std::move(inliers);
    return FitOutcome::Fitted;
}

FitOutcome fitCylinder(const Positions& positions, const Normals& normals, const Cloud& cloud,
    double maxDistance, const amath::Ctransform3D& start, CylinderFit& fit)
{
    auto model = pcl::make_shared<pcl::SampleConsensusModelCylinder<pcl::PointXYZ, pcl::Normal>>(
        borrowed(positions), false);
    model->setInputNormals(borrowed(normals));
    Eigen::VectorXf c;
    if (!consensus(model, maxDistance, c))
        return FitOutcome::NoModel;
    // The coefficients are a point on the axis, its direction and the radius. Either sense of the
    // axis describes the same cylinder, so the upward one is chosen; a level axis keeps the sense
    // it was fitted with.
    Vec axis = Vec(c[3], c[4], c[5]).normalized();
    if (axis.z < 0.0)
        axis = -axis;
    const double radius = c[6];
    // Local y square to the axis and local z the axis itself, so a tilt towards x is kept; near ±x the
    // cross product with x is too short to give a direction.
    const Vec across
        = std::abs(axis.x) > kNearAxis ? axis.cross(Vec(0.0, 1.0, 0.0)) : axis.cross(Vec(1.0, 0.0, 0.0));
    // The fitted point may lie anywhere along the axis, so this pose serves only to measure
    // heights; the final one is centred below.
    amath::Ctransform3D t = placed(amath::Ctransform3D(), Vec(c[0], c[1], c[2]));
    t.setDirection(across, axis);

    const Frame frame(t);
    std::vector<bool> inliers(cloud.size(), false);
    double zMin = std::numeric_limits<double>::infinity(), zMax = -zMin;
    double agreement = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        const Eigen::Vector3d q = frame.local(position(cloud[i]));
        // Local z is the axis, so rho is the distance from it and u points straight outwards. On
        // the axis itself u stays zero, which fails the normal test.
        const double rho = std::hypot(q.x(), q.y());
        Eigen::Vector3d u(q.x(), q.y(), 0.0);
        if (rho > 0.0)
            u /= rho;
        const double dot = u.dot(frame.inverseRotation * normal(cloud[i]));
        // Normals facing in or out both qualify; the signed sum in `agreement` settles the side
        // afterwards.
        if (!(std::abs(rho - radius) < maxDistance && std::abs(dot) > kNormalAgreement))
            continue;
        inliers[i] = true;
        zMin = std::min(zMin, q.z());
        zMax = std::max(zMax, q.z());
        agreement += dot;
        ++count;
    }
    // Passing this also means that count is at least 1, which the division below needs.
    if (!finite({ zMin, zMax, radius }))
        return FitOutcome::NoInlier;
    // Heights from 2 to 10 put the origin at 6 and become −4..4.
    fit.transform = placed(start, t.apply(Vec(0.0, 0.0, (zMin + zMax) / 2.0)));
    // Set again because placed() has cleared the angles.
    fit.transform.setDirection(across, axis);
    fit.radius = radius;
    fit.heightMin = -(zMax - zMin) / 2.0;
    fit.heightMax = (zMax - zMin) / 2.0;
    // The mean sign tells which way the normals face, and the order of the headings records it:
    // 180 to −180 for outwards, −180 to 180 for inwards.
    const bool outwards = agreement / double(count) > 0.0;
    fit.headingMin = outwards ? 180.0 : -180.0;
    fit.headingMax = -fit.headingMin;
    fit.inliers = std::move(inliers);
    return FitOutcome::Fitted;
}

FitOutcome fitSphere(const Positions& positions, const Cloud& cloud, double maxDistance, int snap,
    const amath::Ctransform3D& start, SphereFit& fit)
{
    Eigen::VectorXf c;
    if (!consensus(
            pcl::make_shared<pcl::SampleConsensusModelSphere<pcl::PointXYZ>>(borrowed(positions), false),
            maxDistance, c))
        return FitOutcome::NoModel;
    const Vec centre(c[0], c[1], c[2]);
    const double radius = c[3];
    sorel::writeStandardOutput(
        QStringLiteral("x: %1, y: %2, z: %3, r: %4")
            .arg(number(centre.x), number(centre.y), number(centre.z), number(radius)));
    amath::Ctransform3D t = placed(start, centre);
    // A provisional upright pose: distances from the centre and the normal test do not depend on
    // how it is turned.
    t.setDirection(Vec(0.0, 1.0, 0.0), Vec(0.0, 0.0, 1.0));

    std::vector<bool> inliers(cloud.size(), false);
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    double agreement = 0.0;
    std::size_t count = 0;
    {
        const Frame frame(t);
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            const Eigen::Vector3d q = frame.local(position(cloud[i]));
            const double distance = q.norm();
            // At the centre itself there is no direction; q is then zero, so the dot product is
            // too and the point is left out.
            const Eigen::Vector3d u = distance > 0.0 ? Eigen::Vector3d(q / distance) : q;
            const double dot = u.dot(frame.inverseRotation * normal(cloud[i]));
            if (!(std::abs(distance - radius) < maxDistance && std::abs(dot) > kNormalAgreement))
                continue;
            inliers[i] = true;
            centroid += q;
            agreement += dot;
            ++count;
        }
    }
    if (count == 0)
        return FitOutcome::NoInlier;
    sorel::writeStandardOutput(QStringLiteral("snapDirection: %1").arg(snap));
    // The mean of the inliers, taken back to the cloud's frame; delta then points from the centre
    // to the side of the sphere they cover.
    const Vec g = t.apply(Vec(centroid.x(), centroid.y(), centroid.z()) / double(count));
    const Vec delta = g - centre;
    // Snap 1 turns local y to the nearest of ±x and ±y: a delta of (3, −4, 1) gives −y. A tie goes
    // to x, and a delta without horizontal part to −x.
    if (snap == 1) {
        Vec direction;
        if (std::abs(delta.y) > std::abs(delta.x))
            direction = Vec(0.0, delta.y > 0.0 ? 1.0 : -1.0, 0.0);
        else
            direction = Vec(delta.x > 0.0 ? 1.0 : -1.0, 0.0, 0.0);
        t.setDirection(direction, Vec(0.0, 0.0, 1.0));
    } else if (snap == 2 && (delta.x != 0.0 || delta.y != 0.0)) {
        // Snap 2 faces the horizontal part of delta itself. If that is zero, the upright pose
        // stays, as it does for other snap values.
        t.setDirection(Vec(delta.x, delta.y, 0.0), Vec(0.0, 0.0, 1.0));
    }

    const double inf = std::numeric_limits<double>::infinity();
    double pitchMin = inf, pitchMax = -inf;
    // Azimuths on the local -x side give the start, those on the +x side the end; when one side is empty
    // both bounds come from all azimuths.
    double headingMin = inf, headingMax = -inf, allMin = inf, allMax = -inf;
    // Built anew, since the snap may have turned t and the angles below are measured in the final
    // pose.
    const Frame frame(t);
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        if (!inliers[i])
            continue;
        const Eigen::Vector3d q = frame.local(position(cloud[i]));
        // NaN when a point lies higher than the radius, which an inlier near a pole can do within
        // maxDistance. It then sets no pitch but may still set a heading.
        const double elevation = std::asin(q.z() / radius);
        if (!std::isnan(elevation)) {
            pitchMin = std::min(pitchMin, elevation);
            pitchMax = std::max(pitchMax, elevation);
        }
        const double rho = std::hypot(q.x(), q.y());
        // A point on the vertical axis has rho 0, and 0 / 0 gives NaN: it has no azimuth and is
        // passed over.
        const double side = std::asin(q.y() / rho);
        if (std::isnan(side))
            continue;
        // The constant is a quarter turn in radians. Azimuth is 0 along local +y, grows towards +x
        // and falls towards −x, so (1, 0, 0) gives a quarter turn and (−1, 0, 0) minus one.
        const double azimuth = q.x() > 0.0 ? 1.570796325 - side : side - 1.570796325;
        if (q.x() > 0.0)
            headingMax = std::max(headingMax, azimuth);
        else
            headingMin = std::min(headingMin, azimuth);
        allMin = std::min(allMin, azimuth);
        allMax = std::max(allMax, azimuth);
    }
    // With azimuths from 0.5 to 1.0, all on the +x side, headingMin is still infinite, so the
    // range becomes 0.5..1.0.
    if (!std::isfinite(headingMin) || !std::isfinite(headingMax)) {
        headingMin = allMin;
        headingMax = allMax;
    }
    sorel::writeStandardOutput(
        QStringLiteral("pitchMin: %1, pitchMax: %2, headingMin: %3, headingMax: %4")
            .arg(number(pitchMin), number(pitchMax), number(headingMin), number(headingMax)));
    // Reached with inliers too, when none of them gave a usable pitch or heading.
    if (!finite({ pitchMin, pitchMax, headingMin, headingMax, radius }))
        return FitOutcome::NoInlier;
    fit.transform = t;
    fit.radius = radius;
    fit.pitchMin = math::radToDegFactor(pitchMin);
    fit.pitchMax = math::radToDegFactor(pitchMax);
    const bool outwards = agreement / double(count) > 0.0;
    // The order of the bounds records the side, as for the cylinder: azimuths from −30° to 40° are
    // stored as 40 to −30 when the normals face outwards.
    fit.headingMin = math::radToDegFactor(outwards ? headingMax : headingMin);
    fit.headingMax = math::radToDegFactor(outwards ? headingMin : headingMax);
    fit.inliers = std::move(inliers);
    return FitOutcome::Fitted;
}

} // namespace CloudFitting
