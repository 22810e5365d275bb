/*
 * Polls every 20 ms for a visible progress dialog under the owner, notes its title and modality,
 * and clicks its button. It works from a timer, so it acts while the code that opened the dialog
 * is still busy, provided that code processes events.
 */
#pragma once

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

// While it lives, presses Cancel on the first busy dialog of `owner` that shows, and keeps what that
// dialog looked like.
class BusyDialogCancel
{
public:
    explicit BusyDialogCancel(QWidget* owner)
    {
        QObject::connect(&poll, &QTimer::timeout, [this, owner] {
            for (QProgressDialog* busy : owner->findChildren<QProgressDialog*>()) {
                if (!busy->isVisible() || seen)
                    continue;
                // Set before the click, so a poll that runs during the click does not press again.
                seen = true;
                title = busy->windowTitle();
                modality = busy->windowModality();
                QPushButton* cancel = busy->findChild<QPushButton*>();
                if (!cancel) {
                    ADD_FAILURE() << "the busy dialog has no Cancel button";
                    continue;
                }
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        poll.start(20);
    }
    void stop() { poll.stop(); }

    bool seen = false;
    QString title;
    Qt::WindowModality modality = Qt::NonModal;

private:
    QTimer poll;
};
