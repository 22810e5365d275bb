#pragma once

#include <PylonIncludes.h>

class BaslerCameraSession;

// Hears from the camera SDK that the open camera disappeared and tells the session on its own thread.
class BaslerConfigurationHandler : public Pylon::CConfigurationEventHandler
{
public:
    explicit BaslerConfigurationHandler(BaslerCameraSession* session);
    void OnCameraDeviceRemoved(Pylon::CInstantCamera& camera) override;

private:
    BaslerCameraSession* session; // outlives the handler: unloading destroys the device and joins its threads
};
