/*
 * Exercises two exporters that act on their surroundings: one switches the project to a viewpoint,
 * the other shows a message and then starts a program. The viewpoint tests use a real project with
 * a database and watch its viewpoint, its warp flags and its signals. The script tests pass a null
 * project and judge a run by the files it leaves in a temporary folder. Both groups also write the
 * settings twice into one document, because a second save must replace the tag instead of adding
 * another.
 */
#include "core/database/DbSqlite3.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericScriptExporter.h"
#include "exporters/general/SetViewpointExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a new project whose database holds viewpoints 1 and 2 for projector 0. A fatal
// assertion in SetUp keeps googletest from running the test body, so no test works with half of
// the data.
class ViewpointTest : public ProjectTest
{
protected:
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
        createProject(project);
        for (int point : { 1, 2 }) {
            ViewData view;
            view.projector = 0;
            view.viewpoint = point;
            ASSERT_TRUE(project.database->insertViewData(&view));
        }
    }
    SorelProject project;
};

TEST_F(ViewpointTest, EditorListsViewPointsAndRunSwitches)
{
    SetViewpointExporter exporter(nullptr, &project, Exporter::Mode3D);
    // The widget has no parent here, so the test owns it. It is declared after the exporter and is
    // therefore destroyed before it.
    std::unique_ptr<QWidget> editor(exporter.getControlWidget());
    auto* box = editor->findChild<QComboBox*>(QStringLiteral("cb_viewpoint"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("2"));
    // Nothing is preselected, so the user has to pick a viewpoint before one is stored.
    EXPECT_EQ(box->currentIndex(), -1);

    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    // Index 1 is the entry "2", and the exporter must take the number shown, not the index.
    box->setCurrentIndex(1);
    EXPECT_EQ(exporter.viewPoint, 2);
    EXPECT_EQ(changed.count(), 1);

    QSignalSpy projectSettings(&project, &SorelProjectBase::settingsChanged);
    QSignalSpy modified(&project, &SorelProjectBase::modifiedStateChanged);
    // The project must be unmodified first, or the run could not change that state. Clearing the
    // spy drops a signal that this call itself may have caused.
    project.setModified(false);
    modified.clear();
    project.cameraWarpsValid = true;
    EXPECT_TRUE(exporter.run(&project));
    EXPECT_EQ(project.viewPoint, 2);
    EXPECT_FALSE(project.cameraWarpsValid);
    EXPECT_EQ(projectSettings.count(), 1);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(exporter.run(&project)); // the same again: nothing
    EXPECT_EQ(projectSettings.count(), 1);

    // With -1 the run succeeds but leaves the project at viewpoint 2.
    exporter.viewPoint = -1;
    EXPECT_TRUE(exporter.run(&project));
    EXPECT_EQ(project.viewPoint, 2);

    // Through the project's own invalidation: every chain is rebuilt on its next use.
    exporter.viewPoint = 1;
    // The project stands at 2, so switching to 1 is a real change, and it has to clear all three
    // flags set here.
    project.imageWarpsValid = project.cameraWarpsValid = project.idealWarpsValid = true;
    EXPECT_TRUE(exporter.run(&project));
    EXPECT_FALSE(project.imageWarpsValid || project.cameraWarpsValid || project.idealWarpsValid);
}

TEST_F(ViewpointTest, TwoDModeRefusesAndTheSettingTruncates)
{
    // In 2D mode the control widget is only a label, and a run fails without touching the project,
    // whose viewpoint stays at its initial 0.
    SetViewpointExporter exporter(nullptr, &project, Exporter::Mode2D);
    std::unique_ptr<QWidget> label(exporter.getControlWidget());
    ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), QStringLiteral("2D mode not supported."));
    exporter.viewPoint = 1;
    EXPECT_FALSE(exporter.run(&project));
    EXPECT_EQ(project.viewPoint, 0);

    qtXmlSettings doc;
    // The fraction is cut off, not rounded: 3.7 is read as 3, where rounding would give 4, and 3
    // is also what gets written back.
    setDocument(doc, QStringLiteral("<exporter><viewPoint>3.7</viewPoint></exporter>"));
    exporter.readFromXML(doc);
    EXPECT_EQ(exporter.viewPoint, 3);
    exporter.writeToXML(doc);
    exporter.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags(QStringLiteral("viewPoint")), 1);
    EXPECT_EQ(doc.getValue(QStringLiteral("viewPoint"), QString()), QStringLiteral("3"));
}

class ScriptTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { QDir(dir).removeRecursively(); }
    // An executable shell script at path that writes a marker file next to itself.
    static void makeScript(const QString& path, const QByteArray& body)
    {
        // The assertion returns only from this helper; the calling test goes on. Closing the file
        // flushes the text to disk before anything runs it, and the execute bits are added because
        // a newly written file does not have them.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
    QString dir;
};

// A script picked in a folder named "a b;touch x" runs as itself: no shell splits the path or
// runs the command after the ";". The message box comes first.
TEST_F(ScriptTest, PathWithShellCharactersRunsOnlyTheScript)
{
    const QString folder = QDir(dir).filePath(QStringLiteral("a b;touch x"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString script = QDir(folder).filePath(QStringLiteral("run me.sh"));
    const QString ran = QDir(dir).filePath(QStringLiteral("ran"));
    // The single quotes are for the shell inside the script, which does parse this line. The
    // marker goes into the outer folder, away from the script.
    makeScript(script, "echo done > '" + ran.toUtf8() + "'\n");

    GenericScriptExporter exporter(nullptr, nullptr);
    EXPECT_EQ(exporter.mode, Exporter::Mode2D);
    exporter.setMessage(QStringLiteral("Switch the lights off"));
    exporter.setScript(script);
    QStringList order;
    // Records the box together with whether the marker exists at that moment. The expected text
    // ends in 0, so the script had not run yet; a script started before the box would give 1.
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        order << QStringLiteral("box %1 %2 %3").arg(r.title, r.text).arg(QFile::exists(ran));
        return UserPrompt::Ok;
    });
    // A shell that ran "touch x" would create x in the current folder, so that folder is set to
    // one the test can inspect. It is restored afterwards because it applies to the whole process.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    EXPECT_TRUE(exporter.run(nullptr));
    QDir::setCurrent(previous);
    EXPECT_EQ(order, QStringList { "box Message Switch the lights off 0" });
    // Checked directly after the run, so the exporter has to wait until the script has ended.
    EXPECT_TRUE(QFile::exists(ran));
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("x")));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("x")));
}

TEST_F(ScriptTest, CommandSubstitutionAndFailuresAreNotSuccess)
{
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    GenericScriptExporter exporter(nullptr, nullptr);
    // Without a shell "$(id)", ">" and "out" are plain arguments of echo.
    exporter.setScript(QStringLiteral("echo $(id) > out"));
    EXPECT_TRUE(exporter.run(nullptr));
    EXPECT_FALSE(QFile::exists(QDir(dir).filePath("out")));
    // Created only after the echo run, so it counts just the messages of the two failing runs.
    // "false" starts but exits with an error, while the other program cannot be started at all and
    // must be named once.
    MessageCatcher catcher;
    exporter.setScript(QStringLiteral("false"));
    EXPECT_FALSE(exporter.run(nullptr));
    exporter.setScript(QStringLiteral("/no/such/program --flag"));
    EXPECT_FALSE(exporter.run(nullptr));
    EXPECT_EQ(catcher.count(QStringLiteral("/no/such/program")), 1);
    QDir::setCurrent(previous);
}

TEST_F(ScriptTest, SettingsAndEditorSignalPerChangedField)
{
    GenericScriptExporter exporter(nullptr, nullptr);
    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter/>"));
    exporter.readFromXML(doc);
    EXPECT_TRUE(exporter.getMessage().isEmpty() && exporter.getScript().isEmpty());
    EXPECT_TRUE(exporter.run(nullptr)); // nothing to do

    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    // The message is already empty, so setting an empty one is no change and emits nothing.
    exporter.setMessage(QString());
    EXPECT_EQ(changed.count(), 0);
    std::unique_ptr<QWidget> editor(exporter.getControlWidget());
    auto* script = editor->findChild<QLineEdit*>(QStringLiteral("le_script"));
    auto* message = editor->findChild<QLineEdit*>(QStringLiteral("le_message"));
    ASSERT_TRUE(script && message);
    script->setText(QStringLiteral("/bin/true"));
    message->setText(QStringLiteral("hello"));
    // QLineEdit does not emit editingFinished on setText, so the test emits it as leaving the
    // field would. By then both texts have reached the exporter with one signal each, which makes
    // 2. Finishing the script field later with the same text adds none.
    emit message->editingFinished();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(exporter.getScript(), QStringLiteral("/bin/true"));
    EXPECT_EQ(exporter.getMessage(), QStringLiteral("hello"));
    emit script->editingFinished();
    EXPECT_EQ(changed.count(), 2);

    exporter.writeToXML(doc);
    exporter.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags(QStringLiteral("script")), 1);
    GenericScriptExporter back(nullptr, nullptr);
    back.readFromXML(doc);
    EXPECT_EQ(back.getScript(), QStringLiteral("/bin/true"));
    EXPECT_EQ(back.getMessage(), QStringLiteral("hello"));
}

} // namespace
