/*
 * Covers the Kestrel part of the project file: what a new project writes, what a read makes of
 * missing, unusable or foreign content, and when create, load and save refuse. Most tests make a
 * project in a temporary folder, save it, change the saved XML through a cursor-based settings
 * document, and load it into another project object. The camera database has to be in place before
 * a project is made or read, because cameras are looked up in it. One table of System keys drives
 * the defaults test and also supplies the document for the tests of single values.
 */
#include "CameraBackend.h"
#include "KestrelTestUtil.h"
#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/qtXmlSettings.h"
#include "core/project/CredentialStore.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/RotationUnit.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "core/project/projectException.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

// Works without the camera fixture of the other tests, so it runs even where the camera backend is
// not loaded; devices are scripted only when it is. Everything on disk lies below one temporary
// folder that is removed after each test.
class KestrelFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        // This switch is static and outlives the fixture, so TearDown has to turn it on again for
        // later tests.
        CredentialStore::setKeychainEnabled(false);
        if (cameraBackendLoaded())
            scriptDevices({ { "sorel-fixture-0", QStringLiteral("Model A S/N: 7031") },
                { "sorel-fixture-1", QStringLiteral("Model B S/N: 5555") } });
    }
    void TearDown() override
    {
        CredentialStore::setKeychainEnabled(true);
        QDir(parent).removeRecursively();
    }

    // A project made as the wizard makes one: folder tree and camera database first.
    QString createProject(SorelProjectKestrel& project, int projectors, const QStringList& serials)
    {
        // ASSERT_ macros need a function returning void, so this helper uses EXPECT_ and goes on
        // after a failed step. The database always holds 7031 and 5555; the caller's serials
        // decide which of them join the project.
        EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        EXPECT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031", "5555" }));
        std::vector<CameraIdentifier> ids;
        for (const QString& serial : serials)
            ids.push_back(identifier(serial));
        EXPECT_TRUE(
            project.create(folder, QStringLiteral("hall"), projectors, ids, QStringLiteral("camera.dbz")));
        return folder;
    }

    // Rewrites one element text of a saved project file.
    static void editFile(const QString& file, const std::function<void(qtXmlSettings&)>& edit)
    {
        // The callback gets a document whose cursor is at the root and may move it by pushing
        // tags. A failed ASSERT_ here ends only this helper, not the test that called it.
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(file, true, false));
        edit(document);
        // The edit usually leaves the cursor deep in the tree, so it is put back before saving.
        document.current = document.root;
        ASSERT_TRUE(document.saveFile(file, true));
    }

    QString parent;
    RecordingOutputs outputs;
};

} // namespace

TEST_F(KestrelFile, CreateWritesTheSystemSectionInOrderWithTheNewValues)
{
    SorelProjectKestrel project;
    const QString folder = createProject(project, 3, { QStringLiteral("7031") });
    ASSERT_EQ(project.baseProjectors.size(), 3u);
    EXPECT_FALSE(project.isModified());

    // The file is read by Python rather than by the project's own reader, so an error shared by
    // writer and reader cannot hide. The script checks the layout, four big-endian bytes with the
    // unpacked length followed by a zlib stream, then prints every leaf below System as path=text
    // in document order.
    int code = 0;
    QString errors;
    const QString out = runPython(
        QStringLiteral(
            "import sys, struct, zlib, xml.etree.ElementTree as ET\n"
            "data = open(sys.argv[1], 'rb').read()\n"
            "assert struct.unpack('>I', data[:4])[0] == len(zlib.decompress(data[4:]))\n"
            "k = ET.fromstring(zlib.decompress(data[4:])).find('Kestrel')\n"
            "def walk(e, prefix):\n"
            "    for c in e:\n"
            "        if len(c):\n"
            "            walk(c, prefix + c.tag + '/')\n"
            "        else:\n"
            "            print(prefix + c.tag + '=' + (c.text or ''))\n"
            "walk(k.find('System'), '')\n"
            "print('Num=' + ' '.join(p.get('Num') for p in k.find('Projectors')))\n"
            "print('radius=' + ' '.join(p.find('Control-AlgParam/PROJ_POINTS_RAD').text "
            "for p in k.find('Projectors')))\n"
            "print('cameras=' + ' '.join(c.find('SERIALNUMBER').text for c in k.find('CAMERAS')))\n"
            "print('sections=' + ' '.join(c.tag for c in k))\n"),
        { QDir(folder).filePath(QStringLiteral("config.hvlconfig")) }, &code, &errors);
    // Minus one is taken as no interpreter to run, which skips the test; a failed script gives
    // another code and fails it.
    if (code == -1)
        GTEST_SKIP() << "python3 not available";
    ASSERT_EQ(code, 0) << errors.toStdString();
    // These are the values of a new project, and they are not all the same as those read for an
    // absent key: INVERSE is 1 and CalibrationMode 2 here, while both read as 0 when the key is
    // missing. The comparison is by list, so the order counts as well.
    QStringList expected { "SIMUL=0", "CAM_DB=camera.dbz", "FINDER=0", "FILTER=13",
        "PosInvokeAction=take and process images", "Triangulation/Iteration=2", "Triangulation/Thresh=1.8",
        "StructuredLight/TYPE=0", "StructuredLight/THRESH=25", "StructuredLight/FILTER=1",
        "StructuredLight/INVERSE=1", "StructuredLight/LINEWIDTH=4", "StructuredLight/IN_DB=0",
        "StructuredLight/USE_GRAYCODE=0", "ResultFilter/SOR=1", "ResultFilter/SIGMA=5",
        "ResultFilter/RANSAC=0", "ResultFilter/ITER=50", "ResultFilter/SIZE=0.5",
        "Taskelt/PATH_TASKELT=", "Taskelt/PATH_PAVRIN=", "Resection/Accuracy=100",
        "Resection/MinNumberOfRays=2", "Tarvik/Mode=4", "Tarvik/Fill=0", "Tarvik/Projection=1",
        "Tarvik/Screen=1", "DEBUG_IMAGE=1", "MergePositionsMode=0", "UseConfidence=0",
        "ExtrapolateProjectors=0", "CalibrationMode=2", "OscSyncPort=12001", "CommunicationTimeout=400",
        "OscSyncHosts=", "Num=0 1 2", "radius=20 20 20" };
    expected << "cameras=7031";
    expected << "sections=System CAMERAS Projectors PosFinder RotationUnits POSITIONS";
    EXPECT_EQ(out.trimmed().split(QLatin1Char('\n')), expected);
}

TEST_F(KestrelFile, CreateFailsWhenACameraIsRefusedAndCancelled)
{
    // Every prompt raised while this object lives is answered with Cancel, until the answer is
    // changed below.
    PromptAnswers prompts(UserPrompt::Cancel);
    SorelProjectKestrel project;
    EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
    // The unknown 9999 comes first, so Cancel must stop the creation before 7031 is added; that is
    // why the camera list is expected to be empty, not to hold one camera.
    EXPECT_FALSE(project.create(folder, QStringLiteral("hall"), 2,
        { identifier(QStringLiteral("9999")), identifier(QStringLiteral("7031")) },
        QStringLiteral("camera.dbz")));
    EXPECT_EQ(prompts.asked, QStringList { "Error|Camera could not created." });
    EXPECT_TRUE(project.cameras.empty());

    SorelProjectKestrel skipping;
    // The same request with OK skips only the refused camera and goes on to 7031.
    prompts.answer = UserPrompt::Ok;
    prompts.asked.clear();
    // The first attempt left files behind, so the folder tree and the camera database are made
    // anew for the second project.
    QDir(folder).removeRecursively();
    EXPECT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), { "7031" }));
    EXPECT_TRUE(skipping.create(folder, QStringLiteral("hall"), 2,
        { identifier(QStringLiteral("9999")), identifier(QStringLiteral("7031")) },
        QStringLiteral("camera.dbz")));
    EXPECT_EQ(prompts.asked.size(), 1);
    ASSERT_EQ(skipping.cameras.size(), 1u);
    EXPECT_EQ(skipping.cameras.front()->serialNumber, QStringLiteral("7031"));
}

TEST_F(KestrelFile, CreateReportsAFailedSave)
{
    SorelProjectKestrel project;
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    // Once the base has made and saved the project, a folder takes the project file's place, so the
    // closing save cannot replace it.
    QObject::connect(&project, &SorelProjectBase::databaseChanged, [&file] {
        QFile::remove(file);
        QDir().mkdir(file);
    });
    MessageCatcher messages;
    // The folder has no camera database either, but that alone does not stop a creation, as a
    // later test relies on; the message below tells that it was the save that failed.
    EXPECT_FALSE(project.create(folder, QStringLiteral("hall"), 1, {}, QStringLiteral("camera.dbz")));
    EXPECT_TRUE(messages.contains(QStringLiteral("couldn't write the project file")));
}

namespace {

// One row of the table that describes how System is read. The present and missing texts must
// differ, or a row could not tell a value that was read from a default.
struct SystemKey
{
    const char* path; // section/key inside System
    const char* present; // a value other than the Missing one
    const char* missing; // what the project holds when the key is absent
    // Turns the member back into text, so that a single string comparison serves flags, numbers
    // and names.
    std::function<QString(const SorelProjectKestrel&)> value;
};

// Writes a flag as 1 or 0, the form used for flags in the file.
QString text(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Uses the settings class's own number format, so the texts in the table have to be written the
// way that class writes them, such as 0.5 or 1.8.
QString text(double d)
{
    return qtXmlSettings::formatDouble(d);
}

// Rows of one section must stay next to each other: systemDocument opens and closes a section
// element whenever the part before the slash changes, so a split section would appear twice in the
// document. A key added to System needs a row here to be covered.
const std::vector<SystemKey>& systemKeys()
{
    using P = const SorelProjectKestrel&;
    static const std::vector<SystemKey> keys = {
        { "SIMUL", "1", "0", [](P p) { return text(p.SIMUL); } },
        { "CAM_DB", "other.dbz", "camera.dbz", [](P p) { return p.CAM_DB; } },
        { "FINDER", "7", "0", [](P p) { return QString::number(p.FINDER); } },
        { "FILTER", "9", "13", [](P p) { return QString::number(p.FILTER); } },
        { "PosInvokeAction", "take images", "take and process images",
            [](P p) { return p.PosInvokeAction; } },
        { "StructuredLight/TYPE", "1", "0", [](P p) { return QString::number(p.structuredLight.type); } },
        { "StructuredLight/THRESH", "30", "25",
            [](P p) { return QString::number(p.structuredLight.threshold); } },
        { "StructuredLight/FILTER", "0", "1", [](P p) { return text(p.structuredLight.medianFilter); } },
        { "StructuredLight/INVERSE", "1", "0", [](P p) { return text(p.structuredLight.inverse); } },
        { "StructuredLight/LINEWIDTH", "8", "4",
            [](P p) { return QString::number(p.structuredLight.lineWidth); } },
        { "StructuredLight/IN_DB", "1", "0", [](P p) { return text(p.structuredLight.inDatabase); } },
        { "StructuredLight/USE_GRAYCODE", "1", "0", [](P p) { return text(p.structuredLight.useGraycode); } },
        { "ResultFilter/SOR", "0", "1", [](P p) { return text(p.SOR); } },
        { "ResultFilter/SIGMA", "3", "5", [](P p) { return QString::number(p.SIGMA); } },
        { "ResultFilter/RANSAC", "1", "0", [](P p) { return text(p.RANSAC); } },
        { "ResultFilter/ITER", "20", "50", [](P p) { return QString::number(p.ITER); } },
        { "ResultFilter/SIZE", "0.25", "0.5", [](P p) { return text(p.SIZE); } },
        { "Taskelt/PATH_TASKELT", "/opt/taskelt", "", [](P p) { return p.PATH_TASKELT; } },
        { "Taskelt/PATH_PAVRIN", "/opt/pavrin", "", [](P p) { return p.PATH_PAVRIN; } },
        { "Resection/Accuracy", "0.5", "100", [](P p) { return text(p.Accuracy); } },
        { "Resection/MinNumberOfRays", "3", "2", [](P p) { return QString::number(p.MinNumberOfRays); } },
        { "Triangulation/Iteration", "5", "2", [](P p) { return QString::number(p.Iteration); } },
        { "Triangulation/Thresh", "2.5", "1.8", [](P p) { return text(p.Thresh); } },
        { "Tarvik/Mode", "2", "4", [](P p) { return QString::number(p.Mode); } },
        { "Tarvik/Fill", "1", "0", [](P p) { return text(p.Fill); } },
        { "Tarvik/Projection", "0", "1", [](P p) { return text(p.Projection); } },
        { "Tarvik/Screen", "0", "1", [](P p) { return text(p.Screen); } },
        { "DEBUG_IMAGE", "0", "1", [](P p) { return text(p.DEBUG_IMAGE); } },
        { "MergePositionsMode", "1", "0", [](P p) { return QString::number(p.MergePositionsMode); } },
        { "UseConfidence", "1", "0", [](P p) { return text(p.UseConfidence); } },
        { "ExtrapolateProjectors", "1", "0", [](P p) { return text(p.ExtrapolateProjectors); } },
        { "CalibrationMode", "1", "0", [](P p) { return QString::number(p.CalibrationMode); } },
        { "OscSyncPort", "13000", "12001", [](P p) { return QString::number(p.OscSyncPort); } },
        { "CommunicationTimeout", "250", "400", [](P p) { return QString::number(p.CommunicationTimeout); } },
        { "OscSyncHosts", "10.0.0.9, 10.0.0.10", "", [](P p) { return p.OscSyncHosts; } },
    };
    return keys;
}

// A "Kestrel" element whose System holds every key with its present value, except the one named.
QString systemDocument(const char* omitted, const std::map<QString, QString>& overrides = {})
{
    // Walks the table once and keeps the name of the open section. Going from Tarvik/Screen to
    // DEBUG_IMAGE closes Tarvik and opens nothing, because a path without a slash belongs directly
    // to System.
    QString system;
    QString section;
    for (const SystemKey& key : systemKeys()) {
        const QString path = QString::fromLatin1(key.path);
        // For Tarvik/Mode the slash is at 6, which gives the section Tarvik and the name Mode; for
        // SIMUL it is -1 and the whole path is the name.
        const int slash = path.indexOf(QLatin1Char('/'));
        const QString wanted = slash < 0 ? QString() : path.left(slash);
        // Done before the omitted key is skipped, so leaving out the first key of a section still
        // opens that section: just the key is missing, not the element around it.
        if (wanted != section) {
            if (!section.isEmpty())
                system += QStringLiteral("</%1>").arg(section);
            if (!wanted.isEmpty())
                system += QStringLiteral("<%1>").arg(wanted);
            section = wanted;
        }
        if (omitted && path == QLatin1String(omitted))
            continue;
        const QString name = slash < 0 ? path : path.mid(slash + 1);
        // An override replaces the present text of its key. Values go in unescaped, so they must
        // not contain characters that XML reserves.
        const auto over = overrides.find(path);
        const QString value = over != overrides.end() ? over->second : QString::fromUtf8(key.present);
        // Giving both arguments in one call fills all places in a single pass, so a percent sign
        // in a value is not taken for another place to fill.
        system += QStringLiteral("<%1>%2</%1>").arg(name, value);
    }
    // Needed only when the table ends inside a section; with a key directly under System as the
    // last row, nothing is open here.
    if (!section.isEmpty())
        system += QStringLiteral("</%1>").arg(section);
    return QStringLiteral(
        "<?xml version='1.0'?><project version=\"4.0\"><Kestrel><System>%1</System></Kestrel></project>")
        .arg(system);
}

} // namespace

TEST_F(KestrelFile, EveryMissingSystemKeyReadsAsItsMissingValue)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("p"));
    // Both names are needed: the present value of CAM_DB is other.dbz and the missing one
    // camera.dbz, and a read whose database cannot be found fails before the later keys.
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), {}));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("other.dbz"), {}));

    // The null row leaves nothing out and shows first that every present value is read; each
    // further row drops one key.
    std::vector<const char*> rows { nullptr };
    for (const SystemKey& key : systemKeys())
        rows.push_back(key.path);
    for (const char* omitted : rows) {
        qtXmlSettings document;
        ASSERT_TRUE(document.document.setContent(systemDocument(omitted)));
        // loadFile is not used, as the XML comes from a string, so the root and the cursor have to
        // be set by hand.
        document.root = document.current = document.document.documentElement();
        SorelProjectKestrel project;
        // Must be set before the read, because the camera database named in the document is looked
        // for below this folder.
        project.projectFolder = folder;
        project.readFromXML(document);
        // All keys are compared in each round, not just the omitted one, so a missing key that
        // disturbs its neighbours is noticed too.
        for (const SystemKey& key : systemKeys()) {
            const bool isOmitted = omitted && QLatin1String(omitted) == QLatin1String(key.path);
            EXPECT_EQ(key.value(project), QString::fromUtf8(isOmitted ? key.missing : key.present))
                << key.path << (omitted ? " with the key missing: " : " with every key present: ")
                << (omitted ? omitted : "");
        }
    }
}

TEST_F(KestrelFile, UnusableFilterAndTimeoutReadAsTheirDefaultsWithAWarning)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("p"));
    // Only other.dbz is needed, since the document keeps the present value of CAM_DB in each case.
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("other.dbz"), {}));
    struct Case
    {
        const char* key;
        const char* value;
        const char* expected;
        const char* warning;
    };
    // An empty element and an explicit 0 count as the same for FILTER, and both give 13. A timeout
    // is replaced only for being negative, so its warning quotes the value that was found.
    const Case cases[] = {
        { "FILTER", "", "13", "FILTER is missing or 0; the dot-detection block size 13 is used" },
        { "FILTER", "0", "13", "FILTER is missing or 0; the dot-detection block size 13 is used" },
        { "CommunicationTimeout", "-1", "400", "CommunicationTimeout -1 ms is negative; 400 ms is used" },
    };
    for (const Case& c : cases) {
        qtXmlSettings document;
        ASSERT_TRUE(document.document.setContent(systemDocument(nullptr, { { c.key, c.value } })));
        document.root = document.current = document.document.documentElement();
        // A new project and a new catcher for each case keep the count of one exact and let no
        // value of the previous case pass for a default.
        SorelProjectKestrel project;
        project.projectFolder = folder;
        MessageCatcher messages;
        project.readFromXML(document);
        const QString value = QLatin1String(c.key) == QLatin1String("FILTER")
            ? QString::number(project.FILTER)
            : QString::number(project.CommunicationTimeout);
        EXPECT_EQ(value, QLatin1String(c.expected)) << c.key << "=" << c.value;
        EXPECT_EQ(messages.count(QLatin1String(c.warning)), 1) << c.key << "=" << c.value;
    }

    // The setter follows the same rule as the read: -1 becomes 400, with the same warning once.
    SorelProjectKestrel project;
    MessageCatcher messages;
    project.setCommunicationTimeout(-1);
    EXPECT_EQ(project.CommunicationTimeout, 400);
    EXPECT_EQ(messages.count(QStringLiteral("CommunicationTimeout -1 ms is negative; 400 ms is used")), 1);
}

TEST_F(KestrelFile, ReloadGivesTheSameProjectAndTwoSavesTheSameKestrel)
{
    SorelProjectKestrel project;
    const QString folder = createProject(project, 3, { QStringLiteral("7031"), QStringLiteral("5555") });
    // Each value differs from that of a new project, for instance 0.5 instead of 100 for the
    // accuracy and 16 instead of 4 for the line width, so a value that was not saved cannot pass
    // for a match.
    project.Accuracy = 0.5;
    project.OscSyncHosts = QStringLiteral("10.1.1.1 10.1.1.2");
    project.structuredLight.lineWidth = 16;
    // Projectors 1 and 2 get different changes and projector 0 none, which would show settings
    // ending up on the wrong capture object.
    project.baseProjectors.at(1)->dotRadius = 33;
    project.baseProjectors.at(1)->dotCount = cv::Vec2i(31, 17);
    project.baseProjectors.at(2)->paddingLeft = 30;
    project.addPosition(QStringLiteral("7031"), { 0, 2 }, -1);
    // Both angles can be held exactly in binary, so the check after loading can ask for equality
    // instead of a tolerance.
    project.positions.back()->rotationUnitInfo.heading = 12.5;
    project.positions.back()->rotationUnitInfo.pitch = -3.25;
    const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(project.save(file));
    const QString first = kestrelText(file);

    SorelProjectKestrel loaded;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(loaded.Accuracy, 0.5);
    EXPECT_EQ(loaded.OscSyncHosts, QStringLiteral("10.1.1.1 10.1.1.2"));
    EXPECT_EQ(loaded.structuredLight.lineWidth, 16);
    EXPECT_EQ(loaded.cameras.size(), 2u);
    ASSERT_EQ(loaded.baseProjectors.size(), 3u);
    EXPECT_EQ(loaded.baseProjectors.at(1)->dotRadius, 33);
    EXPECT_EQ(loaded.baseProjectors.at(1)->dotCount, cv::Vec2i(31, 17));
    EXPECT_EQ(loaded.baseProjectors.at(2)->paddingLeft, 30);
    // The two left paddings are kept apart: 30 in one must not leak into the other.
    EXPECT_EQ(loaded.baseProjectors.at(2)->tarvikPaddingLeft, 0);
    // These three are project-wide settings that the capture objects carry too. After a load they
    // must match FILTER 13, CalibrationMode 2 and CommunicationTimeout 400.
    EXPECT_EQ(loaded.baseProjectors.at(0)->detection.filter, 13u);
    EXPECT_EQ(loaded.baseProjectors.at(0)->detection.mode, 2u);
    EXPECT_EQ(loaded.baseProjectors.at(0)->communicationTimeout, 400u);
    ASSERT_EQ(loaded.positions.size(), 1u);
    EXPECT_EQ(loaded.positions[0]->num, 0);
    EXPECT_EQ(loaded.positions[0]->rotationUnitInfo.heading, 12.5);
    EXPECT_EQ(loaded.positions[0]->rotationUnitInfo.pitch, -3.25);
    EXPECT_FALSE(loaded.isModified());

    // Saving the loaded project must give the text of the first save, which shows that load and
    // save lose nothing, and saving again must change nothing further.
    ASSERT_TRUE(loaded.save(file));
    const QString second = kestrelText(file);
    ASSERT_TRUE(loaded.save(file));
    EXPECT_EQ(kestrelText(file), second);
    EXPECT_EQ(second, first);
}

namespace {

// A unit for the write test: it saves one fixed child element, so the result can be compared as
// text, and it takes nothing from a file.
class CountingUnit : public RotationUnit
{
public:
    QString typeName() const override { return QStringLiteral("counting"); }
    void readFromXML(qtXmlSettings&) override { }
    void writeToXML(qtXmlSettings& settings) override { settings.setValue(QStringLiteral("steps"), 7); }
    bool isReady() override { return true; }
    bool turnTo(double, double) override { return true; }
};

} // namespace

TEST_F(KestrelFile, SectionEdgeCases)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("p"));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), {}));
    SorelProjectKestrel base;
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("q")));
    // Only the base part is created, which gives the project a database for poses but no Kestrel
    // content of its own.
    ASSERT_TRUE(
        base.SorelProjectBase::create(QDir(parent).filePath(QStringLiteral("q")), QStringLiteral("q")));
    // Stored as 4 and then 2, so the expected order shows whether the poses are taken as they come
    // or sorted.
    base.database->setCal(4, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, "7031", false);
    base.database->setCal(2, { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 }, "7031", false);
    // From here on the camera database is looked for in the other folder, the one that holds
    // camera.dbz, while the pose database opened above stays in use.
    base.projectFolder = folder;

    // Reads a piece of Kestrel content into the same project again and again, so each read has to
    // replace what the one before left behind. The document is handed back for the write tests;
    // QDom nodes are shared handles, so the copy still refers to the same tree.
    const auto read = [&base](const QString& kestrel) {
        qtXmlSettings document;
        EXPECT_TRUE(document.document.setContent(
            QStringLiteral("<project version=\"4.0\"><Kestrel>%1</Kestrel></project>").arg(kestrel)));
        document.root = document.current = document.document.documentElement();
        base.readFromXML(document);
        return document;
    };
    const auto numbers = [&base] {
        std::vector<int> list;
        for (const HvlCapturePosition* p : base.positions)
            list.push_back(p->num);
        return list;
    };

    read(QString());
    EXPECT_EQ(numbers(), (std::vector<int> { 4, 2 })) << "no POSITIONS: the poses of the database";
    // An empty section means no positions, whereas an absent one falls back to the database; the
    // two poses stored above must therefore not come back here.
    read(QStringLiteral("<POSITIONS/>"));
    EXPECT_TRUE(base.positions.empty()) << "an empty section";
    read(QStringLiteral(
        "<POSITIONS><POSITION><num>3</num></POSITION><POSITION><rotationUnitInfo><heading>1</heading>"
        "</rotationUnitInfo></POSITION><POSITION><num>1</num></POSITION></POSITIONS>"));
    EXPECT_EQ(numbers(), (std::vector<int> { 3, 1 })) << "a POSITION without num is dropped";
    // The first position has no rotation data of its own and must stay at zero; the heading of 1
    // belongs to the dropped entry and may not slip over to a neighbour.
    EXPECT_EQ(base.positions[0]->rotationUnitInfo.num, 0);
    EXPECT_EQ(base.positions[0]->rotationUnitInfo.heading, 0.0);

    read(QStringLiteral("<Projectors><PROJECTOR><Control-AlgParam><PROJ_POINTS_RAD>7</PROJ_POINTS_RAD>"
                        "</Control-AlgParam></PROJECTOR><PROJECTOR><Control-AlgParam><PROJ_POINTS_RAD>9"
                        "</PROJ_POINTS_RAD></Control-AlgParam></PROJECTOR></Projectors>"));
    // Projectors are held by number, so two elements that both count as 0 end in one object, with
    // the radius 9 of the second.
    ASSERT_EQ(base.baseProjectors.size(), 1u);
    EXPECT_EQ(base.baseProjectors.at(0)->dotRadius, 9) << "both without Num: number 0, the last one read";

    // One foreign element is placed in System and one in a list section, together with a rotation
    // unit of a type that yields no object on reading.
    qtXmlSettings document = read(QStringLiteral(
        "<System><Foreign>kept</Foreign></System><RotationUnits><RotationUnit typeName=\"pan\">"
        "<speed>3</speed></RotationUnit></RotationUnits><CAMERAS><Foreign/></CAMERAS>"));
    EXPECT_TRUE(base.rotationUnits.empty());
    // The read may have moved the cursor, and writing starts from where it stands.
    document.current = document.root;
    // Written over the document that was just read: System keys are updated in place, so a foreign
    // neighbour stays, while list sections are emptied and filled from the objects. The pan unit
    // has no object and so disappears from the saved section.
    base.writeToXML(document);
    const QString written = document.document.toString(-1);
    EXPECT_TRUE(written.contains(QStringLiteral("<Foreign>kept</Foreign>"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("<Foreign/>"))) << "list sections are rebuilt";
    EXPECT_TRUE(written.contains(QStringLiteral("<RotationUnits/>"))) << written.toStdString();

    CountingUnit unit;
    // The list gets the address of a local object, which is destroyed before the project because
    // it was declared later. The list is cleared again right after the write so that no pointer to
    // it remains.
    base.rotationUnits.push_back(&unit);
    document.current = document.root;
    base.writeToXML(document);
    base.rotationUnits.clear();
    EXPECT_TRUE(document.document.toString(-1).contains(QStringLiteral(
        "<RotationUnits><RotationUnit typeName=\"counting\"><steps>7</steps></RotationUnit>")));
}

TEST_F(KestrelFile, LoadFailures)
{
    SorelProjectKestrel project;
    const QString folder = createProject(project, 2, { QStringLiteral("7031"), QStringLiteral("5555") });
    const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    // Each case below spoils the project file in its own way, so an untouched copy is kept to
    // start from.
    const QString good = QDir(folder).filePath(QStringLiteral("good.hvlconfig"));
    ASSERT_TRUE(QFile::copy(file, good));
    const auto restore = [&] {
        // QFile::copy does not overwrite an existing file, so the spoiled one has to go first.
        QFile::remove(file);
        QFile::copy(good, file);
    };

    // No camera database: only SIMUL is read.
    editFile(file, [](qtXmlSettings& d) {
        d.pushTag(QStringLiteral("Kestrel"));
        d.pushTag(QStringLiteral("System"));
        d.setValue(QStringLiteral("SIMUL"), true);
        d.setValue(QStringLiteral("CAM_DB"), QStringLiteral("gone.dbz"));
        d.setValue(QStringLiteral("FINDER"), 5);
    });
    {
        SorelProjectKestrel loaded;
        MessageCatcher messages;
        EXPECT_FALSE(loaded.load(file));
        EXPECT_TRUE(messages.contains(QStringLiteral("Could not load camera database.")));
        // A read that fails inside a section still leaves the cursor where the load put it.
        EXPECT_EQ(loaded.settings.current, loaded.settings.root);
        EXPECT_EQ(loaded.settings.level, 0);
        EXPECT_TRUE(loaded.SIMUL);
        // The file says 5 for FINDER, but the read stops at the camera database, so the member
        // keeps its initial 0. SIMUL is taken before that point and arrives.
        EXPECT_EQ(loaded.FINDER, 0);
        EXPECT_TRUE(loaded.cameras.empty());
        EXPECT_TRUE(loaded.baseProjectors.empty());
    }

    // A name outside the camera folder is refused even though the file is there.
    restore();
    // Lands in the camera folder beside the project. From hall/camera the name ../../camera/x.dbz
    // leads up to the common parent and down to exactly this file, so the refusal cannot come from
    // a missing file.
    ASSERT_TRUE(writeCameraDatabase(parent, QStringLiteral("x.dbz"), { "7031" }));
    editFile(file, [](qtXmlSettings& d) {
        d.pushTag(QStringLiteral("Kestrel"));
        d.pushTag(QStringLiteral("System"));
        d.setValue(QStringLiteral("CAM_DB"), QStringLiteral("../../camera/x.dbz"));
    });
    {
        SorelProjectKestrel loaded;
        MessageCatcher messages;
        EXPECT_FALSE(loaded.load(file));
        EXPECT_EQ(messages.count(QStringLiteral("Camera database \"../../camera/x.dbz\" refused")), 1);
    }
    {
        SorelProjectKestrel loaded;
        loaded.projectFolder = folder;
        MessageCatcher messages;
        // The same file given by its absolute path must be refused as well.
        const QString absolute = QDir(parent).filePath(QStringLiteral("camera/x.dbz"));
        qtXmlSettings document;
        ASSERT_TRUE(document.document.setContent(systemDocument(nullptr, { { "CAM_DB", absolute } })));
        document.root = document.current = document.document.documentElement();
        // Called directly instead of through load, the refusal comes out as an exception; load
        // answers the same kind of refusal with false.
        EXPECT_THROW(loaded.readFromXML(document), projectException);
        EXPECT_EQ(messages.count(QStringLiteral("Camera database \"%1\" refused").arg(absolute)), 1);
    }

    // A camera the database does not know: OK skips it, Cancel fails the load.
    restore();
    // Changes the serial of the first of the two saved cameras, so 9999 is refused and 5555 behind
    // it is still there to be read.
    editFile(file, [](qtXmlSettings& d) {
        d.pushTag(QStringLiteral("Kestrel"));
        d.pushTag(QStringLiteral("CAMERAS"));
        d.pushTag(QStringLiteral("CAMERA"), 0);
        d.setValue(QStringLiteral("SERIALNUMBER"), QStringLiteral("9999"));
    });
    {
        PromptAnswers prompts(UserPrompt::Ok);
        SorelProjectKestrel loaded;
        EXPECT_TRUE(loaded.load(file));
        EXPECT_EQ(prompts.asked, QStringList { "Error|Camera could not be initialized." });
        ASSERT_EQ(loaded.cameras.size(), 1u);
        EXPECT_EQ(loaded.cameras[0]->serialNumber, QStringLiteral("5555"));
        // The skipped camera does not cut the read short: the projectors that follow in the file
        // are there.
        EXPECT_EQ(loaded.baseProjectors.size(), 2u);
    }
    {
        PromptAnswers prompts(UserPrompt::Cancel);
        SorelProjectKestrel loaded;
        MessageCatcher messages;
        EXPECT_FALSE(loaded.load(file));
        EXPECT_EQ(prompts.asked.size(), 1);
        EXPECT_TRUE(messages.contains(QStringLiteral("Could not initialize camera.")));
        // Giving up in the middle of the camera list must also bring the cursor and its level back
        // to the start.
        EXPECT_EQ(loaded.settings.current, loaded.settings.root);
        EXPECT_EQ(loaded.settings.level, 0);
        // Cameras are read before projectors, so after Cancel no capture object has been made.
        EXPECT_TRUE(loaded.baseProjectors.empty());
    }
    {
        // In this mode nobody is asked. The prompt is answered with OK and logged, so the load
        // succeeds just as it does when a person confirms.
        UserPrompt::setUnattended(true);
        SorelProjectKestrel loaded;
        MessageCatcher messages;
        EXPECT_TRUE(loaded.load(file));
        // The mode is static and has to be switched off again, or later tests would get no
        // prompts.
        UserPrompt::setUnattended(false);
        EXPECT_EQ(messages.count(
                      QStringLiteral("Unattended, answered OK: Error: Camera could not be initialized.")),
            1);
    }
}

TEST_F(KestrelFile, AProjectSavedWithoutCameraDatabaseOpensAgainWithoutCameras)
{
    const QString warning = QStringLiteral("The project names no camera database, and its camera folder has "
                                           "no usable \"camera.dbz\": the project opens without cameras");
    struct Case
    {
        const char* name;
        bool dropKestrel; // as the 2D program or an older program writes the file
    } cases[] = { { "made while the camera database was missing", false },
        { "read from a file without Kestrel element", true } };
    // Both cases must end in the same state: a file whose camera database element is there but
    // empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
        const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
        const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
        {
            PromptAnswers prompts(UserPrompt::Ok);
            SorelProjectKestrel made;
            // No camera database has been written, so 7031 is refused and the OK answer skips it;
            // the project is made without cameras.
            ASSERT_TRUE(made.create(folder, QStringLiteral("hall"), 2, { identifier(QStringLiteral("7031")) },
                QStringLiteral("camera.dbz")));
            EXPECT_TRUE(made.cameras.empty());
            ASSERT_TRUE(made.save(file));
        }
        if (c.dropKestrel) {
            editFile(file, [](qtXmlSettings& d) {
                // Removing the whole element and then loading and saving makes the program write a
                // new Kestrel section for a file that had none.
                d.root.removeChild(d.root.firstChildElement(QStringLiteral("Kestrel")));
            });
            SorelProjectKestrel read;
            ASSERT_TRUE(read.load(file));
            ASSERT_TRUE(read.save(file));
        }
        // Everything after this rests on the empty element, so the test stops here when it is not
        // there.
        ASSERT_TRUE(kestrelText(file).contains(QStringLiteral("<CAM_DB/>")));

        SorelProjectKestrel loaded;
        MessageCatcher messages;
        EXPECT_TRUE(loaded.load(file));
        EXPECT_FALSE(messages.contains(QStringLiteral("Could not load camera database.")));
        // The empty name leads to one warning and an open project, not to the error given for a
        // database that was named but not found.
        EXPECT_EQ(messages.count(warning), 1);
        EXPECT_TRUE(loaded.cameras.empty());
        // Two projectors in both cases, even where the capture settings were removed along with
        // the Kestrel element.
        EXPECT_EQ(loaded.baseProjectors.size(), 2u);
        EXPECT_EQ(loaded.CAM_DB, QString());

        // A System section without the element still names "camera.dbz", which must be there.
        editFile(file, [](qtXmlSettings& d) {
            QDomElement system = d.root.firstChildElement(QStringLiteral("Kestrel"))
                                     .firstChildElement(QStringLiteral("System"));
            // Absent is not the same as empty: without the element the name is taken as
            // camera.dbz, a file that does not exist here, so the load must fail. The error was
            // checked as not yet logged above, so it comes from this load.
            system.removeChild(system.firstChildElement(QStringLiteral("CAM_DB")));
        });
        SorelProjectKestrel refused;
        EXPECT_FALSE(refused.load(file));
        EXPECT_TRUE(messages.contains(QStringLiteral("Could not load camera database.")));
        // Both cases use the same folder name, so the tree is removed before the next round
        // creates it again.
        QDir(folder).removeRecursively();
    }
}

TEST_F(KestrelFile, ProjectorsWithoutElementGetACaptureObjectWithAWarning)
{
    SorelProjectKestrel project;
    const QString folder = createProject(project, 3, {});
    const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    editFile(file, [](qtXmlSettings& d) {
        d.pushTag(QStringLiteral("Kestrel"));
        d.pushTag(QStringLiteral("Projectors"));
        // Projectors are saved in the order 0, 1, 2, so index 1 is projector 1, the one in the
        // middle. Its row in the project database stays, which makes the file and the database
        // disagree.
        QDomElement second = d.current.elementsByTagName(QStringLiteral("PROJECTOR")).at(1).toElement();
        d.current.removeChild(second);
    });
    SorelProjectKestrel loaded;
    MessageCatcher messages;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(messages.count(QStringLiteral("Projector 1 has no capture settings in the project file")), 1);
    ASSERT_EQ(loaded.baseProjectors.size(), 3u);
    // The object made in its place starts with the values of a new project, radius 20 and filter
    // 13, and is as ready for use as those that were read.
    EXPECT_EQ(loaded.baseProjectors.at(1)->dotRadius, 20);
    EXPECT_EQ(loaded.baseProjectors.at(1)->detection.filter, 13u);
    EXPECT_TRUE(loaded.baseProjectors.at(1)->initialised);
}

TEST_F(KestrelFile, SyncSendersAreTheRenderClientsThenTheExtraHosts)
{
    SorelProjectKestrel project;
    createProject(project, 2, {});
    ProjectorData second = project.getProjectorDataByNum(1);
    // Only the second projector gets another address, so the expected list shows one sender per
    // projector, in the order of their numbers, ahead of the extra hosts.
    second.ip = "10.0.0.7";
    project.updateProjectorData(second);
    // Mixes commas, spaces, an empty item and blanks at both ends; three names must come out, with
    // no empty one among them.
    project.OscSyncHosts = QStringLiteral(" 192.168.1.5,192.168.1.6  ,, host-b ");
    EXPECT_EQ(project.syncSenderHosts(),
        (std::vector<std::string> { "127.0.0.1", "10.0.0.7", "192.168.1.5", "192.168.1.6", "host-b" }));
}

namespace {

// Counts the projector elements anywhere in a saved file. An unreadable file gives -1, so it
// cannot be mistaken for a file with no projectors.
int projectorElements(const QString& file)
{
    qtXmlSettings document;
    if (!document.loadFile(file, true, false))
        return -1;
    return document.root.elementsByTagName(QStringLiteral("PROJECTOR")).size();
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from an empty one when the contents
    // are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Another program holding the database's write lock: the projector rows cannot be read, which is no
// project without projectors. The save fails, naming the database and the reason, and both files stay.
TEST_F(KestrelFile, ASaveWhoseProjectorRowsCannotBeReadFailsAndKeepsTheFiles)
{
    ShortBusyWait wait;
    SorelProjectKestrel project;
    const QString folder = createProject(project, 2, {});
    const QString file = QDir(folder).filePath(QStringLiteral("config.hvlconfig"));
    ASSERT_TRUE(project.save(file));
    ASSERT_EQ(projectorElements(file), 2);
    // An unsaved change is pending when the save fails. It must neither be lost nor reach the
    // file, and the save at the end has to write it.
    project.baseProjectors.at(1)->dotRadius = 7;
    project.setModified(true);
    const QString db = project.databasePath();
    const QByteArray fileBefore = fileBytes(file);
    const QByteArray dbBefore = fileBytes(db);

    {
        // A second connection takes an exclusive transaction, which keeps the project from reading
        // its own database. The lock ends with this object at the close of the block, so the save
        // after it can succeed.
        RawDb otherProgram(db, kTestDatabaseKey, false);
        ASSERT_EQ(otherProgram.exec("BEGIN EXCLUSIVE"), 0);
        EXPECT_FALSE(project.save(file));
        EXPECT_EQ(project.saveFailure(),
            QStringLiteral("The project database %1 could not be read: database is locked").arg(db));
        // The project must still count as modified, or the pending change could be dropped when it
        // is closed.
        EXPECT_TRUE(project.isModified());
        EXPECT_EQ(fileBytes(file), fileBefore);
        EXPECT_EQ(fileBytes(db), dbBefore);
    }

    // The same project object saves without being reloaded, so the failed attempt left it usable,
    // and both projector elements are written with the changed radius.
    ASSERT_TRUE(project.save(file));
    EXPECT_EQ(projectorElements(file), 2);
    SorelProjectKestrel loaded;
    MessageCatcher messages;
    ASSERT_TRUE(loaded.load(file));
    EXPECT_EQ(messages.count(QStringLiteral("has no capture settings in the project file")), 0);
    EXPECT_EQ(loaded.baseProjectors.at(1)->dotRadius, 7);
}

TEST_F(KestrelFile, PositionsSaveTheTextTheyWereReadFrom)
{
    const QString folder = QDir(parent).filePath(QStringLiteral("p"));
    ASSERT_TRUE(writeCameraDatabase(folder, QStringLiteral("camera.dbz"), {}));
    SorelProjectKestrel base;
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("q")));
    ASSERT_TRUE(
        base.SorelProjectBase::create(QDir(parent).filePath(QStringLiteral("q")), QStringLiteral("q")));
    base.projectFolder = folder;

    // The text is indented as the document prints it with one space per level: POSITIONS lies
    // below project and Kestrel and so gets two. The numbers are chosen to show a change of
    // format, since 1.23457e+06 written out in full would not match, and position 3 stands before
    // 0 to show sorting.
    const QString positions = QStringLiteral("  <POSITIONS>\n"
                                             "   <POSITION>\n"
                                             "    <num>3</num>\n"
                                             "    <rotationUnitInfo>\n"
                                             "     <num>1</num>\n"
                                             "     <heading>12.5</heading>\n"
                                             "     <pitch>-0.333333</pitch>\n"
                                             "    </rotationUnitInfo>\n"
                                             "   </POSITION>\n"
                                             "   <POSITION>\n"
                                             "    <num>0</num>\n"
                                             "    <rotationUnitInfo>\n"
                                             "     <num>0</num>\n"
                                             "     <heading>1.23457e+06</heading>\n"
                                             "     <pitch>0</pitch>\n"
                                             "    </rotationUnitInfo>\n"
                                             "   </POSITION>\n"
                                             "  </POSITIONS>\n");
    qtXmlSettings document;
    ASSERT_TRUE(document.document.setContent(
        QStringLiteral("<project version=\"4.0\"><Kestrel>%1</Kestrel></project>").arg(positions)));
    document.root = document.current = document.document.documentElement();
    base.readFromXML(document);
    ASSERT_EQ(base.positions.size(), 2u);
    // Both the cursor and its level go back to the start before writing.
    document.current = document.root;
    document.level = 0;
    base.writeToXML(document);
    const QString saved = document.document.toString(1);
    EXPECT_TRUE(saved.contains(positions)) << saved.toStdString();
    // Still two entries: the saved list takes the place of the one that was read and is not added
    // to it.
    EXPECT_EQ(saved.count(QStringLiteral("<POSITION>")), 2);
}
