#pragma once

#include "core/project/SorelProject.h"
#include "exporters/Exporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportFixture.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The export dialog and the folder chooser as a user meets them, for the editor tests.
namespace editorclicks {

inline bool isExportDialog(QDialog& dialog)
{
    return qobject_cast<ExportDialog*>(&dialog) != nullptr;
}

// Opens the exporter's export dialog, hands the editor field `editorName` (of type W) to `edit` and then
// presses `button`. A dialog that never shows fails the test; so does one without the field, which is
// then cancelled untouched. Whether the dialog showed is returned.
template <typename W, typename Edit>
bool answerExportDialog(Exporter& exporter, SorelProject& project, QDialogButtonBox::StandardButton button,
    const char* editorName, Edit&& edit)
{
    const bool shown = withModalDialog([&] { exporter.runWithDialog(&project); },
        [&](QDialog& dialog) {
            auto* field = dialog.findChild<W*>(QString::fromLatin1(editorName));
            if (!field) {
                ADD_FAILURE() << "no editor in the dialog: " << editorName;
                dialog.reject();
                return;
            }
            edit(field);
            dialog.findChild<QDialogButtonBox*>()->button(button)->click();
        },
        isExportDialog);
    EXPECT_TRUE(shown) << "no export dialog";
    return shown;
}

// The same without touching the editor.
inline bool answerExportDialog(
    Exporter& exporter, SorelProject& project, QDialogButtonBox::StandardButton button)
{
    const bool shown = withModalDialog([&] { exporter.runWithDialog(&project); },
        [&](QDialog& dialog) { dialog.findChild<QDialogButtonBox*>()->button(button)->click(); },
        isExportDialog);
    EXPECT_TRUE(shown) << "no export dialog";
    return shown;
}

// The editor's "pb_export" button asks for a folder through the prompt, starting at the stored one: a
// cancelled chooser changes nothing; a chosen folder is stored, shown in "le_export" and marks the
// project. Whether the button wrote anything is for the caller to check.
template <typename E> void checkFolderChooser(E& exporter, QWidget* editor, SorelProject& project)
{
    auto* button = child<QPushButton>(editor, "pb_export");
    auto* field = child<QLineEdit>(editor, "le_export");
    ASSERT_TRUE(button && field);
    const QString start = exporter.getExportPath();
    ChooserAnswers chooser;
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    project.setModified(false);

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(chooser.asked[0].caption, "Select Export Folder");
    EXPECT_EQ(chooser.asked[0].folder, start);
    EXPECT_EQ(exporter.getExportPath(), start);
    EXPECT_EQ(field->text(), start);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    chooser.answer = "/chosen/folder";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(exporter.getExportPath(), "/chosen/folder");
    EXPECT_EQ(field->text(), "/chosen/folder");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

} // namespace editorclicks
