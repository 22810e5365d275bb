/*
 * Gives tests control over things outside the code under test: Qt's log output, the settings
 * location, temporary folders, Python subprocesses and modal dialogs. Log capture runs through one
 * handler function and a file-wide list behind a mutex, so two catchers must not be alive at once.
 * Dialogs are driven by timers that fire inside the dialog's own event loop while the opening call
 * is still blocked.
 */
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {
// Null while no catcher lives, and read or changed under the mutex below.
std::vector<CaughtMessage>* caughtMessages = nullptr;
QMutex caughtMutex;
QtMessageHandler handlerBeforeCatcher = nullptr;

void catchMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QtMessageHandler passOn = nullptr;
    {
        QMutexLocker lock(&caughtMutex);
        if (caughtMessages)
            caughtMessages->push_back(
                { type, QString::fromLatin1(context.category ? context.category : ""), text });
        // The test main fails a test on this warning; catching it must not hide it.
        if (text.contains(QLatin1String("QMetaObject::connectSlotsByName")))
            passOn = handlerBeforeCatcher;
    }
    // Called after the lock is released: the mutex is not recursive, so a handler that logs a
    // message itself would otherwise deadlock here.
    if (passOn)
        passOn(type, context, text);
}
} // namespace

MessageCatcher::MessageCatcher()
{
    // Held across the installation, so a message from another thread waits until the list and the
    // earlier handler are both in place.
    QMutexLocker lock(&caughtMutex);
    caughtMessages = new std::vector<CaughtMessage>;
    previous = qInstallMessageHandler(catchMessage);
    handlerBeforeCatcher = previous;
}

MessageCatcher::~MessageCatcher()
{
    // The handler goes back before the list is deleted. A thread already inside catchMessage waits
    // for the lock or finishes first, and then finds a null list instead of a freed one.
    qInstallMessageHandler(previous);
    QMutexLocker lock(&caughtMutex);
    delete caughtMessages;
    caughtMessages = nullptr;
    handlerBeforeCatcher = nullptr;
}

QStringList MessageCatcher::messages() const
{
    QMutexLocker lock(&caughtMutex);
    QStringList texts;
    for (const CaughtMessage& m : *caughtMessages)
        texts.append(m.text);
    return texts;
}

std::vector<CaughtMessage> MessageCatcher::caught() const
{
    QMutexLocker lock(&caughtMutex);
    return *caughtMessages;
}

bool MessageCatcher::contains(const QString& fragment) const
{
    return count(fragment) > 0;
}

bool MessageCatcher::contains(const char* category, const QString& fragment) const
{
    QMutexLocker lock(&caughtMutex);
    for (const CaughtMessage& m : *caughtMessages)
        if (m.category == QLatin1String(category) && m.text.contains(fragment))
            return true;
    return false;
}

int MessageCatcher::count(const QString& fragment) const
{
    QMutexLocker lock(&caughtMutex);
    int n = 0;
    for (const CaughtMessage& m : *caughtMessages)
        if (m.text.contains(fragment))
            ++n;
    return n;
}

void MessageCatcher::clear()
{
    QMutexLocker lock(&caughtMutex);
    caughtMessages->clear();
}

const char* const kTestDatabaseKey = "(2468013579)";

void isolateSettings(const QString& folder, const QString& key)
{
    // Format and path come before the default-constructed QSettings below, because they affect
    // just the objects created afterwards.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder + QStringLiteral("/settings"));
    QSettings().setValue(QStringLiteral("databaseKey"), key);
}

QString makeTempDir()
{
    QTemporaryDir dir;
    // Without this the folder would vanish when the local object is destroyed on return.
    dir.setAutoRemove(false);
    return dir.path();
}

QString pythonProgram()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    if (QFileInfo(system).isExecutable())
        return system;
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The exit code pointer must not be null, as it is written before anything else. The error text is
// left alone on the early returns.
QString runPython(const QString& script, const QStringList& args, int* exitCode, QString* errors)
{
    *exitCode = -1;
    const QString python = pythonProgram();
    if (python.isEmpty())
        return QString();
    QProcess process;
    process.start(python, QStringList { QStringLiteral("-c"), script } + args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        return QString();
    }
    *exitCode = process.exitCode();
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool withModalDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& act,
    const std::function<bool(QDialog&)>& wanted)
{
    // An exit asked for outside any event loop (an unattended run's end) would end the dialog's loop at
    // once; an application loop clears it.
    if (QThread::currentThread()->loopLevel() == 0) {
        // The quit is queued before the loop starts, so the loop runs, handles it and returns
        // instead of blocking.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QApplication::exec();
    }
    bool ran = false;
    QTimer poll;
    // Captures locals by reference, which holds because open() blocks in this frame while the
    // dialog is up.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (ran || !dialog || (wanted && !wanted(*dialog)))
            return;
        // Typing goes to the focus widget, which only the active window has; under load the dialog can
        // be shown before it is activated.
        if (QApplication::activeWindow() != dialog) {
            QApplication::setActiveWindow(dialog);
            return;
        }
        // Set before act runs: act may spin an event loop of its own, and another tick would
        // otherwise hand the dialog over twice.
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
    open();
    // A single-shot timer goes inactive once it fires, so an active guard means open returned
    // within the ten seconds.
    EXPECT_TRUE(guard.isActive()) << "the dialog did not close";
    return ran;
}

QWidget* formField(QDialog& dialog, const QString& label)
{
    // Searches the first form layout found, not all of them.
    auto* form = dialog.findChild<QFormLayout*>();
    if (!form)
        return nullptr;
    for (int row = 0; row < form->rowCount(); ++row) {
        // An empty cell gives a null item, hence the checks on both the label and the field.
        QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
        QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
        auto* text = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
        if (text && text->text() == label && fieldItem)
            return fieldItem->widget();
    }
    return nullptr;
}
