#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

// What a user does to an exporter editor, for the editor tests.
namespace editorclicks {

template <typename T> T* child(QWidget* parent, const char* name)
{
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A click on the indicator: a stretched box takes no click at its centre.
inline void tick(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// A click on a checkable group's title check box.
inline void tickGroup(QGroupBox* group)
{
    QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(12, 8));
}

// Replaces the field's text by typing and finishes with Return.
inline void type(QWidget* field, const QString& text)
{
    field->setFocus();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(field))
        box->selectAll();
    else if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Moves a combo box to the entry by arrow keys, as a user does from the keyboard: every step is a
// user's change of the current index.
inline void chooseByKeys(QComboBox* box, int index)
{
    box->setFocus();
    while (box->currentIndex() < index)
        QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > index)
        QTest::keyClick(box, Qt::Key_Up);
}

// Types text into the cell as a user does: open the cell editor, type, Return.
inline void typeIntoCell(QTableWidget* table, int row, int column, const QString& text)
{
    table->scrollToItem(table->item(row, column));
    table->setCurrentCell(row, column);
    table->editItem(table->item(row, column));
    auto* edit = table->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits from the event loop
    // The closed cell editor is only deleted later; the next edit must not find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A click on the check box of a cell.
inline void clickCheck(QTableWidget* table, int row, int column)
{
    table->scrollToItem(table->item(row, column));
    const QRect cell = table->visualItemRect(table->item(row, column));
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.rect = cell;
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
}

} // namespace editorclicks
