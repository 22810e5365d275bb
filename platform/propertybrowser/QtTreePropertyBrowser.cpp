#include "QtTreePropertyBrowser.h"

#include "QtAbstractPropertyManager.h"
#include "QtProperty.h"
#include "QtVariantProperty.h"
#include "QtVariantPropertyManager.h"

#include <QHeaderView>
#include <QPointF>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString valueText(const QtProperty* property)
{
    const auto* manager = qobject_cast<const QtVariantPropertyManager*>(property->propertyManager());
    if (!manager)
        return QString();
    const QVariant value = manager->value(property);
    if (manager->propertyType(property) == QtVariantPropertyManager::enumTypeId())
        return manager->attributeValue(property, QStringLiteral("enumNames"))
            .toStringList()
            .value(value.toInt());
    if (value.userType() == QMetaType::QPointF)
        return QStringLiteral("(%1, %2)").arg(value.toPointF().x()).arg(value.toPointF().y());
    return value.toString();
}

void addItems(QTreeWidgetItem* parent, const QList<QtProperty*>& properties)
{
    for (QtProperty* property : properties) {
        auto* item = new QTreeWidgetItem(parent, { property->propertyName(), valueText(property) });
        item->setToolTip(0, property->toolTip());
        item->setDisabled(!property->isEnabled());
        addItems(item, property->subProperties());
    }
}

} // namespace

QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget* parent)
    : QWidget(parent)
    , tree(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree);
    tree->setColumnCount(2);
    tree->setHeaderLabels({ tr("Property"), tr("Value") });
}

QtTreePropertyBrowser::~QtTreePropertyBrowser() = default;

void QtTreePropertyBrowser::addProperty(QtProperty* property)
{
    insertProperty(property, topLevel.isEmpty() ? nullptr : topLevel.last());
}

void QtTreePropertyBrowser::insertProperty(QtProperty* property, QtProperty* after)
{
    if (!property || topLevel.contains(property))
        return;
    topLevel.insert(topLevel.indexOf(after) + 1, property);
    watch(property);
    redraw();
}

void QtTreePropertyBrowser::removeProperty(QtProperty* property)
{
    topLevel.removeAll(property);
    redraw();
}

void QtTreePropertyBrowser::setFactoryForManager(QtAbstractPropertyManager* manager, QtVariantEditorFactory*)
{
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtTreePropertyBrowser::redraw,
        Qt::UniqueConnection);
}

void QtTreePropertyBrowser::watch(QtProperty* property)
{
    if (QtAbstractPropertyManager* manager = property->propertyManager())
        connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtTreePropertyBrowser::redraw,
            Qt::UniqueConnection);
}

void QtTreePropertyBrowser::redraw()
{
    tree->clear();
    addItems(tree->invisibleRootItem(), topLevel);
    tree->expandAll();
}
