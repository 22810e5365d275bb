#pragma once

#include "GrabResultPtr.h"
#include "Parameters.h"
#include "TlFactory.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Pylon {

namespace standin {
struct BufferPool;
}
class CInstantCamera;

// Called on the camera's grab thread for every grabbed image, failed grabs included.
class CImageEventHandler
{
public:
    virtual ~CImageEventHandler() = default;
    virtual void OnImageGrabbed(CInstantCamera& camera, const CGrabResultPtr& grabResult) { }
};

// Called on a thread of its own when the attached device disappears.
class CConfigurationEventHandler
{
public:
    virtual ~CConfigurationEventHandler() = default;
    virtual void OnCameraDeviceRemoved(CInstantCamera& camera) { }
};

// One camera: attach a created device, open it, grab on a thread of its own with 10 buffers.
class CInstantCamera
{
public:
    CInstantCamera();
    virtual ~CInstantCamera();
    CInstantCamera(const CInstantCamera&) = delete;
    CInstantCamera& operator=(const CInstantCamera&) = delete;

    void Attach(IPylonDevice* device, ECleanup cleanup = Cleanup_Delete);
    bool IsPylonDeviceAttached() const;
    // Stops grabbing, closes and destroys the attached device; nothing without one.
    void DestroyDevice();
    void RegisterConfiguration(CConfigurationEventHandler* handler, ERegistrationMode mode, ECleanup cleanup);
    void RegisterImageEventHandler(CImageEventHandler* handler, ERegistrationMode mode, ECleanup cleanup);
    INodeMap& GetNodeMap();
    void Open();
    void Close();
    bool IsOpen() const;
    void StartGrabbing(
        EGrabStrategy strategy = GrabStrategy_OneByOne, EGrabLoop loop = GrabLoop_ProvidedByUser);
    // Wakes the grab thread and joins it before it returns.
    void StopGrabbing();
    bool IsGrabbing() const;
    bool IsCameraDeviceRemoved() const;

    // For the node map and the parameter members; caller holds the stand-in's mutex.
    std::shared_ptr<standin::Node> findNode(const char* name) const;
    INode* nodeNamed(const char* name);

private:
    void grabLoop();
    void joinRemoval();
    void clearHandlers();

    struct Registered
    {
        CImageEventHandler* image = nullptr;
        CConfigurationEventHandler* configuration = nullptr;
        ECleanup cleanup = Cleanup_None;
    };

    INodeMap nodeMap;
    std::unique_ptr<IPylonDevice> device;
    std::vector<std::unique_ptr<INode>> nodeViews;
    std::shared_ptr<standin::BufferPool> pool;
    std::thread grabThread;
    std::thread removalThread;
    bool stopRequested = false; // guarded by the stand-in's mutex
    bool grabbing = false;
    mutable std::mutex handlersMutex;
    std::vector<Registered> imageHandlers;
    std::vector<Registered> configurationHandlers;
};

// The universal camera with the parameters the plug-in uses, bound to whatever device is attached.
class CBaslerUniversalInstantCamera : public CInstantCamera
{
public:
    CBaslerUniversalInstantCamera();

    CFloatParameter ExposureTime;
    CIntegerParameter ExposureTimeRaw;
    CFloatParameter Gain;
    CIntegerParameter GainRaw;
    CEnumParameterT<Basler_UniversalCameraParams::ExposureAutoEnums> ExposureAuto;
    CEnumParameterT<Basler_UniversalCameraParams::AcquisitionModeEnums> AcquisitionMode;
    CIntegerParameter Width;
    CIntegerParameter Height;
};

} // namespace Pylon
