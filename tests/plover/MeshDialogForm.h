#pragma once

// The reference-mesh generator dialog seen through its form, as a user reaches it: the point table's
// cells, its rows, the buttons and the entries of the "Add" menu.
#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "core/project/UserPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <vector>

class MeshDialogForm
{
public:
    explicit MeshDialogForm(GenerateMeshDialog& dialog)
        : dialog(dialog)
        , table(dialog.findChild<QTableView*>(QStringLiteral("pointsTableView")))
    {
        EXPECT_TRUE(table);
    }

    // The source model, whose rows are the table's points in order.
    QAbstractItemModel* source() const
    {
        auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
        return proxy ? proxy->sourceModel() : table->model();
    }
    int rows() const { return source()->rowCount(); }
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < source()->columnCount(); ++c)
            cells << source()->index(r, c).data().toString();
        return cells;
    }
    std::vector<QStringList> allRows() const
    {
        std::vector<QStringList> all;
        for (int r = 0; r < rows(); ++r)
            all.push_back(row(r));
        return all;
    }
    QStringList header() const
    {
        QStringList labels;
        for (int c = 0; c < source()->columnCount(); ++c)
            labels << source()->headerData(c, Qt::Horizontal).toString();
        return labels;
    }
    void setCell(int r, int c, const QString& text) { source()->setData(source()->index(r, c), text); }

    template <typename Button> Button* widget(const char* name) const
    {
        auto* found = dialog.findChild<Button*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void click(const char* name) const
    {
        if (auto* button = dialog.findChild<QAbstractButton*>(QLatin1String(name)))
            QTest::mouseClick(button, Qt::LeftButton);
        else
            ADD_FAILURE() << "no button " << name;
    }
    // A click on the row's first cell, with Ctrl to add it to the selection.
    void clickRow(int r, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        const QRect cell = table->visualRect(table->model()->index(r, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
    }
    // The entry of the "Add" menu with that text.
    void trigger(const QString& entry) const
    {
        auto* add = widget<QToolButton>("tb_passpoints_add");
        for (QAction* action : add->menu()->actions())
            if (action->text() == entry) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no entry " << entry.toStdString();
    }

    GenerateMeshDialog& dialog;
    QTableView* table;
};

// Every box asked, answered with Ok.
struct MeshDialogBoxes
{
    std::vector<UserPrompt::Request> asked;
    UserPrompt::ScopedHandler handler { [this](const UserPrompt::Request& request) {
        asked.push_back(request);
        return UserPrompt::Ok;
    } };
};
