#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtMessageHandler>

#include <functional>
#include <vector>

class QDialog;
class QWidget;

// One Qt message as it was emitted.
struct CaughtMessage
{
    QtMsgType type;
    QString category;
    QString text;
};

// Collects the Qt messages emitted while it lives, so tests can check the exact texts a
// component logs and through which category. Emitters on other threads are serialised.
class MessageCatcher
{
public:
    MessageCatcher();
    ~MessageCatcher();
    MessageCatcher(const MessageCatcher&) = delete;
    MessageCatcher& operator=(const MessageCatcher&) = delete;

    // The texts, in order.
    QStringList messages() const;
    std::vector<CaughtMessage> caught() const;
    bool contains(const QString& fragment) const;
    // Whether a message of the category (e.g. "sorel.database") contains the fragment.
    bool contains(const char* category, const QString& fragment) const;
    // How many messages contain the fragment: one failure should say so once.
    int count(const QString& fragment) const;
    void clear();

private:
    QtMessageHandler previous;
};

// A fresh folder below the system's temporary folder; it stays until the caller removes it.
QString makeTempDir();

// The database key the tests write unless they need another one.
extern const char* const kTestDatabaseKey;

// Keeps the settings of the test run (with the database key) in `folder`, never in the user's.
void isolateSettings(const QString& folder, const QString& key = QString::fromLatin1(kTestDatabaseKey));

// The system's Python 3 (/usr/bin/python3, which has the Debian python3-* packages the checks import);
// the first python3 on PATH may be another installation without them. Empty when none exists.
QString pythonProgram();

// Runs a Python 3 script with arguments and returns what it printed on standard output; the exit code
// goes to `exitCode` (-1 when python3 is missing or did not finish within 60 s) and standard error to
// `errors`.
QString runPython(const QString& script, const QStringList& args, int* exitCode, QString* errors = nullptr);

// Calls `open` and hands the dialog it opens to `act` once that is the active modal window; a dialog
// still open after ten seconds is cancelled, so that a fault cannot hang the run. Whether `act` ran is
// returned. With `wanted`, only a dialog it accepts is handed over (progress dialogs may come first).
bool withModalDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& act,
    const std::function<bool(QDialog&)>& wanted = {});

// The field of the dialog's form row whose label reads `label`; null when there is none.
QWidget* formField(QDialog& dialog, const QString& label);

// The widget of a designer form (or any child) with that object name and type, as a user's click would
// find it; a test failure, and null, when there is none.
template <typename T> T* formChild(const QObject& root, const char* name)
{
    T* child = root.findChild<T*>(QLatin1String(name));
    if (!child)
        ADD_FAILURE() << "no " << T::staticMetaObject.className() << " named " << name;
    return child;
}
