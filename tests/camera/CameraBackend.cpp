#include "CameraBackend.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

bool loaded = false;

// Qt Multimedia reads its plug-in folders and the preferred plug-ins once, at the first call, so the
// fixture is put in place before any test runs. Its key comes first and so also answers device names
// no other back-end knows; the fixture's names and serials match no real device.
class CameraBackendEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsEmpty(kNoCameraBackendVariable))
            return;
        QCoreApplication::addLibraryPath(QStringLiteral(SOREL_CAMERA_BACKEND_DIR));
        qputenv("QT_MULTIMEDIA_PREFERRED_PLUGINS", "sorelfixturecamera");
        loaded = true;
    }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new CameraBackendEnvironment);

} // namespace

bool cameraBackendLoaded()
{
    return loaded;
}

FixtureCameraScript& scriptDevices(const QList<FixtureDevice>& devices)
{
    FixtureCameraScript& script = FixtureCameraScript::instance();
    script.reset();
    script.devices = devices;
    return script;
}

int runWithoutCameraBackend(const QString& filter, QString* output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kNoCameraBackendVariable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + filter });
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
