#pragma once

#include <QString>
#include <QUrl>

// A unit address as the unit tables hold it: a host name or address with an optional ":port"
// ("[v6]:port" for IPv6). The URL is built through DeviceUpload::deviceUrl, so the text can never
// add a user, a path or a query of its own.
class UnitAddress
{
public:
    // Host and port of text; false, with a warning naming the text, for an empty host or a port that
    // is not a number from 1 to 65535.
    static bool split(const QString& text, int defaultPort, QString& host, int& port);
    // "http://host[:port]path"; an invalid URL (nothing is to be sent) when the address is refused.
    static QUrl url(const QString& text, int defaultPort, const QString& path);
};
