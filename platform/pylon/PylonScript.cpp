/*
 * Simulates the camera runtime in memory, with devices, their nodes and pictures, and calls that
 * fail on demand. One shared State holds it all, guarded by stateMutex, and a single condition
 * variable announces changes. Devices come from addDevice directly or from a JSON script, which
 * can be named in an environment variable and is then loaded on first use of the state. Runtime
 * calls pass through enter, which demands an earlier PylonInitialize and then applies scripted
 * faults. The PylonScript methods take the mutex themselves, while the helpers in standin that
 * touch the state expect it to be held already.
 */
#include "PylonScript.h"

#include "GenericException.h"
#include "PylonBase.h"
#include "StandInState.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <cstring>

namespace Pylon {

std::size_t bytesPerPixel(EPixelType type)
{
    switch (type) {
    case PixelType_Mono8:
        return 1;
    case PixelType_RGB8packed:
        return 3;
    case PixelType_BGRA8packed:
        return 4;
    // Zero marks a format without a known pixel size.
    default:
        return 0;
    }
}

namespace standin {

std::mutex& stateMutex()
{
    // A function-local static is built on first use, so the mutex is ready even for code that runs
    // during static initialisation.
    static std::mutex mutex;
    return mutex;
}

std::condition_variable& stateChanged()
{
    static std::condition_variable changed;
    return changed;
}

// The caller must hold stateMutex. The first call may release it for a while to load the script,
// so nothing read from the state before that call can be relied on afterwards.
State& state()
{
    static State s;
    if (!s.scriptRead) {
        // Set before loading, because addDevice and failAt call state() again and would otherwise
        // start the load a second time.
        s.scriptRead = true;
        const QByteArray path = qgetenv("SOREL_PYLON_SCRIPT");
        if (!path.isEmpty()) {
            // Reading takes the mutex the caller holds; parse without it.
            stateMutex().unlock();
            // The result is dropped, so a script that cannot be read adds no devices and raises no
            // error.
            PylonScript::instance().loadJson(path.toStdString());
            stateMutex().lock();
        }
    }
    return s;
}

// A positive count is used up one call at a time: with 2, the first two calls fail and the third
// succeeds. A negative count is never reduced, so the call keeps failing.
bool faultDue(const char* call)
{
    auto& faults = state().faults;
    auto it = faults.find(call);
    if (it == faults.end() || it->second == 0)
        return false;
    if (it->second > 0)
        --it->second;
    return true;
}

void fail(const std::string& what)
{
    throw GenICam::GenericException(what);
}

void enter(const char* call)
{
    State& s = state();
    // Tested before the faults, so a call made without initialisation is counted but does not use
    // up a scripted fault.
    if (s.counters.level <= 0) {
        ++s.counters.uninitialisedCalls;
        fail(std::string(call) + ": the pylon runtime is not initialized");
    }
    if (faultDue(call))
        fail(std::string(call) + ": scripted fault");
}

// Expects the mutex to be held. With duplicate serials the device added first is found. The
// returned pointer keeps the device alive even if reset() drops it from the list.
std::shared_ptr<Device> findDevice(const std::string& serial)
{
    for (const auto& device : state().devices)
        if (device->spec.serial == serial)
            return device;
    return nullptr;
}

Node& checkedNode(const std::shared_ptr<Node>& node, const char* call)
{
    if (!node)
        fail(std::string(call) + ": the parameter is not bound to a node");
    const auto device = node->device.lock();
    // Removal is checked before enter, so using a parameter of a lost device neither consumes a
    // fault nor counts as an uninitialised call.
    if (!device || device->removed)
        fail(std::string(call) + ": the device has been removed (" + node->name + ")");
    enter(call);
    return *node;
}

namespace {

ScriptedNode makeNode(const char* name, const char* type, double value, double min, double max)
{
    ScriptedNode node;
    node.name = name;
    node.type = type;
    node.value = value;
    node.min = min;
    node.max = max;
    return node;
}

std::vector<ScriptedNode> standardNodes(const ScriptedDevice& spec)
{
    std::vector<ScriptedNode> nodes;
    // A device offers exposure and gain either as integer nodes with Raw names or as float nodes,
    // so code that handles both kinds can be exercised.
    if (spec.rawNodes) {
        nodes.push_back(makeNode("ExposureTimeRaw", "integer", 10000, 35, 1000000));
        nodes.push_back(makeNode("GainRaw", "integer", 0, 0, 480));
    } else {
        nodes.push_back(makeNode("ExposureTime", "float", 10000, 35, 10000000));
        nodes.push_back(makeNode("Gain", "float", 0, 0, 480));
    }
    // The value of an enumeration is an index into its entries, so 0 selects "Off" and 2, the
    // maximum, is the last of three.
    ScriptedNode exposureAuto = makeNode("ExposureAuto", "enumeration", 0, 0, 2);
    exposureAuto.entries = { "Off", "Once", "Continuous" };
    nodes.push_back(exposureAuto);
    ScriptedNode mode = makeNode("AcquisitionMode", "enumeration", 0, 0, 2);
    mode.entries = { "SingleFrame", "MultiFrame", "Continuous" };
    nodes.push_back(mode);
    return nodes;
}

// Returns an empty vector when the picture cannot be loaded, and then leaves width and height
// untouched.
std::vector<uint8_t> rawPicture(const std::string& path, EPixelType format, uint32_t* width, uint32_t* height)
{
    QImage image(QString::fromStdString(path));
    if (image.isNull())
        return {};
    image = image.convertToFormat(
        format == PixelType_Mono8 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    *width = uint32_t(image.width());
    *height = uint32_t(image.height());
    const std::size_t row = std::size_t(image.width()) * bytesPerPixel(format);
    std::vector<uint8_t> raw(row * std::size_t(image.height()));
    // QImage pads each scan line to a multiple of 4 bytes, so rows are copied one by one to get
    // packed data. An RGB row 5 pixels wide has 15 bytes of pixels in a 16-byte line.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(raw.data() + row * std::size_t(y), image.constScanLine(y), row);
    return raw;
}

} // namespace
} // namespace standin

using namespace standin;

PylonScript& PylonScript::instance()
{
    static PylonScript script;
    return script;
}

// Drops devices and faults but does not clear scriptRead, so the environment script is not loaded
// again. If this is the first use of the state, that script is loaded by state() and then
// discarded here.
void PylonScript::reset()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    State& s = state();
    for (const auto& device : s.devices)
        device->removed = true; // parameters still bound to an old device fail from now on
    s.devices.clear();
    s.faults.clear();
    // The initialisation level belongs to callers that have yet to call PylonTerminate. Zeroing it
    // would make their later calls fail as uninitialised.
    const int level = s.counters.level;
    s.counters = Counters();
    s.counters.level = level;
}

// The device is built without the mutex, since no other thread can see it before it joins the
// list. This keeps picture decoding out of the lock, which is taken just for the final push.
void PylonScript::addDevice(const ScriptedDevice& spec)
{
    auto device = std::make_shared<Device>();
    device->spec = spec;
    for (const std::string& path : spec.pictures) {
        uint32_t width = spec.width;
        uint32_t height = spec.height;
        auto raw = rawPicture(path, spec.format, &width, &height);
        // Unreadable pictures are skipped. The last readable one decides the size of the device,
        // replacing the size in the spec.
        if (raw.empty())
            continue;
        device->spec.width = width;
        device->spec.height = height;
        device->pictures.push_back(std::move(raw));
    }
    // Scripted nodes replace the standard set entirely and are not merged with it.
    std::vector<ScriptedNode> nodes = spec.nodes.empty() ? standardNodes(spec) : spec.nodes;
    // Added after the pictures are read so that they show the final size: a 640x480 spec with an
    // 800x600 picture gives Width 800. Coming last, they also override scripted nodes of the same
    // names.
    nodes.push_back(makeNode("Width", "integer", device->spec.width, 1, 65535));
    nodes.push_back(makeNode("Height", "integer", device->spec.height, 1, 65535));
    for (const ScriptedNode& n : nodes) {
        auto node = std::make_shared<Node>();
        node->name = n.name;
        // An unknown type name is treated as integer.
        node->kind = n.type == "float" ? Node::Kind::Float
            : n.type == "enumeration"  ? Node::Kind::Enumeration
                                       : Node::Kind::Integer;
        node->value = n.value;
        node->min = n.min;
        node->max = n.max;
        node->increment = n.increment;
        node->integerRepresentation = n.integerRepresentation;
        node->writable = n.writable;
        node->entries = n.entries;
        // The node refers back to its device without owning it. The device owns its nodes, so a
        // strong pointer here would form a cycle and neither would be freed.
        node->device = device;
        device->nodes[n.name] = node;
    }
    std::lock_guard<std::mutex> lock(stateMutex());
    state().devices.push_back(device);
}

// Adds to the devices already present and does not reset them. The caller must not hold
// stateMutex, because addDevice and failAt lock it. False means that the file could not be opened
// or its top level is not a JSON object; missing keys fall back to defaults.
bool PylonScript::loadJson(const std::string& path, std::string* error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.errorString().toStdString();
        return false;
    }
    const QJsonObject root = document.object();
    for (const QJsonValue& value : root.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject d = value.toObject();
        ScriptedDevice device;
        device.serial = d.value(QStringLiteral("serial")).toString().toStdString();
        device.model
            = d.value(QStringLiteral("model")).toString(QString::fromStdString(device.model)).toStdString();
        device.width = uint32_t(d.value(QStringLiteral("width")).toInt(int(device.width)));
        device.height = uint32_t(d.value(QStringLiteral("height")).toInt(int(device.height)));
        // Any other format name, or none, selects Mono8.
        device.format = d.value(QStringLiteral("format")).toString() == QLatin1String("RGB8packed")
            ? PixelType_RGB8packed
            : PixelType_Mono8;
        device.frameRate = d.value(QStringLiteral("frameRate")).toDouble(0);
        device.removeAtFrame = d.value(QStringLiteral("removeAtFrame")).toInt(-1);
        device.rawNodes = d.value(QStringLiteral("rawNodes")).toBool(false);
        for (const QJsonValue& picture : d.value(QStringLiteral("pictures")).toArray())
            device.pictures.push_back(picture.toString().toStdString());
        const QJsonObject nodes = d.value(QStringLiteral("nodes")).toObject();
        for (auto it = nodes.begin(); it != nodes.end(); ++it) {
            const QJsonObject n = it.value().toObject();
            ScriptedNode node;
            node.name = it.key().toStdString();
            node.type = n.value(QStringLiteral("type")).toString(QStringLiteral("integer")).toStdString();
            node.value = n.value(QStringLiteral("value")).toDouble();
            // Missing limits both become 0, so a numeric node scripted without min and max accepts
            // no written value except 0.
            node.min = n.value(QStringLiteral("min")).toDouble();
            node.max = n.value(QStringLiteral("max")).toDouble();
            node.increment = n.value(QStringLiteral("increment")).toDouble(1);
            node.writable = n.value(QStringLiteral("writable")).toBool(true);
            node.integerRepresentation = n.value(QStringLiteral("integerRepresentation")).toBool(true);
            for (const QJsonValue& entry : n.value(QStringLiteral("entries")).toArray())
                node.entries.push_back(entry.toString().toStdString());
            device.nodes.push_back(node);
        }
        addDevice(device);
    }
    const QJsonObject faults = root.value(QStringLiteral("faults")).toObject();
    // A fault whose value is not an integer fails once.
    for (auto it = faults.begin(); it != faults.end(); ++it)
        failAt(it.key().toStdString(), it.value().toInt(1));
    return true;
}

// The name must match the text passed to enter or faultDue, such as "SetValue", which the integer,
// float and enumeration setters share. A new count replaces the old one.
void PylonScript::failAt(const std::string& call, int count)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    state().faults[call] = count;
}

void PylonScript::trigger(const std::string& serial, int frames)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (auto device = findDevice(serial))
        device->pendingTriggers += frames;
    // Waits for different devices and counts share one condition variable, so all waiters are
    // woken to test their own condition.
    stateChanged().notify_all();
}

int PylonScript::delivered(const std::string& serial) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto device = findDevice(serial);
    return device ? device->delivered : 0;
}

// Returns false at once for an unknown serial, or after the timeout. Unplugging the device does
// not end the wait early.
bool PylonScript::waitDelivered(const std::string& serial, int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(stateMutex());
    const auto device = findDevice(serial);
    if (!device)
        return false;
    // The mutex is released while waiting, so other threads can deliver frames. The local device
    // pointer keeps the counter alive if reset() runs meanwhile.
    return stateChanged().wait_for(
        lock, std::chrono::milliseconds(timeoutMs), [&] { return device->delivered >= count; });
}

// The device stays in the list with its node values, so replug can bring it back. It comes back
// closed and has to be opened again.
void PylonScript::unplug(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (auto device = findDevice(serial)) {
        device->removed = true;
        device->open = false;
    }
    stateChanged().notify_all();
}

void PylonScript::replug(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (auto device = findDevice(serial)) {
        device->removed = false;
        // Cancels the scripted removal so that it does not strike the returned device again.
        device->spec.removeAtFrame = -1;
    }
}

bool PylonScript::isRemoved(const std::string& serial) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto device = findDevice(serial);
    // An unknown serial counts as removed.
    return !device || device->removed;
}

bool PylonScript::isOpen(const std::string& serial) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto device = findDevice(serial);
    return device && device->open;
}

// Reads the node without going through checkedNode, so it works on an unplugged device or before
// initialisation and uses up no fault. An unknown device or node gives 0, the same as a real value
// of 0.
double PylonScript::nodeValue(const std::string& serial, const std::string& node) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto device = findDevice(serial);
    if (!device)
        return 0;
    const auto it = device->nodes.find(node);
    return it == device->nodes.end() ? 0 : it->second->value;
}

// Stores the value without checking range, increment or writability, so a state that SetValue
// would refuse can be set up. Unknown names are ignored.
void PylonScript::setNodeValue(const std::string& serial, const std::string& node, double value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    if (const auto device = findDevice(serial)) {
        const auto it = device->nodes.find(node);
        if (it != device->nodes.end())
            it->second->value = value;
    }
}

PylonScript::Counters PylonScript::counters() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return state().counters;
}

void PylonScript::resetCounters()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    State& s = state();
    // Kept for the same reason as in reset(): the runtime is still initialised.
    const int level = s.counters.level;
    s.counters = Counters();
    s.counters.level = level;
}

void PylonInitialize()
{
    std::lock_guard<std::mutex> lock(stateMutex());
    State& s = state();
    // Counted before the fault check, so failed attempts are included, while the level rises only
    // on success. enter cannot be used here because it demands a level of at least 1.
    ++s.counters.initialize;
    if (faultDue("PylonInitialize"))
        fail("PylonInitialize: scripted fault");
    ++s.counters.level;
}

void PylonTerminate(bool ShutDownLogging)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    State& s = state();
    // Throws before the counters below change, so an unmatched call cannot push the level below
    // zero. After two initialisations, one terminate leaves level 1 and the runtime usable.
    enter("PylonTerminate");
    ++s.counters.terminate;
    s.counters.lastShutDownLogging = ShutDownLogging;
    --s.counters.level;
}

} // namespace Pylon
