/*
 * Operates the Sol7 form of a SimVisuals exporter with mouse and keyboard and follows each edit
 * into the exporter, its change signal and the project's modified flag. The fixture takes the
 * exporter from the project's pipeline, sets known values, then asks it for its form, so every
 * test begins with a visible editor and an unmodified project. Edits are also followed further,
 * through saving and rereading the pipeline and through the export dialog to the files written.
 */
#include "exporters/mediaservers/widgets/Sol7Editor.h"

#include "core/blending/BlendGenerators.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/SimVisualsExporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using editorclicks::tick;

class Sol7EditorTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        exporter = ExportTest::pipelineExporter<SimVisualsExporter>(
            QStringLiteral("SimVisuals"), Exporter::Mode3D);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use both
        // pointers without checking them.
        ASSERT_NE(exporter, nullptr);
        exporter->setTargetDirectoryName(exportDir);
        exporter->setBlending(false);
        // Comes after the setters, so changes made while preparing do not count as the user's. The
        // form is built later still and therefore opens with these values.
        project.setModified(false);
        widget.reset(exporter->getControlWidget());
        editor = qobject_cast<Sol7Editor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        // Needed for the visibility checks: isVisible() is false for any child of a window that is
        // not shown.
        editor->show();
    }
    void TearDown() override
    {
        // The form refers to the exporter, so it goes before the base fixture takes the project
        // down.
        widget.reset();
        ExportTest::TearDown();
    }
    template <typename T> T* child(const char* name) const { return editorclicks::child<T>(editor, name); }
    // Picks an item with the keyboard, as a user does.
    static void choose(QComboBox* box, int index)
    {
        box->setFocus();
        // Each key press moves one item, so the combo box signals for every item passed, not only
        // the last. The index must name an existing item: at the end of the list the key changes
        // nothing and the loop would not finish.
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index)
            QTest::keyClick(box, Qt::Key_Up);
    }
    // Selecting all first makes the typed text replace the old number. Without commit the edit
    // stays open, as when a user has typed but not yet left the box.
    static void typeInto(QSpinBox* box, const QString& text, bool commit)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        if (commit)
            QTest::keyClick(box, Qt::Key_Return);
    }
    // Saves the whole pipeline into the caller's settings and returns its first exporter element.
    // The caller keeps the settings and can read the pipeline back from them.
    QDomElement savedElement(qtXmlSettings& settings)
    {
        settings.CreateDocument("project", "1");
        project.writePipelineToXML(settings);
        return settings.root.firstChildElement("pipeline").firstChildElement("exporter");
    }

    SimVisualsExporter* exporter = nullptr;
    std::unique_ptr<QWidget> widget;
    // The same object that widget owns, seen as its real type; not to be used once widget is
    // reset.
    Sol7Editor* editor = nullptr;
};

} // namespace

TEST_F(Sol7EditorTest, TheFormShowsTheExportersValues)
{
    EXPECT_EQ(editor->objectName(), QStringLiteral("Sol7Editor"));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Form"));
    // A second editor built directly, without passing through getControlWidget, to tell the form's
    // own state from what the exporter adds.
    Sol7Editor plain(exporter, nullptr);
    EXPECT_EQ(plain.size(), QSize(354, 179));
    // Hidden by the editor itself, shown again by the exporter's own.
    for (const char* name : { "cb_blendingMode", "cb_SeparateDisplays", "cb_blc" }) {
        // isHidden() reports only an explicit hide, so it gives a useful answer although this
        // editor is never shown.
        EXPECT_TRUE(plain.findChild<QWidget*>(QLatin1String(name))->isHidden()) << name;
        EXPECT_FALSE(child<QWidget>(name)->isHidden()) << name;
    }
    // The form's own ticks give way to the exporter's values.
    EXPECT_FALSE(child<QCheckBox>("cb_blending")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("cb_blc")->isChecked());
    EXPECT_EQ(child<QComboBox>("cb_blendingMode")->currentIndex(), 1);
    EXPECT_EQ(child<QLineEdit>("le_export")->text(), exportDir);
    EXPECT_EQ(child<QSpinBox>("sb_columns")->minimum(), 1);
    EXPECT_EQ(child<QSpinBox>("sb_rows")->maximum(), 32);
    QStringList chain;
    QWidget* w = child<QWidget>("le_export");
    // Follows the tab order from the folder field. Widgets without tab focus and Qt's inner parts,
    // such as the line edit inside a spin box, are left out. The focus chain is a ring, so the
    // step limit ends the walk even if fewer than nine names turn up.
    for (int i = 0; i < 20 && chain.size() < 9; ++i, w = w->nextInFocusChain())
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().startsWith(QLatin1String("qt_")))
            chain << w->objectName();
    EXPECT_EQ(chain.join(' ').toStdString(),
        "le_export pb_export cb_blending cb_blc cb_blendingMode cb_igMode cb_SeparateDisplays sb_columns "
        "sb_rows");
}

TEST_F(Sol7EditorTest, TheLayoutGroupShowsOnlyForTheGridSpan)
{
    auto* group = child<QGroupBox>("gb_layout");
    EXPECT_FALSE(group->isVisible());
    // Starts and ends with 2, so the group must appear, disappear for both other modes and then
    // come back.
    for (int mode : { 2, 1, 0, 2 }) {
        choose(child<QComboBox>("cb_igMode"), mode);
        EXPECT_EQ(exporter->getIGMode(), mode);
        EXPECT_EQ(group->isVisible(), mode == 2) << mode;
    }
    EXPECT_TRUE(project.isModified());
}

TEST_F(Sol7EditorTest, EveryWidgetReachesItsSetting)
{
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    tick(child<QCheckBox>("cb_blending"));
    EXPECT_TRUE(exporter->isBlendingEnabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    tick(child<QCheckBox>("cb_blc"));
    EXPECT_TRUE(exporter->isBLCEnabled());
    tick(child<QCheckBox>("cb_SeparateDisplays"));
    EXPECT_TRUE(exporter->isUseSeparateDisplays());
    choose(child<QComboBox>("cb_blendingMode"), 2);
    EXPECT_EQ(exporter->getBlendingType(), 2);
    // Mode 2 brings up the layout group before the counts are typed, and it is the mode expected
    // after the reread below.
    choose(child<QComboBox>("cb_igMode"), 2);

    // A typed count reaches the exporter only when the edit is finished.
    changed.clear();
    typeInto(child<QSpinBox>("sb_columns"), QStringLiteral("4"), false);
    EXPECT_EQ(exporter->getColumns(), 1);
    EXPECT_EQ(changed.count(), 0);
    // Return finishes the edit left open above; only now may the value and a single signal arrive.
    QTest::keyClick(child<QSpinBox>("sb_columns"), Qt::Key_Return);
    EXPECT_EQ(exporter->getColumns(), 4);
    EXPECT_EQ(changed.count(), 1);
    // Letters are no count: the box keeps what it showed.
    typeInto(child<QSpinBox>("sb_rows"), QStringLiteral("abc"), true);
    EXPECT_EQ(exporter->getRows(), 1);
    typeInto(child<QSpinBox>("sb_rows"), QStringLiteral("3"), true);
    EXPECT_EQ(exporter->getRows(), 3);
    // Storing the rows must not put the column count back to an earlier value.
    EXPECT_EQ(exporter->getColumns(), 4);

    // A folder waiting in the line edit goes in with the next widget that signals.
    child<QLineEdit>("le_export")->setText(QStringLiteral("/waiting"));
    tick(child<QCheckBox>("cb_blending"));
    EXPECT_EQ(exporter->getTargetDirectoryName(), QStringLiteral("/waiting"));
    EXPECT_FALSE(exporter->isBlendingEnabled());
    EXPECT_EQ(exporter->getColumns(), 4);

    // The pipeline saves it and a new project's pipeline reads it back.
    qtXmlSettings saved;
    const QDomElement element = savedElement(saved);
    ASSERT_FALSE(element.isNull());
    EXPECT_EQ(element.attribute("typeName"), QStringLiteral("SimVisuals"));
    widget.reset(); // the editor goes with the exporter it edits
    project.readPipelineFromXML(saved);
    // Reading replaces the pipeline's content; had it appended, there would be two entries. From
    // here on the checks use the exporter found in the pipeline, not the fixture's pointer.
    ASSERT_EQ(project.pipeline.size(), 1u);
    auto* reread = qobject_cast<SimVisualsExporter*>(project.pipeline[0].exporter);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->getTargetDirectoryName(), QStringLiteral("/waiting"));
    EXPECT_FALSE(reread->isBlendingEnabled());
    EXPECT_TRUE(reread->isBLCEnabled());
    EXPECT_EQ(reread->getBlendingType(), 2);
    EXPECT_EQ(reread->getIGMode(), 2);
    EXPECT_EQ(reread->getColumns(), 4);
    EXPECT_EQ(reread->getRows(), 3);
    EXPECT_TRUE(reread->isUseSeparateDisplays());
}

TEST_F(Sol7EditorTest, TheFolderChooserStoresOnlyAChosenFolder)
{
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    ChooserAnswers chooser;
    std::vector<UserPrompt::FileRequest>& asked = chooser.asked;
    // A reference into the chooser, so assigning to it changes the reply to the next click. It is
    // left alone for the first click, which must change neither path, signal count nor modified
    // flag.
    QString& answer = chooser.answer;
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, QStringLiteral("Select Export Folder"));
    EXPECT_EQ(asked[0].folder, exportDir);
    EXPECT_EQ(exporter->getTargetDirectoryName(), exportDir);
    EXPECT_EQ(child<QLineEdit>("le_export")->text(), exportDir);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());
    answer = QStringLiteral("/chosen");
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(exporter->getTargetDirectoryName(), QStringLiteral("/chosen"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
}

TEST_F(Sol7EditorTest, DialogOkExportsAndCancelWritesNothing)
{
    // Cancel has to come first: after Ok the folder holds files and the check for an empty one
    // would fail. The mode picked in the first round persists, so choose() presses no key in the
    // second.
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        editorclicks::answerExportDialog<QComboBox>(*exporter, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "cb_igMode",
            [&](QComboBox* mode) { choose(mode, 1); });
        EXPECT_EQ(exporter->getIGMode(), 1); // the editor's change stays either way
        if (ok)
            EXPECT_EQ(files(), QStringList({ "default_1-1.simv", "default_2-2.simv", "default_3-3.simv" }));
        else
            EXPECT_TRUE(files().isEmpty());
    }
}
