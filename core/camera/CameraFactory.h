#pragma once

#include <QPair>
#include <QString>

#include <memory>

class CalibratedCamera;
class CameraCalibration;
struct CameraIdentifier;

// Binds a camera identity to the device connected now: by platform device name, then by the serial
// number in the device description, otherwise as a simulated camera that keeps its identity.
class CameraFactory
{
public:
    // (model name, serial number) of a platform description "<model> S/N: <serial>"; a description
    // without serial gets a fresh braced UUID as serial, an empty one also the model "unknown".
    static QPair<QString, QString> parseDescriptionString(const QString& description);
    // A new camera without Qt parent (the caller owns it); null without model or without both name and
    // serial number. An exact serial in a description wins over one that only contains it.
    static CalibratedCamera* createCalibratedCamera(
        const CameraIdentifier& identifier, std::shared_ptr<CameraCalibration> calibration);
};
