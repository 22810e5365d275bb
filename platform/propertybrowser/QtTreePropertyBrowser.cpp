/*
 * Shows properties and their sub-properties as rows of a two-column tree and opens editors on the
 * value column. Two maps tie rows and properties together: itemProperty gives a row's property,
 * and propertyItems gives a property's rows, of which there are several when it has several
 * parents. Signals from the watched managers add, refresh or drop rows. The delegate finds the
 * property through the first map and gets its editor from the factory set for the manager; a row's
 * text is written by refreshItem().
 */
#include "QtTreePropertyBrowser.h"

#include "QtAbstractPropertyManager.h"
#include "QtProperty.h"
#include "QtVariantEditorFactory.h"
#include "QtVariantPropertyManager.h"

#include <QHeaderView>
#include <QLocale>
#include <QMouseEvent>
#include <QPointF>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

constexpr int kPropertyNameColumn = 0;
constexpr int kPropertyValueColumn = 1;

// Gives the text of the value column. It is empty for properties of other manager types, such as
// group headers.
QString propertyValueText(const QtProperty* property)
{
    const auto* manager = qobject_cast<const QtVariantPropertyManager*>(property->propertyManager());
    if (!manager)
        return QString();
    const QVariant value = manager->value(property);
    const int type = manager->propertyType(property);
    // An enum value is an index into its names: with "Low" and "High", 1 shows "High", and an
    // index out of range shows nothing.
    if (type == QtVariantPropertyManager::enumTypeId())
        return manager->attributeValue(property, QStringLiteral("enumNames"))
            .toStringList()
            .value(value.toInt());
    // The C locale keeps the decimal point a dot whatever the user's locale. Six significant
    // digits turn 0.1234567 into 0.123457, and a point reads like "(1.5, -2)".
    const QLocale locale = QLocale::c();
    if (type == QVariant::PointF)
        return QStringLiteral("(%1, %2)")
            .arg(
                locale.toString(value.toPointF().x(), 'g', 6), locale.toString(value.toPointF().y(), 'g', 6));
    if (type == QVariant::Double)
        return locale.toString(value.toDouble(), 'g', 6);
    if (type == QVariant::Bool)
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

// Every edit of a row opens the editor of its value, whichever column was clicked.
class PropertyTreeView : public QTreeWidget
{
public:
    explicit PropertyTreeView(QWidget* parent)
        : QTreeWidget(parent)
    {
    }

    // Lets the delegate's lookup turn an index into the item that is the key of itemProperty.
    QTreeWidgetItem* itemOf(const QModelIndex& index) const { return itemFromIndex(index); }

    // Room for every full name and a value beside it: the names are never cut, so a layout gives the
    // tree at least that width.
    QSize sizeHint() const override { return withNamesAndValues(QTreeWidget::sizeHint(), 12); }
    // Two digits fewer than the preferred width, so a layout may squeeze the value column a little
    // when its contents are short.
    QSize minimumSizeHint() const override { return withNamesAndValues(QTreeWidget::minimumSizeHint(), 10); }

    using QTreeWidget::edit;

private:
    // Widens a hint, never narrows it. With names of 120, an editor frame of 30, digits of 96
    // against contents of 60, a tree frame of 1 per side and a scroll bar of 16, the width needed
    // is 120 + 126 + 2 + 16 = 264, so a hint of 256 becomes 264.
    QSize withNamesAndValues(QSize hint, int valueDigits) const
    {
        const int names = std::max(
            sizeHintForColumn(kPropertyNameColumn), header()->sectionSizeHint(kPropertyNameColumn));
        // An open editor adds its frame and buttons to the text; a combo box's are the widest.
        QStyleOptionComboBox combo;
        combo.initFrom(this);
        // Sizing a combo box around contents of zero width leaves just its frame and button.
        const int editorFrame
            = style()
                  ->sizeFromContents(QStyle::CT_ComboBox, &combo, QSize(0, fontMetrics().height()), this)
                  .width();
        const int values = editorFrame
            + std::max(sizeHintForColumn(kPropertyValueColumn),
                fontMetrics().horizontalAdvance(QString(valueDigits, QLatin1Char('0'))));
        hint.setWidth(std::max(
            hint.width(), names + values + 2 * frameWidth() + verticalScrollBar()->sizeHint().width()));
        return hint;
    }

protected:
    // A click on a row opens its editor at once, also on the current row, where the view would wait
    // for a possible double click.
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class goes first: it updates the current row and may itself open the editor,
        // which the state check below then leaves alone.
        QTreeWidget::mousePressEvent(event);
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && event->button() == Qt::LeftButton && state() != EditingState)
            edit(index, CurrentChanged, nullptr);
    }

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        // The delegate refuses to make an editor for another column, so a click on a name must be
        // redirected here.
        return QTreeWidget::edit(index.sibling(index.row(), kPropertyValueColumn), trigger, event);
    }
};

// Editors come from the factory registered for the property's manager; they keep themselves in step
// with the property, so only the end of an edit is handed back.
class PropertyValueDelegate : public QStyledItemDelegate
{
public:
    using PropertyAt = std::function<QtProperty*(const QModelIndex&)>;
    using FactoryOf = std::function<QtVariantEditorFactory*(const QtProperty*)>;

    PropertyValueDelegate(PropertyAt propertyAt, FactoryOf factoryOf, QObject* parent)
        : QStyledItemDelegate(parent)
        , propertyAt(std::move(propertyAt))
        , factoryOf(std::move(factoryOf))
    {
    }

    QWidget* createEditor(
        QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        if (index.column() != kPropertyValueColumn)
            return nullptr;
        QtProperty* property = propertyAt(index);
        // An unknown row, a disabled property or a manager without a factory yields null, and no
        // editor opens.
        QtVariantEditorFactory* factory = property && property->isEnabled() ? factoryOf(property) : nullptr;
        return factory ? factory->createEditor(property, parent) : nullptr;
    }

    // Left empty because the base version would load the item's text into the editor, which
    // already follows the property.
    void setEditorData(QWidget*, const QModelIndex&) const override { }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        // The base version is not called, so the editor's contents are not written into the item.
        // The row's text changes through refresh() when the manager signals.
        QtProperty* property = propertyAt(index);
        if (QtVariantEditorFactory* factory = property ? factoryOf(property) : nullptr)
            factory->commitEditor(editor);
    }

    // Rows tall enough for a spin box.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        // A font height of 16 gives rows of at least 24.
        hint.setHeight(std::max(hint.height(), option.fontMetrics.height() + 8));
        return hint;
    }

private:
    PropertyAt propertyAt;
    FactoryOf factoryOf;
};

} // namespace

QtTreePropertyBrowser::QtTreePropertyBrowser(QWidget* parent)
    : QWidget(parent)
    , tree(new PropertyTreeView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree);
    tree->setColumnCount(2);
    tree->setHeaderLabels({ tr("Property"), tr("Value") });
    tree->header()->setSectionResizeMode(kPropertyNameColumn, QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The CurrentChanged trigger must stay enabled: mousePressEvent() passes it to edit(), which
    // ignores triggers not set here.
    tree->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
        | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The cast holds because the constructor made the tree as a PropertyTreeView. The view does
    // not own its delegate, so the delegate gets the tree as parent and goes with it.
    auto* view = static_cast<PropertyTreeView*>(tree);
    tree->setItemDelegate(new PropertyValueDelegate(
        [this, view](const QModelIndex& index) { return itemProperty.value(view->itemOf(index)); },
        [this](const QtProperty* property) { return factoryOf(property); }, tree));
}

QtTreePropertyBrowser::~QtTreePropertyBrowser()
{
    // An editor still open is dropped when the browser goes, not written: the owner of its property
    // may be half destroyed already, and the tree loses focus only after this.
    tree->itemDelegate()->disconnect();
    // The search is recursive, so widgets nested inside a composite editor are silenced too.
    for (QWidget* editor : tree->viewport()->findChildren<QWidget*>())
        editor->blockSignals(true);
    // The managers may be deleted after this part of the object, as siblings of the tree.
    for (const QPointer<QtAbstractPropertyManager>& manager : watched)
        if (manager)
            disconnect(manager, nullptr, this, nullptr);
}

void QtTreePropertyBrowser::addProperty(QtProperty* property)
{
    insertProperty(property, topLevel.isEmpty() ? nullptr : topLevel.last());
}

void QtTreePropertyBrowser::insertProperty(QtProperty* property, QtProperty* after)
{
    if (!property || topLevel.contains(property))
        return;
    // A null or unknown `after` gives 0, the first place. With A, B, C and `after` A, the new
    // property goes to 1, between A and B.
    const int index = topLevel.indexOf(after) + 1;
    topLevel.insert(index, property);
    // The same index is used in topLevel and in the tree; removeProperty() relies on the two
    // orders matching.
    addItem(property, tree->invisibleRootItem(), index);
    contentsChanged();
}

void QtTreePropertyBrowser::removeProperty(QtProperty* property)
{
    const int index = topLevel.indexOf(property);
    if (index < 0)
        return;
    topLevel.removeAt(index);
    dropItem(tree->topLevelItem(index));
    contentsChanged();
}

// A later call for the same manager replaces its factory, and a null factory makes the manager's
// rows read-only.
void QtTreePropertyBrowser::setFactoryForManager(
    QtAbstractPropertyManager* manager, QtVariantEditorFactory* factory)
{
    if (!manager)
        return;
    factories.insert(manager, factory);
    watch(manager);
    // Rows already shown need a refresh because their editable flag depends on the factory.
    for (auto it = itemProperty.cbegin(); it != itemProperty.cend(); ++it)
        if (it.value()->propertyManager() == manager)
            refreshItem(it.key());
}

void QtTreePropertyBrowser::watch(QtAbstractPropertyManager* manager)
{
    // A second set of connections would run each slot twice per signal, adding duplicate rows on
    // insertion.
    if (!manager || watched.contains(manager))
        return;
    watched.append(manager);
    connect(manager, &QtAbstractPropertyManager::propertyChanged, this, &QtTreePropertyBrowser::refresh);
    connect(manager, &QtAbstractPropertyManager::propertyInserted, this, &QtTreePropertyBrowser::onInserted);
    connect(manager, &QtAbstractPropertyManager::propertyRemoved, this, &QtTreePropertyBrowser::onRemoved);
    connect(
        manager, &QtAbstractPropertyManager::propertyDestroyed, this, &QtTreePropertyBrowser::onDestroyed);
    // Attributes affect the display as well: new enum names change the text of an unchanged value.
    if (auto* variants = qobject_cast<QtVariantPropertyManager*>(manager))
        connect(variants, &QtVariantPropertyManager::attributeChanged, this, &QtTreePropertyBrowser::refresh);
}

// Adds a row for the property and, recursively, for its sub-properties. A property shown in
// several places gets a separate row in each.
void QtTreePropertyBrowser::addItem(QtProperty* property, QTreeWidgetItem* parent, int index)
{
    auto* item = new QTreeWidgetItem;
    parent->insertChild(index, item);
    // Must precede refreshItem(), which does nothing for a row missing from itemProperty.
    itemProperty.insert(item, property);
    propertyItems.insert(property, item);
    // Sub-properties may belong to other managers, so the manager of each added property is
    // watched.
    watch(property->propertyManager());
    refreshItem(item);
    const QList<QtProperty*> children = property->subProperties();
    for (int i = 0; i < children.size(); ++i)
        addItem(children.at(i), item, i);
    item->setExpanded(true);
}

// Deletes a row with everything below it. Children go first and from the end, since each deletion
// shortens the child list.
void QtTreePropertyBrowser::dropItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    for (int i = item->childCount() - 1; i >= 0; --i)
        dropItem(item->child(i));
    // Both maps lose the row before it is deleted, so neither keeps a dangling pointer. Removing
    // by key and value spares the property's other rows.
    propertyItems.remove(itemProperty.take(item), item);
    delete item;
}

void QtTreePropertyBrowser::refresh(QtProperty* property)
{
    for (QTreeWidgetItem* item : propertyItems.values(property))
        refreshItem(item);
}

void QtTreePropertyBrowser::refreshItem(QTreeWidgetItem* item)
{
    const QtProperty* property = itemProperty.value(item);
    if (!property)
        return;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (factoryOf(property))
        flags |= Qt::ItemIsEditable;
    item->setFlags(flags);
    // Must follow setFlags(), whose flags enable the row again.
    item->setDisabled(!property->isEnabled());
    item->setText(kPropertyNameColumn, property->propertyName());
    item->setText(kPropertyValueColumn, propertyValueText(property));
    item->setToolTip(kPropertyNameColumn, property->toolTip());
    item->setToolTip(kPropertyValueColumn, property->toolTip());
    const auto* manager = qobject_cast<const QtVariantPropertyManager*>(property->propertyManager());
    // A boolean also shows a check box. The flags omit Qt::ItemIsUserCheckable, so clicking the
    // box does not toggle it; changes go through the editor.
    if (manager && manager->propertyType(property) == QVariant::Bool)
        item->setCheckState(
            kPropertyValueColumn, manager->value(property).toBool() ? Qt::Checked : Qt::Unchecked);
}

void QtTreePropertyBrowser::onInserted(QtProperty* property, QtProperty* parent)
{
    // The parent lists the new child before the signal is sent, so its position there is the row
    // to insert at. A child no longer listed gives -1 and is skipped.
    const int index = parent ? parent->subProperties().indexOf(property) : -1;
    if (index < 0)
        return;
    for (QTreeWidgetItem* item : propertyItems.values(parent)) {
        addItem(property, item, index);
        // Opens a parent row the user had collapsed, so the new child is visible.
        item->setExpanded(true);
    }
    contentsChanged();
}

// Drops the property's rows directly under this parent; its rows at top level or under other
// parents stay.
void QtTreePropertyBrowser::onRemoved(QtProperty* property, QtProperty* parent)
{
    for (QTreeWidgetItem* item : propertyItems.values(parent))
        for (int i = item->childCount() - 1; i >= 0; --i)
            if (itemProperty.value(item->child(i)) == property)
                dropItem(item->child(i));
    contentsChanged();
}

// Called from the property's base destructor, so the pointer serves only as a key here and is not
// dereferenced.
void QtTreePropertyBrowser::onDestroyed(QtProperty* property)
{
    topLevel.removeAll(property);
    // The list is a snapshot, and dropping one row also deletes rows nested in it. The check skips
    // those already gone.
    for (QTreeWidgetItem* item : propertyItems.values(property))
        if (itemProperty.contains(item))
            dropItem(item);
    contentsChanged();
}

// Null when no factory is set for the manager. The property itself must not be null.
QtVariantEditorFactory* QtTreePropertyBrowser::factoryOf(const QtProperty* property) const
{
    return factories.value(property->propertyManager());
}

void QtTreePropertyBrowser::contentsChanged()
{
    // The tree's size hints depend on its rows, so the layout has to ask for them again.
    tree->updateGeometry();
}
