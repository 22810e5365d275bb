/*
 * Drives the settings form of orvantaSDKExporter with simulated clicks and typing, then checks
 * what arrived in the exporter. Each test builds an exporter, opens its form directly, through
 * getControlWidget or inside the export dialog, and finds the widgets by object name. An edit
 * travels from widget to editor to exporter setter, and the exporter reports it through
 * settingsChanged. Tests that check the project's modified flag take their exporter from
 * pipelineExporter, while the others build one on the stack. The last test goes on to the written
 * files and shows that storing an edit and exporting are separate steps.
 */
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/orvantaSDKExporter.h"
#include "exporters/mediaservers/widgets/orvantaSDKEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class OrvantaSDKEditorTest : public OrvantaTest
{
protected:
    // Fixes the exporter type and its type string, so a test passes just the mode. The result can
    // be null, and callers assert on it before use.
    orvantaSDKExporter* pipelineExporter(int mode)
    {
        return ExportTest::pipelineExporter<orvantaSDKExporter>(QStringLiteral("orvantaSDK"), mode);
    }
};

using editorclicks::answerExportDialog;
using editorclicks::checkFolderChooser;
using editorclicks::child;
using editorclicks::tick;
using editorclicks::tickGroup;
using editorclicks::type;

TEST_F(OrvantaSDKEditorTest, FormAsTheExporterShowsIt)
{
    orvantaSDKExporter exporter(36, nullptr, &project, Exporter::Mode3D);
    // The caller owns the returned widget. It is declared after the exporter, so it is destroyed
    // first and does not outlive the object it edits.
    std::unique_ptr<QWidget> widget(exporter.getControlWidget());
    auto* editor = qobject_cast<orvantaSDKEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->objectName(), "orvantaSDKEditor");
    EXPECT_EQ(editor->windowTitle(), "Form");
    EXPECT_EQ(editor->size(), QSize(326, 467));
    // isVisible is false for every child of a window that is not shown, so without this call the
    // hidden check box below would prove nothing.
    editor->show();
    EXPECT_FALSE(child<QCheckBox>(editor, "cb_directionalShading")->isVisible());
    EXPECT_FALSE(child<QGroupBox>(editor, "gb_dynamic")->isEnabled());
    auto* distance = child<QDoubleSpinBox>(editor, "sb_distance");
    // With no decimals the box rounds what it shows: a stored 2500.4 appears as 2500.
    EXPECT_EQ(distance->decimals(), 0);
    EXPECT_EQ(distance->maximum(), 1000000.0);
    EXPECT_EQ(distance->specialValueText(), "mixed");
    EXPECT_EQ(child<QDoubleSpinBox>(editor, "sb_scale")->value(), 1.05);
    EXPECT_EQ(child<QDoubleSpinBox>(editor, "sb_globalInputGamma")->specialValueText(), "project gamma");
    EXPECT_EQ(child<QLineEdit>(editor, "le_export")->text(), exporter.getExportPath());
}

TEST_F(OrvantaSDKEditorTest, EditsReachTheExporterAndMarkTheProject)
{
    orvantaSDKExporter* owned = pipelineExporter(Exporter::Mode3D);
    ASSERT_NE(owned, nullptr);
    orvantaSDKExporter& exporter = *owned;
    orvantaSDKEditor editor(&exporter);
    editor.show();
    // The spy is attached after the editor is built, so signals sent while the form fills itself
    // are not counted.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);

    // The flag is cleared right before the click, so a true value afterwards can come from this
    // edit alone.
    project.setModified(false);
    tick(child<QCheckBox>(&editor, "cb_bla"));
    EXPECT_FALSE(exporter.isBlackLevelAdjustEnabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());

    // Each row pairs a check box with the getter it must change. The getter is a member function
    // pointer, called below as (exporter.*b.get)(). The three switches start on, so one tick has
    // to leave them false.
    const struct
    {
        const char* box;
        const char* name;
        bool (orvantaSDKExporter::*get)() const;
        bool after;
    } boxes[] = { { "cb_primaryBlending", "primary blending", &orvantaSDKExporter::isPrimaryBlendingEnabled,
                      false },
        { "cb_primaryClipping", "primary clipping", &orvantaSDKExporter::isPrimaryClippingEnabled, false },
        { "cb_primaryUniformity", "primary uniformity", &orvantaSDKExporter::isPrimaryUniformityEnabled,
            false } };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        // Clearing the spy for each row makes the count of 1 mean one signal for one tick, not a
        // running total.
        changed.clear();
        tick(child<QCheckBox>(&editor, b.box));
        EXPECT_EQ((exporter.*b.get)(), b.after);
        EXPECT_EQ(changed.count(), 1);
    }
    // The secondary group's title box switches the set on; its boxes are then editable.
    tickGroup(child<QGroupBox>(&editor, "groupBox_2"));
    EXPECT_TRUE(exporter.isSecondaryShadingEnabled());
    tick(child<QCheckBox>(&editor, "cb_secondaryBlending"));
    EXPECT_TRUE(exporter.isSecondaryBlendingEnabled());
    // The primary set starts switched on, so the same click on its title box turns it off.
    tickGroup(child<QGroupBox>(&editor, "groupBox"));
    EXPECT_FALSE(exporter.isPrimaryShadingEnabled());

    // Typed numbers go in on Return; an edit waiting in another widget goes in with it.
    child<QLineEdit>(&editor, "le_export")->setText("/waiting");
    type(child<QDoubleSpinBox>(&editor, "sb_globalInputGamma"), "1.8");
    EXPECT_EQ(exporter.getExportPath(), "/waiting");
    EXPECT_DOUBLE_EQ(exporter.getGlobalInputGamma(), 1.8);
    type(child<QDoubleSpinBox>(&editor, "sb_globalOutputGamma"), "2.4");
    EXPECT_DOUBLE_EQ(exporter.getGlobalOutputGamma(), 2.4);
    // The earlier edits have already set the flag, so it is cleared again to test the path edit by
    // itself.
    project.setModified(false);
    type(child<QLineEdit>(&editor, "le_export"), "/typed/folder");
    EXPECT_EQ(exporter.getExportPath(), "/typed/folder");
    EXPECT_TRUE(project.isModified());
}

TEST_F(OrvantaSDKEditorTest, BoxesTheUserDidNotEditKeepTheStoredValues)
{
    orvantaSDKExporter exporter(36, nullptr, &project, Exporter::ModeReserved);
    // These values do not all fit the form. The distance box shows 2500.4 as 2500 and the gamma
    // box cuts 7.0 to 5.0, so writing the shown values back would alter the stored ones.
    exporter.setDistance(2500.4);
    exporter.setOverscan(1.057);
    exporter.setGlobalInputGamma(2.225);
    exporter.setGlobalOutputGamma(7.0); // past the box's range
    orvantaSDKEditor editor(&exporter);
    editor.show();
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "sb_distance")->value(), 2500.0);
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "sb_globalOutputGamma")->value(), 5.0);
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    // An edit of an unrelated check box is the risky moment: if it pushed the whole form into the
    // exporter, the distance would become 2500 and the output gamma 5.0.
    tick(child<QCheckBox>(&editor, "cb_bla"));
    EXPECT_FALSE(exporter.isBlackLevelAdjustEnabled());
    EXPECT_EQ(changed.count(), 1);
    // Exact comparison is intended. An untouched double has to be the same value, not one that
    // went through text and back.
    EXPECT_EQ(exporter.getDistance(), 2500.4);
    EXPECT_EQ(exporter.getOverscan(), 1.057);
    EXPECT_EQ(exporter.getGlobalInputGamma(), 2.225);
    EXPECT_EQ(exporter.getGlobalOutputGamma(), 7.0);
    EXPECT_TRUE(exporter.isDynamicWarpingEnabled());

    // An edited box goes in; the others still stay.
    type(child<QDoubleSpinBox>(&editor, "sb_globalInputGamma"), "1.5");
    EXPECT_EQ(exporter.getGlobalInputGamma(), 1.5);
    EXPECT_EQ(exporter.getDistance(), 2500.4);
    EXPECT_EQ(exporter.getGlobalOutputGamma(), 7.0);
    // The spy was not cleared, so 2 is the total: one signal for the tick and one for the typed
    // gamma.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(OrvantaSDKEditorTest, FolderChooserThroughThePrompt)
{
    // The chooser check is also given the project, so the exporter has to be the one the project
    // holds.
    orvantaSDKExporter* exporter = pipelineExporter(Exporter::ModeProjectionMapping);
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    ASSERT_NE(qobject_cast<orvantaSDKEditor*>(widget.get()), nullptr);
    checkFolderChooser(*exporter, widget.get(), project);
    EXPECT_TRUE(files().isEmpty()) << "the button never exports";
}

TEST_F(OrvantaSDKEditorTest, ExportDialogOkWritesCancelWritesNothing)
{
    orvantaSDKExporter exporter(36, nullptr, &project, Exporter::Mode3D);
    const QString other = QDir(projectFolder).filePath("elsewhere");
    // entryList gives an empty list for a missing folder too, so the folder is created first.
    // Otherwise the emptiness check after Cancel could pass without a folder to look into.
    ASSERT_TRUE(QDir().mkpath(other));
    // Cancel does not take the typed path back. It leaves the files unwritten, but the exporter
    // keeps the new folder.
    answerExportDialog<QLineEdit>(exporter, project, QDialogButtonBox::Cancel, "le_export",
        [&](QLineEdit* edit) { type(edit, other); });
    EXPECT_EQ(exporter.getExportPath(), other);
    EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(files().isEmpty());

    // No edit is passed this time. The path kept from the cancelled dialog decides where Ok
    // writes, so the files land in the other folder and the default one stays empty.
    answerExportDialog(exporter, project, QDialogButtonBox::Ok);
    QStringList expected { "config.xml" };
    // Four files for each of the three projectors plus config.xml make 13 names.
    for (int n : { big, small, tiny })
        for (const char* pattern :
            { "warpmap_%1.csv", "frustum_%1.csv", "shading_%1.png", "blackLevelAdjust_%1.png" })
            expected << QString::fromLatin1(pattern).arg(n);
    // entryList returns the names sorted, and the lists are compared element by element, so the
    // expected names need the same order.
    expected.sort();
    EXPECT_EQ(QDir(other).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
