/*
 * Drives the slice editor of the Resolume exporter through its real widgets and checks what
 * reaches the exporter. The fixture builds an exporter on the test project, takes its control
 * widget and looks up child widgets by object name; the tests then type or click and read the
 * result back through the exporter's getters. Settings live in the exporter, so a committed edit
 * is stored even when the surrounding dialog is cancelled. The last test leaves the editor aside
 * and sends the settings through the project's pipeline XML.
 */
#include "exporters/mediaservers/widgets/ResolumeEditor.h"

#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/ResolumeExporter.h"
#include "exporters/widgets/ExportDialog.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportDialogRun.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/MarkingTranslator.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ResolumeEditorTest : public ExportTest
{
protected:
    // The exporter has to exist first because the widget comes from it. If that widget is of
    // another class, editor is null and the assertion stops the test before its body runs.
    void SetUp() override
    {
        ExportTest::SetUp();
        exporter = std::make_unique<ResolumeExporter>(39, nullptr, &project, Exporter::Mode2D);
        widget.reset(exporter->getControlWidget());
        editor = qobject_cast<ResolumeEditor*>(widget.get());
        ASSERT_NE(editor, nullptr);
        editor->show();
    }
    // Goes against the order of construction: the widget, then the exporter that made it, then the
    // base fixture with the project.
    void TearDown() override
    {
        widget.reset();
        exporter.reset();
        ExportTest::TearDown();
    }
    // Gives null when no child has this object name and type, so a widget renamed in the form
    // breaks the tests at run time, not at compile time.
    template <typename T> T* child(const char* name) const
    {
        return editor->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<ResolumeExporter> exporter;
    std::unique_ptr<QWidget> widget;
    // Same object as widget, which owns it; it dangles once widget is reset.
    ResolumeEditor* editor = nullptr;
};

} // namespace

TEST_F(ResolumeEditorTest, LettersInAnOutputCellStoreZero)
{
    auto* table = child<QTableWidget>("tw_slices");
    ASSERT_NE(table, nullptr);
    // Row 1, column 1 is the second slice's output x. Setting the item's text stores it at once,
    // and text that is no number becomes 0.
    table->item(1, 1)->setText(QStringLiteral("abc"));
    EXPECT_EQ(exporter->getSliceInfos()[1].outputX, 0);
    table->item(1, 2)->setText(QStringLiteral("77"));
    EXPECT_EQ(exporter->getSliceInfos()[1].outputY, 77);
    EXPECT_EQ(table->item(1, 1)->text(), QStringLiteral("0"));
}

TEST_F(ResolumeEditorTest, ASpinBoxTypedWithoutReturnChangesNothing)
{
    auto* box = child<QSpinBox>("sb_subdivisionX");
    box->setFocus();
    box->selectAll();
    // The typed digit replaces the selected text but is not committed yet, so the exporter still
    // holds 4 until Return.
    QTest::keyClicks(box, QStringLiteral("2"));
    EXPECT_EQ(exporter->getSubdivisionX(), 4);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(exporter->getSubdivisionX(), 2);
    EXPECT_EQ(child<QSpinBox>("sb_srcWidth")->text(), QStringLiteral("mixed"));
}

TEST_F(ResolumeEditorTest, ANewProjectorShowsANewRowAndACancelledChooserChangesNothing)
{
    project.addChannel(32, 20);
    emit project.databaseChanged();
    auto* table = child<QTableWidget>("tw_slices");
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(3, 0)->text(), QStringLiteral("Slice 4"));

    const QString before = exporter->getExportPath();
    QSignalSpy spy(exporter.get(), &Exporter::settingsChanged);
    // An empty file name stands for a cancelled chooser: no signal, and the old path stays.
    UserPrompt::ScopedFileHandler cancel([](const UserPrompt::FileRequest&) { return QString(); });
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(exporter->getExportPath(), before);
    // Set while the cancelling handler is still in scope; the newer handler answers the second
    // click.
    UserPrompt::ScopedFileHandler choose(
        [](const UserPrompt::FileRequest&) { return QStringLiteral("/x/show.xml"); });
    QTest::mouseClick(child<QPushButton>("pb_export"), Qt::LeftButton);
    EXPECT_EQ(exporter->getExportPath(), QStringLiteral("/x/show.xml"));
}

// Installing and removing a translator re-translates the form; the settings and the table stay.
TEST_F(ResolumeEditorTest, TheFormFollowsTheApplicationLanguage)
{
    auto* table = child<QTableWidget>("tw_slices");
    // Collected in a fixed order (title, five labels, button, special text, three headers) that
    // must match the eleven entries of english.
    auto texts = [&] {
        QStringList out { editor->windowTitle() };
        for (const char* name :
            { "label_export", "label_subdivision", "label_x", "label_subdivision_2", "label_x_2" })
            out << child<QLabel>(name)->text();
        out << child<QPushButton>("pb_export")->text() << child<QSpinBox>("sb_srcWidth")->specialValueText();
        for (int c = 0; c < 3; ++c)
            out << table->horizontalHeaderItem(c)->text();
        return out;
    };
    const QStringList english { "Form", "File Name",
        "Subdivision X:", "Y:", "Source width:", "height:", "...", "mixed", "Slice name", "Output x",
        "Output y" };
    EXPECT_EQ(texts(), english);
    // Taken before the language changes: relabelling the table must not count as an edit and reach
    // the exporter.
    const auto slices = exporter->getSliceInfos();
    QSignalSpy changed(exporter.get(), &Exporter::settingsChanged);
    checkFollowsTheLanguage("ResolumeEditor", texts, english);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(exporter->getSliceInfos(), slices);
    EXPECT_EQ(table->rowCount(), int(slices.size()));
}

// An edit in the dialog is stored at once; only Ok writes the file.
TEST_F(ResolumeEditorTest, DialogOkWritesAndCancelWritesNothing)
{
    exporter->setExportPath(file(QStringLiteral("show.xml")));
    // Cancel goes first, while the folder is still empty; after the Ok pass show.xml would already
    // be there.
    for (bool ok : { false, true }) {
        SCOPED_TRACE(ok);
        // The cancelled pass leaves 2 behind, so 4 is restored to make the next edit visible.
        exporter->setSubdivisionX(4);
        UserPrompt::ScopedHandler boxes([](const UserPrompt::Request&) { return UserPrompt::Ok; });
        editorclicks::answerExportDialog<QSpinBox>(*exporter, project,
            ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel, "sb_subdivisionX", [&](QSpinBox* box) {
                box->setFocus();
                box->selectAll();
                QTest::keyClicks(box, QStringLiteral("2"));
                QTest::keyClick(box, Qt::Key_Return);
            });
        EXPECT_EQ(exporter->getSubdivisionX(), 2);
        EXPECT_EQ(files(), ok ? QStringList { "show.xml" } : QStringList());
    }
}

// The exporter as a project's pipeline holds it: its settings saved with the project and read back.
TEST_F(ResolumeEditorTest, APipelineSavesAndReloadsTheSettings)
{
    auto* e = pipelineExporter<ResolumeExporter>(QStringLiteral("Resolume"), Exporter::Mode2D);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->numericId, 39);
    e->setExportPath(QStringLiteral("/show/advanced.xml"));
    e->setSubdivisionX(1);
    e->setSubdivisionY(3);
    e->setSrcResX(1280);
    e->setSrcResY(720);
    // One row for each of the three projectors, with a space in a name, a negative offset and an
    // empty name, which must all come back unchanged.
    const std::vector<ResolumeExporter::SliceInfo> slices { { "A", 10, 20 }, { "B b", -5, 0 }, { "", 0, 7 } };
    e->setSliceInfos(slices);
    qtXmlSettings saved;
    saved.CreateDocument("project", "1");
    project.writePipelineToXML(saved);
    // Reading replaces the pipeline instead of adding to it, hence one entry afterwards. The
    // exporter is looked up again because e was obtained before the read.
    project.readPipelineFromXML(saved);
    ASSERT_EQ(project.pipeline.size(), 1u);
    auto* reloaded = qobject_cast<ResolumeExporter*>(project.pipeline[0].exporter);
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getExportPath(), QStringLiteral("/show/advanced.xml"));
    EXPECT_EQ(reloaded->getSubdivisionX(), 1);
    EXPECT_EQ(reloaded->getSubdivisionY(), 3);
    EXPECT_EQ(reloaded->getSrcResX(), 1280);
    EXPECT_EQ(reloaded->getSrcResY(), 720);
    EXPECT_EQ(reloaded->getSliceInfos(), slices);
}
