/*
 * Flattens points and mesh vertices into float arrays for drawing. fillCloud() counts the selected
 * bits first, allocates both halves to that split and then writes each point into one of them, so
 * cloud order is kept within a half. fillStitchCloud() and fillMesh() make a single pass without a
 * split. The returned arrays own their storage and do not refer back to the cloud or mesh.
 */
#include "ui/view3d/CloudDrawing.h"

#include "core/geometry/CMesh.h"
#include "ui/view3d/PointNT.h"

#include <algorithm>

namespace CloudDrawing {

namespace {

// Uninitialised on purpose: a 3 M point cloud needs four of these per redraw and fills each entry once.
std::unique_ptr<float[]> floats(std::size_t count)
{
    // A count of zero gives a null pointer, so an empty half has no storage at all.
    return count ? std::unique_ptr<float[]>(new float[count]) : nullptr;
}

void put(float* out, float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

Colour fromNormal(float nx, float ny, float nz)
{
    // Takes each component from −1..1 to 0..1: the normal (0, 0, 1) becomes (0.5, 0.5, 1), a zero
    // normal mid-grey.
    return { 0.5f * nx + 0.5f, 0.5f * ny + 0.5f, 0.5f * nz + 0.5f };
}

// Inlined into the walk over every point.
inline Colour shadeOf(const PointNT& point, int style, float gain)
{
    switch (style) {
    case ShadeNormals:
        return fromNormal(point.normal_x, point.normal_y, point.normal_z);
    case ShadeColors:
        // A byte of 51 gives 0.2 at gain 1 and 0.4 at gain 2; no clamping is done here.
        return { point.r / 255.0f * gain, point.g / 255.0f * gain, point.b / 255.0f * gain };
    case ShadeIntensities: {
        const float grey = point.intensity * gain;
        return { grey, grey, grey };
    }
    case ShadeCurvatures: {
        // The 0.5 is added after the gain, so zero curvature is mid-grey whatever the gain; 0.1 at
        // gain 2 gives 0.7.
        const float grey = point.curvature * gain + 0.5f;
        return { grey, grey, grey };
    }
    default:
        return { 0.0f, 0.0f, 0.0f };
    }
}

} // namespace

Colour shade(const PointNT& point, int style, float gain)
{
    return shadeOf(point, style, gain);
}

CloudArrays fillCloud(const Cloud& cloud, const std::vector<bool>& selection, int style, float gain)
{
    CloudArrays arrays;
    // Bounds both the counting and the filling loop. They must agree, because the halves are
    // allocated to exactly what the count finds.
    const std::size_t count = std::min(cloud.size(), selection.size());
    // Sized to the split, so a redraw of 3 M points touches no more memory than the points need.
    const std::size_t selectedSize
        = std::size_t(std::count(selection.begin(), selection.begin() + count, true));
    arrays.unselected.positions = floats(3 * (count - selectedSize));
    arrays.unselected.colours = floats(3 * (count - selectedSize));
    arrays.selected.positions = floats(3 * selectedSize);
    arrays.selected.colours = floats(3 * selectedSize);
    float* position = arrays.unselected.positions.get();
    float* colour = arrays.unselected.colours.get();
    float* selectedPosition = arrays.selected.positions.get();
    float* selectedColour = arrays.selected.colours.get();
    int unselectedCount = 0;
    int selectedCount = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const PointNT& p = cloud.points[i];
        if (selection[i]) {
            // Each half has its own running index instead of i: with the bits 0, 1, 0 the third
            // point becomes entry 1 of the unselected half and starts at float 3.
            put(selectedPosition + 3 * selectedCount, p.x, p.y, p.z);
            put(selectedColour + 3 * selectedCount, kSelected.r, kSelected.g, kSelected.b);
            ++selectedCount;
        } else {
            const Colour c = shadeOf(p, style, gain);
            put(position + 3 * unselectedCount, p.x, p.y, p.z);
            put(colour + 3 * unselectedCount, c.r, c.g, c.b);
            ++unselectedCount;
        }
    }
    arrays.unselected.count = unselectedCount;
    arrays.selected.count = selectedCount;
    return arrays;
}

PointArrays fillStitchCloud(const Cloud& cloud)
{
    PointArrays arrays;
    const std::size_t size = cloud.size();
    arrays.positions = floats(3 * size);
    arrays.colours = floats(3 * size);
    for (std::size_t i = 0; i < size; ++i) {
        const PointNT& p = cloud.points[i];
        const Colour c = fromNormal(p.normal_x, p.normal_y, p.normal_z);
        put(arrays.positions.get() + 3 * i, p.x, p.y, p.z);
        put(arrays.colours.get() + 3 * i, c.r, c.g, c.b);
    }
    arrays.count = int(size);
    return arrays;
}

MeshArrays fillMesh(const math::CMesh& mesh, const std::vector<bool>& vertexSelection)
{
    MeshArrays arrays;
    const std::size_t vertices = mesh.coords.size();
    // Only an exact match pairs normals with vertices by index; otherwise unselected vertices get
    // the plain colour.
    const bool byNormal = mesh.normals.size() == vertices;
    arrays.positions.reserve(3 * vertices);
    arrays.colours.reserve(4 * vertices);
    for (std::size_t i = 0; i < vertices; ++i) {
        const amath::Avec3<double>& v = mesh.coords[i];
        arrays.positions.insert(arrays.positions.end(), { float(v.x), float(v.y), float(v.z) });
        Colour c = kMeshPlain;
        // Selection wins over the normal's colour, and the size test comes first so that a vertex
        // without a bit counts as unselected.
        if (i < vertexSelection.size() && vertexSelection[i]) {
            c = kSelected;
        } else if (byNormal) {
            const amath::Avec3<double>& n = mesh.normals[i];
            c = fromNormal(float(n.x), float(n.y), float(n.z));
        }
        arrays.colours.insert(arrays.colours.end(), { c.r, c.g, c.b, 1.0f });
    }
    // The indices pass through as they are, so the mesh has to keep them below its vertex count.
    arrays.indices.assign(mesh.indices.begin(), mesh.indices.end());
    return arrays;
}

float basePointSize(int currentRow, int pointSize)
{
    return currentRow == 0 ? float(pointSize) : 1.0f;
}

} // namespace CloudDrawing
