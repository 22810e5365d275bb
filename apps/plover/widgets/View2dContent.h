#pragma once

#include "core/database/ProjectorData.h"

#include <vector>

class MappingScene;
class QPixmap;
class SorelProject;

// What the 2D view shows of a project, apart from the window that owns the view: the layers switched
// on, the current mapping and the selected projectors. The window fills it from its actions, mapping
// selector and projector list; tests fill it by hand.
struct View2dContent
{
    bool showTexture = true;
    bool showFadeout = true;
    bool showUvLayout = true;
    int currentMapping = -1;
    std::vector<ProjectorData> selected; // in selection order

    // Rebuilds the scene from scratch: reference square, logo, the picture stretched over the square,
    // the current mapping's fadeout and UV layout, then each selected projector that has warp
    // functions both ways (the current mapping's in style 2, the others in style 1).
    void rebuild(MappingScene& scene, SorelProject& project, const QPixmap& referenceImage) const;

    // The company logo, centred below the reference square and behind it.
    static void addLogo(MappingScene& scene);
};
