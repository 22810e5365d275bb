/*
 * Creates variant properties and gives access to them by their base pointer. Every read and write
 * goes through variantProperty, which admits only this manager's own properties; for others, reads
 * return an invalid result and writes do nothing. The rules for values and the emission of the
 * change signals lie in the property, which the setters forward to.
 */
#include "QtVariantPropertyManager.h"

#include "QtVariantProperty.h"

#include <QPointF>

namespace {
// An empty type that exists only to obtain a type id distinct from those of real values.
struct EnumTag
{
};
} // namespace
Q_DECLARE_METATYPE(EnumTag)

QtVariantPropertyManager::QtVariantPropertyManager(QObject* parent)
    : QtAbstractPropertyManager(parent)
{
}

// Qt assigns the id at run time, so it is no compile-time constant and cannot be a case label.
int QtVariantPropertyManager::enumTypeId()
{
    return qMetaTypeId<EnumTag>();
}

// An unknown type is turned away before anything is created. The name is set before the property
// is adopted.
QtVariantProperty* QtVariantPropertyManager::addProperty(int propertyType, const QString& name)
{
    if (propertyType != QVariant::Double && propertyType != QVariant::Int && propertyType != QVariant::Bool
        && propertyType != QVariant::PointF && propertyType != enumTypeId())
        return nullptr;
    auto* property = new QtVariantProperty(this, propertyType);
    property->setPropertyName(name);
    adopt(property);
    return property;
}

// The test of the owner is what permits the static_cast. The const_cast lets const readers and the
// setters share this one lookup.
QtVariantProperty* QtVariantPropertyManager::variantProperty(const QtProperty* property) const
{
    if (!property || property->propertyManager() != this)
        return nullptr;
    return static_cast<QtVariantProperty*>(const_cast<QtProperty*>(property));
}

QVariant QtVariantPropertyManager::value(const QtProperty* property) const
{
    const QtVariantProperty* p = variantProperty(property);
    return p ? p->value() : QVariant();
}

int QtVariantPropertyManager::valueType(const QtProperty* property) const
{
    const QtVariantProperty* p = variantProperty(property);
    return p ? p->valueType() : int(QVariant::Invalid);
}

int QtVariantPropertyManager::propertyType(const QtProperty* property) const
{
    const QtVariantProperty* p = variantProperty(property);
    return p ? p->propertyType() : int(QVariant::Invalid);
}

QVariant QtVariantPropertyManager::attributeValue(const QtProperty* property, const QString& attribute) const
{
    const QtVariantProperty* p = variantProperty(property);
    return p ? p->attributeValue(attribute) : QVariant();
}

void QtVariantPropertyManager::setValue(QtProperty* property, const QVariant& value)
{
    if (QtVariantProperty* p = variantProperty(property))
        p->setValue(value);
}

void QtVariantPropertyManager::setAttribute(
    QtProperty* property, const QString& attribute, const QVariant& value)
{
    if (QtVariantProperty* p = variantProperty(property))
        p->setAttribute(attribute, value);
}
