#pragma once

#include <QObject>
#include <QSet>

class QtProperty;

// Owns the properties it creates and signals their changes.
class QtAbstractPropertyManager : public QObject
{
    Q_OBJECT

public:
    explicit QtAbstractPropertyManager(QObject* parent = nullptr);
    ~QtAbstractPropertyManager() override;

    QSet<QtProperty*> properties() const { return owned; }
    // The property with that identifier, or null.
    QtProperty* qtProperty(const QString& identifier) const;
    void clear();

signals:
    void propertyChanged(QtProperty* property);
    // Structure of the properties this manager owns as parents, for the browsers that show them.
    void propertyInserted(QtProperty* property, QtProperty* parent, QtProperty* after);
    void propertyRemoved(QtProperty* property, QtProperty* parent);
    void propertyDestroyed(QtProperty* property);

protected:
    void adopt(QtProperty* property);

private:
    friend class QtProperty;
    void forget(QtProperty* property);
    QSet<QtProperty*> owned;
};
