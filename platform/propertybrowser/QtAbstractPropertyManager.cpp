/*
 * Tracks the properties a manager owns, finds them by identifier and deletes them with the
 * manager.
 */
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

// A linear search over an unordered set: among duplicate identifiers, which property is found is
// unspecified.
QtProperty* QtAbstractPropertyManager::qtProperty(const QString& identifier) const
{
    for (QtProperty* property : owned)
        if (property->propertyId() == identifier)
            return property;
    return nullptr;
}

void QtAbstractPropertyManager::clear()
{
    // Each deletion takes the property out of `owned` and tells the browsers showing it.
    const QSet<QtProperty*> all = owned;
    // The copy keeps this iteration valid while forget() shrinks `owned`.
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
