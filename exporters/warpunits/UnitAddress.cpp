/*
 * Turns the address text of a unit table into a host and a port, and from there into a URL. split
 * does the parsing, checks the port and logs the refusal; url builds on it and yields an empty
 * QUrl when the text is refused.
 */
#include "exporters/warpunits/UnitAddress.h"

#include "core/output/DeviceUpload.h"
#include "core/project/Logging.h"

// host and port are written even when the result is false, so use them only after true.
bool UnitAddress::split(const QString& text, int defaultPort, QString& host, int& port)
{
    const QString trimmed = text.trimmed();
    QString portText;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const int close = trimmed.indexOf(QLatin1Char(']'));
        host = close > 0 ? trimmed.mid(1, close - 1) : QString();
        const QString rest = close > 0 ? trimmed.mid(close + 1) : QString();
        if (rest.startsWith(QLatin1Char(':')))
            portText = rest.mid(1);
        else if (!rest.isEmpty())
            host.clear();
    } else {
        const int colon = trimmed.lastIndexOf(QLatin1Char(':'));
        // More than one colon without brackets is a bare IPv6 address.
        if (colon >= 0 && trimmed.indexOf(QLatin1Char(':')) == colon) {
            host = trimmed.left(colon);
            // An empty port, as in "unit:", becomes "x" so that the number check below refuses it
            // rather than taking defaultPort.
            portText = trimmed.mid(colon + 1);
            if (portText.isEmpty())
                portText = QStringLiteral("x");
        } else {
            host = trimmed;
        }
    }
    bool numeric = true;
    // numeric stays true when defaultPort is taken, but the range check covers that value too.
    port = portText.isEmpty() ? defaultPort : portText.toInt(&numeric);
    if (host.isEmpty() || !numeric || port < 1 || port > 65535) {
        qCWarning(lcExporters).noquote() << QStringLiteral(
            "The unit address \"%1\" is no host with a port from 1 to 65535; nothing is sent to it.")
                                                .arg(text);
        return false;
    }
    return true;
}

QUrl UnitAddress::url(const QString& text, int defaultPort, const QString& path)
{
    QString host;
    int port = 0;
    if (!split(text, defaultPort, host, port))
        return QUrl();
    return DeviceUpload::deviceUrl(host, port, path);
}
