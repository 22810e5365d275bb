/*
 * Records in memory what a caller hands to the NDI sender calls, for later inspection. One
 * process-wide registry holds the senders in order of creation, and its mutex is taken by each
 * function outside the unnamed namespace. A handle is the address of its sender, looked up again
 * on each use. Destroying a sender only marks it, so its settings and last frames can be inspected
 * until reset() drops it.
 */
#include "platform/ndi/NDIlib.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct Registry
{
    std::mutex mutex;
    // Held by pointer so that a sender's address, which is its handle, survives growth of the
    // vector.
    std::vector<std::unique_ptr<ndistandin::Sender>> senders;
    bool creationFails = false;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The caller must hold the mutex. Only addresses are compared, so a null or unknown handle is not
// dereferenced and gives null.
ndistandin::Sender* find(Registry& r, NDIlib_send_instance_t handle)
{
    for (const auto& s : r.senders)
        if (s.get() == handle)
            return s.get();
    return nullptr;
}

} // namespace

NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* settings)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.creationFails || !settings)
        return nullptr;
    auto created = std::make_unique<ndistandin::Sender>();
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    created->name = settings->p_ndi_name ? settings->p_ndi_name : "";
    created->groupsGiven = settings->p_groups != nullptr;
    created->clockVideo = settings->clock_video;
    created->clockAudio = settings->clock_audio;
    r.senders.push_back(std::move(created));
    return r.senders.back().get();
}

void NDIlib_send_send_video_v2(NDIlib_send_instance_t handle, const NDIlib_video_frame_v2_t* frame)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ndistandin::Sender* s = find(r, handle);
    if (!s || s->destroyed || !frame)
        return;
    ndistandin::Frame copy;
    copy.xres = frame->xres;
    copy.yres = frame->yres;
    copy.fourCC = frame->FourCC;
    copy.frameRateN = frame->frame_rate_N;
    copy.frameRateD = frame->frame_rate_D;
    copy.pictureAspectRatio = frame->picture_aspect_ratio;
    copy.frameFormatType = frame->frame_format_type;
    copy.timecode = frame->timecode;
    copy.lineStride = frame->line_stride_in_bytes;
    copy.hasMetadata = frame->p_metadata != nullptr;
    copy.timestamp = frame->timestamp;
    // Without data, rows or a positive stride the frame is still recorded and counted, with no
    // pixels.
    if (frame->p_data && frame->yres > 0 && frame->line_stride_in_bytes > 0) {
        // Widened before multiplying: 1080 rows of 3840 bytes give 4147200.
        const size_t bytes
            = static_cast<size_t>(frame->yres) * static_cast<size_t>(frame->line_stride_in_bytes);
        copy.pixels.assign(frame->p_data, frame->p_data + bytes);
    }
    // Counts past the kept frames: after six sends it is 6, while lastFrames holds frames 3 to 6.
    ++s->frameCount;
    s->lastFrames.push_back(std::move(copy));
    if (s->lastFrames.size() > ndistandin::kKeptFrames)
        s->lastFrames.erase(s->lastFrames.begin());
}

void NDIlib_send_destroy(NDIlib_send_instance_t handle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (ndistandin::Sender* s = find(r, handle))
        s->destroyed = true;
}

namespace ndistandin {

const Sender* sender(NDIlib_send_instance_t handle)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return find(r, handle);
}

std::vector<const Sender*> senders()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<const Sender*> all;
    for (const auto& s : r.senders)
        all.push_back(s.get());
    return all;
}

void setCreationFails(bool fails)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.creationFails = fails;
}

void reset()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.senders.clear();
    r.creationFails = false;
}

} // namespace ndistandin
