#pragma once

#include "QtAbstractPropertyManager.h"

#include <QVariant>

class QtVariantProperty;

// Makes value properties of the types double, int, bool, QPointF and enumeration, and signals every
// real change of a value (valueChanged, then propertyChanged) and of an attribute.
class QtVariantPropertyManager : public QtAbstractPropertyManager
{
    Q_OBJECT

public:
    explicit QtVariantPropertyManager(QObject* parent = nullptr);

    static int enumTypeId();
    // Null for a type it does not offer.
    QtVariantProperty* addProperty(int propertyType, const QString& name = QString());
    QtVariantProperty* variantProperty(const QtProperty* property) const;

    QVariant value(const QtProperty* property) const;
    int valueType(const QtProperty* property) const;
    int propertyType(const QtProperty* property) const;
    QVariant attributeValue(const QtProperty* property, const QString& attribute) const;

public slots:
    void setValue(QtProperty* property, const QVariant& value);
    void setAttribute(QtProperty* property, const QString& attribute, const QVariant& value);

signals:
    void valueChanged(QtProperty* property, const QVariant& value);
    void attributeChanged(QtProperty* property, const QString& attribute, const QVariant& value);
};
