/*
 * Runs SorelProject against a project database on disk and checks that its channel objects,
 * projector records and table rows stay in step. A call on the project changes its in-memory
 * state; a second, raw connection to the same file then shows what has reached the tables. Adding
 * and deleting channels shows there at once, while edited view and device records stay in memory
 * until save. Several tests first clear the modified flag or set the warp flags by hand, so that a
 * later change can only come from the call under test. Channel objects are deleted through Qt's
 * deferred deletion, which has to be flushed before their disappearance can be seen.
 */
#include "core/database/DbSqlite3.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"

#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

namespace {

class ProjectChannels : public ProjectTest
{
protected:
    // Opens a connection of its own with the same key, so a query reads the stored rows and not
    // the records the project holds in memory. The caller owns it and can keep it open across
    // later project calls to compare before and after.
    std::unique_ptr<RawDb> raw(SorelProject& project)
    {
        return std::make_unique<RawDb>(project.databasePath(), DbSqlite3::databaseKey().toStdString(), false);
    }

    // Keeps the list order, so comparing the result checks the sorting as well as the membership.
    static std::vector<int> channelNumbers(const SorelProject& project)
    {
        std::vector<int> numbers;
        for (const HvlChannel* channel : project.channels)
            numbers.push_back(channel->number);
        return numbers;
    }

    static std::vector<int> recordNumbers(const SorelProject& project)
    {
        std::vector<int> numbers;
        for (const ProjectorData& record : project.projectors)
            numbers.push_back(record.num);
        return numbers;
    }

    // deleteLater only posts an event, and no event loop runs inside a test. Sending the posted
    // DeferredDelete events by hand, with nullptr for all receivers, lets the deletions happen
    // now; without it a QPointer would still be set.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

// Records 0 and 2 leave a gap at 1. The new channel has to take that number rather than 3, and it
// has to sit between its neighbours in the list.
TEST_F(ProjectChannels, AddChannelTakesTheFreeNumberAndEntersEveryPosition)
{
    SorelProject project;
    createProject(project);
    addRow(project, 0);
    addRow(project, 2);
    // Position 5 is put in both the measured and the tarvik table before the channel exists, since
    // the last loop looks for projector 1 in each of them.
    for (bool tarvik : { false, true }) {
        project.database->setCal(5, cv::Vec3d(), cv::Vec3d(), cv::Vec3d(), "cam", tarvik);
        project.database->addPosition(5, { true, false, true }, { 1, 0, 1 }, tarvik);
    }
    // The set-up may have marked the project as modified. Clearing the flag, and starting the spy
    // only afterwards, ties the flag and the single signal below to addChannel.
    project.setModified(false);
    QSignalSpy changed(&project, &SorelProject::settingsChanged);

    HvlChannel* channel = project.addChannel(1920, 1080);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->number, 1);
    EXPECT_EQ(channel->parent(), &project);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(channelNumbers(project), (std::vector<int> { 0, 1, 2 })) << "ascending, not appended";

    auto db = raw(project);
    EXPECT_EQ(
        db->rows(
            "select name, channel, ip, port, res_x, res_y, dim_x, dim_y, type from projector where num=1"),
        (std::vector<std::vector<std::string>> {
            { "Projector 1", "1", "127.0.0.1", "11000", "1920", "1080", "30", "20", "osc_single" } }));
    // The default extents follow the picture's shape: 45 degrees left and right give a half width
    // of tan 45 = 1, so the half height is 1080 / 1920 = 0.5625 and atan(0.5625) is about 29.3578
    // degrees. The cast compares at single precision, because the query returns a double.
    EXPECT_EQ(float(db->real("select top from physicalDevice where projector=1")), 29.357754f);
    EXPECT_EQ(float(db->real("select bottom from physicalDevice where projector=1")), 29.357754f);
    EXPECT_EQ(db->rows("select left, right, boxBack from physicalDevice where projector=1"),
        (std::vector<std::vector<std::string>> { { "45.0", "45.0", "200.0" } }));
    EXPECT_EQ(db->rows("select viewpoint, top, left, nearPlane, farPlane from view where projector=1"),
        (std::vector<std::vector<std::string>> { { "0", "20", "30", "1000", "5000" } }));
    for (const char* table : { "positions", "tarvikPositions" }) {
        const std::string sql = std::string("select projector, active, database from ") + table
            + " where position=5 order by projector";
        // Projector 1 must be present but inactive, with 0 in the database column, while the rows
        // of 0 and 2 keep their values. The explicit sort makes the comparison independent of the
        // order in which rows were inserted.
        EXPECT_EQ(db->rows(sql),
            (std::vector<std::vector<std::string>> {
                { "0", "1", "1" }, { "1", "0", "0" }, { "2", "1", "1" } }))
            << table;
    }
}

// Reading again replaces the whole channel list, so a pointer to a channel must not be kept across
// readFromDB.
TEST_F(ProjectChannels, ReadFromDbMakesOneChannelPerRecordInAscendingNumber)
{
    SorelProject project;
    createProject(project);
    // Inserted out of order and straight into the database, so the ascending list below cannot
    // come from the insertion order.
    for (int num : { 3, 1, 2 }) {
        ProjectorData record;
        record.num = num;
        ASSERT_TRUE(project.database->insertProjectorData(&record));
    }
    // Takes 0, the lowest number not used by the three records. The object is from before the
    // read, and the QPointer turns null once it is destroyed.
    HvlChannel* stale = project.addChannel(800, 600);
    QPointer<HvlChannel> watched(stale);
    // All three are raised by hand so that the read has something to reset; warps computed from
    // the old records must not outlive it.
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    project.readFromDB(project.database);
    EXPECT_EQ(channelNumbers(project), (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_FALSE(project.imageWarpsValid || project.cameraWarpsValid || project.idealWarpsValid);
    flushDeletes();
    EXPECT_TRUE(watched.isNull()) << "the channels of the previous read are deleted";
}

// A number is reused after a deletion, so any row left behind under it would be taken for data of
// the new projector.
TEST_F(ProjectChannels, DeleteThenAddReusesTheNumberWithoutOldRows)
{
    SorelProject project;
    createProject(project);
    for (int i = 0; i < 3; ++i)
        project.addChannel(1920, 1080);
    DbSqlite3& database = *project.database;
    // Gives projector 1 rows in further tables: a measured point with its gray position, a second
    // view under viewpoint 1 and an entry in position 4. The deletion has to clear them all, not
    // just the rows addChannel made.
    database.setCoords(1, { 2001001 }, { amath::Avec3<double>(1, 2, 3) }, { 0.0 });
    database.setGray(1, { 2001001 }, { cv::Vec2i(4, 5) }, false);
    ViewData other = project.getViewData(1);
    other.viewpoint = 1;
    database.insertViewData(&other);
    database.setCal(4, cv::Vec3d(), cv::Vec3d(), cv::Vec3d(), "cam", false);
    database.addPosition(4, { true, true, true }, { 1, 1, 1 }, false);
    QPointer<HvlChannel> removed(project.channels[1]);
    const std::shared_ptr<RemoteProjector> none;

    // A local copy, so the pointer handed to delProjector stays valid while the project drops its
    // own entry.
    ProjectorData record = project.getProjectorDataByNum(1);
    project.imageWarpsValid = true;
    project.delProjector(&record);
    EXPECT_FALSE(project.imageWarpsValid);
    EXPECT_EQ(recordNumbers(project), (std::vector<int> { 0, 2 }));
    EXPECT_EQ(channelNumbers(project), recordNumbers(project)) << "channel i belongs to record i";
    flushDeletes();
    EXPECT_TRUE(removed.isNull());

    auto db = raw(project);
    for (const char* table : { "view", "physicalDevice", "coords", "gray", "positions" })
        EXPECT_EQ(db->integer(std::string("select count(*) from ") + table + " where projector=1"), 0)
            << table;

    // Number 1 is free again between 0 and 2. The raw connection opened before this call sees the
    // new rows too.
    HvlChannel* again = project.addChannel(1280, 720);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->number, 1);
    EXPECT_EQ(channelNumbers(project), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(db->integer("select count(*) from view where projector=1"), 1) << "only the new view row";
    EXPECT_EQ(db->integer("select count(*) from coords where projector=1"), 0);
    std::vector<amath::Avec2<int>> pixels;
    std::vector<amath::Avec3<double>> points;
    // The call succeeds with empty lists: a projector without measurements is not reported as a
    // failure.
    EXPECT_TRUE(project.getCoordPairs(1, pixels, points, false, true));
    EXPECT_TRUE(points.empty()) << "the old projector's measurements do not come back";
}

// setViewData compares before it stores. An equal record leaves signal, flag and warps alone,
// while a real change drops the warps at once but reaches the row only with save.
TEST_F(ProjectChannels, ViewRecordsReachTheDatabaseOnSave)
{
    SorelProject project;
    createProject(project);
    project.addChannel(1920, 1080);
    ViewData view = project.getViewData(0);
    project.cameraWarpsValid = true;
    project.setModified(false);
    {
        QSignalSpy changed(&project, &SorelProject::settingsChanged);
        project.setViewData(0, view);
        EXPECT_EQ(changed.count(), 0) << "an equal record changes nothing";
        EXPECT_TRUE(project.cameraWarpsValid);
    }
    // 123.5 has an exact binary form, so the float in the record and the double read from the
    // table can be compared without a tolerance.
    view.x = 123.5f;
    project.setViewData(0, view);
    EXPECT_FALSE(project.cameraWarpsValid);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(project.getViewData(0).x, 123.5f);

    auto db = raw(project);
    EXPECT_EQ(db->real("select x from view where projector=0"), 0.0) << "the row waits for the save";
    ASSERT_TRUE(project.save(project.projectFileName));
    EXPECT_EQ(db->real("select x from view where projector=0"), 123.5);
}

// Unlike view records, device records are not compared with the stored one: two calls give two
// signals, even though the first brings nothing new.
TEST_F(ProjectChannels, DeviceRecordsReportEveryStoreAndReachTheDatabaseOnSave)
{
    SorelProject project;
    createProject(project);
    project.addChannel(1920, 1080);
    project.addChannel(1920, 1080);
    // With false the stored record is returned; true would allow the automatic estimate in its
    // place when autoFrustumPM is on.
    PhysicalDeviceData device = project.getPhysicalDeviceData(1, false);
    project.idealWarpsValid = true;
    project.setModified(false);
    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    // An equal record counts as a change too: the pose editors store every edit.
    project.setPhysicalDeviceData(1, device);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(project.idealWarpsValid);
    EXPECT_TRUE(project.isModified());

    // Only projector 1 is moved. Projector 0 is checked in memory and in the table, so a store
    // under the wrong number would show.
    device.pos_x = 500.0f;
    project.setPhysicalDeviceData(1, device);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(project.getPhysicalDeviceData(1, false).pos_x, 500.0f);
    EXPECT_EQ(project.getPhysicalDeviceData(0, false).pos_x, 0.0f);

    auto db = raw(project);
    EXPECT_EQ(db->real("select pos_x from physicalDevice where projector=1"), 0.0)
        << "the row waits for the save";
    ASSERT_TRUE(project.save(project.projectFileName));
    EXPECT_EQ(db->real("select pos_x from physicalDevice where projector=1"), 500.0);
    EXPECT_EQ(db->real("select pos_x from physicalDevice where projector=0"), 0.0);
}

// Asking for an unknown number neither throws nor ends the program: the caller gets a default
// record with projector -1 and the log gets a message. Callers can tell such a record by that -1.
TEST_F(ProjectChannels, MissingRecordsAreLoggedAndDefaulted)
{
    SorelProject project;
    createProject(project);
    project.addChannel(1920, 1080);
    // Has to exist before the lookups, since it can only collect messages logged during its
    // lifetime.
    MessageCatcher messages;
    const ViewData view = project.getViewData(9);
    EXPECT_EQ(view.projector, -1);
    EXPECT_EQ(view.nearPlane, 1000.0f);
    EXPECT_EQ(view.targetPlane, 3000.0f);
    EXPECT_EQ(view.farPlane, 5000.0f);
    EXPECT_TRUE(
        messages.contains("sorel.project", QStringLiteral("Out of Range error in getViewData: map::at")));

    const PhysicalDeviceData device = project.getPhysicalDeviceData(9, false);
    EXPECT_EQ(device.projector, -1);
    EXPECT_EQ(device.boxBack, 200.0f);
    EXPECT_TRUE(messages.contains(
        "sorel.project", QStringLiteral("Out of Range error in getPhysicalDeviceData: map::at")));

    // Even when the automatic record is asked for, the switch decides: with it off, the call falls
    // back to the stored 45 degrees and leaves the device cache valid.
    project.autoFrustumPM = false;
    EXPECT_EQ(project.getPhysicalDeviceData(0, true).left, 45.0f) << "automatic PM off: the cached record";
    EXPECT_TRUE(project.deviceCacheValid);
}
