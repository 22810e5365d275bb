/*
 * Installs the camera plugin into a temporary folder and starts a separate lister program that can
 * find it only through the plugin path. The lister's output is compared with a one-camera script,
 * then run again without the script. Each child process gets a hand-made environment, so the
 * outcome does not depend on settings of the test run.
 */
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

// Runs a program with exactly these variables (and PATH); its standard output, or a null text on failure.
QString run(const QString& program, const QStringList& arguments, const QMap<QString, QString>& variables)
{
    QProcess process;
    // Starts empty instead of copying the system environment, so a plugin path or script set for
    // the test run cannot leak in.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    for (auto it = variables.begin(); it != variables.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // Also false when the program could not be started. A program that hangs is killed after a
    // minute and given a second to end.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(1000);
        return QString();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

} // namespace

TEST(CamfeedInstall, AProgramWithOnlyThePluginPathListsTheScriptedCamera)
{
    const QString destination = makeTempDir();
    // DESTDIR is put in front of the install path, so nothing is written to the real system
    // folders. The same prefix is added again below to find the files.
    const QString installed = run(QStringLiteral(SOREL_CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(SOREL_BUILD_DIR), QStringLiteral("--component"),
            QStringLiteral("camfeed") },
        { { QStringLiteral("DESTDIR"), destination } });
    ASSERT_FALSE(installed.isNull());
    const QString mediaservice = destination + QStringLiteral(SOREL_CAMFEED_INSTALL_DIR);
    ASSERT_TRUE(QFile::exists(mediaservice + QStringLiteral("/libcamfeed.so")));
    ASSERT_TRUE(QFile::exists(mediaservice + QStringLiteral("/libsorelpylon.so")));

    const QString script = QDir(destination).filePath(QStringLiteral("cameras.json"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"devices": [{"serial": "23456789", "model": "acA640-120gm"}]})");
    file.close();

    // Qt looks for plugins in subfolders named by type, so the path has to name the parent of the
    // mediaservice folder.
    const QString plugins = QFileInfo(mediaservice).absolutePath();
    const QString listed = run(QStringLiteral(SOREL_CAMFEED_LISTER), {},
        { { QStringLiteral("QT_PLUGIN_PATH"), plugins }, { QStringLiteral("SOREL_PYLON_SCRIPT"), script } });
    EXPECT_EQ(listed, QStringLiteral("23456789|acA640-120gm S/N: 23456789\n"));

    // Without a script there is no camera.
    const QString none
        = run(QStringLiteral(SOREL_CAMFEED_LISTER), {}, { { QStringLiteral("QT_PLUGIN_PATH"), plugins } });
    EXPECT_EQ(none, QString(""));
}
