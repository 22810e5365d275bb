/*
 * Describes a found device by its serial number and model name, set at construction, and defines
 * the list of such records.
 */
#pragma once

#include "PylonTypes.h"

#include <vector>

namespace Pylon {

// One device an enumeration found.
class CDeviceInfo
{
public:
    CDeviceInfo() = default;
    CDeviceInfo(String_t serialNumber, String_t modelName);
    String_t GetSerialNumber() const;
    String_t GetModelName() const;

private:
    String_t serialNumber;
    String_t modelName;
};

using DeviceInfoList_t = std::vector<CDeviceInfo>;

} // namespace Pylon
