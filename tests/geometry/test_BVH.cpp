#include "core/geometry/BVH.h"
#include "core/geometry/BVHTriangle.h"
#include "core/geometry/CMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <type_traits>

using amath::Avec2;
using amath::Avec3;
using V3 = Avec3<double>;

namespace {

// Owns the triangles, the primitive list over them and the tree built over that.
struct Scene
{
    std::vector<BVHTriangle> triangles;
    std::vector<Object*> prims;
    std::unique_ptr<BVH> bvh;

    void add(const V3& a, const V3& b, const V3& c, int culling = 0)
    {
        triangles.emplace_back(a, b, c, V3(a.x, a.y, 0), V3(b.x, b.y, 0), V3(c.x, c.y, 0), culling);
    }
    void build()
    {
        prims = BVH::primitivesOf(triangles);
        bvh = std::make_unique<BVH>(&prims, 4);
        bvh->build();
    }
};

// Nearest hit by testing every primitive; distance 1e9 and null object on a miss.
IntersectionInfo bruteForce(const std::vector<Object*>& prims, const Ray& ray)
{
    IntersectionInfo best;
    IntersectionInfo cur;
    for (const Object* o : prims) {
        if (o->getIntersection(ray, &cur) && (!best.object || cur.distance < best.distance))
            best = cur;
    }
    return best;
}

V3 randomPoint(std::mt19937& rng, double lo, double hi)
{
    std::uniform_real_distribution<double> u(lo, hi);
    return V3(u(rng), u(rng), u(rng));
}

math::CMesh gridMesh(int nx, int ny, double z)
{
    math::CMesh mesh;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            mesh.coords.emplace_back(i, j, z);
            mesh.uvs.emplace_back(double(i) / nx, double(j) / ny);
        }
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const long a = j * (nx + 1) + i;
            mesh.indices.insert(mesh.indices.end(), { a, a + 1, a + nx + 1, a + 1, a + nx + 2, a + nx + 1 });
        }
    return mesh;
}

} // namespace

TEST(BVHTriangle, IntersectionCullingAndWeights)
{
    struct Case
    {
        int culling;
        V3 origin, direction;
        bool hit;
    };
    const Case cases[] = {
        { 0, { 0.25, 0.25, 1 }, { 0, 0, -1 }, true },
        { 1, { 0.25, 0.25, 1 }, { 0, 0, -1 }, false }, // meets the face against its normal
        { 2, { 0.25, 0.25, 1 }, { 0, 0, -1 }, true }, { 1, { 0.25, 0.25, -1 }, { 0, 0, 1 }, true },
        { 0, { 2, 2, 1 }, { 0, 0, -1 }, false },
        { 0, { 0.25, 0.25, 1 }, { 0, 0, 1 }, false }, // behind the origin
        { 0, { 0.25, 0.25, 1 }, { 1, 0, 0 }, false }, // parallel
    };
    for (const Case& c : cases) {
        const BVHTriangle tri(
            V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 0), V3(1, 0, 0), V3(0, 1, 0), c.culling);
        IntersectionInfo info;
        EXPECT_EQ(tri.getIntersection(Ray(c.origin, c.direction), &info), c.hit) << c.culling;
        if (!c.hit)
            continue;
        EXPECT_DOUBLE_EQ(info.distance, 1.0);
        EXPECT_FLOAT_EQ(info.t, 1.0f);
        EXPECT_EQ(info.object, &tri);
        EXPECT_EQ(info.hit, V3(0.25, 0.25, 0));
        double b0, b1, b2;
        ASSERT_TRUE(tri.barycentric(info.hit, b0, b1, b2));
        EXPECT_DOUBLE_EQ(b0, 0.5);
        EXPECT_DOUBLE_EQ(b1, 0.25);
        EXPECT_DOUBLE_EQ(b2, 0.25);
        const V3 uv = tri.uvAt(info);
        EXPECT_DOUBLE_EQ(uv.x, 0.25);
        EXPECT_DOUBLE_EQ(uv.y, 0.25);
        EXPECT_EQ(tri.normalAt(info), V3(0, 0, 1));
    }
}

TEST(BVHTriangle, ZeroAreaTriangleNeverHits)
{
    // Its face normal is 0/0; such a triangle must not report a hit with a NaN distance.
    const BVHTriangle line(V3(0, 0, 0), V3(1, 0, 0), V3(2, 0, 0), V3(), V3(), V3(), 0);
    const BVHTriangle point(V3(1, 1, 1), V3(1, 1, 1), V3(1, 1, 1), V3(), V3(), V3(), 0);
    IntersectionInfo info;
    EXPECT_FALSE(line.getIntersection(Ray(V3(1, 0, 1), V3(0, 0, -1)), &info));
    EXPECT_FALSE(point.getIntersection(Ray(V3(1, 1, 2), V3(0, 0, -1)), &info));
    EXPECT_EQ(info.object, nullptr);
}

TEST(BVH, TreeShapeAndStatisticLine)
{
    struct Case
    {
        int count;
        double spacing; // 0: all centroids coincide
        uint32_t nodes, leaves;
    };
    const Case cases[] = { { 1, 1, 1, 1 }, { 5, 0, 3, 2 }, { 20, 1, 15, 8 } };
    for (const Case& c : cases) {
        Scene s;
        for (int i = 0; i < c.count; ++i) {
            const double x = i * c.spacing;
            s.add(V3(x, 0, 0), V3(x + 0.5, 0, 0), V3(x, 0.5, 0));
        }
        s.prims = BVH::primitivesOf(s.triangles);
        testing::internal::CaptureStdout();
        s.bvh = BVH::create(&s.prims);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(s.bvh);
        EXPECT_EQ(s.bvh->nodeCount, c.nodes) << c.count;
        EXPECT_EQ(s.bvh->leafCount, c.leaves) << c.count;
        EXPECT_EQ(s.bvh->flatTree.size(), c.nodes);
        // The time is the machine's: a loaded one takes a millisecond even for one triangle.
        const std::string head = "[Statistic] Built BVH (" + std::to_string(c.nodes) + " nodes, with "
            + std::to_string(c.leaves) + " leafs) in ";
        EXPECT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_GE(out.size(), head.size() + 4);
        EXPECT_EQ(out.substr(out.size() - 4), " ms\n") << out;
    }
    std::vector<Object*> none;
    EXPECT_EQ(BVH::create(&none), nullptr);
}

// The square of the reference-mesh examples, traced from the local origin as pivot.
TEST(BVH, TraceModesOnSquare)
{
    math::CMesh square;
    square.coords = { V3(0, 0, 1), V3(1, 0, 1), V3(1, 1, 1), V3(0, 1, 1) };
    square.uvs = { Avec2<double>(0, 0), Avec2<double>(1, 0), Avec2<double>(1, 1), Avec2<double>(0, 1) };
    square.indices = { 0, 1, 2, 0, 2, 3 };
    std::vector<BVHTriangle> triangles;
    BVH::appendTriangles(square, 0, triangles);
    ASSERT_EQ(triangles.size(), 2u);
    std::vector<Object*> prims = BVH::primitivesOf(triangles);
    BVH bvh(&prims, 4);
    bvh.build();

    struct Case
    {
        int mode;
        V3 point, surface;
    };
    const Case cases[] = {
        { 0, { 0.25, 0.25, 2 }, { 0.125, 0.125, 1 } }, { 6, { 0.25, 0.25, 2 }, { 0.25, 0.25, 1 } },
        { -1, { 0.25, 0.25, 0.5 }, { 0.5, 0.5, 1 } }, // outwards from the point, away from the pivot
        { 3, { 0.25, 0.25, 0.5 }, { 0, 0, 0 } }, // radial about z never meets a plane z = 1
    };
    for (const Case& c : cases) {
        const Ray ray = BVH::traceRay(c.mode, c.point, V3(0, 0, 0));
        V3 p(7, 7, 7);
        Avec2<double> uv(7, 7);
        const bool hit = bvh.trace(ray, p, uv);
        if (c.surface == V3(0, 0, 0)) {
            EXPECT_FALSE(hit);
            EXPECT_EQ(p, V3(7, 7, 7));
            continue;
        }
        ASSERT_TRUE(hit) << c.mode;
        EXPECT_NEAR(p.x, c.surface.x, 1e-12);
        EXPECT_NEAR(p.y, c.surface.y, 1e-12);
        EXPECT_NEAR(p.z, c.surface.z, 1e-12);
        EXPECT_NEAR(uv.x, c.surface.x, 1e-12);
        EXPECT_NEAR(uv.y, c.surface.y, 1e-12);
    }
    const Ray ray6 = BVH::traceRay(6, V3(0.25, 0.25, 2), V3(0, 0, 0));
    EXPECT_EQ(ray6.origin, V3(0.25, 0.25, -999998));
    EXPECT_EQ(ray6.direction, V3(0, 0, 1));
}

TEST(BVH, AppendTrianglesSkipsIndicesOutsideTheMesh)
{
    math::CMesh mesh = gridMesh(2, 1, 0);
    mesh.normals.assign(mesh.coords.size(), V3(0, 0, -1));
    mesh.indices.insert(mesh.indices.end(), { 0, 1, 99, -1, 0, 1, 0, 1 }); // two bad, one incomplete
    std::vector<BVHTriangle> triangles;
    BVH::appendTriangles(mesh, 2, triangles);
    ASSERT_EQ(triangles.size(), 4u);
    EXPECT_EQ(triangles[0].m0, V3(0, 0, -1)); // the mesh's own normals, not the face normal
    EXPECT_EQ(triangles[0].culling, 2);

    triangles.clear();
    mesh.uvs.clear();
    mesh.normals.clear();
    BVH::appendTriangles(mesh, 0, triangles);
    ASSERT_EQ(triangles.size(), 4u);
    EXPECT_EQ(triangles[1].w1, V3(0, 0, 0));
    EXPECT_EQ(triangles[1].m0, V3(0, 0, 1));
}

// Random triangle soups and a grid, every trace mode and culling code: the tree finds exactly the nearest
// hit that testing every triangle finds, and its occlusion query agrees on whether anything is hit.
TEST(BVH, AgreesWithBruteForce)
{
    std::mt19937 rng(1234);
    for (int culling = 0; culling <= 2; ++culling) {
        for (int meshKind = 0; meshKind < 3; ++meshKind) {
            Scene s;
            if (meshKind == 2) {
                BVH::appendTriangles(gridMesh(12, 9, 1.0), culling, s.triangles);
            } else {
                const int n = meshKind == 0 ? 60 : 700;
                for (int i = 0; i < n; ++i) {
                    const V3 c = randomPoint(rng, -10, 10);
                    const double size = meshKind == 0 ? 4.0 : 1.0;
                    s.add(c + randomPoint(rng, -size, size), c + randomPoint(rng, -size, size),
                        c + randomPoint(rng, -size, size), culling);
                }
            }
            s.build();
            int hits = 0;
            for (int mode = -1; mode <= 7; ++mode) {
                for (int r = 0; r < 150; ++r) {
                    // Grid-aligned points put ray origins exactly on box faces.
                    V3 point = randomPoint(rng, -12, 12);
                    V3 pivot = randomPoint(rng, -3, 3);
                    if (meshKind == 2) {
                        // Around the grid (x 0..12, y 0..9 at z = 1), half of them on its vertex lines.
                        point = V3(point.x / 2 + 6, point.y / 2.4 + 4.5, point.z / 4);
                        pivot = V3(pivot.x + 6, pivot.y + 4.5, pivot.z);
                        if (r % 2 == 0)
                            point = V3(std::round(point.x), std::round(point.y), point.z);
                    }
                    const Ray ray = BVH::traceRay(mode, point, pivot);
                    const IntersectionInfo expected = bruteForce(s.prims, ray);
                    IntersectionInfo got;
                    const bool hit = s.bvh->getIntersection(ray, &got, false);
                    ASSERT_EQ(hit, expected.object != nullptr) << "mode " << mode << " culling " << culling;
                    IntersectionInfo any;
                    ASSERT_EQ(s.bvh->getIntersection(ray, &any, true), hit);
                    if (!hit)
                        continue;
                    ++hits;
                    ASSERT_EQ(got.distance, expected.distance);
                    ASSERT_EQ(got.hit, expected.hit);
                    IntersectionInfo check;
                    ASSERT_TRUE(any.object->getIntersection(ray, &check));
                }
            }
            EXPECT_GT(hits, 100) << "too few hits to say anything, mesh " << meshKind;
        }
    }
}

// Exponentially spaced triangles make the midpoint split peel off one or two triangles per level: a tree
// far more than 128 levels deep, whose build and whose ray along the chain overflow stacks of 128 and 64.
TEST(BVH, DeepTreeIsTraversedSafely)
{
    Scene s;
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const double x = std::ldexp(1.0, i);
        s.add(V3(x, -1, -1), V3(x, 2, -1), V3(x, -1, 2));
    }
    s.build();
    EXPECT_GT(s.bvh->depth, 150u);
    EXPECT_EQ(s.bvh->nodeCount, 2 * s.bvh->leafCount - 1);

    IntersectionInfo info;
    ASSERT_TRUE(s.bvh->getIntersection(Ray(V3(0.5, 0, 0), V3(1, 0, 0)), &info, false));
    EXPECT_DOUBLE_EQ(info.distance, 0.5);
    ASSERT_TRUE(
        s.bvh->getIntersection(Ray(V3(0.75 * std::ldexp(1.0, 30), 0.25, 0.25), V3(-1, 0, 0)), &info, false));
    EXPECT_EQ(info.hit.x, std::ldexp(1.0, 29));
    for (int i = 0; i < 60; ++i) {
        const Ray ray(V3(0.75 * std::ldexp(1.0, i / 2), 0.1, 0.1), V3(1, 0.05 * (i % 5), 0.01 * i));
        const IntersectionInfo expected = bruteForce(s.prims, ray);
        ASSERT_EQ(s.bvh->getIntersection(ray, &info, false), expected.object != nullptr) << i;
        if (expected.object) {
            EXPECT_EQ(info.distance, expected.distance);
        }
    }
}

// Parallel trace modes start a million units before the point; the hit must still lie on the surface.
TEST(BVH, FarOriginHitsLieOnTheSurface)
{
    Scene s;
    // The plane x + 0.3 y + 0.2 z = 5, tilted against every axis.
    const auto onPlane = [](double y, double z) { return V3(5 - 0.3 * y - 0.2 * z, y, z); };
    s.add(onPlane(-100, -100), onPlane(100, -100), onPlane(-100, 100));
    s.add(onPlane(100, -100), onPlane(100, 100), onPlane(-100, 100));
    s.build();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-60, 60);
    double worstFloat = 0;
    for (int mode = 4; mode <= 6; ++mode) {
        for (int i = 0; i < 200; ++i) {
            const double y = u(rng), z = u(rng);
            const V3 point(onPlane(y, z).x + u(rng) / 60, y, z); // within one unit of the plane
            const Ray ray = BVH::traceRay(mode, point, V3(0, 0, 0));
            IntersectionInfo info;
            ASSERT_TRUE(s.bvh->getIntersection(ray, &info, false)) << mode;
            const double residual = info.hit.x + 0.3 * info.hit.y + 0.2 * info.hit.z - 5;
            EXPECT_NEAR(residual, 0.0, 1e-8);
            // Only the traced coordinate may change.
            EXPECT_EQ(info.hit.x == point.x, mode != 4);
            EXPECT_EQ(info.hit.y == point.y, mode != 5);
            EXPECT_EQ(info.hit.z == point.z, mode != 6);
            const V3 fromFloat = ray.origin + ray.direction * double(info.t);
            worstFloat
                = std::max(worstFloat, std::fabs(fromFloat.x + 0.3 * fromFloat.y + 0.2 * fromFloat.z - 5));
        }
    }
    // The float distance alone would be visibly off, so the check above is meaningful.
    EXPECT_GT(worstFloat, 1e-3);
}

// A primitive of another kind than BVHTriangle (here one that forwards to a triangle it holds): the
// tree asks it through its own interface and reports it as the hit object.
TEST(BVH, OtherPrimitiveKindsAreAskedThemselves)
{
    struct Wrapped : Object
    {
        explicit Wrapped(const BVHTriangle& t)
            : triangle(t)
        {
        }
        bool getIntersection(const Ray& ray, IntersectionInfo* info) const override
        {
            if (!triangle.getIntersection(ray, info))
                return false;
            info->object = this;
            return true;
        }
        V3 normalAt(const IntersectionInfo& info) const override { return triangle.normalAt(info); }
        V3 uvAt(const IntersectionInfo& info) const override { return triangle.uvAt(info); }
        BoundingBox boundingBox() const override { return triangle.boundingBox(); }
        V3 centroid() const override { return triangle.centroid(); }
        BVHTriangle triangle;
    };
    std::vector<BVHTriangle> triangles;
    BVH::appendTriangles(gridMesh(10, 10, 1.0), 0, triangles);
    std::vector<Wrapped> wrapped;
    for (std::size_t i = 0; i < triangles.size(); i += 3)
        wrapped.emplace_back(triangles[i]);
    std::vector<Object*> prims = BVH::primitivesOf(triangles);
    for (Wrapped& w : wrapped)
        prims.push_back(&w);
    // Each wrapped copy lies on its triangle; move the copies up so that they are hit first.
    for (Wrapped& w : wrapped)
        for (V3* p : { &w.triangle.p0, &w.triangle.p1, &w.triangle.p2 })
            p->z = 2.0;
    const std::vector<Object*> unordered = prims;
    BVH bvh(&prims, 4);
    bvh.build();
    std::mt19937 rng(5);
    int wrappedHits = 0;
    for (int r = 0; r < 400; ++r) {
        const V3 point = randomPoint(rng, 0, 10);
        const Ray ray(V3(point.x, point.y, 5), V3(0.01 * (r % 7), 0.02 * (r % 3), -1));
        const IntersectionInfo expected = bruteForce(unordered, ray);
        IntersectionInfo got;
        ASSERT_EQ(bvh.getIntersection(ray, &got, false), expected.object != nullptr);
        if (!expected.object)
            continue;
        EXPECT_EQ(got.distance, expected.distance);
        EXPECT_EQ(got.object, expected.object);
        wrappedHits += dynamic_cast<const Wrapped*>(got.object) != nullptr;
    }
    EXPECT_GT(wrappedHits, 50);
}

static_assert(std::is_same<decltype(BVH::create(nullptr)), std::unique_ptr<BVH>>::value,
    "the caller owns the tree through the pointer create returns");
