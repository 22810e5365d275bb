// The "Kestrel" element of the project file: settings, cameras, capture objects, position finder
// and marker switch, rotation units and positions.
#include "SorelProjectKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/CameraCalibration.h"
#include "core/database/DbSqlite3.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/project/projectException.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/RotationUnit.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

// Loads and saves the project's "Kestrel" element. Reading lets the base class go first, then
// takes the system settings, because the cameras read next need the opened camera database and the
// confidence switch, and then replaces projectors, finder settings and positions. Writing goes
// through the same groups, but takes the list of projectors from the database and only their
// capture settings from the objects in memory. The objects returned by enter, enterGroup and
// enterNew set the current element for their scope, so the nesting of the blocks mirrors the
// nesting of the file. tarvikMode selects which set of cameras and positions is handled.
constexpr int kDefaultFilter = 13;
// Stands in both for a missing CommunicationTimeout and for a negative one.
constexpr int kDefaultTimeoutXml = 400;

// Switches are read as integers: any number other than 0 counts as true, and missing applies when
// the key has no value.
bool readBool(const qtXmlSettings& settings, const char* key, bool missing)
{
    return settings.getValue(QString::fromLatin1(key), missing ? 1 : 0) != 0;
}

int readInt(const qtXmlSettings& settings, const char* key, int missing)
{
    return settings.getValue(QString::fromLatin1(key), missing);
}

double readDouble(const qtXmlSettings& settings, const char* key, double missing)
{
    return settings.getValue(QString::fromLatin1(key), missing);
}

QString readText(const qtXmlSettings& settings, const char* key, const QString& missing)
{
    return settings.getValue(QString::fromLatin1(key), missing);
}

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Replaces the group's content by one numbered element per item, each holding the item's own settings.
template <typename Item>
void writeList(qtXmlSettings& s, const QString& group, const QString& tag, const std::vector<Item*>& items)
{
    // Clearing first keeps entries of a formerly longer list from surviving. The items must not be
    // null, since they are used unchecked.
    const auto list = s.enterGroup(group);
    s.clear();
    for (Item* item : items) {
        // entry lives for one pass of the loop, so the next item is written beside this one and
        // not inside it.
        const auto entry = s.enterNew(tag);
        item->writeToXML(s);
    }
}

} // namespace

// Expects the "System" element to be the current one. Throws projectException if the camera
// database cannot be opened, unless the file holds an explicitly empty CAM_DB.
void SorelProjectKestrel::readSystem(qtXmlSettings& s)
{
    SIMUL = readBool(s, "SIMUL", false);
    const QString cameraDatabaseFile = readText(s, "CAM_DB", QStringLiteral("camera.dbz"));
    // If opening fails, a missing CAM_DB or one with a name ends the read; a tag that is present
    // but empty only logs a warning.
    if (!openCameraDatabase(cameraDatabaseFile)) {
        // A project made or read without camera database is saved with an empty name: it opens as it
        // was made, without cameras.
        if (!s.tagExists(key("CAM_DB")) || !readText(s, "CAM_DB", QString()).isEmpty())
            throw projectException(tr("Could not load camera database.").toStdString());
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("The project names no camera database, and its camera folder has no usable "
                              "\"%1\": the project opens without cameras")
                   .arg(cameraDatabaseFile);
    }

    FINDER = readInt(s, "FINDER", 0);
    FILTER = readInt(s, "FILTER", 0);
    if (FILTER == 0) {
        // Block size 0 fails every adaptive threshold, so "Classic Dot" would never find a dot.
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("FILTER is missing or 0; the dot-detection block size %1 is used")
                   .arg(kDefaultFilter);
        FILTER = kDefaultFilter;
    }
    PosInvokeAction = readText(s, "PosInvokeAction", QStringLiteral("take and process images"));

    // The defaults in this and the following groups apply to single missing keys. If a whole group
    // is missing, its block is skipped and the members keep the values they had.
    if (const auto light = s.enter(QStringLiteral("StructuredLight"))) {
        structuredLight.type = readInt(s, "TYPE", 0);
        structuredLight.threshold = readInt(s, "THRESH", 25);
        structuredLight.medianFilter = readBool(s, "FILTER", true);
        structuredLight.inverse = readBool(s, "INVERSE", false);
        structuredLight.lineWidth = readInt(s, "LINEWIDTH", 4);
        structuredLight.inDatabase = readBool(s, "IN_DB", false);
        structuredLight.useGraycode = readBool(s, "USE_GRAYCODE", false);
    }
    if (const auto filter = s.enter(QStringLiteral("ResultFilter"))) {
        SOR = readBool(s, "SOR", true);
        SIGMA = readInt(s, "SIGMA", 5);
        RANSAC = readBool(s, "RANSAC", false);
        ITER = readInt(s, "ITER", 50);
        SIZE = readDouble(s, "SIZE", 0.5);
    }
    if (const auto taskelt = s.enter(QStringLiteral("Taskelt"))) {
        PATH_TASKELT = readText(s, "PATH_TASKELT", QString());
        PATH_PAVRIN = readText(s, "PATH_PAVRIN", QString());
    }
    if (const auto resection = s.enter(QStringLiteral("Resection"))) {
        // generateCoordsBundleTriangulation treats 0 as no limit, so 0 is a valid setting and
        // differs from a missing key, which gives 100.
        Accuracy = readDouble(s, "Accuracy", 100.0);
        MinNumberOfRays = readInt(s, "MinNumberOfRays", 2);
    }
    if (const auto triangulation = s.enter(QStringLiteral("Triangulation"))) {
        Iteration = readInt(s, "Iteration", 2);
        Thresh = readDouble(s, "Thresh", 1.8);
    }
    if (const auto tarvik = s.enter(QStringLiteral("Tarvik"))) {
        Screen = readBool(s, "Screen", true);
        Projection = readBool(s, "Projection", true);
        Mode = readInt(s, "Mode", 4);
        Fill = readBool(s, "Fill", false);
    }

    DEBUG_IMAGE = readBool(s, "DEBUG_IMAGE", true);
    // The default 0 is the automatic mode of placePoint: rays are intersected, with the screen
    // hits as fallback.
    MergePositionsMode = readInt(s, "MergePositionsMode", 0);
    // Only stored here; readFromXML copies it into the calibration of each camera it loads
    // afterwards.
    UseConfidence = readBool(s, "UseConfidence", false);
    ExtrapolateProjectors = readBool(s, "ExtrapolateProjectors", false);
    CalibrationMode = readInt(s, "CalibrationMode", 0);
    OscSyncPort = readInt(s, "OscSyncPort", 12001);
    CommunicationTimeout = readInt(s, "CommunicationTimeout", kDefaultTimeoutXml);
    // Only negative values are replaced: -1 becomes 400, while 0 is kept.
    if (CommunicationTimeout < 0) {
        // The capture objects hold it unsigned, and -1 would make a wait without sync endless.
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("CommunicationTimeout %1 ms is negative; %2 ms is used")
                   .arg(CommunicationTimeout)
                   .arg(kDefaultTimeoutXml);
        CommunicationTimeout = kDefaultTimeoutXml;
    }
    OscSyncHosts = readText(s, "OscSyncHosts", QString());
}

// Replaces the objects in memory by those of the file. Without a "Kestrel" element it stops after
// the base class, and cameras, projectors and positions stay untouched.
void SorelProjectKestrel::readFromXML(qtXmlSettings& settings)
{
    SorelProject::readFromXML(settings);
    const auto kestrel = settings.enter(QStringLiteral("Kestrel"));
    if (!kestrel)
        return;

    // Has to come before the cameras: it opens the cameraDatabase handed to
    // CalibratedCamera::fromXml and sets UseConfidence.
    if (const auto system = settings.enter(QStringLiteral("System")))
        readSystem(settings);

    // The project owns its cameras and deletes them at once, so pointers obtained earlier, for
    // example from getCamera, are invalid from here on.
    for (CalibratedCamera* camera : cameras)
        delete camera;
    cameras.clear();
    const QString cameraSection = tarvikMode ? QStringLiteral("CAMERAS_TARVIK") : QStringLiteral("CAMERAS");
    if (const auto section = settings.enter(cameraSection)) {
        settings.forEachTag(QStringLiteral("CAMERA"), [&](int, const QDomElement&) {
            // A null result means that the camera could not be made; the user then decides whether
            // to go on.
            CalibratedCamera* camera = CalibratedCamera::fromXml(settings, cameraDatabase);
            if (camera) {
                if (camera->calibration)
                    camera->calibration->useConfidence = UseConfidence;
                cameras.push_back(camera);
                return;
            }
            // Ok leaves this camera out and continues with the next; Cancel ends the whole read
            // with an exception.
            const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Critical, tr("Error"),
                tr("Camera could not be initialized."), UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Ok);
            if (answer == UserPrompt::Cancel)
                throw projectException(tr("Could not initialize camera.").toStdString());
        });
    }

    if (const auto section = settings.enter(QStringLiteral("Projectors"))) {
        // The old capture objects go only if the file has a "Projectors" section; otherwise they
        // are kept and the loop below just fills the gaps.
        for (auto& entry : baseProjectors)
            delete entry.second;
        baseProjectors.clear();
        settings.forEachTag(QStringLiteral("PROJECTOR"), [&](int, const QDomElement& element) {
            // An element without Num counts as projector 0. The settings are passed along so that
            // the new object can take its values from the current element.
            makeBaseProjector(
                qtXmlSettings::parseInt(element.attribute(QStringLiteral("Num"), QStringLiteral("0"))),
                &settings);
        });
    }
    // A projector the 2D program added has no element; without an object it would never be captured.
    for (const ProjectorData& record : projectors)
        if (baseProjectors.find(record.num) == baseProjectors.end()) {
            qCWarning(lcWorkflow).noquote() << QStringLiteral(
                "Projector %1 has no capture settings in the project file; it gets the defaults")
                                                   .arg(record.num);
            // With records 0, 1 and 2 but elements for 0 and 1 only, projector 2 is made here; the
            // null pointer means there is nothing to read for it.
            makeBaseProjector(record.num, nullptr);
        }

    if (const auto finder = settings.enter(QStringLiteral("PosFinder"))) {
        // Set before markerControl reads, in the same order as in writeToXML, so that both
        // directions work with the current project file name.
        markerControl.credentialKey = projectFileName;
        posFinderConfig.readFromXML(settings);
        markerControl.readFromXML(settings);
    }

    // deleteLater postpones the deletion until control returns to the event loop, so calls already
    // under way can still finish with the object; the list itself is empty at once.
    for (QObject* unit : rotationUnits)
        unit->deleteLater();
    rotationUnits.clear();
    // Units written by another program are read over: the main program makes none.

    for (HvlCapturePosition* position : positions)
        position->deleteLater();
    positions.clear();
    // Must name the same sections as writeToXML and setTarvikPositions, or saved positions would
    // not be found again.
    const QString positionSection
        = tarvikMode ? QStringLiteral("POSITIONS_TARVIK") : QStringLiteral("POSITIONS");
    if (const auto section = settings.enter(positionSection)) {
        settings.forEachTag(QStringLiteral("POSITION"), [&](int, const QDomElement&) {
            auto* position = new HvlCapturePosition(this);
            position->project = this;
            position->readFromXML(settings);
            // Position numbers start at 0, so an element that yields a negative one is discarded
            // and not added to the list.
            if (position->num < 0)
                position->deleteLater();
            else
                positions.push_back(position);
        });
    } else if (database) {
        // Reached when the file has no positions section; a section that is present but empty
        // gives an empty list instead. The positions are then rebuilt from the database with just
        // their number and project. Repeated numbers count once: 0, 1, 1, 3 gives the positions 0,
        // 1 and 3.
        std::vector<int> seen;
        for (int number : database->getPositions(tarvikMode)) {
            if (std::find(seen.begin(), seen.end(), number) != seen.end())
                continue;
            seen.push_back(number);
            auto* position = new HvlCapturePosition(this);
            position->project = this;
            position->num = number;
            positions.push_back(position);
        }
    }
}

// Writes the state in memory into the settings. The kestrel object stays in scope to the end, so
// all groups below are placed inside "Kestrel".
void SorelProjectKestrel::writeToXML(qtXmlSettings& s)
{
    SorelProject::writeToXML(s);
    const auto kestrel = s.enterGroup(QStringLiteral("Kestrel"));

    {
        // Group and key names have to match those in readSystem; a key renamed on one side only
        // would silently come back as its default.
        const auto system = s.enterGroup(QStringLiteral("System"));
        s.setValue(key("SIMUL"), SIMUL);
        // An empty name is written as such: readSystem takes the empty tag as a project made
        // without camera database.
        s.setValue(key("CAM_DB"), CAM_DB);
        s.setValue(key("FINDER"), FINDER);
        s.setValue(key("FILTER"), FILTER);
        s.setValue(key("PosInvokeAction"), PosInvokeAction);
        {
            const auto triangulation = s.enterGroup(QStringLiteral("Triangulation"));
            s.setValue(key("Iteration"), Iteration);
            s.setValue(key("Thresh"), Thresh);
        }
        {
            const auto light = s.enterGroup(QStringLiteral("StructuredLight"));
            s.setValue(key("TYPE"), structuredLight.type);
            s.setValue(key("THRESH"), structuredLight.threshold);
            // The key FILTER occurs twice: here it is the median filter switch, directly under
            // "System" it is the dot-detection block size. The group keeps them apart.
            s.setValue(key("FILTER"), structuredLight.medianFilter);
            s.setValue(key("INVERSE"), structuredLight.inverse);
            s.setValue(key("LINEWIDTH"), structuredLight.lineWidth);
            s.setValue(key("IN_DB"), structuredLight.inDatabase);
            s.setValue(key("USE_GRAYCODE"), structuredLight.useGraycode);
        }
        {
            const auto filter = s.enterGroup(QStringLiteral("ResultFilter"));
            s.setValue(key("SOR"), SOR);
            s.setValue(key("SIGMA"), SIGMA);
            s.setValue(key("RANSAC"), RANSAC);
            s.setValue(key("ITER"), ITER);
            s.setValue(key("SIZE"), SIZE);
        }
        {
            const auto taskelt = s.enterGroup(QStringLiteral("Taskelt"));
            s.setValue(key("PATH_TASKELT"), PATH_TASKELT);
            s.setValue(key("PATH_PAVRIN"), PATH_PAVRIN);
        }
        {
            const auto resection = s.enterGroup(QStringLiteral("Resection"));
            s.setValue(key("Accuracy"), Accuracy);
            s.setValue(key("MinNumberOfRays"), MinNumberOfRays);
        }
        {
            const auto tarvik = s.enterGroup(QStringLiteral("Tarvik"));
            s.setValue(key("Mode"), Mode);
            s.setValue(key("Fill"), Fill);
            s.setValue(key("Projection"), Projection);
            s.setValue(key("Screen"), Screen);
        }
        s.setValue(key("DEBUG_IMAGE"), DEBUG_IMAGE);
        s.setValue(key("MergePositionsMode"), MergePositionsMode);
        s.setValue(key("UseConfidence"), UseConfidence);
        s.setValue(key("ExtrapolateProjectors"), ExtrapolateProjectors);
        s.setValue(key("CalibrationMode"), CalibrationMode);
        s.setValue(key("OscSyncPort"), OscSyncPort);
        s.setValue(key("CommunicationTimeout"), CommunicationTimeout);
        s.setValue(key("OscSyncHosts"), OscSyncHosts);
    }

    // Only the set of the current mode is rewritten; the section of the other mode is not touched
    // here.
    writeList(s, tarvikMode ? QStringLiteral("CAMERAS_TARVIK") : QStringLiteral("CAMERAS"),
        QStringLiteral("CAMERA"), cameras);

    {
        const auto projectorSection = s.enterGroup(QStringLiteral("Projectors"));
        // Stays 0 if the database is absent or closed, so that case is handled as a successful
        // read of no rows and not as a failure.
        int readCode = 0;
        std::vector<std::unique_ptr<ProjectorData>> records;
        // ownedRows puts the rows into unique_ptrs, so they are freed at the end of the block on
        // either branch.
        if (database && database->isOpen)
            records = ownedRows(database->getProjectors(readCode));
        if (readCode != 0) {
            // Rows that could not be read are no empty list: the group keeps what it held, the save fails.
            failSaveInDatabase(true, DbSqlite3::resultText(readCode));
        } else {
            // Cleared only after the rows were read, since a failed read must leave the old
            // content in place.
            s.clear();
            for (const auto& record : records) {
                const auto projector = s.enterNew(QStringLiteral("PROJECTOR"));
                // A QDomElement is a handle to a shared node, so setting the attribute on this
                // temporary copy changes the document itself.
                QDomElement(projector.element())
                    .setAttribute(QStringLiteral("Num"), QString::number(record->num));
                // A row without a capture object still gets its element, holding just Num, so the
                // number is not lost from the file.
                const auto found = baseProjectors.find(record->num);
                if (found != baseProjectors.end())
                    found->second->writeToXML(s);
            }
        }
    }

    {
        const auto finder = s.enterGroup(QStringLiteral("PosFinder"));
        markerControl.credentialKey = projectFileName;
        posFinderConfig.writeToXML(s);
        markerControl.writeToXML(s);
    }

    {
        const auto units = s.enterGroup(QStringLiteral("RotationUnits"));
        // Needed for the indices below: only in an emptied group does the element appended in pass
        // i have index i.
        s.clear();
        for (size_t i = 0; i < rotationUnits.size(); ++i) {
            // The list holds plain QObjects; the cast gives null for an entry that is not a
            // RotationUnit.
            auto* unit = qobject_cast<RotationUnit*>(rotationUnits[i]);
            s.writeTag(QStringLiteral("RotationUnit"), QString(), -1);
            QDomElement element = s.getElementForAttribute(QStringLiteral("RotationUnit"), int(i));
            // An entry of another type still gets an element, with an empty typeName. If entry 1
            // of three is such a one, unit 2 is still written at index 2.
            element.setAttribute(QStringLiteral("typeName"), unit ? unit->typeName() : QString());
            if (!unit)
                continue;
            if (const auto entry = s.enter(QStringLiteral("RotationUnit"), int(i)))
                unit->writeToXML(s);
        }
    }

    // Reading treats an empty section as no positions, so writing the group even for an empty list
    // keeps the database fallback of readFromXML from stepping in.
    writeList(s, tarvikMode ? QStringLiteral("POSITIONS_TARVIK") : QStringLiteral("POSITIONS"),
        QStringLiteral("POSITION"), positions);
}
