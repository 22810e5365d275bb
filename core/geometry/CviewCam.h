#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <vector>

namespace math {

// A pinhole view camera: frustum angles in degrees beyond the view axis and the camera's pose
// (local +y forward, +z up, +x right). Normalised image coordinates run from (0, 0) at the top left
// to (1, 1) at the bottom right. Points at or behind the camera are not filtered.
class CviewCam
{
public:
    // As extents, positive outwards: the left image edge lies at x/y = −tan(left), the top at
    // z/y = tan(top). calcOptimizeFrustum stores signed edges instead (left and bottom negated).
    struct sFrustum
    {
        double left = 0.0;
        double right = 0.0;
        double bottom = 0.0;
        double top = 0.0;
    };

    sFrustum frustum;
    amath::Ctransform3D transform; // local to world

    // A camera with these edge angles at position, turned by heading, pitch and bank (degrees), with
    // scale 1 and its pivot at its origin.
    static CviewCam posed(double left, double right, double bottom, double top,
        const amath::Avec3<double>& position, double heading, double pitch, double bank);

    // Appends one normalised image coordinate per point; out is not cleared.
    void projiPointsToCamera(
        const std::vector<amath::Avec3<double>>& points, std::vector<amath::Avec2<double>>& out) const;
    // The world ray through a normalised image coordinate; direction has unit length unless zero.
    void generateRay(
        const amath::Avec2<double>& uv, amath::Avec3<double>& origin, amath::Avec3<double>& direction) const;
    // The tightest frustum around the points for the current pose, as signed edge angles (a left edge
    // left of the axis is negative), stored in frustum and copied to out; round widens each edge
    // outwards to whole degrees. No points leave both unchanged.
    void calcOptimizeFrustum(const std::vector<amath::Avec3<double>>& points, sFrustum& out, bool round);
};

} // namespace math
