#pragma once

#include "core/geometry/Avec3.h"
#include "core/geometry/CMesh.h"

#include <QString>

#include <cstddef>

struct aiScene;

// Reading a screen's reference mesh from a 3D model file through Assimp, into screen coordinates
// (millimetres, Z up). Safe to call from a worker thread: every call reads in a process of its own.
namespace ReferenceMeshImport {

// Post-processing of the read: join identical vertices, triangulate, smooth normals, pre-transform
// the node tree, sort by primitive type, generate uvs.
constexpr unsigned kPostProcessFlags = 0x4814A;
// Points and lines are removed from the scene ("PP_SBP_REMOVE").
constexpr int kRemovedPrimitiveTypes = 3;
// Degrees up to which generated normals are smoothed ("PP_GSN_MAX_SMOOTHING_ANGLE").
constexpr float kMaxSmoothingAngle = 80.0f;

// The file chooser's filter of the model files read, and its entry that lists them all.
QString fileFilter();
QString allFormatsFilter();

// Millimetres per file unit by the entry of the unit list (millimeter, centimeter, meter, inches,
// foot, yard); any other entry is 1.
double unitFactor(int unitIndex);

// A file point or normal in screen axes by the entry of the axis list (0 "x-right, y-front, z-up",
// 1 "x-right, y-up, z-back", 2 "x-left, y-up, z-front"); any other entry keeps it.
amath::Avec3<double> toScreenAxes(const amath::Avec3<double>& p, int axisIndex);

// How file points, uvs and primitives become the screen's mesh.
struct Settings
{
    int unitIndex = 0; // entry of the unit list
    int axisIndex = 0; // entry of the axis list
    bool flipU = false;
    bool flipV = true; // files count v upwards
    // Line meshes become degenerate triangles (a, b, b) and point meshes add their vertices; without
    // it both are removed from the scene.
    bool keepLines = false;
};

// The meshes of a read scene joined into one, in scene order: triangle meshes with their triangles,
// with keepLines line meshes as degenerate triangles and any other mesh with its vertices only;
// without keepLines meshes holding anything else than triangles are left out. Every vertex gets a
// normal ((0, 0, 0) when its mesh has none) and a uv.
math::CMesh meshFromScene(const aiScene& scene, const Settings& settings);

struct Result
{
    bool ok = false;
    QString error; // why the file gave no usable mesh; empty when ok
    math::CMesh mesh; // consistent, with finite coordinates, normals and uvs, when ok
};

// Reads `path` (not empty); a file Assimp cannot read, one without triangles, or one whose mesh is
// inconsistent or whose vertices are not finite, gives no mesh and the reason. Assimp reads in a child
// process bounded in memory, so a damaged file that makes it abort or allocate without bound is one
// it cannot read. Normals that are not finite are generated from the triangles, such uvs become (0, 0),
// with a warning.
Result importFile(const QString& path, const Settings& settings);

// The counts the mesh information shows: uvs and normals count only when one of them is not all zero
// (an import without them fills zeros).
struct Counts
{
    std::size_t vertices = 0;
    std::size_t triangles = 0;
    std::size_t uvs = 0;
    std::size_t normals = 0;
};
Counts countsOf(const math::CMesh& mesh);

} // namespace ReferenceMeshImport
