#pragma once

#include <QList>
#include <QWidget>

class QTreeWidget;
class QtAbstractPropertyManager;
class QtProperty;
class QtVariantEditorFactory;

// A tree of top-level properties and their sub-properties, redrawn when any shown manager signals a
// change.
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
    void watch(QtProperty* property);
    void redraw();

    QList<QtProperty*> topLevel;
    QTreeWidget* tree;
};
