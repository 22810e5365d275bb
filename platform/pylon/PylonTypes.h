#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace GenICam {
using gcstring = std::string;
}

namespace Pylon {

using String_t = GenICam::gcstring;

// Bits 16 to 23 carry the bits per pixel: RGB8packed has 0x18, 24 bits, and BGRA8packed 0x20, 32
// bits.
enum EPixelType : uint32_t {
    PixelType_Undefined = 0,
    PixelType_Mono8 = 0x01080001,
    PixelType_RGB8packed = 0x02180014,
    PixelType_BGRA8packed = 0x02200017,
};

enum ERegistrationMode { RegistrationMode_Append = 1, RegistrationMode_ReplaceAll = 2 };
enum ECleanup { Cleanup_None = 0, Cleanup_Delete = 1 };
enum EGrabStrategy { GrabStrategy_OneByOne, GrabStrategy_LatestImageOnly, GrabStrategy_LatestImages };
enum EGrabLoop { GrabLoop_ProvidedByInstantCamera, GrabLoop_ProvidedByUser };

// Bytes per pixel of the formats the stand-in grabs and converts; 0 for any other.
std::size_t bytesPerPixel(EPixelType type);

} // namespace Pylon

namespace Basler_UniversalCameraParams {
// Unnumbered enumerators count from 0, so ExposureAuto_Continuous is 2 and reordering changes the
// values.
enum ExposureAutoEnums { ExposureAuto_Off, ExposureAuto_Once, ExposureAuto_Continuous };
enum AcquisitionModeEnums {
    AcquisitionMode_SingleFrame,
    AcquisitionMode_MultiFrame,
    AcquisitionMode_Continuous
};
} // namespace Basler_UniversalCameraParams
