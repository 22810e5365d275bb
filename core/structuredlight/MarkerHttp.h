#pragma once

#include <QString>

// One HTTP GET of a marker switch through libcurl: http and https only, no redirect elsewhere, a
// time limit, and credentials passed beside the URL rather than inside it.
class MarkerHttp
{
public:
    static constexpr long kTimeoutMs = 30000;

    // GET of scheme://host:port path?query, the parts set one by one so that none can reach another.
    // False for a host the URL parser rejects, a failed request or an HTTP status of 400 or more.
    static bool get(const QString& host, int port, const char* path, const char* query, const QString& user,
        const QString& password);
    // GET of a whole configured URL; false when it does not parse or names another scheme.
    static bool get(const QString& url);
};
