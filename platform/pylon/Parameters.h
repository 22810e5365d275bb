#pragma once

#include "PylonTypes.h"

#include <cstdint>
#include <memory>

namespace Pylon {

namespace standin {
struct Node;
}
class CInstantCamera;

// A parameter node of an open device; owned by the device.
class INode
{
public:
    explicit INode(std::shared_ptr<standin::Node> node);
    std::shared_ptr<standin::Node> node;
};

// The parameters of the device attached to a camera, by name.
class INodeMap
{
public:
    explicit INodeMap(CInstantCamera* camera);
    // Null when the device has no such node; throws without an open device.
    INode* GetNode(const char* name);

private:
    CInstantCamera* camera;
};

// Shared by the typed parameters: bound to a node directly (Attach, a node map, an integer representation),
// or a named member of a camera that finds the node of whatever device is attached when it is used.
class CParameter
{
public:
    CParameter() = default;
    CParameter(INodeMap& map, const char* name);
    CParameter(CInstantCamera* camera, const char* name);
    virtual ~CParameter() = default;

    void Attach(INode* node);
    void Release();
    bool IsValid() const;
    bool IsReadable() const;
    bool IsWritable() const;

protected:
    // The node, or throws (unbound, missing, removed, uninitialised).
    std::shared_ptr<standin::Node> resolve(const char* call) const;

    std::shared_ptr<standin::Node> bound;
    CInstantCamera* camera = nullptr;
    const char* name = nullptr;
};

class CIntegerParameter : public CParameter
{
public:
    using CParameter::CParameter;
    int64_t GetValue(bool verify = false, bool ignoreCache = false) const;
    int64_t GetMin() const;
    int64_t GetMax() const;
    int64_t GetInc() const;
    void SetValue(int64_t value, bool verify = true);
    // False when the parameter is not writable or the value is outside its range.
    bool TrySetValue(int64_t value);
};

class CFloatParameter : public CParameter
{
public:
    using CParameter::CParameter;
    double GetValue(bool verify = false, bool ignoreCache = false) const;
    double GetMin() const;
    double GetMax() const;
    void SetValue(double value, bool verify = true);
    bool TrySetValue(double value);
    // Binds `integer` to this node's integer view; false when the node has none.
    bool GetAlternativeIntegerRepresentation(CIntegerParameter& integer);
};

// An enumeration whose entries are the values of E in order.
class CEnumParameterBase : public CParameter
{
public:
    using CParameter::CParameter;

protected:
    int getIndex() const;
    void setIndex(int index, bool verify);
    bool trySetIndex(int index);
};

template <typename E> class CEnumParameterT : public CEnumParameterBase
{
public:
    using CEnumParameterBase::CEnumParameterBase;
    E GetValue() const { return E(getIndex()); }
    void SetValue(E value, bool verify = true) { setIndex(int(value), verify); }
    bool TrySetValue(E value) { return trySetIndex(int(value)); }
};

} // namespace Pylon
