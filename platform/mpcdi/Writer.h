#pragma once

#include "platform/mpcdi/ErrorHelper.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mpcdi {

class DataMap;
class PFM;
class Profile;
class Region;

// Writes a profile as a package. Failures are returned and recorded as the last error.
class Writer
{
public:
    virtual ~Writer() = default;

    // Off at creation: an existing file is then refused.
    void SetOverwriteExistingFile(bool overwrite) { m_overwrite = overwrite; }
    bool GetOverwriteExistingFile() const { return m_overwrite; }
    // On at creation: every region needs an alpha map and a geometry warp file.
    void SetDoProfileValidation(bool validate) { m_validate = validate; }
    bool GetDoProfileValidation() const { return m_validate; }

    virtual MPCDI_Error Write(const std::string& path, const Profile& profile) = 0;

protected:
    bool m_overwrite = false;
    bool m_validate = true;
};

// The zip package: "mpcdi.xml" first, then per region in the order added its "AlphaMap-<id>.png",
// "BetaMap-<id>.png", "GeometryWarpFile-<id>.pfm" and "DistortionMapFile-<id>.pfm", each deflated.
// The archive goes through AtomicFile, so a failed write leaves an earlier package as it was; the
// temporaries an earlier, killed write left beside path are removed first.
class WriterIntern : public Writer
{
public:
    MPCDI_Error Write(const std::string& path, const Profile& profile) override;
    // The same package with the maps made one region at a time, so memory holds one region's maps
    // whatever the number of regions: the profile describes every region and declares its maps (their
    // pixels may be released); fill(region) then sets and fills the region's maps just before its
    // files are written, and they are released after. A fill returning false ends the write with
    // MPCDI_FAILURE and leaves no package; fill gives its own reason. Validation sees the declared maps.
    MPCDI_Error Write(const std::string& path, Profile& profile, const std::function<bool(Region&)>& fill);

    // The package's parts, exposed so their forms can be checked on their own.
    // mpcdi.xml; numbers in the C locale whatever the process locale; date in UTC.
    static std::string xmlText(const Profile& profile);
    // An 8-bit grey (one component) or RGB (three) PNG, map row 0 first; empty on failure.
    static std::vector<uint8_t> pngBytes(const DataMap& map);
    // "PF\n<W> <H>\n-1\n" then little-endian float triples, map row 0 first.
    static std::vector<uint8_t> pfmBytes(const PFM& map);

private:
    static MPCDI_Error validate(const Profile& profile);
    // Why the package may not be written at all; MPCDI_SUCCESS when it may.
    MPCDI_Error refusal(const std::string& path, const Profile& profile) const;
    // fill null: the maps as they are, nothing released.
    static MPCDI_Error writePackage(
        const std::string& path, const Profile& profile, const std::function<bool(Region&)>& fill);
};

} // namespace mpcdi
