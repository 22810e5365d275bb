#pragma once

#include "BaslerDeviceInfo.h"

#include <QList>
#include <QVideoDeviceSelectorControl>

class BaslerCameraSession;

// Device selector of a camera service. The device list is one per process, shared with the plug-in, and
// is enumerated through the camera SDK at most once every 5000 ms. GUI thread only.
class BaslerVideoDeviceControl : public QVideoDeviceSelectorControl
{
    Q_OBJECT

public:
    explicit BaslerVideoDeviceControl(QObject* parent);

    int deviceCount() const override;
    QString deviceName(int index) const override;
    QString deviceDescription(int index) const override;
    int defaultDevice() const override;
    int selectedDevice() const override;

    // Rebuilds the device list unless the last refresh is less than 5000 ms old.
    static void updateDevices();
    // cachedOnly: the list as it is, without a refresh.
    static const QList<BaslerDeviceInfo>& availableDevices(bool cachedOnly);

public slots:
    void setSelectedDevice(int index) override;

private:
    BaslerCameraSession* session;
    int selected = 0;
};
