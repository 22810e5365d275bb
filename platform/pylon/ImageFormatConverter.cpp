/*
 * Expands grey or RGB pixels to 32-bit words with full alpha. Convert checks the result and the
 * buffer size, then picks a routine by source format; each routine handles blocks of pixels with
 * vector instructions where it can and finishes the rest one by one. The shared state is locked
 * for the call's registration and its counter, not during the pixel work.
 */
#include "ImageFormatConverter.h"

#include "StandInState.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace Pylon {

using namespace standin;

namespace {

// Repeats the grey value in three bytes: 0x80 becomes 0xff808080.
void monoToBgra(const uint8_t* in, uint32_t* out, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi8(char(0xff));
    for (; i + 16 <= count; i += 16) {
        // Pairing v with itself gives (v, v) and with alpha (v, 255); interleaving those pairs as
        // 16-bit units gives v, v, v, 255 for each pixel. The low and high halves together make 16
        // pixels in four stores.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i vvLo = _mm_unpacklo_epi8(v, v);
        const __m128i vvHi = _mm_unpackhi_epi8(v, v);
        const __m128i vaLo = _mm_unpacklo_epi8(v, alpha);
        const __m128i vaHi = _mm_unpackhi_epi8(v, alpha);
        __m128i* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(vvLo, vaLo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(vvLo, vaLo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(vvHi, vaHi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(vvHi, vaHi));
    }
#endif
    for (; i < count; ++i)
        out[i] = 0xff000000u | (uint32_t(in[i]) * 0x00010101u);
}

// Red 1, green 2, blue 3 gives 0xff010203, which lies in memory as 3, 2, 1, 255 on a little-endian
// machine.
void rgbToBgraScalar(const uint8_t* in, uint32_t* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, in += 3)
        out[i] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | uint32_t(in[2]);
}

#if defined(__x86_64__) || defined(__i386__)
// The target attribute allows SSSE3 in this function alone, so the caller must have checked the
// processor first.
__attribute__((target("ssse3"))) void rgbToBgraSsse3(const uint8_t* in, uint32_t* out, std::size_t count)
{
    // Each group reverses the three bytes of one pixel; -1 yields a zero byte, which the OR with
    // alpha then fills.
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    std::size_t i = 0;
    // Each load reads 16 bytes for 4 pixels (12 bytes): stop while 16 bytes remain readable.
    for (; i + 6 <= count; i += 4) {
        // With 6 pixels left 18 bytes are readable, enough for the load; with 5 only 15 are, and
        // the scalar routine takes over.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_shuffle_epi8(v, order), alpha));
    }
    rgbToBgraScalar(in + 3 * i, out + i, count - i);
}
#endif

void rgbToBgra(const uint8_t* in, uint32_t* out, std::size_t count)
{
#if defined(__x86_64__) || defined(__i386__)
    // Asked once and kept, as the answer cannot change while the program runs.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        rgbToBgraSsse3(in, out, count);
        return;
    }
#endif
    rgbToBgraScalar(in, out, count);
}

} // namespace

CImageFormatConverter::OutputFormat& CImageFormatConverter::OutputFormat::operator=(EPixelType value)
{
    std::lock_guard<std::mutex> lock(stateMutex());
    enter("OutputPixelFormat");
    if (value != PixelType_BGRA8packed)
        fail("OutputPixelFormat: only BGRA8packed is offered");
    format = value;
    return *this;
}

// Throws on an empty pointer. A 640 by 480 frame needs 1228800 bytes.
std::size_t CImageFormatConverter::GetBufferSizeForConversion(const CGrabResultPtr& grabResult) const
{
    return std::size_t(grabResult->GetWidth()) * grabResult->GetHeight() * 4;
}

// The lock is released after the call is registered, so a long conversion does not hold up the
// grab loop or other camera calls.
void CImageFormatConverter::Convert(void* buffer, std::size_t bufferSize, const CGrabResultPtr& grabResult)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex());
        enter("Convert");
    }
    if (!grabResult.IsValid())
        fail("Convert: the grab result is empty");
    if (!grabResult->GrabSucceeded())
        fail("Convert: the grab failed: " + grabResult->GetErrorDescription());
    // Widened before multiplying, so a large frame does not overflow 32 bits.
    const std::size_t count = std::size_t(grabResult->GetWidth()) * grabResult->GetHeight();
    if (bufferSize < count * 4)
        fail("Convert: the output buffer is too small");
    const auto* in = static_cast<const uint8_t*>(grabResult->GetBuffer());
    auto* out = static_cast<uint32_t*>(buffer);
    switch (grabResult->GetPixelType()) {
    case PixelType_Mono8:
        monoToBgra(in, out, count);
        break;
    case PixelType_RGB8packed:
        rgbToBgra(in, out, count);
        break;
    default:
        fail("Convert: the source pixel format is not offered");
    }
    // Reached only when a conversion has succeeded, so failed calls are not counted.
    std::lock_guard<std::mutex> lock(stateMutex());
    ++state().counters.conversions;
}

} // namespace Pylon
