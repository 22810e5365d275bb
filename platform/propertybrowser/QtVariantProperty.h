#pragma once

#include "QtProperty.h"

#include <QMap>
#include <QVariant>

class QtVariantPropertyManager;

// A property with a value of one type (double, int, bool, QPointF or enumeration) and named attributes
// ("minimum", "maximum", "singleStep", "decimals", "enumNames"); an enumeration's value is the index of its
// chosen name, −1 for none.
class QtVariantProperty : public QtProperty
{
public:
    QVariant value() const { return current; }
    void setValue(const QVariant& value);
    QVariant attributeValue(const QString& attribute) const { return attributes.value(attribute); }
    void setAttribute(const QString& attribute, const QVariant& value);
    int valueType() const;
    int propertyType() const { return type; }

private:
    friend class QtVariantPropertyManager;
    QtVariantProperty(QtVariantPropertyManager* manager, int type);
    // The value the property holds when asked to take `value`; invalid when it refuses it.
    QVariant accepted(const QVariant& value) const;
    void store(const QVariant& value);

    QtVariantPropertyManager* variantManager;
    int type;
    QVariant current;
    QMap<QString, QVariant> attributes;
};
