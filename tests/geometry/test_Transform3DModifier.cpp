/*
 * Runs a mesh modifier forward and then inverted over the same vertices, and reads its settings
 * from XML fragments. The first test compares with Ctransform3D::apply() and expects the start
 * positions back, while the second reads twice into one object, so the state left by the first
 * read matters to the next.
 */
#include "core/geometry/Transform3DModifier.h"

#include "core/project/qtXmlSettings.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using amath::Avec2;
using amath::Avec3;

TEST(Transform3DModifier, MovesVerticesOnlyAndInverseUndoesIt)
{
    amath::Ctransform3D t;
    t.setPos(100, -20, 5);
    t.setHeading(30);
    t.setPitch(-10);
    t.setBank(5);
    t.setScale(2, 1, 0.5);
    t.setPivot(1, 2, 3);
    Transform3DModifier forward, inverse;
    forward.setTransform(t);
    forward.setInverse(false);
    // setInverse() is not called on this one: the test relies on a new modifier being inverted by
    // default.
    inverse.setTransform(t);

    std::vector<Avec3<double>> vertices { { 1, 2, 3 }, { -500, 40, 900 } };
    const std::vector<Avec3<double>> start = vertices;
    std::vector<Avec2<double>> uvs { { 0.1, 0.2 } };
    std::vector<long> indices { 0, 1, 1 };
    forward.modify(vertices, uvs, indices);
    for (size_t i = 0; i < start.size(); ++i)
        expectNear(vertices[i], t.apply(start[i]), 1e-9);
    EXPECT_EQ(uvs, (std::vector<Avec2<double>> { { 0.1, 0.2 } }));
    EXPECT_EQ(indices, (std::vector<long> { 0, 1, 1 }));
    inverse.modify(vertices, uvs, indices);
    for (size_t i = 0; i < start.size(); ++i)
        expectNear(vertices[i], start[i], 1e-9);
}

TEST(Transform3DModifier, XmlReadsInverseByDefaultAndKeepsTheTransformWithoutItsElement)
{
    Transform3DModifier m;
    amath::Ctransform3D t;
    t.setPos(1, 2, 3);
    m.setTransform(t);
    m.setInverse(false);
    qtXmlSettings settings;
    loadXml(settings, QString());
    QSignalSpy spy(&m, &MeshModifier::settingsChanged);
    m.readFromXML(settings);
    // It was false before the read, so a missing element sets the default instead of keeping the
    // old value.
    EXPECT_TRUE(m.getInverse());
    EXPECT_EQ(m.getTransform().getPos(), Avec3<double>(1, 2, 3));
    EXPECT_EQ(spy.count(), 0); // the stack reports a read once

    loadXml(settings, QStringLiteral("<inverse>0</inverse><transform><posZ>9</posZ></transform>"));
    m.readFromXML(settings);
    EXPECT_FALSE(m.getInverse());
    // Once the element is present, it replaces the whole transform: x and y fall back from 1 and 2
    // to 0, although the XML names only posZ.
    EXPECT_EQ(m.getTransform().getPos(), Avec3<double>(0, 0, 9));
    EXPECT_TRUE(writtenXml(m).contains(QStringLiteral("<inverse>0</inverse>")));
}
