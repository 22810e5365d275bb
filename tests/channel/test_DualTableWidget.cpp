/*
 * Tests a widget with two filtered tables side by side whose selected rows move from one to the
 * other. The fixture builds the two source models, puts them into a shown widget and sends real
 * mouse and key events to its parts, found by object name. After a move it compares the source
 * models, what the views show through filter and sorting, and the number of itemsMoved signals.
 * Models that refuse inserts or removals on request show how a move ends when a model does not
 * cooperate.
 */
#include "tests/common/TestUtil.h"
#include "ui/channel/widgets/DualTableWidget.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

namespace {

// A model that can refuse new rows, or refuse a number of removals before it gives in.
class StubbornModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;

    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override
    {
        return refuseInserts ? false : QStandardItemModel::insertRows(row, count, parent);
    }
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override
    {
        // A refused call uses up one refusal, so a count of 1 makes the first removal fail and
        // lets the next one through.
        if (refusedRemovals > 0) {
            --refusedRemovals;
            return false;
        }
        return QStandardItemModel::removeRows(row, count, parent);
    }

    // With these defaults the class behaves like a plain QStandardItemModel; a test sets them
    // after SetUp has filled the models.
    bool refuseInserts = false;
    int refusedRemovals = 0;
};

using ItemData = QMap<int, QVariant>;

// Cameras of a database on the left (name, serial, model), the project's cameras on the right
// (name, serial); every cell also carries a tooltip and user data.
class DualTableWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One test calls SetUp again for each of its cases. The old widget still refers to the old
        // models, so it has to go before they are replaced.
        widget.reset();
        left = std::make_unique<StubbornModel>(0, 3);
        right = std::make_unique<StubbornModel>(0, 2);
        const char* const cameras[][3] = { { "north", "1001", "ace" }, { "south", "1002", "ace" },
            { "east", "2001", "dart" }, { "west", "2002", "dart" }, { "nadir", "3001", "ace" } };
        for (const auto& camera : cameras)
            left->appendRow(row(camera, 3));
        const char* const chosen[] = { "zenith", "9001", "" };
        right->appendRow(row(chosen, 2));
        widget = std::make_unique<DualTableWidget>();
        widget->setLeftModel(left.get());
        widget->setRightModel(right.get());
        widget->resize(600, 400);
        widget->show();
        // The tests click at positions taken from the views, so the window must be on screen and
        // laid out first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
    }

    // The array must hold at least as many texts as there are columns. The items are created here
    // and belong to the model once appendRow has taken them.
    static QList<QStandardItem*> row(const char* const* texts, int columns)
    {
        QList<QStandardItem*> items;
        for (int c = 0; c < columns; ++c) {
            auto* item = new QStandardItem(QString::fromLatin1(texts[c]));
            item->setToolTip(QStringLiteral("tip %1").arg(texts[c]));
            // The user data joins the row's name and the column number, such as "north1" for the
            // serial of north, so a cell that received another cell's data can be told apart.
            item->setData(QString::fromLatin1(texts[0]) + QString::number(c), Qt::UserRole + 1);
            items << item;
        }
        return items;
    }
    // Works on a source model as well as on the model behind a view; with the latter it lists only
    // the rows the filter lets through, in the order shown.
    static QStringList names(const QAbstractItemModel& model)
    {
        QStringList shown;
        for (int r = 0; r < model.rowCount(); ++r)
            shown << model.index(r, 0).data().toString();
        return shown;
    }
    // Clicks the table row that shows the name, with the modifier.
    static void clickRow(QTableView* view, const QString& name, Qt::KeyboardModifiers modifier)
    {
        const QAbstractItemModel* shown = view->model();
        // The row is looked up in the view's own model, because filter and sorting make its number
        // differ from that in the source model.
        const int r = names(*shown).indexOf(name);
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_GE(r, 0) << name.toStdString() << " is not shown";
        // The click goes to the viewport, whose coordinates visualRect uses, and hits the cell in
        // column 1; the view selects whole rows, so the column does not matter.
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, modifier, view->visualRect(shown->index(r, 1)).center());
    }

    template <typename T> T* part(const char* name) const
    {
        return widget->findChild<T*>(QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the widget goes before the two models it shows.
    std::unique_ptr<StubbornModel> left, right;
    std::unique_ptr<DualTableWidget> widget;
};

TEST_F(DualTableWidgetTest, TheFormShowsItsOwnIconsAndHidesTheExchange)
{
    for (const char* name :
        { "leftFilterClear", "rightFilterClear", "pb_toRight", "pb_toLeft", "pb_exchange" }) {
        const QAbstractButton* button = part<QAbstractButton>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_TRUE(button->text().isEmpty());
    }
    EXPECT_EQ(part<QAbstractButton>("leftFilterClear")->toolTip(), QStringLiteral("Clear Filter"));
    for (const QTableView* view : { widget->leftTableView(), widget->rightTableView() }) {
        EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(view->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    // The button exists in the form, as the loop above found it, but it is not shown.
    EXPECT_FALSE(part<QAbstractButton>("pb_exchange")->isVisible());
    EXPECT_TRUE(part<QAbstractButton>("pb_toRight")->isVisible());
    // Until a header is clicked the rows stand in the order of the source model.
    EXPECT_EQ(
        names(*widget->leftTableView()->model()), QStringList({ "north", "south", "east", "west", "nadir" }));
    EXPECT_EQ(widget->rightTableView()->model()->rowCount(), 1);
    // Sorted once a header is clicked.
    QHeaderView* header = widget->leftTableView()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
        QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(
        names(*widget->leftTableView()->model()), QStringList({ "east", "nadir", "north", "south", "west" }));
}

TEST_F(DualTableWidgetTest, FilteredControlClickedRowsArriveOnTopInReverseWithEveryRoleOfTheSharedColumns)
{
    // Taken before the move, because the rows are gone from the left model afterwards.
    std::vector<std::vector<ItemData>> before(size_t(left->rowCount()));
    for (int r = 0; r < left->rowCount(); ++r)
        for (int c = 0; c < 3; ++c)
            before[size_t(r)].push_back(left->itemData(left->index(r, c)));
    const QSignalSpy moved(widget.get(), &DualTableWidget::itemsMoved);
    QTest::keyClicks(part<QLineEdit>("leftFilter"), QStringLiteral("ACE"));
    // The typed capitals match "ace" in the third column, so the filter ignores case and looks
    // beyond the name.
    EXPECT_EQ(names(*widget->leftTableView()->model()), QStringList({ "north", "south", "nadir" }));
    clickRow(widget->leftTableView(), QStringLiteral("nadir"), Qt::ControlModifier);
    clickRow(widget->leftTableView(), QStringLiteral("north"), Qt::ControlModifier);
    QTest::mouseClick(part<QAbstractButton>("pb_toRight"), Qt::LeftButton);

    EXPECT_EQ(moved.count(), 1);
    // nadir was clicked first and north second. Each row is inserted at the top, so the one taken
    // last ends up first.
    EXPECT_EQ(names(*right), QStringList({ "north", "nadir", "zenith" }));
    EXPECT_EQ(names(*left), QStringList({ "south", "east", "west" }));
    // Row 0 on the right is north, which was row 0 on the left, and row 1 is nadir, which was row
    // 4. Only the two columns that both sides have are compared.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(right->itemData(right->index(r, c)), before[r == 0 ? 0 : 4][size_t(c)])
                << r << " " << c;
    EXPECT_EQ(right->index(0, 1).data(Qt::ToolTipRole).toString(), QStringLiteral("tip 1001"));
    // The filter stays; the moved rows show on the right as they came.
    EXPECT_EQ(names(*widget->leftTableView()->model()), QStringList({ "south" }));
    EXPECT_EQ(names(*widget->rightTableView()->model()), QStringList({ "north", "nadir", "zenith" }));

    // Back to the left: the third column, which the right side does not have, stays empty.
    QTest::mouseClick(part<QAbstractButton>("leftFilterClear"), Qt::LeftButton);
    EXPECT_TRUE(part<QLineEdit>("leftFilter")->text().isEmpty());
    clickRow(widget->rightTableView(), QStringLiteral("zenith"), Qt::NoModifier);
    QTest::mouseClick(part<QAbstractButton>("pb_toLeft"), Qt::LeftButton);
    EXPECT_EQ(moved.count(), 2);
    // This reads the source model, so it lists all rows whatever the filter shows.
    EXPECT_EQ(names(*left), QStringList({ "zenith", "south", "east", "west" }));
    EXPECT_EQ(left->index(0, 1).data().toString(), QStringLiteral("9001"));
    // The cell is there but holds no role at all, not even an empty text.
    EXPECT_TRUE(left->itemData(left->index(0, 2)).isEmpty());
}

TEST_F(DualTableWidgetTest, NothingSelectedMovesNothingButSignalsOnce)
{
    const QSignalSpy moved(widget.get(), &DualTableWidget::itemsMoved);
    QTest::mouseClick(part<QAbstractButton>("pb_toRight"), Qt::LeftButton);
    // The signal tells that a move was carried out, not that rows changed place, so a receiver
    // cannot infer a change from it.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(left->rowCount(), 5);
    EXPECT_EQ(right->rowCount(), 1);
}

TEST_F(DualTableWidgetTest, EveryRowToTheRightLeavesTheLeftEmptyWhateverItsFilter)
{
    QTest::keyClick(widget->leftTableView(), Qt::Key_A, Qt::ControlModifier);
    QTest::mouseClick(part<QAbstractButton>("pb_toRight"), Qt::LeftButton);
    EXPECT_EQ(left->rowCount(), 0);
    // The five moved rows and the one that was there before.
    EXPECT_EQ(right->rowCount(), 6);
    // The rows must be gone from the source and not just hidden, so no filter text may bring one
    // back.
    for (const QString& filter : { QString(), QStringLiteral("*") }) {
        part<QLineEdit>("leftFilter")->setText(filter);
        EXPECT_EQ(widget->leftTableView()->model()->rowCount(), 0);
    }
}

// A refused insert keeps the row where it was; a refused removal ends the move instead of taking
// the same selection again and again.
TEST_F(DualTableWidgetTest, RowsTheModelsRefuseStayAndTheMoveEnds)
{
    struct Case
    {
        const char* what;
        bool refuseInserts;
        int refusedRemovals;
        QStringList left, right;
        const char* warning;
    };
    // With a refused insert neither row leaves the left. With a refused removal, east has already
    // been inserted on the right and so stands on both sides, and west is not tried any more.
    const Case cases[] = {
        { "refused insert", true, 0, { "north", "south", "east", "west", "nadir" }, { "zenith" },
            "the other table takes no new row" },
        { "refused removal", false, 1, { "north", "south", "east", "west", "nadir" }, { "east", "zenith" },
            "could not be removed" },
    };
    for (const Case& c : cases) {
        // Fresh models and a fresh widget for each case, with the refusals switched on only after
        // they are filled.
        SetUp();
        right->refuseInserts = c.refuseInserts;
        left->refusedRemovals = c.refusedRemovals;
        clickRow(widget->leftTableView(), QStringLiteral("east"), Qt::NoModifier);
        clickRow(widget->leftTableView(), QStringLiteral("west"), Qt::ControlModifier);
        const QSignalSpy moved(widget.get(), &DualTableWidget::itemsMoved);
        const MessageCatcher messages;
        QTest::mouseClick(part<QAbstractButton>("pb_toRight"), Qt::LeftButton);
        EXPECT_EQ(names(*left), c.left) << c.what;
        EXPECT_EQ(names(*right), c.right) << c.what;
        // Two rows are selected, yet the warning comes once in both cases.
        EXPECT_EQ(messages.count(QString::fromLatin1(c.warning)), 1) << c.what;
        // A move that was refused still ends with its one signal.
        EXPECT_EQ(moved.count(), 1) << c.what;
    }
}

TEST(DualTableWidgetModelsTest, WithoutBothModelsTheMovesDoNothing)
{
    // Declared before the widget, so it outlives the view that shows it.
    StubbornModel left(2, 2);
    DualTableWidget widget;
    widget.setLeftModel(&left);
    const QSignalSpy moved(&widget, &DualTableWidget::itemsMoved);
    widget.leftTableView()->selectAll();
    // The methods are called directly, since this widget is not shown. Rows are selected, so only
    // the absent right model can stop the move.
    widget.selectionToRight();
    widget.selectionExchange();
    // Here not even the signal comes, unlike a move with both models set and nothing selected.
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(left.rowCount(), 2);
}

} // namespace
