#pragma once

#include "PylonScript.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The stand-in's shared state; not part of the SDK's interface. Everything here is guarded by
// stateMutex(); stateChanged() wakes grab threads waiting for triggers, free buffers or a stop.
namespace Pylon {
namespace standin {

struct Device;

struct Node
{
    enum class Kind { Integer, Float, Enumeration };
    std::string name;
    Kind kind = Kind::Integer;
    double value = 0;
    double min = 0;
    double max = 0;
    double increment = 1;
    bool integerRepresentation = true;
    bool writable = true;
    std::vector<std::string> entries;
    std::weak_ptr<Device> device;
};

struct Device
{
    ScriptedDevice spec;
    std::map<std::string, std::shared_ptr<Node>> nodes;
    std::vector<std::vector<uint8_t>> pictures; // raw frames in spec.format
    bool removed = false;
    bool open = false;
    int nextFrame = 0;
    int pendingTriggers = 0;
    int delivered = 0;
};

struct State
{
    std::vector<std::shared_ptr<Device>> devices;
    std::map<std::string, int> faults;
    PylonScript::Counters counters;
    bool scriptRead = false;
};

std::mutex& stateMutex();
std::condition_variable& stateChanged();
// Reads SOREL_PYLON_SCRIPT once unless a test scripted first. Caller holds the mutex.
State& state();

// Entry of every SDK call: counts and refuses calls while uninitialised, throws a scripted fault.
// Caller holds the mutex.
void enter(const char* call);
// Whether a scripted fault for `call` is due (and uses it up). Caller holds the mutex.
bool faultDue(const char* call);

[[noreturn]] void fail(const std::string& what);

std::shared_ptr<Device> findDevice(const std::string& serial);
// Node access with the device's removal checked. Caller holds the mutex.
Node& checkedNode(const std::shared_ptr<Node>& node, const char* call);

} // namespace standin
} // namespace Pylon
