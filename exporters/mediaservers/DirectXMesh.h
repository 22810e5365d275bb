#pragma once

#include "core/geometry/Avec2.h"

#include <QString>

#include <vector>

// One regular grid as a DirectX text mesh ("Plane", 16 units wide, z = 0), the mesh Pandoras Box
// reads for warping and layer meshes. Positions are normalised projector coordinates, row by row.
// False, with a warning, when the grid is below 1 x 1, a list is short or the file was not written
// (an old file then stays as it was).
bool writeDirectXMesh(const QString& path, const std::vector<amath::Avec2<double>>& positions,
    const std::vector<amath::Avec2<double>>& texcoords, int columns, int rows, int width, int height);
