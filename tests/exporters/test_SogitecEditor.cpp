/*
 * Clicks and types into the Sogitec exporter's settings form and checks the link in both
 * directions: exporter values must show in the widgets, and edits must arrive in the exporter, its
 * change signal and the project's modified flag. Two tests build a free-standing exporter on the
 * fixture's project, the other two take one out of the project's pipeline. The last test goes
 * through the export dialog and judges the result by the files on disk.
 */
#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/SogitecExporter.h"
#include "exporters/imagegenerators/widgets/SogitecEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editorclicks::answerExportDialog;
using editorclicks::checkFolderChooser;
using editorclicks::child;
using editorclicks::tick;
using editorclicks::type;

class SogitecEditorTest : public ExportTest
{
protected:
    SogitecExporter* pipelineExporter()
    {
        // The base class name is required here: this function hides the template of the same name,
        // so an unqualified call would not find it.
        return ExportTest::pipelineExporter<SogitecExporter>(QStringLiteral("Sogitec"), Exporter::Mode3D);
    }
};

TEST_F(SogitecEditorTest, FormShowsTheExporter)
{
    SogitecExporter exporter(27, nullptr, &project, Exporter::Mode3D);
    // One option is off and the other keeps its default of on, so the two boxes must differ.
    exporter.setUseSubscreen(false);
    // Declared after the exporter, so the form is destroyed before the exporter it shows.
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = qobject_cast<SogitecEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "SogitecEditor");
    EXPECT_EQ(editor->windowTitle(), "Form");
    EXPECT_EQ(editor->size(), QSize(306, 68));
    EXPECT_EQ(child<QLineEdit>(editor, "le_export")->text(), exporter.getExportPath());
    EXPECT_TRUE(child<QCheckBox>(editor, "cb_blending")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(editor, "cb_subscreen")->isChecked());
    EXPECT_EQ(child<QCheckBox>(editor, "cb_subscreen")->toolTip(),
        "Encode warping for subscreen region defined by projector blanking");

    // A change made elsewhere shows at once.
    exporter.setBlending(false);
    exporter.setExportPath("/elsewhere");
    EXPECT_FALSE(child<QCheckBox>(editor, "cb_blending")->isChecked());
    EXPECT_EQ(child<QLineEdit>(editor, "le_export")->text(), "/elsewhere");
}

TEST_F(SogitecEditorTest, EditsReachTheExporterAndMarkTheProject)
{
    SogitecExporter* exporter = pipelineExporter();
    ASSERT_NE(exporter, nullptr);
    SogitecEditor editor(exporter);
    editor.show();
    QSignalSpy changed(exporter, &Exporter::settingsChanged);

    // Pairs each box with the getter it must drive. Both options start on, so the first click has
    // to clear the setting and the second has to bring it back.
    const struct
    {
        const char* box;
        bool (SogitecExporter::*get)() const;
    } boxes[] = { { "cb_blending", &SogitecExporter::isBlendingEnabled },
        { "cb_subscreen", &SogitecExporter::isUseSubscreenEnabled } };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        project.setModified(false);
        // Reset for each box, so the count of 1 belongs to this one click.
        changed.clear();
        tick(child<QCheckBox>(&editor, b.box));
        EXPECT_FALSE((exporter->*b.get)());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
        tick(child<QCheckBox>(&editor, b.box));
        EXPECT_TRUE((exporter->*b.get)());
    }

    // The clicks above left the project modified; without this reset the last check would pass
    // whatever the typing did.
    project.setModified(false);
    changed.clear();
    type(child<QLineEdit>(&editor, "le_export"), "/typed/folder");
    EXPECT_EQ(exporter->getExportPath(), "/typed/folder");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

TEST_F(SogitecEditorTest, FolderChooserThroughThePrompt)
{
    SogitecExporter* exporter = pipelineExporter();
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    checkFolderChooser(*exporter, widget.get(), project);
    EXPECT_TRUE(files().isEmpty()) << "the button never exports";
}

TEST_F(SogitecEditorTest, ExportDialogOkWritesCancelWritesNothing)
{
    SogitecExporter exporter(27, nullptr, &project, Exporter::Mode3D);
    exporter.setBlending(false);
    const QString other = QDir(projectFolder).filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    // Cancel stops the export but does not undo the edit: the typed folder stays in the exporter.
    // The Ok run below types nothing and depends on that, since its files must land in the same
    // folder.
    answerExportDialog<QLineEdit>(exporter, project, QDialogButtonBox::Cancel, "le_export",
        [&](QLineEdit* edit) { type(edit, other); });
    EXPECT_EQ(exporter.getExportPath(), other);
    EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(files().isEmpty());

    answerExportDialog(exporter, project, QDialogButtonBox::Ok);
    QStringList expected;
    for (int n : { big, small, tiny })
        expected << QStringLiteral("warpmapNLT_%1.csv").arg(n);
    expected.sort();
    EXPECT_EQ(QDir(other).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
