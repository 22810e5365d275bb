/*
 * Drives the editor widgets of OSCEvenExporter and DrillSimExporter with simulated keys and
 * clicks, and checks what reaches the exporter and the project. Child widgets are found by object
 * name, acted on, and the result is read from the exporter's paths, the project's modified flag
 * and the settingsChanged signal. ChooserAnswers stands in for the folder and file choosers and
 * records what they were asked, so no modal window waits for a person. The last test goes through
 * the whole export dialog instead and looks at the files left on disk. The modified flag has to be
 * cleared before an action for its later value to say anything about that action.
 */
#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/DrillSimExporter.h"
#include "exporters/imagegenerators/OSCEvenExporter.h"
#include "exporters/imagegenerators/widgets/DrillSimEditor.h"
#include "exporters/imagegenerators/widgets/OSCEvenEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MarkingTranslator.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editorclicks::child;

// Unlike editorclicks::type, clears the field first, so that an empty text empties it.
void type(QLineEdit* edit, const QString& text)
{
    // The closing Return makes the line edit report the edit as finished; without it the text
    // would only stand in the field. With an empty text keyClicks sends nothing, so select all,
    // Backspace and Return amount to clearing the field and committing that.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

// Lists all files under dir, at any depth, as paths relative to it, so that a result can be
// compared with a marker such as "frustum_3.mss" wherever the export folder lies. An empty or
// missing folder gives an empty list.
QStringList filesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // QDirIterator promises no particular order; sorting keeps the failure messages stable.
    out.sort();
    return out;
}

using ImageGeneratorEditorTest = ExportTest;

// Follows one path through four stages: typed, chooser cancelled, chooser answered, and set from
// code. The order matters, since each stage starts from the path the previous one left.
TEST_F(ImageGeneratorEditorTest, OSCEvenFieldMarksTheProjectAndAChooserCancelChangesNothing)
{
    auto* exporter = pipelineExporter<OSCEvenExporter>(QStringLiteral("OSCEven"), Exporter::Mode3D);
    ASSERT_NE(exporter, nullptr);
    // Set before the widget exists, so that the field's first text shows that the editor reads the
    // exporter when it is built.
    exporter->setExportPath(QStringLiteral("/start"));
    // The test owns the control widget and deletes it at the end of the scope; editor is only a
    // typed view of the same object.
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    auto* editor = qobject_cast<OSCEvenEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("OSCEvenEditor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(editor->size(), QSize(291, 43));
    editor->show();
    auto* edit = child<QLineEdit>(editor, "le_export");
    EXPECT_EQ(edit->text(), QStringLiteral("/start"));
    EXPECT_EQ(child<QLabel>(editor, "label_export")->buddy(), edit);

    // The setup above may already have marked the project, so the flag is cleared to make the
    // typed text the only possible cause.
    project.setModified(false);
    type(edit, QStringLiteral("/typed"));
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/typed"));
    EXPECT_TRUE(project.isModified());

    project.setModified(false);
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    {
        // With no answer set, ChooserAnswers acts as a cancelled chooser. The braces end its life
        // before the answering one below is created.
        ChooserAnswers cancel;
        QTest::mouseClick(child<QPushButton>(editor, "pb_export"), Qt::LeftButton);
        // ASSERT rather than EXPECT, because asked[0] is read next and would be out of range if
        // the button had opened nothing.
        ASSERT_EQ(cancel.asked.size(), 1u);
        EXPECT_EQ(cancel.asked[0].mode, UserPrompt::FileMode::Folder);
        EXPECT_EQ(cancel.asked[0].caption, QStringLiteral("Select Export Folder"));
        // The chooser has to start from the path typed a moment ago, not from the "/start" the
        // editor was built with.
        EXPECT_EQ(cancel.asked[0].folder, QStringLiteral("/typed"));
    }
    // A cancel must be silent as well as harmless: an unchanged path alone would not show that the
    // exporter had been set again to the same value.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());
    EXPECT_EQ(edit->text(), QStringLiteral("/typed"));

    ChooserAnswers choose;
    choose.answer = QStringLiteral("/chosen");
    QTest::mouseClick(child<QPushButton>(editor, "pb_export"), Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/chosen"));
    EXPECT_TRUE(project.isModified());
    // A setter refills the field.
    exporter->setExportPath(QStringLiteral("/set"));
    EXPECT_EQ(edit->text(), QStringLiteral("/set"));
}

// Checks that the two path rows of this form are wired to their own settings. After a change to
// one path the other is compared too, so a crossed connection would show.
TEST_F(ImageGeneratorEditorTest, DrillSimBothChoosersAndFields)
{
    auto* exporter = pipelineExporter<DrillSimExporter>(QStringLiteral("DrillSim"), Exporter::Mode3D);
    ASSERT_NE(exporter, nullptr);
    exporter->setExportPath(QStringLiteral("/out"));
    exporter->setPostScriptPath(QStringLiteral("/scripts/old.bat"));
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    auto* editor = qobject_cast<DrillSimEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), QStringLiteral("DrillSimEditor"));
    EXPECT_EQ(editor->size(), QSize(263, 89));
    editor->show();
    auto* exportEdit = child<QLineEdit>(editor, "le_export_path");
    auto* scriptEdit = child<QLineEdit>(editor, "le_post_script_path");
    EXPECT_EQ(exportEdit->text(), QStringLiteral("/out"));
    EXPECT_EQ(scriptEdit->text(), QStringLiteral("/scripts/old.bat"));

    // One row per button: the chooser kind and the texts it must be opened with. The folder
    // chooser has no filter, and the script chooser starts from the full path of the present
    // script, not from its folder.
    const struct
    {
        const char* button;
        UserPrompt::FileMode mode;
        const char* caption;
        const char* filter;
        const char* start;
    } choosers[] = {
        { "pb_export_path", UserPrompt::FileMode::Folder, "Select Export Folder", "", "/out" },
        { "pb_post_script_path", UserPrompt::FileMode::Open, "Select script for postprocessing",
            "batch files (*.bat)", "/scripts/old.bat" },
    };
    for (const auto& c : choosers) {
        // Names the button in a failure message, since both rows run through the same checks.
        SCOPED_TRACE(c.button);
        project.setModified(false);
        // A new spy for each button starts counting at zero, so a signal caused by the first
        // button cannot be charged to the second.
        QSignalSpy changed(exporter, &Exporter::settingsChanged);
        {
            ChooserAnswers cancel;
            QTest::mouseClick(child<QPushButton>(editor, c.button), Qt::LeftButton);
            ASSERT_EQ(cancel.asked.size(), 1u);
            EXPECT_EQ(cancel.asked[0].mode, c.mode);
            EXPECT_EQ(cancel.asked[0].caption, QString::fromLatin1(c.caption));
            EXPECT_EQ(cancel.asked[0].filter, QString::fromLatin1(c.filter));
            EXPECT_EQ(cancel.asked[0].folder, QString::fromLatin1(c.start));
        }
        EXPECT_EQ(changed.count(), 0);
        EXPECT_FALSE(project.isModified());
        EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/out"));
        EXPECT_EQ(exporter->getPostScriptPath(), QStringLiteral("/scripts/old.bat"));
    }

    project.setModified(false);
    {
        ChooserAnswers choose;
        choose.answer = QStringLiteral("/new folder");
        QTest::mouseClick(child<QPushButton>(editor, "pb_export_path"), Qt::LeftButton);
    }
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/new folder"));
    EXPECT_EQ(exporter->getPostScriptPath(), QStringLiteral("/scripts/old.bat"));
    EXPECT_TRUE(project.isModified());

    project.setModified(false);
    {
        ChooserAnswers choose;
        // The blank and the semicolon check that the path is stored exactly as chosen, neither
        // split nor quoted.
        choose.answer = QStringLiteral("/a b;c/post.bat");
        QTest::mouseClick(child<QPushButton>(editor, "pb_post_script_path"), Qt::LeftButton);
    }
    EXPECT_EQ(exporter->getPostScriptPath(), QStringLiteral("/a b;c/post.bat"));
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/new folder"));
    EXPECT_TRUE(project.isModified());

    project.setModified(false);
    // An empty script path is a valid setting: clearing the field must reach the exporter and
    // count as a change.
    type(scriptEdit, QString());
    EXPECT_TRUE(exporter->getPostScriptPath().isEmpty());
    EXPECT_TRUE(project.isModified());
    type(exportEdit, QStringLiteral("/typed"));
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/typed"));
}

// Installing and removing a translator re-translates the form; the settings stay.
TEST_F(ImageGeneratorEditorTest, DrillSimFormFollowsTheApplicationLanguage)
{
    // Declared before the editor, which holds a pointer to it, so that the editor is destroyed
    // first.
    DrillSimExporter exporter(21, nullptr, &project, Exporter::Mode3D);
    DrillSimEditor editor(&exporter, nullptr);
    // Reads the widgets anew at each call, because the same list is needed before, during and
    // after a translator is installed.
    auto texts = [&] {
        return QStringList { editor.windowTitle(), child<QLabel>(&editor, "label_export")->text(),
            child<QLabel>(&editor, "label_post_script")->text(),
            child<QPushButton>(&editor, "pb_export_path")->text(),
            child<QPushButton>(&editor, "pb_post_script_path")->text() };
    };
    const QStringList english { "Form", "Export path", "Post Script", "...", "..." };
    EXPECT_EQ(texts(), english);
    // Refilling the texts must not look like an edit; the count is checked after the language has
    // changed and changed back.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    checkFollowsTheLanguage("DrillSimEditor", texts, english);
    EXPECT_EQ(changed.count(), 0);
}

// An edit in the dialog is stored at once; only Ok writes the files.
TEST_F(ImageGeneratorEditorTest, DialogOkWritesAndCancelWritesNothing)
{
    // The field names the line edit that takes the export folder. The markers contain the
    // projector number big, so they also show that the path pattern was filled in.
    const struct
    {
        const char* typeName;
        const char* field;
        QString marker; // a file every run writes
    } cases[] = {
        { "OSCEven", "le_export", QStringLiteral("P%1/config/cameraParameters.xml").arg(big) },
        { "DrillSim", "le_export_path", QStringLiteral("frustum_%1.mss").arg(big) },
    };
    for (const auto& c : cases) {
        Exporter* exporter = pipelineExporter(QString::fromLatin1(c.typeName), Exporter::Mode3D);
        ASSERT_NE(exporter, nullptr);
        // Cancel runs first and Ok second on the same exporter, so a path stored by the cancelled
        // run does not keep the second one from writing.
        for (bool ok : { false, true }) {
            SCOPED_TRACE(std::string(c.typeName) + (ok ? " Ok" : " Cancel"));
            // Empties the folder before each run; files left by the Ok run of one exporter would
            // otherwise fail the Cancel run of the next.
            QDir(exportDir).removeRecursively();
            QDir().mkpath(exportDir);
            // Answers every message box with Ok for this run, so that a prompt raised by the
            // export cannot block the test.
            UserPrompt::ScopedHandler boxes([](const UserPrompt::Request&) { return UserPrompt::Ok; });
            // The path is typed in both runs, and only the button pressed afterwards differs. An
            // empty folder after Cancel is therefore due to the button and not to a missing path.
            editorclicks::answerExportDialog<QLineEdit>(*exporter, project,
                ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, c.field,
                [&](QLineEdit* edit) { type(edit, exportDir); });
            const QStringList written = filesBelow(exportDir);
            if (ok)
                EXPECT_TRUE(written.contains(c.marker)) << written.join(' ').toStdString();
            else
                EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
        }
    }
}

} // namespace
