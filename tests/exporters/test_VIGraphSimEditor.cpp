/*
 * Drives the settings form of the VIGraphSim exporter and the export dialog around it. The tests
 * find widgets by object name, click or type into them with the helpers of EditorClicks.h, and
 * then ask the exporter which value arrived. Tests that watch the project's modified flag take the
 * exporter out of the project's pipeline; the others build one on the stack. The dialog test also
 * looks at the folders on disk and at the mask calls recorded by the fixture, to tell a cancelled
 * export from one that ran.
 */
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/imagegenerators/VIGraphSimExporter.h"
#include "exporters/imagegenerators/widgets/VIGraphSimEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editorclicks::answerExportDialog;
using editorclicks::checkFolderChooser;
using editorclicks::child;
using editorclicks::tick;
using editorclicks::tickGroup;
using editorclicks::type;

class VIGraphSimEditorTest : public OrvantaTest
{
protected:
    // The result can be null, so a test asserts it before use. The pointer is borrowed and must
    // not be deleted by the test.
    VIGraphSimExporter* pipelineExporter(int mode = Exporter::Mode3D)
    {
        return ExportTest::pipelineExporter<VIGraphSimExporter>(QStringLiteral("VIGraphSim"), mode);
    }
};

TEST_F(VIGraphSimEditorTest, FormShowsTheExporter)
{
    for (int mode : { Exporter::Mode3D, Exporter::ModeReserved }) {
        SCOPED_TRACE(mode);
        VIGraphSimExporter exporter(37, nullptr, &project, mode);
        // Two switches leave their default before the form is built, so the form has to read them
        // from the exporter. The boxes checked below as ticked still have their default.
        exporter.setClippingEnabled(false);
        exporter.setTargetRectEnabled(false);
        // The caller owns the widget. It is declared after the exporter and so destroyed before
        // it, which matters because the form works on that exporter.
        std::unique_ptr<QWidget> widget(exporter.getControlWidget());
        auto* editor = qobject_cast<VIGraphSimEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->objectName(), "VIGraphSimEditor");
        EXPECT_EQ(editor->windowTitle(), "Form");
        EXPECT_EQ(editor->size(), QSize(267, 278));
        EXPECT_EQ(child<QLineEdit>(editor, "le_export")->text(), exporter.getExportPath());
        auto* distance = child<QDoubleSpinBox>(editor, "sb_distance");
        // The distance is still its default 0, and the box shows a word for it in place of a
        // number with the suffix.
        EXPECT_EQ(distance->text(), "mixed");
        EXPECT_EQ(distance->decimals(), 0);
        EXPECT_EQ(distance->maximum(), 1000000.0);
        EXPECT_EQ(distance->suffix(), " mm");
        auto* scale = child<QDoubleSpinBox>(editor, "sb_scale");
        EXPECT_EQ(scale->value(), 1.05);
        EXPECT_EQ(scale->minimum(), 1.0);
        EXPECT_EQ(scale->maximum(), 2.0);
        EXPECT_FALSE(child<QGroupBox>(editor, "gb_targetRect")->isChecked());
        EXPECT_TRUE(child<QGroupBox>(editor, "gb_shading")->isChecked());
        EXPECT_FALSE(child<QCheckBox>(editor, "cb_clipping")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(editor, "cb_bla")->isChecked());
        EXPECT_TRUE(child<QCheckBox>(editor, "cb_shape")->isChecked());
    }
}

TEST_F(VIGraphSimEditorTest, EditsReachTheExporterAndMarkTheProject)
{
    VIGraphSimExporter* exporter = pipelineExporter();
    ASSERT_NE(exporter, nullptr);
    VIGraphSimEditor editor(exporter);
    editor.show();
    QSignalSpy changed(exporter, &Exporter::settingsChanged);

    // Pairs each check box with the getter of the switch it should move. All switches start on, so
    // one tick has to turn the getter false.
    const struct
    {
        const char* box;
        bool (VIGraphSimExporter::*get)() const;
    } boxes[] = { { "cb_shape", &VIGraphSimExporter::isShapeEnabled },
        { "cb_blending", &VIGraphSimExporter::isBlendingEnabled },
        { "cb_clipping", &VIGraphSimExporter::isClippingEnabled },
        { "cb_uniformity", &VIGraphSimExporter::isUniformityEnabled },
        { "cb_bla", &VIGraphSimExporter::isBlackLevelAdjustEnabled } };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        // Flag and spy are reset for each box, so the single change counted below belongs to this
        // click alone.
        project.setModified(false);
        changed.clear();
        tick(child<QCheckBox>(&editor, b.box));
        EXPECT_FALSE((exporter->*b.get)());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
    }
    const struct
    {
        const char* group;
        bool (VIGraphSimExporter::*get)() const;
    } groups[] = { { "gb_targetRect", &VIGraphSimExporter::isTargetRectEnabled },
        { "gb_shading", &VIGraphSimExporter::isShadingEnabled } };
    for (const auto& g : groups) {
        SCOPED_TRACE(g.group);
        project.setModified(false);
        changed.clear();
        tickGroup(child<QGroupBox>(&editor, g.group));
        EXPECT_FALSE((exporter->*g.get)());
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
        // An unchecked checkable QGroupBox disables its children, so each group is ticked on again
        // before the typing below.
        tickGroup(child<QGroupBox>(&editor, g.group));
        EXPECT_TRUE((exporter->*g.get)());
    }

    project.setModified(false);
    type(child<QDoubleSpinBox>(&editor, "sb_distance"), "2500");
    EXPECT_EQ(exporter->getDistance(), 2500.0);
    EXPECT_TRUE(project.isModified());
    type(child<QDoubleSpinBox>(&editor, "sb_scale"), "1.2");
    EXPECT_DOUBLE_EQ(exporter->getOverscan(), 1.2);
    type(child<QLineEdit>(&editor, "le_export"), "/typed/folder");
    EXPECT_EQ(exporter->getExportPath(), "/typed/folder");
}

// The boxes store what they show: an overscan of 0.5 from the project file shows as 1.00 and
// becomes 1.0 with the next edit, a distance of 1234.56 shows as 1235 and becomes 1235.
TEST_F(VIGraphSimEditorTest, BoxesStoreWhatTheyShow)
{
    VIGraphSimExporter exporter(37, nullptr, &project, Exporter::Mode3D);
    qtXmlSettings doc;
    setDocument(
        doc, QStringLiteral("<exporter><overscan>0.5</overscan><distance>1234.56</distance></exporter>"));
    exporter.readFromXML(doc);
    // Reading keeps a value below the form's minimum of 1.0 as it is. Without this check the
    // comparison after showing the form would prove nothing.
    ASSERT_EQ(exporter.getOverscan(), 0.5);
    VIGraphSimEditor editor(&exporter);
    editor.show();
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "sb_scale")->text(), "1.00");
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "sb_distance")->text(), "1235 mm");
    EXPECT_EQ(exporter.getOverscan(), 0.5) << "showing changes nothing";

    // The clicked box has nothing to do with the two numbers: a store takes all of them from the
    // form, so the clamped and rounded values replace the loaded ones here.
    tick(child<QCheckBox>(&editor, "cb_bla"));
    EXPECT_FALSE(exporter.isBlackLevelAdjustEnabled());
    EXPECT_EQ(exporter.getOverscan(), 1.0);
    EXPECT_EQ(exporter.getDistance(), 1235.0);
}

TEST_F(VIGraphSimEditorTest, FolderChooserThroughThePrompt)
{
    VIGraphSimExporter* exporter = pipelineExporter(Exporter::ModeReserved);
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    ASSERT_NE(qobject_cast<VIGraphSimEditor*>(widget.get()), nullptr);
    checkFolderChooser(*exporter, widget.get(), project);
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
        << "the button never exports";
}

TEST_F(VIGraphSimEditorTest, ExportDialogOkWritesCancelWritesNothing)
{
    // This test stores no measured pairs, and without them shape.csv cannot be written. With the
    // shape switched off, the three other files are what Ok must produce.
    VIGraphSimExporter exporter(37, nullptr, &project, Exporter::Mode3D);
    exporter.setShapeEnabled(false);
    const QString other = QDir(projectFolder).filePath("elsewhere");
    // The typed folder reaches the exporter at once, so Cancel does not take it back; it just
    // keeps the export from running. The second dialog relies on that and exports into this
    // folder.
    answerExportDialog<QLineEdit>(exporter, project, QDialogButtonBox::Cancel, "le_export",
        [&](QLineEdit* edit) { type(edit, other); });
    EXPECT_EQ(exporter.getExportPath(), other);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(masks->calls.empty());

    answerExportDialog(exporter, project, QDialogButtonBox::Ok);
    for (int n : { big, small, tiny })
        EXPECT_EQ(
            QDir(QDir(other).filePath(QStringLiteral("IG_%1").arg(n))).entryList(QDir::Files, QDir::Name),
            (QStringList { "blackLevelAdjust.png", "blending.png", "target.csv" }))
            << n;
    // With the path retyped, nothing may land in the fixture's own export folder.
    EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
