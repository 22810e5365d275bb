/*
 * Exercises adding, numbering, storing and removing capture positions in a project, reading the
 * results back through the database, the XML settings and the disk. The base fixture builds a
 * project with three projectors in a temporary folder, and position rows are checked over a
 * second, raw connection after an explicit save. A derived fixture adds four positions and a tree
 * of similarly numbered files, lists the folder, and reports which entries are gone after the
 * action. The removal tests compare that with an exact set, so a leftover and an excess deletion
 * both fail.
 */
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/qtXmlSettings.h"
#include "core/structuredlight/Marker.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>

#include <set>

namespace {

class KestrelPositions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        folder = QDir(parent).filePath(QStringLiteral("hall"));
        // The qualified name calls the base class's create, even if the derived class has one of
        // its own.
        ASSERT_TRUE(project.SorelProjectBase::create(folder, QStringLiteral("hall")));
        // The three channels become projectors 0, 1 and 2, and the expected rows rely on these
        // numbers.
        for (int i = 0; i < 3; ++i)
            project.addChannel(1920, 1080);
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    std::vector<std::vector<std::string>> positionRows(int position)
    {
        // The raw connection opens the database file by its path, so the project's current state
        // has to be written there first.
        project.database->save(project.databasePath());
        RawDb raw(project.databasePath(), kTestDatabaseKey, false);
        // The casts turn the values into plain integers, which compare as strings such as "0" and
        // "1". Ordering by projector makes the result independent of insertion order.
        return raw.rows(
            "select cast(projector as integer), cast(database as integer), cast(active as integer) "
            "from positions where position="
            + std::to_string(position) + " order by projector");
    }

    // A camera that needs no device: removeCamera only looks at its serial.
    void addBareCamera(const char* serial)
    {
        // The camera goes straight into the list, without addCamera and its camera database.
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->serialNumber = QString::fromLatin1(serial);
        project.cameras.push_back(camera);
    }

    QString parent;
    QString folder;
    RecordingOutputs outputs;
    SorelProjectKestrel project;
};

} // namespace

TEST_F(KestrelPositions, NewPositionsTakeTheNextNumberAndOneRowPerProjector)
{
    // The spy and the cleared flag come after the fixture's own changes, so what is counted below
    // stems from addPosition alone.
    QSignalSpy settings(&project, &SorelProjectBase::settingsChanged);
    project.setModified(false);
    // With -1 the project picks the number, which is 0 while it has no positions. The braces name
    // the active projectors; projector 1 is not among them but still gets a row, with active 0.
    EXPECT_EQ(project.addPosition(QStringLiteral("7031"), { 0, 2 }, -1), 0);
    EXPECT_EQ(positionRows(0),
        (std::vector<std::vector<std::string>> { { "0", "0", "1" }, { "1", "0", "0" }, { "2", "0", "1" } }));
    {
        // Adding a position also stores a pose row, all zeros and tied to the camera. This read
        // relies on the save inside positionRows, and the block closes the connection before more
        // positions are added.
        RawDb raw(project.databasePath(), kTestDatabaseKey, false);
        EXPECT_EQ(raw.rows("select pos, tx, ty, tz, rx, yaw, roll, camera_id from cal"),
            (std::vector<std::vector<std::string>> {
                { "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "7031" } }));
    }
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(settings.count(), 1);
    ASSERT_EQ(project.positions.size(), 1u);
    EXPECT_EQ(project.positions[0]->num, 0);
    EXPECT_EQ(project.positions[0]->project, &project);
    EXPECT_EQ(project.positions[0]->parent(), &project);

    // An explicit number is kept even though it skips 1 to 4. The next automatic number is then 6,
    // one past 5, and not the free 1.
    EXPECT_EQ(project.addPosition(QStringLiteral("7031"), { 1 }, 5), 5);
    EXPECT_EQ(project.addPosition(QStringLiteral("7031"), { 1 }, -1), 6);
}

TEST_F(KestrelPositions, ActivityFollowsProjectorNumbersThatAreNotContiguous)
{
    // The fourth channel gets number 3, so deleting projector 2 leaves a gap below the highest
    // number.
    project.addChannel(1920, 1080);
    ProjectorData removed = project.getProjectorDataByNum(2);
    project.delProjector(&removed);
    ASSERT_EQ(project.projectors.size(), 3u); // numbers 0, 1, 3
    MessageCatcher messages;
    // Activity is indexed by projector number and not by place in the list. The highest number, 3,
    // needs four entries, and entry 2 stays inactive because no projector has it. Number 9 only
    // causes a message and does not lengthen the list.
    EXPECT_EQ(project.addPosition(QStringLiteral("7031"), { 0, 3, 9 }, -1), 0);
    EXPECT_EQ(positionRows(0),
        (std::vector<std::vector<std::string>> {
            { "0", "0", "1" }, { "1", "0", "0" }, { "2", "0", "0" }, { "3", "0", "1" } }));
    EXPECT_EQ(messages.count(QStringLiteral(
                  "Position 0: projector numbers are not 0 to 2; the activity list holds 4 entries")),
        1);
    EXPECT_EQ(
        messages.count(QStringLiteral("Position 0: projector 9 is not in the project; it is not marked")), 1);
    std::vector<bool> active;
    std::vector<int> values;
    project.database->getPosition(0, active, values, false);
    EXPECT_EQ(active, (std::vector<bool> { true, false, false, true }));
}

TEST_F(KestrelPositions, PositionElementKeepsItsRotationUnitInformation)
{
    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    HvlCapturePosition written;
    written.num = 4;
    written.rotationUnitInfo = { 2, 12.5, -3.25 };
    // The group stays current until popTag, so the position is read from the same element it was
    // written to.
    settings.pushGroup(QStringLiteral("POSITION"));
    written.writeToXML(settings);
    // The text is checked directly as well, since a matching mistake in writer and reader would
    // survive the round trip.
    EXPECT_EQ(settings.current.firstChildElement(QStringLiteral("rotationUnitInfo"))
                  .firstChildElement(QStringLiteral("pitch"))
                  .text(),
        QStringLiteral("-3.25"));
    HvlCapturePosition read;
    read.readFromXML(settings);
    EXPECT_EQ(read.num, 4);
    EXPECT_EQ(read.rotationUnitInfo.num, 2);
    EXPECT_EQ(read.rotationUnitInfo.heading, 12.5);
    EXPECT_EQ(read.rotationUnitInfo.pitch, -3.25);
    settings.popTag();

    // An element with no rotation unit child must still be readable, leaving the unit's values at
    // zero.
    settings.pushGroup(QStringLiteral("bare"));
    settings.setValue(QStringLiteral("num"), 8);
    HvlCapturePosition bare;
    bare.readFromXML(settings);
    EXPECT_EQ(bare.num, 8);
    EXPECT_EQ(bare.rotationUnitInfo.num, 0);
    EXPECT_EQ(bare.rotationUnitInfo.heading, 0.0);
}

TEST_F(KestrelPositions, TarvikPositionsReplaceTheirSectionOnly)
{
    project.addPosition(QStringLiteral("7031"), { 0 }, -1);
    project.addPosition(QStringLiteral("7031"), { 1 }, -1);
    project.setModified(false);
    project.setTarvikPositions(project.positions);
    // The first call wrote two positions. Appending instead of replacing would leave three
    // elements here, not one.
    project.setTarvikPositions({ project.positions[1] });
    // A QDomElement is a handle to a shared node, so this variable also shows the effect of the
    // later call with an empty list.
    const QDomElement section = project.settings.root.firstChildElement(QStringLiteral("Kestrel"))
                                    .firstChildElement(QStringLiteral("POSITIONS_TARVIK"));
    ASSERT_FALSE(section.isNull());
    EXPECT_EQ(section.elementsByTagName(QStringLiteral("POSITION")).size(), 1);
    EXPECT_EQ(
        section.firstChildElement().firstChildElement(QStringLiteral("num")).text(), QStringLiteral("1"));
    project.setTarvikPositions({});
    EXPECT_FALSE(section.hasChildNodes());
    // The flag was cleared after the positions were added, so rewriting the section does not count
    // as a modification.
    EXPECT_FALSE(project.isModified());
    EXPECT_EQ(project.positions.size(), 2u);
}

TEST_F(KestrelPositions, RemovingAPositionWithoutPoseKeepsTheMarkers)
{
    Marker marker;
    marker.code = 11;
    marker.pos = 3;
    marker.flag = true;
    marker.camera_id = "7031";
    // The marker names position 3 before any such position or pose exists, so the first removal
    // has to leave it alone.
    project.database->updateMarkers({ { 11, marker } }, false);
    project.removePosition(3);
    std::vector<Marker> markers;
    project.database->getMarker(3, "7031", markers, false);
    EXPECT_EQ(markers.size(), 1u);

    // Adding the position stores a pose that names camera 7031. The same removal now deletes that
    // camera's marker at position 3 too.
    project.addPosition(QStringLiteral("7031"), { 0 }, 3);
    project.removePosition(3);
    markers.clear();
    project.database->getMarker(3, "7031", markers, false);
    EXPECT_TRUE(markers.empty());
    EXPECT_TRUE(project.positions.empty());
}

namespace {

// Every entry below the folder, links not followed, relative and sorted.
std::set<QString> listing(const QString& root)
{
    std::set<QString> entries;
    // The System filter makes a dangling link show up as well. A folder is an entry of its own,
    // besides the files in it.
    QDirIterator it(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        entries.insert(QDir(root).relativeFilePath(it.next()));
    return entries;
}

void touch(const QString& path)
{
    // Opening a file for writing does not create missing folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed assertion here returns from this helper only; the calling SetUp carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

// Position 3 is the target and the only one of camera 5555. The other positions and files contain
// the digit 3 in places where a loose name match would hit them.
class KestrelPositionFiles : public KestrelPositions
{
protected:
    void SetUp() override
    {
        KestrelPositions::SetUp();
        for (int position : { 1, 3, 13, 30 })
            project.addPosition(QString::fromLatin1(position == 3 ? "5555" : "7031"), { 0, 1 }, position);
        const QDir base(folder);
        // For example, pos_1_3.png belongs to position 1 and mask_13_3.png to position 13, while
        // prjMask_0.png names no position. All of these must survive the removal of position 3.
        for (const char* name : { "pos/pos_3.txt", "pos/pos_3.imi", "pos/pos_3_1.png", "pos/black_3.png",
                 "pos/MaskAllPoints_3.png", "pos/mask_3.png", "pos/mask_3_2.png", "pos/pos_13.txt",
                 "pos/pos_30.txt", "pos/pos_1_3.png", "pos/pos_1.txt", "pos/black_13.png",
                 "pos/MaskAllPoints_30.png", "pos/mask_30.png", "pos/mask_13_3.png", "mask/prjMask_0_3.png",
                 "mask/prjMask_1_3.png", "mask/prjMask_0_13.png", "mask/prjMask_0.png",
                 "mask/prjMask_1_30.png", "pict/simul_prj_1_pos_3/img_0.jpg",
                 "pict/simul_prj_1_pos_13/img_0.jpg", "pict/simul_prj_0_pos_30/img_0.jpg" })
            touch(base.filePath(QString::fromLatin1(name)));
        // Projector 0's pictures of position 3 live outside the project, behind a link.
        outside = QDir(parent).filePath(QStringLiteral("outside"));
        touch(QDir(outside).filePath(QStringLiteral("keep.jpg")));
        ASSERT_TRUE(QFile::link(outside, base.filePath(QStringLiteral("pict/simul_prj_0_pos_3"))));
        // Taken last, so that files and links made during the set-up belong to the baseline.
        before = listing(folder);
    }

    std::set<QString> removedEntries() const
    {
        std::set<QString> gone;
        const std::set<QString> after = listing(folder);
        // Only vanished entries are reported; files created by the tested call do not show.
        for (const QString& entry : before)
            if (!after.count(entry))
                gone.insert(entry);
        return gone;
    }

    // These go in all three removal tests. Masks and picture folders differ between the calls, so
    // the tests add them themselves.
    const std::set<QString> positionThreeFiles { "pos/pos_3.txt", "pos/pos_3.imi", "pos/pos_3_1.png",
        "pos/black_3.png", "pos/MaskAllPoints_3.png", "pos/mask_3.png", "pos/mask_3_2.png" };
    QString outside;
    std::set<QString> before;
};

TEST_F(KestrelPositionFiles, RemovePositionTakesExactlyItsFiles)
{
    project.removePosition(3);
    std::set<QString> expected = positionThreeFiles;
    // Removing a position takes its projector masks and the picture folders themselves. The link
    // counts as one entry, and the file behind it must remain.
    expected.insert({ "mask/prjMask_0_3.png", "mask/prjMask_1_3.png", "pict/simul_prj_0_pos_3",
        "pict/simul_prj_1_pos_3", "pict/simul_prj_1_pos_3/img_0.jpg" });
    EXPECT_EQ(removedEntries(), expected);
    EXPECT_TRUE(QFile::exists(QDir(outside).filePath(QStringLiteral("keep.jpg"))));
    std::vector<int> numbers;
    for (const HvlCapturePosition* p : project.positions)
        numbers.push_back(p->num);
    EXPECT_EQ(numbers, (std::vector<int> { 1, 13, 30 }));
}

TEST_F(KestrelPositionFiles, RemoveCameraTakesExactlyItsPositionsFiles)
{
    addBareCamera("7032");
    addBareCamera("5555");
    project.removeCamera(QStringLiteral("5555"), QStringLiteral("L5555"));
    std::set<QString> expected = positionThreeFiles;
    // Unlike removePosition, this leaves the projector masks and the emptied folder of projector 1
    // in place.
    expected.insert({ "pict/simul_prj_0_pos_3", "pict/simul_prj_1_pos_3/img_0.jpg" });
    EXPECT_EQ(removedEntries(), expected);
    EXPECT_TRUE(QFile::exists(QDir(outside).filePath(QStringLiteral("keep.jpg"))));
    EXPECT_EQ(project.database->getPositions(std::string("5555"), false), std::vector<int>());
    EXPECT_EQ(project.cameras.size(), 1u);
}

TEST_F(KestrelPositionFiles, ChangeCameraTakesExactlyTheOldCamerasFiles)
{
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "5555", "4242" }));
    // The new serial must be in the opened camera database, where 0 means that opening succeeded.
    ASSERT_EQ(
        project.cameraDatabase->openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz"))), 0);
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5555"), QString());
    ASSERT_EQ(project.cameras.size(), 1u);
    project.changeCamera(
        QStringLiteral("5555"), QStringLiteral("L5555"), QStringLiteral("4242"), QStringLiteral("L4242"));
    std::set<QString> expected = positionThreeFiles;
    expected.insert({ "pict/simul_prj_0_pos_3", "pict/simul_prj_1_pos_3/img_0.jpg" });
    EXPECT_EQ(removedEntries(), expected);
    // The old camera's files are gone, but position 3 itself stays and now belongs to the new
    // camera.
    EXPECT_EQ(project.database->getPositions(std::string("4242"), false), std::vector<int> { 3 });
}
