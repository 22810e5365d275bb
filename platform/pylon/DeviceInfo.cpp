/*
 * Moves the two given strings into the object and returns them by value, so callers cannot change
 * the stored ones.
 */
#include "DeviceInfo.h"

namespace Pylon {

CDeviceInfo::CDeviceInfo(String_t serialNumber, String_t modelName)
    : serialNumber(std::move(serialNumber))
    , modelName(std::move(modelName))
{
}

String_t CDeviceInfo::GetSerialNumber() const
{
    return serialNumber;
}

String_t CDeviceInfo::GetModelName() const
{
    return modelName;
}

} // namespace Pylon
