/*
 * Raises the package level from 1 towards 4 as beta maps, warp files and distortion maps are
 * reported. Flags remember what came before, so a later report can complete a combination begun
 * earlier.
 */
#include "platform/mpcdi/Profile.h"

namespace mpcdi {

Profile::Profile()
    : m_display(this)
{
}

bool Profile::geometryTest() const
{
    return m_type == ProfileTypesl ? m_distortionPresent : m_highResolution;
}

void Profile::noteBetaMap()
{
    m_betaPresent = true;
    if (m_level == 4)
        return;
    if (m_level == 1)
        m_level = 2;
    if (geometryTest())
        m_level = 4;
}

void Profile::noteGeometryWarpFile(unsigned width, unsigned height, unsigned xResolution, unsigned yResolution)
{
    // Integer division: a 1920 x 1080 region has the limits 192 and 108, so 193 x 108 counts as
    // high resolution and 192 x 108 does not.
    if (width > xResolution / 10 || height > yResolution / 10)
        m_highResolution = true;
    if (m_level == 4)
        return;
    if (m_betaPresent) {
        if (m_level == 1)
            m_level = 2;
        if (geometryTest())
            m_level = 4;
    } else if (geometryTest() && m_level == 1) {
        m_level = 3;
    }
}

void Profile::noteDistortionMap()
{
    m_distortionPresent = true;
    if (m_level == 4)
        return;
    if (m_betaPresent)
        m_level = 4;
    else if (m_level == 1)
        m_level = 3;
}

CreateProfile::CreateProfile(ProfileType type)
    : m_profile(std::make_unique<Profile>())
{
    m_profile->SetProfileType(type);
}

} // namespace mpcdi
