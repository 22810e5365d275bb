/*
 * Makes asynchronous HTTP calls look synchronous. deviceUrl() and pictureForm() prepare what
 * postForm() and get() send, and both end in finish(), which waits and judges the answer. Its
 * local event loop lets other events run, so a new picture can arrive in the middle of an upload;
 * run() catches such nested calls and keeps the uploads one after the other.
 */
#include "core/output/DeviceUpload.h"

#include "core/project/Logging.h"

#include <QBuffer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVariant>

#include <memory>

namespace {

// Waits for the reply in a local event loop and reports how it ended.
bool finish(QNetworkReply* reply, const QUrl& url, const char* what)
{
    // A reply that has already finished does not emit finished() again, and the loop would never
    // quit.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QByteArray body = reply->readAll();
    qCDebug(lcOutput).noquote() << QString::fromUtf8(body);
    // Qt follows no redirect and raises no error below 400, so a 3xx or a malformed status would pass.
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    bool ok = reply->error() == QNetworkReply::NoError;
    if (!ok) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("%1 %2 failed: %3")
                   .arg(QLatin1String(what), url.toDisplayString(), reply->errorString());
    } else if (code < 200 || code > 299) {
        // An answer without a status reads as 0 and lands here too, just like a 302.
        ok = false;
        qCWarning(lcOutput).noquote()
            << QStringLiteral("%1 %2 failed: the device answered with status %3 %4")
                   .arg(QLatin1String(what), url.toDisplayString(), QString::number(code),
                       reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                   .trimmed();
    }
    // The reply is given up here, so callers must not use it afterwards. With a manager passed in
    // from outside, this is what frees it.
    reply->deleteLater();
    return ok;
}

QNetworkRequest makeRequest(const QUrl& url, int transferTimeout)
{
    QNetworkRequest request(url);
    // With zero or less no limit is set, and finish() waits until Qt itself ends the request.
    if (transferTimeout > 0)
        request.setTransferTimeout(transferTimeout);
    return request;
}

} // namespace

QUrl DeviceUpload::deviceUrl(const QString& host, int port, const QString& path, const QString& query)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    // Strict mode rejects a malformed host instead of correcting it: "beamer/x" leaves the host
    // empty and is caught by the check below.
    url.setHost(host, QUrl::StrictMode);
    // 80 is the default port of http, so it is left out of the URL.
    if (port != 80)
        url.setPort(port);
    url.setPath(path, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        qCWarning(lcOutput).noquote()
            << QStringLiteral("Projector address \"%1\" is not a host name; nothing sent to it").arg(host);
        // postForm() and get() return false for this invalid URL, so callers can pass the result
        // on unchecked.
        return QUrl();
    }
    return url;
}

std::vector<DeviceUpload::Part> DeviceUpload::pictureForm(
    const QImage& picture, const QString& fileName, bool withNamePart)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    std::vector<Part> parts;
    if (withNamePart)
        parts.push_back(
            { QByteArray(), QByteArrayLiteral("form-data; name=\"name\""), fileName.toLocal8Bit() });
    parts.push_back({ QByteArrayLiteral("text/xml"),
        QByteArrayLiteral("form-data; name=\"file\"; filename=\"") + fileName.toLocal8Bit() + '"', png });
    return parts;
}

bool DeviceUpload::postForm(
    const QUrl& url, const std::vector<Part>& parts, int transferTimeout, QNetworkAccessManager* manager)
{
    if (!url.isValid())
        return false;
    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const Part& part : parts) {
        QHttpPart httpPart;
        // The name part of pictureForm() has an empty type and goes out without this header.
        if (!part.contentType.isEmpty())
            httpPart.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
        httpPart.setHeader(QNetworkRequest::ContentDispositionHeader, part.disposition);
        httpPart.setBody(part.body);
        multiPart->append(httpPart);
    }
    // Must outlive finish(), because a manager deletes its replies when it is destroyed.
    QNetworkAccessManager own;
    QNetworkReply* reply = (manager ? manager : &own)->post(makeRequest(url, transferTimeout), multiPart);
    // The body belongs to the reply and goes with it.
    multiPart->setParent(reply);
    return finish(reply, url, "Upload to");
}

bool DeviceUpload::get(const QUrl& url, int transferTimeout)
{
    if (!url.isValid())
        return false;
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(makeRequest(url, transferTimeout));
    return finish(reply, url, "Request");
}

bool DeviceUpload::run(const QImage& picture, const std::function<void(const QImage&)>& upload)
{
    // Only the newest waiting picture is kept. If B and then C arrive while A is uploading, both
    // calls return false, C replaces B, and the outer call sends C after A.
    if (running) {
        pending = picture;
        havePending = true;
        return false;
    }
    running = true;
    QImage next = picture;
    for (;;) {
        upload(next);
        if (!havePending)
            break;
        next = pending;
        // Emptied before the next upload, so that a picture arriving during it is noticed as new.
        pending = QImage();
        havePending = false;
    }
    running = false;
    // True goes to the outermost call once nothing waits; it does not tell whether the uploads
    // succeeded.
    return true;
}
