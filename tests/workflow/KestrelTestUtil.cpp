/*
 * Helpers for tests that work on whole projects: they record projector output and prompts, write
 * camera databases, read project files back as text and set up a temporary hall. RecordingOutputs
 * and PromptAnswers install callbacks that write into their own members, so each object has to
 * live as long as its callback is installed. HallProjectTest ties the folder, the settings and the
 * project to one test.
 */
#include "KestrelTestUtil.h"

#include "core/database/DbCamera.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/camera/CameraDatabaseFixture.h"
#include "tests/common/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

RecordingOutputs::RecordingOutputs()
    : single(
        RemoteProjectorFactory::OutputClass::OscSingle, [this](const RemoteProjectorFactory::Resolution& r) {
            // A resolution without positive sizes falls back to 1920 x 1080. A second output for
            // the same number replaces the first in the map, so callsOf then reports only the
            // newer one.
            auto output = std::make_shared<RecordingProjector>(
                r.width > 0 ? r.width : 1920, r.height > 0 ? r.height : 1080);
            outputs[r.num] = output;
            return output;
        })
{
}

std::vector<std::string> RecordingOutputs::callsOf(int projector) const
{
    const auto found = outputs.find(projector);
    return found == outputs.end() ? std::vector<std::string>() : found->second->calls;
}

// The handler reads the member, not the constructor's parameter, so a test can change the answer
// between two prompts.
PromptAnswers::PromptAnswers(UserPrompt::Button answer)
    : answer(answer)
    , handler([this](const UserPrompt::Request& request) {
        asked << request.title + QStringLiteral("|") + request.text;
        return this->answer;
    })
{
}

bool writeCameraDatabase(
    const QString& projectFolder, const QString& fileName, const std::vector<std::string>& serials)
{
    QDir(projectFolder).mkpath(QStringLiteral("camera"));
    DbCamera database;
    if (!openCameraDatabase(database, QDir(projectFolder).filePath(QStringLiteral("camera/") + fileName)))
        return false;
    for (const std::string& serial : serials)
        if (!addPinhole(database, serial, "L" + serial))
            return false;
    return true;
}

CameraIdentifier identifier(const QString& serial)
{
    CameraIdentifier id;
    id.serialNumber = serial;
    id.lensSerial = QStringLiteral("L") + serial;
    return id;
}

// An empty result means that the file could not be opened, was empty or did not hold data in
// qCompress's format.
QByteArray projectFileXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return qUncompress(file.readAll());
}

QString kestrelText(const QString& path)
{
    qtXmlSettings settings;
    if (!settings.loadFile(path, true, false))
        return QString();
    const QDomElement kestrel = settings.root.firstChildElement(QStringLiteral("Kestrel"));
    QString text;
    QTextStream out(&text);
    kestrel.save(out, 1);
    return text;
}

// Defined here because the header only declares SorelProjectKestrel, and destroying the unique_ptr
// needs the complete type.
HallProjectTest::~HallProjectTest() = default;

// A failed ASSERT leaves only this function, so the caller has to check for fatal failures itself.
// Settings are isolated before the project is created.
void HallProjectTest::createHall(int channels)
{
    parent = makeTempDir();
    isolateSettings(parent);
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("hall")));
    folder = QDir(parent).filePath(QStringLiteral("hall"));
    project = std::make_unique<SorelProjectKestrel>();
    ASSERT_TRUE(project->SorelProjectBase::create(folder, QStringLiteral("hall")));
    for (int i = 0; i < channels; ++i)
        project->addChannel(1920, 1080);
}

void HallProjectTest::TearDown()
{
    project.reset();
    // A test that made no hall has no folder; QDir of an empty path is the working folder.
    if (!parent.isEmpty())
        QDir(parent).removeRecursively();
}
