#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs `trigger` and hands the dialog it opens to `act` once that is the active modal window; a
// dialog still open after ten seconds is cancelled, so that a fault cannot hang the run. Whether
// `act` ran is returned.
inline bool withModalDialog(const std::function<void()>& trigger, const std::function<void(QDialog&)>& act)
{
    bool ran = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (ran || !dialog)
            return;
        // Typing goes to the focus widget, which only the active window has; under load the
        // dialog can be shown before it is activated.
        if (QApplication::activeWindow() != dialog) {
            QApplication::setActiveWindow(dialog);
            return;
        }
        ran = true;
        poll.stop();
        act(*dialog);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    poll.start(10);
    guard.start(10000);
    trigger();
    EXPECT_TRUE(guard.isActive()) << "the dialog did not close";
    return ran;
}
