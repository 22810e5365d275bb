#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

class QNetworkAccessManager;

// HTTP requests of the picture outputs, and the rule that one output runs one upload at a time.
// Requests wait in a local event loop until the reply has finished, so the user interface stays alive
// and other calls of the same output can arrive meanwhile; those are held back by `run`.
class DeviceUpload
{
public:
    // One part of a form-data body.
    struct Part
    {
        QByteArray contentType; // empty: no Content-Type header
        QByteArray disposition; // the Content-Disposition value
        QByteArray body;
    };

    // "http://host[:port]path[?query]" built through QUrl's setters, so a host text can never add a
    // user, a path or a query of its own. An address that is not a host gives an invalid URL and a
    // warning; callers then send nothing.
    static QUrl deviceUrl(
        const QString& host, int port, const QString& path, const QString& query = QString());

    // The form of a picture upload: optionally a part "name" holding the file name (local 8-bit), then
    // the part "file" with the picture as PNG under that file name.
    static std::vector<Part> pictureForm(const QImage& picture, const QString& fileName, bool withNamePart);

    // POSTs the parts as form data through the caller's network access manager, or one of its own when
    // none is given; transferTimeout (ms, 0 for none) abandons a transfer that moves no data. Logs the
    // reply body at debug level; false with a warning naming the URL and the error or the status when
    // the upload failed or was answered with anything but a 2xx status.
    static bool postForm(const QUrl& url, const std::vector<Part>& parts, int transferTimeout,
        QNetworkAccessManager* manager = nullptr);
    // A GET on the same terms.
    static bool get(const QUrl& url, int transferTimeout);

    // Uploads picture through upload, then, while it waited, the newest picture that arrived in a
    // nested call, until none is waiting. A call during a running upload only keeps its picture as the
    // next one and returns false; the running call returns true once all are delivered.
    bool run(const QImage& picture, const std::function<void(const QImage&)>& upload);
    bool busy() const { return running; }

private:
    bool running = false;
    bool havePending = false;
    QImage pending;
};
