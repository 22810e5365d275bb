#pragma once

#include "GrabResultPtr.h"

#include <memory>
#include <string>
#include <vector>

// The grab buffers of one camera; not part of the SDK's interface. Slots are guarded by the state mutex.
namespace Pylon {
namespace standin {

struct BufferPool
{
    static constexpr int kBuffers = 10;
    std::vector<uint8_t> data[kBuffers];
    bool held[kBuffers] = {};
};

struct GrabResult
{
    GrabResult();
    ~GrabResult(); // frees the slot and wakes a grab thread waiting for it
    std::shared_ptr<BufferPool> pool;
    int slot = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    EPixelType format = PixelType_Undefined;
    bool succeeded = false;
    int64_t frame = 0;
    std::string error;
    IGrabResult view;
};

} // namespace standin
} // namespace Pylon
