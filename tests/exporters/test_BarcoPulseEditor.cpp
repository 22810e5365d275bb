/*
 * Operates the Pulse exporter's settings form the way a user would and checks that the form and
 * the exporter agree in both directions. The fixture asks the exporter for its control widget, and
 * Form looks up the child widgets by object name, so renaming one in the form breaks these tests.
 * A test then clicks or types, reads the exporter's getters and counts settingsChanged, where one
 * changed value should give one signal. The folder dialog is replaced through a static function,
 * which TearDown puts back.
 */
#include "exporters/warpunits/widgets/BarcoPulseEditor.h"

#include "exporters/warpunits/BarcoPulseExporter.h"
#include "tests/exporters/PulseFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <type_traits>

namespace {

// The editor's widgets, found by their object names.
struct Form
{
    // A widget that is not found leaves a null pointer and a recorded failure, but the constructor
    // goes on, so one run reports all missing names. findChild matches the type as well as the
    // name: a check box turned into a radio button would count as missing.
    explicit Form(QWidget* w)
    {
        // The field is taken by reference so that its own pointer type picks the class to search
        // for. Dereferencing gives a reference type, which remove_reference strips: for le_export
        // that leaves QLineEdit.
        const auto find = [w](auto*& field, const char* name) {
            field = w->findChild<std::remove_reference_t<decltype(*field)>*>(QString::fromLatin1(name));
            EXPECT_TRUE(field) << name;
        };
        find(le_export, "le_export");
        find(pb_export, "pb_export");
        find(cb_version, "cb_version");
        find(cb_letterboxing, "cb_letterboxing");
        find(cb_warping, "cb_warping");
        find(groupBox_shading, "groupBox_shading");
        find(cb_blending, "cb_blending");
        find(cb_clipping, "cb_clipping");
        find(cb_uniformity, "cb_uniformity");
        find(cb_blacklevel, "cb_blacklevel");
        find(cb_directUpload, "cb_directUpload");
        find(le_uploadSuffix, "le_uploadSuffix");
        find(tw_warpUnits, "tw_warpUnits");
    }
    QLineEdit* le_export;
    QPushButton* pb_export;
    QComboBox* cb_version;
    QCheckBox* cb_letterboxing;
    QCheckBox* cb_warping;
    QGroupBox* groupBox_shading;
    QCheckBox* cb_blending;
    QCheckBox* cb_clipping;
    QCheckBox* cb_uniformity;
    QCheckBox* cb_blacklevel;
    QCheckBox* cb_directUpload;
    QLineEdit* le_uploadSuffix;
    QTableWidget* tw_warpUnits;
};

class PulseEditor : public PulseTest
{
protected:
    void SetUp() override
    {
        PulseTest::SetUp();
        exporter = std::make_unique<BarcoPulseExporter>(nullptr, &project, Exporter::Mode3D);
        // The unique_ptr takes ownership of the widget the exporter hands out. The cast is
        // unchecked and relies on this exporter returning a BarcoPulseEditor.
        widget.reset(static_cast<BarcoPulseEditor*>(exporter->getControlWidget()));
        form = std::make_unique<Form>(widget.get());
        ui = form.get();
        widget->show();
    }
    void TearDown() override
    {
        // folderChooser is static and outlives the test, and the lambdas set by a test refer to
        // its locals, so the old function must be put back. The editor is destroyed before the
        // exporter it was created for.
        BarcoPulseEditor::folderChooser = previousChooser;
        widget.reset();
        exporter.reset();
        PulseTest::TearDown();
    }
    std::unique_ptr<BarcoPulseExporter> exporter;
    std::unique_ptr<BarcoPulseEditor> widget;
    std::unique_ptr<Form> form;
    Form* ui = nullptr;
    // Initialised when the fixture is constructed, before a test body can replace the chooser.
    BarcoPulseEditor::FolderChooser previousChooser = BarcoPulseEditor::folderChooser;
};

} // namespace

TEST_F(PulseEditor, FormShowsTheExporter)
{
    EXPECT_EQ(widget->windowTitle(), "Form");
    EXPECT_EQ(ui->tw_warpUnits->rowCount(), 3) << "one row per unit, not the form's two";
    EXPECT_EQ(ui->tw_warpUnits->horizontalHeaderItem(0)->text(), "ip");
    EXPECT_EQ(ui->tw_warpUnits->horizontalHeaderItem(1)->text(), "upload");
    EXPECT_EQ(ui->tw_warpUnits->columnWidth(1), 50);
    EXPECT_EQ(ui->tw_warpUnits->item(0, 0)->text(), "127.0.0.1");
    EXPECT_EQ(ui->tw_warpUnits->item(0, 1)->checkState(), Qt::Checked);
    EXPECT_FALSE(ui->tw_warpUnits->item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(ui->tw_warpUnits->item(0, 0)->flags() & Qt::ItemIsEditable);
    QStringList versions;
    for (int i = 0; i < ui->cb_version->count(); ++i)
        versions << ui->cb_version->itemText(i);
    EXPECT_EQ(versions, QStringList({ "Legacy", "1.6.35+", "F80 4k" }));
    // Index 1 is the exporter's default version, so the combo box index is the version number
    // itself.
    EXPECT_EQ(ui->cb_version->currentIndex(), 1);
    EXPECT_EQ(ui->le_export->text(), exporter->getExportPath());
    // The form's own defaults are replaced by the exporter's.
    EXPECT_TRUE(ui->cb_warping->isChecked() && ui->cb_clipping->isChecked() && ui->cb_uniformity->isChecked()
        && ui->cb_blacklevel->isChecked());
    EXPECT_FALSE(ui->cb_directUpload->isChecked());
    EXPECT_TRUE(ui->groupBox_shading->isCheckable());
}

// The cases run on one exporter and are not undone in between. Switches that are on by default are
// checked with a negation, since one click turns them off; letterboxing and direct upload start
// off and are checked for being on.
TEST_F(PulseEditor, EveryWidgetWritesThrough)
{
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> stored;
    };
    const Case cases[] = {
        { "version F80 4k", [&] { ui->cb_version->setCurrentIndex(2); },
            [&] { return exporter->getPulseVersion() == 2; } },
        { "letterboxing", [&] { ui->cb_letterboxing->click(); },
            [&] { return exporter->isLetterboxingEnabled(); } },
        { "warping", [&] { ui->cb_warping->click(); }, [&] { return !exporter->isWarpingEnabled(); } },
        { "blending", [&] { ui->cb_blending->click(); }, [&] { return !exporter->isBlendingEnabled(); } },
        { "clipping", [&] { ui->cb_clipping->click(); }, [&] { return !exporter->isClippingEnabled(); } },
        { "uniformity", [&] { ui->cb_uniformity->click(); },
            [&] { return !exporter->isUniformityEnabled(); } },
        { "black level", [&] { ui->cb_blacklevel->click(); }, [&] { return !exporter->isBLAEnabled(); } },
        { "direct upload", [&] { ui->cb_directUpload->click(); },
            [&] { return exporter->isDirectUploadEnabled(); } },
        { "suffix",
            [&] {
                ui->le_uploadSuffix->setText("P1");
                emit ui->le_uploadSuffix->editingFinished();
            },
            [&] { return exporter->getUploadSuffix() == "P1"; } },
        { "export path",
            [&] {
                ui->le_export->setText("/tmp/x");
                emit ui->le_export->editingFinished();
            },
            [&] { return exporter->getExportPath() == "/tmp/x"; } },
        // Last: unchecking the group disables the boxes inside it.
        { "shading group",
            [&] {
                // setChecked changes the box but does not emit clicked, which Qt reserves for user
                // action, so the test emits it.
                ui->groupBox_shading->setChecked(false);
                emit ui->groupBox_shading->clicked(false);
            },
            [&] { return !exporter->isShadingEnabled(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case starts counting at zero, so signals from earlier cases do not
        // add up.
        QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
        c.act();
        EXPECT_TRUE(c.stored());
        EXPECT_EQ(spy.count(), 1) << "one changed value, one signal";
    }
}

TEST_F(PulseEditor, TableEdgeCases)
{
    QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
    // Unticking stores the flag without a signal; the next change redraws with the stored flags.
    ui->tw_warpUnits->item(1, 1)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE((*exporter->getWarpUnitInfos())[1].upload);
    EXPECT_EQ(spy.count(), 0);
    // The letterboxing click is the next change: it sends one signal and the table is redrawn. The
    // box of row 1 must still be unticked afterwards, or the redraw would have lost the stored
    // flag.
    ui->cb_letterboxing->click();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(ui->tw_warpUnits->item(1, 1)->checkState(), Qt::Unchecked);

    // An address is stored when the cell is committed, not while it is typed.
    ui->tw_warpUnits->setCurrentCell(2, 0);
    ui->tw_warpUnits->editItem(ui->tw_warpUnits->item(2, 0));
    // The open cell editor is a line edit that the item delegate places inside the table's
    // viewport, so it is looked up there and not through Form.
    auto* editor = ui->tw_warpUnits->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "10.0.0.42");
    EXPECT_EQ((*exporter->getWarpUnitInfos())[2].ip, "127.0.0.1");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    EXPECT_EQ((*exporter->getWarpUnitInfos())[2].ip, "10.0.0.42");

    // A projector more in the project: a row more.
    addProjector(7, 800, 600, "barco_pulse");
    emit project.databaseChanged();
    EXPECT_EQ(ui->tw_warpUnits->rowCount(), 4);
}

TEST_F(PulseEditor, FolderChooser)
{
    struct Case
    {
        const char* name;
        QString answer;
        QString path;
        // The trailing underscore is needed because Qt defines signals as a macro.
        int signals_;
    };
    const QString current = exporter->getExportPath();
    const Case cases[] = {
        { "cancelled", QString(), current, 0 },
        { "same folder", current, current, 0 },
        { "new folder", "/tmp/pulse", "/tmp/pulse", 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString title, start;
        // Records the title and start folder it was called with, then answers like the dialog: a
        // null string stands for cancelling. The captures are by reference, so the chooser is
        // usable only within this round of the loop.
        BarcoPulseEditor::folderChooser = [&](QWidget*, const QString& t, const QString& s) {
            title = t;
            start = s;
            return c.answer;
        };
        // Goes before the spy, so that resetting the path after the previous case is not counted
        // as a change.
        exporter->setExportPath(current);
        QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
        QTest::mouseClick(ui->pb_export, Qt::LeftButton);
        EXPECT_EQ(title, "Select Export Folder");
        EXPECT_EQ(start, current);
        EXPECT_EQ(exporter->getExportPath(), c.path);
        EXPECT_EQ(ui->le_export->text(), c.path);
        EXPECT_EQ(spy.count(), c.signals_);
    }
}
