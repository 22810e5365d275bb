#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Cline3.h"

#include <vector>

namespace math {

// Triangulation of observations and picking rays against triangles and meshes. Failures show in the
// result only (false, −1, NaN); out-parameters are then left as they were, except the plane hit that
// line2triangle writes before its inside test.
class Cintersect
{
public:
    // Facing filter of line2triangle and line2mesh, n the triangle's unit normal, d the direction.
    enum Facing : int {
        AnyFacing = 0,
        Leaving = 1, // n · d ≥ 0
        Entering = 2, // n · d ≤ 0
    };

    // u and v are the barycentric weights of P1 and P2; edges and corners count as inside.
    static bool line2triangle(Cline3 line, amath::Avec3<double> P0, amath::Avec3<double> P1,
        amath::Avec3<double> P2, amath::Avec3<double>& point, double& u, double& v, double& t, int facing);
    // Index of the triangle nearest in |t| (the first among equals), −1 on a miss. Triangles naming a
    // vertex outside coords are skipped; uv is written only when uvs covers the hit triangle.
    static int line2mesh(Cline3 line, CMesh mesh, amath::Avec3<double>& point, amath::Avec2<double>& uv,
        int facing, bool forwardOnly);
    // Forward intersection of one image point seen from several stations: rotations are Rodrigues
    // vectors (world to station), image points are undistorted, centred, y up, in focal-length units.
    // Returns the RMS residual of the linear system; NaN for fewer than two observations or lists of
    // unequal length.
    static double resectForward(const std::vector<amath::Avec3<double>>& stations,
        const std::vector<amath::Avec3<double>>& rotations, std::vector<double> focalLengths,
        const std::vector<amath::Avec2<double>>& imagePoints, amath::Avec3<double>& point);
    // The point nearest to all rays in the least-squares sense (minimum norm when undetermined); returns
    // its largest distance from a ray, NaN for fewer than two rays or lists of unequal length.
    static double leastSquareRayIntersection(const std::vector<amath::Avec3<double>>& origins,
        const std::vector<amath::Avec3<double>>& directions, amath::Avec3<double>& point);
    // Ascending indices of a greedy thinning: the first position is kept, each later one unless it lies
    // strictly closer than minDistance to one already kept.
    static std::vector<int> reduceClosePositions(
        const std::vector<amath::Avec3<double>>& positions, double minDistance);
};

} // namespace math
