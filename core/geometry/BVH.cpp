#include "core/geometry/BVH.h"

#include "core/geometry/BVHTriangle.h"
#include "core/geometry/CMesh.h"
#include "core/project/Logging.h"

#include <QString>

#include <emmintrin.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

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

// The nearest float at or below (floorToFloat) or at or above (ceilToFloat) a double, so that a box
// stored in floats contains the box it stands for.
float floorToFloat(double v)
{
    const double largest = std::numeric_limits<float>::max();
    if (v > largest)
        return float(largest);
    if (v < -largest)
        return -std::numeric_limits<float>::infinity();
    const float f = float(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

float ceilToFloat(double v)
{
    return -floorToFloat(-v);
}

// Reserves room for count elements and asks for large pages on it before anything is written there:
// queries jump across the whole tree, and with small pages nearly every jump also misses the address
// translation cache.
template <typename T> void reserveOnLargePages(std::vector<T>& v, std::size_t count)
{
    v.clear();
    v.shrink_to_fit();
    v.reserve(count);
#ifdef __linux__
    const std::size_t large = std::size_t(2) << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t first = (begin + large - 1) & ~(large - 1);
    const std::uintptr_t last = (begin + count * sizeof(T)) & ~(large - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Two floats of a node row as two doubles.
inline __m128d loadPair(const float* p)
{
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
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
    reserveOnLargePages(leaves, n);
    leaves.resize(n);
    otherKind.clear();
    for (std::size_t i = 0; i < n; ++i) {
        leaves[i].object = prims[i];
        if (const auto* triangle = dynamic_cast<const BVHTriangle*>(prims[i])) {
            leaves[i].hit = triangle->hitData();
            continue;
        }
        if (otherKind.empty())
            otherKind.assign(n, false);
        otherKind[i] = true;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        leaves[i].hit.n = Avec3<double>(nan, nan, nan); // rejected by the first test
    }

    // Each wide node stands for at least one inner tree node.
    reserveOnLargePages(nodes, flatTree.size() / 2 + 1);
    rootChild = 0;
    rootCount = 0;
    if (flatTree.empty())
        return;
    if (flatTree[0].rightChildOffset == 0) {
        rootCount = flatTree[0].nPrims;
        return;
    }
    const auto isLeaf = [this](uint32_t f) { return flatTree[f].rightChildOffset == 0; };
    const auto area = [this](uint32_t f) {
        const Avec3<double>& e = flatTree[f].bbox.extent;
        return e.x * e.y + e.y * e.z + e.z * e.x;
    };
    // Each wide node takes the two children of a tree node and opens the largest inner ones among them
    // until it holds four, keeping their left-to-right order; its inner children become nodes of their
    // own, siblings next to each other.
    std::vector<std::pair<uint32_t, uint32_t>> work { { 0u, 0u } }; // tree node, wide node
    nodes.emplace_back();
    while (!work.empty()) {
        const auto [flat, wide] = work.back();
        work.pop_back();
        uint32_t lanes[4] = { flat + 1, flat + flatTree[flat].rightChildOffset, 0, 0 };
        uint32_t used = 2;
        while (used < 4) {
            int widest = -1;
            for (uint32_t k = 0; k < used; ++k)
                if (!isLeaf(lanes[k]) && (widest < 0 || area(lanes[k]) > area(lanes[widest])))
                    widest = int(k);
            if (widest < 0)
                break;
            const uint32_t opened = lanes[widest];
            for (uint32_t k = used; k > uint32_t(widest) + 1; --k)
                lanes[k] = lanes[k - 1];
            lanes[widest] = opened + 1;
            lanes[widest + 1] = opened + flatTree[opened].rightChildOffset;
            ++used;
        }
        Node node;
        for (uint32_t k = 0; k < 4; ++k) {
            if (k >= used) {
                for (int a = 0; a < 3; ++a)
                    node.lo[a][k] = node.hi[a][k] = 0.0f;
                node.child[k] = kNone;
                node.count[k] = 0;
                continue;
            }
            const BVHFlatNode& child = flatTree[lanes[k]];
            for (int a = 0; a < 3; ++a) {
                node.lo[a][k] = floorToFloat(axisOf(child.bbox.min, a));
                node.hi[a][k] = ceilToFloat(axisOf(child.bbox.max, a));
            }
            if (isLeaf(lanes[k])) {
                node.child[k] = child.start;
                node.count[k] = child.nPrims;
            } else {
                node.child[k] = uint32_t(nodes.size());
                node.count[k] = 0;
                nodes.emplace_back();
            }
        }
        for (int k = int(used) - 1; k >= 0; --k)
            if (node.count[k] == 0)
                work.push_back({ lanes[k], node.child[k] });
        nodes[wide] = node;
    }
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
                        if (!BVHTriangle::intersect(leaves[i].hit, ray, best, t, unused))
                            continue;
                    }
                    if (occlusion) {
                        info->t = float(t);
                        info->distance = t;
                        info->object = leaves[i].object;
                        return true;
                    }
                    best = bound = t;
                    bestSlot = i;
                }
                break;
            }

            const Node& node = nodes[top.child];
            // The children are fetched while their boxes are tested: one is next, others likely later.
            for (int k = 0; k < 4; ++k) {
                if (node.child[k] == kNone)
                    continue;
                const char* next = node.count[k] == 0 ? reinterpret_cast<const char*>(&nodes[node.child[k]])
                                                      : reinterpret_cast<const char*>(&leaves[node.child[k]]);
                _mm_prefetch(next, _MM_HINT_T0);
                _mm_prefetch(next + 64, _MM_HINT_T0);
            }
            __m128d tNear[2] = { _mm_set1_pd(-infinity), _mm_set1_pd(-infinity) };
            __m128d tFar[2] = { _mm_set1_pd(infinity), _mm_set1_pd(infinity) };
            __m128d outside[2] = { zero, zero }; // beside a slab the ray runs parallel to
            for (int a = 0; a < 3; ++a) {
                for (int h = 0; h < 2; ++h) {
                    const __m128d lo = loadPair(node.lo[a] + 2 * h);
                    const __m128d hi = loadPair(node.hi[a] + 2 * h);
                    if (Parallel && parallel[a]) {
                        outside[h] = _mm_or_pd(
                            outside[h], _mm_or_pd(_mm_cmplt_pd(o[a], lo), _mm_cmpgt_pd(o[a], hi)));
                        continue;
                    }
                    const __m128d t1 = _mm_mul_pd(_mm_sub_pd(lo, o[a]), inv[a]);
                    const __m128d t2 = _mm_mul_pd(_mm_sub_pd(hi, o[a]), inv[a]);
                    tNear[h] = _mm_max_pd(tNear[h], _mm_min_pd(t1, t2));
                    tFar[h] = _mm_min_pd(tFar[h], _mm_max_pd(t1, t2));
                }
            }
            int missed = 0;
            for (int h = 0; h < 2; ++h) {
                const __m128d miss = _mm_or_pd(
                    _mm_or_pd(_mm_cmpgt_pd(tNear[h], tFar[h]), _mm_cmple_pd(tFar[h], zero)), outside[h]);
                missed |= _mm_movemask_pd(miss) << (2 * h);
            }
            const __m128i unused = _mm_cmpeq_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(node.child)), _mm_set1_epi32(-1));
            int hitMask = ~(missed | _mm_movemask_ps(_mm_castsi128_ps(unused))) & 15;
            alignas(16) double nearest[4];
            _mm_store_pd(nearest, tNear[0]);
            _mm_store_pd(nearest + 2, tNear[1]);

            // The hit children by entry, nearest first, equal entries in their left-to-right order.
            int order[4];
            int hits = 0;
            for (; hitMask != 0; hitMask &= hitMask - 1) {
                const int k = __builtin_ctz(unsigned(hitMask));
                int at = hits++;
                while (at > 0 && nearest[order[at - 1]] > nearest[k]) {
                    order[at] = order[at - 1];
                    --at;
                }
                order[at] = k;
            }
            if (hits == 0 || nearest[order[0]] > bound)
                break;
            for (int j = hits - 1; j > 0; --j)
                if (!(nearest[order[j]] > bound))
                    stack.push({ node.child[order[j]], node.count[order[j]], nearest[order[j]] });
            top = { node.child[order[0]], node.count[order[0]], nearest[order[0]] };
        }
    }

    if (bestSlot == prims.size())
        return false;
    info->t = float(best);
    info->distance = best;
    info->object = leaves[bestSlot].object;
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
