/*
 * Checks the WestarWarper4kExporter against a project with two projectors: its creation by the
 * factory, its settings and their XML form, and a run. The fixture builds the project anew for
 * each test, and the number of warp units an exporter holds follows from the channels added there.
 * Settings travel from one exporter through an XML document into a second one, whose getters are
 * then compared. The run is judged by folder listings taken before and after it.
 */
#include "exporters/warpunits/WestarWarper4kExporter.h"

#include "core/project/SorelProject.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {

using Unit = WestarWarper4kExporter::WUInfo;

class WestarTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        projectFolder = createProject(project);
        project.addChannel(64, 40);
        project.addChannel(64, 40);
    }

    // Every path below the test's parent folder.
    QStringList tree() const
    {
        QStringList paths;
        QDirIterator it(
            parent, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        paths.sort();
        return paths;
    }

    SorelProject project;
    QString projectFolder;
};

} // namespace

TEST_F(WestarTest, DefaultsFitTheProjectors)
{
    ExporterFactory factory(&project, nullptr, 1, 255);
    std::unique_ptr<Exporter> created(factory.getExporter(QStringLiteral("Warper4k")));
    auto* westar = dynamic_cast<WestarWarper4kExporter*>(created.get());
    ASSERT_NE(westar, nullptr);
    EXPECT_EQ(westar->numericId, 41);
    EXPECT_EQ(westar->getExportPath(), QString());
    EXPECT_TRUE(westar->isWarpingEnabled());
    EXPECT_TRUE(westar->isShadingEnabled());
    EXPECT_FALSE(westar->isBLAEnabled());
    EXPECT_FALSE(westar->isDirectUploadEnabled());
    EXPECT_EQ(westar->getWarpUnitInfos(), (std::vector<Unit> { { "", 1, true }, { "", 2, true } }));

    // A third projector appends one unit and one signal.
    QSignalSpy spy(westar, &Exporter::settingsChanged);
    project.addChannel(64, 40);
    westar->onProjectorCountChanged();
    // The second call finds three units for three projectors already, so it must add nothing and
    // emit nothing; the count below stays at 1.
    westar->onProjectorCountChanged();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(westar->getWarpUnitInfos().back(), (Unit { "", 3, true }));

    std::unique_ptr<QWidget> widget(westar->getControlWidget());
    auto* label = qobject_cast<QLabel*>(widget.get());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "This Exporter has no editable settings.");
}

TEST_F(WestarTest, SettingsReadFittedAndRoundTrip)
{
    WestarWarper4kExporter westar(41, nullptr, &project, 1);
    struct Case
    {
        QString units;
        std::vector<Unit> expected;
    };
    // The project has two projectors, so the list read is fitted to two units: three or five
    // elements are cut to two, and a single one is filled up to two. A missing attribute takes the
    // default of its position, so a bare second unit gets an empty device string, channel 2 and
    // upload on.
    const std::vector<Case> cases {
        { "<wu/><wu/><wu/>", { { "", 1, true }, { "", 2, true } } },
        { "<wu deviceString=\"a\" channel=\"7\" upload=\"0\"/><wu/><wu/><wu/><wu/>",
            { { "a", 7, false }, { "", 2, true } } },
        { "<wu channel=\"5\"/>", { { "", 5, true }, { "", 2, true } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.toStdString());
        qtXmlSettings doc;
        setDocument(doc, QStringLiteral("<exporter><bla>1</bla><wus>%1</wus></exporter>").arg(c.units));
        westar.readFromXML(doc);
        EXPECT_TRUE(westar.isBLAEnabled());
        EXPECT_TRUE(westar.isWarpingEnabled());
        EXPECT_EQ(westar.getWarpUnitInfos(), c.expected);
    }

    // The bla switch is still on from the documents read above. It is left alone here so that the
    // second exporter can show that it is saved as well.
    westar.setExportPath(QStringLiteral("/tmp/w4k"));
    westar.enableShading(false);
    westar.enableDirectUpload(true);
    westar.setWarpUnitInfos({ { "dev-1", 9, false }, { "dev-2", 3, true } });
    qtXmlSettings out;
    setDocument(out, QStringLiteral("<exporter/>"));
    westar.writeToXML(out);
    const QString text = out.document.toString();
    EXPECT_TRUE(text.contains(QStringLiteral("channel=\"9\""))) << text.toStdString();
    // The second exporter reads the document after a trip through text, as it would from a saved
    // file, and shares no DOM nodes with the first.
    qtXmlSettings in;
    setDocument(in, text);
    WestarWarper4kExporter back(41, nullptr, &project, 1);
    back.readFromXML(in);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("/tmp/w4k"));
    EXPECT_FALSE(back.isShadingEnabled());
    EXPECT_TRUE(back.isDirectUploadEnabled());
    EXPECT_TRUE(back.isBLAEnabled());
    EXPECT_EQ(back.getWarpUnitInfos(), westar.getWarpUnitInfos());
}

TEST_F(WestarTest, RunWritesNothing)
{
    WestarWarper4kExporter westar(41, nullptr, &project, 1);
    westar.setExportPath(QDir(projectFolder).filePath(QStringLiteral("export")));
    const QStringList before = tree();
    // The working folder is watched too, because a file written under a relative name would land
    // there and not below the test's folder.
    const QStringList workingFolder = QDir::current().entryList();
    EXPECT_TRUE(westar.run(&project));
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(QDir::current().entryList(), workingFolder);
}
