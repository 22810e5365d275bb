/*
 * Sends one GET request to a marker switch and reduces the outcome to true or false, with a
 * warning in the log on failure. Both get overloads build a parsed URL first, one from separate
 * parts and one from a whole address, and hand it to perform, which sets up a fresh libcurl handle
 * per request. The call blocks until the answer or the time limit.
 */
#include "core/structuredlight/MarkerHttp.h"

#include "core/project/CurlGlobal.h"
#include "core/project/Logging.h"

#include <curl/curl.h>

#include <memory>

namespace {

struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Reports the whole block as consumed; any other count would make libcurl abort the transfer.
// Without this callback libcurl would print the reply to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// Null user means a request without separate credentials; an empty user name still turns on basic
// authentication. The URL stays owned by the caller and has to outlive the call.
bool perform(CURLU* url, const QString* user, const QString* password)
{
    std::unique_ptr<CURL, EasyDeleter> easy(CurlGlobal::ensure() ? curl_easy_init() : nullptr);
    if (!easy) {
        qCWarning(lcStructuredLight).noquote() << "No HTTP request can be made for the marker switch.";
        return false;
    }
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_CURLU, url);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, MarkerHttp::kTimeoutMs);
    // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, discard);
    const QByteArray userBytes = user ? user->toUtf8() : QByteArray();
    const QByteArray passwordBytes = password ? password->toUtf8() : QByteArray();
    if (user) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(e, CURLOPT_USERNAME, userBytes.constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, passwordBytes.constData());
    }
    const CURLcode result = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Only the host goes into the messages, so a path or query from the settings stays out of the
    // log. The string belongs to libcurl and is copied before it is freed.
    char* where = nullptr;
    curl_url_get(url, CURLUPART_HOST, &where, 0);
    const QString host = where ? QString::fromUtf8(where) : QString();
    curl_free(where);
    // Tested before the status: after a timeout without an answer the status is still 0 and would
    // pass the check for 400.
    if (result != CURLE_OK) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The marker switch at %1 did not answer: %2")
                   .arg(host, QString::fromUtf8(curl_easy_strerror(result)));
        return false;
    }
    if (status >= 400) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The marker switch at %1 refused the request: HTTP %2").arg(host).arg(status);
        return false;
    }
    return true;
}

} // namespace

bool MarkerHttp::get(const QString& host, int port, const char* path, const char* query, const QString& user,
    const QString& password)
{
    Url url(curl_url());
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray portBytes = QByteArray::number(port);
    // The first part that is refused ends the chain, and a failed allocation of the handle takes
    // the same exit.
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, hostBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, portBytes.constData(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, path, 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_QUERY, query, 0) != CURLUE_OK) {
        qCWarning(lcStructuredLight).noquote()
            << QStringLiteral("The marker switch address %1 port %2 is no valid host.").arg(host).arg(port);
        return false;
    }
    return perform(url.get(), &user, &password);
}

bool MarkerHttp::get(const QString& address)
{
    Url url(curl_url());
    const QByteArray bytes = address.toUtf8();
    if (!url || curl_url_set(url.get(), CURLUPART_URL, bytes.constData(), 0) != CURLUE_OK) {
        qCWarning(lcStructuredLight).noquote() << QStringLiteral("The marker switch URL is not valid.");
        return false;
    }
    return perform(url.get(), nullptr, nullptr);
}
