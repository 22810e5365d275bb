#include "PropertyTreeTestUtil.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

QTreeWidget* propertyTree(QWidget* browser)
{
    return browser->findChild<QTreeWidget*>();
}

QTreeWidgetItem* propertyRow(QWidget* browser, const QString& name)
{
    const QList<QTreeWidgetItem*> rows
        = propertyTree(browser)->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return rows.isEmpty() ? nullptr : rows.first();
}

void clickPropertyValue(QWidget* browser, const QString& name)
{
    QTreeWidget* tree = propertyTree(browser);
    QTreeWidgetItem* row = propertyRow(browser, name);
    if (!row)
        return;
    tree->scrollToItem(row);
    const QPoint cell(tree->header()->sectionViewportPosition(1) + 8, tree->visualItemRect(row).center().y());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QCoreApplication::processEvents();
}

void typeIntoEditor(const QString& text)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return;
    QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focused, text);
    QTest::keyClick(focused, Qt::Key_Return);
    // The view commits and closes its editor in a queued call.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool propertyNamesFit(QWidget* browser, QString* clipped)
{
    QTreeWidget* tree = propertyTree(browser);
    const int nameWidth = tree->columnWidth(0);
    const int valueRoom = tree->viewport()->width() - nameWidth;
    bool fit = valueRoom >= tree->fontMetrics().horizontalAdvance(QStringLiteral("0000000"));
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
            ++depth;
        const int needed
            = tree->indentation() * (depth + 1) + tree->fontMetrics().horizontalAdvance((*it)->text(0));
        if (needed > nameWidth) {
            fit = false;
            if (clipped)
                *clipped += (*it)->text(0) + QLatin1Char(' ');
        }
    }
    return fit;
}
