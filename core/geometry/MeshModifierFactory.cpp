#include "core/geometry/MeshModifierFactory.h"

#include "core/geometry/ProjectModifier.h"
#include "core/geometry/RemapModifier.h"
#include "core/geometry/ResampleMeshModifier.h"
#include "core/geometry/Transform3DModifier.h"
#include "core/geometry/Warp2DModifier.h"

MeshModifier* MeshModifierFactory::getModifier(QString typeName, QObject* parent)
{
    if (typeName == QLatin1String("Transform3D"))
        return new Transform3DModifier(parent);
    if (typeName == QLatin1String("Warp2D"))
        return new Warp2DModifier(parent);
    if (typeName == QLatin1String("Remap"))
        return new RemapModifier(parent);
    if (typeName == QLatin1String("Resample"))
        return new ResampleMeshModifier(parent);
    if (typeName == QLatin1String("Project"))
        return new ProjectModifier(parent);
    return nullptr;
}
