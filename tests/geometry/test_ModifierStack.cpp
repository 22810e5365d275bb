/*
 * Tests a stack of modifier steps from its XML form to its effect on a vertex and back to XML.
 * readStack wraps modifier elements in a stack element and loads them, and applied sends one
 * vertex through the steps for a given projector number and mapping index. Most steps are
 * translations, so the final position tells which steps ran. Other tests watch the change signals,
 * the deletion of steps, the warnings given while reading and the written file, which a second XML
 * library parses.
 */
#include "core/geometry/ModifierStack.h"

#include "core/geometry/HvlWarpData.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/MeshModifier.h"
#include "core/geometry/ModifierStep.h"
#include "core/geometry/ProjectModifier.h"
#include "core/geometry/Transform3DModifier.h"
#include "core/geometry/Warp2DModifier.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/geometry/GeometryTestUtil.h"
#include "tests/geometry/ModifierTestUtil.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

using amath::Avec2;
using amath::Avec3;

namespace {

// A translation step; inverse false so it moves by +offset.
QString translation(double x, double y, double z, const QString& attributes = QString())
{
    // The attributes are filled in last, so a percent sign in them cannot be taken for a
    // placeholder by a later arg call.
    return QStringLiteral("<modifier typeName=\"Transform3D\" %4><inverse>0</inverse>"
                          "<transform><posX>%1</posX><posY>%2</posY><posZ>%3</posZ></transform></modifier>")
        .arg(x)
        .arg(y)
        .arg(z)
        .arg(attributes);
}

void readStack(ModifierStack& stack, const QString& modifiers)
{
    // The ASSERT below needs a function returning void, and on failure it leaves only this helper,
    // not the calling test.
    qtXmlSettings settings;
    loadXml(settings, QStringLiteral("<modifierStack>%1</modifierStack>").arg(modifiers));
    // The stack reads its modifier elements from the current position, so that has to be moved
    // into the stack element first.
    ASSERT_TRUE(settings.pushTag(QStringLiteral("modifierStack")));
    stack.readFromXML(settings);
}

Avec3<double> applied(const ModifierStack& stack, int projector, int mappingIndex, Avec3<double> vertex)
{
    // The mesh is a single vertex without uvs or triangles. That is enough for modifiers that move
    // points, and front() relies on the vertex still being there afterwards.
    std::vector<Avec3<double>> vertices { vertex };
    std::vector<Avec2<double>> uvs;
    std::vector<long> indices;
    stack.apply(projector, mappingIndex, vertices, uvs, indices);
    return vertices.front();
}

} // namespace

TEST(ModifierStack, UnknownTypeIsSkippedWithAWarningNamingIt)
{
    ModifierStack stack;
    // The catcher has to exist before the stack is read, because the warnings are raised during
    // reading.
    MessageCatcher catcher;
    readStack(stack,
        QStringLiteral("<modifier typeName=\"Transform3D\"/><modifier typeName=\"Bend\" name=\"x\"/>"
                       "<modifier typeName=\"Project\"/>"));
    // This stops the test before the indexing below if a step is missing. The unknown type in the
    // middle leaves no gap: Project moves up to index 1.
    ASSERT_EQ(stack.getSteps().size(), 2u);
    EXPECT_EQ(stack.getSteps()[0]->modifier->typeName(), QStringLiteral("Transform3D"));
    EXPECT_EQ(stack.getSteps()[1]->modifier->typeName(), QStringLiteral("Project"));
    EXPECT_TRUE(
        catcher.contains("sorel.geometry", QStringLiteral("Unknown mesh modifier type \"Bend\" skipped")));
    EXPECT_EQ(catcher.count(QStringLiteral("Unknown mesh modifier")), 1);

    // Writing the stack again gives two modifiers, so an element of unknown type is lost once a
    // file has been read and saved.
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    out.writeTag(QStringLiteral("modifierStack"), QString(), -1);
    out.pushTag(QStringLiteral("modifierStack"));
    stack.writeToXML(out);
    EXPECT_EQ(out.getNumTags(QStringLiteral("modifier")), 2);
}

TEST(ModifierStack, WarpGridThatDoesNotFitItsSizeIsReplacedWithAWarningNamingTheProjector)
{
    // Nine uvs but one position short of the 3 × 3 grid, then one uv short.
    const QString uvs = QStringLiteral("0 0 0.5 0 1 0 0 0.5 0.5 0.5 1 0.5 0 1 0.5 1 1 1");
    // The fifth pair, 0.6 0.4, is off the regular centre 0.5 0.5. The check of index 4 at the end
    // therefore shows that the whole list was replaced, not just completed.
    const QString shortList = QStringLiteral("0 0 0.5 0 1 0 0 0.5 0.6 0.4 1 0.5 0 1 0.5 1");
    const auto warp = [](const QString& attributes, const QString& positions, const QString& uvList) {
        return QStringLiteral("<modifier typeName=\"Warp2D\" %1><warpData><columns>3</columns><rows>3</rows>"
                              "<positions>%2</positions><uvs>%3</uvs></warpData></modifier>")
            .arg(attributes, positions, uvList);
    };
    ModifierStack stack;
    MessageCatcher catcher;
    // The first grid lacks a position and the third a uv, while the second fits and must stay
    // silent, hence two warnings for three grids. The masks differ so that both wordings appear:
    // maskType 2 names a projector, maskType 1 a screen.
    readStack(stack,
        warp(QStringLiteral("name=\"edge\" maskType=\"2\" mask=\"3\""), shortList, uvs)
            + warp(QStringLiteral("name=\"fit\" maskType=\"2\" mask=\"4\""), uvs, uvs)
            + warp(QStringLiteral("name=\"dome\" maskType=\"1\" mask=\"0\""), uvs, shortList));
    ASSERT_EQ(stack.getSteps().size(), 3u);
    EXPECT_TRUE(catcher.contains("sorel.geometry",
        QStringLiteral("Warp grid of modifier \"edge\" for projector 3: a 3 × 3 grid needs 9 points, but it "
                       "holds 8 positions and 9 uvs; replaced by the regular 3 × 3 grid")));
    EXPECT_TRUE(catcher.contains("sorel.geometry",
        QStringLiteral("Warp grid of modifier \"dome\" for the projectors of screen 0: a 3 × 3 grid needs 9 "
                       "points, but it holds 9 positions and 8 uvs")));
    EXPECT_EQ(catcher.count(QStringLiteral("Warp grid of modifier")), 2);

    // The rule itself stands: the grid that does not fit is the regular one.
    int columns = 0, rows = 0;
    QList<QPointF> positions, gridUvs;
    qobject_cast<Warp2DModifier*>(stack.getSteps()[0]->modifier)
        ->getWarpData()
        ->getGrid(columns, rows, positions, gridUvs);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(rows, 3);
    // In a regular grid each point lies at its own uv, so the two lists are equal. Index 4 is the
    // middle column of the middle row, (0.5, 0.5).
    EXPECT_EQ(positions, gridUvs);
    EXPECT_EQ(positions[4], QPointF(0.5, 0.5));
}

TEST(ModifierStack, MissingAttributesReadAsEnabledForEveryProjector)
{
    ModifierStack stack;
    readStack(stack, translation(1, 0, 0));
    ASSERT_EQ(stack.getSteps().size(), 1u);
    const ModifierStep* step = stack.getSteps().front();
    EXPECT_TRUE(step->enabled);
    EXPECT_EQ(step->maskType, 0);
    EXPECT_EQ(step->mask, 0);
    EXPECT_TRUE(step->name.isEmpty());
    // Projectors 1 and 7 come with mapping indices 4 and 10, so the mask value 0 matches neither
    // number. They are still moved, which shows that the mask is ignored for maskType 0.
    for (int projector : { 0, 1, 7 })
        expectNear(applied(stack, projector, projector + 3, { 0, 0, 0 }), { 1, 0, 0 });
}

TEST(ModifierStack, MasksSelectProjectorsByNumberOrMappingIndex)
{
    ModifierStack stack;
    // Each step moves along its own axis, so the result shows which of them ran: x for projector
    // number 3, y for mapping index 0. The z step has a maskType other than 1 and 2 and applies
    // everywhere, although its mask 9 matches nothing here.
    readStack(stack,
        translation(1, 0, 0, QStringLiteral("maskType=\"2\" mask=\"3\""))
            + translation(0, 1, 0, QStringLiteral("maskType=\"1\" mask=\"0\""))
            + translation(0, 0, 1, QStringLiteral("maskType=\"7\" mask=\"9\"")));
    struct Case
    {
        int projector, mappingIndex;
        Avec3<double> moved;
    };
    // For projector 3 with mapping index 1, the x step matches, the y step does not and the z step
    // always runs, giving (1, 0, 1). In the last case a stack that swapped the two numbers would
    // give (1, 1, 1).
    const Case cases[] = {
        { 3, 0, { 1, 1, 1 } }, { 3, 1, { 1, 0, 1 } }, { 2, 0, { 0, 1, 1 } },
        { 0, 3, { 0, 0, 1 } }, // projector number and mapping index are not confused
    };
    for (const Case& c : cases) {
        // Puts both numbers into one trace value: 31 stands for projector 3 with mapping index 1.
        SCOPED_TRACE(c.projector * 10 + c.mappingIndex);
        expectNear(applied(stack, c.projector, c.mappingIndex, { 0, 0, 0 }), c.moved);
    }
}

TEST(ModifierStack, StepsRunInOrderAndDisabledOnesKeepTheirPlace)
{
    ModifierStack stack;
    // The numbers expose both mistakes. Running the disabled step would give x = 55, and running
    // the steps in reverse order would give (10, -2.5, 0).
    readStack(stack,
        translation(10, 0, 0) + translation(100, 0, 0, QStringLiteral("enabled=\"0\" name=\"off\""))
            + QStringLiteral("<modifier typeName=\"Transform3D\"><transform><posY>5</posY><scaleX>2</scaleX>"
                             "<scaleY>2</scaleY><scaleZ>2</scaleZ></transform></modifier>"));
    // (0,0,0) + (10,0,0), then the inverse of T(0,5,0)·S(2): ((10,0,0) − (0,5,0)) / 2.
    expectNear(applied(stack, 0, 0, { 0, 0, 0 }), { 5, -2.5, 0 });

    // Here the stack element is the root of the document, so the modifiers are written straight
    // into it without a pushTag.
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("modifierStack"), QStringLiteral("4.0"));
    stack.writeToXML(out);
    ASSERT_EQ(out.getNumTags(QStringLiteral("modifier")), 3);
    // The disabled step is still the second element, with its flag and name, so saving does not
    // drop or reorder it.
    EXPECT_EQ(out.getAttribute(QStringLiteral("modifier"), QStringLiteral("enabled"), 1, 1), 0);
    EXPECT_EQ(out.getElementForAttribute(QStringLiteral("modifier"), 1).attribute(QStringLiteral("name")),
        QStringLiteral("off"));
}

TEST(ModifierStack, TwoTranslationsAddUpAndInverseIsTheDefault)
{
    ModifierStack forward, inverse;
    readStack(forward, translation(10, 0, 0) + translation(0, 5, 0));
    readStack(inverse,
        QStringLiteral(
            "<modifier typeName=\"Transform3D\"><transform><posX>10</posX></transform></modifier>"
            "<modifier typeName=\"Transform3D\"><transform><posY>5</posY></transform></modifier>"));
    // Forward adds the offsets, (1 + 10, 2 + 5, 3). The second stack has no inverse element, so
    // the same offsets are subtracted: (1 - 10, 2 - 5, 3).
    expectNear(applied(forward, 0, 0, { 1, 2, 3 }), { 11, 7, 3 });
    expectNear(applied(inverse, 0, 0, { 1, 2, 3 }), { -9, -3, 3 });
}

TEST(ModifierStack, ChangesTravelFromModifierThroughStepToStack)
{
    ModifierStack stack;
    // The spy is attached before reading, and two steps must still give a single signal, not one
    // for each step.
    QSignalSpy stackSpy(&stack, &ModifierStack::settingsChanged);
    readStack(stack, translation(1, 0, 0) + QStringLiteral("<modifier typeName=\"Project\"/>"));
    EXPECT_EQ(stackSpy.count(), 1);

    auto* project = qobject_cast<ProjectModifier*>(stack.getSteps()[1]->modifier);
    ASSERT_NE(project, nullptr);
    QSignalSpy stepSpy(stack.getSteps()[1], &ModifierStep::settingsChanged);
    // The new value has to differ from the default 0 to be a real change. It is seen once at the
    // step and once more at the stack, whose count already includes the reading.
    project->setMaxDistance(5);
    EXPECT_EQ(stepSpy.count(), 1);
    EXPECT_EQ(stackSpy.count(), 2);
    // An owned screen mapping counts as the modifier's own parameter.
    project->getMapping()->setMappingType(Mapping::Cylindrical);
    EXPECT_EQ(stackSpy.count(), 3);
}

TEST(ModifierStack, ClearDeletesEveryStepAndSignalsOnce)
{
    ModifierStack stack;
    readStack(stack, translation(1, 0, 0) + translation(2, 0, 0));
    // A QPointer turns null when its object is destroyed, so the deletion can be checked without
    // touching freed memory. One pointer watches a step and the other the modifier of a different
    // step, which has to go with its step.
    QPointer<ModifierStep> first = stack.getSteps()[0];
    QPointer<MeshModifier> modifier = stack.getSteps()[1]->modifier;
    QSignalSpy spy(&stack, &ModifierStack::settingsChanged);
    stack.clear();
    EXPECT_TRUE(stack.getSteps().empty());
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(modifier.isNull());
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(stack.children().isEmpty());
    // Clearing an empty stack signals as well, so a listener cannot take the signal as proof that
    // steps were removed.
    stack.clear();
    EXPECT_EQ(spy.count(), 2);
    // With no steps left the vertex comes back unchanged.
    expectNear(applied(stack, 0, 0, { 1, 2, 3 }), { 1, 2, 3 });
}

TEST(ModifierStack, ReadingReplacesTheSteps)
{
    ModifierStack stack;
    readStack(stack, translation(1, 0, 0) + translation(2, 0, 0));
    QPointer<ModifierStep> old = stack.getSteps()[0];
    readStack(stack, translation(3, 0, 0));
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(stack.getSteps().size(), 1u);
    // If the old steps had stayed, the offsets would add up to 1 + 2 + 3 = 6.
    expectNear(applied(stack, 0, 0, { 0, 0, 0 }), { 3, 0, 0 });
}

TEST(ModifierStack, WrittenFileReadsBackWithAnotherParser)
{
    ModifierStack stack;
    // The entity in the name is decoded on reading and must be escaped again on writing, or the
    // second parser could not return the plain ampersand.
    readStack(stack,
        translation(1.5, -2, 1e-7,
            QStringLiteral("name=\"shift &amp; lift\" maskType=\"2\" mask=\"4\" enabled=\"0\""))
            + QStringLiteral("<modifier typeName=\"Project\" maskType=\"1\" mask=\"2\">"
                             "<maxDistance>12.3456789</maxDistance></modifier>")
            + QStringLiteral("<modifier typeName=\"Resample\"><dimX>40</dimX><dimY>10</dimY></modifier>"));

    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    out.writeTag(QStringLiteral("modifierStack"), QString(), -1);
    out.pushTag(QStringLiteral("modifierStack"));
    stack.writeToXML(out);
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath(QStringLiteral("stack.xml"));
    ASSERT_TRUE(out.saveFile(path, false));

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.toLocal8Bit().constData()), tinyxml2::XML_SUCCESS);
    // The parsed document is held in memory, so the directory can go now, before a failing ASSERT
    // below could leave the test early.
    QDir(dir).removeRecursively();
    const tinyxml2::XMLElement* root = doc.FirstChildElement("project");
    ASSERT_NE(root, nullptr);
    const tinyxml2::XMLElement* list = root->FirstChildElement("modifierStack");
    ASSERT_NE(list, nullptr);

    struct Want
    {
        const char *typeName, *name;
        int enabled, maskType, mask;
    };
    // The input leaves out several attributes, such as the name and enabled flag of Project. The
    // file must still contain them with their default values.
    const Want want[] = { { "Transform3D", "shift & lift", 0, 2, 4 }, { "Project", "", 1, 1, 2 },
        { "Resample", "", 1, 0, 0 } };
    const tinyxml2::XMLElement* e = list->FirstChildElement();
    for (const Want& w : want) {
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Name(), "modifier");
        EXPECT_STREQ(e->Attribute("typeName"), w.typeName);
        EXPECT_STREQ(e->Attribute("name"), w.name);
        // The fallback -1 is not an expected value, so a missing attribute fails instead of
        // passing as a default.
        EXPECT_EQ(e->IntAttribute("enabled", -1), w.enabled);
        EXPECT_EQ(e->IntAttribute("maskType", -1), w.maskType);
        EXPECT_EQ(e->IntAttribute("mask", -1), w.mask);
        e = e->NextSiblingElement();
    }
    // After three siblings there must be no fourth element of any name.
    EXPECT_EQ(e, nullptr);

    const tinyxml2::XMLElement* transform = list->FirstChildElement("modifier");
    EXPECT_STREQ(transform->FirstChildElement("inverse")->GetText(), "0");
    ASSERT_NE(transform->FirstChildElement("transform"), nullptr);
    const tinyxml2::XMLElement* project = transform->NextSiblingElement("modifier");
    // Numbers are written with six significant digits, so 12.3456789 becomes 12.3457 and the rest
    // is lost on saving.
    EXPECT_STREQ(project->FirstChildElement("maxDistance")->GetText(), "12.3457");
    ASSERT_NE(project->FirstChildElement("mapping"), nullptr);
    const tinyxml2::XMLElement* resample = project->NextSiblingElement("modifier");
    EXPECT_STREQ(resample->FirstChildElement("dimX")->GetText(), "40");
    EXPECT_STREQ(resample->FirstChildElement("dimY")->GetText(), "10");
    // Type 0 is the polynomial builder that Resample starts with; it is written even though the
    // input had no interpolation element.
    EXPECT_EQ(resample->FirstChildElement("interpolation")->IntAttribute("type", -1), 0);
}

TEST(ModifierStack, EmptyStackWritesAnEmptyElement)
{
    ModifierStack stack;
    qtXmlSettings out;
    // The element starts with a child and a text node, so writing an empty stack has to remove old
    // content rather than merely add nothing. firstChild also finds text, so both must be gone.
    loadXml(out, QStringLiteral("<modifierStack><stale/>text</modifierStack>"));
    out.pushTag(QStringLiteral("modifierStack"));
    stack.writeToXML(out);
    EXPECT_TRUE(out.current.firstChild().isNull());
}
