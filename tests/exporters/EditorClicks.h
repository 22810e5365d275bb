#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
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

} // namespace editorclicks
