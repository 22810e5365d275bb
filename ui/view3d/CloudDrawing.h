#pragma once

#include <cstddef>
#include <memory>
#include <vector>

struct PointNT;
namespace pcl {
template <typename PointT> class PointCloud;
}
namespace math {
class CMesh;
}

// The arrays the point-cloud editor hands to its view, filled without GL: positions (mm) and RGB colours
// in 0..1, three floats per point, ready for a client-array display list. Nothing here is kept: each
// redraw fills the arrays anew from the editor's members.
namespace CloudDrawing {

using Cloud = pcl::PointCloud<PointNT>;

// How unselected points are coloured: the order of the editor's shading-style box.
enum ShadingStyle { ShadeNormals = 0, ShadeColors = 1, ShadeIntensities = 2, ShadeCurvatures = 3 };

struct Colour
{
    float r;
    float g;
    float b;
};

constexpr Colour kSelected { 1.0f, 0.5f, 0.0f }; // selected points and vertices, the selection box
constexpr Colour kKeyPoint { 1.0f, 0.0f, 0.0f };
constexpr Colour kInlier { 0.0f, 1.0f, 0.0f };
constexpr Colour kMeshEdge { 0.25f, 0.25f, 0.25f };
constexpr Colour kMeshPlain { 0.8f, 0.8f, 0.8f }; // vertices of a mesh without one normal per vertex

// Three floats per entry; `count` entries are filled, the storage may hold more.
struct PointArrays
{
    std::unique_ptr<float[]> positions;
    std::unique_ptr<float[]> colours;
    int count = 0;
};

// The cloud split by its selection bits (entries past the shorter of the two are left out): unselected
// points in the style's colour (the gain scales every style but "Normals"), selected ones orange.
struct CloudArrays
{
    PointArrays unselected;
    PointArrays selected;
};

// The colour of an unselected point; an unknown style gives black.
Colour shade(const PointNT& point, int style, float gain);
CloudArrays fillCloud(const Cloud& cloud, const std::vector<bool>& selection, int style, float gain);
// The stitching cloud, coloured by its normals.
PointArrays fillStitchCloud(const Cloud& cloud);

// The mesh for an indexed draw: 3 floats a vertex, RGBA (4 floats) a vertex, one index a triangle corner.
struct MeshArrays
{
    std::vector<float> positions;
    std::vector<float> colours;
    std::vector<unsigned> indices;
};

// Selected vertices orange, the others by their normal when the mesh has one per vertex, else light grey.
// The selection must have one bit per vertex.
MeshArrays fillMesh(const math::CMesh& mesh, const std::vector<bool>& vertexSelection);

// The size of unselected points: the chosen size while the cloud is the current object (row 0), else 1.
float basePointSize(int currentRow, int pointSize);

} // namespace CloudDrawing
