#pragma once

#include <QString>

class MeshModifier;
class QObject;

class MeshModifierFactory
{
public:
    // A new modifier with default parameters for a type name ("Transform3D", "Warp2D", "Remap",
    // "Resample", "Project"; case-sensitive), or null for any other name. The caller owns it.
    static MeshModifier* getModifier(QString typeName, QObject* parent);
};
