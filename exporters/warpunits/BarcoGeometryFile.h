#pragma once

#include "core/geometry/Avec2.h"

#include <QByteArray>

#include <vector>

// The Barco geometry file "Warping.xml": the offsets of the mapped points from their grid points in
// projector pixels, fixed-point with six decimals, independent of the locale.
class BarcoGeometryFile
{
public:
    // mapped and grid must have the same length; resX and resY are the projector's own resolution.
    static QByteArray build(const std::vector<amath::Avec2<double>>& mapped,
        const std::vector<amath::Avec2<double>>& grid, int resX, int resY);
};
