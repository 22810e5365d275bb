#pragma once

#include <QPalette>

// The application's two colour schemes, selected by the stored "style" value; both share the
// highlight colour (0, 149, 219) in every colour group.
class OrvantaPalettes
{
public:
    enum PaletteName {
        Bright = 0,
        Dark = 1,
    };

    // The dark palette for Dark; the bright one for every other value, also values outside the enum.
    static QPalette getPalette(PaletteName name);
};
