#pragma once

#include <QWidget>

#include <memory>

class QAbstractItemModel;
class QSortFilterProxyModel;
class QTableView;

namespace Ui {
class DualTableWidget;
}

// Two item models side by side, each behind a text filter, between which the arrow buttons move the
// selected rows (to the top of the other model, with every role of the shared columns). The models
// are the owner's and must outlive the widget; until both are set the moves do nothing.
class DualTableWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DualTableWidget(QWidget* parent = nullptr);
    ~DualTableWidget() override;

    void setLeftModel(QAbstractItemModel* model);
    void setRightModel(QAbstractItemModel* model);
    QTableView* leftTableView() const;
    QTableView* rightTableView() const;

public slots:
    void selectionToRight();
    void selectionToLeft();
    // Both moves, so itemsMoved() comes twice.
    void selectionExchange();

signals:
    void itemsMoved();

private:
    void moveSelection(QTableView* fromView, QSortFilterProxyModel* fromProxy, QAbstractItemModel* from,
        QAbstractItemModel* to);

    QAbstractItemModel* leftModel = nullptr;
    QAbstractItemModel* rightModel = nullptr;
    std::unique_ptr<Ui::DualTableWidget> ui;
    QSortFilterProxyModel* leftProxy;
    QSortFilterProxyModel* rightProxy;
};
