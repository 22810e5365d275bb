// The program as a script starts it: a child process with its own settings, bounded waits.
#include "HallCopy.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/qtXmlSettings.h"
#include "core/workflow/Pipeline.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>

namespace {

struct Outcome
{
    bool finished = false;
    int exitCode = -1;
    QString output;
    QString errors;
};

class KestrelbayProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        isolateSettings(parent);
        // The program's own settings store: where Qt looks for organisation "orvanta", application
        // "Kestrel Demo" under this configuration folder.
        config = QDir(parent).filePath(QStringLiteral("xdg"));
        QSettings program(
            QDir(config).filePath(QStringLiteral("orvanta/Kestrel Demo.conf")), QSettings::IniFormat);
        program.setValue(QStringLiteral("databaseKey"), QString::fromLatin1(kTestDatabaseKey));
    }
    void TearDown() override { QDir(parent).removeRecursively(); }

    Outcome start(const QStringList& arguments, int timeoutMs = 60000, bool display = true,
        const QProcessEnvironment& extra = QProcessEnvironment())
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : extra.keys())
            environment.insert(name, extra.value(name));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        else
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(parent);
        process.start(QString::fromUtf8(KESTRELBAY_PROGRAM), arguments);
        Outcome outcome;
        outcome.finished = process.waitForFinished(timeoutMs);
        if (!outcome.finished) {
            process.kill();
            process.waitForFinished(5000);
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.output = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.errors = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

    QString parent;
    QString config;
};

TEST_F(KestrelbayProgram, VersionAndWrongOptionsNeedNoWindow)
{
    // No platform at all: the answer comes before any window could exist.
    const Outcome version = start({ QStringLiteral("--version") }, 30000, false);
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output.trimmed(), QStringLiteral("Kestrel Demo 6.0.1 alpha"));

    const Outcome wrong = start({ QStringLiteral("--no-such-option") }, 30000);
    ASSERT_TRUE(wrong.finished);
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(wrong.errors.contains(QLatin1String("no-such-option"))) << wrong.errors.toStdString();
}

TEST_F(KestrelbayProgram, HelpNamesTheArgumentsAndNeedsNoWindow)
{
    for (const QString& option : { QStringLiteral("--help"), QStringLiteral("-h") }) {
        SCOPED_TRACE(option.toStdString());
        // No platform at all: a window, or the widget application, could not even start.
        const Outcome help = start({ option }, 30000, false);
        ASSERT_TRUE(help.finished);
        EXPECT_EQ(help.exitCode, 0) << help.errors.toStdString();
        const auto shows = [&](const char* pattern) {
            return QRegularExpression(QLatin1String(pattern), QRegularExpression::MultilineOption)
                .match(help.output)
                .hasMatch();
        };
        EXPECT_TRUE(shows("^Kestrel application\\.$")) << help.output.toStdString();
        EXPECT_TRUE(shows("^Usage: \\S+ \\[options\\] project$")) << help.output.toStdString();
        EXPECT_TRUE(shows("^ +project +Project file to load\\.$")) << help.output.toStdString();
        EXPECT_TRUE(shows("^ +-r, --run +Run pipeline\\.$")) << help.output.toStdString();
        EXPECT_TRUE(shows("^ +--service +Enter service mode")) << help.output.toStdString();
        EXPECT_FALSE(help.errors.contains(QLatin1String("QCoreApplication"))) << help.errors.toStdString();
    }
}

// The splash waits up to a second for the window to be shown (offscreen it never is) and processes
// events meanwhile; wherever the run's end falls, before, within or after that wait, it ends the
// program with its status.
TEST_F(KestrelbayProgram, TheEndOfARunEndsTheProgramWhenever)
{
    for (const int delayMs : { 0, 500, 2500 }) {
        SCOPED_TRACE(delayMs);
        QProcessEnvironment delay;
        delay.insert(QStringLiteral("SOREL_RUN_DELAY_MS"), QString::number(delayMs));
        const Outcome run = start({ QStringLiteral("-r") }, 30000, true, delay);
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(
            run.output.contains(QLatin1String("Unattended run ended with status 3: No project loaded.")))
            << run.output.toStdString();
    }
}

TEST_F(KestrelbayProgram, RunsThatCannotStartEndWithStatusThree)
{
    const Outcome alone = start({ QStringLiteral("-r") });
    ASSERT_TRUE(alone.finished) << alone.output.toStdString();
    EXPECT_EQ(alone.exitCode, 3);
    EXPECT_TRUE(alone.output.contains(QLatin1String("No project loaded."))) << alone.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(parent).filePath(QStringLiteral("fsm"))));

    // A project whose database cannot be opened.
    const QString broken = QDir(parent).filePath(QStringLiteral("broken"));
    ASSERT_TRUE(SorelProjectBase::createProjectPathStruct(parent, QStringLiteral("broken")));
    {
        SorelProjectBase project;
        ASSERT_TRUE(project.create(broken, QStringLiteral("broken")));
    }
    {
        QFile db(QDir(broken).filePath(QStringLiteral("db/broken.db")));
        ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
        db.write(QByteArray(4096, 'x'));
    }
    const Outcome unopenable
        = start({ QDir(broken).filePath(QLatin1String(SorelProjectBase::kProjectFileName)),
            QStringLiteral("--run") });
    ASSERT_TRUE(unopenable.finished) << unopenable.output.toStdString();
    EXPECT_EQ(unopenable.exitCode, 3);
    // The load's box was answered and logged, not waited for.
    EXPECT_TRUE(unopenable.output.contains(QLatin1String("Couldn't open the database")))
        << unopenable.output.toStdString();
}

// Service mode has no menu entry: the option enters it once the window is shown, with its warning
// (answered and logged here, as the run option has every box answered).
TEST_F(KestrelbayProgram, TheServiceOptionEntersServiceModeWithItsWarning)
{
    const Outcome service = start({ QStringLiteral("--service"), QStringLiteral("-r") });
    ASSERT_TRUE(service.finished) << service.output.toStdString();
    EXPECT_EQ(service.exitCode, 3) << service.errors.toStdString();
    EXPECT_TRUE(service.output.contains(
        QLatin1String("Unattended, answered OK: Service Mode: Additional settings are available")))
        << service.output.toStdString();
    const Outcome plain = start({ QStringLiteral("-r") });
    ASSERT_TRUE(plain.finished);
    EXPECT_FALSE(plain.output.contains(QLatin1String("Service Mode"))) << plain.output.toStdString();
}

// A project file in the plain form the Tarvik conversion writes opens from the command line as well:
// the run gets as far as its state files, whose hook this computer never approved.
TEST_F(KestrelbayProgram, APlainXmlProjectOpensFromTheCommandLine)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    {
        qtXmlSettings document;
        ASSERT_TRUE(document.loadFile(file, true, false));
        ASSERT_TRUE(document.saveFile(file, false));
    }
    const QString folder = QFileInfo(file).absolutePath();
    Pipeline::createStateInformationPosition(folder, 0, "process images", true);
    Pipeline::setOnEntryCommand(folder, 0, QStringLiteral("touch hooked"));
    const Outcome run = start({ file, QStringLiteral("-r") }, 120000);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(QLatin1String("No project loaded."))) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("command lines not approved"))) << run.output.toStdString();
}

TEST_F(KestrelbayProgram, AHookThisComputerNeverApprovedKeepsTheRunFromStarting)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    const QString folder = QFileInfo(file).absolutePath();
    Pipeline::createStateInformationPosition(folder, 0, "process images", true);
    // Approved in the test's settings, not in the program's.
    Pipeline::setOnEntryCommand(folder, 0, QStringLiteral("touch hooked"));
    const Outcome run = start({ file, QStringLiteral("-r") }, 120000);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.output.contains(QLatin1String("command lines not approved"))) << run.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("hooked"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(parent).filePath(QStringLiteral("hooked"))));
}

TEST_F(KestrelbayProgram, UnattendedRunOfTheHallEndsWithItsStatus)
{
    const QString file = writeLoadableHall(parent, QStringLiteral("hall"));
    ASSERT_FALSE(file.isEmpty());
    const QString folder = QFileInfo(file).absolutePath();
    const Outcome run = start({ file, QStringLiteral("-r") }, 300000);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QLatin1String("Automization Pipeline finished.")))
        << run.output.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("fsm/fsm_log.json"))).size() > 0);

    // The same hall with one picture of the marker search gone fails, and says so by its status.
    const QString second = writeLoadableHall(parent, QStringLiteral("hall2"));
    ASSERT_FALSE(second.isEmpty());
    ASSERT_TRUE(
        QFile::remove(QDir(QFileInfo(second).absolutePath()).filePath(QStringLiteral("pos/pos_0.png"))));
    const Outcome failed = start({ second, QStringLiteral("-r") }, 300000);
    ASSERT_TRUE(failed.finished) << failed.output.toStdString();
    EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
}

} // namespace
