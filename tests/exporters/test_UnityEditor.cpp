/*
 * Drives the Unity export form as a user would and checks what arrives in the exporter. One test
 * builds the form for each mode and looks at which parts are visible. Others click and type into
 * it and follow the change from the widget to the exporter, its settingsChanged signal and the
 * modified flag of the project, or go the other way and change the exporter to see the form
 * refill. The last ones cover closing with an unfinished edit, the folder chooser and the whole
 * export dialog, where the files on disk decide.
 */
#include "core/geometry/widgets/Transform2dEdit.h"
#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/UnityExporter.h"
#include "exporters/imagegenerators/widgets/UnityEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using amath::Avec2;

namespace {

class UnityEditorTest : public OrvantaTest
{
protected:
    // Hides the base template of the same name, so the call must be qualified with ExportTest.
    // Unqualified, the lookup would stop at this non-template method.
    UnityExporter* pipelineExporter(int mode)
    {
        return ExportTest::pipelineExporter<UnityExporter>(QStringLiteral("Unity"), mode);
    }
};

using editorclicks::answerExportDialog;
using editorclicks::checkFolderChooser;
using editorclicks::child;
using editorclicks::tick;
using editorclicks::tickGroup;
using editorclicks::type;

TEST_F(UnityEditorTest, FormAndGroupsByMode)
{
    // The flags say which optional parts are visible. Projection mapping shows none of them, and
    // ModeReserved and ModeNone have the same visible parts as 3D.
    const struct
    {
        int mode;
        bool black, transform, dynamic;
    } cases[] = {
        { Exporter::Mode2D, true, true, false },
        { Exporter::Mode3D, true, false, true },
        { Exporter::ModeProjectionMapping, false, false, false },
        { Exporter::ModeReserved, true, false, true },
        { Exporter::ModeNone, true, false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        UnityExporter exporter(35, nullptr, &project, c.mode);
        // The caller owns the returned widget. It is declared after the exporter and so destroyed
        // before it, which keeps the exporter alive as long as the form.
        std::unique_ptr<QWidget> widget(exporter.getControlWidget());
        auto* editor = qobject_cast<UnityEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->objectName(), "UnityEditor");
        EXPECT_EQ(editor->windowTitle(), "Form");
        EXPECT_EQ(editor->size(), QSize(308, 206));
        // A child counts as visible only once its window is shown, so the visibility checks below
        // would all fail without this call.
        editor->show();
        EXPECT_TRUE(child<QLineEdit>(editor, "le_export")->isVisible());
        EXPECT_TRUE(child<QPushButton>(editor, "pb_export")->isVisible());
        EXPECT_TRUE(child<QCheckBox>(editor, "cb_shading")->isVisible());
        EXPECT_EQ(child<QCheckBox>(editor, "cb_bla")->isVisible(), c.black);
        EXPECT_EQ(child<QGroupBox>(editor, "gb_transform")->isVisible(), c.transform);
        EXPECT_EQ(child<QGroupBox>(editor, "gb_dynamic")->isVisible(), c.dynamic);
        // The group is disabled in every mode, even where it is visible; its check mark is set in
        // ModeReserved alone.
        EXPECT_FALSE(child<QGroupBox>(editor, "gb_dynamic")->isEnabled());
        EXPECT_EQ(child<QGroupBox>(editor, "gb_dynamic")->isChecked(), c.mode == Exporter::ModeReserved);
        EXPECT_EQ(child<QLineEdit>(editor, "le_export")->text(), exporter.getExportPath());
        auto* distance = child<QDoubleSpinBox>(editor, "sb_distance");
        EXPECT_EQ(distance->decimals(), 0);
        EXPECT_EQ(distance->maximum(), 1000000.0);
        // Qt shows this text in place of the number while the box is at its minimum.
        EXPECT_EQ(distance->specialValueText(), "mixed");
        EXPECT_EQ(distance->suffix(), " mm");
        EXPECT_EQ(child<QDoubleSpinBox>(editor, "sb_scale")->value(), 1.05);
        if (c.transform) {
            // Position and scale only.
            for (const char* shown : { "posX", "posY", "scaleX", "scaleY" })
                EXPECT_TRUE(child<QDoubleSpinBox>(editor, shown)->isVisible()) << shown;
            for (const char* hidden : { "pivotX", "pivotY", "rotation" })
                EXPECT_FALSE(child<QDoubleSpinBox>(editor, hidden)->isVisible()) << hidden;
            for (const char* hidden :
                { "label_pivot", "label_pivotX", "label_pivotY", "label_rotation", "label_heading" })
                EXPECT_FALSE(child<QLabel>(editor, hidden)->isVisible()) << hidden;
        }
    }
}

TEST_F(UnityEditorTest, ClicksReachTheExporterAndMarkTheProject)
{
    UnityExporter* exporter = pipelineExporter(Exporter::Mode2D);
    ASSERT_NE(exporter, nullptr);
    UnityEditor editor(exporter, nullptr, Exporter::Mode2D);
    editor.show();
    QSignalSpy changed(exporter, &Exporter::settingsChanged);

    // The rows run in order on the same form, each from the state the previous one left. Shading
    // and black level start switched on, so one click turns them off; the transform group is
    // clicked twice, on and off again.
    const struct
    {
        const char* name;
        std::function<void()> click;
        std::function<bool()> value;
        bool after;
    } clicks[] = {
        { "shading", [&] { tick(child<QCheckBox>(&editor, "cb_shading")); },
            [&] { return exporter->isShadingEnabled(); }, false },
        { "black level", [&] { tick(child<QCheckBox>(&editor, "cb_bla")); },
            [&] { return exporter->isBlackLevelAdjustEnabled(); }, false },
        { "transform on", [&] { tickGroup(child<QGroupBox>(&editor, "gb_transform")); },
            [&] { return exporter->isCuttingTransformEnabled(); }, true },
        { "transform off", [&] { tickGroup(child<QGroupBox>(&editor, "gb_transform")); },
            [&] { return exporter->isCuttingTransformEnabled(); }, false },
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.name);
        // Signal count and modified flag are reset before each click, so that every row proves its
        // own single signal and not one left over from the row before.
        changed.clear();
        project.setModified(false);
        c.click();
        EXPECT_EQ(c.value(), c.after);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
    }

    // A folder typed in goes in on Return.
    project.setModified(false);
    changed.clear();
    type(child<QLineEdit>(&editor, "le_export"), "/typed/folder");
    EXPECT_EQ(exporter->getExportPath(), "/typed/folder");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

// Position and scale come from the form; the stored pivot and rotation survive the edit, and so do
// the stored distance and overscan, which the disabled group only shows.
TEST_F(UnityEditorTest, TransformEditKeepsPivotAndRotation)
{
    UnityExporter* exporter = pipelineExporter(Exporter::Mode2D);
    ASSERT_NE(exporter, nullptr);
    // Pivot and rotation have no visible field in this form. They get values other than the
    // defaults, so an edit that builds a new transform from the visible boxes alone would lose
    // them and fail.
    amath::Ctransform2D stored;
    stored.setPivot(0.3, 0.4);
    stored.setRot(30.0);
    stored.setPos(0.1, 0.2);
    exporter->setCuttingTransformEnabled(true);
    exporter->setCuttingTransform(stored);
    // The distance box has no decimals, so writing its value back would turn 2500.4 into a whole
    // number. The value and its partner below are set before the form exists, so that the form is
    // filled from them.
    exporter->setDistance(2500.4);
    exporter->setOverscan(0.9); // below the box's range
    UnityEditor editor(exporter, nullptr, Exporter::Mode2D);
    editor.show();
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "posX")->value(), 0.1);
    // The box shows its lower limit of 1.0 for the stored 0.9. The exporter must still hold 0.9 at
    // the end, so the shown value may not be written back.
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "sb_scale")->value(), 1.0);
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    project.setModified(false);

    // The edits add up: each row expects its own change together with those before it. After
    // scaleX, for example, the position is still (0.25, -0.5) from the first two rows.
    const struct
    {
        const char* box;
        const char* text;
        Avec2<double> position, scale;
    } edits[] = {
        { "posX", "0.25", { 0.25, 0.2 }, { 1, 1 } },
        { "posY", "-0.5", { 0.25, -0.5 }, { 1, 1 } },
        { "scaleX", "2", { 0.25, -0.5 }, { 2, 1 } },
        { "scaleY", "1.5", { 0.25, -0.5 }, { 2, 1.5 } },
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.box);
        changed.clear();
        type(child<QDoubleSpinBox>(&editor, e.box), QString::fromLatin1(e.text));
        const amath::Ctransform2D t = exporter->getCuttingTransform();
        EXPECT_EQ(t.getPos(), e.position);
        EXPECT_EQ(t.getScale(), e.scale);
        EXPECT_EQ(t.getPivot(), Avec2<double>(0.3, 0.4));
        EXPECT_EQ(t.getRot(), 30.0);
        // One edit gives one signal. Refilling the form after the exporter's change must not count
        // as a further edit.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(project.isModified());
    }
    EXPECT_TRUE(exporter->isCuttingTransformEnabled());
    EXPECT_EQ(exporter->getDistance(), 2500.4);
    EXPECT_EQ(exporter->getOverscan(), 0.9);
    EXPECT_FALSE(exporter->isDynamicWarpingEnabled());

    // The exporter's own change refills the form.
    amath::Ctransform2D other = exporter->getCuttingTransform();
    other.setScale(3.0, 4.0);
    exporter->setCuttingTransform(other);
    EXPECT_EQ(child<QDoubleSpinBox>(&editor, "scaleY")->value(), 4.0);
}

// The focus leaves an edit in progress while the editor goes: nothing may reach the deleted form.
TEST_F(UnityEditorTest, ClosingWithAnEditInProgress)
{
    UnityExporter* exporter = pipelineExporter(Exporter::Mode2D);
    ASSERT_NE(exporter, nullptr);
    exporter->setCuttingTransformEnabled(true);
    const QString path = exporter->getExportPath();
    for (const char* name : { "le_export", "posX", "scaleY" }) {
        SCOPED_TRACE(name);
        // Each pass needs a new form, since the previous one was destroyed in the middle of an
        // edit.
        auto editor = std::make_unique<UnityEditor>(exporter, nullptr, Exporter::Mode2D);
        editor->show();
        // Keyboard focus needs a window that is on screen and active, so both steps come before
        // setFocus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QApplication::setActiveWindow(editor.get());
        QWidget* field = editor->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // Typed without Return, so the edit is still open when the form is destroyed.
        QTest::keyClicks(field, QStringLiteral("3"));
        // The focus may be on the line edit inside a spin box and not on the box itself, so a
        // focused descendant is accepted too.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
        editor.reset();
    }
    // The unfinished "3" in the folder field never became the export path.
    EXPECT_EQ(exporter->getExportPath(), path);
}

TEST_F(UnityEditorTest, FolderChooserThroughThePrompt)
{
    UnityExporter* exporter = pipelineExporter(Exporter::Mode3D);
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    checkFolderChooser(*exporter, widget.get(), project);
    // The exporter's folder stays empty, since choosing a folder only sets the path.
    EXPECT_TRUE(files().isEmpty()) << "the button never exports";
}

TEST_F(UnityEditorTest, ExportDialogOkWritesCancelWritesNothing)
{
    UnityExporter exporter(35, nullptr, &project, Exporter::Mode3D);
    const QString other = QDir(projectFolder).filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(other));
    // Cancel stops the export but does not undo the form: the typed folder is already in the
    // exporter, while neither folder gets a file.
    answerExportDialog<QLineEdit>(exporter, project, QDialogButtonBox::Cancel, "le_export",
        [&](QLineEdit* edit) { type(edit, other); });
    EXPECT_EQ(exporter.getExportPath(), other);
    EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(files().isEmpty());

    answerExportDialog(exporter, project, QDialogButtonBox::Ok);
    // One configuration file plus four files for each of the three projectors, 1 + 3 * 4 = 13
    // names.
    QStringList expected { "config.xml" };
    for (int n : { big, small, tiny })
        for (const char* pattern :
            { "warpmap_%1.csv", "frustum_%1.csv", "blending_%1.png", "blackLevelAdjust_%1.png" })
            expected << QString::fromLatin1(pattern).arg(n);
    // The names were collected projector by projector, while the folder listing is ordered by
    // name.
    expected.sort();
    EXPECT_EQ(QDir(other).entryList(QDir::Files, QDir::Name), expected);
    // The files went to the folder typed before the cancelled run, and the original export folder
    // is still empty.
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
