/*
 * Checks ChristiesExporter on the three records of ThreeUnitTest: its defaults and XML settings,
 * the files a run leaves, its result on failure, and its creation by the factory. The tests set
 * the exporter's fields directly, call run() or the XML pair, and judge the outcome from bytes on
 * disk, signals and caught messages. The name "Left" ties record 0 to the small Twist file that
 * the run tests patch.
 */
#include "exporters/warpunits/ChristiesExporter.h"

#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ThreeUnitFixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ChristieTest : public ThreeUnitTest
{
protected:
    void SetUp() override
    {
        // Googletest calls only the most derived SetUp, so the base's preparation runs only
        // through this call, ahead of the lines that use exportDir and record(0).
        ThreeUnitTest::SetUp();
        QDir().mkpath(exportDir);
        record(0).name = "Left";
    }
    // A Twist file of both generations' shapes with one Projector named "Left".
    QString twistFile()
    {
        // Opening for writing truncates show.twist, so a second call puts back the unpatched text
        // under the same path. The QFile closes on return, before a caller reads the file.
        const QString path = QDir(exportDir).filePath("show.twist");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("<TwistConfiguration><Projector Name=\"Left\"><device "
                   "name=\"Left\"/></Projector></TwistConfiguration>\n");
        return path;
    }
};

} // namespace

TEST_F(ChristieTest, DefaultsTableAndSettings)
{
    ChristiesExporter e(18, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(e.numericId, 18);
    EXPECT_EQ(e.templatePath, QDir::cleanPath(QDir::currentPath() + "/templates/Christie"));
    EXPECT_TRUE(e.exportPath.isEmpty() && e.sourceTwistFile.isEmpty());
    EXPECT_EQ(e.twistVersion, 1);
    EXPECT_TRUE(e.warping && e.patch);
    EXPECT_FALSE(e.shading || e.bla || e.upload || e.create);
    ASSERT_EQ(e.warpUnitInfos.size(), 3u);
    EXPECT_EQ(e.warpUnitInfos[2].num, 5);
    EXPECT_EQ(e.warpUnitInfos[2].ip, "192.168.0.0");

    // Shrinking drops the last units; growing appends defaults with the records' numbers.
    e.warpUnitInfos[0].ip = "10.0.0.1";
    QSignalSpy changed(&e, &Exporter::settingsChanged);
    for (int num : { 2, 5 }) {
        ProjectorData r = project.getProjectorDataByNum(num);
        project.delProjector(&r);
    }
    // The list is checked only after this emit. Three entries shrink to one, then grow to two, and
    // entry 0 must keep its edited address throughout.
    emit project.databaseChanged();
    ASSERT_EQ(e.warpUnitInfos.size(), 1u);
    EXPECT_GE(changed.count(), 1);
    project.addChannel(800, 600);
    emit project.databaseChanged();
    ASSERT_EQ(e.warpUnitInfos.size(), 2u);
    EXPECT_EQ(e.warpUnitInfos[0].ip, "10.0.0.1");
    EXPECT_EQ(e.warpUnitInfos[1].num, project.projectors[1].num);
    EXPECT_TRUE(e.warpUnitInfos[1].upload);

    // Each value differs from its default (version 1, shading off, no source file, upload on), so
    // a reader that skipped one would be caught below.
    e.setTwistVersion(0);
    e.enableShading(true);
    e.setSourceTwistFileName("/shows/a.twist");
    e.warpUnitInfos[1].upload = false;
    qtXmlSettings doc;
    setDocument(doc, "<root><exporter/></root>", "exporter");
    e.writeToXML(doc);
    // Without a project there are no records to size the list from, so the two entries and their
    // numbers can come only from the document.
    ChristiesExporter read(18, nullptr, nullptr, Exporter::Mode3D);
    EXPECT_TRUE(read.warpUnitInfos.empty());
    read.setTemplatePath("/mine");
    QSignalSpy readChanged(&read, &Exporter::settingsChanged);
    read.readFromXML(doc);
    EXPECT_EQ(readChanged.count(), 0);
    EXPECT_EQ(read.templatePath, "/mine"); // written, never read
    EXPECT_EQ(read.twistVersion, 0);
    EXPECT_TRUE(read.shading);
    EXPECT_EQ(read.sourceTwistFile, "/shows/a.twist");
    ASSERT_EQ(read.warpUnitInfos.size(), 2u);
    EXPECT_FALSE(read.warpUnitInfos[1].upload);
    EXPECT_EQ(read.warpUnitInfos[1].num, e.warpUnitInfos[1].num);

    // Missing keys take the reading defaults; an empty template folder returns to the default.
    read.templatePath.clear();
    // Version 0 and two entries remain from the first read. Getting version 1 and a single entry
    // shows that a missing key overwrites the old value instead of leaving it.
    setDocument(doc, "<root><exporter><wus><wu/></wus></exporter></root>", "exporter");
    read.readFromXML(doc);
    EXPECT_EQ(read.templatePath, ChristiesExporter::defaultTemplatePath());
    EXPECT_EQ(read.twistVersion, 1);
    EXPECT_TRUE(read.warping && read.patch);
    ASSERT_EQ(read.warpUnitInfos.size(), 1u);
    EXPECT_EQ(read.warpUnitInfos[0].num, 0);
    EXPECT_EQ(read.warpUnitInfos[0].ip, "192.168.0.0");
}

TEST_F(ChristieTest, RunChoosesWriterByVersionAndOptions)
{
    // Version 0 heeds create and patch separately, and with both off the run still succeeds. The
    // rows for versions 1 and 5 expect patching although patch is off, and no
    // all_projectors.twist.
    const struct
    {
        int version;
        bool create, patch;
        bool created, patched;
    } cases[] = {
        { 0, false, false, false, false },
        { 0, true, false, true, false },
        { 0, false, true, false, true },
        { 0, true, true, true, true },
        { 1, false, false, false, true },
        { 1, true, false, false, true },
        { 5, false, false, false, true },
    };
    for (const auto& c : cases) {
        // Clears the previous case's output first, or the all_projectors.twist made by the second
        // row would still exist in the third, which expects none.
        for (const QString& f : QDir(exportDir).entryList(QDir::Files))
            QFile::remove(QDir(exportDir).filePath(f));
        const QString path = twistFile();
        const QByteArray before = fileBytes(path);
        ChristiesExporter e(18, nullptr, &project, Exporter::Mode3D);
        e.exportPath = exportDir;
        e.sourceTwistFile = path;
        e.twistVersion = c.version;
        e.create = c.create;
        e.patch = c.patch;
        EXPECT_TRUE(e.run(&project)) << c.version << c.create << c.patch;
        EXPECT_EQ(QFile::exists(QDir(exportDir).filePath("all_projectors.twist")), c.created)
            << c.version << c.create << c.patch;
        const QByteArray after = fileBytes(path);
        EXPECT_EQ(after != before, c.patched) << c.version << c.create << c.patch;
        // 1.5.x patches write a PointList, 1.6.x a mesh.
        if (c.patched) {
            EXPECT_TRUE(after.contains(c.version == 0 ? "<PointList>" : "<mesh ")) << c.version;
        }
    }
}

TEST_F(ChristieTest, RunReportsWhatFailed)
{
    ChristiesExporter e(18, nullptr, &project, Exporter::Mode3D);
    e.exportPath = exportDir;
    MessageCatcher messages;
    // No Twist file chosen: nothing to patch is a failure, and nothing is made.
    EXPECT_FALSE(e.run(&project));
    EXPECT_TRUE(messages.contains("sorel.exporters", "cannot be read"));
    e.sourceTwistFile = twistFile();
    EXPECT_TRUE(e.run(&project));
    // A projector that cannot be sampled fails the run; its Projector stays as it was.
    dropWarps(0);
    // Restores the unpatched text, since the successful run above has put a mesh into this same
    // path and the last check expects none.
    twistFile();
    EXPECT_FALSE(e.run(&project));
    EXPECT_FALSE(fileBytes(e.sourceTwistFile).contains("<mesh"));
}

TEST_F(ChristieTest, FactoryCreatesIt)
{
    ExporterFactory factory(&project, nullptr, Exporter::Mode2D, 255);
    // The test owns the raw pointer it gets. A null or differently typed result makes the cast
    // below null and stops at the assertion.
    std::unique_ptr<Exporter> created(factory.getExporter("Christie"));
    auto* christie = dynamic_cast<ChristiesExporter*>(created.get());
    ASSERT_NE(christie, nullptr);
    EXPECT_EQ(christie->numericId, 18);
    EXPECT_EQ(christie->getTypeName(), "Christie");
    EXPECT_EQ(christie->mode, Exporter::Mode2D);
    EXPECT_TRUE(factory.availableExporters("WarpUnits").contains("Christie"));
}
