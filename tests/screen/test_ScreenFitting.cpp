/*
 * Checks plane, sphere and cylinder fitting in two ways. Point clouds run through the whole fit
 * and are compared with known geometry or with a separate OpenCV least-squares solution. Other
 * tests hand planeFrom, sphereFrom or cylinderFrom a lambda that returns fixed coefficients, so
 * placement, text lines and failure handling can be checked against exact values. The helpers keep
 * no state and each test builds its own input, so the tests don't depend on their order.
 */
#include "ui/screen/ScreenFitting.h"

#include "tests/screen/FittingFixtures.h"

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using amath::Avec3;

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// The absolute value makes opposite directions equal: (0, 0, 1) and (0, 0, -1) give 0, and the
// result stays within 0 to 90. A plane normal has no preferred sign, so the comparisons need this.
double angleDegrees(const Avec3<double>& a, const Avec3<double>& b)
{
    const double c = std::abs(a.normalized().dot(b.normalized()));
    // Rounding can push the dot product of two equal unit vectors just above 1, where acos returns
    // NaN and an EXPECT_LT on the angle would fail.
    return std::acos(std::min(1.0, c)) / kDegToRad;
}

// Normal of the least-squares plane through the points: the singular vector of the smallest value.
Avec3<double> svdNormal(const std::vector<Avec3<double>>& points)
{
    Avec3<double> mean;
    for (const Avec3<double>& p : points)
        mean += p;
    mean /= double(points.size());
    // The best plane passes through the mean, so the mean is taken off first; without that the SVD
    // would look for a plane through the origin.
    cv::Mat centred(int(points.size()), 3, CV_64F);
    for (int i = 0; i < centred.rows; ++i) {
        centred.at<double>(i, 0) = points[size_t(i)].x - mean.x;
        centred.at<double>(i, 1) = points[size_t(i)].y - mean.y;
        centred.at<double>(i, 2) = points[size_t(i)].z - mean.z;
    }
    cv::Mat w, u, vt;
    cv::SVD::compute(centred, w, u, vt);
    // OpenCV sorts singular values from large to small and returns the right singular vectors as
    // rows, so row 2 belongs to the smallest. Its sign is arbitrary.
    return Avec3<double>(vt.at<double>(2, 0), vt.at<double>(2, 1), vt.at<double>(2, 2));
}

// Algebraic sphere: 2cx·x + 2cy·y + 2cz·z + (r² − |c|²) = |p|², solved in the least-squares sense.
void algebraicSphere(const std::vector<Avec3<double>>& points, Avec3<double>& centre, double& radius)
{
    cv::Mat a(int(points.size()), 4, CV_64F), b(int(points.size()), 1, CV_64F);
    for (int i = 0; i < a.rows; ++i) {
        const Avec3<double>& p = points[size_t(i)];
        a.at<double>(i, 0) = 2 * p.x;
        a.at<double>(i, 1) = 2 * p.y;
        a.at<double>(i, 2) = 2 * p.z;
        a.at<double>(i, 3) = 1;
        b.at<double>(i, 0) = p.lengthSquared();
    }
    cv::Mat x;
    cv::solve(a, b, x, cv::DECOMP_SVD);
    centre = Avec3<double>(x.at<double>(0), x.at<double>(1), x.at<double>(2));
    // The fourth unknown is r² − |c|², so |c|² is added back before the root: centre (3, 4, 0)
    // with radius 5 gives 0 there, and 0 + 25 leads back to 5.
    radius = std::sqrt(x.at<double>(3) + centre.lengthSquared());
}

std::vector<std::string> toStd(const QStringList& lines)
{
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

Eigen::VectorXf entries(std::initializer_list<float> values)
{
    Eigen::VectorXf v(Eigen::Index(values.size()));
    Eigen::Index i = 0;
    for (float value : values)
        v[i++] = value;
    return v;
}

} // namespace

TEST(ScreenFittingPlane, NormalMatchesSvdOfInliers)
{
    const Avec3<double> u = Avec3<double>(1, 0.2, 0.3).normalized();
    const Avec3<double> v = u.cross(Avec3<double>(0.1, -0.4, 1)).normalized();
    const FitScene scene = planeScene(Avec3<double>(300, -150, 1200), u, v, 4000, 400, 1.0, 0.15, 7);
    const ScreenFitResult fit = ScreenFitting::fitPlane(scene.all);
    ASSERT_TRUE(fit.found);
    // The fit puts the plane's normal on the local Y axis.
    const Avec3<double> normal = fit.transform.applyToDirection(Avec3<double>(0, 1, 0));
    EXPECT_LT(angleDegrees(normal, svdNormal(scene.inliers)), 0.1);
    // The position lies on the plane of the inliers.
    Avec3<double> mean;
    for (const Avec3<double>& p : scene.inliers)
        mean += p;
    mean /= double(scene.inliers.size());
    // Only the offset along the normal counts, so the position may lie anywhere within the plane.
    EXPECT_LT(std::abs((fit.transform.getPos() - mean).dot(svdNormal(scene.inliers))), 2.0);
    EXPECT_EQ(fit.transform.getScale(), Avec3<double>(1, 1, 1));
}

TEST(ScreenFittingPlane, HorizontalPlaneSitsMidExtent)
{
    // The uneven spacing separates the middle of the extent from the mean: x runs from -500 to
    // 1500 with its middle at 500 but its mean at 425, and y has 500 against about 483.
    std::vector<Avec3<double>> points;
    for (double x : { -500.0, 0.0, 700.0, 1500.0 })
        for (double y : { 200.0, 450.0, 800.0 })
            points.emplace_back(x, y, 100.0);
    const ScreenFitResult fit = ScreenFitting::fitPlane(points);
    ASSERT_TRUE(fit.found);
    EXPECT_NEAR(fit.transform.getPos().x, 500.0, 0.01);
    EXPECT_NEAR(fit.transform.getPos().y, 500.0, 0.01);
    EXPECT_NEAR(fit.transform.getPos().z, 100.0, 0.01);
    // Normal along Z: the local Z axis follows the up hint (0, 1, 0).
    const Avec3<double> localY = fit.transform.applyToDirection(Avec3<double>(0, 1, 0));
    const Avec3<double> localZ = fit.transform.applyToDirection(Avec3<double>(0, 0, 1));
    EXPECT_NEAR(std::abs(localY.z), 1.0, 1e-6);
    EXPECT_NEAR(std::abs(localZ.y), 1.0, 1e-6);
}

TEST(ScreenFittingSphere, WithinTwoMillimetresOfAlgebraicFit)
{
    const FitScene scene = sphereScene(Avec3<double>(100, -200, 1500), 3000, 70, 400, 1.0, 0.15, 11);
    const ScreenFitResult fit = ScreenFitting::fitSphere(scene.all, amath::Ctransform3D());
    ASSERT_TRUE(fit.found);
    Avec3<double> centre;
    double radius = 0;
    // The reference sees only the inliers while the fit got scene.all, so the margin of 2 also
    // bounds how far the other points may pull the result.
    algebraicSphere(scene.inliers, centre, radius);
    EXPECT_LT((fit.transform.getPos() - centre).length(), 2.0);
    EXPECT_NEAR(fit.radius, radius, 2.0);
}

TEST(ScreenFittingSphere, KeepsPivotAndAnglesOfTheCurrentPlacement)
{
    amath::Ctransform3D current;
    current.setPivot(1, 2, 3);
    current.setHeading(30);
    current.setPitch(-10);
    current.setScale(2, 2, 2);
    // The coefficients are centre and radius, and the single point lies exactly on that sphere,
    // 500 above the centre. The scale goes back to 1 although current has 2, while pivot, heading
    // and pitch are carried over.
    const ScreenFitResult fit = ScreenFitting::sphereFrom(
        [] {
            return entries({ 10, 20, 30, 500 });
        },
        { Avec3<double>(10, 20, 530) }, current);
    ASSERT_TRUE(fit.found);
    EXPECT_EQ(fit.transform.getPos(), Avec3<double>(10, 20, 30));
    EXPECT_EQ(fit.transform.getPivot(), Avec3<double>(1, 2, 3));
    EXPECT_EQ(fit.transform.getScale(), Avec3<double>(1, 1, 1));
    EXPECT_EQ(fit.transform.getHeading(), 30);
    EXPECT_EQ(fit.transform.getPitch(), -10);
}

TEST(ScreenFittingCylinder, VerticalCylinderIsExact)
{
    std::vector<Avec3<double>> points;
    // 24 steps of 15 degrees close the circle, and the rings at z 0, 1000 and 2000 give a height
    // of 2000 with the position expected halfway, at 1000.
    for (int i = 0; i < 24; ++i)
        for (double z : { 0.0, 1000.0, 2000.0 }) {
            const double a = i * 15.0 * kDegToRad;
            points.emplace_back(100 + 2500 * std::cos(a), 200 + 2500 * std::sin(a), z);
        }
    const ScreenFitResult fit = ScreenFitting::fitCylinder(points, amath::Ctransform3D());
    ASSERT_TRUE(fit.found);
    EXPECT_NEAR(fit.radius, 2500, 1e-2);
    EXPECT_NEAR(fit.height, 2000, 1e-2);
    EXPECT_NEAR((fit.transform.getPos() - Avec3<double>(100, 200, 1000)).length(), 0, 1e-2);
    EXPECT_EQ(fit.transform.getHeading(), 0);
    EXPECT_NEAR(fit.transform.getPitch(), 0, 1e-9);
    const Avec3<double> axis = ScreenFitting::axisOf(fit.transform);
    EXPECT_NEAR(axis.z, 1, 1e-9);
}

TEST(ScreenFittingCylinder, TiltedAxisIsTheLocalZ)
{
    const Avec3<double> axis
        = Avec3<double>(std::sin(20 * kDegToRad), 0.3, std::cos(20 * kDegToRad)).normalized();
    const FitScene scene = cylinderScene(Avec3<double>(-300, 400, 1500), axis, 3000, 2500, 600, 1.0, 0.0, 5);
    const ScreenFitResult fit = ScreenFitting::fitCylinder(scene.all, amath::Ctransform3D());
    ASSERT_TRUE(fit.found);
    const Avec3<double> localZ = ScreenFitting::axisOf(fit.transform);
    EXPECT_LT(angleDegrees(localZ, axis), 0.5);
    // angleDegrees ignores the sign, so the upward direction needs its own check.
    EXPECT_GT(localZ.z, 0);
}

TEST(ScreenFittingCylinder, AxisBelowTheHorizonIsReversed)
{
    const ScreenFitResult fit = ScreenFitting::cylinderFrom([] {
        // The entries are centre, axis, radius, height and error. The axis has unit length (0.36 +
        // 0.2304 + 0.4096 = 1) and points down, so all three components must change sign, in the
        // text and in the transform alike.
        return entries({ 12.3456f, -7, 1000, 0.6f, 0.48f, -0.64f, 2500, 1800, 0.25f });
    });
    ASSERT_TRUE(fit.found);
    EXPECT_EQ(toStd(fit.lines),
        (std::vector<std::string> { "=== Cylinder Fitting ===", "Center: 12.3456 -7 1000",
            "Axis: -0.6 -0.48 0.64", "Radius: 2500", "Height: 1800", "minError: 0.25" }));
    const Avec3<double> localZ = ScreenFitting::axisOf(fit.transform);
    EXPECT_NEAR(localZ.x, -0.6, 1e-6);
    EXPECT_NEAR(localZ.y, -0.48, 1e-6);
    EXPECT_NEAR(localZ.z, 0.64, 1e-6);
    EXPECT_EQ(fit.radius, 2500);
    EXPECT_EQ(fit.height, 1800);
}

TEST(ScreenFittingLines, FoundFitsWriteTheirNumbersWithSixDigits)
{
    const std::vector<Avec3<double>> points { { 0, 0, 100 }, { 3, 4, 100 }, { 0, 0, 106 } };
    const ScreenFitResult plane = ScreenFitting::planeFrom(
        [] {
            // The fourth entry appears as distance 123.457, without the minus and rounded to six
            // significant digits.
            return entries({ 0, 0, 1, -123.456789f });
        },
        points);
    EXPECT_EQ(toStd(plane.lines),
        (std::vector<std::string> { "=== Plane Fitting ===", "Normal: 0 0 1", "Distance: 123.457" }));
    // Deviations from the sphere of radius 5 around the origin: 95, 95.1249, 101.
    const ScreenFitResult sphere = ScreenFitting::sphereFrom(
        [] {
            return entries({ 0, 0, 0, 5 });
        },
        points, amath::Ctransform3D());
    EXPECT_EQ(toStd(sphere.lines),
        (std::vector<std::string> { "=== Sphere Fitting ===", "Center: 0 0 0", "Radius: 5",
            "Avg error: 97.0416", "Max error: 101" }));
}

TEST(ScreenFittingFailures, NothingFoundGivesTheFailureLinesOnly)
{
    struct Case
    {
        const char* name;
        int shape; // 0 plane, 1 cylinder, 2 sphere
        ScreenFitting::Routine routine;
    };
    // The return type must be spelled out: the body only throws, so the lambda would otherwise
    // return void.
    const auto throwing
        = []() -> Eigen::VectorXf { throw std::runtime_error("Fitting requires at least 6 points."); };
    // The found fits above use four entries for plane and sphere and nine for a cylinder; here the
    // cylinder gets four and the sphere nine, each a length that suits another shape. Four entries
    // are still no plane when all are tiny, and an exception must end as a failed fit rather than
    // leave the call.
    const std::vector<Case> cases {
        { "plane empty", 0, [] { return Eigen::VectorXf(); } },
        { "plane too short", 0,
            [] {
                return entries({ 0, 0, 1 });
            } },
        { "plane too long", 0,
            [] {
                return entries({ 0, 0, 1, 5, 1 });
            } },
        { "plane all tiny", 0,
            [] {
                return entries({ 1e-6f, 0, -1e-6f, 0 });
            } },
        { "plane throws", 0, throwing },
        { "cylinder empty", 1, [] { return Eigen::VectorXf(); } },
        { "cylinder four entries", 1,
            [] {
                return entries({ 1, 2, 3, 4 });
            } },
        { "cylinder throws", 1, throwing },
        { "sphere nine entries", 2,
            [] {
                return entries({ 1, 2, 3, 4, 5, 6, 7, 8, 9 });
            } },
        { "sphere throws", 2, throwing },
    };
    const char* const names[] = { "plane", "cylinder", "sphere" };
    const char* const titles[] = { "Plane", "Cylinder", "Sphere" };
    const std::vector<Avec3<double>> points(6, Avec3<double>(1, 2, 3));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenFitResult fit = c.shape == 0 ? ScreenFitting::planeFrom(c.routine, points)
            : c.shape == 1                       ? ScreenFitting::cylinderFrom(c.routine)
                           : ScreenFitting::sphereFrom(c.routine, points, amath::Ctransform3D());
        EXPECT_FALSE(fit.found);
        const std::string failure = std::string("Unable to fit ") + names[c.shape] + " to selected points.";
        EXPECT_EQ(fit.failure.toStdString(), failure);
        // A failed fit's title lacks the closing === of a found fit, and the failure message
        // follows as the second and last line.
        EXPECT_EQ(toStd(fit.lines),
            (std::vector<std::string> { std::string("=== ") + titles[c.shape] + " Fitting", failure }));
    }
}
