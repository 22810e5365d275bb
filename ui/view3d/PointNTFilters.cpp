// The point library's marking filters for PointNT, compiled here alone: their templates are slow to build.
#define PCL_NO_PRECOMPILE
#include "ui/view3d/CloudCleaning.h"

#include "ui/view3d/PointNT.h"

#include <pcl/common/point_tests.h>
#include <pcl/filters/passthrough.h>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>

namespace CloudCleaning {

namespace {

// Every point marked except the ones the filter kept.
std::vector<bool> allBut(std::size_t size, const pcl::Indices& kept)
{
    std::vector<bool> marked(size, true);
    for (const auto index : kept)
        marked[std::size_t(index)] = false;
    return marked;
}

} // namespace

std::vector<bool> statisticalOutliers(const Cloud& cloud, int meanK, double deviation)
{
    if (cloud.empty())
        return {};
    pcl::StatisticalOutlierRemoval<PointNT> filter;
    filter.setInputCloud(borrowed(cloud));
    filter.setMeanK(meanK);
    filter.setStddevMulThresh(deviation);
    pcl::Indices kept;
    filter.filter(kept);
    std::vector<bool> marked = allBut(cloud.size(), kept);
    // The library keeps a point without a position, as if it had no distance to its neighbours.
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        if (!pcl::isXYZFinite(cloud[i]))
            marked[i] = true;
    }
    return marked;
}

std::vector<bool> solitaryPoints(const Cloud& cloud, double radius, int minNeighbours)
{
    if (cloud.empty())
        return {};
    pcl::RadiusOutlierRemoval<PointNT> filter;
    filter.setInputCloud(borrowed(cloud));
    filter.setRadiusSearch(radius);
    filter.setMinNeighborsInRadius(minNeighbours);
    pcl::Indices kept;
    filter.filter(kept);
    return allBut(cloud.size(), kept);
}

std::vector<bool> inRange(const Cloud& cloud, const std::string& field, float min, float max)
{
    std::vector<bool> marked(cloud.size(), false);
    if (cloud.empty())
        return marked;
    pcl::PassThrough<PointNT> filter;
    filter.setInputCloud(borrowed(cloud));
    filter.setFilterFieldName(field);
    filter.setFilterLimits(min, max);
    pcl::Indices inside;
    filter.filter(inside);
    for (const auto index : inside)
        marked[std::size_t(index)] = true;
    return marked;
}

} // namespace CloudCleaning
