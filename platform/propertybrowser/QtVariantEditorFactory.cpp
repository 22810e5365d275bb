/*
 * Creates editors and keeps each in step with its property, in both directions. A user's change
 * reaches write through the editor's own signal and goes on to the manager; the manager's signals
 * come back through showValue and showAttributes, which update the open editors of that property
 * with their signals blocked, so the update does not start another write. The map editedProperty
 * ties the two ends together: createEditor enters the pair before the first fill, the editor's
 * destruction removes it, and the property's destruction leaves the editor mapped to null.
 */
#include "QtVariantEditorFactory.h"

#include "QtProperty.h"
#include "QtVariantPropertyManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointF>
#include <QSignalBlocker>
#include <QSpinBox>

#include <limits>

namespace {

// Null for a null property and for one whose manager is of another class, so callers test one
// result for both.
QtVariantPropertyManager* variantManagerOf(const QtProperty* property)
{
    return property ? qobject_cast<QtVariantPropertyManager*>(property->propertyManager()) : nullptr;
}

// The property must belong to a variant manager, which is not checked here; createEditor and
// showAttributes test it first. An attribute that was never set comes back invalid, and the
// callers then use their defaults.
QVariant propertyAttribute(const QtProperty* property, const char* name)
{
    return variantManagerOf(property)->attributeValue(property, QString::fromLatin1(name));
}

// Decimals before the range and the step: the spin box rounds both to its decimals.
void applyDoubleAttributes(QDoubleSpinBox* box, const QtProperty* property)
{
    const QVariant decimals = propertyAttribute(property, "decimals");
    const QVariant minimum = propertyAttribute(property, "minimum");
    const QVariant maximum = propertyAttribute(property, "maximum");
    const QVariant step = propertyAttribute(property, "singleStep");
    // With only "maximum" set to 10, the box gets 2 decimals, a range from the lowest double to 10
    // and a step of 1.
    box->setDecimals(decimals.isValid() ? decimals.toInt() : 2);
    // lowest() and not min(), which for a double is the smallest positive number and would shut
    // out zero and all negatives. Both bounds are set even without attributes, because a new spin
    // box has a narrow range of its own that would cut larger values.
    box->setRange(minimum.isValid() ? minimum.toDouble() : std::numeric_limits<double>::lowest(),
        maximum.isValid() ? maximum.toDouble() : std::numeric_limits<double>::max());
    box->setSingleStep(step.isValid() ? step.toDouble() : 1.0);
}

void applyIntAttributes(QSpinBox* box, const QtProperty* property)
{
    const QVariant minimum = propertyAttribute(property, "minimum");
    const QVariant maximum = propertyAttribute(property, "maximum");
    const QVariant step = propertyAttribute(property, "singleStep");
    box->setRange(minimum.isValid() ? minimum.toInt() : std::numeric_limits<int>::lowest(),
        maximum.isValid() ? maximum.toInt() : std::numeric_limits<int>::max());
    box->setSingleStep(step.isValid() ? step.toInt() : 1);
}

// A value is written when the user commits it (Return, leaving the box, a step), not at every key,
// so a half-typed number never reaches the property; a typed number outside the range is corrected
// to the nearest bound. Numbers read and show as the tree writes them, in the C locale.
template <typename Box> Box* numberBox(QWidget* parent)
{
    auto* box = new Box(parent);
    box->setLocale(QLocale::c());
    box->setKeyboardTracking(false);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    box->setFrame(false);
    return box;
}

// The point editor: a row of the x and the y spin box.
class PropertyPointEditor : public QWidget
{
public:
    // Focus given to the editor goes to the x box, and the filled background keeps the row beneath
    // from showing through. The class has no Q_OBJECT macro, so the code below recognises it with
    // dynamic_cast and not qobject_cast.
    explicit PropertyPointEditor(QWidget* parent)
        : QWidget(parent)
        , x(numberBox<QDoubleSpinBox>(this))
        , y(numberBox<QDoubleSpinBox>(this))
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        layout->addWidget(x);
        layout->addWidget(y);
        setFocusProxy(x);
        setAutoFillBackground(true);
    }
    QPointF value() const { return { x->value(), y->value() }; }

    // Both boxes are children of this widget, which deletes them. They are public because the
    // factory connects, blocks and fills them one by one.
    QDoubleSpinBox* x;
    QDoubleSpinBox* y;
};

// Turns typed but uncommitted text into the box's value; with keyboard tracking off, value() may
// still be the old number. findChildren reaches the two boxes of a point editor but leaves out the
// editor itself, so a plain spin box needs the second test.
void interpretTyped(QWidget* editor)
{
    for (QAbstractSpinBox* box : editor->findChildren<QAbstractSpinBox*>())
        box->interpretText();
    if (auto* box = qobject_cast<QAbstractSpinBox*>(editor))
        box->interpretText();
}

} // namespace

QtVariantEditorFactory::QtVariantEditorFactory(QObject* parent)
    : QObject(parent)
{
}

// The connections made in createEditor have the factory as their receiver and end with it. Editors
// belong to the parent they were given and are not deleted here.
QtVariantEditorFactory::~QtVariantEditorFactory() = default;

// Builds the widget for the property's type and connects its change signal to write, then
// registers it and fills it through showAttributes. The caller's `parent` owns the result.
QWidget* QtVariantEditorFactory::createEditor(QtProperty* property, QWidget* parent)
{
    QtVariantPropertyManager* manager = variantManagerOf(property);
    if (!manager)
        return nullptr;
    const int type = manager->propertyType(property);

    QWidget* editor = nullptr;
    if (type == QVariant::Double) {
        auto* box = numberBox<QDoubleSpinBox>(parent);
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, box](double value) { write(box, value); });
        editor = box;
    } else if (type == QVariant::Int) {
        auto* box = numberBox<QSpinBox>(parent);
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this,
            [this, box](int value) { write(box, value); });
        editor = box;
    } else if (type == QtVariantPropertyManager::enumTypeId()) {
        // The list stays empty here; showAttributes adds the names and selects the current one.
        auto* box = new QComboBox(parent);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, box](int index) { write(box, index); });
        editor = box;
    } else if (type == QVariant::Bool) {
        auto* box = new QCheckBox(parent);
        box->setAutoFillBackground(true);
        connect(box, &QCheckBox::toggled, this, [this, box](bool checked) { write(box, checked); });
        editor = box;
    } else if (type == QVariant::PointF) {
        auto* point = new PropertyPointEditor(parent);
        // A change of either coordinate writes the whole point, since the property holds both as
        // one value.
        auto writePoint = [this, point] { write(point, point->value()); };
        connect(point->x, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, writePoint);
        connect(point->y, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, writePoint);
        editor = point;
    } else {
        return nullptr;
    }

    // Must come before showAttributes below, which finds the editors to fill through this map.
    editedProperty.insert(editor, property);
    // The pointer serves only as a key here, as the widget is already being destroyed. Without the
    // removal, showValue would touch a deleted widget.
    connect(editor, &QObject::destroyed, this, [this, editor] { editedProperty.remove(editor); });
    // Many editors can share one manager. The unique connection keeps one link for each signal,
    // where a plain one would run showValue once more per change for every editor ever made.
    connect(manager, &QtVariantPropertyManager::valueChanged, this, &QtVariantEditorFactory::showValue,
        Qt::UniqueConnection);
    connect(manager, &QtVariantPropertyManager::attributeChanged, this,
        &QtVariantEditorFactory::showAttributes, Qt::UniqueConnection);
    connect(manager, &QtAbstractPropertyManager::propertyDestroyed, this,
        &QtVariantEditorFactory::forgetProperty, Qt::UniqueConnection);
    showAttributes(property);
    return editor;
}

// Does nothing for an unknown editor or one whose property is gone. Interpreting the text may
// already write through valueChanged; the write that follows then brings the same value, which the
// property ignores.
void QtVariantEditorFactory::commitEditor(QWidget* editor)
{
    if (!editedProperty.value(editor))
        return;
    interpretTyped(editor);
    if (auto* box = qobject_cast<QDoubleSpinBox*>(editor))
        write(editor, box->value());
    else if (auto* box = qobject_cast<QSpinBox*>(editor))
        write(editor, box->value());
    else if (auto* box = qobject_cast<QComboBox*>(editor))
        write(editor, box->currentIndex());
    else if (auto* box = qobject_cast<QCheckBox*>(editor))
        write(editor, box->isChecked());
    else if (auto* point = dynamic_cast<PropertyPointEditor*>(editor))
        write(editor, point->value());
}

// The manager may adjust the value to the property's range. If the stored value changes,
// valueChanged brings the result back to the open editors, this one included.
void QtVariantEditorFactory::write(QWidget* editor, const QVariant& value)
{
    // An editor whose property was deleted while it was open writes nowhere.
    QtProperty* property = editedProperty.value(editor);
    if (QtVariantPropertyManager* manager = variantManagerOf(property))
        manager->setValue(property, value);
}

// Runs for every value change of a connected manager; a property with no open editor yields no
// keys and nothing happens. One property may have several editors open, and all of them are
// updated.
void QtVariantEditorFactory::showValue(QtProperty* property, const QVariant& value)
{
    for (QWidget* editor : editedProperty.keys(property)) {
        // Showing a value must not write it. In a box with 2 decimals 1.234 becomes 1.23, and an
        // unblocked signal would store that rounded number in the property.
        const QSignalBlocker blockEditor(editor);
        if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            box->setValue(value.toDouble());
        } else if (auto* box = qobject_cast<QSpinBox*>(editor)) {
            box->setValue(value.toInt());
        } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
            box->setCurrentIndex(value.toInt());
        } else if (auto* box = qobject_cast<QCheckBox*>(editor)) {
            box->setChecked(value.toBool());
        } else if (auto* point = dynamic_cast<PropertyPointEditor*>(editor)) {
            // Blocking the editor does not block its children. Going from (1, 2) to (3, 4), the x
            // box would otherwise write the half-updated point (3, 2).
            const QSignalBlocker blockX(point->x);
            const QSignalBlocker blockY(point->y);
            point->x->setValue(value.toPointF().x());
            point->y->setValue(value.toPointF().y());
        }
    }
}

// Applies the full set of attributes whichever one changed, then shows the value again. It serves
// both the first fill of a new editor and later attribute changes.
void QtVariantEditorFactory::showAttributes(QtProperty* property)
{
    QtVariantPropertyManager* manager = variantManagerOf(property);
    if (!manager)
        return;
    for (QWidget* editor : editedProperty.keys(property)) {
        const QSignalBlocker blockEditor(editor);
        if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            applyDoubleAttributes(box, property);
        } else if (auto* box = qobject_cast<QSpinBox*>(editor)) {
            applyIntAttributes(box, property);
        } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Clearing and refilling moves the selection to none and then to the first name; the
            // blocker keeps those indexes from being written.
            box->clear();
            box->addItems(propertyAttribute(property, "enumNames").toStringList());
        } else if (auto* point = dynamic_cast<PropertyPointEditor*>(editor)) {
            const QSignalBlocker blockX(point->x);
            const QSignalBlocker blockY(point->y);
            applyDoubleAttributes(point->x, property);
            applyDoubleAttributes(point->y, property);
        }
    }
    // Puts back what the new range or list disturbed. If the value no longer fits, the property
    // stores a corrected one after its attribute signal, and showValue runs once more.
    showValue(property, manager->value(property));
}

// The pointer is only compared, never followed. Nulling the entry keeps the open editor known but
// without a target, and a later property at the same address cannot inherit it.
void QtVariantEditorFactory::forgetProperty(QtProperty* property)
{
    for (auto it = editedProperty.begin(); it != editedProperty.end(); ++it)
        if (it.value() == property)
            it.value() = nullptr;
}
