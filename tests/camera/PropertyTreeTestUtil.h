#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;

// The tree widget of a property browser.
QTreeWidget* propertyTree(QWidget* browser);

// The row of the property with that display name, at any depth; null when there is none.
QTreeWidgetItem* propertyRow(QWidget* browser, const QString& name);

// Clicks the value cell of the named property as a user would, which opens its editor.
void clickPropertyValue(QWidget* browser, const QString& name);

// Selects what the focused editor shows, types the text and presses Return; the edit is committed
// when the events have run.
void typeIntoEditor(const QString& text);

// The widget of that type holding the keyboard focus (an editor or the editor around the focused
// line), or null.
template <typename Editor> Editor* focusedEditor()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* editor = qobject_cast<Editor*>(w))
            return editor;
    return nullptr;
}

// Whether every row's full name fits its column and the value column keeps room beside it.
bool propertyNamesFit(QWidget* browser, QString* clipped = nullptr);
