#include "tests/common/TestUtil.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace {

// A form whose on_missing_clicked() slot is connected by name, as setupUi does, with or without the
// button it names.
class FormWithSlotByName : public QWidget
{
    Q_OBJECT

public:
    explicit FormWithSlotByName(bool withButton)
    {
        if (withButton)
            (new QPushButton(QStringLiteral("Missing"), this))->setObjectName(QStringLiteral("missing"));
        QMetaObject::connectSlotsByName(this);
    }

    int clicks = 0;

private slots:
    void on_missing_clicked() { ++clicks; }
};

} // namespace

TEST(SlotsByNameWarning, ASlotWhoseWidgetIsGoneFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            FormWithSlotByName form(false);
            form.show();
        },
        "QMetaObject::connectSlotsByName: No matching signal for on_missing_clicked()");
}

TEST(SlotsByNameWarning, ATestCatchingTheMessagesIsFailedToo)
{
    EXPECT_NONFATAL_FAILURE(
        {
            const MessageCatcher messages;
            FormWithSlotByName form(false);
            form.show();
        },
        "No matching signal for on_missing_clicked()");
}

TEST(SlotsByNameWarning, ASlotThatFindsItsWidgetIsConnectedAndQuiet)
{
    FormWithSlotByName form(true);
    form.show();
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("missing")), Qt::LeftButton);
    EXPECT_EQ(form.clicks, 1);
}

#include "test_SlotsByNameWarning.moc"
