#include "QtAbstractPropertyManager.h"

#include "QtProperty.h"

QtAbstractPropertyManager::QtAbstractPropertyManager(QObject* parent)
    : QObject(parent)
{
}

QtAbstractPropertyManager::~QtAbstractPropertyManager()
{
    clear();
}

QtProperty* QtAbstractPropertyManager::qtProperty(const QString& identifier) const
{
    for (QtProperty* property : owned)
        if (property->propertyId() == identifier)
            return property;
    return nullptr;
}

void QtAbstractPropertyManager::clear()
{
    const QSet<QtProperty*> all = owned;
    for (QtProperty* property : all)
        property->manager = nullptr;
    owned.clear();
    qDeleteAll(all);
}

void QtAbstractPropertyManager::adopt(QtProperty* property)
{
    owned.insert(property);
}

void QtAbstractPropertyManager::forget(QtProperty* property)
{
    owned.remove(property);
}
