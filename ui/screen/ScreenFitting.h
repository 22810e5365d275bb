#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/Ctransform3D.h"

#include <Eigen/Core>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

// What one fit of the fitting dialog gives: the lines for standard output and, when found, the shape
// (mm, degrees). Computed without any widget; safe on a worker thread.
struct ScreenFitResult
{
    bool found = false;
    QStringList lines; // in order, numbers with six significant digits
    QString failure; // the warning of a fit that found nothing; empty when found
    amath::Ctransform3D transform; // plane normal = local Y, cylinder axis = local Z
    double radius = 0; // cylinder or sphere
    double height = 0; // cylinder, along its axis
};

namespace ScreenFitting {

// Fewer points than this are refused before any fit runs.
constexpr size_t kMinPoints = 6;

// A fit routine's raw result (math::Cfitting's entries); it may throw.
using Routine = std::function<Eigen::VectorXf()>;

// The three fits through math::Cfitting: plane and sphere by least median of squares (threshold
// 25 mm, 10000 iterations), the cylinder over all axis directions.
ScreenFitResult fitPlane(const std::vector<amath::Avec3<double>>& points);
// The hint is current's local Z axis; the routine does not use it.
ScreenFitResult fitCylinder(
    const std::vector<amath::Avec3<double>>& points, const amath::Ctransform3D& current);
// Pivot and angles come from current.
ScreenFitResult fitSphere(
    const std::vector<amath::Avec3<double>>& points, const amath::Ctransform3D& current);

// As above with the routine given. A result counts as found only with its expected number of entries
// (4 for plane and sphere, 9 for the cylinder), one of them above 1e-5 in magnitude, and when the
// routine did not throw.
ScreenFitResult planeFrom(const Routine& routine, const std::vector<amath::Avec3<double>>& points);
ScreenFitResult cylinderFrom(const Routine& routine);
ScreenFitResult sphereFrom(const Routine& routine, const std::vector<amath::Avec3<double>>& points,
    const amath::Ctransform3D& current);

// The local Z axis of a placement, in its parent's axes.
amath::Avec3<double> axisOf(const amath::Ctransform3D& transform);

} // namespace ScreenFitting
