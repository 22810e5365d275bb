/*
 * Keeps the links of a property tree consistent on both sides: whenever a child enters or leaves
 * `children`, this property enters or leaves the child's `parents`. Changes are announced through
 * the manager's signals after the state is updated, whereas destruction is announced before the
 * links are cut.
 */
#include "QtProperty.h"

#include "QtAbstractPropertyManager.h"

QtProperty::QtProperty(QtAbstractPropertyManager* manager)
    : manager(manager)
{
}

QtProperty::~QtProperty()
{
    // The derived part is already gone here, so listeners get little more than an address to look
    // up.
    if (manager)
        emit manager->propertyDestroyed(this);
    for (QtProperty* parent : parents)
        parent->children.removeAll(this);
    for (QtProperty* child : children)
        child->parents.removeAll(this);
    if (manager)
        manager->forget(this);
}

void QtProperty::changed()
{
    if (manager)
        emit manager->propertyChanged(this);
}

void QtProperty::setPropertyName(const QString& text)
{
    if (text == name)
        return;
    name = text;
    changed();
}

void QtProperty::setToolTip(const QString& text)
{
    if (text == tip)
        return;
    tip = text;
    changed();
}

void QtProperty::setEnabled(bool enable)
{
    if (enable == enabled)
        return;
    enabled = enable;
    changed();
}

void QtProperty::addSubProperty(QtProperty* property)
{
    insertSubProperty(property, children.isEmpty() ? nullptr : children.last());
}

void QtProperty::insertSubProperty(QtProperty* property, QtProperty* after)
{
    if (!property || property == this || children.contains(property))
        return;
    // A null or foreign `after` gives -1, so the insertion lands at 0; after the child at 1 it
    // lands at 2.
    const int index = children.indexOf(after);
    children.insert(index + 1, property);
    property->parents.append(this);
    if (manager)
        emit manager->propertyInserted(property, this, index >= 0 ? after : nullptr);
}

void QtProperty::removeSubProperty(QtProperty* property)
{
    if (children.removeAll(property) == 0)
        return;
    property->parents.removeAll(this);
    if (manager)
        emit manager->propertyRemoved(property, this);
}
