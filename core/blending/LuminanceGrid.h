#pragma once

#include <vector>

// The estimated screen luminance per cell over a projector's image. Cell (r, c) is centred on the
// normalised projector position (c / (columns - 1), r / (rows - 1)) and reaches half a cell beyond it,
// so it matches node (c, r) of a BrightAdjustGrid of the same size.
struct LuminanceGrid
{
    double minimum = 0.0; // smallest cell value
    double maximum = 0.0; // largest cell value
    int columns = 0;
    int rows = 0;
    std::vector<double> values; // rows x columns, row by row from the top
};
