/*
 * Views are generated against the one shared project but written to the project each channel
 * belongs to.
 */
#include "AutomaticView.h"

#include "core/geometry/FrustumGenerator3D.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"

std::vector<int> replaceViewsAutomatically(
    SorelProject& project, const std::vector<HvlChannel*>& channels, const FrustumGenerator3D& options)
{
    std::vector<int> failed;
    for (HvlChannel* channel : channels) {
        if (!channel)
            continue;
        const int projector = channel->getNumber();
        const ViewData view = FrustumGenerator3D::generateOptimumView(project, projector,
            options.lockOrientation, options.orientationType, options.rollType, options.symmetricFrustum,
            options.actualPoints, options.round);
        // The cast is null for a missing project and for an object of another class; such a
        // channel is skipped and does not appear among the failed ones.
        auto* own = qobject_cast<SorelProject*>(channel->project);
        if (!own)
            continue;
        // The generator's default record belongs to no projector and matches no stored row.
        if (view.projector != projector) {
            failed.push_back(projector);
            continue;
        }
        // An earlier channel's view is already stored when a later one is generated.
        own->setViewData(projector, view);
    }
    return failed;
}
