#pragma once

#include <QString>

// A stored or user-chosen camera identity from which CameraFactory finds the matching device.
struct CameraIdentifier
{
    QString name; // platform device name
    QString description; // platform description: model name, " S/N: ", serial number
    QString userDefinedName;
    QString serialNumber;
    QString modelName;
    QString lensSerial;
};
