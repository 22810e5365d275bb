/*
 * Drives the editor form of a CuluxExporter the way a user would and checks both directions of its
 * link to the exporter: stored settings appear in the widgets, and clicks, finished edits and
 * table changes end up in the exporter. A fixture builds a recording exporter on a three-projector
 * project, opens a shown and active editor on it, and looks up the form's widgets by object name.
 * Most checks compare the exporter's getters with the widgets and count settingsChanged signals,
 * so a missing store and a doubled one both fail. Questions to the user are answered by scoped
 * UserPrompt handlers, so no real chooser has to be operated.
 */
#include "exporters/mediaservers/widgets/CuluxEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/mediaservers/CuluxExporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/CuluxRecorder.h"
#include "tests/exporters/ExportFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <initializer_list>
#include <memory>
#include <type_traits>

namespace {

// The editor's widgets, found by their object names.
struct CuluxForm
{
    // Looks the widgets up once; the struct does not own them, so its pointers dangle as soon as
    // the editor is destroyed and a new form is needed for each new editor.
    explicit CuluxForm(QWidget* w)
    {
        // The widget type to search for comes from the field itself: decltype(*field) is a
        // reference such as QLineEdit&, and stripping the reference gives the class findChild
        // needs. A widget of the right name but another class is therefore reported as missing,
        // with its name in the failure.
        const auto find = [w](auto*& field, const char* name) {
            field = w->findChild<std::remove_reference_t<decltype(*field)>*>(QString::fromLatin1(name));
            EXPECT_TRUE(field) << name;
        };
        find(le_export, "le_export");
        find(pb_export, "pb_export");
        find(cb_warping, "cb_warping");
        find(cb_shading, "cb_shading");
        find(cb_bla, "cb_bla");
        find(cb_unitTranslationMode, "cb_unitTranslationMode");
        find(l_gu_pix, "l_gu_pix");
        find(tb_initWithResolution, "tb_initWithResolution");
        find(cb_pixel, "cb_pixel");
        find(cb_invertY, "cb_invertY");
        find(label_3, "label_3");
        find(label_4, "label_4");
        find(sb_contentWidth, "sb_contentWidth");
        find(label_5, "label_5");
        find(sb_contentHeight, "sb_contentHeight");
        find(label_6, "label_6");
        find(sb_camDistance, "sb_camDistance");
        find(gb_automation, "gb_automation");
        find(le_pb_master_ip, "le_pb_master_ip");
        find(sp_domain_id, "sp_domain_id");
        find(tw_channels, "tw_channels");
    }
    QLineEdit *le_export, *le_pb_master_ip;
    QPushButton* pb_export;
    QCheckBox *cb_warping, *cb_shading, *cb_bla, *cb_pixel, *cb_invertY;
    QComboBox* cb_unitTranslationMode;
    QLabel *l_gu_pix, *label_3, *label_4, *label_5, *label_6;
    QToolButton* tb_initWithResolution;
    QDoubleSpinBox *sb_contentWidth, *sb_contentHeight, *sb_camDistance;
    QGroupBox* gb_automation;
    QSpinBox* sp_domain_id;
    QTableWidget* tw_channels;
};

class CuluxEditorTest : public ExportTest
{
protected:
    // The base set-up has to run first, because the project and exportDir used below come from it.
    // The exporter must exist before the editor that is built on its pointer.
    void SetUp() override
    {
        ExportTest::SetUp();
        // Two projectors of one resolution, one of another.
        ProjectorData second = project.getProjectorDataByNum(small);
        // The projector data is a copy, so the new resolution counts only after
        // updateProjectorData. The resolution chooser test relies on it: its list holds 1920x1200
        // once for two projectors, plus 48x30.
        second.res_x = 1920;
        second.res_y = 1200;
        project.updateProjectorData(second);
        culux = std::make_unique<RecordingCulux>(5, nullptr, &project, Exporter::Mode2D);
        culux->setExportPath(exportDir);
        editor = std::make_unique<CuluxEditor>(culux.get(), nullptr);
        ui = std::make_unique<CuluxForm>(editor.get());
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        // Typing goes to the focus widget, which only the active window has.
        QApplication::setActiveWindow(editor.get());
    }
    // Destroys in the reverse order of use: the editor holds the exporter's pointer and the
    // exporter holds the project's, which belongs to the base fixture.
    void TearDown() override
    {
        editor.reset();
        culux.reset();
        ExportTest::TearDown();
    }
    // Replaces a line edit's or spin box's text as typed, without finishing the edit.
    static void type(QWidget* widget, const QString& text)
    {
        // Keys are sent without Return and without moving the focus away, so the edit stays open.
        // Ctrl+A selects the old text first; otherwise the new characters would be inserted into
        // it.
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(widget, text);
    }

    std::unique_ptr<RecordingCulux> culux;
    std::unique_ptr<CuluxEditor> editor;
    std::unique_ptr<CuluxForm> ui;
};

} // namespace

// Goes through four modes with a separate exporter and editor for each. ModeNone is expected to
// behave like Mode2D: both have a content plane and show its size and camera distance rows.
TEST_F(CuluxEditorTest, ContentRowsShowOnlyForTheContentPlane)
{
    for (int mode :
        { Exporter::ModeNone, Exporter::Mode2D, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        SCOPED_TRACE(mode);
        CuluxExporter exporter(5, nullptr, &project, mode);
        CuluxEditor editorOfMode(&exporter, nullptr);
        const CuluxForm shown(&editorOfMode);
        const bool plane = mode == Exporter::ModeNone || mode == Exporter::Mode2D;
        // The editor is never shown here, so isVisible would be false for every child. isHidden
        // tells whether the widget itself was hidden, which works without a window.
        for (QWidget* w : { static_cast<QWidget*>(shown.label_3), static_cast<QWidget*>(shown.label_4),
                 static_cast<QWidget*>(shown.sb_contentWidth), static_cast<QWidget*>(shown.label_5),
                 static_cast<QWidget*>(shown.sb_contentHeight), static_cast<QWidget*>(shown.label_6),
                 static_cast<QWidget*>(shown.sb_camDistance) })
            EXPECT_EQ(w->isHidden(), !plane) << w->objectName().toStdString();
        EXPECT_TRUE(shown.cb_bla->isHidden());
        EXPECT_FALSE(shown.cb_unitTranslationMode->isHidden());
        EXPECT_FALSE(shown.gb_automation->isHidden());
    }
}

// Checks the form right after it was opened, with the exporter's defaults and the fixture's export
// folder.
TEST_F(CuluxEditorTest, ShowsTheSettings)
{
    EXPECT_EQ(ui->le_export->text(), exportDir);
    EXPECT_TRUE(ui->cb_warping->isChecked());
    EXPECT_EQ(ui->sb_contentWidth->value(), 16.0);
    EXPECT_EQ(ui->sb_contentHeight->value(), 10.0);
    EXPECT_EQ(ui->sb_camDistance->value(), 25.0);
    // The label shows six significant digits of the stored 8.333333f, hence five decimals.
    EXPECT_EQ(ui->l_gu_pix->text(), QStringLiteral("8.33333"));
    EXPECT_EQ(ui->cb_unitTranslationMode->currentIndex(), 1);
    EXPECT_EQ(ui->le_pb_master_ip->text(), QStringLiteral("127.0.0.1"));
    // Automation is kept but cannot be used: disabled, still showing its state and table.
    EXPECT_FALSE(ui->gb_automation->isEnabled());
    EXPECT_FALSE(ui->gb_automation->isChecked());
    // One row per projector, with the second number of the last row still at its default 0.
    ASSERT_EQ(ui->tw_channels->rowCount(), 3);
    EXPECT_EQ(ui->tw_channels->item(2, 1)->text(), QStringLiteral("0"));
}

// Changes seven settings through widget setters, which must store nothing yet, and then clicks an
// eighth. The click has to bring the pending seven along.
TEST_F(CuluxEditorTest, UnfinishedEditsAreStoredTogether)
{
    // Cleared before the connection is made, so that the modified flag checked later can come only
    // from what happens in this test.
    project.setModified(false);
    QObject::connect(culux.get(), &Exporter::settingsChanged, &project, &SorelProject::onPipelineChanged);
    QSignalSpy spy(culux.get(), &Exporter::settingsChanged);
    // Changed without finishing any edit: the click that stores one change stores them all.
    ui->le_export->setText(QStringLiteral("/data/pb"));
    ui->sb_contentWidth->setValue(19.5);
    ui->sb_contentHeight->setValue(12.25);
    ui->sb_camDistance->setValue(40);
    ui->le_pb_master_ip->setText(QStringLiteral("10.0.0.7"));
    ui->sp_domain_id->setValue(3);
    ui->cb_invertY->setChecked(true);
    ASSERT_EQ(spy.count(), 0);
    // Clicks near the left edge, on the check box's indicator. The default position is the
    // widget's centre, which can lie beyond indicator and text when the layout stretches the box.
    QTest::mouseClick(ui->cb_warping, Qt::LeftButton, {}, QPoint(4, ui->cb_warping->height() / 2));
    EXPECT_FALSE(culux->isWarpingEnabled());
    EXPECT_EQ(culux->getExportPath(), QStringLiteral("/data/pb"));
    // 19.5, 12.25 and 40 are exact in binary, so the float getters can be compared with EXPECT_EQ
    // without a tolerance.
    EXPECT_EQ(culux->getContentWidth(), 19.5f);
    EXPECT_EQ(culux->getContentHeight(), 12.25f);
    EXPECT_EQ(culux->getCameraDistance(), 40.0f);
    EXPECT_EQ(culux->getPbIP(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(culux->getPbDomain(), 3);
    EXPECT_TRUE(culux->getInvertY());
    // One signal per changed setting: warping, path, width, height, distance, address, domain and
    // inverted axis make 8.
    EXPECT_EQ(spy.count(), 8);
    EXPECT_TRUE(project.isModified());

    // Return finishes a typed edit.
    type(ui->sb_contentHeight, QStringLiteral("12.5"));
    QTest::keyClick(ui->sb_contentHeight, Qt::Key_Return);
    EXPECT_EQ(culux->getContentHeight(), 12.5f);
    // Goes from 8 to 9: finishing the height edit stores that one change, and the settings that
    // already match the form are not announced again.
    EXPECT_EQ(spy.count(), 9);

    // The pixel switch gives the spin boxes their suffix.
    QTest::mouseClick(ui->cb_pixel, Qt::LeftButton, {}, QPoint(4, ui->cb_pixel->height() / 2));
    EXPECT_TRUE(culux->getPixels());
    EXPECT_EQ(ui->sb_camDistance->suffix(), QStringLiteral(" px"));
    EXPECT_EQ(ui->sb_contentWidth->suffix(), QStringLiteral(" px"));
    // Switching to pixels changes the suffix but does not convert the number: 40 stays 40.
    EXPECT_EQ(ui->sb_camDistance->value(), 40.0);
}

// Guards against the store-everything click writing back what the boxes display. A box may show a
// clamped or rounded number, and storing that would alter a setting the user did not touch.
TEST_F(CuluxEditorTest, StoredValuesTheFormCannotShowSurviveOtherEdits)
{
    // A project file may hold values beyond the boxes' ranges and decimals.
    culux->setPbDomain(150);
    culux->setContentWidth(0.5f);
    culux->setContentHeight(10.125f);
    culux->setCameraDistance(2.5e12f);
    EXPECT_EQ(ui->sp_domain_id->value(), 150);
    QSignalSpy spy(culux.get(), &Exporter::settingsChanged);
    QTest::mouseClick(ui->cb_warping, Qt::LeftButton, {}, QPoint(4, ui->cb_warping->height() / 2));
    EXPECT_FALSE(culux->isWarpingEnabled());
    EXPECT_EQ(culux->getPbDomain(), 150);
    EXPECT_EQ(culux->getContentWidth(), 0.5f);
    EXPECT_EQ(culux->getContentHeight(), 10.125f);
    EXPECT_EQ(culux->getCameraDistance(), 2.5e12f);
    // One signal, for warping: the width, height, distance and domain were left alone.
    EXPECT_EQ(spy.count(), 1);

    // A box the user changes stores what it shows.
    ui->sb_contentWidth->setValue(2);
    QTest::mouseClick(ui->cb_warping, Qt::LeftButton, {}, QPoint(4, ui->cb_warping->height() / 2));
    EXPECT_TRUE(culux->isWarpingEnabled());
    EXPECT_EQ(culux->getContentWidth(), 2.0f);
    EXPECT_EQ(culux->getContentHeight(), 10.125f);
    // Two more signals, for the width and for warping being switched back on. The height keeps its
    // third decimal although it went through a second store.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(CuluxEditorTest, UnitModeAndResolutionChooser)
{
    // Moves the value away from its default first. The resolution chosen below gives the same
    // float as the default 8.333333f, so without this step there would be no change to announce.
    culux->setFixed3dUnitsPer1000Pixel(5);
    ASSERT_EQ(ui->l_gu_pix->text(), QStringLiteral("5"));
    ui->cb_unitTranslationMode->setCurrentIndex(0);
    EXPECT_EQ(culux->getUnitTranslationMode(), 0);
    // The chooser belongs to the fixed unit relationship, mode 1, and is unusable in mode 0.
    EXPECT_FALSE(ui->tb_initWithResolution->isEnabled());
    ui->cb_unitTranslationMode->setCurrentIndex(1);
    EXPECT_TRUE(ui->tb_initWithResolution->isEnabled());

    // Cancelled: nothing changes.
    QSignalSpy spy(culux.get(), &Exporter::settingsChanged);
    {
        // An empty optional stands for a cancelled question. The inner block ends the handler's
        // life before the next one is installed.
        UserPrompt::ScopedItemHandler cancel([](const UserPrompt::ItemRequest&) { return std::nullopt; });
        QTest::mouseClick(ui->tb_initWithResolution, Qt::LeftButton);
    }
    EXPECT_EQ(culux->getFixed3dUnitsPer1000Pixel(), 5.0f);
    EXPECT_EQ(spy.count(), 0);

    UserPrompt::ItemRequest asked;
    {
        UserPrompt::ScopedItemHandler choose([&](const UserPrompt::ItemRequest& r) {
            asked = r;
            return std::optional<QString>(QStringLiteral("1920x1200"));
        });
        QTest::mouseClick(ui->tb_initWithResolution, Qt::LeftButton);
    }
    EXPECT_EQ(asked.title, QStringLiteral("Fixed Unit Relationship"));
    EXPECT_EQ(asked.label, QStringLiteral("Resolution currently in use: "));
    // The resolution shared by two projectors is offered once, and the current entry is the first.
    EXPECT_EQ(asked.items, QStringList({ "1920x1200", "48x30" }));
    EXPECT_EQ(asked.current, 0);
    EXPECT_FALSE(asked.editable);
    EXPECT_EQ(ui->l_gu_pix->text(), QStringLiteral("8.33333"));
    // 16 units over 1920 pixels give 16000 / 1920 = 8.3333 units per 1000 pixels, kept at full
    // float precision while the label shows 8.33333.
    EXPECT_EQ(culux->getFixed3dUnitsPer1000Pixel(), float(16000.0 / 1920.0));
    EXPECT_EQ(spy.count(), 1);

    // The label only shows the value: another edit does not store its rounded text.
    QTest::mouseClick(ui->cb_shading, Qt::LeftButton, {}, QPoint(4, ui->cb_shading->height() / 2));
    EXPECT_FALSE(culux->isShadingEnabled());
    EXPECT_EQ(culux->getFixed3dUnitsPer1000Pixel(), float(16000.0 / 1920.0));
    // Floats near 8 lie about 0.00000095 apart, so 8.33333f is a different number from the stored
    // 8.3333333. Had the label's text been read back, this check would fail.
    EXPECT_NE(culux->getFixed3dUnitsPer1000Pixel(), 8.33333f);
}

// Changes cells directly and follows them to the exporter's row of the same index. Column 0 is the
// first number of the row's PBInfo and column 1 the second.
TEST_F(CuluxEditorTest, TableEditsReachTheExporter)
{
    QSignalSpy spy(culux.get(), &Exporter::settingsChanged);
    QTableWidget* table = ui->tw_channels;
    // The automation group is disabled here, so no user can type into it; the cells change as a
    // project file or an enabled group would change them.
    EXPECT_FALSE(table->isEnabled());
    table->item(2, 0)->setText(QStringLiteral("12"));
    EXPECT_EQ(culux->getPBInfos()->at(2), PBInfo({ 12, 0 }));
    // Still one signal after the table was refilled: filling the cells must not count as a further
    // edit. The cell is looked up again for the next check instead of keeping its pointer, since
    // refilling may replace the items.
    EXPECT_EQ(spy.count(), 1);
    // The refilled table shows it.
    EXPECT_EQ(table->item(2, 0)->text(), QStringLiteral("12"));

    // Text that is no number stores 0.
    table->item(1, 1)->setText(QStringLiteral("abc"));
    EXPECT_EQ(culux->getPBInfos()->at(1), PBInfo());
    // The row held 0 before the text "abc" too, so this step also shows that the cell still stores
    // numbers afterwards.
    table->item(1, 1)->setText(QStringLiteral("7"));
    EXPECT_EQ(culux->getPBInfos()->at(1), PBInfo({ 0, 7 }));
}

// Runs the folder button twice, first cancelled and then with a choice. An empty string is the
// cancelled answer; it must not be stored as an empty path.
TEST_F(CuluxEditorTest, FolderChooser)
{
    QSignalSpy spy(culux.get(), &Exporter::settingsChanged);
    UserPrompt::FileRequest asked;
    {
        UserPrompt::ScopedFileHandler cancel([&](const UserPrompt::FileRequest& r) {
            // Copies the request, because the checks come after the handler's block has ended.
            asked = r;
            return QString();
        });
        QTest::mouseClick(ui->pb_export, Qt::LeftButton);
    }
    EXPECT_EQ(asked.mode, UserPrompt::FileMode::Folder);
    EXPECT_EQ(asked.caption, QStringLiteral("Export path"));
    EXPECT_EQ(asked.folder, exportDir);
    EXPECT_EQ(culux->getExportPath(), exportDir);
    EXPECT_EQ(spy.count(), 0);

    {
        UserPrompt::ScopedFileHandler choose(
            [&](const UserPrompt::FileRequest&) { return QStringLiteral("/data/chosen"); });
        QTest::mouseClick(ui->pb_export, Qt::LeftButton);
    }
    EXPECT_EQ(culux->getExportPath(), QStringLiteral("/data/chosen"));
    EXPECT_EQ(ui->le_export->text(), QStringLiteral("/data/chosen"));
    // The chosen folder reaches both the exporter and the line edit with a single signal, so
    // showing it in the edit does not store it a second time.
    EXPECT_EQ(spy.count(), 1);
}

// Runs the exporter's own modal dialog, cancelled in the first round and accepted in the second.
// In both rounds the unticked warping box is kept by the exporter; the button decides only whether
// files are written.
TEST_F(CuluxEditorTest, ExportDialogOkWritesAndCancelKeepsEdits)
{
    // The dialog brings its own cb_warping, so the fixture's editor on the same exporter is closed
    // first.
    editor.reset();
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok ? "Ok" : "Cancel");
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // Puts the setting back to on, since the previous round left it off and the click below
        // toggles it.
        culux->enableWarping(true);
        CuluxMasks masks;
        // The first function opens the dialog and blocks, the second acts on it while it is open,
        // and the third accepts an ExportDialog as the one meant.
        const bool ran = withModalDialog([&] { culux->runWithDialog(&project); },
            [&](QDialog& dialog) {
                auto* warping = dialog.findChild<QCheckBox*>(QStringLiteral("cb_warping"));
                ASSERT_TRUE(warping);
                QTest::mouseClick(warping, Qt::LeftButton, {}, QPoint(4, warping->height() / 2));
                dialog.findChild<QDialogButtonBox*>()
                    ->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    ->click();
            },
            [](QDialog& dialog) { return qobject_cast<ExportDialog*>(&dialog) != nullptr; });
        ASSERT_TRUE(ran);
        EXPECT_FALSE(culux->isWarpingEnabled());
        // With warping unticked, the accepted run writes a camera text and a shading image for
        // three projectors, 6 files and no meshes.
        if (ok)
            EXPECT_EQ(files(),
                QStringList({ "frustum_0.txt", "frustum_1.txt", "frustum_2.txt", "shading_0.png",
                    "shading_1.png", "shading_2.png" }));
        else
            EXPECT_TRUE(files().isEmpty());
    }
}

// Destroys the editor while one of its fields has the focus and holds unfinished text. Losing the
// focus can end an edit, and the handling of that must not reach into parts of the editor that are
// already gone.
TEST_F(CuluxEditorTest, ClosingWithAnEditInProgress)
{
    // The automation edits are disabled and take no focus.
    for (const char* name : { "le_export", "sb_contentWidth", "sb_contentHeight", "sb_camDistance" }) {
        SCOPED_TRACE(name);
        editor = std::make_unique<CuluxEditor>(culux.get(), nullptr);
        // The form must be looked up again in every round, because the old one points into the
        // editor just replaced.
        ui = std::make_unique<CuluxForm>(editor.get());
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        QApplication::setActiveWindow(editor.get());
        QWidget* field = editor->findChild<QWidget*>(QString::fromLatin1(name));
        type(field, QStringLiteral("3"));
        // For a spin box the focus may sit on the line edit inside it, so a focused descendant is
        // accepted as well.
        ASSERT_TRUE(field->hasFocus() || field->isAncestorOf(QApplication::focusWidget()));
        // The focus leaves the edit while the editor goes.
        editor.reset();
    }
    // The "3" typed into the path was never finished, so it must not have replaced the export
    // folder.
    EXPECT_EQ(culux->getExportPath(), exportDir);
}
