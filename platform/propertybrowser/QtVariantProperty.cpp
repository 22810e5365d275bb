/*
 * Holds one typed value with its attributes and decides which values may be stored. Each new value
 * passes through accepted, which converts, clamps or refuses it, and then through store, which
 * drops non-changes and sends the signals through the manager. Setting an attribute runs the
 * current value through the same check, so a tighter limit corrects it at once.
 */
#include "QtVariantProperty.h"

#include "QtVariantPropertyManager.h"

#include <QPointF>
#include <QStringList>

#include <algorithm>

// Assigned directly, so no signal announces the starting value. The last branch is the
// enumeration, which starts with no name chosen.
QtVariantProperty::QtVariantProperty(QtVariantPropertyManager* manager, int type)
    : QtProperty(manager)
    , variantManager(manager)
    , type(type)
{
    if (type == QVariant::Double)
        current = 0.0;
    else if (type == QVariant::Int)
        current = 0;
    else if (type == QVariant::PointF)
        current = QPointF();
    else if (type == QVariant::Bool)
        current = false;
    else
        current = -1;
}

// The enumeration's own type id only marks the kind of property; its value is a plain int index.
int QtVariantProperty::valueType() const
{
    return type == QtVariantPropertyManager::enumTypeId() ? int(QVariant::Int) : type;
}

// With three names the indexes -1 to 2 pass and 3 is refused. Numbers are clamped instead: with a
// range of 0 to 10, 12 becomes 10.
QVariant QtVariantProperty::accepted(const QVariant& value) const
{
    if (type == QVariant::PointF)
        return value.toPointF();
    if (type == QVariant::Bool)
        return value.toBool();
    if (type == QtVariantPropertyManager::enumTypeId()) {
        const int index = value.toInt();
        const int count = attributes.value(QStringLiteral("enumNames")).toStringList().size();
        return index >= -1 && index < count ? QVariant(index) : QVariant();
    }
    const QVariant minimum = attributes.value(QStringLiteral("minimum"));
    const QVariant maximum = attributes.value(QStringLiteral("maximum"));
    if (type == QVariant::Double) {
        double v = value.toDouble();
        // The minimum is applied last and so wins if the bounds cross: with minimum 5 and maximum
        // 3, 4 becomes 3 and then 5.
        if (maximum.isValid())
            v = std::min(v, maximum.toDouble());
        if (minimum.isValid())
            v = std::max(v, minimum.toDouble());
        return v;
    }
    int v = value.toInt();
    if (maximum.isValid())
        v = std::min(v, maximum.toInt());
    if (minimum.isValid())
        v = std::max(v, minimum.toInt());
    return v;
}

// Ignoring an equal value ends the round trip between an editor and the property. The member is
// set before the signal, so a listener that reads value() gets the new one.
void QtVariantProperty::store(const QVariant& value)
{
    if (!value.isValid() || value == current)
        return;
    current = value;
    emit variantManager->valueChanged(this, current);
    changed();
}

void QtVariantProperty::setValue(const QVariant& value)
{
    store(accepted(value));
}

void QtVariantProperty::setAttribute(const QString& attribute, const QVariant& value)
{
    if (attributes.contains(attribute) && attributes.value(attribute) == value)
        return;
    attributes.insert(attribute, value);
    // Listeners hear of the attribute before the value is corrected, so they may briefly see a
    // value outside the new limits.
    emit variantManager->attributeChanged(this, attribute, value);
    // A narrower range or a shorter list may no longer hold the value.
    if (type == QtVariantPropertyManager::enumTypeId()) {
        // An index is not clamped to another name: if index 2 was chosen and two names remain, it
        // becomes -1. Storing the invalid result itself would change nothing.
        if (!accepted(current).isValid())
            store(-1);
    } else if (type == QVariant::Double || type == QVariant::Int) {
        // When the maximum drops from 10 to 5, a value of 8 becomes 5 and is signalled like any
        // other change.
        store(accepted(current));
    }
}
