/*
 * Drives the New Project wizard from the main window's File menu and checks what is left on disk
 * and in the window afterwards. The fixture holds the window, and its base supplies the folder
 * that is typed into the wizard. One test finishes the wizard with its defaults, saves the project
 * again by keyboard, closes the window and hands the project file to the built program as a child
 * process. The other cancels the wizard and expects an unchanged title and no project folder.
 */
#include "HallCopy.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/FixtureCameraTest.h"
#include "tests/common/TestUtil.h"
#include "tests/wizard/NewProjectFixture.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/wizard/GeneratedCalibration.h"
#include "ui/wizard/widgets/ProjectWizardKestrel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

// A new project made through the window's menu in a folder of its own, with one scripted camera the
// catalogue of the test knows.
class MainWindowNewProject : public NewProjectFixture
{
protected:
    // The window goes before the base cleans up; left to the member's destructor it would outlive
    // the base's TearDown.
    void TearDown() override
    {
        window.reset();
        NewProjectFixture::TearDown();
    }

    // The leading :: picks the free helper; without it the name would find this two-argument
    // member itself.
    QAction* menuEntry(const QString& menu, const QString& text) { return ::menuEntry(*window, menu, text); }

    std::unique_ptr<MainWindowKestrel> window;
};

TEST_F(MainWindowNewProject, DefaultsGiveAProjectThatOpensSavesAndRuns)
{
    // Boxes other than the wizard's own would be answered with their defaults.
    std::vector<UserPrompt::Request> asked;
    // Keeps each request as well as answering it, so that a box with the critical icon can be
    // reported once the wizard has closed.
    UserPrompt::ScopedHandler prompts([&](const UserPrompt::Request& request) {
        asked.push_back(request);
        return request.defaultButton;
    });
    window = std::make_unique<MainWindowKestrel>();
    window->show();
    QAction* entry = menuEntry(QStringLiteral("File"), QStringLiteral("New Project ..."));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());

    const QString folder = QDir(parent).filePath(QStringLiteral("Fresh"));
    bool finished = false;
    // A failed ASSERT inside the second lambda leaves just that lambda. finished is therefore set
    // as its last step and tested outside, where it shows that the clicks got to the end.
    const bool answered = withModalDialog([&] { entry->trigger(); },
        [&](QDialog& dialog) {
            auto* wizard = qobject_cast<ProjectWizardKestrel*>(&dialog);
            ASSERT_TRUE(wizard);
            QTest::keyClicks(wizard->basicPage->nameEdit, QStringLiteral("Fresh"));
            QTest::keyClicks(wizard->basicPage->pathEdit, parent);
            // Three clicks on Next lead from the first page to the camera page; the id check after
            // them stops the test if a page refused to go on.
            for (int i = 0; i < 3; ++i)
                QTest::mouseClick(wizard->button(QWizard::NextButton), Qt::LeftButton);
            ASSERT_EQ(wizard->currentId(), ProjectWizardKestrel::CameraPageId);
            QAbstractButton* finish = wizard->button(QWizard::FinishButton);
            ASSERT_TRUE(finish->isEnabled());
            QTest::mouseClick(finish, Qt::LeftButton);
            finished = true;
        });
    ASSERT_TRUE(answered);
    ASSERT_TRUE(finished);
    for (const UserPrompt::Request& request : asked)
        EXPECT_NE(request.icon, UserPrompt::Icon::Critical) << request.text.toStdString();

    const QString file = QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
    SorelProjectKestrel* project = window->currentProject();
    ASSERT_TRUE(project);
    EXPECT_EQ(QFileInfo(project->projectFileName).absoluteFilePath(), QFileInfo(file).absoluteFilePath());
    EXPECT_TRUE(window->windowTitle().contains(project->projectFileName))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(project->isModified());
    EXPECT_EQ(project->channels.size(), 1u);
    EXPECT_EQ(project->cameras.size(), 1u);

    // Ctrl+S writes the file again.
    ASSERT_TRUE(QFile::remove(file));
    // The file is gone and the flag is set by hand, so a file on disk and a cleared flag after the
    // key press both have to come from the save.
    project->setModified(true);
    // Qt matches a window's shortcuts while that window is active, so the key is sent after
    // activation has been waited for.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_FALSE(project->isModified());
    EXPECT_FALSE(window->windowTitle().endsWith(QLatin1Char('*')));
    window.reset();

    // The program opens it on its own and runs it unattended, without any camera.
    const QString config = QDir(parent).filePath(QStringLiteral("xdg"));
    {
        // The inner block ends the life of the settings object, which writes its file out, before
        // the child starts and looks below XDG_CONFIG_HOME.
        QSettings settings(
            QDir(config).filePath(QStringLiteral("orvanta/Kestrel Demo.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("databaseKey"), QString::fromLatin1(kTestDatabaseKey));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("QT_MULTIMEDIA_PREFERRED_PLUGINS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(parent);
    child.start(QString::fromUtf8(KESTRELBAY_PROGRAM), { file, QStringLiteral("-r") });
    const bool ended = child.waitForFinished(180000);
    // After a timeout the child is killed and waited for first, so that its output can still be
    // read and shown by the ASSERT below.
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output;
    // QFileInfo gives size 0 for a file that does not exist, so this catches a missing log as well
    // as an empty one.
    EXPECT_GT(QFileInfo(QDir(folder).filePath(QStringLiteral("fsm/fsm_log.json"))).size(), 0) << output;
}

// Name and folder are typed before Cancel, so a wizard that created its folder early would leave
// "Never" behind and fail the last check.
TEST_F(MainWindowNewProject, CancelledWizardOpensNothing)
{
    UserPrompt::ScopedHandler prompts(
        [](const UserPrompt::Request& request) { return request.defaultButton; });
    window = std::make_unique<MainWindowKestrel>();
    window->show();
    const QString title = window->windowTitle();
    QAction* entry = menuEntry(QStringLiteral("File"), QStringLiteral("New Project ..."));
    ASSERT_TRUE(entry);
    const bool answered = withModalDialog([&] { entry->trigger(); },
        [&](QDialog& dialog) {
            auto* wizard = qobject_cast<ProjectWizardKestrel*>(&dialog);
            ASSERT_TRUE(wizard);
            QTest::keyClicks(wizard->basicPage->nameEdit, QStringLiteral("Never"));
            QTest::keyClicks(wizard->basicPage->pathEdit, parent);
            QTest::mouseClick(wizard->button(QWizard::CancelButton), Qt::LeftButton);
        });
    ASSERT_TRUE(answered);
    EXPECT_EQ(window->windowTitle(), title);
    // A window without an opened file still holds a project; its empty file name is what tells the
    // two states apart.
    EXPECT_TRUE(window->currentProject()->projectFileName.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(parent).filePath(QStringLiteral("Never"))));
}

} // namespace
