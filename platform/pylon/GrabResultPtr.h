#pragma once

#include "PylonTypes.h"

#include <memory>

namespace Pylon {

namespace standin {
struct GrabResult;
}

// The grabbed image as the handlers see it.
class IGrabResult
{
public:
    explicit IGrabResult(standin::GrabResult* result);
    bool GrabSucceeded() const;
    uint32_t GetWidth() const;
    uint32_t GetHeight() const;
    EPixelType GetPixelType() const;
    const void* GetBuffer() const;
    std::size_t GetImageSize() const;
    int64_t GetImageNumber() const;
    String_t GetErrorDescription() const;

private:
    standin::GrabResult* result;
};

// A shared hold on one of the camera's grab buffers: the buffer is reused only after the last copy is
// released or destroyed.
class CGrabResultPtr
{
public:
    CGrabResultPtr() = default;
    explicit CGrabResultPtr(std::shared_ptr<standin::GrabResult> result);
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    void Release();
    // Throws on an empty pointer.
    const IGrabResult* operator->() const;

private:
    std::shared_ptr<standin::GrabResult> result;
};

} // namespace Pylon
