/*
 * Tests the property browser at two levels: managers and properties on their own, and a shown
 * browser edited with simulated mouse and keyboard input. In the second case the fixture fills one
 * group, and the factory bound to the value manager supplies the editors. A typed value travels
 * from the focused editor through the manager into the property, and from there into the text of
 * the tree's second column. The editing tests depend on keyboard focus, so the browser has to be
 * the active window before they start.
 */
#include "PropertyTreeTestUtil.h"
#include "platform/propertybrowser/QtGroupPropertyManager.h"
#include "platform/propertybrowser/QtProperty.h"
#include "platform/propertybrowser/QtTreePropertyBrowser.h"
#include "platform/propertybrowser/QtVariantEditorFactory.h"
#include "platform/propertybrowser/QtVariantProperty.h"
#include "platform/propertybrowser/QtVariantPropertyManager.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointF>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace {

// A shown browser with one group of every editable kind, values edited in place.
class EditedPropertyTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The browser takes editors for this manager's properties from the factory; the group's
        // manager gets none, as a group has no value to edit.
        browser.setFactoryForManager(&values, &factory);
        group = groups.addProperty(QStringLiteral("Settings"));
        browser.addProperty(group);
        number = add(QVariant::Double, "Exposure Compensation");
        number->setAttribute(QStringLiteral("minimum"), -10.0);
        number->setAttribute(QStringLiteral("maximum"), 10.0);
        number->setAttribute(QStringLiteral("singleStep"), 0.1);
        shutter = add(QVariant::Double, "Shutter Speed");
        shutter->setAttribute(QStringLiteral("minimum"), 0.001);
        shutter->setAttribute(QStringLiteral("maximum"), 1.0);
        shutter->setAttribute(QStringLiteral("singleStep"), 0.001);
        // Two decimals would not be enough: the 0.0205 typed in a later test would be rounded to
        // 0.02.
        shutter->setAttribute(QStringLiteral("decimals"), 6);
        shutter->setValue(0.01);
        count = add(QVariant::Int, "White Balance");
        count->setAttribute(QStringLiteral("minimum"), 0);
        count->setAttribute(QStringLiteral("maximum"), 100);
        list = add(QtVariantPropertyManager::enumTypeId(), "Exposure Mode");
        // The names come before the value, because an index outside the list is ignored.
        list->setAttribute(QStringLiteral("enumNames"), QStringList { "ExposureAuto", "ExposureManual" });
        list->setValue(0);
        flag = add(QVariant::Bool, "Mirrored");
        point = add(QVariant::PointF, "Metering Spot");
        point->setValue(QPointF(0.5, 0.5));
        // The size hint is taken after all rows have been added, so it can take them into account.
        browser.resize(browser.sizeHint());
        browser.show();
        // A fatal failure in SetUp keeps the test body from running, so no test types into a
        // window without focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    }

    // The group is already in the browser, so each call adds a row to a live tree. The type must
    // be one the manager supports: addProperty returns null for others, such as QVariant::String,
    // and the pointer is used unchecked.
    QtVariantProperty* add(int type, const char* name)
    {
        QtVariantProperty* p = values.addProperty(type, QString::fromLatin1(name));
        group->addSubProperty(p);
        return p;
    }

    // Members are destroyed in reverse order, so the browser goes first, then the factory, and the
    // managers last. Moving the browser above them would let it outlive the properties it shows.
    QtGroupPropertyManager groups;
    QtVariantPropertyManager values;
    QtVariantEditorFactory factory;
    QtTreePropertyBrowser browser;
    // Set anew in SetUp for each test. A test that deletes one of these properties must not use
    // its pointer afterwards.
    QtProperty* group = nullptr;
    QtVariantProperty* number = nullptr;
    QtVariantProperty* shutter = nullptr;
    QtVariantProperty* count = nullptr;
    QtVariantProperty* list = nullptr;
    QtVariantProperty* flag = nullptr;
    QtVariantProperty* point = nullptr;
};

} // namespace

TEST(QtVariantPropertyManager, SignalsOnlyRealChangesOfValueToolTipAndEnabledState)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* p = manager.addProperty(QVariant::Double, QStringLiteral("Contrast"));
    p->setPropertyId(QStringLiteral("QCameraImageProcessing::contrast"));
    // The spies start after the id has been set, so only the calls below are counted.
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);

    p->setValue(0.5);
    p->setValue(0.5);
    p->setToolTip(QStringLiteral("tip"));
    p->setToolTip(QStringLiteral("tip"));
    p->setEnabled(true); // already enabled
    p->setEnabled(false);
    // One each for the first value, the first tool tip and the switch to disabled; the three calls
    // that repeat the current state are silent. Only the value counts for the second spy.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(values.count(), 1);

    // The lookup goes by property id, not by the name "Contrast" given on creation.
    EXPECT_EQ(manager.qtProperty(QStringLiteral("QCameraImageProcessing::contrast")), p);
    EXPECT_EQ(manager.qtProperty(QStringLiteral("nothing")), nullptr);
    delete p;
    // Deleting the property also takes its id out of the manager, so the lookup cannot return a
    // dangling pointer.
    EXPECT_EQ(manager.qtProperty(QStringLiteral("QCameraImageProcessing::contrast")), nullptr);
}

TEST(QtVariantPropertyManager, RangesClampAndListsAllowNoSelection)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* d = manager.addProperty(QVariant::Double);
    d->setAttribute(QStringLiteral("minimum"), -1.0);
    d->setAttribute(QStringLiteral("maximum"), 1.0);
    d->setValue(3.0);
    EXPECT_EQ(d->value().toDouble(), 1.0);
    // Narrowing the range also corrects the value already stored: 1.0 becomes 0.5 without a call
    // to setValue.
    d->setAttribute(QStringLiteral("maximum"), 0.5);
    EXPECT_EQ(d->value().toDouble(), 0.5);

    QtVariantProperty* e = manager.addProperty(QtVariantPropertyManager::enumTypeId());
    // An enum property holds the index of the chosen name, not the name itself.
    EXPECT_EQ(e->valueType(), int(QVariant::Int));
    e->setAttribute(QStringLiteral("enumNames"), QStringList { "a", "b", "c" });
    e->setValue(2);
    e->setValue(5); // outside the list: ignored
    EXPECT_EQ(e->value().toInt(), 2);
    // Unlike 5, −1 is accepted although it is no index of the list: it stands for no selection.
    e->setValue(-1);
    EXPECT_EQ(e->value().toInt(), -1);
    e->setValue(1);
    // Index 1 does not exist in a list of one name, so the selection is dropped and not moved to
    // the nearest entry.
    e->setAttribute(QStringLiteral("enumNames"), QStringList { "x" });
    EXPECT_EQ(e->value().toInt(), -1);

    EXPECT_EQ(manager.addProperty(QVariant::String), nullptr);
    QtVariantProperty* point = manager.addProperty(QVariant::PointF);
    point->setValue(QPointF(0.25, 0.75));
    EXPECT_EQ(manager.value(point).toPointF(), QPointF(0.25, 0.75));
}

TEST(QtTreePropertyBrowser, KeepsTopLevelOrderAndSubPropertyPlaces)
{
    QtGroupPropertyManager groups;
    QtVariantPropertyManager values;
    QtTreePropertyBrowser browser;
    QtProperty* a = groups.addProperty(QStringLiteral("A"));
    QtProperty* b = groups.addProperty(QStringLiteral("B"));
    // A null predecessor means the front, so inserting B and then A yields the order A, B.
    browser.insertProperty(b, nullptr);
    browser.insertProperty(a, nullptr);
    EXPECT_EQ(browser.properties(), (QList<QtProperty*> { a, b }));

    QtVariantProperty* first = values.addProperty(QVariant::Int, QStringLiteral("first"));
    QtVariantProperty* last = values.addProperty(QVariant::Int, QStringLiteral("last"));
    QtVariantProperty* middle = values.addProperty(QVariant::Int, QStringLiteral("middle"));
    a->addSubProperty(first);
    a->addSubProperty(last);
    // The second argument is the property to insert after, which puts this one between the two
    // appended before.
    a->insertSubProperty(middle, first);
    EXPECT_EQ(a->subProperties(), (QList<QtProperty*> { first, middle, last }));
    a->removeSubProperty(middle);
    EXPECT_EQ(a->subProperties(), (QList<QtProperty*> { first, last }));
    // Deleting a property takes it out of its parent's list too, with no removeSubProperty call.
    delete last;
    EXPECT_EQ(a->subProperties(), QList<QtProperty*> { first });
}

TEST_F(EditedPropertyTree, EveryRowIsShownWithItsFullName)
{
    QTreeWidgetItem* settings = propertyRow(&browser, QStringLiteral("Settings"));
    ASSERT_NE(settings, nullptr);
    // Sub-properties added after the group was shown are rows too, the last one included.
    EXPECT_EQ(settings->childCount(), group->subProperties().size());
    // The text drops trailing zeros: six decimals are set, yet it reads 0.01 and not 0.010000.
    EXPECT_EQ(propertyRow(&browser, QStringLiteral("Shutter Speed"))->text(1), QStringLiteral("0.01"));
    EXPECT_EQ(
        propertyRow(&browser, QStringLiteral("Exposure Mode"))->text(1), QStringLiteral("ExposureAuto"));
    QString clipped;
    EXPECT_TRUE(propertyNamesFit(&browser, &clipped)) << clipped.toStdString();

    // Removing and deleting are two ways for a row to go. The group's own row stays valid through
    // both, and its six children become four.
    group->removeSubProperty(count);
    EXPECT_EQ(propertyRow(&browser, QStringLiteral("White Balance")), nullptr);
    delete point;
    EXPECT_EQ(propertyRow(&browser, QStringLiteral("Metering Spot")), nullptr);
    EXPECT_EQ(settings->childCount(), 4);
}

TEST_F(EditedPropertyTree, TypedNumbersAreWrittenThroughTheManager)
{
    QSignalSpy changed(&values, &QtVariantPropertyManager::valueChanged);
    clickPropertyValue(&browser, QStringLiteral("Exposure Compensation"));
    auto* box = focusedEditor<QDoubleSpinBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->minimum(), -10.0);
    EXPECT_EQ(box->maximum(), 10.0);
    EXPECT_EQ(box->singleStep(), 0.1);
    typeIntoEditor(QStringLiteral("-2.5"));
    EXPECT_EQ(number->value().toDouble(), -2.5);
    // Four characters were typed but one change is signalled: the value is written when the entry
    // is committed, not on each key.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(
        propertyRow(&browser, QStringLiteral("Exposure Compensation"))->text(1), QStringLiteral("-2.5"));

    clickPropertyValue(&browser, QStringLiteral("Shutter Speed"));
    // Every click opens another editor, so the pointer is fetched again and the previous one is
    // not used any more.
    box = focusedEditor<QDoubleSpinBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->decimals(), 6);
    EXPECT_EQ(box->value(), 0.01);
    typeIntoEditor(QStringLiteral("0.0205"));
    EXPECT_EQ(shutter->value().toDouble(), 0.0205);

    clickPropertyValue(&browser, QStringLiteral("White Balance"));
    ASSERT_NE(focusedEditor<QSpinBox>(), nullptr);
    typeIntoEditor(QStringLiteral("42"));
    EXPECT_EQ(count->value().toInt(), 42);
}

TEST_F(EditedPropertyTree, SpinBoxesKeepTypedValuesInTheRange)
{
    // Below a positive minimum: corrected to the minimum when committed.
    clickPropertyValue(&browser, QStringLiteral("Shutter Speed"));
    ASSERT_NE(focusedEditor<QDoubleSpinBox>(), nullptr);
    typeIntoEditor(QStringLiteral("0"));
    EXPECT_EQ(shutter->value().toDouble(), 0.001);

    // A digit that would leave the range is refused; stepping stops at the maximum.
    clickPropertyValue(&browser, QStringLiteral("White Balance"));
    auto* box = focusedEditor<QSpinBox>();
    ASSERT_NE(box, nullptr);
    // The keys 2 and 5 are taken, giving 25; the 0 would make it 250, above the maximum of 100,
    // and is refused.
    typeIntoEditor(QStringLiteral("250"));
    EXPECT_EQ(count->value().toInt(), 25);
    clickPropertyValue(&browser, QStringLiteral("White Balance"));
    box = focusedEditor<QSpinBox>();
    ASSERT_NE(box, nullptr);
    typeIntoEditor(QStringLiteral("99"));
    clickPropertyValue(&browser, QStringLiteral("White Balance"));
    ASSERT_NE(focusedEditor<QSpinBox>(), nullptr);
    // From 99 the first step reaches 100 and the second stays there without wrapping round to 0.
    // Steps are written at once, so the value can be read without committing the entry.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(count->value().toInt(), 100);
}

TEST_F(EditedPropertyTree, ListsBooleansAndPointsAreEditedInPlace)
{
    QSignalSpy changed(&values, &QtAbstractPropertyManager::propertyChanged);
    clickPropertyValue(&browser, QStringLiteral("Exposure Mode"));
    auto* combo = focusedEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("ExposureManual"));
    // One key press moves from index 0 to 1 and is written straight away, with a single change
    // signal.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(list->value().toInt(), 1);
    EXPECT_EQ(changed.count(), 1);

    clickPropertyValue(&browser, QStringLiteral("Mirrored"));
    auto* check = focusedEditor<QCheckBox>();
    ASSERT_NE(check, nullptr);
    // The click goes near the left edge, where the box itself is drawn; the middle of a wide check
    // box without text may not react.
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(6, check->height() / 2));
    EXPECT_TRUE(flag->value().toBool());
    EXPECT_EQ(propertyRow(&browser, QStringLiteral("Mirrored"))->checkState(1), Qt::Checked);

    clickPropertyValue(&browser, QStringLiteral("Metering Spot"));
    // The first spin box to get the focus edits x, so y keeps its 0.5 from the fixture.
    auto* x = focusedEditor<QDoubleSpinBox>();
    ASSERT_NE(x, nullptr);
    typeIntoEditor(QStringLiteral("0.25"));
    EXPECT_EQ(point->value().toPointF(), QPointF(0.25, 0.5));

    // A value set elsewhere while the editor is open shows in it; a disabled row opens no editor.
    clickPropertyValue(&browser, QStringLiteral("Exposure Mode"));
    combo = focusedEditor<QComboBox>();
    ASSERT_NE(combo, nullptr);
    // The change comes from the property, not from the open editor, which has to follow it while
    // it keeps the focus.
    list->setValue(0);
    EXPECT_EQ(combo->currentIndex(), 0);
    number->setEnabled(false);
    clickPropertyValue(&browser, QStringLiteral("Exposure Compensation"));
    EXPECT_EQ(focusedEditor<QDoubleSpinBox>(), nullptr);
}
