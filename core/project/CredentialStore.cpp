/*
 * Keeps passwords in the keychain while it answers, and in a map in memory otherwise. Each
 * operation builds the same key, runs a blocking keychain job and hands its error to usable, which
 * switches later calls to the map after a failure. That switch and the map share one static
 * object; setKeychainEnabled resets the failure but keeps the map.
 */
#include "core/project/CredentialStore.h"

#include "core/project/Logging.h"

#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <qt5keychain/keychain.h>

namespace {

// Entries are stored under this text, so changing it hides passwords saved earlier.
const QString kService = QStringLiteral("Kestrelbay marker switches");

struct Fallback
{
    bool keychainEnabled = true;
    bool keychainFailed = false;
    bool warned = false;
    QMap<QString, QString> passwords;
};

Fallback& fallback()
{
    static Fallback store;
    return store;
}

QString entryKey(const QString& projectKey, const QString& kind)
{
    return kind + QLatin1Char('@') + projectKey;
}

// Runs a keychain job to its end or the time limit; its error, or OtherError on time-out.
QKeychain::Error runJob(QKeychain::Job& job)
{
    // The job lives on the caller's stack and must not delete itself.
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(CredentialStore::kKeychainWaitMs, &loop, &QEventLoop::quit);
    job.start();
    // A job that finishes inside start() has called quit before the loop runs; exec would then
    // wait out the time limit.
    if (!finished)
        loop.exec();
    return finished ? job.error() : QKeychain::OtherError;
}

void warnOnce()
{
    Fallback& f = fallback();
    if (f.warned)
        return;
    f.warned = true;
    qCWarning(lcProject).noquote()
        << "No keychain service answers: marker switch passwords will not be remembered after the "
           "program ends.";
}

// EntryNotFound counts as an answer from the service. Other errors, a time-out included, turn the
// keychain off until setKeychainEnabled is called.
bool usable(QKeychain::Error error)
{
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        return true;
    fallback().keychainFailed = true;
    warnOnce();
    return false;
}

bool keychainOn()
{
    const Fallback& f = fallback();
    return f.keychainEnabled && !f.keychainFailed;
}

} // namespace

bool CredentialStore::read(const QString& projectKey, const QString& kind, QString& password)
{
    const QString key = entryKey(projectKey, kind);
    if (keychainOn()) {
        QKeychain::ReadPasswordJob job(kService);
        job.setKey(key);
        const QKeychain::Error error = runJob(job);
        if (usable(error)) {
            if (error != QKeychain::NoError)
                return false;
            password = job.textData();
            return true;
        }
    }
    // Reached with the keychain off or just failed.
    const auto found = fallback().passwords.constFind(key);
    if (found == fallback().passwords.constEnd())
        return false;
    password = *found;
    return true;
}

void CredentialStore::write(const QString& projectKey, const QString& kind, const QString& password)
{
    const QString key = entryKey(projectKey, kind);
    if (keychainOn()) {
        QKeychain::WritePasswordJob job(kService);
        job.setKey(key);
        job.setTextData(password);
        if (usable(runJob(job)))
            return;
    }
    // Needed when the keychain was already off; after a failure just now, usable has warned and
    // this does nothing.
    warnOnce();
    fallback().passwords.insert(key, password);
}

void CredentialStore::remove(const QString& projectKey, const QString& kind)
{
    const QString key = entryKey(projectKey, kind);
    // Done in either mode, so a copy kept while the keychain was off goes too.
    fallback().passwords.remove(key);
    if (keychainOn()) {
        QKeychain::DeletePasswordJob job(kService);
        job.setKey(key);
        usable(runJob(job));
    }
}

void CredentialStore::setKeychainEnabled(bool enabled)
{
    fallback().keychainEnabled = enabled;
    fallback().keychainFailed = false;
    fallback().warned = false;
}

bool CredentialStore::keychainAvailable()
{
    return keychainOn();
}
