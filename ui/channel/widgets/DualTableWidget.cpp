/*
 * Moves selected rows between two item models, each shown through its own sorting and filtering
 * proxy. The views and filters work on the proxies, while moveSelection() maps a selected row back
 * to its source model, copies it to the other model and then removes it. Each move that finds both
 * models set ends with itemsMoved().
 */
#include "DualTableWidget.h"
#include "ui_DualTableWidget.h"

#include "core/project/Logging.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>

#include <algorithm>

DualTableWidget::DualTableWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::DualTableWidget)
    , leftProxy(new QSortFilterProxyModel(this))
    , rightProxy(new QSortFilterProxyModel(this))
{
    ui->setupUi(this);
    // The exchange button is hidden from the start, though its slot stays connected and can be
    // called directly.
    ui->pb_exchange->hide();
    for (QSortFilterProxyModel* proxy : { leftProxy, rightProxy }) {
        // Column -1 makes the filter text match in any column.
        proxy->setFilterKeyColumn(-1);
        proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    }
    ui->leftTableView->setModel(leftProxy);
    ui->rightTableView->setModel(rightProxy);
    // The rows come in the models' order until the user sorts a column.
    for (QTableView* view : { ui->leftTableView, ui->rightTableView })
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);

    connect(ui->leftFilterClear, &QToolButton::clicked, ui->leftFilter, &QLineEdit::clear);
    connect(ui->rightFilterClear, &QToolButton::clicked, ui->rightFilter, &QLineEdit::clear);
    connect(ui->leftFilter, &QLineEdit::textChanged, leftProxy, &QSortFilterProxyModel::setFilterWildcard);
    connect(ui->rightFilter, &QLineEdit::textChanged, rightProxy, &QSortFilterProxyModel::setFilterWildcard);
    connect(ui->pb_toRight, &QPushButton::clicked, this, &DualTableWidget::selectionToRight);
    connect(ui->pb_toLeft, &QPushButton::clicked, this, &DualTableWidget::selectionToLeft);
    connect(ui->pb_exchange, &QPushButton::clicked, this, &DualTableWidget::selectionExchange);
}

DualTableWidget::~DualTableWidget() = default;

void DualTableWidget::setLeftModel(QAbstractItemModel* model)
{
    leftModel = model;
    leftProxy->setSourceModel(model);
}

void DualTableWidget::setRightModel(QAbstractItemModel* model)
{
    rightModel = model;
    rightProxy->setSourceModel(model);
}

QTableView* DualTableWidget::leftTableView() const
{
    return ui->leftTableView;
}

QTableView* DualTableWidget::rightTableView() const
{
    return ui->rightTableView;
}

void DualTableWidget::selectionToRight()
{
    moveSelection(ui->leftTableView, leftProxy, leftModel, rightModel);
}

void DualTableWidget::selectionToLeft()
{
    moveSelection(ui->rightTableView, rightProxy, rightModel, leftModel);
}

void DualTableWidget::selectionExchange()
{
    // Rows inserted by the first move do not join the right table's selection, so the second move
    // takes back only what was selected there before.
    selectionToRight();
    selectionToLeft();
}

void DualTableWidget::moveSelection(
    QTableView* fromView, QSortFilterProxyModel* fromProxy, QAbstractItemModel* from, QAbstractItemModel* to)
{
    if (!leftModel || !rightModel)
        return;
    // With three columns on one side and five on the other, only the first three are copied.
    const int columns = std::min(from->columnCount(), to->columnCount());
    // The selection shrinks with every row removed; a row the models refuse to move stays selected,
    // so a refusal has to end the loop.
    for (QModelIndexList selected = fromView->selectionModel()->selectedRows(0); !selected.isEmpty();
         selected = fromView->selectionModel()->selectedRows(0)) {
        // Mapped anew on each pass, because the view's row counts only sorted and filtered rows
        // and every removal shifts the rows behind it.
        const int row = fromProxy->mapToSource(selected.first()).row();
        if (!to->insertRow(0)) {
            qCWarning(lcUi).noquote()
                << QStringLiteral("The row %1 could not be moved: the other table takes no new row.")
                       .arg(row);
            break;
        }
        for (int column = 0; column < columns; ++column)
            to->setItemData(to->index(0, column), from->itemData(from->index(row, column)));
        // Removal comes after the copy, so a failure leaves the row in both tables rather than in
        // neither.
        if (!from->removeRow(row)) {
            qCWarning(lcUi).noquote()
                << QStringLiteral("The row %1 was copied but could not be removed from its table.").arg(row);
            break;
        }
    }
    leftProxy->invalidate();
    rightProxy->invalidate();
    // Also sent when nothing was selected or the loop ended early, so a listener cannot take it as
    // proof of a change.
    emit itemsMoved();
}
