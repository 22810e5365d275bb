/*
 * Builds the tree of a display, its buffers and their regions, in which each parent owns its
 * children and passes the profile pointer down. A buffer uses that pointer to reach the display
 * and check a new region's id against all buffers, so the profile must outlive the tree and
 * already return its display. Refused calls record the last error and change nothing.
 */
#include "platform/mpcdi/Display.h"

#include "platform/mpcdi/Profile.h"

#include <algorithm>

namespace mpcdi {

Region::Region(const std::string& id, Profile* profile)
    : m_id(id)
    , m_profile(profile)
    , m_files(this)
{
}

void Region::SetResolution(unsigned xResolution, unsigned yResolution)
{
    m_xResolution = xResolution;
    m_yResolution = yResolution;
}

MPCDI_Error Region::setFraction(std::optional<float>& field, float value, const char* name)
{
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The return comes before the assignment, so a value accepted earlier survives.
    if (!(value >= 0.0f && value <= 1.0f)) {
        ErrorHelper::SetLastError(MPCDI_VALUE_OUT_OF_RANGE,
            "region " + m_id + ": " + name + " outside [0, 1]");
        return MPCDI_VALUE_OUT_OF_RANGE;
    }
    field = value;
    return MPCDI_SUCCESS;
}

Buffer::Buffer(const std::string& id, Profile* profile)
    : m_id(id)
    , m_profile(profile)
{
}

MPCDI_Error Buffer::NewRegion(const std::string& id)
{
    // Region ids name the file sets and the map files, so they are unique across the display.
    const bool used = m_profile->GetDisplay()->HasRegion(id);
    if (id.empty() || used) {
        ErrorHelper::SetLastError(MPCDI_DUPLICATE_ID, "region id \"" + id + "\" empty or already used");
        return MPCDI_DUPLICATE_ID;
    }
    // Held by pointer, so a region keeps its address when the vector grows; its file set was given
    // that address.
    m_regions.push_back(std::make_unique<Region>(id, m_profile));
    return MPCDI_SUCCESS;
}

Region* Buffer::GetRegion(const std::string& id) const
{
    for (const auto& region : m_regions)
        if (region->GetId() == id)
            return region.get();
    return nullptr;
}

Display::Display(Profile* profile)
    : m_profile(profile)
{
}

MPCDI_Error Display::NewBuffer(const std::string& id)
{
    // Buffer ids are compared with other buffers only, so a buffer and a region may share one.
    if (id.empty() || GetBuffer(id)) {
        ErrorHelper::SetLastError(MPCDI_DUPLICATE_ID, "buffer id \"" + id + "\" empty or already used");
        return MPCDI_DUPLICATE_ID;
    }
    m_buffers.push_back(std::make_unique<Buffer>(id, m_profile));
    return MPCDI_SUCCESS;
}

Buffer* Display::GetBuffer(const std::string& id) const
{
    for (const auto& buffer : m_buffers)
        if (buffer->GetId() == id)
            return buffer.get();
    return nullptr;
}

bool Display::HasRegion(const std::string& id) const
{
    return std::any_of(m_buffers.begin(), m_buffers.end(),
        [&](const std::unique_ptr<Buffer>& buffer) { return buffer->GetRegion(id) != nullptr; });
}

} // namespace mpcdi
