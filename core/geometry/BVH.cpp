#include "core/geometry/BVH.h"

#include "core/geometry/BVHTriangle.h"
#include "core/geometry/CMesh.h"
#include "core/project/Logging.h"

#include <QString>

#include <emmintrin.h>

#include <cmath>
#include <ctime>
#include <limits>

using amath::Avec2;
using amath::Avec3;

namespace {

// A primitive with its box and centroid cached, so the build reads each once.
struct BuildItem
{
    Object* object;
    Avec3<double> min, max, centroid;
};

struct BuildEntry
{
    uint32_t start, end;
    int64_t parent;
    uint32_t level;
};

// A pending child: an inner node (count 0) or a leaf's triangle range, with the distance at which the
// ray enters its box.
struct TraversalEntry
{
    uint32_t child;
    uint32_t count;
    double entry;
};

// A stack on a fixed buffer that moves to the heap when a deep tree needs more.
template <typename T, std::size_t N> class SpillStack
{
public:
    SpillStack() = default;
    SpillStack(const SpillStack&) = delete;
    SpillStack& operator=(const SpillStack&) = delete;

    void push(const T& v)
    {
        if (m_size == m_capacity)
            grow();
        m_data[m_size++] = v;
    }
    T pop() { return m_data[--m_size]; }
    bool empty() const { return m_size == 0; }

private:
    void grow()
    {
        std::vector<T> bigger(m_capacity * 2);
        std::copy(m_data, m_data + m_size, bigger.begin());
        m_heap.swap(bigger);
        m_data = m_heap.data();
        m_capacity = m_heap.size();
    }
    T m_local[N];
    T* m_data = m_local;
    std::size_t m_size = 0;
    std::size_t m_capacity = N;
    std::vector<T> m_heap;
};

double axisOf(const Avec3<double>& v, int axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

} // namespace

BVH::BVH(std::vector<Object*>* primitives, unsigned leafCapacity_)
    : leafCapacity(leafCapacity_)
    , build_prims(primitives)
{
}

void BVH::build()
{
    nodeCount = 0;
    leafCount = 0;
    depth = 0;
    flatTree.clear();
    std::vector<Object*>& prims = *build_prims;
    const uint32_t n = uint32_t(prims.size());
    if (n == 0)
        return;

    std::vector<BuildItem> items(n);
    for (uint32_t i = 0; i < n; ++i) {
        const BoundingBox b = prims[i]->boundingBox();
        items[i] = { prims[i], b.min, b.max, prims[i]->centroid() };
    }

    const uint32_t untouched = 0xffffffffu;
    const uint32_t touchedTwice = 0xfffffffdu;
    std::vector<BuildEntry> stack;
    stack.reserve(128);
    stack.push_back({ 0, n, -1, 0 });
    flatTree.reserve(2 * std::size_t(n / std::max(1u, leafCapacity)) + 1);

    while (!stack.empty()) {
        const BuildEntry e = stack.back();
        stack.pop_back();
        const uint32_t start = e.start, end = e.end;
        ++nodeCount;
        const uint32_t index = nodeCount - 1;
        depth = std::max(depth, e.level);

        BoundingBox bb(items[start].min, items[start].max);
        BoundingBox bc(items[start].centroid);
        for (uint32_t p = start + 1; p < end; ++p) {
            bb.expandToInclude(items[p].min);
            bb.expandToInclude(items[p].max);
            bc.expandToInclude(items[p].centroid);
        }

        const uint32_t count = end - start;
        BVHFlatNode node;
        node.bbox = bb;
        node.start = start;
        node.nPrims = count;
        if (count <= leafCapacity) {
            node.rightChildOffset = 0;
            ++leafCount;
        } else {
            node.rightChildOffset = untouched;
        }
        flatTree.push_back(node);

        if (e.parent != -1) {
            BVHFlatNode& parent = flatTree[std::size_t(e.parent)];
            --parent.rightChildOffset;
            if (parent.rightChildOffset == touchedTwice)
                parent.rightChildOffset = index - uint32_t(e.parent);
        }
        if (node.rightChildOffset == 0)
            continue;

        // z is compared with y only: the larger of x and y is not consulted.
        int axis = 0;
        if (bc.extent.z > bc.extent.y)
            axis = 2;
        else if (bc.extent.y > bc.extent.x)
            axis = 1;
        const double split = (axisOf(bc.min, axis) + axisOf(bc.max, axis)) / 2;

        uint32_t mid = start;
        for (uint32_t i = start; i < end; ++i) {
            if (axisOf(items[i].centroid, axis) < split) {
                std::swap(items[i], items[mid]);
                ++mid;
            }
        }
        if (mid == start || mid == end)
            mid = start + count / 2;

        stack.push_back({ mid, end, int64_t(index), e.level + 1 });
        stack.push_back({ start, mid, int64_t(index), e.level + 1 });
    }

    for (uint32_t i = 0; i < n; ++i)
        prims[i] = items[i].object;
    buildQueryLayout();
}

void BVH::buildQueryLayout()
{
    const std::vector<Object*>& prims = *build_prims;
    const std::size_t n = prims.size();
    leaves.assign(n, BVHTriangle::Hit());
    otherKind.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto* triangle = dynamic_cast<const BVHTriangle*>(prims[i])) {
            leaves[i] = triangle->hitData();
            continue;
        }
        if (otherKind.empty())
            otherKind.assign(n, false);
        otherKind[i] = true;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        leaves[i].n = Avec3<double>(nan, nan, nan); // rejected by the first test
    }

    std::vector<uint32_t> innerIndex(flatTree.size(), 0);
    uint32_t innerCount = 0;
    for (std::size_t i = 0; i < flatTree.size(); ++i)
        if (flatTree[i].rightChildOffset != 0)
            innerIndex[i] = innerCount++;
    nodes.assign(innerCount, Node());
    for (std::size_t i = 0; i < flatTree.size(); ++i) {
        if (flatTree[i].rightChildOffset == 0)
            continue;
        Node& node = nodes[innerIndex[i]];
        const std::size_t children[2] = { i + 1, i + flatTree[i].rightChildOffset };
        for (int k = 0; k < 2; ++k) {
            const BVHFlatNode& child = flatTree[children[k]];
            for (int a = 0; a < 3; ++a) {
                node.lo[a][k] = axisOf(child.bbox.min, a);
                node.hi[a][k] = axisOf(child.bbox.max, a);
            }
            const bool leaf = child.rightChildOffset == 0;
            node.child[k] = leaf ? child.start : innerIndex[children[k]];
            node.count[k] = leaf ? child.nPrims : 0;
        }
    }
    const bool rootIsLeaf = flatTree.empty() || flatTree[0].rightChildOffset == 0;
    rootChild = 0;
    rootCount = rootIsLeaf && !flatTree.empty() ? flatTree[0].nPrims : 0;
}

bool BVH::getIntersection(const Ray& ray, IntersectionInfo* info, bool occlusion) const
{
    // An axis the ray runs parallel to is decided by whether the origin lies between the slab planes,
    // since (min - o) * inf is NaN when o is on a plane; only such rays pay for that test.
    if (std::isinf(ray.invDirection.x) || std::isinf(ray.invDirection.y) || std::isinf(ray.invDirection.z))
        return query<true>(ray, info, occlusion);
    return query<false>(ray, info, occlusion);
}

template <bool Parallel> bool BVH::query(const Ray& ray, IntersectionInfo* info, bool occlusion) const
{
    info->t = 1e9f;
    info->distance = 1e9;
    info->object = nullptr;
    if (leaves.empty())
        return false;
    const std::vector<Object*>& prims = *build_prims;
    const bool anyOtherKind = !otherKind.empty();

    const double origin[3] = { ray.origin.x, ray.origin.y, ray.origin.z };
    const double inverse[3] = { ray.invDirection.x, ray.invDirection.y, ray.invDirection.z };
    __m128d o[3], inv[3];
    bool parallel[3] = { false, false, false };
    for (int a = 0; a < 3; ++a) {
        o[a] = _mm_set1_pd(origin[a]);
        inv[a] = _mm_set1_pd(inverse[a]);
        if (Parallel)
            parallel[a] = std::isinf(inverse[a]);
    }
    const __m128d zero = _mm_setzero_pd();
    const double infinity = std::numeric_limits<double>::infinity();

    // bound prunes boxes entered beyond the recorded hit (1e9 before the first); a triangle's hit is
    // taken when nothing is recorded yet or it is nearer.
    double bound = 1e9;
    double best = infinity;
    std::size_t bestSlot = prims.size();

    SpillStack<TraversalEntry, 64> stack;
    stack.push({ rootChild, rootCount, -9999999.0 });
    while (!stack.empty()) {
        TraversalEntry top = stack.pop();
        if (top.entry > bound)
            continue;
        for (;;) {
            if (top.count != 0) {
                const uint32_t end = top.child + top.count;
                for (uint32_t i = top.child; i < end; ++i) {
                    double t;
                    if (anyOtherKind && otherKind[i]) {
                        IntersectionInfo current;
                        if (!prims[i]->getIntersection(ray, &current)
                            || !(occlusion || bestSlot == prims.size() || current.distance < best))
                            continue;
                        t = current.distance;
                    } else {
                        Avec3<double> unused;
                        if (!BVHTriangle::intersect(leaves[i], ray, best, t, unused))
                            continue;
                    }
                    if (occlusion) {
                        info->t = float(t);
                        info->distance = t;
                        info->object = prims[i];
                        return true;
                    }
                    best = bound = t;
                    bestSlot = i;
                }
                break;
            }

            const Node& node = nodes[top.child];
            __m128d tNear = _mm_set1_pd(-infinity);
            __m128d tFar = _mm_set1_pd(infinity);
            __m128d outside = zero; // lanes whose origin lies beside a slab the ray runs parallel to
            for (int a = 0; a < 3; ++a) {
                const __m128d lo = _mm_loadu_pd(node.lo[a]);
                const __m128d hi = _mm_loadu_pd(node.hi[a]);
                if (Parallel && parallel[a]) {
                    outside = _mm_or_pd(outside, _mm_or_pd(_mm_cmplt_pd(o[a], lo), _mm_cmpgt_pd(o[a], hi)));
                    continue;
                }
                const __m128d t1 = _mm_mul_pd(_mm_sub_pd(lo, o[a]), inv[a]);
                const __m128d t2 = _mm_mul_pd(_mm_sub_pd(hi, o[a]), inv[a]);
                tNear = _mm_max_pd(tNear, _mm_min_pd(t1, t2));
                tFar = _mm_min_pd(tFar, _mm_max_pd(t1, t2));
            }
            const __m128d missed = _mm_or_pd(_mm_cmpgt_pd(tNear, tFar), _mm_cmple_pd(tFar, zero));
            const int hitMask = ~_mm_movemask_pd(_mm_or_pd(missed, outside)) & 3;
            if (hitMask == 0)
                break;
            alignas(16) double nearest[2];
            _mm_store_pd(nearest, tNear);
            if (hitMask == 3) {
                // The nearer first; on equal entries the left one.
                const int first = nearest[0] <= nearest[1] ? 0 : 1;
                const int second = 1 - first;
                if (nearest[first] > bound)
                    break;
                stack.push({ node.child[second], node.count[second], nearest[second] });
                top = { node.child[first], node.count[first], nearest[first] };
            } else {
                const int only = hitMask == 1 ? 0 : 1;
                if (nearest[only] > bound)
                    break;
                top = { node.child[only], node.count[only], nearest[only] };
            }
        }
    }

    if (bestSlot == prims.size())
        return false;
    info->t = float(best);
    info->distance = best;
    info->object = prims[bestSlot];
    // Placed with the double distance: a float one puts hits far from the origin off the surface.
    info->hit = ray.origin + ray.direction * best;
    return true;
}

void BVH::appendTriangles(const math::CMesh& mesh, int culling, std::vector<BVHTriangle>& triangles)
{
    const std::size_t vertexCount = mesh.coords.size();
    const bool withUvs = mesh.uvs.size() == vertexCount;
    const bool withNormals = !mesh.normals.empty() && mesh.normals.size() == vertexCount;
    const auto uvOf = [&](std::size_t i) {
        return withUvs ? Avec3<double>(mesh.uvs[i].x, mesh.uvs[i].y, 0.0) : Avec3<double>();
    };
    const std::size_t triangleCount = mesh.indices.size() / 3;
    triangles.reserve(triangles.size() + triangleCount);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const int64_t a = mesh.indices[3 * t], b = mesh.indices[3 * t + 1], c = mesh.indices[3 * t + 2];
        if (a < 0 || b < 0 || c < 0 || uint64_t(a) >= vertexCount || uint64_t(b) >= vertexCount
            || uint64_t(c) >= vertexCount)
            continue;
        if (withNormals) {
            triangles.emplace_back(mesh.coords[a], mesh.coords[b], mesh.coords[c], uvOf(a), uvOf(b), uvOf(c),
                mesh.normals[a], mesh.normals[b], mesh.normals[c], culling);
        } else {
            triangles.emplace_back(
                mesh.coords[a], mesh.coords[b], mesh.coords[c], uvOf(a), uvOf(b), uvOf(c), culling);
        }
    }
}

std::vector<Object*> BVH::primitivesOf(std::vector<BVHTriangle>& triangles)
{
    std::vector<Object*> primitives;
    primitives.reserve(triangles.size());
    for (BVHTriangle& triangle : triangles)
        primitives.push_back(&triangle);
    return primitives;
}

std::unique_ptr<BVH> BVH::create(std::vector<Object*>* primitives)
{
    if (!primitives || primitives->empty())
        return nullptr;
    auto bvh = std::make_unique<BVH>(primitives, 4);
    const std::clock_t begin = std::clock();
    bvh->build();
    const long ms = long(double(std::clock() - begin) * 1000.0 / CLOCKS_PER_SEC);
    sorel::writeStandardOutput(QStringLiteral("[Statistic] Built BVH (%1 nodes, with %2 leafs) in %3 ms")
                                   .arg(bvh->nodeCount)
                                   .arg(bvh->leafCount)
                                   .arg(ms));
    return bvh;
}

Ray BVH::traceRay(int traceMode, const Avec3<double>& l, const Avec3<double>& q)
{
    Avec3<double> origin, direction;
    switch (traceMode) {
    case 0:
        origin = q;
        direction = l - q;
        break;
    case 1:
        origin = { l.x, q.y, q.z };
        direction = { 0.0, l.y - q.y, l.z - q.z };
        break;
    case 2:
        origin = { q.x, l.y, q.z };
        direction = { l.x - q.x, 0.0, l.z - q.z };
        break;
    case 3:
        origin = { q.x, q.y, l.z };
        direction = { l.x - q.x, l.y - q.y, 0.0 };
        break;
    case 4:
    case 5:
    case 6:
        direction = { traceMode == 4 ? 1.0 : 0.0, traceMode == 5 ? 1.0 : 0.0, traceMode == 6 ? 1.0 : 0.0 };
        origin = l - direction * 1000000.0;
        break;
    default:
        origin = l;
        direction = l - q;
        break;
    }
    return Ray(origin, direction.normalized());
}

bool BVH::trace(const Ray& ray, Avec3<double>& point, Avec2<double>& uv, Avec3<double>* normal) const
{
    IntersectionInfo info;
    if (!getIntersection(ray, &info, false))
        return false;
    const Avec3<double> w = info.object->uvAt(info);
    point = info.hit;
    uv = Avec2<double>(w.x, w.y);
    if (normal)
        *normal = info.object->normalAt(info);
    return true;
}
