/*
 * Checks how a Kestrel project keeps its capture objects, its selected camera and its camera
 * devices in step. The selection is held as a serial, while every capture object holds a camera
 * pointer, so selecting, adding a projector, removing a camera and swapping one must each refresh
 * those pointers. Further tests switch the whole camera system off and on again, where one camera
 * without its device sends all of them to simulation, and append camera entries to the Tarvik
 * section of a settings document. The fixture's script records device calls and can make a device
 * ignore requests.
 */
#include "CameraBackend.h"
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace {

// A project in a folder with cameras 7031 and 5555 on fixture devices, 8888 without a device (so
// simulated), and capture objects for projector numbers 0, 2 and 5.
class KestrelCameras : public FixtureCameraTest
{
protected:
    void SetUp() override
    {
        FixtureCameraTest::SetUp();
        if (IsSkipped())
            return;
        // 4242 has a device and a database entry but is not added to the project below, which
        // leaves it free as a replacement or a late addition.
        script = &scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") },
            { "sorel-fixture-1", QStringLiteral("Model B S/N: 5555") },
            { "sorel-fixture-2", QStringLiteral("Model C S/N: 4242") } });
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        // The qualified call runs only the base class's create, so no cameras or capture objects
        // are made yet; the fixture opens the camera database and adds them itself.
        ASSERT_TRUE(project.SorelProjectBase::create(folder, QStringLiteral("hall")));
        ASSERT_TRUE(
            writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031", "5555", "8888", "4242" }));
        // openCrypt reports success as 0, unlike the bool helpers around it.
        ASSERT_TRUE(
            project.cameraDatabase->openCrypt(QDir(folder).filePath(QStringLiteral("camera/camera.dbz")))
            == 0);
        // The numbers have gaps, so a lookup by position instead of by projector number would
        // fail.
        for (int number : { 0, 2, 5 })
            addProjector(number);
        for (const char* serial : { "7031", "5555", "8888" })
            project.addCamera(QString::fromLatin1(serial), QStringLiteral("L") + serial, QString());
    }

    // Adds one capture object through the project's own call. The same number goes into the
    // projector, the device and the view record, which is what ties the three together.
    void addProjector(int number)
    {
        ProjectorData record;
        record.id = -1;
        record.num = number;
        record.channel = number;
        record.name = "P" + std::to_string(number);
        record.ip = "127.0.0.1";
        record.port = 11000;
        record.res_x = 1920;
        record.res_y = 1080;
        record.type = "osc_single";
        PhysicalDeviceData device;
        device.id = -1;
        device.projector = number;
        ViewData view;
        view.projector = number;
        project.addProjector(&record, &device, &view);
    }

    std::vector<CalibratedCamera*> objectCameras() const
    {
        std::vector<CalibratedCamera*> list;
        for (const auto& entry : project.baseProjectors)
            list.push_back(entry.second->camera);
        return list;
    }

    // Holds three pointers because the fixture makes three capture objects; it no longer fits once
    // a test adds a projector.
    static std::vector<CalibratedCamera*> all(CalibratedCamera* camera)
    {
        return std::vector<CalibratedCamera*>(3, camera);
    }

    // Stays null when the base setup skips. Tests read the log of device calls here and name the
    // devices that should ignore requests.
    FixtureCameraScript* script = nullptr;
    // Declared before the project and therefore destroyed after it.
    RecordingOutputs outputs;
    SorelProjectKestrel project;
};

} // namespace

TEST_F(KestrelCameras, SelectionSignalsThePreviousCameraAndHandsTheNewOneToEveryObject)
{
    ASSERT_EQ(project.baseProjectors.size(), 3u);
    CalibratedCamera* first = project.getCamera("7031");
    CalibratedCamera* simulated = project.getCamera("8888");
    ASSERT_TRUE(first && simulated);
    ASSERT_FALSE(first->simulation);
    ASSERT_TRUE(simulated->simulation);

    // The signal carries the camera that was selected before, not the new one, so the list grows
    // by one previous camera per real change.
    std::vector<CalibratedCamera*> changed;
    QObject::connect(&project, &SorelProjectKestrel::selectedCameraChanged,
        [&changed](CalibratedCamera* previous) { changed.push_back(previous); });
    // Nothing was selected before, so the signal carries null.
    project.setSelectedCamera(QStringLiteral("7031"));
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.at(0), nullptr);
    EXPECT_EQ(objectCameras(), all(first));

    project.setSelectedCamera(QStringLiteral("7031"));
    EXPECT_EQ(changed.size(), 1u) << "the same serial changes nothing";

    project.setSelectedCamera(QStringLiteral("8888"));
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed.at(1), first);
    EXPECT_EQ(objectCameras(), all(simulated));

    // A simulated camera is neither stopped nor started.
    script->log.clear();
    // No camera has the serial 0000. The selection still changes and is signalled, and the capture
    // objects are left with null rather than with the last camera.
    project.setSelectedCamera(QStringLiteral("0000"));
    EXPECT_EQ(changed.at(2), simulated);
    EXPECT_EQ(objectCameras(), all(nullptr));
    project.setSelectedCamera(QStringLiteral("8888"));
    EXPECT_TRUE(script->log.filter(QStringLiteral("setState")).isEmpty())
        << script->log.join(';').toStdString();

    // 5555 sits on a device, so selecting it must reach the device and appear in the log; this
    // also shows that the empty log above was no accident of recording.
    project.setSelectedCamera(QStringLiteral("5555"));
    EXPECT_TRUE(script->log.contains(QStringLiteral("setState Active")))
        << script->log.join(';').toStdString();
}

TEST_F(KestrelCameras, NoCaptureObjectKeepsARemovedOrReplacedCamera)
{
    // A projector added after the selection was made must get the selected camera at once, without
    // a new selection.
    project.setSelectedCamera(QStringLiteral("7031"));
    addProjector(7);
    EXPECT_EQ(project.baseProjectors.at(7)->camera, project.getCamera("7031"))
        << "a new object while selected";

    // Removing the camera leaves the selected serial as it was and clears only the pointers, which
    // would otherwise refer to a camera no longer in the project.
    project.removeCamera(QStringLiteral("7031"), QStringLiteral("L7031"));
    EXPECT_EQ(project.selectedCamera, QStringLiteral("7031"));
    for (const auto& entry : project.baseProjectors)
        EXPECT_EQ(entry.second->camera, nullptr) << entry.first;

    // The selection does not follow a swap. It stays at 5555 while the list now holds 4242, so
    // looking up the serial finds nothing and the objects get null.
    project.setSelectedCamera(QStringLiteral("5555"));
    project.changeCamera(
        QStringLiteral("5555"), QStringLiteral("L5555"), QStringLiteral("4242"), QStringLiteral("L4242"));
    for (const auto& entry : project.baseProjectors)
        EXPECT_EQ(entry.second->camera, nullptr) << "the selected serial has no camera any more";

    // 1111 is not in the camera database, so the swap fails and 8888 is made again as a new
    // object. Serial and selection are the same as before, yet the pointers in the capture objects
    // must still be replaced.
    project.setSelectedCamera(QStringLiteral("8888"));
    project.changeCamera(
        QStringLiteral("8888"), QStringLiteral("L8888"), QStringLiteral("1111"), QStringLiteral("L1"));
    CalibratedCamera* restored = project.getCamera("8888");
    ASSERT_NE(restored, nullptr);
    for (const auto& entry : project.baseProjectors)
        EXPECT_EQ(entry.second->camera, restored) << "the restored camera, not the deleted one";
}

TEST_F(KestrelCameras, ReactivationStopsAtTheFirstCameraWithoutItsDevice)
{
    // Three cameras on devices; the second device ignores the request, so that camera got another one.
    project.removeCamera(QStringLiteral("8888"), QStringLiteral("L8888"));
    // A camera gets its device when it is made, so the request has to be ignored before 5555 is
    // removed and added again.
    script->ignoredDevices.insert("sorel-fixture-1");
    project.removeCamera(QStringLiteral("5555"), QStringLiteral("L5555"));
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5555"), QString());
    project.addCamera(QStringLiteral("4242"), QStringLiteral("L4242"), QString());
    // The order is now 7031, 5555, 4242: one camera that can be activated comes before the failing
    // one, and one comes after it.
    ASSERT_EQ(project.cameras[1]->serialNumber, QStringLiteral("5555"));
    project.deActivateCameraSystem();

    PromptAnswers prompts;
    EXPECT_FALSE(project.reActivateCameraSystem());
    // One prompt only, for the first camera that fails.
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0],
        QStringLiteral(
            "Error activate Camera|Error activating camera 5555 (Model B).\nPlease check:\n    * hardware "
            "connection\n    * network settings\n    * installed drivers\n    * activated camera backends"));
    // Activation is all or nothing. 7031 had its own device, yet it too ends up simulated and
    // unloaded, and so do the capture objects and the project's SIMUL flag.
    for (const CalibratedCamera* camera : project.cameras) {
        EXPECT_TRUE(camera->simulation) << camera->serialNumber.toStdString();
        EXPECT_EQ(camera->state(), QCamera::UnloadedState) << camera->serialNumber.toStdString();
    }
    for (const auto& entry : project.baseProjectors)
        EXPECT_TRUE(entry.second->simulation);
    EXPECT_TRUE(project.SIMUL);

    // 5555 is made once more now that its device answers, and the system is switched off again so
    // that the second activation starts from the same state as the first.
    script->ignoredDevices.clear();
    project.removeCamera(QStringLiteral("5555"), QStringLiteral("L5555"));
    project.addCamera(QStringLiteral("5555"), QStringLiteral("L5555"), QString());
    project.deActivateCameraSystem();
    prompts.asked.clear();
    EXPECT_TRUE(project.reActivateCameraSystem());
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_FALSE(project.SIMUL);
    for (const CalibratedCamera* camera : project.cameras) {
        EXPECT_FALSE(camera->simulation);
        // After activation each camera works with its own graycode configuration, not with a copy
        // or with that of another camera.
        EXPECT_EQ(camera->activeConfiguration, &camera->graycodeConfiguration);
    }
    for (const auto& entry : project.baseProjectors)
        EXPECT_FALSE(entry.second->simulation);
}

TEST_F(KestrelCameras, TarvikCamerasGoIntoNewEntriesOfTheirOwn)
{
    const QString file = QDir(parent).filePath(QStringLiteral("tarvik.xml"));
    // Builds a file with one entry that has nothing but a serial number, to see that the new
    // entries are put after it and leave it as it is.
    qtXmlSettings document;
    document.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    document.pushGroup(QStringLiteral("Kestrel"));
    document.pushGroup(QStringLiteral("CAMERAS_TARVIK"));
    document.writeTag(QStringLiteral("CAMERA"), QString(), -1);
    document.pushTag(QStringLiteral("CAMERA"));
    document.setValue(QStringLiteral("SERIALNUMBER"), QStringLiteral("old"));
    // The pushes left the cursor inside the CAMERA element, so it goes back to the root before
    // saving.
    document.current = document.root;
    ASSERT_TRUE(document.saveFile(file, false));

    // The three lists run in parallel: entry i takes its serial, lens serial and label from the
    // same index, so 5555 belongs to L2 and right.
    SorelProjectKestrel::addTarvikCameras(file, { "7031", "5555" }, { "L1", "L2" }, { "left", "right" }, 0);
    qtXmlSettings read;
    ASSERT_TRUE(read.loadFile(file, false, false));
    const QDomNodeList entries = read.root.firstChildElement(QStringLiteral("Kestrel"))
                                     .firstChildElement(QStringLiteral("CAMERAS_TARVIK"))
                                     .elementsByTagName(QStringLiteral("CAMERA"));
    ASSERT_EQ(entries.size(), 3);
    QStringList texts;
    // Each entry is flattened to tag=text pairs in document order, so one comparison covers the
    // values, the order of the children and the absence of extra ones.
    for (int i = 0; i < entries.size(); ++i) {
        QStringList children;
        for (QDomElement c = entries.at(i).firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            children << c.tagName() + QStringLiteral("=") + c.text();
        texts << children.join(QLatin1Char(' '));
    }
    const QString image = QDir::tempPath() + QStringLiteral("/img.jpg");
    EXPECT_EQ(texts,
        (QStringList { "SERIALNUMBER=old",
            "PORT=0 NUM_HEAD=0 SAVEPIC=1 SIMUL_FILENM=" + image
                + " SERIALNUMBER=7031 LABEL=left LENS_SERIAL=L1",
            "PORT=0 NUM_HEAD=0 SAVEPIC=1 SIMUL_FILENM=" + image
                + " SERIALNUMBER=5555 LABEL=right LENS_SERIAL=L2" }));

    // Two calls with one camera each: the second must append an entry instead of writing over the
    // first. This form writes to the project's own settings, not to a file.
    project.addTarvikCameras({ project.getCamera("7031") });
    project.addTarvikCameras({ project.getCamera("5555") });
    const QDomNodeList own = project.settings.root.firstChildElement(QStringLiteral("Kestrel"))
                                 .firstChildElement(QStringLiteral("CAMERAS_TARVIK"))
                                 .elementsByTagName(QStringLiteral("CAMERA"));
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(own.at(0).firstChildElement(QStringLiteral("SERIALNUMBER")).text(), QStringLiteral("7031"));
    EXPECT_EQ(own.at(1).firstChildElement(QStringLiteral("SERIALNUMBER")).text(), QStringLiteral("5555"));
    // The answer depends on the folder being there, so it changes as soon as mkdir has run; the
    // tarvikMode flag is separate and stays false.
    EXPECT_FALSE(project.isTarvikProject()) << "no tarvik folder";
    ASSERT_TRUE(QDir(project.projectFolder).mkdir(QStringLiteral("tarvik")));
    EXPECT_TRUE(project.isTarvikProject());
    EXPECT_FALSE(project.tarvikMode);
}
