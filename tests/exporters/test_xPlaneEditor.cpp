/*
 * Exercises the xPlane form on a small profile file, with real key presses and clicks on its
 * channel table, check boxes and file button. SetUp writes the profile, points the project's own
 * exporter at it and shows the form. Edits then go from the table or boxes into the exporter,
 * which signals the change and marks the project modified. The profile's bytes change only when
 * the exporter runs, directly or through the dialog's Ok, and the tests compare them with the
 * starting text to tell storing from exporting.
 */
#include "exporters/imagegenerators/widgets/xPlaneEditor.h"

#include "core/project/UserPrompt.h"
#include "exporters/imagegenerators/xPlaneExporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MarkingTranslator.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Channel = xPlaneExporter::ChannelInfo;

// Existing content that an export has to keep. It ends with a line break, so the lines added after
// it start on a line of their own.
const QByteArray kProfile = "I\nalpha 7\n";

// Holds one shown editor per test, together with helpers that edit the table the way a user does,
// by keyboard.
class XPlaneEditorTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        for (int num : { big, small, tiny }) {
            ViewData view = project.getViewData(num);
            // Left and right add up to the horizontal opening, so 25 + 25 appears in the profile
            // as FOVx_renopt 50.0000.
            view.left = view.right = 25.0f;
            view.top = view.bottom = 15.0f;
            project.setViewData(num, view);
        }
        profile = file(QStringLiteral("pilot.prf"));
        QFile f(profile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kProfile);
        // Closing flushes the text to disk before the exporter or profileBytes opens the same
        // file.
        f.close();
        // The exporter as the project holds it: its changes mark the project modified.
        exporter = pipelineExporter<xPlaneExporter>(QStringLiteral("xPlane"), Exporter::Mode3D);
        ASSERT_NE(exporter, nullptr);
        exporter->setExportPath(profile);
        widget.reset(exporter->getControlWidget());
        editor = qobject_cast<xPlaneEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        editor->show();
        table = child<QTableWidget>("tw_slices");
        ASSERT_NE(table, nullptr);
        // Comes last because setting the path above is itself a change. Each test starts with an
        // unmodified project.
        project.setModified(false);
    }
    void TearDown() override
    {
        // The form works on the exporter, so it is destroyed before the base fixture is torn down.
        widget.reset();
        ExportTest::TearDown();
    }
    template <typename T> T* child(const char* name) const
    {
        // Searches the whole widget tree by object name and gives null when the name or the type
        // does not match.
        return editor->findChild<T*>(QLatin1String(name));
    }
    // F2 on the cell, the text typed over the cell's editor, Return.
    void typeId(int row, const QString& text)
    {
        table->setFocus();
        table->setCurrentCell(row, 0);
        QTest::keyClick(table, Qt::Key_F2);
        // The cell's line edit exists only while the cell is being edited, so it has to be looked
        // up after F2.
        auto* edit = qobject_cast<QLineEdit*>(table->indexWidget(table->model()->index(row, 0)));
        ASSERT_NE(edit, nullptr) << "no cell editor";
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // Return commits the cell through a queued call; the closed editor is deleted later.
        QCoreApplication::processEvents();
        // processEvents does not carry out deleteLater requests made at this loop level, so they
        // are sent explicitly. Otherwise the closed line edit could still be there at the next
        // typeId.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Space on the Export cell toggles its box.
    void toggleExport(int row)
    {
        table->setFocus();
        table->setCurrentCell(row, 1);
        QTest::keyClick(table, Qt::Key_Space);
    }
    QByteArray profileBytes() const
    {
        QFile f(profile);
        // An unreadable profile gives an empty array, which differs from kProfile and so fails the
        // comparison instead of hiding the problem.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString profile;
    xPlaneExporter* exporter = nullptr;
    // Owns the form. editor and table point into it and are dangling once it is reset.
    std::unique_ptr<QWidget> widget;
    xPlaneEditor* editor = nullptr;
    QTableWidget* table = nullptr;
};

TEST_F(XPlaneEditorTest, FormShowsTheExporter)
{
    EXPECT_EQ(editor->objectName(), "xPlaneEditor");
    EXPECT_EQ(editor->windowTitle(), "Form");
    EXPECT_EQ(child<QLineEdit>("le_export")->text(), profile);
    EXPECT_TRUE(child<QCheckBox>("cb_warping")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("cb_frustum")->isChecked());
    ASSERT_EQ(table->rowCount(), 3);
    // At least the 50 px of the check box, and never narrower than its title.
    EXPECT_GE(table->columnWidth(1), 50);
    EXPECT_GE(table->columnWidth(1), table->horizontalHeader()->sectionSizeHint(1));
    for (int i = 0; i < 3; ++i) {
        // Until edited, a channel's ID is its row index.
        EXPECT_EQ(table->item(i, 0)->text(), QString::number(i));
        EXPECT_EQ(table->item(i, 1)->text(), QString());
        EXPECT_EQ(table->item(i, 1)->checkState(), Qt::Checked);
        // The editable flag is absent, so the Export cell takes no text and reacts just to its
        // check box.
        EXPECT_EQ(
            table->item(i, 1)->flags(), Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
}

// Letters in an ID cell store 0 and the cell shows it; a number is stored as typed.
TEST_F(XPlaneEditorTest, LettersInAnIdStoreZero)
{
    typeId(1, QStringLiteral("17"));
    EXPECT_EQ(exporter->getChannelInfos(), (std::vector<Channel> { { 0, true }, { 17, true }, { 2, true } }));
    EXPECT_TRUE(project.isModified());
    project.setModified(false);
    typeId(1, QStringLiteral("abc"));
    // Row 0 already has ID 0, so two channels now share it. The table accepts duplicates.
    EXPECT_EQ(exporter->getChannelInfos()[1], (Channel { 0, true }));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("0"));
    EXPECT_TRUE(project.isModified());
}

// Unchecking Export clears the upload at once; the run then writes nothing for that projector.
TEST_F(XPlaneEditorTest, UncheckingExportLeavesTheProjectorOut)
{
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    toggleExport(2);
    EXPECT_EQ(exporter->getChannelInfos(), (std::vector<Channel> { { 0, true }, { 1, true }, { 2, false } }));
    // At least one signal is asked for, so the test does not depend on how many the table sends
    // for one toggle.
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(table->item(2, 1)->checkState(), Qt::Unchecked);

    // The click is aimed near the left edge, where the indicator is. The centre of a stretched
    // check box can lie outside the area that reacts. With warping off, the run below needs just
    // the frustum data.
    QTest::mouseClick(child<QCheckBox>("cb_warping"), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(exporter->isWarpingEnabled());
    ASSERT_TRUE(exporter->run(&project));
    const QByteArray out = profileBytes();
    EXPECT_TRUE(out.contains("monitor/1/proj/FOVx_renopt 50.0000\n"));
    EXPECT_FALSE(out.contains("monitor/2/"));

    project.setModified(false);
    // Switched off after the run, because the run needed it for the FOVx line checked above.
    QTest::mouseClick(child<QCheckBox>("cb_frustum"), Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_FALSE(exporter->isFrustumEnabled());
    EXPECT_TRUE(project.isModified());
}

// The chooser asks for an existing profile; cancelled, it changes nothing.
TEST_F(XPlaneEditorTest, ACancelledChooserChangesNothing)
{
    // Answers in place of the file dialog and records each request. No answer is set for the first
    // click, which counts as cancelling.
    ChooserAnswers chooser;
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    auto* button = child<QPushButton>("pb_export");
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(chooser.asked.size(), 1u);
    EXPECT_EQ(chooser.asked[0].mode, UserPrompt::FileMode::Open);
    EXPECT_EQ(chooser.asked[0].caption, "Select Profile to patch");
    // The chooser opens at the current profile itself, not at the folder around it.
    EXPECT_EQ(chooser.asked[0].folder, profile);
    EXPECT_EQ(chooser.asked[0].filter, "XPlane configuration(*.prf)");
    EXPECT_EQ(exporter->getExportPath(), profile);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());

    chooser.answer = QStringLiteral("/sim/other.prf");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), "/sim/other.prf");
    EXPECT_EQ(child<QLineEdit>("le_export")->text(), "/sim/other.prf");
    EXPECT_TRUE(project.isModified());
    EXPECT_EQ(profileBytes(), kProfile) << "the button never exports";
}

// An edit in the dialog is stored at once; only Ok patches the profile.
TEST_F(XPlaneEditorTest, DialogOkWritesAndCancelWritesNothing)
{
    // Leaves the frustum lines as the sole output, so the start of the patched profile can be
    // compared as text.
    exporter->setWarping(false);
    // Cancel goes first because the profile must still be untouched for its comparison. Ok then
    // changes it.
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        // The cancelled edit stays stored, so without this reset the second press of Space would
        // switch channel 0 back on.
        exporter->setChannelInfos({ { 0, true }, { 1, true }, { 2, true } });
        editorclicks::answerExportDialog<QTableWidget>(*exporter, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "tw_slices", [&](QTableWidget* cells) {
                cells->setFocus();
                cells->setCurrentCell(0, 1);
                QTest::keyClick(cells, Qt::Key_Space);
            });
        EXPECT_FALSE(exporter->getChannelInfos()[0].upload);
        const QByteArray out = profileBytes();
        if (ok) {
            EXPECT_FALSE(out.contains("monitor/0/"));
            // The old content comes first and monitor/1 follows at once, which shows that channel
            // 0 was skipped and not written empty.
            EXPECT_TRUE(out.startsWith("I\nalpha 7\nmonitor/1/proj/FOVx_renopt 50.0000\n"));
        } else {
            EXPECT_EQ(out, kProfile);
        }
    }
}

// Installing and removing a translator re-translates the form; the settings and the table stay.
TEST_F(XPlaneEditorTest, TheFormFollowsTheApplicationLanguage)
{
    // Reads the live widgets on each call, so the same function serves before, during and after
    // the language change. The order has to match the english list below.
    const auto texts = [&] {
        QStringList out { editor->windowTitle(), child<QLabel>("label_export")->text(),
            child<QPushButton>("pb_export")->text(), child<QLabel>("label")->text(),
            child<QCheckBox>("cb_warping")->text(), child<QCheckBox>("cb_frustum")->text(),
            table->horizontalHeaderItem(0)->text(), table->horizontalHeaderItem(1)->text(),
            table->toolTip() };
        return out;
    };
    const QStringList english { "Form", "File Name", "...", "Options", "Warping", "Frustum", "ID", "Export",
        "Adjust the channel assignment and output offset." };
    EXPECT_EQ(texts(), english);
    const auto channels = exporter->getChannelInfos();
    // Changing the header and box texts could be mistaken for an edit, so no signal may arrive
    // while the language switches.
    QSignalSpy changed(exporter, &Exporter::settingsChanged);
    checkFollowsTheLanguage("xPlaneEditor", texts, english);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(exporter->getChannelInfos(), channels);
    EXPECT_EQ(table->rowCount(), 3);
}

// Without projectors the table is empty and an edit hands an empty table back; a table grown
// behind the editor's back keeps the rows the editor did not show.
TEST_F(XPlaneEditorTest, TableRowsFollowTheExporterOnly)
{
    project.addChannel(32, 20);
    // The project's signal alone does not add a row. The table grows once the exporter has handled
    // the new projector count.
    emit project.databaseChanged();
    EXPECT_EQ(table->rowCount(), 3);
    exporter->onProjectorCountChanged();
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 0)->text(), "3");

    SorelProject empty;
    xPlaneExporter none(43, nullptr, &empty, Exporter::Mode3D);
    xPlaneEditor bare(&none, nullptr);
    auto* cells = bare.findChild<QTableWidget*>(QStringLiteral("tw_slices"));
    EXPECT_EQ(cells->rowCount(), 0);
    QSignalSpy changed(&none, &Exporter::settingsChanged);
    // There is no cell to edit, so the hand-over is called directly. It still signals once, with
    // an empty channel list.
    bare.updateExporter();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(none.getChannelInfos().empty());
}

} // namespace
