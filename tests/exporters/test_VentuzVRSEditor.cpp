/*
 * Drives the settings form of a .vrs exporter with simulated keys and clicks and checks what
 * reaches the exporter. A path or a cell entered in the form is stored in the exporter, which then
 * emits settingsChanged; the fixture connects that signal to the project, so a stored edit also
 * marks the project as modified. The exporter belongs to the fixture, the editors are built on top
 * of it, and the widgets are looked up through Form. The last test goes through the export dialog
 * and reads the file back from disk.
 */
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/VentuzVRSExporter.h"
#include "exporters/mediaservers/widgets/VentuzVRSEditor.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/VentuzVRSFixture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The editor's widgets, found by their names as a form test would.
struct Form
{
    explicit Form(QWidget* editor)
        : label_export_2(editor->findChild<QLabel*>("label_export_2"))
        , le_vrs(editor->findChild<QLineEdit*>("le_vrs"))
        , pb_vrs(editor->findChild<QPushButton*>("pb_vrs"))
        , tw_outputInfos(editor->findChild<QTableWidget*>("tw_outputInfos"))
    {
        // The fatal ASSERT macros return from the function and cannot be used in a constructor, so
        // a widget that findChild does not find by class and name is reported as a plain failure.
        EXPECT_TRUE(label_export_2 && le_vrs && pb_vrs && tw_outputInfos);
    }
    // Borrowed pointers: the widgets are children of the editor and die with it, so a Form must
    // not be used once its editor is gone.
    QLabel* label_export_2;
    QLineEdit* le_vrs;
    QPushButton* pb_vrs;
    QTableWidget* tw_outputInfos;
};

class VentuzVRSEditorTest : public VentuzVRSTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the exporter sizes its id list from the project's
        // projectors when it is constructed.
        VentuzVRSTest::SetUp();
        exporter = std::make_unique<VentuzVRSExporter>(17, nullptr, &project, Exporter::Mode2D);
        // As the project's pipeline holds its exporters.
        QObject::connect(
            exporter.get(), &Exporter::settingsChanged, &project, &SorelProject::onPipelineChanged);
        // Cleared last, so that a modified project in a test comes from what the test itself did.
        project.setModified(false);
    }

    // The table has one editable column.
    static void typeIntoCell(QTableWidget* table, int row, const QString& text)
    {
        editorclicks::typeIntoCell(table, row, 0, text);
    }

    // Selecting everything first makes the typed text replace the old one. No Return is sent, so
    // the edit stays unfinished until the caller presses a key for it or moves the focus. An empty
    // text sends no key at all and would leave the old content standing.
    static void typeInto(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    // A member of the derived fixture, so it is destroyed before the members of the base fixture.
    std::unique_ptr<VentuzVRSExporter> exporter;
};

} // namespace

TEST_F(VentuzVRSEditorTest, TheForm)
{
    // The caller deletes the widget here; the unique_ptr does so at the end of the test, while the
    // fixture's exporter still exists.
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    auto* editor = qobject_cast<VentuzVRSEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    const Form form(editor);
    const Form* ui = &form;
    EXPECT_EQ(editor->objectName(), "VentuzVRSEditor");
    EXPECT_EQ(editor->windowTitle(), "Form");
    EXPECT_EQ(editor->size(), QSize(249, 178));
    EXPECT_EQ(ui->label_export_2->text(), "VRS File");
    EXPECT_EQ(ui->le_vrs->toolTip(), "export path");
    EXPECT_EQ(ui->pb_vrs->text(), "...");
    EXPECT_EQ(ui->tw_outputInfos->columnCount(), 1);
    EXPECT_EQ(ui->tw_outputInfos->horizontalHeaderItem(0)->text(), "SystemID");
    EXPECT_TRUE(ui->tw_outputInfos->horizontalHeader()->stretchLastSection());
    EXPECT_EQ(ui->tw_outputInfos->rowCount(), 3);

    // A fourth projector: four empty rows.
    project.addChannel(32, 32);
    // The rows follow this signal. The row count is a fatal check, because item() returns null for
    // a row that is missing.
    emit project.databaseChanged();
    ASSERT_EQ(ui->tw_outputInfos->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_TRUE(ui->tw_outputInfos->item(row, 0)->text().isEmpty());
        // Row i is projector number i's output.
        EXPECT_EQ(ui->tw_outputInfos->verticalHeaderItem(row)->text(), QString::number(row));
    }
}

TEST_F(VentuzVRSEditorTest, EditsReachTheExporterAndMarkTheProject)
{
    VentuzVRSEditor editor(exporter.get());
    // The window must be visible for the focus to move from the path field to the table further
    // down.
    editor.show();
    const Form form(&editor);
    const Form* ui = &form;
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);

    // A system id typed into the second row: projector 1's output, one signal, the project modified.
    typeIntoCell(ui->tw_outputInfos, 1, "2.1.4");
    EXPECT_EQ(exporter->outputInfos, QStringList({ "", "2.1.4", "" }));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(exporter->systemId(1), "2.1.4");
    // Projectors 0 and 2 have empty entries and fall back to "1.1." plus number + 1, so typing an
    // id for projector 1 does not shift its neighbours.
    EXPECT_EQ(exporter->systemId(0), "1.1.1");
    EXPECT_EQ(exporter->systemId(2), "1.1.3");

    // The path when editing finishes, and only when it really changed.
    const QString path = QDir(projectFolder).filePath("typed.vrs");
    typeInto(ui->le_vrs, path);
    EXPECT_TRUE(exporter->vrsFileName.isEmpty());
    QTest::keyClick(ui->le_vrs, Qt::Key_Return);
    EXPECT_EQ(exporter->vrsFileName, path);
    EXPECT_EQ(changed.count(), 2);
    // Return finishes the editing again, but the path is the stored one, so the count stays at 2.
    QTest::keyClick(ui->le_vrs, Qt::Key_Return);
    EXPECT_EQ(changed.count(), 2);

    // A path typed and left by clicking into the table: stored on leaving, the id typed then as well.
    const QString other = QDir(projectFolder).filePath("other.vrs");
    typeInto(ui->le_vrs, other);
    // Items are clicked through the viewport, and visualItemRect() gives its rectangle in viewport
    // coordinates.
    QTest::mouseClick(ui->tw_outputInfos->viewport(), Qt::LeftButton, {},
        ui->tw_outputInfos->visualItemRect(ui->tw_outputInfos->item(0, 0)).center());
    EXPECT_EQ(exporter->vrsFileName, other);
    typeIntoCell(ui->tw_outputInfos, 0, "Z");
    EXPECT_EQ(exporter->outputInfos, QStringList({ "Z", "2.1.4", "" }));
    EXPECT_EQ(ui->tw_outputInfos->item(0, 0)->text(), "Z");

    // Settings read again while the editor is open (no signal): entries past its rows are kept.
    qtXmlSettings doc;
    setDocument(doc,
        R"(<exporter><outputInfos><outputInfo systemId="a"/>)"
        R"(<outputInfo/><outputInfo/><outputInfo systemId="d"/><outputInfo systemId="e"/>)"
        R"(</outputInfos></exporter>)");
    // No signal means that the table still shows Z, 2.1.4 and an empty row, while the exporter now
    // holds a, two empty entries, d and e. The next cell edit writes the three rows over the first
    // three entries, so a is lost and d and e stay.
    exporter->readFromXML(doc);
    typeIntoCell(ui->tw_outputInfos, 2, "C");
    EXPECT_EQ(exporter->outputInfos, QStringList({ "Z", "2.1.4", "C", "d", "e" }));

    // The document above had no file name, so reading it emptied the exporter's. The cell edit
    // stored the path from the field again, and that is why the run writes to other. The project
    // has three projectors, so d and e give no output.
    ASSERT_TRUE(exporter->run(&project));
    EXPECT_EQ(outputs(other), Lines({ "Z", "2.1.4", "C" }));
}

TEST_F(VentuzVRSEditorTest, ACellEditStoresThePathBesideItToo)
{
    // A path in the field not stored yet when a cell edit comes in: storing the path refills the
    // form, so the cell must be read before.
    VentuzVRSEditor editor(exporter.get());
    const Form ui(&editor);
    const QString path = QDir(projectFolder).filePath("pending.vrs");
    // setText() does not finish an edit, so the path is only in the field and not yet in the
    // exporter.
    ui.le_vrs->setText(path);
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    typeIntoCell(ui.tw_outputInfos, 2, "R");
    EXPECT_EQ(exporter->vrsFileName, path);
    EXPECT_EQ(exporter->outputInfos, QStringList({ "", "", "R" }));
    EXPECT_EQ(ui.tw_outputInfos->item(2, 0)->text(), "R");
    // One signal for the path and one for the list.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(VentuzVRSEditorTest, TheFileChooser)
{
    VentuzVRSEditor editor(exporter.get());
    const Form form(&editor);
    const Form* ui = &form;
    ui->le_vrs->setText("/shows/start.vrs");
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    // Both are declared before the handler that refers to them, so they outlive it. The handler
    // reads answer at the time of the call: the first click gets it unset, the second gets the
    // path assigned in between.
    UserPrompt::FileRequest asked;
    QString answer;
    UserPrompt::ScopedFileHandler handler([&](const UserPrompt::FileRequest& r) {
        asked = r;
        return answer;
    });

    QTest::mouseClick(ui->pb_vrs, Qt::LeftButton);
    EXPECT_EQ(asked.mode, UserPrompt::FileMode::Open);
    EXPECT_EQ(asked.caption, "Select VRS File");
    // The chooser starts from the text in the field, even though that text was never stored in the
    // exporter.
    EXPECT_EQ(asked.folder, "/shows/start.vrs");
    EXPECT_EQ(asked.filter, "Ventuz Machine Setup (*.vrs)");
    // Cancelled: nothing changes.
    EXPECT_EQ(ui->le_vrs->text(), "/shows/start.vrs");
    EXPECT_TRUE(exporter->vrsFileName.isEmpty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    answer = "/shows/chosen.vrs";
    QTest::mouseClick(ui->pb_vrs, Qt::LeftButton);
    EXPECT_EQ(ui->le_vrs->text(), answer);
    EXPECT_EQ(exporter->vrsFileName, answer);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

TEST_F(VentuzVRSEditorTest, RunWithDialogEndToEnd)
{
    const QString path = writeSetup("dialog.vrs", kVentuzVRSSetup);
    const auto fill = [&](QDialog& dialog, QDialogButtonBox::StandardButton button) {
        auto* editor = dialog.findChild<VentuzVRSEditor*>();
        ASSERT_TRUE(editor);
        QLineEdit* edit = Form(editor).le_vrs;
        QTest::mouseClick(edit, Qt::LeftButton);
        typeInto(edit, path);
        // Tab takes the focus away and so finishes the edit. click() on the button below does not
        // move the focus and would leave the path unstored.
        QTest::keyClick(edit, Qt::Key_Tab);
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
    };
    // This run should ask nothing, so a question fails the test and is answered with Cancel rather
    // than left waiting.
    UserPrompt::ScopedHandler noBoxes([](const UserPrompt::Request& r) {
        ADD_FAILURE() << r.text.toStdString();
        return UserPrompt::Cancel;
    });
    const auto isExportDialog
        = [](QDialog& dialog) { return dialog.findChild<VentuzVRSEditor*>() != nullptr; };

    // Cancel: nothing written, the edit stays.
    EXPECT_TRUE(withModalDialog([&] { exporter->runWithDialog(&project); },
        [&](QDialog& d) { fill(d, QDialogButtonBox::Cancel); }, isExportDialog));
    EXPECT_EQ(exporter->vrsFileName, path);
    // One line for the root element and three for the outputs already there; a patch would add
    // 1.1.3 as a fifth.
    EXPECT_EQ(summary(path).size(), 4u);
    EXPECT_EQ(summary(path).at(2), "1.1.1: 0/0/12/0");

    // Ok: the setup is patched.
    EXPECT_TRUE(withModalDialog([&] { exporter->runWithDialog(&project); },
        [&](QDialog& d) { fill(d, QDialogButtonBox::Ok); }, isExportDialog));
    // Projector 0 has a grid of 7 x 4 = 28 points, which makes 12 + 28 * 45 = 1272 bytes.
    EXPECT_EQ(summary(path).at(2), "1.1.1: 6/3/1272/28");
    EXPECT_EQ(outputs(path), Lines({ "1.1.1", "1.1.1", "1.1.2", "1.1.3" }));
}
