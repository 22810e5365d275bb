#pragma once

#include "core/blending/LuminanceGrid.h"

class SorelProject;

// Brightness estimates over a projector's image.
class ShadingGeneratorCV
{
public:
    // The luminance (cd/m² for a "brightness" in lumens and the screen gain) of columns x rows cells
    // centred on the grid nodes of the projector image, from the light output spread over the cells
    // and the area each cell covers on the projector's full mesh (millimetres). Without a mesh: every
    // value, minimum and maximum 1 and *ok false. Reads the project only; ok may be null.
    static LuminanceGrid getBrightness(
        SorelProject& project, int projector, int columns, int rows, double gain, bool* ok);
};
