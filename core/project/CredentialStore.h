#pragma once

#include <QString>

// Device passwords kept out of project files: in the desktop's keychain, under the project key (the
// project file path) and the device kind. Where no keychain service answers, a password is kept for
// the running program only, with one warning that it will not be remembered. Never logged.
// GUI thread only: a keychain request waits in a local event loop, bounded in time.
class CredentialStore
{
public:
    static constexpr int kKeychainWaitMs = 5000;

    // False (password untouched) when nothing is stored.
    static bool read(const QString& projectKey, const QString& kind, QString& password);
    static void write(const QString& projectKey, const QString& kind, const QString& password);
    static void remove(const QString& projectKey, const QString& kind);

    // Tests and headless machines can turn the keychain off; then only the in-memory store answers.
    static void setKeychainEnabled(bool enabled);
    static bool keychainAvailable();
};
