#pragma once

#include <QByteArray>
#include <QString>

// One camera of the device list: the serial number as the camera SDK reports it, and
// model name + " S/N: " + serial number.
struct BaslerDeviceInfo
{
    QByteArray id;
    QString description;
};
