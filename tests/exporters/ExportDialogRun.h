#pragma once

#include "core/project/SorelProject.h"
#include "exporters/Exporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

// The export dialog as a user meets it, for the editor tests.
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

} // namespace editorclicks
