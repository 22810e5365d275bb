#include "exporters/general/GenericExporter.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using editorclicks::answerExportDialog;

// The first characters of the path that the field shows, read from what it draws: the text left of
// its visible end.
int shownFromStart(QLineEdit* field)
{
    const QString text = field->text();
    const int room = field->contentsRect().width() - 8; // the frame's text margins
    int shown = 0;
    while (shown < text.size() && field->fontMetrics().horizontalAdvance(text.left(shown + 1)) <= room)
        ++shown;
    return field->cursorPosition() == 0 ? shown : 0;
}

class GenericEditorPath : public ExportTest
{
};

TEST_F(GenericEditorPath, TheExportDialogShowsThePathFromItsStartAndWholeInItsToolTip)
{
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D }) {
        SCOPED_TRACE(mode);
        GenericExporter exporter(nullptr, &project, mode);
        const QString path = QDir(projectFolder).filePath(QStringLiteral("export"));
        exporter.setExportPath(path);
        const QString chosen
            = QDir(projectFolder)
                  .filePath(QStringLiteral(
                      "a folder with a long name for the exports of the second floor/and one more below it"));
        answerExportDialog<QLineEdit>(
            exporter, project, QDialogButtonBox::Cancel, "le_export", [&](QLineEdit* field) {
                QApplication::processEvents();
                // A project folder's export path fits whole.
                EXPECT_EQ(shownFromStart(field), path.size()) << field->width();
                EXPECT_EQ(field->toolTip(), QDir::toNativeSeparators(path));
                // A longer one shows its start, and whole in the tool tip.
                ChooserAnswers chooser;
                chooser.answer = chosen;
                QTest::mouseClick(field->parentWidget()->findChild<QPushButton*>(QStringLiteral("pb_export")),
                    Qt::LeftButton);
                ASSERT_EQ(chooser.asked.size(), 1u);
                EXPECT_EQ(exporter.getExportPath(), chosen);
                EXPECT_GE(shownFromStart(field), path.size());
                EXPECT_EQ(field->toolTip(), QDir::toNativeSeparators(chosen));
            });
    }
}

} // namespace
