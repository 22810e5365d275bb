#pragma once

#include "platform/mpcdi/Display.h"

#include <memory>

namespace mpcdi {

enum ProfileType { ProfileType2d, ProfileType3d, ProfileTypesl, ProfileTypea3 };

struct ProfileVersion
{
    int MajorVersion = 1;
    int MinorVersion = 0;
};

// A package in memory: type, version, levels and the one display. Version 1.0 packages carry the
// level (1 to 4); version 2.0 packages carry a geometry and a colour level instead.
//
// The level follows what the regions' file sets receive, for the whole package: a beta map, a
// high-resolution geometry warp file (wider than the region's xResolution / 10 or higher than its
// yResolution / 10) and a distortion map each set a flag that stays set; the level then rises as
// noteBetaMap() and the others describe, and never moves once it is 4.
class Profile
{
public:
    Profile();

    ProfileType GetProfileType() const { return m_type; }
    void SetProfileType(ProfileType type) { m_type = type; }
    ProfileVersion GetVersion() const { return m_version; }
    void SetVersion(ProfileVersion version) { m_version = version; }
    int GetLevel() const { return m_level; }
    void SetLevel(int level) { m_level = level; }
    int GetGeometryLevel() const { return m_geometryLevel; }
    void SetGeometryLevel(int level) { m_geometryLevel = level; }
    int GetColorLevel() const { return m_colorLevel; }
    void SetColorLevel(int level) { m_colorLevel = level; }

    Display* GetDisplay() { return &m_display; }
    const Display* GetDisplay() const { return &m_display; }

    // Called by FileSet as items are added.
    void noteBetaMap();
    void noteGeometryWarpFile(unsigned width, unsigned height, unsigned xResolution, unsigned yResolution);
    void noteDistortionMap();

private:
    // High-resolution geometry for every type but Shader Lamp, where the distortion map counts.
    bool geometryTest() const;

    ProfileType m_type = ProfileType2d;
    ProfileVersion m_version;
    int m_level = 1;
    int m_geometryLevel = 1;
    int m_colorLevel = 1;
    bool m_betaPresent = false;
    bool m_highResolution = false;
    bool m_distortionPresent = false;
    Display m_display;
};

// Builders of the four profile types: each owns a new profile of its type with an empty display.
class CreateProfile
{
public:
    virtual ~CreateProfile() = default;
    Profile* GetProfile() const { return m_profile.get(); }

protected:
    explicit CreateProfile(ProfileType type);

private:
    std::unique_ptr<Profile> m_profile;
};

class Create2DMediaProfile : public CreateProfile
{
public:
    Create2DMediaProfile() : CreateProfile(ProfileType2d) {}
};

class Create3DSimulationProfile : public CreateProfile
{
public:
    Create3DSimulationProfile() : CreateProfile(ProfileType3d) {}
};

class CreateShaderLampProfile : public CreateProfile
{
public:
    CreateShaderLampProfile() : CreateProfile(ProfileTypesl) {}
};

class CreateAdvanced3DProfile : public CreateProfile
{
public:
    CreateAdvanced3DProfile() : CreateProfile(ProfileTypea3) {}
};

} // namespace mpcdi
