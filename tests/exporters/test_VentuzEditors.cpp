/*
 * Drives the 2D and 3D Ventuz editor widgets and the export dialog with real clicks and key
 * presses, then reads the exporter back to see what was stored. An edit travels from a form widget
 * through the editor into the exporter, which emits settingsChanged, and the project ends up
 * marked as modified. The tests count these signals and clear the modified flag just before an
 * action, so that a result belongs to that action alone. Constant blend images stand in for the
 * real generators while a test runs, which keeps the export behind the dialog's Ok button
 * independent of real blending.
 */
#include "core/blending/BlendGenerators.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "exporters/mediaservers/widgets/Ventuz2dEditor.h"
#include "exporters/mediaservers/widgets/Ventuz3dEditor.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/EditorClicks.h"
#include "tests/exporters/ExportFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Installs constant masks for the length of each test. Both blend generators share one function
// here, because these tests check which files appear and not which generator made them.
class VentuzEditorTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        BlendGenerators masks;
        const auto flat = [](SorelProject&, int, int width, int height, int) {
            // cv::Mat takes rows before columns, so the height comes first.
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        };
        masks.cut2d = masks.camera3d = flat;
        masks.blackLevel = [](SorelProject&, int, bool, int width, int height, bool) {
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.1, 0.1, 0.1));
        };
        scope = std::make_unique<BlendGenerators::Scope>(masks);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the generators are put back before the base fixture tears down.
        scope.reset();
        ExportTest::TearDown();
    }

    VentuzExporter* pipelineExporter(int mode)
    {
        // The qualification is needed: this method hides the base's template of the same name.
        // Callers get a plain pointer that they don't delete, and they check it for null.
        return ExportTest::pipelineExporter<VentuzExporter>(QStringLiteral("Ventuz"), mode);
    }

    // Held by pointer because the scope can only be built once SetUp has filled the masks.
    std::unique_ptr<BlendGenerators::Scope> scope;
};

// The editors' widgets by their object names, as the forms name them.
struct VentuzForm
{
    // findChild gives null for a name the form lacks, so a test has to assert complete2d() or
    // complete3d() before it uses the pointers. With the 3D form the content and distance boxes
    // are not part of that check.
    explicit VentuzForm(QWidget* editor)
        : le_export(editor->findChild<QLineEdit*>("le_export"))
        , pb_export(editor->findChild<QPushButton*>("pb_export"))
        , cb_warping(editor->findChild<QCheckBox*>("cb_warping"))
        , cb_frustum(editor->findChild<QCheckBox*>("cb_frustum"))
        , cb_shading(editor->findChild<QCheckBox*>("cb_shading"))
        , cb_bla(editor->findChild<QCheckBox*>("cb_bla"))
        , cb_contentWidth(editor->findChild<QDoubleSpinBox*>("cb_contentWidth"))
        , cb_contentHeight(editor->findChild<QDoubleSpinBox*>("cb_contentHeight"))
        , cb_camDistance(editor->findChild<QDoubleSpinBox*>("cb_camDistance"))
    {
    }
    bool complete2d() const { return complete3d() && cb_contentWidth && cb_contentHeight && cb_camDistance; }
    bool complete3d() const
    {
        return le_export && pb_export && cb_warping && cb_frustum && cb_shading && cb_bla;
    }

    QLineEdit* le_export;
    QPushButton* pb_export;
    QCheckBox *cb_warping, *cb_frustum, *cb_shading, *cb_bla;
    QDoubleSpinBox *cb_contentWidth, *cb_contentHeight, *cb_camDistance;
};

using editorclicks::tick;

// Mode2D is the one listed mode that gives the 2D form; ModeNone shares the 3D form with Mode3D.
TEST_F(VentuzEditorTest, ModeChoosesTheEditor)
{
    const struct
    {
        int mode;
        const char* editor;
    } cases[] = { { Exporter::Mode2D, "Ventuz2dEditor" }, { Exporter::ModeNone, "Ventuz3dEditor" },
        { Exporter::Mode3D, "Ventuz3dEditor" } };
    for (const auto& c : cases) {
        VentuzExporter exporter(17, nullptr, &project, c.mode);
        // The test owns the returned widget. It is declared after the exporter and so is destroyed
        // before it.
        std::unique_ptr<QWidget> widget(exporter.getControlWidget());
        EXPECT_EQ(widget->objectName(), c.editor) << c.mode;
        EXPECT_EQ(widget->windowTitle(), "Form");
    }
}

// Walks one editor through ticks, waiting edits and typed values in sequence; later steps build on
// the switches and values that earlier ones left behind.
TEST_F(VentuzEditorTest, TwoDEditorStoresEveryEditAndMarksTheProject)
{
    VentuzExporter* owned = pipelineExporter(Exporter::Mode2D);
    ASSERT_NE(owned, nullptr);
    VentuzExporter& exporter = *owned;
    Ventuz2dEditor editor(&exporter);
    VentuzForm ui(&editor);
    ASSERT_TRUE(ui.complete2d());
    EXPECT_EQ(editor.size(), QSize(333, 147));
    EXPECT_EQ(ui.le_export->text(), exporter.getExportPath());
    EXPECT_EQ(ui.cb_contentWidth->maximum(), 1000000.0);
    EXPECT_EQ(ui.cb_contentWidth->decimals(), 2);
    EXPECT_EQ(ui.cb_camDistance->minimum(), 1.0);
    EXPECT_EQ(ui.cb_camDistance->maximum(), 999.0);
    EXPECT_EQ(ui.cb_camDistance->value(), 10.0);
    // A widget in a hidden window can't take the keyboard focus that the typing further down asks
    // for.
    editor.show();

    // Ticking BLA alone: one change, and the refilled form keeps the tick.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    // Cleared here so that the flag found after the tick was set by the tick.
    project.setModified(false);
    tick(ui.cb_bla);
    EXPECT_FALSE(exporter.isBLAEnabled());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(ui.cb_bla->isChecked());
    EXPECT_TRUE(project.isModified());

    // Edits waiting in other widgets are stored with the one that signals, not refilled away.
    ui.cb_warping->setChecked(false);
    ui.cb_contentHeight->setValue(7.5);
    ui.le_export->setText("/waiting");
    // Clearing after the three edits made from code proves that they were still waiting: the 4
    // signals counted below are warping, content height, folder and shading, all stored by the one
    // tick.
    changed.clear();
    tick(ui.cb_shading);
    EXPECT_FALSE(exporter.isShadingEnabled());
    EXPECT_FALSE(exporter.isWarpingEnabled());
    EXPECT_EQ(exporter.getContentHeight(), 7.5f);
    EXPECT_EQ(exporter.getExportPath(), "/waiting");
    EXPECT_EQ(changed.count(), 4);

    // Typed values go in on Return; a camera distance below 1 comes in as 1.
    const struct
    {
        QDoubleSpinBox* box;
        const char* typed;
        // A member pointer per row lets one loop check three different getters. The expected
        // numbers are exact in binary, so plain equality holds between what the double box stores
        // and the float read back.
        float (VentuzExporter::*get)() const;
        float expected;
    } typing[] = { { ui.cb_contentWidth, "16", &VentuzExporter::getContentWidth, 16.0f },
        { ui.cb_contentHeight, "9.25", &VentuzExporter::getContentHeight, 9.25f },
        { ui.cb_camDistance, "0.5", &VentuzExporter::getCameraDistance, 1.0f },
        { ui.cb_camDistance, "25", &VentuzExporter::getCameraDistance, 25.0f } };
    for (const auto& t : typing) {
        SCOPED_TRACE(t.typed);
        t.box->setFocus();
        // With the old text selected the keys replace it; otherwise they would be inserted into
        // it.
        t.box->selectAll();
        QTest::keyClicks(t.box, t.typed);
        QTest::keyClick(t.box, Qt::Key_Return);
        // The inner parentheses are required, since a call binds tighter than the .* operator.
        EXPECT_EQ((exporter.*t.get)(), t.expected);
    }
    ui.le_export->setFocus();
    ui.le_export->selectAll();
    QTest::keyClicks(ui.le_export, "/typed/folder");
    // Cleared between the typing and Return, so the flag checked below has to come from Return
    // storing the folder.
    project.setModified(false);
    QTest::keyClick(ui.le_export, Qt::Key_Return);
    EXPECT_EQ(exporter.getExportPath(), "/typed/folder");
    EXPECT_TRUE(project.isModified());
}

// An editor that stored whatever its boxes show would turn 8.333333 into 8.33 and 0.5 into 1 on
// the first unrelated click. The test pins that a displayed value goes in only when the user
// changed it.
TEST_F(VentuzEditorTest, TwoDEditorKeepsValuesItCannotShow)
{
    // Finer than two decimals and below the distance's minimum: shown as 8.33 and 1.
    VentuzExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    qtXmlSettings settings;
    setDocument(settings,
        "<exporter><contentWidth>8.333333</contentWidth><contentHeight>4.5</contentHeight>"
        "<camDistance>0.5</camDistance></exporter>");
    exporter.readFromXML(settings);
    // Confirms the exact starting values before an editor exists, so that the same comparisons
    // later mean "untouched".
    ASSERT_EQ(exporter.getContentWidth(), 8.333333f);
    ASSERT_EQ(exporter.getCameraDistance(), 0.5f);
    Ventuz2dEditor editor(&exporter);
    VentuzForm ui(&editor);
    ASSERT_TRUE(ui.complete2d());
    EXPECT_EQ(ui.cb_contentWidth->value(), 8.33);
    EXPECT_EQ(ui.cb_camDistance->value(), 1.0);
    editor.show();

    // An unrelated edit stores only itself.
    QSignalSpy changed(&exporter, &Exporter::settingsChanged);
    tick(ui.cb_bla);
    EXPECT_FALSE(exporter.isBLAEnabled());
    EXPECT_EQ(exporter.getContentWidth(), 8.333333f);
    EXPECT_EQ(exporter.getContentHeight(), 4.5f);
    EXPECT_EQ(exporter.getCameraDistance(), 0.5f);
    // One signal for the BLA tick; rounded or clamped values written back would have added more.
    EXPECT_EQ(changed.count(), 1);

    // A value the user changed goes in, the others still stay.
    ui.cb_contentHeight->setFocus();
    ui.cb_contentHeight->selectAll();
    QTest::keyClicks(ui.cb_contentHeight, "6");
    QTest::keyClick(ui.cb_contentHeight, Qt::Key_Return);
    EXPECT_EQ(exporter.getContentHeight(), 6.0f);
    EXPECT_EQ(exporter.getContentWidth(), 8.333333f);
    EXPECT_EQ(exporter.getCameraDistance(), 0.5f);
    // The second signal is the content height; width and distance again add none.
    EXPECT_EQ(changed.count(), 2);
}

// Deletes an editor while a field holds unfinished typing. One exporter serves all five cases, so
// an edit stored by any of them into the folder or the content width is still there for the final
// comparison.
TEST_F(VentuzEditorTest, ClosingWithAnEditInProgress)
{
    VentuzExporter exporter(17, nullptr, &project, Exporter::Mode2D);
    const QString before = exporter.getExportPath();
    const float width = exporter.getContentWidth();
    const struct
    {
        bool twoD;
        const char* field;
    } cases[] = { { true, "le_export" }, { true, "cb_contentWidth" }, { true, "cb_contentHeight" },
        { true, "cb_camDistance" }, { false, "le_export" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        std::unique_ptr<QWidget> editor;
        if (c.twoD)
            editor = std::make_unique<Ventuz2dEditor>(&exporter);
        else
            editor = std::make_unique<Ventuz3dEditor>(&exporter);
        editor->show();
        // Focus goes to a widget in an active, visible window, hence the wait and the activation
        // before setFocus.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QApplication::setActiveWindow(editor.get());
        QWidget* field = editor->findChild<QWidget*>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // No Return follows, so the edit is still open when the editor is deleted.
        QTest::keyClicks(field, "3");
        // Without the focus in the field its deletion would cause no focus change and the case
        // would prove nothing. The second half accepts focus on a child of the field.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
        // The focus leaves the edit while the editor goes: nothing may reach its deleted form.
        editor.reset();
    }
    EXPECT_EQ(exporter.getExportPath(), before);
    EXPECT_EQ(exporter.getContentWidth(), width);
}

TEST_F(VentuzEditorTest, FolderChooserThroughThePrompt)
{
    // The project factory's mode takes the 3D form.
    VentuzExporter* exporter = pipelineExporter(Exporter::ModeNone);
    ASSERT_NE(exporter, nullptr);
    std::unique_ptr<QWidget> widget(exporter->getControlWidget());
    // A typed view only; the unique_ptr above keeps the ownership.
    auto* editor = qobject_cast<Ventuz3dEditor*>(widget.get());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), QSize(344, 93));
    VentuzForm ui(editor);
    ASSERT_TRUE(ui.complete3d());
    EXPECT_EQ(ui.cb_camDistance, nullptr);
    const QString start = exporter->getExportPath();

    std::vector<UserPrompt::FileRequest> asked;
    QString answer;
    // The answer is captured by reference, so assigning it later changes what the next click gets
    // without a new handler. The handler is declared after the variables it refers to and is gone
    // before them.
    UserPrompt::ScopedFileHandler handler([&](const UserPrompt::FileRequest& r) {
        asked.push_back(r);
        return answer;
    });
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    project.setModified(false);

    // Cancelled: nothing changes.
    QTest::mouseClick(ui.pb_export, Qt::LeftButton);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked[0].caption, "Select Export Path");
    EXPECT_EQ(asked[0].folder, start);
    EXPECT_EQ(exporter->getExportPath(), start);
    EXPECT_EQ(ui.le_export->text(), start);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    // Chosen: stored once and the project is modified; the same folder again changes nothing.
    answer = "/chosen/folder";
    QTest::mouseClick(ui.pb_export, Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), "/chosen/folder");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    QTest::mouseClick(ui.pb_export, Qt::LeftButton);
    // The chooser opens at the folder stored by the previous click, which shows that each request
    // reads the current path.
    EXPECT_EQ(asked.back().folder, "/chosen/folder");
    EXPECT_EQ(changed.count(), 1);

    // The switches of the 3D form.
    for (QCheckBox* box : { ui.cb_warping, ui.cb_frustum, ui.cb_shading, ui.cb_bla })
        tick(box);
    EXPECT_FALSE(exporter->isWarpingEnabled() || exporter->isFrustumEnabled() || exporter->isShadingEnabled()
        || exporter->isBLAEnabled());
    // One signal from the chosen folder plus one for each of the four switches.
    EXPECT_EQ(changed.count(), 5);
}

// Runs the dialog twice on one exporter: the edits made before Cancel are the settings that the
// second run exports with after Ok.
TEST_F(VentuzEditorTest, ExportDialogOkWritesAndCancelKeepsTheEdits)
{
    VentuzExporter exporter(17, nullptr, &project, Exporter::Mode3D);
    const QString other = QDir(projectFolder).filePath("elsewhere");
    // Created beforehand because the exporter doesn't make a missing target folder.
    ASSERT_TRUE(QDir().mkpath(other));

    // Tells the export dialog from any other modal dialog that might open.
    const auto exportDialog = [](QDialog& d) { return qobject_cast<ExportDialog*>(&d) != nullptr; };
    const auto press = [](QDialog& dialog, QDialogButtonBox::StandardButton button) {
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
    };

    // Cancel: the typed folder stays, nothing is written.
    const auto edit = [&](QDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>("le_export");
        auto* bla = dialog.findChild<QCheckBox*>("cb_bla");
        // The dialog has to be closed before returning, or runWithDialog would stay in its modal
        // loop and the test would hang.
        if (!edit || !bla) {
            ADD_FAILURE() << "no Ventuz editor in the dialog";
            dialog.reject();
            return;
        }
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, other);
        QTest::keyClick(edit, Qt::Key_Return);
        tick(bla);
        press(dialog, QDialogButtonBox::Cancel);
    };
    EXPECT_TRUE(withModalDialog([&] { exporter.runWithDialog(&project); }, edit, exportDialog));
    EXPECT_EQ(exporter.getExportPath(), other);
    EXPECT_FALSE(exporter.isBLAEnabled());
    EXPECT_TRUE(QDir(other).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(files().isEmpty());

    // Ok: the export goes into the edited folder with the edited switches.
    EXPECT_TRUE(withModalDialog([&] { exporter.runWithDialog(&project); },
        [&](QDialog& dialog) { press(dialog, QDialogButtonBox::Ok); }, exportDialog));
    // BLA was unticked in the first run, so no black level images are expected: 3 meshes, 3 blend
    // images and the frustum text make 7 files.
    QStringList expected;
    for (int n : { big, small, tiny })
        expected << QStringLiteral("ShapingData_%1.dae").arg(n) << QStringLiteral("blending_%1.png").arg(n);
    expected << "frustum_values.txt";
    // Both this sort and QDir::Name are case-sensitive, so "ShapingData" comes before "blending"
    // in either list.
    expected.sort();
    EXPECT_EQ(QDir(other).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_TRUE(files().isEmpty());
}

} // namespace
