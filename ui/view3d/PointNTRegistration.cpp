// The point library's feature, sample-consensus and ICP templates for PointNT, compiled here alone: they
// are slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudRegistration.h"

#include "ui/view3d/PointNT.h"

#include <pcl/features/fpfh_omp.h>
#include <pcl/kdtree/kdtree_flann.h>
#include <pcl/registration/icp.h>
#include <pcl/registration/sample_consensus_prerejective.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace CloudRegistration {

double meanNeighbourDistance(const Cloud& cloud)
{
    if (cloud.size() < 2)
        return 0;
    pcl::KdTreeFLANN<PointNT> tree;
    tree.setInputCloud(borrowed(cloud));
    pcl::Indices indices(2);
    std::vector<float> distances(2);
    double sum = 0;
    std::size_t counted = 0;
    for (const PointNT& p : cloud.points) {
        // The first neighbour is the point itself.
        if (tree.nearestKSearch(p, 2, indices, distances) == 2) {
            sum += std::sqrt(double(distances[1]));
            ++counted;
        }
    }
    return counted ? sum / double(counted) : 0;
}

std::shared_ptr<Features> computeFeatures(const Cloud& cloud, float radius)
{
    auto features = std::make_shared<Features>();
    pcl::FPFHEstimationOMP<PointNT, PointNT, pcl::FPFHSignature33> estimation;
    estimation.setRadiusSearch(double(radius));
    estimation.setInputCloud(borrowed(cloud));
    estimation.setInputNormals(borrowed(cloud));
    estimation.compute(*features);
    // A point that is not finite or finds no neighbour gets NaN, which the feature tree cannot take as a
    // query.
    for (pcl::FPFHSignature33& f : features->points) {
        for (float& bin : f.histogram) {
            if (!std::isfinite(bin))
                bin = 0;
        }
    }
    return features;
}

Alignment align(const Cloud& target, const Features& targetFeatures, const Cloud& source,
    const Features& sourceFeatures, const AlignSettings& settings)
{
    // The library reads past its lists when a cloud is smaller than a hypothesis or than the choice of
    // similar features, or when features and points differ in number.
    const std::size_t samples = std::size_t(std::max(settings.samples, 1));
    const std::size_t choice = std::size_t(std::max(settings.correspondenceRandomness, 1));
    if (source.size() < samples || target.size() < std::max(samples, choice)
        || sourceFeatures.size() != source.size() || targetFeatures.size() != target.size())
        return {};
    pcl::SampleConsensusPrerejective<PointNT, PointNT, pcl::FPFHSignature33> search;
    search.setInputSource(borrowed(source));
    search.setSourceFeatures(borrowed(sourceFeatures));
    search.setInputTarget(borrowed(target));
    search.setTargetFeatures(borrowed(targetFeatures));
    search.setMaximumIterations(settings.maxIterations);
    search.setNumberOfSamples(settings.samples);
    search.setCorrespondenceRandomness(settings.correspondenceRandomness);
    search.setSimilarityThreshold(settings.similarityThreshold);
    search.setMaxCorrespondenceDistance(double(settings.maxCorrespondenceDistance));
    search.setInlierFraction(settings.inlierFraction);
    if (settings.seed)
        std::srand(*settings.seed);
    Cloud moved;
    search.align(moved);

    Alignment result;
    result.converged = search.hasConverged();
    if (result.converged) {
        result.transform = search.getFinalTransformation();
        const pcl::Indices& inliers = search.getInliers();
        result.inliers.assign(inliers.begin(), inliers.end());
        result.fitness = search.getFitnessScore();
    }
    return result;
}

IcpResult icp(const Cloud& source, const Cloud& target)
{
    // The library would look up neighbours of NaN positions.
    const auto finite = [](const Cloud& cloud) {
        auto copy = std::make_shared<Cloud>(cloud);
        dropNonFinite(*copy);
        copy->is_dense = true;
        return Cloud::ConstPtr(copy);
    };
    const Cloud::ConstPtr from = finite(source);
    const Cloud::ConstPtr to = finite(target);
    IcpResult result;
    if (from->empty() || to->empty())
        return result;
    pcl::IterativeClosestPoint<PointNT, PointNT> search;
    search.setInputSource(from);
    search.setInputTarget(to);
    Cloud moved;
    search.align(moved);
    result.converged = search.hasConverged();
    result.score = search.getFitnessScore();
    result.transform = search.getFinalTransformation();
    return result;
}

} // namespace CloudRegistration
