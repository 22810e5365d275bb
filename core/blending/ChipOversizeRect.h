#pragma once

namespace Blending {

// The range of normalised projector coordinates in which a projector's picture may lie: the image
// (0 ... 1) widened by the chip oversize margins on the sides where no neighbour touches.
struct ChipOversizeRect
{
    double minY = 0.0; // minus the top margin
    double maxY = 1.0; // plus the bottom margin
    double minX = 0.0; // minus the left margin
    double maxX = 1.0; // plus the right margin
};

} // namespace Blending
