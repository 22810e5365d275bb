#include "platform/propertybrowser/QtGroupPropertyManager.h"
#include "platform/propertybrowser/QtProperty.h"
#include "platform/propertybrowser/QtTreePropertyBrowser.h"
#include "platform/propertybrowser/QtVariantProperty.h"
#include "platform/propertybrowser/QtVariantPropertyManager.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <QSignalSpy>

TEST(QtVariantPropertyManager, SignalsOnlyRealChangesOfValueToolTipAndEnabledState)
{
    QtVariantPropertyManager manager;
    QtVariantProperty* p = manager.addProperty(QVariant::Double, QStringLiteral("Contrast"));
    p->setPropertyId(QStringLiteral("QCameraImageProcessing::contrast"));
    QSignalSpy changed(&manager, &QtAbstractPropertyManager::propertyChanged);
    QSignalSpy values(&manager, &QtVariantPropertyManager::valueChanged);

    p->setValue(0.5);
    p->setValue(0.5);
    p->setToolTip(QStringLiteral("tip"));
    p->setToolTip(QStringLiteral("tip"));
    p->setEnabled(true); // already enabled
    p->setEnabled(false);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(values.count(), 1);

    EXPECT_EQ(manager.qtProperty(QStringLiteral("QCameraImageProcessing::contrast")), p);
    EXPECT_EQ(manager.qtProperty(QStringLiteral("nothing")), nullptr);
    delete p;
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
    d->setAttribute(QStringLiteral("maximum"), 0.5);
    EXPECT_EQ(d->value().toDouble(), 0.5);

    QtVariantProperty* e = manager.addProperty(QtVariantPropertyManager::enumTypeId());
    EXPECT_EQ(e->valueType(), int(QVariant::Int));
    e->setAttribute(QStringLiteral("enumNames"), QStringList { "a", "b", "c" });
    e->setValue(2);
    e->setValue(5); // outside the list: ignored
    EXPECT_EQ(e->value().toInt(), 2);
    e->setValue(-1);
    EXPECT_EQ(e->value().toInt(), -1);
    e->setValue(1);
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
    browser.insertProperty(b, nullptr);
    browser.insertProperty(a, nullptr);
    EXPECT_EQ(browser.properties(), (QList<QtProperty*> { a, b }));

    QtVariantProperty* first = values.addProperty(QVariant::Int, QStringLiteral("first"));
    QtVariantProperty* last = values.addProperty(QVariant::Int, QStringLiteral("last"));
    QtVariantProperty* middle = values.addProperty(QVariant::Int, QStringLiteral("middle"));
    a->addSubProperty(first);
    a->addSubProperty(last);
    a->insertSubProperty(middle, first);
    EXPECT_EQ(a->subProperties(), (QList<QtProperty*> { first, middle, last }));
    a->removeSubProperty(middle);
    EXPECT_EQ(a->subProperties(), (QList<QtProperty*> { first, last }));
    delete last;
    EXPECT_EQ(a->subProperties(), QList<QtProperty*> { first });
}
