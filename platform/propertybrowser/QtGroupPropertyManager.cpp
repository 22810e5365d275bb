/*
 * Creates value-less header properties and registers each with the base class, which deletes it
 * later.
 */
#include "QtGroupPropertyManager.h"

#include "QtProperty.h"

namespace {
// Needed because QtProperty's constructor is protected.
class GroupProperty : public QtProperty
{
public:
    explicit GroupProperty(QtAbstractPropertyManager* manager)
        : QtProperty(manager)
    {
    }
};
} // namespace

QtGroupPropertyManager::QtGroupPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent)
{
}

QtProperty* QtGroupPropertyManager::addProperty(const QString& name)
{
    auto* property = new GroupProperty(this);
    // A non-empty name already emits propertyChanged here, before adoption.
    property->setPropertyName(name);
    adopt(property);
    return property;
}
