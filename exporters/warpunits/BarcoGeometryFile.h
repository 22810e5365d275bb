#pragma once

#include "core/geometry/Avec2.h"

#include <QByteArray>

#include <vector>

// The Barco geometry file "Warping.xml": the offsets of the mapped points from their grid points,
// fixed-point with six decimals, independent of the locale.
class BarcoGeometryFile
{
public:
    // Offsets in projector pixels. mapped and grid must have the same length; resX and resY are the
    // projector's own resolution.
    static QByteArray build(const std::vector<amath::Avec2<double>>& mapped,
        const std::vector<amath::Avec2<double>>& grid, int resX, int resY);
    // Offsets normalised to 0..1 of the raster, which the parameter elements declare with range="1".
    static QByteArray buildNormalised(
        const std::vector<amath::Avec2<double>>& mapped, const std::vector<amath::Avec2<double>>& grid);

private:
    static QByteArray build(const std::vector<amath::Avec2<double>>& mapped,
        const std::vector<amath::Avec2<double>>& grid, double scaleX, double scaleY, const char* attributes);
};
