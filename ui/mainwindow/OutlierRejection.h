#pragma once

#include "core/database/PhysicalDeviceData.h"
#include "core/database/ProjectorData.h"
#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <cstddef>
#include <vector>

class SorelProjectKestrel;

// Thins a projector's triangulated dots to those that agree with a projector pose, without any
// widget: each trial fits a pose (FrustumGenerator) to a random quarter of the dot pairs and counts
// the dots whose point falls within the tolerance of their pixel on the pose's image plane; the trial
// with the most such inliers decides. Trials run in parallel on the global pool, each drawing from a
// generator seeded from the call's seed and its trial number, so the result depends only on the seed.
class OutlierRejection
{
public:
    // trials: the number of random trials; size: the inlier tolerance in half dot spacings;
    // dotColumns: the dot columns of the projector's pattern. Sizes are the record's res_x and res_y.
    OutlierRejection(const ProjectorData& projector, int trials, double size, int dotColumns);

    // The ascending indices of the best trial's inliers among the parallel points and pixels (points
    // in mm); empty when no trial classified a dot or the lists differ in length.
    std::vector<std::size_t> bestInliers(const std::vector<amath::Avec3<double>>& points,
        const std::vector<amath::Avec2<int>>& pixels, unsigned seed) const;

    // Reduces the parallel lists to the best trial's inliers, in their order, when those are more than
    // half but not all of the dots; otherwise (or when the lists differ in length) nothing changes.
    // Returns the number of entries removed.
    std::size_t reject(std::vector<unsigned long>& codes, std::vector<amath::Avec3<double>>& points,
        std::vector<double>& residuals, std::vector<amath::Avec2<int>>& pixels, unsigned seed) const;

    // The same on triangulated dots, each paired by its code with its Gray-code pixel (grayCodes,
    // grayPixels as the database gives them); dots without one take no part and are always kept.
    std::size_t rejectByCode(std::vector<unsigned long>& codes, std::vector<amath::Avec3<double>>& points,
        std::vector<double>& residuals, const std::vector<unsigned long>& grayCodes,
        const std::vector<amath::Avec2<int>>& grayPixels, unsigned seed) const;

    // The inliers of one pose; false, with inliers empty, when a point lies on or behind the pose's
    // image plane, so that the pose classifies nothing.
    bool classify(const PhysicalDeviceData& pose, const std::vector<amath::Avec3<double>>& points,
        const std::vector<amath::Avec2<int>>& pixels, std::vector<std::size_t>& inliers) const;

private:
    ProjectorData projector;
    int trials;
    double size;
    int dotColumns;
};

// The rejection of a projector number's triangulated dots with the project's trial count and
// tolerance and its capture object's dot columns, each dot paired by code with its pixel of the
// ordinary Gray-code table (the table its sightings were decoded with). Without capture object or
// record nothing is removed. Returns the number of dots removed.
std::size_t rejectProjectorOutliers(SorelProjectKestrel& project, int projectorNumber,
    std::vector<unsigned long>& codes, std::vector<amath::Avec3<double>>& points,
    std::vector<double>& residuals, unsigned seed);
