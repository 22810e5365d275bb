/*
 * Checks a 3D transform that maps p to pos + R * S * (p - pivot), where R applies bank about y,
 * then pitch about x, then the negated heading about z. Local +y is the viewing direction and
 * local +z is up, and setDirection derives the angles from such a pair. Expected values come from
 * hand-worked cases, from rotations composed with Eigen and from OpenCV's Rodrigues. Other tests
 * follow the lazily filled matrix caches through setters, copies and XML reading, which must leave
 * them stale.
 */
#include "core/geometry/Ctransform3D.h"
#include "core/project/qtXmlSettings.h"
#include "core/geometry/MathConstants.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include <cmath>
#include <random>

using amath::Avec3;
using amath::Ctransform3D;

namespace {

using math::kPi;

double rad(double degrees)
{
    return degrees / 180.0 * kPi;
}

Avec3<double> apply(const Eigen::Matrix4d& m, const Avec3<double>& p)
{
    // The homogeneous 1 lets the translation column take part. This uses the matrix alone, so it
    // can check the class's own apply.
    const Eigen::Vector4d r = m * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
    return Avec3<double>(r.x(), r.y(), r.z());
}

Ctransform3D randomTransform(std::mt19937& rng)
{
    std::uniform_real_distribution<double> angle(-180.0, 180.0), offset(-500.0, 500.0), factor(0.2, 3.0);
    Ctransform3D t;
    // The order in which the arguments of one call are evaluated is unspecified, so a seed doesn't
    // fix which coordinate gets which draw. The tests have to hold for any transform this can
    // return.
    t.setPos(offset(rng), offset(rng), offset(rng));
    t.setPivot(offset(rng), offset(rng), offset(rng));
    // Factors start at 0.2, so no axis collapses and the matrix stays invertible.
    t.setScale(factor(rng), factor(rng), factor(rng));
    t.setHeading(angle(rng));
    // Halving keeps the pitch between -90 and 90 degrees.
    t.setPitch(angle(rng) / 2.0);
    t.setBank(angle(rng));
    return t;
}

} // namespace

TEST(Ctransform3D, DefaultsAreIdentity)
{
    Ctransform3D t;
    EXPECT_FALSE(t.isMatrixValid());
    EXPECT_TRUE(t.getMatrix().isApprox(Eigen::Matrix4d::Identity()));
    EXPECT_TRUE(t.getInverseMatrix().isApprox(Eigen::Matrix4d::Identity()));
    EXPECT_TRUE(t.isMatrixValid());
    EXPECT_TRUE(t.isInverseMatrixValid());
}

TEST(Ctransform3D, SingleAngleExamples)
{
    const double c = std::cos(rad(30)), s = std::sin(rad(30));
    // Seen from above, a positive heading turns clockwise like a compass bearing, so 90 takes +y
    // to +x. A positive pitch lifts +y towards +z, and a positive bank lowers +x towards -z.
    struct Case
    {
        double heading, pitch, bank;
        Avec3<double> local, world;
    } cases[] = {
        { 30, 0, 0, { 1, 0, 0 }, { c, -s, 0 } },
        { 30, 0, 0, { 0, 1, 0 }, { s, c, 0 } },
        { 0, 30, 0, { 0, 1, 0 }, { 0, c, s } },
        { 0, 0, 30, { 1, 0, 0 }, { c, 0, -s } },
        { 90, 0, 0, { 0, 1, 0 }, { 1, 0, 0 } },
    };
    for (const Case& k : cases) {
        Ctransform3D t;
        t.setHeading(k.heading);
        t.setPitch(k.pitch);
        t.setBank(k.bank);
        SCOPED_TRACE(testing::Message() << k.heading << " " << k.pitch << " " << k.bank);
        expectNear(apply(t.getMatrix(), k.local), k.world);
    }
}

TEST(Ctransform3D, PivotLandsOnPosAndScaleActsAboutIt)
{
    Ctransform3D t;
    t.setPivot(1, 2, 3);
    t.setScale(2, 3, 4);
    expectNear(apply(t.getMatrix(), { 1, 2, 3 }), { 0, 0, 0 });
    // pos is zero here, so the origin gives (0 - 1) * 2, (0 - 2) * 3 and (0 - 3) * 4.
    expectNear(apply(t.getMatrix(), { 0, 0, 0 }), { -2, -6, -12 });
}

// The matrix against one composed independently from axis-angle rotations, and M·M⁻¹ = I.
TEST(Ctransform3D, RandomParametersMatchIndependentCompositionAndInvert)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    for (int i = 0; i < 200; ++i) {
        const Ctransform3D t = randomTransform(rng);
        // The product acts from right to left: bank, pitch, heading. Heading counts clockwise,
        // hence its minus sign against Eigen's counter-clockwise angles.
        const Eigen::Matrix3d r = (Eigen::AngleAxisd(-rad(t.getHeading()), Eigen::Vector3d::UnitZ())
            * Eigen::AngleAxisd(rad(t.getPitch()), Eigen::Vector3d::UnitX())
            * Eigen::AngleAxisd(rad(t.getBank()), Eigen::Vector3d::UnitY()))
                                      .toRotationMatrix();
        const Avec3<double> p(coordinate(rng), coordinate(rng), coordinate(rng));
        const Eigen::Vector3d scaled = Eigen::Vector3d(t.getScale().x, t.getScale().y, t.getScale().z)
                                           .cwiseProduct(Eigen::Vector3d(p.x - t.getPivot().x,
                                               p.y - t.getPivot().y, p.z - t.getPivot().z));
        const Eigen::Vector3d expected
            = Eigen::Vector3d(t.getPos().x, t.getPos().y, t.getPos().z) + r * scaled;
        expectNear(apply(t.getMatrix(), p), Avec3<double>(expected.x(), expected.y(), expected.z()), 1e-9);
        expectNear(t.apply(p), apply(t.getMatrix(), p), 1e-9);
        expectNear(t.applyInverse(t.apply(p)), p, 1e-9);
        EXPECT_TRUE((t.getMatrix() * t.getInverseMatrix()).isApprox(Eigen::Matrix4d::Identity(), 1e-12));
    }
}

TEST(Ctransform3D, ParameterChangesAndCopiesLeaveCachesStale)
{
    Ctransform3D t;
    t.getMatrix();
    t.getInverseMatrix();
    t.setHeading(10);
    EXPECT_FALSE(t.isMatrixValid());
    EXPECT_FALSE(t.isInverseMatrixValid());
    t.getMatrix();
    const Ctransform3D copy(t);
    // A copy takes the parameters but not the cached state, and the getter has to work on a const
    // object all the same.
    EXPECT_FALSE(copy.isMatrixValid());
    EXPECT_TRUE(copy.getMatrix().isApprox(t.getMatrix()));
    Ctransform3D assigned;
    assigned.getMatrix();
    assigned = t;
    EXPECT_FALSE(assigned.isMatrixValid());
    EXPECT_DOUBLE_EQ(assigned.getHeading(), 10.0);
    // A stale cache is recomputed, not reused: the matrix follows the new parameter.
    assigned.setHeading(90);
    expectNear(apply(assigned.getMatrix(), { 0, 1, 0 }), { 1, 0, 0 });
}

TEST(Ctransform3D, SetDirectionExamples)
{
    struct Case
    {
        // The direction needn't have unit length: (0, 1, 1) gives a pitch of 45 degrees. In the
        // last case an up vector along +x takes local +z there, which is a bank of 90.
        Avec3<double> direction, up;
        double heading, pitch, bank;
    } cases[] = {
        { { 1, 0, 0 }, { 0, 0, 1 }, 90, 0, 0 },
        { { 0, 1, 1 }, { 0, 0, 1 }, 0, 45, 0 },
        { { 0, 1, 0 }, { 1, 0, 0 }, 0, 0, 90 },
    };
    for (const Case& k : cases) {
        Ctransform3D t;
        t.setDirection(k.direction, k.up);
        EXPECT_NEAR(t.getHeading(), k.heading, 1e-12);
        EXPECT_NEAR(t.getPitch(), k.pitch, 1e-12);
        EXPECT_NEAR(t.getBank(), k.bank, 1e-12);
        expectNear(apply(t.getMatrix(), { 0, 1, 0 }), k.direction.normalized());
    }
}

TEST(Ctransform3D, SetDirectionKeepsUndeterminedAngles)
{
    Ctransform3D t;
    t.setHeading(33);
    t.setBank(12);
    // The heading follows from the direction as 45 degrees, but an up vector along the view axis
    // says nothing about the roll, so the bank of 12 stays.
    t.setDirection({ 1, 1, 0 }, { 1, 1, 0 }); // up parallel to the direction
    EXPECT_NEAR(t.getHeading(), 45, 1e-12);
    EXPECT_NEAR(t.getBank(), 12, 1e-12);

    Ctransform3D vertical;
    vertical.setHeading(33);
    // A vertical direction has no horizontal part to take a heading from, so 33 is kept while the
    // pitch becomes 90.
    vertical.setDirection({ 0, 0, 1 }, { 0, 1, 0 });
    EXPECT_NEAR(vertical.getHeading(), 33, 1e-12);
    EXPECT_NEAR(vertical.getPitch(), 90, 1e-12);
    EXPECT_NEAR(vertical.getBank(), 180, 1e-12);

    // The caller's vectors are not changed, and a zero up vector leaves the bank alone.
    Avec3<double> direction(0, 3, 0), up(0, 0, 0);
    t.setDirection(direction, up);
    EXPECT_EQ(direction, Avec3<double>(0, 3, 0));
    EXPECT_NEAR(t.getBank(), 12, 1e-12);
}

// For any direction and up vector that are not parallel: local +y goes along the direction and
// local +z along the part of up orthogonal to it.
TEST(Ctransform3D, SetDirectionProperty)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, 1.0);
    for (int i = 0; i < 500; ++i) {
        const Avec3<double> d(n(rng), n(rng), n(rng)), up(n(rng), n(rng), n(rng));
        const Avec3<double> dn = d.normalized();
        const Avec3<double> orthogonal = (up - dn * up.dot(dn)).normalized();
        // Skips up vectors within about 8 degrees of the direction's axis and directions within
        // about 2.6 degrees of the vertical, where an angle is poorly determined and rounding
        // errors grow.
        if (std::abs(dn.dot(up.normalized())) > 0.99 || std::abs(dn.z) > 0.999)
            continue;
        Ctransform3D t;
        t.setPos(5, 6, 7); // directions ignore the position
        t.setDirection(d, up);
        expectNear(t.applyToDirection({ 0, 1, 0 }), dn, 1e-9);
        expectNear(t.applyToDirection({ 0, 0, 1 }), orthogonal, 1e-9);
    }
}

// The camera-convention rotation vector against OpenCV's own Rodrigues conversion of the matrix
// whose rows are local −x, +z and +y.
TEST(Ctransform3D, PhiThetaCappaMatchesRodrigues)
{
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        Ctransform3D t = randomTransform(rng);
        // Rodrigues expects a pure rotation, so the random scale has to go before the matrix is
        // read.
        t.setScale(1, 1, 1);
        const Eigen::Matrix4d m = t.getMatrix();
        cv::Matx33d c;
        // Column 0 of m is local +x in world coordinates, column 1 is +y and column 2 is +z.
        // Swapping y and z alone would mirror the frame; negating x as well keeps the determinant
        // at +1.
        for (int k = 0; k < 3; ++k) {
            c(0, k) = -m(k, 0);
            c(1, k) = m(k, 2);
            c(2, k) = m(k, 1);
        }
        cv::Vec3d expected;
        cv::Rodrigues(c, expected);
        const Avec3<double> v = t.getPhiThetaCappa();
        if (cv::norm(expected) > kPi - 1e-6)
            continue; // a half turn has two equally valid axes
        EXPECT_NEAR(v.x, expected[0], 1e-9);
        EXPECT_NEAR(v.y, expected[1], 1e-9);
        EXPECT_NEAR(v.z, expected[2], 1e-9);
    }
}

TEST(Ctransform3D, PhiThetaCappaExamples)
{
    Ctransform3D t;
    // For the identity the rows are -x, +z and +y, so the trace is -1 and the angle pi. The axis
    // is (0, 1, 1), and either sign of it describes the same half turn, hence the absolute value
    // below.
    const Avec3<double> halfTurn = t.getPhiThetaCappa();
    EXPECT_NEAR(halfTurn.length(), kPi, 1e-12);
    EXPECT_NEAR(std::abs(halfTurn.normalized().dot(Avec3<double>(0, 1, 1).normalized())), 1.0, 1e-12);

    t.setHeading(90);
    // A heading of 90 makes the rows +y, +z and +x. Their trace is 0, so the cosine is -1/2 and
    // the angle 2 * pi / 3, spread evenly over the axis (1, 1, 1) with a negative sense.
    const double k = 2.0 * kPi / 3.0 / std::sqrt(3.0);
    expectNear(t.getPhiThetaCappa(), { -k, -k, -k });
}

TEST(Ctransform3D, XmlRoundTripKeepsSixDigitsAndOneElementPerKey)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    Ctransform3D t;
    t.setPos(1.23456789, -2000000.5, 0.000123456789);
    t.setPivot(4, 5, 6);
    t.setScale(2, 3, 0.5);
    t.setHeading(12.3456789);
    t.setPitch(-45);
    t.setBank(179.99999);
    t.writeToXML(settings);
    t.writeToXML(settings);

    const char* keys[] = { "posX", "posY", "posZ", "heading", "pitch", "bank", "scaleX", "scaleY", "scaleZ",
        "pivotX", "pivotY", "pivotZ" };
    QDomElement child = settings.root.firstChildElement();
    for (const char* key : keys) {
        ASSERT_FALSE(child.isNull());
        EXPECT_EQ(child.tagName(), QLatin1String(key)); // written in this order, each once
        child = child.nextSiblingElement();
    }
    EXPECT_TRUE(child.isNull());
    // Six significant digits turn -2000000.5 into -2e+06 and 179.99999 into 180, so a value can
    // lose its whole fraction on the way.
    EXPECT_EQ(settings.root.firstChildElement(QStringLiteral("posX")).text(), QStringLiteral("1.23457"));
    EXPECT_EQ(settings.root.firstChildElement(QStringLiteral("posY")).text(), QStringLiteral("-2e+06"));
    EXPECT_EQ(settings.root.firstChildElement(QStringLiteral("bank")).text(), QStringLiteral("180"));

    Ctransform3D back;
    // Fills the cache, so the check after readFromXML shows that reading discards it.
    back.getMatrix();
    back.readFromXML(settings);
    EXPECT_FALSE(back.isMatrixValid());
    EXPECT_DOUBLE_EQ(back.getPos().x, 1.23457);
    EXPECT_DOUBLE_EQ(back.getPos().y, -2e6);
    EXPECT_DOUBLE_EQ(back.getPos().z, 0.000123457);
    EXPECT_DOUBLE_EQ(back.getHeading(), 12.3457);
    EXPECT_DOUBLE_EQ(back.getPitch(), -45);
    EXPECT_DOUBLE_EQ(back.getBank(), 180);
    EXPECT_EQ(back.getScale(), Avec3<double>(2, 3, 0.5));
    EXPECT_EQ(back.getPivot(), Avec3<double>(4, 5, 6));
}

TEST(Ctransform3D, XmlMissingKeysTakeDefaults)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    settings.writeTag(QStringLiteral("heading"), QStringLiteral("20"), 0);
    settings.writeTag(QStringLiteral("scaleY"), QString(), 0); // empty counts as missing
    Ctransform3D t;
    // Non-default values beforehand show that a missing key resets its parameter and doesn't leave
    // the old one.
    t.setPos(9, 9, 9);
    t.setScale(7, 7, 7);
    t.readFromXML(settings);
    EXPECT_EQ(t.getPos(), Avec3<double>(0, 0, 0));
    EXPECT_EQ(t.getScale(), Avec3<double>(1, 1, 1));
    EXPECT_DOUBLE_EQ(t.getHeading(), 20);
}
