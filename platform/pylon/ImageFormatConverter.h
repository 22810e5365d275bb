#pragma once

#include "GrabResultPtr.h"

#include <cstddef>

namespace Pylon {

// Converts grab results into 32-bit blue, green, red, alpha pixels (alpha 255), from Mono8 or RGB8packed.
class CImageFormatConverter
{
public:
    // The target format; assigning it is an SDK call.
    class OutputFormat
    {
    public:
        OutputFormat& operator=(EPixelType format);
        EPixelType GetValue() const { return format; }

    private:
        EPixelType format = PixelType_BGRA8packed;
    };

    OutputFormat OutputPixelFormat;

    std::size_t GetBufferSizeForConversion(const CGrabResultPtr& grabResult) const;
    // Throws for an empty or failed result, a source format it cannot read, or a buffer shorter than the
    // converted image.
    void Convert(void* buffer, std::size_t bufferSize, const CGrabResultPtr& grabResult);
};

} // namespace Pylon
