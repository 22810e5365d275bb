/*
 * Gives typed access to device parameters, where each value is held as a double in a node shared
 * with the device. A typed getter or setter takes the state mutex, finds its node with resolve,
 * passes it through checkedNode, and then reads or changes it. The mutex is not recursive, so
 * resolve and the range helpers take no lock and rely on the caller holding it. SetValue throws
 * when a write is refused. TrySetValue returns false for a read-only node or a bad value, but
 * still throws when the node cannot be reached.
 */
#include "Parameters.h"

#include "InstantCamera.h"
#include "StandInState.h"

#include <cmath>

namespace Pylon {

using namespace standin;

INode::INode(std::shared_ptr<Node> node)
    : node(std::move(node))
{
}

INodeMap::INodeMap(CInstantCamera* camera)
    : camera(camera)
{
}

INode* INodeMap::GetNode(const char* name)
{
    return camera->nodeNamed(name);
}

CParameter::CParameter(INodeMap& map, const char* name)
{
    // A missing node leaves the parameter unbound, so the error appears on first use and not here.
    // Sharing ownership of the node means the INode itself need not outlive this parameter.
    if (INode* node = map.GetNode(name))
        bound = node->node;
}

// Only the pointers are kept, so the camera and the name string must outlive the parameter. Lookup
// waits until use, which allows construction before a device is attached.
CParameter::CParameter(CInstantCamera* camera, const char* name)
    : camera(camera)
    , name(name)
{
}

void CParameter::Attach(INode* node)
{
    bound = node ? node->node : nullptr;
    // Dropping the camera and name ends the lookup by name, so after Attach(nullptr) the parameter
    // is unbound and does not fall back to the camera.
    camera = nullptr;
    name = nullptr;
}

void CParameter::Release()
{
    bound.reset();
    camera = nullptr;
    name = nullptr;
}

std::shared_ptr<Node> CParameter::resolve(const char* call) const
{
    // A direct binding wins over the name. The named lookup below is repeated on each call and not
    // stored, so it follows a change of device.
    if (bound)
        return bound;
    if (camera && name) {
        if (auto node = camera->findNode(name))
            return node;
        fail(std::string(call) + ": node '" + name + "' does not exist");
    }
    fail(std::string(call) + ": the parameter is not bound to a node");
}

bool CParameter::IsValid() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    // For a direct binding, validity means the device object still exists. An unplugged device
    // that is still held counts as valid here but not as readable.
    if (bound)
        return !bound->device.expired();
    return camera && name && camera->findNode(name) != nullptr;
}

bool CParameter::IsReadable() const
{
    // IsValid locks the mutex itself, so it must finish before the lock below is taken. The state
    // can change in between, which is why the node is looked up and tested again.
    if (!IsValid())
        return false;
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto node = bound ? bound : camera->findNode(name);
    const auto device = node ? node->device.lock() : nullptr;
    return device && !device->removed && device->open;
}

bool CParameter::IsWritable() const
{
    if (!IsReadable())
        return false;
    std::lock_guard<std::mutex> lock(stateMutex());
    const auto node = bound ? bound : camera->findNode(name);
    return node && node->writable;
}

namespace {

bool inRange(const Node& node, double value)
{
    if (value < node.min || value > node.max)
        return false;
    // An integer must lie a whole number of increments above the minimum. With min 0 and increment
    // 4, 8 gives 2 steps and passes, while 6 gives 1.5 and is refused. An increment of zero or
    // less turns the check off.
    if (node.kind == Node::Kind::Integer && node.increment > 0) {
        const double steps = (value - node.min) / node.increment;
        return std::floor(steps) == steps;
    }
    return true;
}

void checkedSet(Node& node, double value, const char* call)
{
    if (!node.writable)
        fail(std::string(call) + ": node '" + node.name + "' is not writable");
    if (!inRange(node, value))
        fail(std::string(call) + ": value out of range for '" + node.name + "'");
    node.value = value;
}

} // namespace

int64_t CIntegerParameter::GetValue(bool, bool) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    // The node may be a float seen through its integer view, so the value is rounded: 10000.5
    // reads as 10001.
    return int64_t(std::llround(checkedNode(resolve("GetValue"), "GetValue").value));
}

int64_t CIntegerParameter::GetMin() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    // Rounding the minimum up, and the maximum down in GetMax, keeps both integer limits inside
    // the node's range: 0.5 to 9.5 becomes 1 to 9.
    return int64_t(std::ceil(checkedNode(resolve("GetMin"), "GetMin").min));
}

int64_t CIntegerParameter::GetMax() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return int64_t(std::floor(checkedNode(resolve("GetMax"), "GetMax").max));
}

int64_t CIntegerParameter::GetInc() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    const Node& node = checkedNode(resolve("GetInc"), "GetInc");
    return node.kind == Node::Kind::Integer ? int64_t(node.increment) : 1;
}

void CIntegerParameter::SetValue(int64_t value, bool)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    checkedSet(checkedNode(resolve("SetValue"), "SetValue"), double(value), "SetValue");
}

bool CIntegerParameter::TrySetValue(int64_t value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    Node& node = checkedNode(resolve("TrySetValue"), "TrySetValue");
    if (!node.writable || !inRange(node, double(value)))
        return false;
    node.value = double(value);
    return true;
}

double CFloatParameter::GetValue(bool, bool) const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return checkedNode(resolve("GetValue"), "GetValue").value;
}

double CFloatParameter::GetMin() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return checkedNode(resolve("GetMin"), "GetMin").min;
}

double CFloatParameter::GetMax() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return checkedNode(resolve("GetMax"), "GetMax").max;
}

void CFloatParameter::SetValue(double value, bool)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    checkedSet(checkedNode(resolve("SetValue"), "SetValue"), value, "SetValue");
}

bool CFloatParameter::TrySetValue(double value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    Node& node = checkedNode(resolve("TrySetValue"), "TrySetValue");
    if (!node.writable || !inRange(node, value))
        return false;
    node.value = value;
    return true;
}

bool CFloatParameter::GetAlternativeIntegerRepresentation(CIntegerParameter& integer)
{
    std::shared_ptr<Node> node;
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        node = resolve("GetAlternativeIntegerRepresentation");
        checkedNode(node, "GetAlternativeIntegerRepresentation");
        if (!node->integerRepresentation)
            return false;
    }
    INode view(node);
    // Attach copies the shared node out of the local view, so the view may go out of scope. Both
    // parameters then use one node, and a write through either is seen by the other. When false is
    // returned above, integer keeps its old binding.
    integer.Attach(&view);
    return true;
}

int CEnumParameterBase::getIndex() const
{
    std::lock_guard<std::mutex> lock(stateMutex());
    return int(checkedNode(resolve("GetValue"), "GetValue").value);
}

void CEnumParameterBase::setIndex(int index, bool)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    Node& node = checkedNode(resolve("SetValue"), "SetValue");
    if (!node.writable)
        fail("SetValue: node '" + node.name + "' is not writable");
    // The entry list sets the limits here, not min and max: three entries accept 0 to 2, and an
    // empty list refuses every index.
    if (index < 0 || index >= int(node.entries.size()))
        fail("SetValue: no such entry of '" + node.name + "'");
    node.value = index;
}

bool CEnumParameterBase::trySetIndex(int index)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    Node& node = checkedNode(resolve("TrySetValue"), "TrySetValue");
    if (!node.writable || index < 0 || index >= int(node.entries.size()))
        return false;
    node.value = index;
    return true;
}

} // namespace Pylon
