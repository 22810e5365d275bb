/*
 * Gives chosen projector records a new output size and scales the dot layout of their capture
 * objects to match. Each record is stored first; then its layout is scaled by the ratio of new to
 * old size, announced and re-initialised.
 */
#include "ProjectorResolution.h"

#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

namespace {

// Losses add up over repeated changes: 7 halved gives 3, and doubled again 6.
int scaled(int value, double factor)
{
    // The conversion truncates toward zero.
    return int(value * factor);
}

} // namespace

void rescaleDotLayout(Cprojector_base& projector, double sx, double sy)
{
    // The single radius follows the width alone, even when sx and sy differ.
    projector.dotRadius = scaled(projector.dotRadius, sx);
    for (int* vertical : { &projector.paddingTop, &projector.paddingBottom, &projector.tarvikPaddingTop,
             &projector.tarvikPaddingBottom })
        *vertical = scaled(*vertical, sy);
    for (int* horizontal : { &projector.paddingLeft, &projector.paddingRight, &projector.tarvikPaddingLeft,
             &projector.tarvikPaddingRight })
        *horizontal = scaled(*horizontal, sx);
}

ResolutionChange changeProjectorResolution(
    SorelProjectKestrel& project, const QList<int>& rows, int width, int height)
{
    ResolutionChange change;
    for (int row : rows) {
        // A row outside the list would give a default record that names no projector of its own.
        if (row < 0 || size_t(row) >= project.projectors.size())
            continue;
        ProjectorData data = project.getProjectorDataAt(row);
        // Also makes a row listed twice harmless: the second pass finds the new size already
        // stored.
        if (data.res_x == width && data.res_y == height)
            continue;
        // Kept before the overwrite, as the scale needs them.
        const int oldWidth = data.res_x;
        const int oldHeight = data.res_y;
        data.res_x = width;
        data.res_y = height;
        project.updateProjectorData(data);
        change.changed.push_back(data.num);
        if (oldWidth == 0 || oldHeight == 0) {
            change.unscaled.push_back(data.num);
            continue;
        }
        Cprojector_base* base = project.getBaseProjector(data.num);
        if (!base)
            continue;
        // The casts prevent integer division, which would turn 960 / 1920 into 0.
        rescaleDotLayout(*base, double(width) / oldWidth, double(height) / oldHeight);
        emit base->settingsChanged();
        base->init();
    }
    return change;
}
