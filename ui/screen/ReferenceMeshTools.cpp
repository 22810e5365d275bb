/*
 * Prepares reference meshes: exports them as OBJ, lays planar texture coordinates over them, turns
 * their faces round and builds a torus patch. The export only looks up a unit factor and an axis
 * matrix and leaves the writing to the exporter, so the mesh stays unchanged. generateUVs and
 * flipFaces alter the mesh they are given, while torusMesh returns a new one. Both UV functions
 * rest on the same bounding box.
 */
#include "ui/screen/ReferenceMeshTools.h"

#include "core/geometry/BoundingBox.h"
#include "core/geometry/MathConstants.h"
#include "exporters/general/GenericAdvanced3dExporter.h"

#include <algorithm>
#include <cmath>

namespace ReferenceMeshTools {

// An index outside the table gives 1.0, so the coordinates go out unscaled; index 2 turns 2500
// into 2.5.
double exportUnitFactor(int unitIndex)
{
    static const double factors[] = { 1.0, 0.1, 0.001, 0.0393701 };
    if (unitIndex < 0 || unitIndex >= int(sizeof(factors) / sizeof(factors[0])))
        return 1.0;
    return factors[unitIndex];
}

Rows exportRows(int axisIndex)
{
    using V = amath::Avec3<double>;
    // Taken as matrix rows, case 1 maps (1, 2, 3) to (1, 3, -2) and case 2 maps it to (-1, 3, 2).
    // Both are pure rotations with determinant 1, so neither mirrors the mesh.
    switch (axisIndex) {
    case 1:
        return { V(1, 0, 0), V(0, 0, 1), V(0, -1, 0) };
    case 2:
        return { V(-1, 0, 0), V(0, 0, 1), V(0, 1, 0) };
    default:
        return { V(1, 0, 0), V(0, 1, 0), V(0, 0, 1) };
    }
}

bool exportObj(
    const QString& path, const math::CMesh& mesh, int unitIndex, int axisIndex, bool flipU, bool flipV)
{
    const Rows rows = exportRows(axisIndex);
    return GenericAdvanced3dExporter::writeShapeOBJ(path, mesh.coords, mesh.normals, mesh.uvs, mesh.indices,
        rows.x, rows.y, rows.z, exportUnitFactor(unitIndex), flipU, flipV);
}

namespace {

// All zero for a mesh without vertices.
BoundingBox boundingBox(const math::CMesh& mesh)
{
    if (mesh.coords.empty())
        return BoundingBox(amath::Avec3<double>(0, 0, 0));
    // Starting from a real vertex keeps the origin out of the box when the mesh lies away from it.
    BoundingBox box(mesh.coords.front());
    for (const amath::Avec3<double>& p : mesh.coords)
        box.expandToInclude(p);
    return box;
}

} // namespace

UvPlane preselectedUvPlane(const math::CMesh& mesh)
{
    const amath::Avec3<double> d = boundingBox(mesh).extent;
    // The plane faces along the strictly thinnest axis; a tie for the smallest falls through to
    // Front.
    if (d.x < d.y && d.x < d.z)
        return UvPlane::Right;
    if (d.z < d.y && d.z < d.x)
        return UvPlane::Top;
    return UvPlane::Front;
}

bool generateUVs(math::CMesh& mesh, UvPlane plane)
{
    const BoundingBox box = boundingBox(mesh);
    const amath::Avec3<double>& d = box.extent;
    // The two axes of the plane: u runs along the first, v down the second.
    const int uAxis = plane == UvPlane::Right ? 1 : 0;
    const int vAxis = plane == UvPlane::Top ? 1 : 2;
    const auto component = [](const amath::Avec3<double>& p, int axis) {
        return axis == 0 ? p.x : axis == 1 ? p.y : p.z;
    };
    const double du = component(d, uAxis);
    const double dv = component(d, vAxis);
    // A mesh flat along u or v would divide by zero below. The negated test also catches NaN, and
    // the existing uvs stay untouched.
    if (!(du > 0.0) || !(dv > 0.0))
        return false;
    std::vector<amath::Avec2<double>> uvs;
    uvs.reserve(mesh.coords.size());
    for (const amath::Avec3<double>& p : mesh.coords)
        uvs.emplace_back((component(p, uAxis) - component(box.min, uAxis)) / du,
            1.0 - (component(p, vAxis) - component(box.min, vAxis)) / dv);
    mesh.uvs = std::move(uvs);
    return true;
}

void flipFaces(math::CMesh& mesh)
{
    // Swapping two corners, (0, 1, 2) to (0, 2, 1), reverses the winding; the normals are negated
    // as well so that both keep agreeing.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3)
        std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    for (amath::Avec3<double>& n : mesh.normals)
        n = n * -1.0;
    for (amath::Avec3<double>& n : mesh.normals2)
        n = n * -1.0;
}

math::CMesh torusMesh(double centreRadius, const TorusSettings& settings)
{
    const int nx = std::max(1, settings.segmentsX);
    const int ny = std::max(1, settings.segmentsY);
    const double r = settings.tubeRadius;
    math::CMesh mesh;
    mesh.coords.reserve(std::size_t(nx) * std::size_t(ny));
    mesh.normals.reserve(mesh.coords.capacity());
    mesh.uvs.reserve(mesh.coords.capacity());
    for (int j = 0; j < ny; ++j) {
        // A single row or column has no second end to run to: it stays at its start.
        const double t = ny > 1 ? double(j) / double(ny - 1) : 0.0;
        const double p = (settings.pitchMax * (1.0 - t) + settings.pitchMin * t) * math::kDegToRad;
        for (int i = 0; i < nx; ++i) {
            const double s = nx > 1 ? double(i) / double(nx - 1) : 0.0;
            const double h = (settings.headingMin * (1.0 - s) + settings.headingMax * s) * math::kDegToRad;
            const double ring = centreRadius + r * std::cos(p);
            // Heading 0 points along +y and 90 along +x; pitch 0 lies on the outer rim, at
            // centreRadius + r.
            mesh.coords.emplace_back(ring * std::sin(h), ring * std::cos(h), r * std::sin(p));
            mesh.normals.emplace_back(std::cos(p) * std::sin(h), std::cos(p) * std::cos(h), std::sin(p));
            mesh.uvs.emplace_back(s, t);
        }
    }
    for (int j = 0; j + 1 < ny; ++j) {
        for (int i = 0; i + 1 < nx; ++i) {
            // Vertices lie row by row, so b + nx is the one in the next row. With nx = 3 the first
            // cell gives (0, 3, 1) and (1, 3, 4); a single row or column gives no triangles.
            const long b = long(j) * nx + i;
            mesh.indices.insert(mesh.indices.end(), { b, b + nx, b + 1, b + 1, b + nx, b + nx + 1 });
        }
    }
    return mesh;
}

} // namespace ReferenceMeshTools
