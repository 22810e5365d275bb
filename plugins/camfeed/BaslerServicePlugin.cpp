/*
 * Counts the holders of the camera SDK so that the first initialises it and the last ends it.
 * Creating a service takes a hold that release() gives back; a device query that may enumerate
 * takes one for its own duration. The queries read the process-wide list of the device selector
 * and match devices by the id bytes stored there.
 */
#include "BaslerServicePlugin.h"

#include "BaslerCameraService.h"
#include "BaslerVideoDeviceControl.h"
#include "CamfeedLogging.h"

#include <PylonIncludes.h>

namespace {

// Holders of the camera SDK: every live service plus short holds around device queries. GUI thread only.
int pylonUsers = 0;

// Only the step from 0 to 1 initialises. A query made while one service is open moves the count 1,
// 2, 1 and leaves the SDK alone; without a service it goes 0, 1, 0 and starts and ends it.
void acquirePylon()
{
    const int old = pylonUsers;
    pylonUsers = old + 1;
    if (old != 0)
        return;
    try {
        Pylon::PylonInitialize();
    } catch (const GenICam::GenericException& e) {
        qCWarning(lcCamfeed) << "An exception occurred." << e.GetDescription();
    }
}

void releasePylon()
{
    const int old = pylonUsers;
    pylonUsers = old - 1;
    if (old != 1)
        return;
    try {
        Pylon::PylonTerminate(true);
    } catch (const GenICam::GenericException& e) {
        qCWarning(lcCamfeed) << "An exception occurred." << e.GetDescription();
    }
}

bool isCameraService(const QByteArray& service)
{
    return service == Q_MEDIASERVICE_CAMERA;
}

} // namespace

QMediaService* BaslerServicePlugin::create(const QString& key)
{
    if (key != QLatin1String(Q_MEDIASERVICE_CAMERA)) {
        qCDebug(lcCamfeed) << "unsupported key:" << key;
        return nullptr;
    }
    // The hold comes before the constructor, so the SDK is up when the service is built.
    acquirePylon();
    return new BaslerCameraService();
}

void BaslerServicePlugin::release(QMediaService* service)
{
    // Every hold came with a service; a null one releases nothing, or the SDK would end under an open
    // camera (or the count would go below zero and never initialise again).
    if (!service)
        return;
    // The service goes first: its camera must be gone before the last hold ends the SDK.
    delete service;
    releasePylon();
}

QMediaServiceProviderHint::Features BaslerServicePlugin::supportedFeatures(const QByteArray&) const
{
    return QMediaServiceProviderHint::Features();
}

QByteArray BaslerServicePlugin::defaultDevice(const QByteArray& service) const
{
    acquirePylon();
    // A copy, because the list belongs to the selector; it stays empty for another service or when
    // no camera is found.
    QByteArray id;
    if (isCameraService(service)) {
        const QList<BaslerDeviceInfo>& list = BaslerVideoDeviceControl::availableDevices(false);
        if (!list.isEmpty())
            id = list.first().id;
    }
    releasePylon();
    return id;
}

QList<QByteArray> BaslerServicePlugin::devices(const QByteArray& service) const
{
    QList<QByteArray> ids;
    if (!isCameraService(service))
        return ids;
    // A list that already has entries is answered without a hold, which spares starting the SDK.
    // An empty one may just mean that nothing has been enumerated yet, so it leads to a real
    // query.
    const QList<BaslerDeviceInfo>& cached = BaslerVideoDeviceControl::availableDevices(true);
    if (!cached.isEmpty()) {
        for (const BaslerDeviceInfo& info : cached)
            ids << info.id;
        return ids;
    }
    acquirePylon();
    for (const BaslerDeviceInfo& info : BaslerVideoDeviceControl::availableDevices(false))
        ids << info.id;
    releasePylon();
    return ids;
}

QString BaslerServicePlugin::deviceDescription(const QByteArray& service, const QByteArray& device)
{
    acquirePylon();
    QString description;
    if (isCameraService(service)) {
        for (const BaslerDeviceInfo& info : BaslerVideoDeviceControl::availableDevices(false)) {
            if (info.id == device) {
                description = info.description;
                break;
            }
        }
    }
    releasePylon();
    return description;
}
