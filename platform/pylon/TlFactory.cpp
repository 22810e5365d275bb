/*
 * Turns the shared device script into the SDK's discovery steps: enumeration lists the devices not
 * removed, and creation looks one up again by serial number.
 */
#include "TlFactory.h"

#include "StandInState.h"

namespace Pylon {

using namespace standin;

IPylonDevice::IPylonDevice(std::shared_ptr<Device> device)
    : device(std::move(device))
{
}

CTlFactory& CTlFactory::GetInstance()
{
    static CTlFactory factory;
    return factory;
}

int CTlFactory::EnumerateDevices(DeviceInfoList_t& list, bool addToList)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("EnumerateDevices");
    ++state().counters.enumerations;
    // Cleared only after enter() has passed, so a scripted fault leaves the caller's list
    // untouched.
    if (!addToList)
        list.clear();
    int found = 0;
    for (const auto& device : state().devices) {
        if (device->removed)
            continue;
        list.emplace_back(device->spec.serial, device->spec.model);
        ++found;
    }
    return found;
}

IPylonDevice* CTlFactory::CreateDevice(const CDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("CreateDevice");
    const auto device = findDevice(info.GetSerialNumber());
    if (!device || device->removed)
        fail("CreateDevice: no device with serial number " + info.GetSerialNumber());
    // The new handle shares ownership of the device state, so deleting it leaves the scripted
    // device in place.
    return new IPylonDevice(device);
}

void CTlFactory::DestroyDevice(IPylonDevice* device)
{
    delete device;
}

} // namespace Pylon
