#pragma once

#include "platform/mpcdi/ErrorHelper.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mpcdi {

class Region;

// Components per pixel of an alpha or beta map.
enum ComponentDepth { CD_ONE = 1, CD_THREE = 3 };

// An 8-bit map of width x height pixels, row 0 first, components interleaved; zero at creation.
class DataMap
{
public:
    DataMap(unsigned width, unsigned height, ComponentDepth depth);
    virtual ~DataMap() = default;

    unsigned GetSizeX() const { return m_width; }
    unsigned GetSizeY() const { return m_height; }
    ComponentDepth GetComponentDepth() const { return m_depth; }
    unsigned GetBitDepth() const { return 8; }
    // Component c of pixel (x, y); no range check.
    uint8_t& operator()(unsigned x, unsigned y, unsigned c = 0)
    {
        return m_data[(std::size_t(y) * m_width + x) * m_depth + c];
    }
    uint8_t operator()(unsigned x, unsigned y, unsigned c = 0) const
    {
        return m_data[(std::size_t(y) * m_width + x) * m_depth + c];
    }
    std::vector<uint8_t>& GetData() { return m_data; }
    const std::vector<uint8_t>& GetData() const { return m_data; }
    // Frees the pixels and keeps the size: what the package description needs. No pixel may be read after.
    void Release() { std::vector<uint8_t>().swap(m_data); }

private:
    unsigned m_width;
    unsigned m_height;
    ComponentDepth m_depth;
    std::vector<uint8_t> m_data;
};

class AlphaMap : public DataMap
{
public:
    using DataMap::DataMap;
    double GetGammaEmbedded() const { return m_gammaEmbedded; }
    void SetGammaEmbedded(double gamma) { m_gammaEmbedded = gamma; }

private:
    double m_gammaEmbedded = 2.2;
};

class BetaMap : public DataMap
{
public:
    using DataMap::DataMap;
};

// One sample of a float map: three 32-bit floats.
struct NODE
{
    float r = 0;
    float g = 0;
    float b = 0;
};

// A float map of width x height samples, row 0 first; zero at creation.
class PFM
{
public:
    PFM(unsigned width, unsigned height);
    virtual ~PFM() = default;

    unsigned GetSizeX() const { return m_width; }
    unsigned GetSizeY() const { return m_height; }
    // Sample (x, y); no range check.
    NODE& operator()(unsigned x, unsigned y) { return m_nodes[std::size_t(y) * m_width + x]; }
    const NODE& operator()(unsigned x, unsigned y) const { return m_nodes[std::size_t(y) * m_width + x]; }
    // As DataMap::Release.
    void Release() { std::vector<NODE>().swap(m_nodes); }

private:
    unsigned m_width;
    unsigned m_height;
    std::vector<NODE> m_nodes;
};

enum GeometricUnit {
    GeometricUnitmm,
    GeometricUnitcm,
    GeometricUnitdm,
    GeometricUnitm,
    GeometricUnitin,
    GeometricUnitft,
    GeometricUnityd,
    GeometricUnitUnknown
};
enum Interpolation { InterpolationLinear, InterpolationCubic, InterpolationUnknown };
// Where 3D data is measured from; kept in the object, not written to the package.
enum OriginOf3DData { Origin3DCenterOfMass, Origin3DIdealEyePoint, Origin3DFloorCenter, Origin3DUnknown };

class GeometryWarpFile : public PFM
{
public:
    using PFM::PFM;
    GeometricUnit GetGeometricUnit() const { return m_unit; }
    void SetGeometricUnit(GeometricUnit unit) { m_unit = unit; }
    Interpolation GetInterpolation() const { return m_interpolation; }
    void SetInterpolation(Interpolation interpolation) { m_interpolation = interpolation; }
    OriginOf3DData GetOriginOf3DData() const { return m_origin; }
    void SetOriginOf3DData(OriginOf3DData origin) { m_origin = origin; }

private:
    GeometricUnit m_unit = GeometricUnitUnknown;
    Interpolation m_interpolation = InterpolationUnknown;
    OriginOf3DData m_origin = Origin3DUnknown;
};

class DistortionMap : public PFM
{
public:
    using PFM::PFM;
};

// The files of one region. Adding a beta map, a geometry warp file or a distortion map may raise the
// profile's level (see Profile). Each Set... replaces the earlier map of its kind; sizes of 0 are refused.
class FileSet
{
public:
    explicit FileSet(Region* region);

    MPCDI_Error SetAlphaMap(unsigned width, unsigned height, ComponentDepth depth);
    MPCDI_Error SetBetaMap(unsigned width, unsigned height, ComponentDepth depth);
    MPCDI_Error SetGeometryWarpFile(unsigned width, unsigned height);
    MPCDI_Error SetDistortionMap(unsigned width, unsigned height);

    // Null until set.
    AlphaMap* GetAlphaMap() const { return m_alpha.get(); }
    BetaMap* GetBetaMap() const { return m_beta.get(); }
    GeometryWarpFile* GetGeometryWarpFile() const { return m_warp.get(); }
    DistortionMap* GetDistortionMap() const { return m_distortion.get(); }
    // Frees the pixels of every map held; the maps stay with their sizes and settings.
    void Release();

private:
    Region* m_region;
    std::unique_ptr<AlphaMap> m_alpha;
    std::unique_ptr<BetaMap> m_beta;
    std::unique_ptr<GeometryWarpFile> m_warp;
    std::unique_ptr<DistortionMap> m_distortion;
};

} // namespace mpcdi
