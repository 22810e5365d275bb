#pragma once

#include <QString>

class SorelProject;

// A download server's base URL ("ftp://user:secret@host/path") taken apart at its password, so that
// project files keep the URL without it, the password goes to the credential store and printed URLs
// show "***". Plain text work on the authority: everything else of the URL stays byte for byte.
class ServerUrl
{
public:
    // The password of the URL's user information, empty when it has none.
    static QString password(const QString& url);
    // The URL with the password (and its ':') removed; the user stays.
    static QString withoutPassword(const QString& url);
    // The URL with the password put in after the user; unchanged for an empty password or a URL
    // without user, and a URL that already carries one keeps it.
    static QString withPassword(const QString& url, const QString& password);
    // The URL as it may be printed: a password becomes "***".
    static QString masked(const QString& url);

    // The credential key of one exporter's server: the project file and the exporter's name, so
    // that two exporters of one project keep their own passwords.
    static QString credentialKey(const SorelProject* project, const QString& exporter);
    // The URL for the project file: its password goes to the credential store under key (none
    // stored removes the old one).
    static QString stored(const QString& url, const QString& key);
    // The URL read from a project file with the password stored under key put back.
    static QString restored(const QString& storedUrl, const QString& key);

private:
    // Where the user information lies: [userStart, at) with the password after colon, or false.
    static bool userInfo(const QString& url, int& userStart, int& colon, int& at);
};
