/*
 * Checks how a SorelProject is read from its XML document and written back. The tests on a bare
 * project pass a text fragment through readDocument and look at what it sets, while most fixture
 * tests save a project to a file and load it into a second one. Reading takes a settings object as
 * an argument, whereas saving writes into the document held by the project's own settings member.
 * That object carries a cursor moved by pushTag and popTag, so a test that steps into a group
 * steps out again before it saves.
 */
#include "core/geometry/InterpolationBuilder.h"
#include "core/geometry/Mapping.h"
#include "core/geometry/ModifierStack.h"
#include "core/geometry/PolynomInterpolationBuilder.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "exporters/Exporter.h"
#include "exporters/ExporterFactory.h"

#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTextStream>

#include <stdexcept>

namespace {

// Reads a document given as text below the root "project" into the project.
void readDocument(SorelProject& project, qtXmlSettings& doc, const QString& inner)
{
    setDocument(doc, QStringLiteral("<project version=\"4.0\">%1</project>").arg(inner));
    project.readFromXML(doc);
}

// Writes into the document the project already holds, below its root. A caller can ignore the
// returned text and look at project.settings instead.
QString written(SorelProject& project)
{
    project.settings.current = project.settings.root;
    project.writeToXML(project.settings);
    return project.settings.document.toString(1);
}

// An exporter whose settings are one value, so a pipeline round trip shows.
class ValueExporter : public Exporter
{
public:
    ValueExporter(SorelProject* project, int mode)
        : Exporter(nullptr, project, mode)
    {
    }
    QString getDisplayName() const override { return QStringLiteral("Value"); }
    QString getTypeName() const override { return QStringLiteral("ValueExporter"); }
    void readFromXML(qtXmlSettings& settings) override
    {
        // A missing value reads as 0, which is also the value of a fresh exporter. A round trip
        // therefore has to use another number, such as 42, to show that it came from the file.
        value = settings.getValue(QStringLiteral("value"), 0);
    }
    void writeToXML(qtXmlSettings& settings) override { settings.setValue(QStringLiteral("value"), value); }
    QWidget* getControlWidget() override { return nullptr; }
    bool run(SorelProject*) override { return true; }
    int value = 0;
};

class ValueFactory : public ExporterFactory
{
public:
    using ExporterFactory::ExporterFactory;
    Exporter* getExporter(QString id) override
    {
        return id == QLatin1String("ValueExporter") ? new ValueExporter(project, mode)
                                                    : ExporterFactory::getExporter(id);
    }
};

// Has to run before load, because the exporters of the pipeline are made by the factory that is
// installed while the document is read.
void useValueFactory(SorelProject& project)
{
    delete project.exporterFactory;
    project.exporterFactory = new ValueFactory(&project, &project, 0, 255);
}

// The main program's project passes the pipeline group through untouched.
class PassThroughProject : public SorelProject
{
public:
    void readPipelineFromXML(qtXmlSettings&) override { }
    void writePipelineToXML(qtXmlSettings&) override { }
};

} // namespace

TEST(SorelProjectXML, BuildersFromOldTopLevelKeys)
{
    SorelProject project;
    qtXmlSettings doc;
    // Both keys sit directly below the root and there is no interpolations group. They are taken
    // as the general builder: type 0 is the polynomial one and PolyGrad gives its degree, here 3.
    readDocument(
        project, doc, QStringLiteral("<PolyGrad>3</PolyGrad><InterpolationType>0</InterpolationType>"));
    auto* general = dynamic_cast<math::PolynomInterpolationBuilder*>(
        project.getInterpolationBuilder(SorelProject::GENERAL, false));
    ASSERT_TRUE(general);
    EXPECT_EQ(general->getDegree(), 3);
    EXPECT_EQ(project.builders.size(), 1u);

    // Makes the document just read the one that is written into, so the old PolyGrad key is
    // present while the new group is added and can be counted afterwards.
    project.settings = doc;
    written(project);
    qtXmlSettings& out = project.settings;
    EXPECT_EQ(out.getNumTags(QStringLiteral("PolyGrad")), 1) << "the old key stays as it was, never written";
    ASSERT_TRUE(out.pushTag(QStringLiteral("interpolations")));
    ASSERT_EQ(out.getNumTags(QStringLiteral("interpolation")), 1);
    const QDomElement element = out.getElementForAttribute(QStringLiteral("interpolation"), 0);
    EXPECT_EQ(element.attribute(QStringLiteral("key")), QStringLiteral("0"));
    EXPECT_EQ(element.attribute(QStringLiteral("use")), QStringLiteral("general"));
    EXPECT_EQ(element.attribute(QStringLiteral("type")), QStringLiteral("0"));
}

TEST(SorelProjectXML, OldDegreeOutsideTheEditorsRangeGivesTheDefault)
{
    // A degree of 3 is accepted in the test above, so 2 lies directly below the allowed range, and
    // 16 lies above it. Nothing is clamped to the nearer limit: 2 becomes 5, not 3.
    for (const char* text : { "70000", "-3", "2", "16" }) {
        SorelProject project;
        qtXmlSettings doc;
        // Created before the read, since the message is given during it.
        MessageCatcher messages;
        readDocument(project, doc, QStringLiteral("<PolyGrad>%1</PolyGrad>").arg(QLatin1String(text)));
        auto* general = dynamic_cast<math::PolynomInterpolationBuilder*>(
            project.getInterpolationBuilder(SorelProject::GENERAL, false));
        ASSERT_TRUE(general) << text;
        EXPECT_EQ(general->getDegree(), 5) << text;
        EXPECT_TRUE(
            messages.contains("sorel.project", QStringLiteral("PolyGrad \"%1\"").arg(QLatin1String(text))));
    }
}

TEST(SorelProjectXML, InterpolationElementsByNameKeyOrNothing)
{
    SorelProject project;
    qtXmlSettings doc;
    // The first element is found by name, the second by key 4, which is PM, and the third has a
    // name that matches no use. Type 1 is a spline and type 2 a combined builder.
    readDocument(project, doc,
        QStringLiteral("<interpolations>"
                       "<interpolation use=\"2d\" type=\"1\"/>"
                       "<interpolation key=\"4\" type=\"0\"/>"
                       "<interpolation use=\"nonsense\" type=\"2\"/>"
                       "</interpolations>"));
    ASSERT_TRUE(project.getInterpolationBuilder(SorelProject::IMAGE_2D, false));
    EXPECT_EQ(
        project.getInterpolationBuilder(SorelProject::IMAGE_2D, false)->type(), math::Interpolation::SPLINE);
    ASSERT_TRUE(project.getInterpolationBuilder(SorelProject::PM, false));
    EXPECT_EQ(
        project.getInterpolationBuilder(SorelProject::GENERAL, false)->type(), math::Interpolation::COMBINE)
        << "an unknown use name replaces the general builder";
}

TEST(SorelProjectXML, UnknownBuilderTypeFailsTheReadAndUnblocksSignals)
{
    SorelProject project;
    qtXmlSettings doc;
    EXPECT_THROW(
        readDocument(project, doc,
            QStringLiteral("<interpolations><interpolation use=\"3d\" type=\"7\"/></interpolations>")),
        std::out_of_range);
    // An exception that skipped the unblocking would leave the project silent. The spy is attached
    // after the failed read, so its count of 1 comes from setInterpolationType alone.
    EXPECT_FALSE(project.signalsBlocked());
    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    project.setInterpolationType(1, SorelProject::FULL_MESH);
    EXPECT_EQ(changed.count(), 1);
}

// The bad type sits two levels below the root. The cursor has to be restored even when an
// exception leaves the reader, or a later read of the same settings object would start inside a
// group.
TEST(SorelProjectXML, AReadFailingDeepInsideLeavesTheCursorWhereItStarted)
{
    SorelProject project;
    qtXmlSettings doc;
    EXPECT_THROW(
        readDocument(project, doc,
            QStringLiteral("<interpolations><interpolation use=\"3d\" type=\"7\"/></interpolations>")),
        std::out_of_range);
    EXPECT_EQ(doc.current, doc.root);
    EXPECT_EQ(doc.level, 0);
}

TEST(SorelProjectXML, ReadingDefaultsDifferFromNewValues)
{
    SorelProject project;
    // Fixes the starting values, so that the different values after the read prove that an absent
    // key sets a default of its own and does not leave the member as it was.
    ASSERT_EQ(project.boundingBoxMode, 0);
    ASSERT_TRUE(project.autoUniformity);
    qtXmlSettings doc;
    readDocument(
        project, doc, QStringLiteral("<shading/><clipFrames><clipFrame number=\"0\"/></clipFrames>"));
    EXPECT_EQ(project.boundingBoxMode, 1);
    EXPECT_FALSE(project.autoUniformity);
    // A record read without this key gets false, while a record that saving creates gets true, as
    // the test of missing records checks.
    EXPECT_FALSE(project.getClipFrame(0).autoGenerate);
    ASSERT_EQ(project.mappings.size(), 1u);
    EXPECT_EQ(project.mappings[0]->getMappingType(), 1);
    ASSERT_EQ(project.shadingInfos.size(), 1u);
    EXPECT_EQ(project.shadingInfos[0]->type, 0) << "a file without shading records gets no rectangular fade";
    EXPECT_TRUE(project.useTarvik);
    EXPECT_TRUE(project.autoFrustum3D);
    EXPECT_TRUE(project.autoFrustumPM);
}

TEST(SorelProjectXML, ClipFramePivotIsTheFrameCentre)
{
    SorelProject project;
    qtXmlSettings doc;
    readDocument(project, doc,
        QStringLiteral(
            "<clipFrames><clipFrame number=\"2\"><transform><pivot><x>5</x><y>5</y></pivot></transform>"
            "<width>200</width><height>100</height></clipFrame></clipFrames>"));
    // The pivot stored in the document, 5 and 5, is not used: it is worked out again from the
    // size, 200 / 2 = 100 and 100 / 2 = 50.
    const CuttingData frame = project.getClipFrame(2);
    EXPECT_EQ(frame.width, 200.0f);
    EXPECT_EQ(frame.transform.getPivot().x, 100.0);
    EXPECT_EQ(frame.transform.getPivot().y, 50.0);
}

// Adds nothing to ProjectTest and serves as a second suite name, since googletest does not allow
// TEST and TEST_F in one suite.
class SorelProjectDocument : public ProjectTest
{
};

TEST_F(SorelProjectDocument, UnnumberedChildrenBelongToRecordsInOrder)
{
    SorelProject project;
    createProject(project);
    addRow(project, 3);
    addRow(project, 5);
    qtXmlSettings doc;
    // None of the children carries a number, so position decides: the first goes to row 3 and the
    // second to row 5, not to 0 and 1. The widths are exact in binary, which lets the floats be
    // compared directly.
    readDocument(project, doc,
        QStringLiteral(
            "<clipFrames><clipFrame><width>0.25</width></clipFrame><clipFrame><width>0.5</width></clipFrame>"
            "</clipFrames><projectorInfos><projectorInfo><blendGroup>7</blendGroup></projectorInfo>"
            "<projectorInfo><blendGroup>8</blendGroup></projectorInfo></projectorInfos>"));
    EXPECT_EQ(project.clipFrames.at(3).width, 0.25f);
    EXPECT_EQ(project.clipFrames.at(5).width, 0.5f);
    EXPECT_EQ(project.projectorInfos.at(3)->blendGroup, 7);
    EXPECT_EQ(project.projectorInfos.at(5)->blendGroup, 8);
}

TEST_F(SorelProjectDocument, WritingCreatesMissingRecordsAndKeepsUnknownGroups)
{
    SorelProject project;
    createProject(project);
    addRow(project, 2);
    project.maskEdges = true;
    project.blackLevel = 1234567.8;
    project.autoUniformity = false;
    // A group this program does not know, placed between the model's own groups.
    QDomElement foreign = project.settings.document.createElement(QStringLiteral("foreignGroup"));
    foreign.appendChild(project.settings.document.createTextNode(QStringLiteral("keep me")));
    project.settings.root.insertBefore(
        foreign, project.settings.root.firstChildElement(QStringLiteral("FnmImage")));
    ASSERT_TRUE(project.save(project.projectFileName));
    EXPECT_TRUE(project.clipFrames.at(2).autoGenerate);
    EXPECT_TRUE(project.projectorInfos.count(2));

    const QDomElement root = project.settings.root;
    QStringList order;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        order << e.tagName();
    // The unknown group still stands directly before FnmImage, and the single count of that tag
    // shows that the write added no second element beside the existing one.
    EXPECT_EQ(order.indexOf(QStringLiteral("foreignGroup")) + 1, order.indexOf(QStringLiteral("FnmImage")))
        << order.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(order.count(QStringLiteral("FnmImage")), 1);
    EXPECT_EQ(order.last(), QStringLiteral("modifierStack"));

    // The number is written with six significant digits, so 1234567.8 becomes 1.23457e+06, and
    // reading it back would give 1234570.
    project.settings.pushTag(QStringLiteral("shading"));
    EXPECT_EQ(
        project.settings.getValue(QStringLiteral("blackLevel"), QString()), QStringLiteral("1.23457e+06"));
    project.settings.popTag();

    // Taken with the cursor back at the root. A writer that appended records instead of reusing
    // them would make the text grow.
    const QString first = project.settings.document.toString(1);
    ASSERT_TRUE(project.save(project.projectFileName));
    EXPECT_EQ(project.settings.document.toString(1), first) << "a second save writes the same document";

    SorelProject loaded;
    ASSERT_TRUE(loaded.load(project.projectFileName));
    EXPECT_TRUE(loaded.maskEdges);
    // Read without a pushTag, so load has to leave the cursor at the root.
    EXPECT_EQ(loaded.settings.getValue(QStringLiteral("foreignGroup"), QString()), QStringLiteral("keep me"));
    EXPECT_FALSE(loaded.isModified());
}

TEST_F(SorelProjectDocument, FullRoundTrip)
{
    QString file;
    {
        // The project lives in its own scope and is destroyed before the load, so the saved file
        // is what links the two.
        SorelProject project;
        createProject(project);
        addRow(project, 0);
        project.autoUniformity = false;
        project.gamma = 1.8;
        project.touchMargin = 0.3;
        project.fnmImage = QStringLiteral("ref.png");
        project.boundingBoxScale = 1.5f;
        project.viewPoint = 0;
        project.useAck = true;
        project.fullMeshEnabled = true;
        project.autoFrustumPM = false;
        project.setInterpolationType(1, SorelProject::CAMERA_3D);
        project.getProjectorInfo(0)->setBrightness(500);
        project.shadingInfos[0]->linear = true;
        amath::Ctransform3D eye;
        eye.setPos(1, 2, 3);
        project.eyePoints = { eye };
        // A further mapping beside the one the project already has, which gives the 1 + 1 = 2
        // expected after the load.
        project.mappings.push_back(new Mapping(&project));
        file = project.projectFileName;
        ASSERT_TRUE(project.save(file));
    }
    SorelProject loaded;
    ASSERT_TRUE(loaded.load(file));
    // 1.8 and 0.3 have no exact binary form and pass through decimal text, so they are compared
    // with the tolerance of EXPECT_DOUBLE_EQ; 1.5 is exact and needs none.
    EXPECT_DOUBLE_EQ(loaded.gamma, 1.8);
    EXPECT_DOUBLE_EQ(loaded.touchMargin, 0.3);
    EXPECT_EQ(loaded.fnmImage, QStringLiteral("ref.png"));
    EXPECT_EQ(loaded.boundingBoxScale, 1.5f);
    EXPECT_TRUE(loaded.useAck);
    EXPECT_TRUE(loaded.fullMeshEnabled);
    EXPECT_FALSE(loaded.autoFrustumPM);
    ASSERT_TRUE(loaded.getInterpolationBuilder(SorelProject::CAMERA_3D, false));
    EXPECT_EQ(
        loaded.getInterpolationBuilder(SorelProject::CAMERA_3D, false)->type(), math::Interpolation::SPLINE);
    loaded.autoUniformity = false;
    EXPECT_EQ(loaded.getProjectorInfo(0)->brightness, 500.0);
    EXPECT_TRUE(loaded.shadingInfos[0]->linear);
    ASSERT_EQ(loaded.eyePoints.size(), 1u);
    EXPECT_EQ(loaded.eyePoints[0].getPos().z, 3.0);
    EXPECT_EQ(loaded.mappings.size(), 2u);
}

TEST_F(SorelProjectDocument, PipelineRoundTripAndPassThrough)
{
    QString file;
    {
        SorelProject project;
        createProject(project);
        useValueFactory(project);
        auto* exporter = static_cast<ValueExporter*>(
            project.exporterFactory->getExporter(QStringLiteral("ValueExporter")));
        exporter->value = 42;
        project.pipeline.push_back({ false, exporter, QStringLiteral("to the media server") });
        file = project.projectFileName;
        ASSERT_TRUE(project.save(file));
    }
    {
        SorelProject loaded;
        useValueFactory(loaded);
        ASSERT_TRUE(loaded.load(file));
        ASSERT_EQ(loaded.pipeline.size(), 1u);
        EXPECT_FALSE(loaded.pipeline[0].enabled);
        EXPECT_EQ(loaded.pipeline[0].name, QStringLiteral("to the media server"));
        EXPECT_EQ(static_cast<ValueExporter*>(loaded.pipeline[0].exporter)->value, 42);

        // This project keeps its ordinary factory. The load still succeeds, so one foreign
        // exporter type does not make a file unreadable.
        SorelProject unknown;
        ASSERT_TRUE(unknown.load(file));
        EXPECT_TRUE(unknown.pipeline.empty()) << "a type the factory does not know adds no entry";
    }
    PassThroughProject main;
    ASSERT_TRUE(main.load(file));
    const QString before = [&] {
        main.settings.pushTag(QStringLiteral("pipeline"));
        QString text;
        QTextStream stream(&text);
        main.settings.current.save(stream, 1);
        main.settings.popTag();
        return text;
    }();
    ASSERT_TRUE(main.save(file));
    main.settings.pushTag(QStringLiteral("pipeline"));
    QString after;
    QTextStream stream(&after);
    main.settings.current.save(stream, 1);
    // Equal text shows that the group went through load and save untouched. The check after it
    // rules out that the texts match only because the exporter entry was lost earlier.
    EXPECT_EQ(after, before);
    EXPECT_TRUE(after.contains(QStringLiteral("ValueExporter")));
}

TEST(SorelProjectXML, ModifierStackIsRebuiltOnRead)
{
    SorelProject project;
    qtXmlSettings doc;
    readDocument(project, doc,
        QStringLiteral("<modifierStack><modifier enabled=\"1\" name=\"lift\" "
                       "typeName=\"Transform3D\"/></modifierStack>"));
    EXPECT_EQ(project.modifierStack->getSteps().size(), 1u);
    qtXmlSettings empty;
    readDocument(project, empty, QString());
    EXPECT_TRUE(project.modifierStack->getSteps().empty())
        << "a document without the group empties the stack";
}
