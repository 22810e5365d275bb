#pragma once

#include <Eigen/Core>

#include <vector>

namespace cylinderfit {

// Least-squares cylinder fit: the axis direction is searched over the upper hemisphere (the pole, then
// numPhiSamples polar rings of numThetaSamples azimuths each); for each direction the axis point, squared
// radius and error come in closed form from sums gathered once over the points. Blocks of polar rings
// run on the global thread pool with the calling thread taking part; the result does not depend on
// the thread count.
class ApprCylinder3
{
public:
    static constexpr std::size_t minimumPoints = 6;

    // numThreads 0 or 1 runs the search on the calling thread alone.
    ApprCylinder3(unsigned numThreads, unsigned numThetaSamples, unsigned numPhiSamples);

    // Returns false, with the outputs untouched, for fewer than minimumPoints points. direction is a unit
    // vector with z >= 0; center is the axis point nearest to the points' average; error is the mean of
    // (|p - axis|^2 - r^2)^2 over the points for the best direction.
    bool operator()(const std::vector<Eigen::Vector3d>& points, Eigen::Vector3d& center,
        Eigen::Vector3d& direction, double& radiusSqr, double& error) const;

    unsigned numThreads() const { return m_numThreads; }

private:
    unsigned m_numThreads;
    unsigned m_numThetaSamples;
    unsigned m_numPhiSamples;
};

} // namespace cylinderfit
