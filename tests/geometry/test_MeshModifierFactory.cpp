/*
 * Checks that the factory turns a type name into a modifier with the expected defaults, and that
 * modifiers survive a trip through XML. Most tests create a modifier by name and cast it to its
 * concrete class to reach its parameters. The round trip edits one modifier, reads its XML into a
 * fresh one and compares the text both write. The last two tests cover the interpolation builder,
 * which reading can exchange: the new one must have the right type, belong to the modifier and
 * pass its change signal on.
 */
#include "core/geometry/MeshModifierFactory.h"

#include "core/geometry/HvlWarpData.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/geometry/ProjectModifier.h"
#include "core/geometry/RemapModifier.h"
#include "core/geometry/ResampleMeshModifier.h"
#include "core/geometry/SplineInterpolationBuilder.h"
#include "core/geometry/Transform3DModifier.h"
#include "core/geometry/Warp2DModifier.h"
#include "core/project/qtXmlSettings.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

TEST(MeshModifierFactory, MakesEachTypeWithItsDefaults)
{
    QObject parent;
    const char* names[] = { "Transform3D", "Warp2D", "Remap", "Resample", "Project" };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // The parent QObject owns these modifiers and deletes them when the test ends, so they are
        // held as raw pointers. The ones made below have no parent and need a unique_ptr.
        MeshModifier* m = MeshModifierFactory::getModifier(QString::fromLatin1(name), &parent);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->typeName(), QString::fromLatin1(name));
        EXPECT_EQ(m->parent(), &parent);
    }

    std::unique_ptr<MeshModifier> t(MeshModifierFactory::getModifier(QStringLiteral("Transform3D"), nullptr));
    auto* transform = qobject_cast<Transform3DModifier*>(t.get());
    ASSERT_NE(transform, nullptr);
    EXPECT_TRUE(transform->getInverse());
    EXPECT_TRUE(transform->getTransform().getMatrix().isIdentity());

    std::unique_ptr<MeshModifier> p(MeshModifierFactory::getModifier(QStringLiteral("Project"), nullptr));
    auto* project = qobject_cast<ProjectModifier*>(p.get());
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getMaxDistance(), 0.0);
    // The expected value comes from a default Mapping, so this check follows that class if its
    // default type changes.
    EXPECT_EQ(project->getMapping()->getMappingType(), Mapping().getMappingType());

    std::unique_ptr<MeshModifier> r(MeshModifierFactory::getModifier(QStringLiteral("Remap"), nullptr));
    auto* remap = qobject_cast<RemapModifier*>(r.get());
    ASSERT_NE(remap, nullptr);
    // The two mappings must be separate objects, or setting one up would also change the other.
    EXPECT_NE(remap->getMappingA(), remap->getMappingB());
    EXPECT_EQ(remap->getMappingA()->parent(), remap);

    std::unique_ptr<MeshModifier> w(MeshModifierFactory::getModifier(QStringLiteral("Warp2D"), nullptr));
    auto* warp = qobject_cast<Warp2DModifier*>(w.get());
    ASSERT_NE(warp, nullptr);
    EXPECT_TRUE(warp->getInverse());
    auto* spline = qobject_cast<math::SplineInterpolationBuilder*>(warp->getBuilder());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(spline->getRegularization(), 0.0);
    EXPECT_EQ(spline->parent(), warp);

    std::unique_ptr<MeshModifier> s(MeshModifierFactory::getModifier(QStringLiteral("Resample"), nullptr));
    auto* resample = qobject_cast<ResampleMeshModifier*>(s.get());
    ASSERT_NE(resample, nullptr);
    EXPECT_EQ(resample->getDimX(), 30);
    EXPECT_EQ(resample->getDimY(), 20);
    auto* polynom = qobject_cast<math::PolynomInterpolationBuilder*>(resample->getBuilder());
    ASSERT_NE(polynom, nullptr);
    EXPECT_EQ(polynom->getDegree(), 5);
}

TEST(MeshModifierFactory, OtherNamesGiveNull)
{
    // Names must match exactly: these include a wrong case, a trailing blank and the empty string.
    for (const char* name : { "", "transform3D", "Warp2d", "Resample ", "Cut" })
        EXPECT_EQ(MeshModifierFactory::getModifier(QString::fromLatin1(name), nullptr), nullptr) << name;
}

namespace {

// Moves every parameter of a modifier away from its default.
void editEverything(MeshModifier* m)
{
    // qobject_cast gives null for another class, so the chain finds the branch of the modifier's
    // real type. A type without a branch stays unedited, and the round trip test then fails
    // because its XML still equals the defaults.
    if (auto* t = qobject_cast<Transform3DModifier*>(m)) {
        amath::Ctransform3D transform;
        transform.setPos(1.25, -3e4, 7e-5);
        transform.setHeading(33.3333333);
        transform.setScale(2, 3, 4);
        t->setTransform(transform);
        t->setInverse(false);
    } else if (auto* p = qobject_cast<ProjectModifier*>(m)) {
        p->getMapping()->setMappingType(Mapping::SphericalLongLat);
        p->getMapping()->sphereLongLat.radius = 1234.5;
        p->setMaxDistance(0.123456789);
    } else if (auto* r = qobject_cast<RemapModifier*>(m)) {
        r->getMappingA()->setMappingType(Mapping::Cylindrical);
        r->getMappingB()->setMappingType(Mapping::Torus);
        r->getMappingB()->transform.setPos(5, 6, 7);
    } else if (auto* w = qobject_cast<Warp2DModifier*>(m)) {
        w->setInverse(false);
        w->getMapping()->setMappingType(Mapping::Cylindrical);
        // A 4 × 2 grid has 8 points, so index 5 below is valid. The resolution has to be set
        // first, and the edited list takes effect only through setGrid, as getGrid fills local
        // lists.
        w->getWarpData()->setGridResolution(4, 2, false);
        int c, rows;
        QList<QPointF> positions, uvs;
        w->getWarpData()->getGrid(c, rows, positions, uvs);
        positions[5] = QPointF(0.4, 0.9);
        w->getWarpData()->setGrid(c, rows, positions, uvs);
        qobject_cast<math::SplineInterpolationBuilder*>(w->getBuilder())->setRegularization(0.25);
    } else if (auto* s = qobject_cast<ResampleMeshModifier*>(m)) {
        s->setDimensions(40, 10);
        qobject_cast<math::PolynomInterpolationBuilder*>(s->getBuilder())->setDegree(3);
    }
}

} // namespace

TEST(MeshModifierFactory, EveryModifierReadsBackWhatItWrote)
{
    for (const char* name : { "Transform3D", "Warp2D", "Remap", "Resample", "Project" }) {
        SCOPED_TRACE(name);
        std::unique_ptr<MeshModifier> edited(
            MeshModifierFactory::getModifier(QString::fromLatin1(name), nullptr));
        std::unique_ptr<MeshModifier> fresh(
            MeshModifierFactory::getModifier(QString::fromLatin1(name), nullptr));
        // The default text is taken before the edit. If the edit did not show in the XML, the
        // comparison at the end would pass even for a modifier that reads nothing.
        const QString defaults = writtenXml(*edited);
        editEverything(edited.get());
        const QString written = writtenXml(*edited);
        EXPECT_NE(written, defaults);

        qtXmlSettings settings;
        ASSERT_TRUE(settings.document.setContent(written));
        // The written text is a document of its own, so both positions have to be set to its top
        // element before the modifier reads from it.
        settings.root = settings.current = settings.document.documentElement();
        QSignalSpy spy(fresh.get(), &MeshModifier::settingsChanged);
        fresh->readFromXML(settings);
        // Text is compared rather than values because writing can shorten numbers: the stack test
        // expects a maximum distance of 12.3456789 to be written as 12.3457.
        EXPECT_EQ(writtenXml(*fresh), written);
    }
}

TEST(MeshModifierFactory, BuilderTypeOfTheFileReplacesTheBuilder)
{
    struct Case
    {
        const char* modifier;
        const char* interpolation; // inner XML of the modifier
        math::Interpolation::INTERPOLATION_TYPE expected;
    };
    // Without a type attribute each modifier ends with the type it starts with, a polynomial for
    // Resample and a spline for Warp2D. A known number selects the builder whatever the start was:
    // 0 polynomial, 1 spline, 2 combined.
    const Case cases[] = {
        { "Resample", "<interpolation type=\"1\"><regularization>0.5</regularization></interpolation>",
            math::Interpolation::SPLINE },
        { "Resample", "<interpolation><grad>2</grad></interpolation>", math::Interpolation::POLYNOM },
        { "Resample", "<interpolation type=\"3\"/>", math::Interpolation::POLYNOM }, // no builder: kept
        { "Warp2D", "<interpolation/>", math::Interpolation::SPLINE },
        { "Warp2D", "<interpolation type=\"0\"/>", math::Interpolation::POLYNOM },
        { "Warp2D", "<interpolation type=\"2\"/>", math::Interpolation::COMBINE },
        { "Warp2D", "<interpolation type=\"100\"/>", math::Interpolation::SPLINE }, // no builder: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.modifier) + c.interpolation);
        std::unique_ptr<MeshModifier> m(
            MeshModifierFactory::getModifier(QString::fromLatin1(c.modifier), nullptr));
        qtXmlSettings settings;
        loadXml(settings, QString::fromLatin1(c.interpolation));
        m->readFromXML(settings);
        math::InterpolationBuilder* builder = nullptr;
        // The cases name only Warp2D and Resample, so the other branch uses its cast without a
        // null check. A case with a third modifier would need its own branch.
        if (auto* w = qobject_cast<Warp2DModifier*>(m.get()))
            builder = w->getBuilder();
        else
            builder = qobject_cast<ResampleMeshModifier*>(m.get())->getBuilder();
        EXPECT_EQ(builder->type(), c.expected);
        // Also holds after an exchange: the builder has to be a child of the modifier to be
        // destroyed along with it.
        EXPECT_EQ(builder->parent(), m.get());
    }
}

TEST(MeshModifierFactory, ExchangedBuilderReportsChangesAsTheModifiers)
{
    ResampleMeshModifier m;
    qtXmlSettings settings;
    // Resample starts with a polynomial builder, so type 1 forces an exchange and the signal below
    // comes from the new object.
    loadXml(settings, QStringLiteral("<interpolation type=\"1\"/>"));
    m.readFromXML(settings);
    // The spy is attached after reading, so signals sent while loading are not counted.
    QSignalSpy spy(&m, &MeshModifier::settingsChanged);
    // Emitting the builder's signal by hand tests the connection alone. A count of 0 would mean
    // that the new builder was not connected, and 2 that it was connected twice.
    emit m.getBuilder()->parametersChanged();
    EXPECT_EQ(spy.count(), 1);
}
