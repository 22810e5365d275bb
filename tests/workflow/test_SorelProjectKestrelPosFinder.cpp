/*
 * Checks a project's round trip through an in-memory XML document and the lookup of cameras by
 * serial number. The first test fills one project, writes it to the settings object, inspects the
 * result both as text and by walking its tags, then reads the same object into a second project.
 * The second test puts cameras straight into the project's list and needs no files.
 */
#include "core/camera/CalibratedCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

TEST(SorelProjectKestrel, PosFinderSectionKeepsSettingsAndSwitchWithoutPasswords)
{
    // The switch is static and outlives this test's objects, so the last line turns it back on for
    // later tests.
    CredentialStore::setKeychainEnabled(false);
    const QString folder = makeTempDir();
    SorelProjectKestrel project;
    project.projectFileName = folder + QStringLiteral("/hall.kbp");
    project.posFinderConfig.threshold = 41;
    project.posFinderConfig.findLEDMarker = true;
    project.markerControl.type = MarkerControl::LedController;
    project.markerControl.codeOSC.port = 10055;
    project.markerControl.netIo.password = QStringLiteral("strip-secret");

    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("project"), QStringLiteral("4.0"));
    project.writeToXML(settings);
    const QString text = settings.document.toString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Kestrel>")));
    // Searching the whole serialized text catches the password under any tag, not just in the
    // marker section.
    EXPECT_FALSE(text.contains(QStringLiteral("strip-secret")));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("Kestrel")));
    ASSERT_TRUE(settings.pushTag(QStringLiteral("PosFinder")));
    // The fallback 0 differs from 41, so a missing entry fails here too.
    EXPECT_EQ(settings.getValue(QStringLiteral("thresh"), 0), 41);
    EXPECT_TRUE(settings.tagExists(QStringLiteral("MarkerControl")));
    // Two pops undo the two pushes, so readFromXML starts from the level where writeToXML left
    // off.
    settings.popTag();
    settings.popTag();

    SorelProjectKestrel read;
    read.projectFileName = project.projectFileName;
    read.projectFolder = folder;
    isolateSettings(folder);
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), {}));
    read.readFromXML(settings);
    EXPECT_EQ(read.posFinderConfig.threshold, 41);
    EXPECT_TRUE(read.posFinderConfig.findLEDMarker);
    EXPECT_EQ(read.markerControl.type, MarkerControl::LedController);
    EXPECT_EQ(read.markerControl.codeOSC.port, 10055);
    // The document was shown above not to hold this password, so it must reach the second project
    // by another route.
    EXPECT_EQ(read.markerControl.netIo.password, QStringLiteral("strip-secret"));
    QDir(folder).removeRecursively();
    CredentialStore::setKeychainEnabled(true);
}

TEST(SorelProjectKestrel, GetCameraBySerialNumber)
{
    SorelProjectKestrel project;
    for (const char* serial : { "7031", "5555" }) {
        auto* camera = new CalibratedCamera(QStringLiteral("sorel-absent"), QStringLiteral("L"));
        camera->serialNumber = QString::fromLatin1(serial);
        project.cameras.push_back(camera);
    }
    // 5555 is the second entry, so a lookup that looked only at the first camera would fail.
    ASSERT_NE(project.getCamera("5555"), nullptr);
    EXPECT_EQ(project.getCamera("5555")->serialNumber, QStringLiteral("5555"));
    EXPECT_EQ(project.getCamera("7031"), project.cameras[0]);
    // 703 is a prefix of 7031, so a null result shows that partial serials do not match.
    EXPECT_EQ(project.getCamera("703"), nullptr);
    EXPECT_EQ(project.getCamera(""), nullptr);
}
