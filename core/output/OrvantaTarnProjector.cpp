/*
 * Serves a unit that takes complete pictures by HTTP, so drawing happens in the inherited picture
 * and nothing reaches the unit until a buffer swap. Buffer swaps, direct pictures and the black of
 * a deactivation all pass through sendImage and share one upload queue.
 */
#include "core/output/OrvantaTarnProjector.h"

#include "core/project/Logging.h"

OrvantaTarnProjector::OrvantaTarnProjector(
    QString address, int width, int height, quint16 httpPort, DeviceWaits waits)
    : ImageProjector(width, height)
    , address(std::move(address))
    , httpPort(httpPort)
    , waits(waits)
{
}

OrvantaTarnProjector::~OrvantaTarnProjector()
{
    if (!connectedFlag)
        return;
    const QUrl url = DeviceUpload::deviceUrl(
        address, httpPort, QStringLiteral("/system_interface/"), QStringLiteral("command=SHOW_VIDEO_SIGNAL"));
    DeviceUpload::get(url, waits.command);
}

// Sends nothing: after a deactivation the black stays until the next picture is sent.
void OrvantaTarnProjector::activateProjector() { }

void OrvantaTarnProjector::deactivateProjector()
{
    sendImage(blackPicture());
}

void OrvantaTarnProjector::bufferSwapRequest()
{
    sendImage(picture.copy());
}

void OrvantaTarnProjector::sendImage(QImage frame)
{
    uploads.run(frame, [this](const QImage& next) {
        qCDebug(lcOutput) << "Upload start";
        const QUrl url = DeviceUpload::deviceUrl(address, httpPort, QStringLiteral("/upload/pattern.png"));
        DeviceUpload::postForm(
            url, DeviceUpload::pictureForm(next, QStringLiteral("pattern.png"), false), waits.transfer);
        qCDebug(lcOutput) << "Upload finished";
    });
}
