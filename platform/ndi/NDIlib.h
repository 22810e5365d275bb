#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sender side of NDI video that the projector output uses: create a named sender, hand it one
// frame at a time, destroy it. Here nothing leaves the process; every sender keeps what it was given
// so that a test can look at it through ndistandin below.

// Four character codes are stored lowest byte first.
constexpr uint32_t ndiFourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a))
        | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8)
        | (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16)
        | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

enum NDIlib_FourCC_video_type_e : uint32_t {
    NDIlib_FourCC_video_type_UYVY = ndiFourCC('U', 'Y', 'V', 'Y'),
    NDIlib_FourCC_video_type_RGBA = ndiFourCC('R', 'G', 'B', 'A'),
};

enum NDIlib_frame_format_type_e : int {
    NDIlib_frame_format_type_progressive = 1,
};

struct NDIlib_send_create_t
{
    const char* p_ndi_name = nullptr; // read during the call only
    const char* p_groups = nullptr;
    bool clock_video = true;
    bool clock_audio = true;
};

struct NDIlib_video_frame_v2_t
{
    int xres = 0;
    int yres = 0;
    NDIlib_FourCC_video_type_e FourCC = NDIlib_FourCC_video_type_UYVY;
    int frame_rate_N = 30000;
    int frame_rate_D = 1001;
    float picture_aspect_ratio = 0.0f;
    NDIlib_frame_format_type_e frame_format_type = NDIlib_frame_format_type_progressive;
    int64_t timecode = INT64_MAX;
    uint8_t* p_data = nullptr; // consumed before the send call returns
    int line_stride_in_bytes = 0;
    const char* p_metadata = nullptr;
    int64_t timestamp = 0;
};

using NDIlib_send_instance_t = void*;

// Null when the sender cannot be created.
NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings);
void NDIlib_send_send_video_v2(NDIlib_send_instance_t sender, const NDIlib_video_frame_v2_t* frame);
void NDIlib_send_destroy(NDIlib_send_instance_t sender);

namespace ndistandin {

// One frame as the sender saw it, pixels copied during the send call.
struct Frame
{
    int xres = 0;
    int yres = 0;
    uint32_t fourCC = 0;
    int frameRateN = 0;
    int frameRateD = 0;
    float pictureAspectRatio = 0.0f;
    int frameFormatType = 0;
    int64_t timecode = 0;
    int lineStride = 0;
    bool hasMetadata = false;
    int64_t timestamp = 0;
    std::vector<uint8_t> pixels; // yres * lineStride bytes
};

struct Sender
{
    std::string name; // copied in the create call
    bool groupsGiven = false;
    bool clockVideo = false;
    bool clockAudio = false;
    bool destroyed = false;
    long frameCount = 0;
    std::vector<Frame> lastFrames; // the most recent ones, oldest first
};

// How many of a sender's most recent frames are kept.
constexpr size_t kKeptFrames = 4;

// The sender behind a handle from NDIlib_send_create; null for any other value.
const Sender* sender(NDIlib_send_instance_t handle);
// Every sender created so far, in order of creation, destroyed ones included.
std::vector<const Sender*> senders();
// While set, NDIlib_send_create fails and returns null.
void setCreationFails(bool fails);
// Forgets every sender; handles handed out before become unknown.
void reset();

} // namespace ndistandin
