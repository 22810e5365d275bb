/*
 * Turns a set of measured points into a plane, cylinder or sphere placement with a text report.
 * The three fit functions wrap a math::Cfitting call in a Routine and hand it to the matching From
 * function. That function runs it through foundEntries, so an exception, a wrong entry count and
 * an all-but-zero result end in the same notFound answer. The report lines and the transform are
 * built only from entries that pass. No state is kept between calls.
 */
#include "ui/screen/ScreenFitting.h"

#include "core/geometry/Cfitting.h"
#include "core/project/Helpers.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

using amath::Avec3;
using amath::Ctransform3D;

namespace ScreenFitting {

namespace {

constexpr double kSacThreshold = 25.0;
constexpr int kSacIterations = 10000;
constexpr int kLeastMedianOfSquares = 0;

QString number(double value)
{
    return QString::fromStdString(formatGeneral(value));
}

QString vector(const Avec3<double>& v)
{
    return number(v.x) + QLatin1Char(' ') + number(v.y) + QLatin1Char(' ') + number(v.z);
}

// The cloud as the sample consensus sees it: single precision, row order.
std::vector<Avec3<double>> asFloats(const std::vector<Avec3<double>>& points)
{
    std::vector<Avec3<double>> rounded;
    rounded.reserve(points.size());
    // At 123456.789 mm neighbouring floats lie 0.0078125 mm apart, so the value becomes
    // 123456.7890625. Extents and deviations computed from these values therefore describe the
    // cloud that cloudOf passes to the fit.
    for (const Avec3<double>& p : points)
        rounded.emplace_back(double(float(p.x)), double(float(p.y)), double(float(p.z)));
    return rounded;
}

std::shared_ptr<pcl::PointCloud<pcl::PointXYZ>> cloudOf(const std::vector<Avec3<double>>& points)
{
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
    cloud->reserve(points.size());
    for (const Avec3<double>& p : points)
        cloud->push_back(pcl::PointXYZ(float(p.x), float(p.y), float(p.z)));
    return cloud;
}

// The routine's entries when it found a model of the expected size; empty otherwise.
Eigen::VectorXf foundEntries(const Routine& routine, Eigen::Index expected)
{
    Eigen::VectorXf entries;
    // An empty Routine ends here too, since calling it throws std::bad_function_call. An exception
    // not derived from std::exception passes on to the caller.
    try {
        entries = routine();
    } catch (const std::exception&) {
        return Eigen::VectorXf();
    }
    // The callers read the entries by fixed index, so the count must match before one of them is
    // used.
    if (entries.size() != expected)
        return Eigen::VectorXf();
    // One entry of sufficient size is enough. NaN compares false, so a result of nothing but NaN
    // is refused like one of zeros.
    for (Eigen::Index i = 0; i < entries.size(); ++i)
        if (std::abs(entries[i]) > 1e-5f)
            return entries;
    return Eigen::VectorXf();
}

// The shape name must not be empty, because its first letter is read and raised for the heading:
// "plane" gives "=== Plane Fitting". The flag found keeps its default of false.
ScreenFitResult notFound(const QString& shape)
{
    ScreenFitResult result;
    result.failure = QStringLiteral("Unable to fit %1 to selected points.").arg(shape);
    result.lines << QStringLiteral("=== %1 Fitting").arg(shape.at(0).toUpper() + shape.mid(1))
                 << result.failure;
    return result;
}

} // namespace

Avec3<double> axisOf(const Ctransform3D& transform)
{
    return transform.applyToDirection(Avec3<double>(0.0, 0.0, 1.0));
}

ScreenFitResult planeFrom(const Routine& routine, const std::vector<Avec3<double>>& points)
{
    const Eigen::VectorXf entries = foundEntries(routine, 4);
    if (entries.size() == 0)
        return notFound(QStringLiteral("plane"));
    ScreenFitResult result;
    result.found = true;
    const Avec3<double> normal(entries[0], entries[1], entries[2]);
    // The entries are read as the plane equation n·p + d = 0, so the signed distance along a unit
    // normal is -d. With normal (0, 0, 1) and d = -2000 the distance is 2000 and the first
    // position (0, 0, 2000).
    const double distance = -double(entries[3]);
    result.lines << QStringLiteral("=== Plane Fitting ===") << QStringLiteral("Normal: ") + vector(normal)
                 << QStringLiteral("Distance: ") + number(distance);

    Ctransform3D plane;
    plane.setPos(normal * distance);
    // The up vector must not be parallel to the normal. From 0.9 on, a unit normal is within about
    // 26 degrees of vertical, and y takes the place of z.
    plane.setDirection(
        normal, std::abs(normal.z) >= 0.9 ? Avec3<double>(0.0, 1.0, 0.0) : Avec3<double>(0.0, 0.0, 1.0));
    plane.setScale(1.0, 1.0, 1.0);
    // The position moves to the middle of the points' extent on the plane.
    double minX = std::numeric_limits<double>::max(), maxX = std::numeric_limits<double>::lowest();
    // Both minima start at the largest double and both maxima at the lowest, so the first point
    // sets all four.
    double minZ = minX, maxZ = maxX;
    for (const Avec3<double>& p : asFloats(points)) {
        // Local y is the distance from the plane and is ignored; x and z span the plane.
        const Avec3<double> local = plane.applyInverse(p);
        minX = std::min(minX, local.x);
        maxX = std::max(maxX, local.x);
        minZ = std::min(minZ, local.z);
        maxZ = std::max(maxZ, local.z);
    }
    // Local x from -1000 to 3000 gives a middle of 1000, and y = 0 keeps the position on the
    // plane. The point is mapped with the old position before setPos replaces it. Without points
    // the extents are meaningless, so the position stays.
    if (!points.empty())
        plane.setPos(plane.apply(Avec3<double>(minX + (maxX - minX) / 2, 0.0, minZ + (maxZ - minZ) / 2)));
    result.transform = plane;
    return result;
}

ScreenFitResult cylinderFrom(const Routine& routine)
{
    const Eigen::VectorXf entries = foundEntries(routine, 9);
    if (entries.size() == 0)
        return notFound(QStringLiteral("cylinder"));
    ScreenFitResult result;
    result.found = true;
    const Avec3<double> centre(entries[0], entries[1], entries[2]);
    Avec3<double> axis(entries[3], entries[4], entries[5]);
    // A cylinder's axis has no sign, so it is made to point upwards: (0, 0, -1) becomes (0, 0, 1).
    // An axis with z = 0 keeps its direction.
    if (axis.z < 0)
        axis = -axis;
    result.radius = entries[6];
    result.height = entries[7];
    result.lines << QStringLiteral("=== Cylinder Fitting ===") << QStringLiteral("Center: ") + vector(centre)
                 << QStringLiteral("Axis: ") + vector(axis)
                 << QStringLiteral("Radius: ") + number(result.radius)
                 << QStringLiteral("Height: ") + number(result.height)
                 << QStringLiteral("minError: ") + number(entries[8]);

    Ctransform3D cylinder;
    cylinder.setPos(centre);
    cylinder.setDirection(axis, Avec3<double>(0.0, 0.0, 1.0));
    // setDirection aims local Y; the cylinder's axis is its local Z.
    cylinder.setPitch(cylinder.getPitch() - 90.0);
    // An upright axis has no definite heading, so above 0.97 (within about 14 degrees of vertical
    // for a unit axis) it is set to 0.
    if (axis.z > 0.97)
        cylinder.setHeading(0.0);
    result.transform = cylinder;
    return result;
}

ScreenFitResult sphereFrom(
    const Routine& routine, const std::vector<Avec3<double>>& points, const Ctransform3D& current)
{
    const Eigen::VectorXf entries = foundEntries(routine, 4);
    if (entries.size() == 0)
        return notFound(QStringLiteral("sphere"));
    ScreenFitResult result;
    result.found = true;
    const Avec3<double> centre(entries[0], entries[1], entries[2]);
    result.radius = entries[3];
    double sum = 0.0, largest = 0.0;
    const std::vector<Avec3<double>> cloud = asFloats(points);
    for (const Avec3<double>& p : cloud) {
        // The unsigned distance from the surface: with radius 1000, points 997 and 1003 from the
        // centre both give 3.
        const double deviation = std::abs((p - centre).length() - result.radius);
        sum += deviation;
        largest = std::max(largest, deviation);
    }
    // An empty cloud reports an average error of 0 instead of dividing by zero.
    result.lines << QStringLiteral("=== Sphere Fitting ===") << QStringLiteral("Center: ") + vector(centre)
                 << QStringLiteral("Radius: ") + number(result.radius)
                 << QStringLiteral("Avg error: ") + number(cloud.empty() ? 0.0 : sum / double(cloud.size()))
                 << QStringLiteral("Max error: ") + number(largest);
    // A centre and a radius say nothing about orientation, so the copy keeps the current one. The
    // scale returns to 1, so the fitted radius applies unscaled.
    result.transform = current;
    result.transform.setPos(centre);
    result.transform.setScale(1.0, 1.0, 1.0);
    return result;
}

ScreenFitResult fitPlane(const std::vector<Avec3<double>>& points)
{
    // The lambda only borrows the points. planeFrom runs it before returning, so the reference
    // stays valid.
    return planeFrom(
        [&points] {
            return math::Cfitting::plane_pcl(
                cloudOf(points), kSacThreshold, kSacIterations, kLeastMedianOfSquares);
        },
        points);
}

ScreenFitResult fitCylinder(const std::vector<Avec3<double>>& points, const Ctransform3D& current)
{
    // Here the points go in as doubles, without cloudOf, threshold or iteration count.
    return cylinderFrom(
        [&points, &current] { return math::Cfitting::cylinder_gte(points, axisOf(current)); });
}

ScreenFitResult fitSphere(const std::vector<Avec3<double>>& points, const Ctransform3D& current)
{
    return sphereFrom(
        [&points] {
            return math::Cfitting::sphere_pcl(
                cloudOf(points), kSacThreshold, kSacIterations, kLeastMedianOfSquares);
        },
        points, current);
}

} // namespace ScreenFitting
