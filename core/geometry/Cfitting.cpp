#include "core/geometry/Cfitting.h"

#include "platform/cylinderfit/ApprCylinder3.h"

#include "core/project/Logging.h"

#include <QThreadPool>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/lmeds.h>
#include <pcl/sample_consensus/ransac.h>
#include <pcl/sample_consensus/sac_model_plane.h>
#include <pcl/sample_consensus/sac_model_sphere.h>

#include <algorithm>
#include <cmath>

namespace math {

namespace {

template <typename Model>
Eigen::VectorXf fitSampleConsensus(const std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>>& cloud,
    double threshold, int maxIterations, int method)
{
    Eigen::VectorXf coefficients;
    if (!cloud || cloud->empty())
        return coefficients;
    typename Model::Ptr model(new Model(cloud));
    std::unique_ptr<pcl::SampleConsensus<pcl::PointXYZ>> estimator;
    if (method == 0)
        estimator.reset(new pcl::LeastMedianSquares<pcl::PointXYZ>(model));
    else
        estimator.reset(new pcl::RandomSampleConsensus<pcl::PointXYZ>(model));
    estimator->setDistanceThreshold(threshold);
    estimator->setMaxIterations(maxIterations);
    if (estimator->computeModel())
        estimator->getModelCoefficients(coefficients);
    return coefficients;
}

} // namespace

Eigen::VectorXf Cfitting::plane_pcl(
    std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> cloud, double threshold, int maxIterations, int method)
{
    return fitSampleConsensus<pcl::SampleConsensusModelPlane<pcl::PointXYZ>>(
        cloud, threshold, maxIterations, method);
}

Eigen::VectorXf Cfitting::sphere_pcl(
    std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> cloud, double threshold, int maxIterations, int method)
{
    return fitSampleConsensus<pcl::SampleConsensusModelSphere<pcl::PointXYZ>>(
        cloud, threshold, maxIterations, method);
}

Eigen::VectorXf Cfitting::cylinder_gte(
    std::vector<amath::Avec3<double>> points, amath::Avec3<double> axisHint)
{
    Q_UNUSED(axisHint);
    std::vector<Eigen::Vector3d> data;
    data.reserve(points.size());
    for (const amath::Avec3<double>& p : points)
        data.emplace_back(p.x, p.y, p.z);

    const cylinderfit::ApprCylinder3 fitter(
        unsigned(QThreadPool::globalInstance()->maxThreadCount()), 1024, 512);
    Eigen::Vector3d center, direction;
    double radiusSqr = 0, error = 0;
    if (!fitter(data, center, direction, radiusSqr, error)) {
        qCWarning(lcGeometry) << "Cylinder fit failed: Fitting requires at least 6 points.";
        return Eigen::VectorXf();
    }

    // Signed positions along the axis; both ends start at the axis point itself.
    double tMin = 0, tMax = 0;
    for (const Eigen::Vector3d& p : data) {
        const double t = direction.dot(p - center);
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
    }
    center += direction * ((tMin + tMax) / 2);

    Eigen::VectorXf result(9);
    result << float(center.x()), float(center.y()), float(center.z()), float(direction.x()),
        float(direction.y()), float(direction.z()), float(std::sqrt(radiusSqr)), float(tMax - tMin),
        float(error);
    return result;
}

} // namespace math
