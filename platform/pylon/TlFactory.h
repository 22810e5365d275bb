#pragma once

#include "DeviceInfo.h"

#include <memory>

namespace Pylon {

namespace standin {
struct Device;
}

// A created device, handed to a camera's Attach.
class IPylonDevice
{
public:
    explicit IPylonDevice(std::shared_ptr<standin::Device> device);
    std::shared_ptr<standin::Device> device;
};

// Enumerates and creates the scripted devices that are plugged in.
class CTlFactory
{
public:
    static CTlFactory& GetInstance();
    // Appends to `list` when addToList is set, else replaces it; the number of devices found.
    int EnumerateDevices(DeviceInfoList_t& list, bool addToList = false);
    IPylonDevice* CreateDevice(const CDeviceInfo& info);
    void DestroyDevice(IPylonDevice* device);
};

} // namespace Pylon
