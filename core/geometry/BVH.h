#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"
#include "core/geometry/BVHFlatNode.h"
#include "core/geometry/BVHTriangle.h"
#include "core/geometry/IntersectionInfo.h"
#include "core/geometry/Object.h"
#include "core/geometry/Ray.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace math {
class CMesh;
}

// Bounding volume hierarchy over mesh primitives: a flat depth-first array of axis-parallel boxes, two
// children per inner node. The tree indexes the primitive list it was built over (reordering it in
// place), so that list must not change while the tree exists; the tree does not own the primitives.
// The queries are const and may run on several threads at once. Traversal is safe for any tree depth.
class BVH
{
public:
    BVH(std::vector<Object*>* primitives, unsigned leafCapacity = 4);

    // Expects at least one primitive.
    void build();
    // Nearest hit (occlusion false) or the first hit found (occlusion true: t, distance and object only).
    bool getIntersection(const Ray& ray, IntersectionInfo* info, bool occlusion) const;

    // Appends one BVHTriangle per complete, in-range index triple of mesh, with the mesh's normals when it
    // has one per vertex and the face normal otherwise; missing texture coordinates count as (0, 0).
    static void appendTriangles(const math::CMesh& mesh, int culling, std::vector<BVHTriangle>& triangles);
    // The primitive list of a tree over triangles; it points into triangles, which must outlive the tree.
    static std::vector<Object*> primitivesOf(std::vector<BVHTriangle>& triangles);
    // Builds a tree over primitives (leaf capacity 4) and prints the build statistics to standard output;
    // null when the list is empty.
    static std::unique_ptr<BVH> create(std::vector<Object*>* primitives);

    // The local ray along which a point (in the surface's local frame) is traced onto a reference mesh,
    // for a trace mode and the transform's pivot: 0 central from the pivot, 1-3 radial from the line
    // through the pivot parallel to x, y, z, 4-6 parallel along +x, +y, +z starting 1e6 before the point,
    // any other mode outwards from the point away from the pivot. The direction is normalised.
    static Ray traceRay(
        int traceMode, const amath::Avec3<double>& localPoint, const amath::Avec3<double>& pivot);
    // Nearest hit of the ray: the hit point and the hit primitive's texture coordinates (and, if asked, its
    // interpolated normal). False on a miss, with the outputs left as they were.
    bool trace(const Ray& ray, amath::Avec3<double>& point, amath::Avec2<double>& uv,
        amath::Avec3<double>* normal = nullptr) const;

    uint32_t nodeCount = 0;
    uint32_t leafCount = 0;
    uint32_t leafCapacity = 4;
    // Longest root-to-leaf path, in nodes below the root; sizes the traversal stack.
    uint32_t depth = 0;
    std::vector<Object*>* build_prims = nullptr;
    std::vector<BVHFlatNode> flatTree;

private:
    // An inner node as the query reads it: up to four children (the tree's children and grandchildren,
    // two levels in one step), their boxes side by side per axis so that two-lane operations test them
    // in pairs. The boxes are rounded outwards to single precision; the test itself runs in double. A
    // child with count 0 is the inner node `child`, an unused slot has child kNone; otherwise it is a
    // leaf of count triangles starting at `child` in the leaf list.
    struct alignas(64) Node
    {
        float lo[3][4];
        float hi[3][4];
        uint32_t child[4];
        uint32_t count[4];
    };
    static constexpr uint32_t kNone = 0xffffffffu;
    template <bool Parallel> bool query(const Ray& ray, IntersectionInfo* info, bool occlusion) const;
    void buildQueryLayout();

    std::vector<Node> nodes;
    // A leaf slot: the hit data by value and the primitive it stands for. A primitive of another kind
    // gets data that never hits and is asked through its own getIntersection (otherKind marks it).
    struct Leaf
    {
        BVHTriangle::Hit hit;
        const Object* object = nullptr;
    };
    std::vector<Leaf> leaves; // in the order of the reordered primitive list
    std::vector<bool> otherKind; // empty when every primitive is a BVHTriangle
    uint32_t rootChild = 0;
    uint32_t rootCount = 0; // non-zero: the whole tree is one leaf
};
