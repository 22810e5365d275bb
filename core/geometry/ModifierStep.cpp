#include "core/geometry/ModifierStep.h"

#include "core/geometry/MeshModifier.h"

ModifierStep::ModifierStep(QObject* parent, MeshModifier* modifier, bool enabled, QString name)
    : QObject(parent)
    , enabled(enabled)
    , name(std::move(name))
    , modifier(modifier)
{
    if (!modifier)
        return;
    modifier->setParent(this);
    connect(modifier, &MeshModifier::settingsChanged, this, &ModifierStep::settingsChanged);
}
