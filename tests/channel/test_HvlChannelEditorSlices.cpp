/*
 * Checks how the slices of an OSC Multi output are validated, edited and stored, and how the mask
 * editor of a projector opens and saves. The first test takes the cell rules on their own. The
 * slice tests press the editor's button, work in the dialog through a callback and compare the
 * database rows before and after: Ok checks the table, then updates stored rows in place, adds new
 * ones and deletes surplus ones. The last tests look at the projector's first call and the saved
 * mask image, and at the refusal of two selected channels.
 */
#include "core/database/DbSqlite3.h"
#include "core/database/OscMultiData.h"
#include "core/database/ProjectorData.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/channel/ChannelEditorFixture.h"
#include "tests/common/TestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "ui/channel/OscSlices.h"
#include "ui/channel/widgets/HvlChannelEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;
using OutputClass = RemoteProjectorFactory::OutputClass;

TEST(OscSlicesTest, TheFirstCellASliceCannotUseIsNamed)
{
    // The cells stand in table order: IP, port, channel, TCP port, binary port, offset x, offset
    // y, width, height. Several are unusual but valid, such as channel -1, port 65535, a negative
    // offset and width 10000.
    const OscSlices::Cells good = { "10.0.0.1", "11000", "-1", "65535", "1", "-20", "7", "10000", "1" };
    struct Case
    {
        int column;
        const char* text;
        bool accepted;
    };
    // Each case puts one text into an otherwise good row. Ports run from 1 to 65535 and sizes from
    // 1 to 10000, while a channel may be negative. An address of spaces counts as empty, and
    // 99999999999 does not fit a 32-bit int.
    const Case cases[] = {
        { 0, "", false },
        { 0, "  ", false },
        { 1, "abc", false },
        { 1, "0", false },
        { 1, "65536", false },
        { 1, "1.5", false },
        { 1, "1", true },
        { 3, "65535", true },
        { 4, "-11002", false },
        { 2, "x", false },
        { 2, "-3", true },
        { 5, "", false },
        { 6, "12a", false },
        { 7, "10001", false },
        { 7, "0", false },
        { 8, "10000", true },
        { 8, "99999999999", false },
    };
    EXPECT_FALSE(OscSlices::firstBadCell({ good, good }));
    for (const Case& c : cases) {
        OscSlices::Cells cells = good;
        cells[size_t(c.column)] = QString::fromLatin1(c.text);
        // Two bad rows follow a good one, so row 1, counted from 0, has to be reported and not row
        // 2.
        const auto bad = OscSlices::firstBadCell({ good, cells, cells });
        EXPECT_EQ(!bad, c.accepted) << c.column << " " << c.text;
        if (bad) {
            EXPECT_EQ(bad->row, 1) << c.text;
            EXPECT_EQ(bad->column, c.column) << c.text;
        }
    }
    // Row by row, then column by column.
    OscSlices::Cells twoBad = good;
    twoBad[8] = "0";
    twoBad[2] = "c";
    const auto bad = OscSlices::firstBadCell({ twoBad });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->column, 2);
    EXPECT_EQ(OscSlices::requirement(1), QStringLiteral("a whole number from 1 to 65535 is needed"));
    EXPECT_EQ(OscSlices::requirement(8), QStringLiteral("a whole number from 1 to 10000 is needed"));
    EXPECT_EQ(OscSlices::requirement(0), QStringLiteral("an address is needed"));
}

// Channel 1 of the project is an OSC Multi channel at 192.168.0.5, port 11000, output 2, 1920 x 1080;
// its outputs are recorded with the slices they were built from.
class SliceSettingsTest : public ChannelEditorTest
{
protected:
    // The record becomes osc_multi and the creators are in place before the editor is given the
    // channel, so the editor starts from a multi-slice projector with recorded outputs.
    void SetUp() override
    {
        ChannelEditorTest::SetUp();
        if (HasFatalFailure())
            return;
        ProjectorData record = project->getProjectorDataByNum(1);
        record.type = "osc_multi";
        record.ip = "192.168.0.5";
        record.port = 11000;
        record.channel = 2;
        project->updateProjectorData(record);
        // Recorders replace the outputs of every class, so it does not matter which one the
        // factory picks for this record. Each build notes how many slices it was given.
        for (int i = 0; i < RemoteProjectorFactory::outputClassCount; ++i)
            creators.push_back(std::make_unique<ScopedCreator>(
                OutputClass(i), [this, i](const RemoteProjectorFactory::Resolution& r) {
                    builtSlices.push_back(int(r.outputs.size()));
                    return std::make_shared<RecordingProjector>(1920, 1080, i);
                }));
        editor->setChannels({ channel(1) });
    }
    void TearDown() override
    {
        creators.clear();
        ChannelEditorTest::TearDown();
    }

    // Sets only the projector, address and port. The other columns keep their defaults, which a
    // later test reads as channel 0, ports 11001 and 11002 and 1920 x 1200.
    void storeSlice(const std::string& ip, int port)
    {
        auto row = std::make_shared<OscMultiData>();
        row->projector = 1;
        row->ip = ip;
        row->port = port;
        project->database->insertOscMultiData(row);
    }
    // The id stands first, so table column n is found at index n + 1: the port at 2, the TCP port
    // at 4, the width at 8.
    Rows slices()
    {
        return storedRows("SELECT id, ip, port, channel, binary_tcp_port, binary_port, pos_x, pos_y, res_x, "
                          "res_y FROM osc_multi WHERE projector = 1 ORDER BY id");
    }

    // Clicks "Edit..." of the Slices row and hands the dialog to `act`.
    void withSliceDialog(const std::function<void(QDialog&)>& act)
    {
        // A hidden or disabled button fails here and ends the helper before the click, so act does
        // not run.
        auto* button = child<QPushButton>("pb_editOSC");
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        EXPECT_TRUE(withDialogOf(button, act));
    }

    static QTableWidget* tableOf(QDialog& dialog) { return dialog.findChild<QTableWidget*>(); }
    static void click(QDialog& dialog, const QString& text)
    {
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // The dialog may still be open afterwards: with a bad cell Ok is refused, and a test can go on
    // working in the same dialog.
    static void ok(QDialog& dialog)
    {
        QTest::mouseClick(
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    }
    static void cancel(QDialog& dialog)
    {
        QTest::mouseClick(
            dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    }
    // Types into a cell's editor and leaves it with the key, as a user does.
    static void typeIntoCell(
        QTableWidget* table, int row, int column, const QString& text, Qt::Key leave = Qt::Key_Tab)
    {
        table->setFocus();
        table->setCurrentCell(row, column);
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Without an active window no widget holds the focus; the open editor is then the viewport's
        // visible line edit (a closed one may wait there for its deletion).
        if (!field)
            for (QLineEdit* open : table->viewport()->findChildren<QLineEdit*>())
                if (open->isVisible())
                    field = open;
        ASSERT_TRUE(field) << "no cell editor";
        // Selecting the old text makes the typing replace it instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, leave);
        // After Tab the cell must already hold the text. The one call that leaves with Return is
        // checked through the stored row instead.
        if (leave == Qt::Key_Tab) {
            ASSERT_EQ(table->item(row, column)->text(), text);
        }
    }
    static std::vector<QString> rowOf(QTableWidget* table, int row)
    {
        std::vector<QString> cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells.push_back(table->item(row, column)->text());
        return cells;
    }

    std::vector<int> builtSlices;
    std::vector<std::unique_ptr<ScopedCreator>> creators;
};

TEST_F(SliceSettingsTest, AnEmptyTableWritesNothingButTheOutputIsBuiltAgain)
{
    const auto before = channel(1)->getRemoteProjector();
    withSliceDialog([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Slice Settings"));
        EXPECT_GE(dialog.minimumWidth(), 950);
        QTableWidget* table = tableOf(dialog);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->rowCount(), 0);
        QStringList headers;
        for (int column = 0; column < table->columnCount(); ++column)
            headers << table->horizontalHeaderItem(column)->text();
        EXPECT_EQ(headers,
            QStringList({ "IP", "Port", "channel", "TCP Port", "Binary Port", "offsetX", "offsetY", "width",
                "height" }));
        ok(dialog);
    });
    // Ok on an empty table does not even create osc_multi, so the name is missing from SQLite's
    // own list of tables.
    EXPECT_TRUE(storedRows("SELECT name FROM sqlite_master WHERE name = 'osc_multi'").empty());
    EXPECT_NE(channel(1)->getRemoteProjector(), before);
}

TEST_F(SliceSettingsTest, AddedRowsTakeTheProjectorsAddressAndEveryRowIsWrittenFromTheTable)
{
    storeSlice("10.0.0.1", 12000);
    // The id is read and not assumed; the ids expected for the new rows count on from it.
    const std::string first = slices().at(0).at(0);
    withSliceDialog([&](QDialog& dialog) {
        QTableWidget* table = tableOf(dialog);
        ASSERT_EQ(table->rowCount(), 1);
        EXPECT_EQ(rowOf(table, 0),
            std::vector<QString>({ "10.0.0.1", "12000", "0", "11001", "11002", "0", "0", "1920", "1200" }));
        click(dialog, QStringLiteral("Add"));
        click(dialog, QStringLiteral("Add"));
        ASSERT_EQ(table->rowCount(), 3);
        // A new row takes address, port, channel and size from the projector's record, hence
        // height 1080 where the stored row above has its default of 1200.
        EXPECT_EQ(rowOf(table, 1),
            std::vector<QString>(
                { "192.168.0.5", "11000", "2", "11001", "11002", "0", "0", "1920", "1080" }));
        // One edit goes to a new row and one to the stored row, so both the insert and the update
        // have to use the text in the table.
        typeIntoCell(table, 2, 5, QStringLiteral("960"));
        typeIntoCell(table, 0, 8, QStringLiteral("1080"), Qt::Key_Return);
        ok(dialog);
    });
    EXPECT_EQ(slices(),
        (Rows { { first, "10.0.0.1", "12000", "0", "11001", "11002", "0", "0", "1920", "1080" },
            { std::to_string(std::stoi(first) + 1), "192.168.0.5", "11000", "2", "11001", "11002", "0", "0",
                "1920", "1080" },
            { std::to_string(std::stoi(first) + 2), "192.168.0.5", "11000", "2", "11001", "11002", "960", "0",
                "1920", "1080" } }));
    // Emptied so that only the next build is counted. The output is built when it is asked for,
    // and 1 stored plus 2 added rows make 3.
    builtSlices.clear();
    ASSERT_TRUE(channel(1)->getRemoteProjector());
    EXPECT_EQ(builtSlices, std::vector<int>({ 3 })) << "the output was not built with the new slices";
}

TEST_F(SliceSettingsTest, RemovedRowsGoFromTheEndAndCancelKeepsTheStoredRows)
{
    for (int port : { 12000, 12100, 12200 })
        storeSlice("10.0.0.1", port);
    const Rows stored = slices();
    ASSERT_EQ(stored.size(), 3u);

    // Adding a row and typing into a cell change only the table; Cancel has to leave the database
    // as it was.
    withSliceDialog([&](QDialog& dialog) {
        click(dialog, QStringLiteral("Add"));
        typeIntoCell(tableOf(dialog), 0, 0, QStringLiteral("10.9.9.9"));
        cancel(dialog);
    });
    EXPECT_EQ(slices(), stored);

    withSliceDialog([&](QDialog& dialog) {
        QTableWidget* table = tableOf(dialog);
        ASSERT_EQ(table->rowCount(), 3);
        // Remove takes the last row each time, so ports 12200 and 12100 go and 12000 is left for
        // the edit.
        click(dialog, QStringLiteral("Remove"));
        click(dialog, QStringLiteral("Remove"));
        ASSERT_EQ(table->rowCount(), 1);
        typeIntoCell(table, 0, 1, QStringLiteral("12300"));
        ok(dialog);
    });
    // The remaining row is updated and not inserted anew: its id is unchanged and only the port,
    // at index 2, differs.
    Rows kept = { stored.front() };
    kept[0][2] = "12300";
    EXPECT_EQ(slices(), kept);

    // Remove on an empty table does nothing.
    withSliceDialog([&](QDialog& dialog) {
        // One row is left, so the first click takes it and the other two meet an empty table.
        for (int i = 0; i < 3; ++i)
            click(dialog, QStringLiteral("Remove"));
        EXPECT_EQ(tableOf(dialog)->rowCount(), 0);
        ok(dialog);
    });
    EXPECT_TRUE(slices().empty());
}

TEST_F(SliceSettingsTest, OkNamesTheFirstBadCellAndStaysOpen)
{
    storeSlice("10.0.0.1", 12000);
    const Rows stored = slices();
    QStringList asked;
    const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
        asked << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    withSliceDialog([&](QDialog& dialog) {
        QTableWidget* table = tableOf(dialog);
        click(dialog, QStringLiteral("Add"));
        // The added row now has two bad cells. The message counts rows from 1, hence row 2, and
        // names column 3 before column 7.
        typeIntoCell(table, 1, 3, QStringLiteral("abc"));
        typeIntoCell(table, 1, 7, QStringLiteral("0"));
        ok(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(asked,
            QStringList({ "Slice Settings|Row 2, column \"TCP Port\": a whole number from 1 to "
                          "65535 is needed." }));
        EXPECT_EQ(slices(), stored);
        // With the TCP port valid again, the next Ok gets as far as the width and names that.
        typeIntoCell(table, 1, 3, QStringLiteral("11001"));
        ok(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(asked.size(), 2);
        EXPECT_EQ(asked.back(),
            QStringLiteral(
                "Slice Settings|Row 2, column \"width\": a whole number from 1 to 10000 is needed."));
        typeIntoCell(table, 1, 7, QStringLiteral("1280"));
        ok(dialog);
    });
    EXPECT_EQ(asked.size(), 2);
    ASSERT_EQ(slices().size(), 2u);
    EXPECT_EQ(slices()[1][4], "11001");
    EXPECT_EQ(slices()[1][8], "1280");
}

TEST_F(SliceSettingsTest, RefusedInsertsEndTheDialogWithOneWarningAndTheMatchedRowsWritten)
{
    storeSlice("10.0.0.1", 12000);
    const Rows stored = slices();
    // The trigger turns down every insert but lets updates through, so the edited row and the two
    // added rows end differently. It needs the table, which exists once the first slice is stored.
    ASSERT_EQ(
        sqlite3_exec(project->database->db,
            "CREATE TRIGGER refuse BEFORE INSERT ON osc_multi BEGIN SELECT RAISE(ABORT, 'refused'); END",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    QStringList asked;
    const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
        asked << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    withSliceDialog([&](QDialog& dialog) {
        click(dialog, QStringLiteral("Add"));
        click(dialog, QStringLiteral("Add"));
        typeIntoCell(tableOf(dialog), 0, 0, QStringLiteral("10.0.0.2"));
        ok(dialog);
    });
    EXPECT_EQ(asked, QStringList({ "Slice Settings|Projector 1: 2 of the slices could not be stored." }));
    // The stored row was updated under its old id although both inserts failed, so a refused
    // insert does not take the updates back.
    Rows written = stored;
    written[0][1] = "10.0.0.2";
    EXPECT_EQ(slices(), written);
}

TEST_F(SliceSettingsTest, SeveralChannelsAreRefusedWithTheWarning)
{
    storeSlice("10.0.0.1", 12000);
    QStringList asked;
    const UserPrompt::ScopedHandler answer([&](const UserPrompt::Request& request) {
        asked << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    editor->setChannels({ channel(1), channel(0) });
    EXPECT_FALSE(child<QPushButton>("pb_editOSC")->isEnabled());
    // The slots are called directly, since the button is disabled for two channels. Each one
    // refuses by itself with the same box.
    editor->editOSC();
    editor->editDotPattern();
    EXPECT_EQ(asked,
        QStringList({ "Channel Editor|Please select a single projector.",
            "Channel Editor|Please select a single projector." }));
    EXPECT_EQ(slices().size(), 1u);
}

class DotPatternTest : public ChannelEditorTest
{
};

TEST_F(DotPatternTest, TheEditorOpensOnTheProjectorsGlobalMaskAfterItsOutputIsActivated)
{
    project->addChannel(1920, 1080);
    ASSERT_EQ(channel(3)->getNumber(), 3);
    std::shared_ptr<RecordingProjector> output;
    // The lambda writes to output, which is declared before the creator and so outlives it.
    const ScopedCreator creator(OutputClass::OscSingle, [&output](const RemoteProjectorFactory::Resolution&) {
        output = std::make_shared<RecordingProjector>(1920, 1080);
        return output;
    });
    editor->setChannels({ channel(3) });
    QPushButton* button = child<QPushButton>("pb_dotPattern");
    ASSERT_TRUE(button->isEnabled());
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    struct Case
    {
        bool tarvik;
        QDialogButtonBox::StandardButton answer;
        const char* file;
    };
    // tarvikMode puts a folder in front of the same mask path. The first and last cases share one
    // file, once saved and once cancelled.
    const Case cases[] = {
        { false, QDialogButtonBox::Save, "mask/prjMask_3.png" },
        { true, QDialogButtonBox::Save, "tarvik/mask/prjMask_3.png" },
        { false, QDialogButtonBox::Cancel, "mask/prjMask_3.png" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.answer);
        project->tarvikMode = c.tarvik;
        const QString mask = QDir(folder).filePath(QLatin1String(c.file));
        QDir().mkpath(QFileInfo(mask).path());
        // The Save of the first case leaves a file that the Cancel of the last case would find, so
        // it is removed each time.
        QFile::remove(mask);
        // Makes each case build a new output, so the first entry in its calls belongs to this
        // opening of the dialog.
        channel(3)->invalidateRemoteProjector();
        QString title;
        bool guessShown = true;
        ASSERT_TRUE(withDialogOf(button, [&](QDialog& dialog) {
            title = dialog.windowTitle();
            guessShown = dialog.findChild<QWidget*>(QStringLiteral("tb_guessPattern"))->isVisible();
            dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(c.answer)->click();
        }));
        EXPECT_EQ(title,
            QStringLiteral("Mask Edit - ") + QString::fromStdString(project->getProjectorDataByNum(3).name));
        EXPECT_FALSE(guessShown);
        ASSERT_TRUE(output);
        ASSERT_FALSE(output->calls.empty());
        EXPECT_EQ(output->calls.front(), "activateProjector") << "before the dialog draws";
        // IMREAD_UNCHANGED keeps the single grey channel that is checked below; the default would
        // load three. A file that does not exist gives an empty matrix and no exception.
        const cv::Mat saved = cv::imread(mask.toStdString(), cv::IMREAD_UNCHANGED);
        if (c.answer == QDialogButtonBox::Save) {
            ASSERT_EQ(saved.type(), CV_8UC1);
            // The mask has a small size of its own, 25 x 15, and not the 1920 x 1080 of the
            // output.
            EXPECT_EQ(saved.cols, 25);
            EXPECT_EQ(saved.rows, 15);
        } else {
            EXPECT_TRUE(saved.empty());
        }
    }
}

TEST_F(DotPatternTest, TwoSelectedChannelsWarnAndOpenNoEditor)
{
    editor->setChannels({ channel(0), channel(1) });
    PromptAnswers prompts;
    bool opened = false;
    // A dialog that opened would be rejected at once, so the failure shows in the flag and the
    // test does not hang in a modal dialog.
    withModalDialog([this] { editor->editDotPattern(); },
        [&](QDialog& dialog) {
            opened = true;
            dialog.reject();
        });
    EXPECT_FALSE(opened);
    EXPECT_EQ(prompts.asked, QStringList({ "Channel Editor|Please select a single projector." }));
}

} // namespace
