/*
 * Checks how Camera2 stores its identity and its two configurations, graycode and posfinder, in
 * XML and how it reads them back, including older layouts and missing tags. Most tests use a
 * camera with no device, fill its maps or a small document, pass it through writeToXML or
 * readFromXML and compare the values. A Python script reads one written file as a second,
 * independent parser. The last test needs the back-end, since it looks at what an empty
 * configuration sends to a device.
 */
#include "CameraBackend.h"
#include "core/camera/Camera2.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>

namespace {

// A camera with no device behind it: its configurations are plain maps the test fills.
std::unique_ptr<Camera2> detachedCamera()
{
    // An empty device list makes sure no fixture left by another test answers to the name. Without
    // the back-end there is nothing to script, and the camera finds no device anyway.
    if (cameraBackendLoaded())
        scriptDevices({});
    return std::make_unique<Camera2>(QStringLiteral("sorel-absent-camera"));
}

// Derives the values from base and the length of each key, so two bases give two different
// configurations. With base 3, a mode whose key has 29 characters gets 3 + 29 = 32, and a real
// value whose key has 25 gets 3 + 25 / 1000 = 3.025. Points get base / 10 and base / 8.
void fillConfiguration(QMap<QString, QVariant>& c, double base)
{
    c.insert(Camera2::RESOLUTION, QSize(int(base) * 100, int(base) * 50));
    for (const char* key : Camera2::configurationKeys()) {
        const QString k = QString::fromLatin1(key);
        if (k == Camera2::RESOLUTION)
            continue;
        // Points, whole numbers and real numbers are kept apart because each kind has to survive
        // the file in its own way. A new key that is not listed here gets a real number.
        if (k == Camera2::SPOTMETERINGPOINT || k == Camera2::CUSTOMFOCUSPOINT)
            c.insert(k, QPointF(base / 10.0, base / 8.0));
        else if (k == Camera2::EXPOSUREMODE || k == Camera2::ISOSENSIVITY || k == Camera2::METERINGMODE
            || k == Camera2::FLASHMODE || k == Camera2::WHITEBALANCEMODE || k == Camera2::MANUALWHITEBALANCE
            || k == Camera2::COLORFILTER || k == Camera2::FOCUSMODE || k == Camera2::FOCUSPOINTMODE)
            c.insert(k, int(base) + k.size());
        else
            c.insert(k, base + k.size() / 1000.0);
    }
}

// Wraps the given elements in a camera root; an empty string gives a root with no children.
qtXmlSettings documentFrom(const QString& cameraElementXml)
{
    qtXmlSettings settings;
    settings.document.setContent(
        QStringLiteral("<?xml version='1.0'?><camera>") + cameraElementXml + QStringLiteral("</camera>"));
    // Setting the content directly does not place root and current, so both are put on the camera
    // element by hand; lookups start from there. The copies returned still refer to the same
    // document, as Qt's DOM handles share their data.
    settings.root = settings.document.documentElement();
    settings.current = settings.root;
    return settings;
}

} // namespace

// Covers every key in both configurations. The file has room for just one resolution, so that one
// key does not come back as it was written for graycode.
TEST(Camera2XML, WriteAndReadBackKeepsBothConfigurationsAndPythonReadsTheFile)
{
    auto camera = detachedCamera();
    camera->setProperty("userDefinedName", QStringLiteral("left camera"));
    camera->modelName = QStringLiteral("Model A");
    camera->serialNumber = QStringLiteral("97031");
    // The bases differ so that mixing up the two configurations shows: the resolutions become
    // 300x150 for graycode and 700x350 for posfinder.
    fillConfiguration(camera->graycodeConfiguration, 3);
    fillConfiguration(camera->posfinderConfiguration, 7);

    qtXmlSettings settings;
    settings.CreateDocument(QStringLiteral("camera"), QStringLiteral("1"));
    camera->writeToXML(settings);
    const QString folder = makeTempDir();
    const QString file = folder + QStringLiteral("/camera.xml");
    ASSERT_TRUE(settings.saveFile(file, false));

    int exitCode = 0;
    const QString printed = runPython(
        QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                       "r = ET.parse(sys.argv[1]).getroot()\n"
                       "print(r.findtext('name'), r.findtext('label'), r.findtext('SERIALNUMBER'))\n"
                       "print(r.findtext('resolution/width'), r.findtext('resolution/height'))\n"
                       "g = r.find('configuration/graycode')\n"
                       "print(len(list(g)), g.findtext('exposureMode'), g.findtext('aperture'),\n"
                       "      g.findtext('spotMeteringPoint/x'))\n"
                       "print(r.find('description') is None)\n"),
        { file }, &exitCode);
    // The printed text is added to the failure because it may hold Python's own error message.
    ASSERT_EQ(exitCode, 0) << printed.toStdString();
    const QStringList lines = printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral("sorel-absent-camera left camera 97031"));
    // The stored resolution is the posfinder one, 7 * 100 by 7 * 50.
    EXPECT_EQ(lines.at(1), QStringLiteral("700 350"));
    // 21 values, two of them points with x and y: 21 elements
    EXPECT_EQ(lines.at(2), QStringLiteral("21 32 3.025 0.3"));
    EXPECT_EQ(lines.at(3), QStringLiteral("True")); // no device was opened under that name

    auto reread = detachedCamera();
    qtXmlSettings loaded;
    ASSERT_TRUE(loaded.loadFile(file, false));
    ASSERT_TRUE(reread->readFromXML(loaded));
    EXPECT_EQ(reread->deviceName, QStringLiteral("sorel-absent-camera"));
    EXPECT_EQ(reread->property("userDefinedName").toString(), QStringLiteral("left camera"));
    EXPECT_EQ(reread->modelName, QStringLiteral("Model A"));
    EXPECT_EQ(reread->serialNumber, QStringLiteral("97031"));
    for (const char* key : Camera2::configurationKeys()) {
        SCOPED_TRACE(key);
        if (QString::fromLatin1(key) == Camera2::RESOLUTION) {
            // Both configurations receive the single stored resolution, so graycode now holds
            // 700x350 and its 300x150 is gone.
            EXPECT_EQ(reread->graycodeConfiguration.value(key).toSize(), QSize(700, 350));
            EXPECT_EQ(reread->posfinderConfiguration.value(key).toSize(), QSize(700, 350));
            continue;
        }
        EXPECT_EQ(reread->graycodeConfiguration.value(key), camera->graycodeConfiguration.value(key));
        EXPECT_EQ(reread->posfinderConfiguration.value(key), camera->posfinderConfiguration.value(key));
    }
    QDir(folder).removeRecursively();
}

// The first block has only the older graycode_settings element, the second has it next to the
// newer configuration element.
TEST(Camera2XML, OlderLayoutFillsFiveValuesAndTheNewLayoutWins)
{
    {
        auto camera = detachedCamera();
        // Set beforehand to show that the older layout, which describes graycode only, leaves the
        // posfinder map alone: this value stays and no brightness is added.
        camera->posfinderConfiguration.insert(Camera2::CONTRAST, 0.25);
        qtXmlSettings settings = documentFrom(QStringLiteral("<graycode_settings><brightness>0.5</brightness>"
                                                             "<iso>200</iso></graycode_settings>"));
        camera->readFromXML(settings);
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::BRIGHTNESS).toDouble(), 0.5);
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::ISOSENSIVITY).toInt(), 200);
        // A value the older element does not mention reads as 0.
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::SHUTTERSPEED).toDouble(), 0.0);
        EXPECT_EQ(camera->posfinderConfiguration.value(Camera2::CONTRAST).toDouble(), 0.25);
        EXPECT_FALSE(camera->posfinderConfiguration.contains(Camera2::BRIGHTNESS));
    }
    {
        auto camera = detachedCamera();
        qtXmlSettings settings = documentFrom(QStringLiteral(
            "<graycode_settings><brightness>0.5</brightness><contrast>0.3</contrast></graycode_settings>"
            "<configuration><graycode><contrast>0.1</contrast><exposureMode>4.7</exposureMode></graycode>"
            "</configuration>"));
        camera->readFromXML(settings);
        // Once the newer element exists the older one is not consulted, not even for gaps:
        // brightness is 0.0 and not 0.5, and contrast is 0.1 and not 0.3.
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::BRIGHTNESS).toDouble(), 0.0);
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::CONTRAST).toDouble(), 0.1);
        // Modes are cut to whole numbers, not rounded: 4.7 gives 4.
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::EXPOSUREMODE).toInt(), 4);
        EXPECT_EQ(camera->graycodeConfiguration.value(Camera2::CUSTOMFOCUSPOINT).toPointF(), QPointF(0, 0));
    }
}

// Reading accepts the serial number under either spelling, but writing uses only SERIALNUMBER.
// With neither tag present the number becomes "0".
TEST(Camera2XML, SerialNumberFallbackAndMissingResolution)
{
    auto camera = detachedCamera();
    qtXmlSettings settings = documentFrom(QStringLiteral("<serialNumber>4711</serialNumber>"));
    camera->readFromXML(settings);
    EXPECT_EQ(camera->serialNumber, QStringLiteral("4711"));
    // A file with no resolution gives 0x0, unlike a map with no such key, which is written as
    // -1x-1 further down.
    EXPECT_EQ(camera->posfinderConfiguration.value(Camera2::RESOLUTION).toSize(), QSize(0, 0));

    auto unnamed = detachedCamera();
    qtXmlSettings empty = documentFrom(QString());
    unnamed->readFromXML(empty);
    EXPECT_EQ(unnamed->serialNumber, QStringLiteral("0"));

    camera->posfinderConfiguration.remove(Camera2::RESOLUTION);
    qtXmlSettings out;
    out.CreateDocument(QStringLiteral("camera"), QStringLiteral("1"));
    camera->writeToXML(out);
    EXPECT_EQ(out.getValue(QStringLiteral("SERIALNUMBER"), QString()), QStringLiteral("4711"));
    EXPECT_FALSE(out.tagExists(QStringLiteral("serialNumber")));
    // The removed key yields a default QSize, whose sides are -1. Passing 0 as the fallback tells
    // a written -1 from a tag that is not there.
    EXPECT_EQ(out.getValue(QStringLiteral("resolution:width"), 0), -1);
    EXPECT_EQ(out.getValue(QStringLiteral("resolution:height"), 0), -1);
}

TEST(Camera2XML, ApplyingAnEmptyConfigurationSetsZeros)
{
    if (!cameraBackendLoaded())
        GTEST_SKIP() << "needs the camera back-end";
    FixtureCameraScript& script = scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 1") } });
    Camera2 camera(QStringLiteral("sorel-fixture-0"));
    script.log.clear();
    const QMap<QString, QVariant> empty;
    // Missing keys are applied, not skipped: the resolution goes out as -1x-1 and the zoom as 0 0.
    // Callers who want to keep the device's settings must not pass an empty map.
    camera.applyConfiguration(&empty);
    ASSERT_FALSE(script.log.isEmpty());
    EXPECT_EQ(script.log.first(), QStringLiteral("setImageSettings -1x-1"));
    EXPECT_EQ(script.log.last(), QStringLiteral("zoomTo 0 0"));

    script.log.clear();
    // A null configuration and an unloaded camera are both ignored without a call to the device,
    // so the log holds nothing but the unloading itself.
    camera.applyConfiguration(nullptr);
    camera.unload();
    camera.applyConfiguration(&empty);
    EXPECT_EQ(script.log, QStringList { QStringLiteral("setState Unloaded") });
}
