#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class QtAbstractPropertyManager;
class QtProperty;
class QtVariantEditorFactory;

// A tree of top-level properties and their sub-properties in two columns, the names sized to their
// texts. The values of managers that have a factory are edited in place: clicking a row opens its
// value's editor.
class QtTreePropertyBrowser : public QWidget
{
    Q_OBJECT

public:
    explicit QtTreePropertyBrowser(QWidget* parent = nullptr);
    ~QtTreePropertyBrowser() override;

    QList<QtProperty*> properties() const { return topLevel; }
    void addProperty(QtProperty* property);
    // After `after`, or first when `after` is null or not a top-level property.
    void insertProperty(QtProperty* property, QtProperty* after);
    void removeProperty(QtProperty* property);
    void setFactoryForManager(QtAbstractPropertyManager* manager, QtVariantEditorFactory* factory);

private:
    void watch(QtAbstractPropertyManager* manager);
    void addItem(QtProperty* property, QTreeWidgetItem* parent, int index);
    void dropItem(QTreeWidgetItem* item);
    void refresh(QtProperty* property);
    void refreshItem(QTreeWidgetItem* item);
    void onInserted(QtProperty* property, QtProperty* parent);
    void onRemoved(QtProperty* property, QtProperty* parent);
    void onDestroyed(QtProperty* property);
    QtVariantEditorFactory* factoryOf(const QtProperty* property) const;
    void contentsChanged();

    QList<QtProperty*> topLevel;
    QTreeWidget* tree;
    QHash<QTreeWidgetItem*, QtProperty*> itemProperty;
    QMultiHash<QtProperty*, QTreeWidgetItem*> propertyItems;
    QHash<QtAbstractPropertyManager*, QPointer<QtVariantEditorFactory>> factories;
    QList<QPointer<QtAbstractPropertyManager>> watched;
};
