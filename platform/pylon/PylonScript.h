#pragma once

#include "PylonTypes.h"

#include <string>
#include <vector>

namespace Pylon {

// One parameter node of a scripted device. type: "integer", "float" (with an integer representation
// unless told otherwise) or "enumeration" (entries by symbolic name, value = index of the current one).
struct ScriptedNode
{
    std::string name;
    std::string type = "integer";
    double value = 0;
    double min = 0;
    double max = 0;
    double increment = 1;
    bool integerRepresentation = true;
    bool writable = true;
    std::vector<std::string> entries;
};

// A camera the stand-in offers. Without pictures, frame n holds at (x, y) the byte (n + x + 3y) mod 256 in
// every channel; with pictures, frame n shows picture n mod count (their size is the device's). frameRate
// 0 grabs only the frames that trigger() asks for. removeAtFrame: the device disappears instead of
// grabbing that frame (counted from 0 over the device's life).
struct ScriptedDevice
{
    std::string serial;
    std::string model = "acA1920-40um";
    uint32_t width = 64;
    uint32_t height = 48;
    EPixelType format = PixelType_Mono8;
    double frameRate = 0;
    std::vector<std::string> pictures;
    int removeAtFrame = -1;
    // Empty: the standard nodes (ExposureTime 35-10000000 us, Gain 0-480, ExposureAuto, AcquisitionMode);
    // rawNodes: ExposureTimeRaw and GainRaw integer nodes in place of the two float ones.
    bool rawNodes = false;
    std::vector<ScriptedNode> nodes;
};

// The script and the counters of the stand-in, shared by everything in the process. Tests script it
// in-process; otherwise the first use reads the JSON file named by SOREL_PYLON_SCRIPT (no file: no camera).
class PylonScript
{
public:
    struct Counters
    {
        int initialize = 0;
        int terminate = 0;
        int enumerations = 0;
        int uninitialisedCalls = 0;
        int conversions = 0; // Convert calls that converted
        bool lastShutDownLogging = false;
        int level = 0; // initialisations not yet terminated
    };

    static PylonScript& instance();

    // No devices, no faults, counters 0 (the initialisation level stays).
    void reset();
    void addDevice(const ScriptedDevice& device);
    bool loadJson(const std::string& path, std::string* error = nullptr);
    // The next `count` calls of the SDK function `call` ("PylonInitialize", "EnumerateDevices",
    // "CreateDevice", "Open", "StartGrabbing", "StopGrabbing", "Convert", "RegisterImageEventHandler", ...)
    // throw; "Grab" makes grabs fail.
    void failAt(const std::string& call, int count = 1);

    void trigger(const std::string& serial, int frames = 1);
    int delivered(const std::string& serial) const;
    // Whether `count` frames in all have been handed to the image handlers within the time.
    bool waitDelivered(const std::string& serial, int count, int timeoutMs) const;
    // The device disappears at once (an open camera hears of it only through a grab); replug brings it back.
    void unplug(const std::string& serial);
    void replug(const std::string& serial);
    bool isRemoved(const std::string& serial) const;
    bool isOpen(const std::string& serial) const;

    double nodeValue(const std::string& serial, const std::string& node) const;
    void setNodeValue(const std::string& serial, const std::string& node, double value);

    Counters counters() const;
    void resetCounters();

private:
    PylonScript() = default;
};

} // namespace Pylon
