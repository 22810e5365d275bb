/*
 * Creates and replaces the maps of one region and frees their pixels on request. Each setter
 * refuses a zero side first; all but the alpha map's then report to the profile reached through
 * the region, and a new zeroed map takes the old one's place last. A refused call therefore
 * changes neither the maps nor the level.
 */
#include "platform/mpcdi/FileSet.h"

#include "platform/mpcdi/Display.h"
#include "platform/mpcdi/Profile.h"

namespace mpcdi {

namespace {

MPCDI_Error refuseSize(const char* what, unsigned width, unsigned height)
{
    ErrorHelper::SetLastError(MPCDI_INVALID_SIZE,
        std::string(what) + ": invalid size " + std::to_string(width) + " x " + std::to_string(height));
    return MPCDI_INVALID_SIZE;
}

} // namespace

// Widening to size_t first keeps the product out of 32-bit arithmetic; 4 x 2 pixels of CD_THREE
// give 24 bytes.
DataMap::DataMap(unsigned width, unsigned height, ComponentDepth depth)
    : m_width(width)
    , m_height(height)
    , m_depth(depth)
    , m_data(std::size_t(width) * height * unsigned(depth), 0)
{
}

PFM::PFM(unsigned width, unsigned height)
    : m_width(width)
    , m_height(height)
    , m_nodes(std::size_t(width) * height)
{
}

FileSet::FileSet(Region* region)
    : m_region(region)
{
}

MPCDI_Error FileSet::SetAlphaMap(unsigned width, unsigned height, ComponentDepth depth)
{
    if (width == 0 || height == 0 || (depth != CD_ONE && depth != CD_THREE))
        return refuseSize("alpha map", width, height);
    // The earlier map is destroyed here, so pointers taken from GetAlphaMap() before this call
    // dangle.
    m_alpha = std::make_unique<AlphaMap>(width, height, depth);
    return MPCDI_SUCCESS;
}

MPCDI_Error FileSet::SetBetaMap(unsigned width, unsigned height, ComponentDepth depth)
{
    if (width == 0 || height == 0 || (depth != CD_ONE && depth != CD_THREE))
        return refuseSize("beta map", width, height);
    m_region->GetProfile()->noteBetaMap();
    m_beta = std::make_unique<BetaMap>(width, height, depth);
    return MPCDI_SUCCESS;
}

MPCDI_Error FileSet::SetGeometryWarpFile(unsigned width, unsigned height)
{
    if (width == 0 || height == 0)
        return refuseSize("geometry warp file", width, height);
    // The warp size is compared with the region's resolution as it stands at this call.
    m_region->GetProfile()->noteGeometryWarpFile(
        width, height, m_region->GetXresolution(), m_region->GetYresolution());
    m_warp = std::make_unique<GeometryWarpFile>(width, height);
    return MPCDI_SUCCESS;
}

MPCDI_Error FileSet::SetDistortionMap(unsigned width, unsigned height)
{
    if (width == 0 || height == 0)
        return refuseSize("distortion map", width, height);
    m_region->GetProfile()->noteDistortionMap();
    m_distortion = std::make_unique<DistortionMap>(width, height);
    return MPCDI_SUCCESS;
}

void FileSet::Release()
{
    // The list needs one element type, hence the casts to the base.
    for (DataMap* map : { static_cast<DataMap*>(m_alpha.get()), static_cast<DataMap*>(m_beta.get()) })
        if (map)
            map->Release();
    for (PFM* map : { static_cast<PFM*>(m_warp.get()), static_cast<PFM*>(m_distortion.get()) })
        if (map)
            map->Release();
}

} // namespace mpcdi
