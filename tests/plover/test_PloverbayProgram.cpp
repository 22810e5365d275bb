// The program as a user starts it: a child process with its own settings and bounded waits.
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>

namespace {

class PloverbayProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        config = QDir(parent).filePath(QStringLiteral("xdg"));
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    // The program's own settings store: organisation "Orvanta", application "Plover  DEMO" below the
    // configuration folder the child is given.
    QString programSettings() const
    {
        return QDir(config).filePath(QStringLiteral("Orvanta/Plover  DEMO.conf"));
    }

    QString parent;
    QString config;
};

TEST_F(PloverbayProgram, StartsItsWindowWithoutAProjectAndKeepsRunning)
{
    {
        // A language without a translation file: the program starts untranslated.
        QSettings program(programSettings(), QSettings::IniFormat);
        program.setValue(QStringLiteral("locale"), QStringLiteral("xx_XX"));
    }
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(parent);
    // Arguments that are not Qt's own are ignored, and no project is opened.
    process.start(QString::fromUtf8(PLOVERBAY_PROGRAM), { QStringLiteral("no-such-project.hvlconfig") });
    ASSERT_TRUE(process.waitForStarted(30000));
    // A start-up fault would end the process; a good start waits for the user until it is ended.
    const bool ended = process.waitForFinished(5000);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
    EXPECT_FALSE(ended) << "exit code " << process.exitCode() << "\n"
                        << output.toStdString() << errors.toStdString();
    // Every connection of the window found its signal and slot.
    for (const QString& text : { output, errors }) {
        EXPECT_FALSE(text.contains(QLatin1String("QObject::connect"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("No such slot"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("couldn't load project"))) << text.toStdString();
    }
}

} // namespace
