#pragma once

#include <QList>
#include <QString>

class QtAbstractPropertyManager;

// One entry of a property tree: a name, a tool tip, an identifier by which its manager finds it, an
// enabled state and ordered sub-properties (not owned). Created and owned by its manager; deleting it
// takes it out of every parent and of the manager.
class QtProperty
{
public:
    virtual ~QtProperty();

    QtAbstractPropertyManager* propertyManager() const { return manager; }
    QString propertyName() const { return name; }
    void setPropertyName(const QString& text);
    QString toolTip() const { return tip; }
    void setToolTip(const QString& text);
    QString propertyId() const { return id; }
    void setPropertyId(const QString& identifier) { id = identifier; }
    bool isEnabled() const { return enabled; }
    // Signals through the manager only when the state really changes.
    void setEnabled(bool enable);

    QList<QtProperty*> subProperties() const { return children; }
    void addSubProperty(QtProperty* property);
    // Inserts after `after`, or first when `after` is null or not a child.
    void insertSubProperty(QtProperty* property, QtProperty* after);
    void removeSubProperty(QtProperty* property);

protected:
    explicit QtProperty(QtAbstractPropertyManager* manager);
    void changed();

private:
    friend class QtAbstractPropertyManager;
    QtAbstractPropertyManager* manager;
    QString name;
    QString tip;
    QString id;
    bool enabled = true;
    QList<QtProperty*> children;
    QList<QtProperty*> parents;
};
