#include "core/blending/BlendGenerators.h"

#include "core/blending/ShadingGeneratorCV.h"

namespace {

BlendGenerators& table()
{
    static BlendGenerators generators = BlendGenerators::defaults();
    return generators;
}

} // namespace

BlendGenerators BlendGenerators::defaults()
{
    BlendGenerators g;
    g.projector2d = &ShadingGeneratorCV::generateBlendingProjector2d;
    g.projector3d = &ShadingGeneratorCV::generateBlendingProjector3d;
    g.blackLevel = &ShadingGeneratorCV::generateBlackLevelAdjustProjector;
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
    if (replacement.projector2d)
        t.projector2d = replacement.projector2d;
    if (replacement.projector3d)
        t.projector3d = replacement.projector3d;
    if (replacement.blackLevel)
        t.blackLevel = replacement.blackLevel;
}

BlendGenerators::Scope::~Scope()
{
    table() = *previous;
}
