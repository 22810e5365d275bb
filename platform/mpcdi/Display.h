#pragma once

#include "platform/mpcdi/ErrorHelper.h"
#include "platform/mpcdi/FileSet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mpcdi {

class Profile;

// The view of a region, in degrees; -1 everywhere at creation.
struct Frustum
{
    double yaw = -1;
    double pitch = -1;
    double roll = -1;
    double rightAngle = -1;
    double leftAngle = -1;
    double upAngle = -1;
    double downAngle = -1;
};

// Position and axes of a region's projector.
struct CoordinateFrame
{
    double posx = 0, posy = 0, posz = 0;
    double yawx = 0, yawy = 0, yawz = 0;
    double pitchx = 0, pitchy = 0, pitchz = 0;
    double rollx = 0, rolly = 0, rollz = 0;
};

// How a region's colour values are decoded and encoded (version 2.0 packages only): both a power law.
struct ColorInfo
{
    double decodeGamma = 2.2;
    double encodeGamma = 2.2;
};

// One projector's part of a buffer: its resolution, its rectangle in the buffer (fractions 0 ... 1,
// unset until a setter accepts a value), optional 3D data and its files.
class Region
{
public:
    Region(const std::string& id, Profile* profile);

    const std::string& GetId() const { return m_id; }
    void SetResolution(unsigned xResolution, unsigned yResolution);
    unsigned GetXresolution() const { return m_xResolution; }
    unsigned GetYresolution() const { return m_yResolution; }
    // Outside [0, 1] (or NaN): refused, recorded as the last error, the value stays unset.
    MPCDI_Error SetX(float x) { return setFraction(m_x, x, "x"); }
    MPCDI_Error SetY(float y) { return setFraction(m_y, y, "y"); }
    MPCDI_Error SetXsize(float xSize) { return setFraction(m_xSize, xSize, "xSize"); }
    MPCDI_Error SetYsize(float ySize) { return setFraction(m_ySize, ySize, "ySize"); }
    const std::optional<float>& GetX() const { return m_x; }
    const std::optional<float>& GetY() const { return m_y; }
    const std::optional<float>& GetXsize() const { return m_xSize; }
    const std::optional<float>& GetYsize() const { return m_ySize; }

    // Each Set... replaces the earlier record with a new one; Get... is null until then.
    void SetFrustum() { m_frustum = std::make_unique<Frustum>(); }
    Frustum* GetFrustum() const { return m_frustum.get(); }
    void SetCoordinateFrame() { m_frame = std::make_unique<CoordinateFrame>(); }
    CoordinateFrame* GetCoordinateFrame() const { return m_frame.get(); }
    void SetColorInfo(const ColorInfo& info) { m_color = std::make_unique<ColorInfo>(info); }
    ColorInfo* GetColorInfo() const { return m_color.get(); }

    FileSet* GetFileSet() { return &m_files; }
    const FileSet* GetFileSet() const { return &m_files; }
    Profile* GetProfile() const { return m_profile; }

private:
    MPCDI_Error setFraction(std::optional<float>& field, float value, const char* name);

    std::string m_id;
    Profile* m_profile;
    unsigned m_xResolution = 0;
    unsigned m_yResolution = 0;
    std::optional<float> m_x, m_y, m_xSize, m_ySize;
    std::unique_ptr<Frustum> m_frustum;
    std::unique_ptr<CoordinateFrame> m_frame;
    std::unique_ptr<ColorInfo> m_color;
    FileSet m_files;
};

// A frame buffer of the display and its regions in the order they were added.
class Buffer
{
public:
    Buffer(const std::string& id, Profile* profile);

    const std::string& GetId() const { return m_id; }
    void SetXresolution(unsigned xResolution) { m_xResolution = xResolution; }
    void SetYresolution(unsigned yResolution) { m_yResolution = yResolution; }
    unsigned GetXresolution() const { return m_xResolution; }
    unsigned GetYresolution() const { return m_yResolution; }

    // An empty or already used id (within the whole display) is refused.
    MPCDI_Error NewRegion(const std::string& id);
    // Null for an unknown id.
    Region* GetRegion(const std::string& id) const;
    const std::vector<std::unique_ptr<Region>>& GetRegions() const { return m_regions; }

private:
    std::string m_id;
    Profile* m_profile;
    unsigned m_xResolution = 0;
    unsigned m_yResolution = 0;
    std::vector<std::unique_ptr<Region>> m_regions;
};

// The display of a profile: its buffers in the order they were added.
class Display
{
public:
    explicit Display(Profile* profile);

    // An empty or already used id is refused.
    MPCDI_Error NewBuffer(const std::string& id);
    // Null for an unknown id.
    Buffer* GetBuffer(const std::string& id) const;
    const std::vector<std::unique_ptr<Buffer>>& GetBuffers() const { return m_buffers; }
    // Whether any buffer holds a region of this id.
    bool HasRegion(const std::string& id) const;

private:
    Profile* m_profile;
    std::vector<std::unique_ptr<Buffer>> m_buffers;
};

} // namespace mpcdi
