/*
 * Checks a 2D transform that maps p to pos + R * S * (p - pivot), with the rotation in degrees.
 * The matrix and its inverse are computed on demand and cached, and the tests follow when those
 * caches count as valid and how the parameters pass through XML.
 */
#include "core/geometry/Ctransform2D.h"
#include "core/project/qtXmlSettings.h"
#include "core/geometry/MathConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using amath::Avec2;
using amath::Ctransform2D;

namespace {

using math::kPi;
}

TEST(Ctransform2D, RotationIsCounterClockwise)
{
    Ctransform2D t;
    t.setRot(30);
    const Avec2<double> p = t.apply({ 1, 0 });
    EXPECT_NEAR(p.x, std::cos(kPi / 6), 1e-12);
    EXPECT_NEAR(p.y, std::sin(kPi / 6), 1e-12);
}

TEST(Ctransform2D, FullExampleAndInverse)
{
    Ctransform2D t;
    t.setPos(5, 6);
    t.setPivot(1, 2);
    t.setScale(2, 3);
    t.setRot(30);
    const double r3 = std::sqrt(3.0);
    // The origin first becomes (0 - 1, 0 - 2), is scaled to (-2, -6), then turned by 30 degrees to
    // (3 - r3, -1 - 3 * r3), and pos is added last. Another order of these steps would give other
    // numbers.
    const Eigen::Vector4d m = t.getMatrix() * Eigen::Vector4d(0, 0, 0, 1);
    EXPECT_NEAR(m.x(), 5 + 3 - r3, 1e-12);
    EXPECT_NEAR(m.y(), 6 - 1 - 3 * r3, 1e-12);
    EXPECT_NEAR(m.x(), 6.268, 1e-3);
    EXPECT_NEAR(m.y(), -0.196, 1e-3);
    EXPECT_DOUBLE_EQ(m.z(), 0.0); // z is carried through untouched
    EXPECT_TRUE((t.getMatrix() * t.getInverseMatrix()).isApprox(Eigen::Matrix4d::Identity(), 1e-12));

    std::mt19937 rng(3);
    std::uniform_real_distribution<double> any(-10.0, 10.0);
    for (int i = 0; i < 100; ++i) {
        const Avec2<double> p(any(rng), any(rng));
        const Avec2<double> back = t.applyInverse(t.apply(p));
        EXPECT_NEAR(back.x, p.x, 1e-12);
        EXPECT_NEAR(back.y, p.y, 1e-12);
    }
}

TEST(Ctransform2D, AssignmentCopiesParametersAndClearsCaches)
{
    Ctransform2D a;
    a.setRot(45);
    a.setScale(2, 2);
    Ctransform2D b;
    // Both caches are filled first, so that the false results below can only stem from the
    // assignment.
    b.getMatrix();
    b.getInverseMatrix();
    b = a;
    EXPECT_FALSE(b.isMatrixValid());
    EXPECT_FALSE(b.isInverseMatrixValid());
    EXPECT_TRUE(b.getMatrix().isApprox(a.getMatrix()));
    const Ctransform2D& alias = b;
    b = alias; // self-assignment changes nothing
    EXPECT_TRUE(b.isMatrixValid());
    EXPECT_DOUBLE_EQ(b.getRot(), 45);
}

TEST(Ctransform2D, XmlOrderAndRoundTrip)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    Ctransform2D t;
    t.setPos(0.123456789, 2);
    t.setRot(-33.3333333);
    t.setScale(1.5, 0.25);
    t.setPivot(0.5, 0.75);
    t.writeToXML(settings);
    // The second write has to replace the values in place; appended elements would show up as an
    // eighth sibling below.
    t.writeToXML(settings);
    const char* keys[] = { "posX", "posY", "rot", "scaleX", "scaleY", "pivotX", "pivotY" };
    QDomElement child = settings.root.firstChildElement();
    for (const char* key : keys) {
        ASSERT_FALSE(child.isNull());
        EXPECT_EQ(child.tagName(), QLatin1String(key));
        child = child.nextSiblingElement();
    }
    EXPECT_TRUE(child.isNull());

    Ctransform2D back;
    back.readFromXML(settings);
    // Values are stored with six significant digits, so 0.123456789 comes back as 0.123457.
    EXPECT_DOUBLE_EQ(back.getPos().x, 0.123457);
    EXPECT_DOUBLE_EQ(back.getPos().y, 2);
    EXPECT_DOUBLE_EQ(back.getRot(), -33.3333);
    EXPECT_EQ(back.getScale(), Avec2<double>(1.5, 0.25));
    EXPECT_EQ(back.getPivot(), Avec2<double>(0.5, 0.75));
}
