/*
 * Keeps one list of cameras for the whole process and lets a client pick one by index. Readers
 * refresh the list first, but a clock limits real enumeration, so a run of calls sees the same
 * list. Choosing a device passes its serial number to the session and then records the index.
 * Enumeration needs the SDK initialised by whoever holds it.
 */
#include "BaslerVideoDeviceControl.h"

#include "BaslerCameraSession.h"
#include "CamfeedLogging.h"

#include <PylonIncludes.h>

#include <QElapsedTimer>

namespace {

Q_GLOBAL_STATIC(QList<BaslerDeviceInfo>, deviceList)
QElapsedTimer refreshClock;

// Cuts the id at its first zero byte: the four bytes "123\0" become "123", and an id without one
// is used whole.
QString idText(const QByteArray& id)
{
    const int end = id.indexOf('\0');
    return QString::fromUtf8(end < 0 ? id : id.left(end));
}

} // namespace

// A parent that is not a camera session gives a null session; selection then only records the
// index.
BaslerVideoDeviceControl::BaslerVideoDeviceControl(QObject* parent)
    : QVideoDeviceSelectorControl(parent)
    , session(qobject_cast<BaslerCameraSession*>(parent))
{
}

void BaslerVideoDeviceControl::updateDevices()
{
    // The clock is invalid until the first refresh, so the first call enumerates. After that a
    // list 4999 ms old is kept and one 5000 ms old is rebuilt.
    if (refreshClock.isValid() && refreshClock.elapsed() <= 4999)
        return;
    QList<BaslerDeviceInfo>& list = *deviceList();
    list.clear();
    try {
        Pylon::DeviceInfoList_t found;
        Pylon::CTlFactory::GetInstance().EnumerateDevices(found, false);
        for (const Pylon::CDeviceInfo& device : found) {
            const Pylon::String_t serial = device.GetSerialNumber();
            BaslerDeviceInfo info;
            info.id = QByteArray(serial.c_str(), int(serial.size()));
            info.description = QString::fromUtf8((device.GetModelName() + " S/N: " + serial).c_str());
            list.append(info);
        }
    } catch (const GenICam::GenericException& e) {
        qCWarning(lcCamfeed) << "An exception occurred." << e.GetDescription();
        // An exception midway may leave some entries behind; an empty list is reported rather than
        // a partial one.
        list.clear();
    }
    // Restarted after a failure too, so a failing SDK is asked again only when the interval has
    // passed.
    refreshClock.restart();
}

// The reference is to the shared list itself, which a later refresh rebuilds in place; copy what
// must outlast that.
const QList<BaslerDeviceInfo>& BaslerVideoDeviceControl::availableDevices(bool cachedOnly)
{
    if (!cachedOnly)
        updateDevices();
    return *deviceList();
}

int BaslerVideoDeviceControl::deviceCount() const
{
    updateDevices();
    return deviceList()->size();
}

QString BaslerVideoDeviceControl::deviceName(int index) const
{
    // Refresh before the range check, since the list may have shrunk since the client took its
    // index.
    updateDevices();
    if (index < 0 || index >= deviceList()->size())
        return QString();
    return idText(deviceList()->at(index).id);
}

QString BaslerVideoDeviceControl::deviceDescription(int index) const
{
    updateDevices();
    if (index < 0 || index >= deviceList()->size())
        return QString();
    return deviceList()->at(index).description;
}

int BaslerVideoDeviceControl::defaultDevice() const
{
    return 0;
}

int BaslerVideoDeviceControl::selectedDevice() const
{
    return selected;
}

void BaslerVideoDeviceControl::setSelectedDevice(int index)
{
    updateDevices();
    // An index out of range leaves both the session and the earlier selection as they were.
    if (index < 0 || index >= deviceList()->size())
        return;
    if (session) {
        const QByteArray& id = deviceList()->at(index).id;
        const int end = id.indexOf('\0');
        session->setDevice(QString::fromLatin1(end < 0 ? id : id.left(end)));
    }
    selected = index;
}
