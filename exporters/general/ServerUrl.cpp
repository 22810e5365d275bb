#include "exporters/general/ServerUrl.h"

#include "core/project/CredentialStore.h"
#include "core/project/SorelProject.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kCredentialKind = QStringLiteral("previewServer");

} // namespace

bool ServerUrl::userInfo(const QString& url, int& userStart, int& colon, int& at)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return false;
    userStart = scheme + 3;
    int authorityEnd = url.size();
    for (const QChar end : { QChar('/'), QChar('?'), QChar('#') }) {
        const int i = url.indexOf(end, userStart);
        if (i >= 0 && i < authorityEnd)
            authorityEnd = i;
    }
    at = url.lastIndexOf(QChar('@'), authorityEnd - 1);
    if (at < userStart)
        return false;
    colon = url.indexOf(QChar(':'), userStart);
    if (colon < 0 || colon > at)
        colon = -1;
    return true;
}

QString ServerUrl::password(const QString& url)
{
    int userStart = 0, colon = -1, at = 0;
    if (!userInfo(url, userStart, colon, at) || colon < 0)
        return QString();
    return url.mid(colon + 1, at - colon - 1);
}

QString ServerUrl::withoutPassword(const QString& url)
{
    int userStart = 0, colon = -1, at = 0;
    if (!userInfo(url, userStart, colon, at) || colon < 0)
        return url;
    return url.left(colon) + url.mid(at);
}

QString ServerUrl::withPassword(const QString& url, const QString& secret)
{
    int userStart = 0, colon = -1, at = 0;
    if (secret.isEmpty() || !userInfo(url, userStart, colon, at) || colon >= 0)
        return url;
    return url.left(at) + QChar(':') + secret + url.mid(at);
}

QString ServerUrl::masked(const QString& url)
{
    int userStart = 0, colon = -1, at = 0;
    if (!userInfo(url, userStart, colon, at) || colon < 0)
        return url;
    return url.left(colon + 1) + QLatin1String("***") + url.mid(at);
}

QString ServerUrl::credentialKey(const SorelProject* project, const QString& exporter)
{
    if (!project)
        return QString();
    return QFileInfo(QDir(project->projectFolder), project->projectFileName).absoluteFilePath()
        + QLatin1Char('#') + exporter;
}

QString ServerUrl::stored(const QString& url, const QString& key)
{
    const QString secret = password(url);
    if (secret.isEmpty())
        CredentialStore::remove(key, kCredentialKind);
    else
        CredentialStore::write(key, kCredentialKind, secret);
    return withoutPassword(url);
}

QString ServerUrl::restored(const QString& storedUrl, const QString& key)
{
    QString secret;
    if (!CredentialStore::read(key, kCredentialKind, secret))
        return storedUrl;
    return withPassword(storedUrl, secret);
}
