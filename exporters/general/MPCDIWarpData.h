#pragma once

#include <QString>

class SorelProject;
struct ProjectorData;

namespace mpcdi {
class Region;
}

// The geometric data of one MPCDI region, per profile: the geometry warp file (every profile), the
// distortion map (Shader Lamp, high resolution), the frustum (3D Simulation, Shader Lamp) and the
// coordinate frame (Shader Lamp). Grids are stored with their rows reversed: map row 0 holds the
// projector's last row; a third component without a value is a quiet NaN.
class MPCDIWarpData
{
public:
    // mode is the exporter's mapping mode (1, 2, 4 or 8). False, with the reason in *why (naming the
    // projector), when the data cannot be computed: no warp function, no builder, no coordinate pairs
    // or mesh, or a grid or resolution below 2 in either direction.
    // Without data the region gets what the package description needs (its files declared at their
    // sizes, frustum, frame) and nothing is sampled; the failures found only while sampling wait for
    // the call with data, which sets the same description again.
    static bool addToRegion(SorelProject& project, const ProjectorData& record, int mode, bool highResolution,
        mpcdi::Region& region, QString* why, bool withData = true);
};
