#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <QString>

#include <vector>

namespace math {

// An indexed triangle mesh; triangle t uses indices[3t], [3t+1], [3t+2] and faces the side into which
// (b − a) × (c − a) points. Per-vertex lists are either empty or as long as coords.
class CMesh
{
public:
    std::vector<amath::Avec3<double>> coords;
    std::vector<amath::Avec2<double>> uvs;
    std::vector<amath::Avec3<double>> normals;
    std::vector<amath::Avec3<double>> normals2; // carried along with the vertices, never computed here
    std::vector<long> indices;

    // Appends other's per-vertex lists, each list on its own, and its triangles renumbered after ours.
    void append(const CMesh& other);
    // Area-weighted vertex normals, normalised; unused vertices get a zero normal.
    void generateNormals();
    // Flips every triangle when the first one faces against its first vertex's stored normal; false
    // when there is nothing to compare with.
    bool fixWinding();
    // Ascending numbers of the triangles that use at least minCount of the given vertices.
    std::vector<long> selectTrianglesFromVertices(std::vector<long> vertices, unsigned long minCount) const;
    // The vertices the given triangles use, each once, in no particular order.
    std::vector<long> selectVerticesFromTriangles(std::vector<long> triangles) const;
    void deleteTriangles(std::vector<long> triangles, bool invert, bool removeUnusedVertices);
    void deleteVertices(std::vector<long> vertices, bool invert);

    // Empty when the lists agree (complete triangles, indices within coords, per-vertex lists empty or
    // one per vertex, and with requireUvs one uv per vertex whenever there are triangles); otherwise a
    // sentence saying what is wrong. Meshes from files or imports are checked with it before use.
    QString consistencyError(bool requireUvs = false) const;
    bool isConsistent(bool requireUvs = false) const { return consistencyError(requireUvs).isEmpty(); }
};

} // namespace math
