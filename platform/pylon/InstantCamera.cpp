/*
 * Runs a camera whose frames come from stored pictures or a computed pattern. After Attach, Open
 * and StartGrabbing, a loop thread waits for the next due time or trigger, takes a free buffer
 * from the pool, fills it and passes it to the image handlers. stateMutex guards the device and
 * grab state, and stateChanged wakes the loop; handlersMutex guards the handler lists. Threads are
 * joined, and handlers called, with stateMutex released, because both need it to get on. A removed
 * device ends the loop and is reported from a thread of its own.
 */
#include "InstantCamera.h"

#include "StandInGrab.h"
#include "StandInState.h"

#include <chrono>
#include <cstring>

namespace Pylon {

using namespace standin;

namespace {

// Each pixel is (frame + 3 * y + x) modulo 256, the same in all channels: frame 10, row 2, column
// 5 gives 21. From one frame to the next the pattern moves one pixel to the left.
void fillPattern(uint8_t* out, uint32_t width, uint32_t height, std::size_t channels, int64_t frame)
{
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = out + std::size_t(y) * width * channels;
        const uint32_t start = uint32_t(frame) + 3 * y;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t v = uint8_t(start + x);
            for (std::size_t c = 0; c < channels; ++c)
                row[x * channels + c] = v;
        }
    }
}

} // namespace

CInstantCamera::CInstantCamera()
    : nodeMap(this)
{
}

// The order matters: the loop and the removal thread use the device and the handlers, so both are
// joined before either is released.
CInstantCamera::~CInstantCamera()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        stopRequested = true;
        stateChanged().notify_all();
    }
    if (grabThread.joinable())
        grabThread.join();
    joinRemoval();
    if (device) {
        std::lock_guard<std::mutex> lock(stateMutex());
        device->device->open = false;
    }
    device.reset();
    clearHandlers();
}

// Deletes only handlers registered with Cleanup_Delete; the others remain their owner's.
void CInstantCamera::clearHandlers()
{
    std::lock_guard<std::mutex> lock(handlersMutex);
    for (const Registered& r : imageHandlers)
        if (r.cleanup == Cleanup_Delete)
            delete r.image;
    for (const Registered& r : configurationHandlers)
        if (r.cleanup == Cleanup_Delete)
            delete r.configuration;
    imageHandlers.clear();
    configurationHandlers.clear();
}

// The removal thread may get here itself, when a handler calls DestroyDevice; it must not join
// itself. Callers hold no stateMutex, since the handlers being waited for may need it.
void CInstantCamera::joinRemoval()
{
    if (removalThread.joinable() && removalThread.get_id() != std::this_thread::get_id())
        removalThread.join();
}

// The camera takes ownership of `created` whatever cleanup mode is passed.
void CInstantCamera::Attach(IPylonDevice* created, ECleanup)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("Attach");
    }
    // Called outside the lock above, because DestroyDevice takes the same non-recursive mutex.
    if (device)
        DestroyDevice();
    device.reset(created);
}

bool CInstantCamera::IsPylonDeviceAttached() const
{
    return device != nullptr;
}

// Ends the loop before releasing the device it works on. It joins the grab thread, so call it from
// another thread, not from an image handler.
void CInstantCamera::DestroyDevice()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("DestroyDevice");
        stopRequested = true;
        stateChanged().notify_all();
    }
    if (grabThread.joinable())
        grabThread.join();
    joinRemoval();
    std::lock_guard<std::mutex> lock(stateMutex());
    grabbing = false;
    if (device)
        device->device->open = false;
    device.reset();
    // Node pointers handed out by nodeNamed become invalid here.
    nodeViews.clear();
}

void CInstantCamera::RegisterConfiguration(
    CConfigurationEventHandler* handler, ERegistrationMode mode, ECleanup cleanup)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("RegisterConfiguration");
    }
    std::lock_guard<std::mutex> lock(handlersMutex);
    // Replacing deletes the earlier handlers the camera owns and forgets the rest.
    if (mode == RegistrationMode_ReplaceAll) {
        for (const Registered& r : configurationHandlers)
            if (r.cleanup == Cleanup_Delete)
                delete r.configuration;
        configurationHandlers.clear();
    }
    Registered r;
    r.configuration = handler;
    r.cleanup = cleanup;
    configurationHandlers.push_back(r);
}

void CInstantCamera::RegisterImageEventHandler(
    CImageEventHandler* handler, ERegistrationMode mode, ECleanup cleanup)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("RegisterImageEventHandler");
    }
    std::lock_guard<std::mutex> lock(handlersMutex);
    if (mode == RegistrationMode_ReplaceAll) {
        for (const Registered& r : imageHandlers)
            if (r.cleanup == Cleanup_Delete)
                delete r.image;
        imageHandlers.clear();
    }
    Registered r;
    r.image = handler;
    r.cleanup = cleanup;
    imageHandlers.push_back(r);
}

// Returns the camera's own member, so the reference stays the same when another device is
// attached.
INodeMap& CInstantCamera::GetNodeMap()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("GetNodeMap");
    if (!device)
        fail("GetNodeMap: no device is attached");
    return nodeMap;
}

// Reads the device's nodes without locking; the caller holds stateMutex.
std::shared_ptr<Node> CInstantCamera::findNode(const char* name) const
{
    if (!device)
        return nullptr;
    const auto& nodes = device->device->nodes;
    const auto it = nodes.find(name);
    return it == nodes.end() ? nullptr : it->second;
}

// Throws without a device but returns null for an unknown name. The camera owns the returned view.
INode* CInstantCamera::nodeNamed(const char* name)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("GetNode");
    if (!device)
        fail("GetNode: no device is attached");
    auto node = findNode(name);
    if (!node)
        return nullptr;
    // Each view is allocated separately, so earlier pointers stay valid as the list grows. Asking
    // twice for one name makes two views of the same node.
    nodeViews.push_back(std::make_unique<INode>(node));
    return nodeViews.back().get();
}

void CInstantCamera::Open()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("Open");
    if (!device)
        fail("Open: no device is attached");
    if (device->device->removed)
        fail("Open: the device has been removed");
    device->device->open = true;
}

// The grab loop does not look at the open flag, so closing does not end it; StopGrabbing does.
void CInstantCamera::Close()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("Close");
    if (device)
        device->device->open = false;
}

// A removed device counts as closed, whatever its open flag says.
bool CInstantCamera::IsOpen() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return device && device->device->open && !device->device->removed;
}

// Needs an open camera and returns quietly when already grabbing. The strategy argument has no
// effect.
void CInstantCamera::StartGrabbing(EGrabStrategy, EGrabLoop loop)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("StartGrabbing");
        if (!device || !device->device->open || device->device->removed)
            fail("StartGrabbing: the camera is not open");
        if (loop != GrabLoop_ProvidedByInstantCamera)
            fail("StartGrabbing: only the camera's own grab loop is offered");
        if (grabbing)
            return;
    }
    if (grabThread.joinable())
        grabThread.join(); // a loop that ended on removal
    std::lock_guard<std::mutex> lock(stateMutex());
    // The pool is kept from run to run, so results still held from an earlier one keep their slots
    // taken.
    if (!pool)
        pool = std::make_shared<BufferPool>();
    // Cleared only after the old thread has been joined, which might otherwise miss its stop. The
    // new thread waits for the mutex until this function returns.
    stopRequested = false;
    grabbing = true;
    grabThread = std::thread(&CInstantCamera::grabLoop, this);
}

// On return the loop has ended and no further image handler will be called by it. Since it joins
// the loop's thread, it must be called from another one.
void CInstantCamera::StopGrabbing()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("StopGrabbing");
        stopRequested = true;
        stateChanged().notify_all();
    }
    if (grabThread.joinable())
        grabThread.join();
    std::lock_guard<std::mutex> lock(stateMutex());
    grabbing = false;
}

// StopGrabbing and DestroyDevice clear the flag, not the loop, so it still reads true after a
// removal has ended the loop.
bool CInstantCamera::IsGrabbing() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return grabbing;
}

bool CInstantCamera::IsCameraDeviceRemoved() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return device && device->device->removed;
}

void CInstantCamera::grabLoop()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(stateMutex());
    // A shared hold, so the device data stays alive while the loop works without the lock.
    const std::shared_ptr<Device> dev = device->device;
    Clock::time_point due = Clock::now();
    for (;;) {
        const double rate = dev->spec.frameRate;
        // With a frame rate the loop sleeps until the frame is due; without one it waits for a
        // pending trigger. A stop or a removal interrupts either wait.
        if (rate > 0)
            stateChanged().wait_until(lock, due, [&] { return stopRequested || dev->removed; });
        else
            stateChanged().wait(
                lock, [&] { return stopRequested || dev->removed || dev->pendingTriggers > 0; });
        if (stopRequested)
            break;
        const int frame = dev->nextFrame;
        // With removeAtFrame at 3, frames 0 to 2 come through and the device is removed when frame
        // 3 is due.
        if (dev->removed || (dev->spec.removeAtFrame >= 0 && frame >= dev->spec.removeAtFrame)) {
            dev->removed = true;
            dev->open = false;
            lock.unlock();
            joinRemoval();
            // A separate thread lets a handler call DestroyDevice or StopGrabbing, which join the
            // grab thread; called from the loop, they would make it join itself.
            removalThread = std::thread([this] {
                std::vector<Registered> handlers;
                {
                    std::lock_guard<std::mutex> guard(handlersMutex);
                    handlers = configurationHandlers;
                }
                for (const Registered& r : handlers)
                    r.configuration->OnCameraDeviceRemoved(*this);
            });
            lock.lock();
            break;
        }
        if (rate > 0) {
            // Adding to the due time instead of the current time keeps the average rate: at 50
            // frames per second it advances by 20 ms, and late frames are caught up without
            // waiting. More than a second behind, the backlog is dropped and the schedule restarts
            // from now.
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
            if (due < Clock::now() - std::chrono::seconds(1))
                due = Clock::now();
        } else {
            --dev->pendingTriggers;
        }
        ++dev->nextFrame;

        // When handlers keep all buffers, the loop pauses here until a GrabResult is destroyed or
        // a stop is requested.
        stateChanged().wait(lock, [&] {
            if (stopRequested)
                return true;
            for (bool held : pool->held)
                if (!held)
                    return true;
            return false;
        });
        if (stopRequested)
            break;
        int slot = 0;
        // The wait above ended with a free slot and the lock has been held since, so the search
        // stays within the array.
        while (pool->held[slot])
            ++slot;
        pool->held[slot] = true;

        auto result = std::make_shared<GrabResult>();
        result->pool = pool;
        result->slot = slot;
        result->frame = frame;
        result->format = dev->spec.format;
        result->succeeded = !faultDue("Grab");
        if (!result->succeeded)
            result->error = "Grab: scripted failure";
        // Pictures repeat in turn: with three of them, frame 7 shows the one at index 1.
        const std::vector<uint8_t>* picture
            = dev->pictures.empty() ? nullptr : &dev->pictures[std::size_t(frame) % dev->pictures.size()];
        if (picture) {
            result->width = dev->spec.width;
            result->height = dev->spec.height;
        } else {
            // Read anew for each frame, so a changed Width or Height node takes effect with the
            // next one.
            result->width = uint32_t(dev->nodes.at("Width")->value);
            result->height = uint32_t(dev->nodes.at("Height")->value);
        }
        // The slot is marked as held, so the loop can fill its buffer without the lock.
        lock.unlock();

        const std::size_t channels = bytesPerPixel(result->format);
        std::vector<uint8_t>& buffer = pool->data[slot];
        buffer.resize(std::size_t(result->width) * result->height * channels);
        // Copies no more than the shorter of the two sizes, so neither the picture nor the buffer
        // is overrun.
        if (picture)
            std::memcpy(buffer.data(), picture->data(), std::min(buffer.size(), picture->size()));
        else
            fillPattern(buffer.data(), result->width, result->height, channels, frame);

        std::vector<Registered> handlers;
        {
            std::lock_guard<std::mutex> guard(handlersMutex);
            // Handlers run from a copy of the list with the mutex free, so a handler can register
            // another without a deadlock.
            handlers = imageHandlers;
        }
        {
            // The result is moved in, leaving this as the loop's only hold. The scope must end
            // before the lock is retaken, because destroying the last copy locks stateMutex to
            // free the slot.
            CGrabResultPtr grabbed(std::move(result));
            for (const Registered& r : handlers)
                r.image->OnImageGrabbed(*this, grabbed);
        }
        lock.lock();
        // Counted after the handlers have returned, so whoever waits for this number finds their
        // work done.
        ++dev->delivered;
        stateChanged().notify_all();
    }
}

// Width and Height bear the names of the nodes the grab loop reads for the size of pattern frames.
CBaslerUniversalInstantCamera::CBaslerUniversalInstantCamera()
    : ExposureTime(this, "ExposureTime")
    , ExposureTimeRaw(this, "ExposureTimeRaw")
    , Gain(this, "Gain")
    , GainRaw(this, "GainRaw")
    , ExposureAuto(this, "ExposureAuto")
    , AcquisitionMode(this, "AcquisitionMode")
    , Width(this, "Width")
    , Height(this, "Height")
{
}

} // namespace Pylon
