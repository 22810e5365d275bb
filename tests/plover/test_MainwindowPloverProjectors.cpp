/*
 * Drives a MainwindowPlover through the projector list, the way a user would, and checks what the
 * selection does to the channel editor, the selectedChannels() and selectedProjectors() results
 * and the status labels. A typical test writes a project to disk, makes the window and loads that
 * file, since the expected values are read back from window.project. Row i of the list stands for
 * channel i and projector i, and the checks lean on that shared index. Loading selects the rows by
 * itself, so a test that needs one projector has to narrow the selection with clicks on a shown
 * window.
 */
#include "PloverWindowFixture.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/HvlChannel.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/HvlChannelEditor.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using MainwindowPloverProjectors = PloverWindowTest;

// Clicks row `row` of the list as a user would; Ctrl adds it to the selection.
void clickRow(QListView* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // visualRect answers in viewport coordinates, which is why the click goes to the viewport and
    // not to the list itself. The callers show the window first, so that the rows have a place to
    // be clicked.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
}

// The selection model returns rows in the order of its selection ranges, not from top to bottom,
// so they are sorted to compare with a fixed list.
std::vector<int> selectedRows(QListView* list)
{
    std::vector<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows(0))
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST_F(MainwindowPloverProjectors, TheListNamesEveryProjectorAndAllAreSelectedAfterTheLoad)
{
    const QString file = writeProject(QStringLiteral("hall"), 3);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QStringList rows = window.projectorListModel.stringList();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const ProjectorData record = window.project.getProjectorDataAt(i);
        // The two-string arg fills %1 and %2 in one pass; the port then takes the lowest marker
        // left, %3.
        EXPECT_EQ(rows[i],
            QStringLiteral("%1 (%2:%3, 1920x1080)")
                .arg(QString::fromStdString(record.name), QString::fromStdString(record.ip))
                .arg(record.port));
    }
    EXPECT_EQ(selectedRows(child<QListView>("lv_projector")), (std::vector<int> { 0, 1, 2 }));
    // More than one projector: the channel editor waits.
    EXPECT_FALSE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    EXPECT_EQ(window.selectedChannels().size(), 3u);
    EXPECT_EQ(window.selectedProjectors().size(), 3u);
}

TEST_F(MainwindowPloverProjectors, ARenameKeepsTheSelectionAndSignalsNoSelectionChange)
{
    const QString file = writeProject(QStringLiteral("hall"), 3);
    MainwindowPlover& window = makeWindow();
    window.show();
    ASSERT_TRUE(window.loadProject(file));
    QListView* list = child<QListView>("lv_projector");
    clickRow(list, 1);
    ASSERT_EQ(selectedRows(list), std::vector<int> { 1 });

    // Made after the click, so that the click's own change is not counted.
    QSignalSpy selection(list->selectionModel(), &QItemSelectionModel::selectionChanged);
    // The record is a copy: the new name reaches the project only through setProjectorData. Row 2
    // is renamed while row 1 is selected, so the changed row is not the selected one.
    ProjectorData record = window.project.getProjectorDataAt(2);
    record.name = "renamed";
    window.project.channels[2]->setProjectorData(record);
    EXPECT_TRUE(window.projectorListModel.stringList()[2].startsWith(QLatin1String("renamed (")))
        << window.projectorListModel.stringList()[2].toStdString();
    // Resetting the model would drop the selection without emitting selectionChanged, so the rows
    // are checked as well as the signal count.
    EXPECT_EQ(selectedRows(list), std::vector<int> { 1 });
    // Catches a selection that is cleared and then restored, which would end with the same rows.
    EXPECT_EQ(selection.count(), 0);
    EXPECT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    window.project.setModified(false);
}

TEST_F(MainwindowPloverProjectors, AProjectorWithTarvikCoordinatesIsMarked)
{
    const QString file = writeProject(QStringLiteral("hall"), 2, [](SorelProjectKestrel& project) {
        // The coordinates are stored under the projector's num, not its row. Only the second
        // projector gets them, so one load shows a plain row and a marked one.
        project.database->setTarvikCoords(
            project.projectors[1].num, { 1001, 1002 }, { { 0, 0, 0 }, { 1, 0, 0 } }, { 0, 0 }, 0);
    });
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QStringList rows = window.projectorListModel.stringList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].endsWith(QLatin1String(", 1920x1080)"))) << rows[0].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QLatin1String(", 1920x1080) (tarviked)"))) << rows[1].toStdString();
}

TEST_F(MainwindowPloverProjectors, TheChannelEditorEditsExactlyOneSelectedProjector)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    MainwindowPlover& window = makeWindow();
    window.show();
    // Looked up before a load, since the tabs do not depend on a project. Tab i has to be visible
    // when bit i of 169 is set: 169 is 128 + 32 + 8 + 1, so tabs 0, 3, 5 and 7 show. For tab 3,
    // 169 >> 3 is 21, which is odd; for tab 1, 169 >> 1 is 84, which is even.
    HvlChannelEditor& editor = *child<HvlChannelEditor>("projectorSettings");
    // Only General, Cutting, Shading and Adjust; the resolution is not this program's to change.
    for (int tab = 0; tab < formChild<QTabWidget>(editor, "tw_channelSettings")->count(); ++tab)
        EXPECT_EQ(
            formChild<QTabWidget>(editor, "tw_channelSettings")->isTabVisible(tab), bool((169 >> tab) & 1))
            << tab;
    EXPECT_FALSE(formChild<QSpinBox>(editor, "ed_resX")->isEnabled());
    EXPECT_FALSE(formChild<QSpinBox>(editor, "ed_resY")->isEnabled());
    EXPECT_FALSE(child<HvlChannelEditor>("projectorSettings")->isEnabled());

    ASSERT_TRUE(window.loadProject(file));
    QListView* list = child<QListView>("lv_projector");
    // The load selected both rows, and two projectors are one too many for the editor.
    EXPECT_FALSE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    clickRow(list, 1);
    EXPECT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    ASSERT_EQ(window.selectedChannels().size(), 1u);
    EXPECT_EQ(window.selectedChannels()[0], window.project.channels[1]);
    EXPECT_EQ(window.selectedProjectors()[0].num, window.project.projectors[1].num);
    // A child of a disabled widget reports itself disabled too, so only now, with the editor
    // enabled, does this say something about the field itself.
    EXPECT_FALSE(formChild<QSpinBox>(editor, "ed_resX")->isEnabled());
    clickRow(list, 0, Qt::ControlModifier);
    EXPECT_FALSE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    EXPECT_EQ(window.selectedChannels().size(), 2u);
    // Ctrl on a row that is already selected takes it out again: { 0, 1 } becomes { 0 }, and the
    // editor is back with the other channel.
    clickRow(list, 1, Qt::ControlModifier);
    EXPECT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    EXPECT_EQ(window.selectedChannels(), std::vector<HvlChannel*> { window.project.channels[0] });
}

TEST_F(MainwindowPloverProjectors, TheStatusBarShowsTheReferenceSizeAndTheMappingRatio)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    // Without a project the labels hold only their captions; the values are appended by the load.
    EXPECT_EQ(window.labelReference->text(), QStringLiteral("Reference:"));
    EXPECT_EQ(window.labelMapping->text(), QStringLiteral("Mapping:"));
    EXPECT_EQ(window.labelReference->toolTip(), QStringLiteral("Size and Aspect Ratio of reference Image"));
    EXPECT_EQ(window.labelMapping->toolTip(), QStringLiteral("Base Aspect Ratio of current Mapping"));
    ASSERT_TRUE(window.loadProject(file));
    // No reference image: the scene's own 1000 x 1000.
    EXPECT_EQ(window.labelReference->text(), QStringLiteral("Reference: 1000px x 1000px (1.00:1)"));
    // front() on an empty vector is undefined, so the test stops here if the project has no
    // mapping.
    ASSERT_FALSE(window.project.mappings.empty());
    EXPECT_EQ(window.labelMapping->text(),
        QStringLiteral("Mapping: %1:1").arg(window.project.mappings.front()->getAspectRatio(), 0, 'f', 2));
}

TEST_F(MainwindowPloverProjectors, SelectionRowsWithoutAChannelAreSkippedByTheEditorOnly)
{
    const QString file = writeProject(QStringLiteral("hall"), 2);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    // A list longer than the channel list, as while a project is being replaced.
    window.projectorListModel.setStringList(
        { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    // Selecting comes after setStringList, because the model reset clears the selection. Rows 0 to
    // 2 are now selected but only channels 0 and 1 exist, so row 2 must be passed over and not
    // used as an index.
    child<QListView>("lv_projector")->selectAll();
    EXPECT_EQ(window.selectedChannels().size(), 2u);
}

TEST_F(MainwindowPloverProjectors, TheNextProjectHandsTheEditorItsOwnChannels)
{
    const QString first = writeProject(QStringLiteral("first"), 1);
    const QString second = writeProject(QStringLiteral("second"), 1, [](SorelProjectKestrel& project) {
        ProjectorData record = project.getProjectorDataAt(0);
        // The name differs from the first project's, and its apostrophe has to survive the write
        // and the load.
        record.name = "second's";
        project.updateProjectorData(record);
    });
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(first));
    HvlChannelEditor& editor = *child<HvlChannelEditor>("projectorSettings");
    // Kept as a copy, since the field shows another name after the second load.
    const QString firstName = formChild<QLineEdit>(editor, "le_name")->text();
    EXPECT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    // The same rows are selected after the next load: the editor still follows the new project.
    ASSERT_TRUE(window.loadProject(second));
    EXPECT_TRUE(child<HvlChannelEditor>("projectorSettings")->isEnabled());
    EXPECT_EQ(formChild<QLineEdit>(editor, "le_name")->text(), QStringLiteral("second's"));
    EXPECT_NE(formChild<QLineEdit>(editor, "le_name")->text(), firstName);
    // Compares pointers: a channel remembered from the first project would not match, although the
    // selected row is 0 both times.
    EXPECT_EQ(window.selectedChannels(), std::vector<HvlChannel*> { window.project.channels[0] });
}
