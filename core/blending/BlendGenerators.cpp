#include "core/blending/BlendGenerators.h"

#include "core/blending/ShadingGeneratorCV.h"

namespace {

BlendGenerators& table()
{
    static BlendGenerators generators = BlendGenerators::defaults();
    return generators;
}

} // namespace

int BlendGenerators::flags(bool blending, bool clipping, bool uniformity)
{
    int flags = 0xFFFF;
    if (!blending)
        flags &= ~int(ShadingGeneratorCV::SHADING_PARTNERS);
    if (!clipping)
        flags &= ~int(ShadingGeneratorCV::SHADING_GLOBAL_CLIP);
    if (!uniformity)
        flags &= ~int(ShadingGeneratorCV::SHADING_UNIFORMITY);
    return flags;
}

BlendGenerators BlendGenerators::defaults()
{
    BlendGenerators g;
    g.projector2d = &ShadingGeneratorCV::generateBlendingProjector2d;
    g.projector3d = &ShadingGeneratorCV::generateBlendingProjector3d;
    g.blackLevel = &ShadingGeneratorCV::generateBlackLevelAdjustProjector;
    g.cut2d = &ShadingGeneratorCV::generateBlendingCut2d;
    g.camera3d = &ShadingGeneratorCV::generateBlendingCamera3d;
    g.projectorPM = [](SorelProject& project, int projector, int width, int height, int flags) {
        return ShadingGeneratorCV::generateBlendingProjectorPM(project, projector, width, height, flags);
    };
    g.cameraPM = &ShadingGeneratorCV::generateBlendingCameraPM;
    g.blackLevelPM = &ShadingGeneratorCV::generateBlackLevelAdjustProjectorPM;
    return g;
}

const BlendGenerators& BlendGenerators::current()
{
    return table();
}

BlendGenerators::Scope::Scope(const BlendGenerators& replacement)
    : previous(std::make_unique<BlendGenerators>(table()))
{
    BlendGenerators& t = table();
    const auto take = [](auto& entry, const auto& other) {
        if (other)
            entry = other;
    };
    take(t.projector2d, replacement.projector2d);
    take(t.projector3d, replacement.projector3d);
    take(t.blackLevel, replacement.blackLevel);
    take(t.cut2d, replacement.cut2d);
    take(t.camera3d, replacement.camera3d);
    take(t.projectorPM, replacement.projectorPM);
    take(t.cameraPM, replacement.cameraPM);
    take(t.blackLevelPM, replacement.blackLevelPM);
}

BlendGenerators::Scope::~Scope()
{
    table() = *previous;
}
