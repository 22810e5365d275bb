#pragma once

#include "core/database/ProjectorData.h"

#include <QString>

#include <memory>

namespace math {
class Interpolation;
}

// One projector's warp-map task, handed over by value. It shares the project's warp functions, so a
// rebuild of the chains while the task runs cannot free them.
struct GenericWarpingInfo
{
    QString folder;
    // res_x and res_y already replaced when the export overrides the resolution.
    ProjectorData projector;
    int num = -1;
    int warpType = 1;
    // projector to ideal image (projection mapping) or to camera image (3D), and back.
    std::shared_ptr<const math::Interpolation> forward;
    std::shared_ptr<const math::Interpolation> inverse;
};
