#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"

#include <QString>

// The reference-mesh tools of the mapping editor without the editor: OBJ export rows and units, uv
// generation, face flipping and the torus mesh. Lengths are millimetres of the mapping's frame.
namespace ReferenceMeshTools {

// File units per millimetre by the entry of the export's unit list (millimeter, centimeter, meter,
// inches); any other entry is 1.
double exportUnitFactor(int unitIndex);

// File x, y and z as dot products with a stored vertex, by the entry of the axis list (0
// "x-right, y-front, z-up", 1 "x-right, y-up, z-back", 2 "x-left, y-up, z-front"; others: 0).
struct Rows
{
    amath::Avec3<double> x, y, z;
};
Rows exportRows(int axisIndex);

// Writes the mesh as OBJ with the rows and unit of the entries; false when the file cannot be written.
bool exportObj(
    const QString& path, const math::CMesh& mesh, int unitIndex, int axisIndex, bool flipU, bool flipV);

// The axis plane uvs are projected onto, in the order the user is offered them.
enum class UvPlane { Front = 0, Right = 1, Top = 2 };
// The plane across the vertices' thinnest extent.
UvPlane preselectedUvPlane(const math::CMesh& mesh);
// One uv per vertex from its place in the bounding box on the plane; false, with the mesh unchanged,
// when the vertices have no extent along one of the plane's axes.
bool generateUVs(math::CMesh& mesh, UvPlane plane);

// Turns every triangle and every normal round; twice restores the mesh.
void flipFaces(math::CMesh& mesh);

struct TorusSettings
{
    double tubeRadius = 500;
    double headingMin = -180, headingMax = 180; // degrees
    double pitchMin = -180, pitchMax = 180; // degrees; the first row lies at pitchMax
    int segmentsX = 32, segmentsY = 16; // vertices along heading and pitch
};
// A grid of segmentsX × segmentsY vertices on the torus of that centre radius about the local z axis,
// with normals and uvs; a direction of one segment sits at its minimum heading resp. maximum pitch
// and gives no triangles.
math::CMesh torusMesh(double centreRadius, const TorusSettings& settings);

} // namespace ReferenceMeshTools
