/*
 * Tests the mesh's normals, winding repair, selection, deletion, consistency check and appending.
 * Most cases start from a two-triangle square small enough to renumber by hand, where vertices 0
 * and 2 belong to both triangles and 1 and 3 to one each. Deletion is also run on random meshes,
 * where triangles are compared by corner positions because the vertex numbers change.
 */
#include "core/geometry/CMesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <tuple>

using amath::Avec2;
using amath::Avec3;
using math::CMesh;

namespace {

// Two triangles (0, 1, 2) and (0, 2, 3) of the unit square in z = 0, counter-clockwise from +z.
CMesh unitSquare()
{
    CMesh m;
    m.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } };
    m.uvs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    m.indices = { 0, 1, 2, 0, 2, 3 };
    return m;
}

using Corner = std::tuple<double, double, double>;
using Face = std::vector<Corner>;

// Replaces each index by the position it refers to, so meshes can be compared after renumbering.
// Triangle order and corner order are kept, which means a changed winding or a reordered list
// counts as a difference. Up to two left-over indices at the end are ignored.
std::vector<Face> faces(const CMesh& m)
{
    std::vector<Face> result;
    for (size_t i = 0; i + 2 < m.indices.size(); i += 3) {
        Face f;
        for (size_t k = 0; k < 3; ++k) {
            const Avec3<double>& c = m.coords[size_t(m.indices[i + k])];
            f.emplace_back(c.x, c.y, c.z);
        }
        result.push_back(f);
    }
    return result;
}

} // namespace

TEST(CMesh, GenerateNormalsOfFlatSquare)
{
    CMesh m = unitSquare();
    m.coords.push_back({ 5, 5, 5 }); // used by no triangle
    m.generateNormals();
    ASSERT_EQ(m.normals.size(), 5u);
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ(m.normals[v], Avec3<double>(0, 0, 1));
    // The unused vertex still gets an entry, a zero vector, so the list stays as long as coords.
    EXPECT_EQ(m.normals[4], Avec3<double>(0, 0, 0));
}

// The stored normals point to -z while the corners run counter-clockwise from +z, so both
// triangles are turned by swapping their last two indices: (0, 1, 2) becomes (0, 2, 1). The result
// is true whether or not anything had to be turned; it is false for zero normals, which give no
// direction to compare with, and the indices then stay as they were.
TEST(CMesh, FixWindingFlipsAgainstStoredNormals)
{
    CMesh m = unitSquare();
    m.normals.assign(4, { 0, 0, -1 });
    EXPECT_TRUE(m.fixWinding());
    EXPECT_EQ(m.indices, (std::vector<long> { 0, 2, 1, 0, 3, 2 }));
    EXPECT_TRUE(m.fixWinding()); // now agreeing: unchanged
    EXPECT_EQ(m.indices, (std::vector<long> { 0, 2, 1, 0, 3, 2 }));

    CMesh zero = unitSquare();
    zero.normals.assign(4, { 0, 0, 0 });
    EXPECT_FALSE(zero.fixWinding());
    EXPECT_EQ(zero.indices, unitSquare().indices);
}

// A triangle is selected once at least minCount of its corners are listed. Vertex 1 belongs to
// triangle 0 alone, while 0 and 2 are in both; no triangle reaches three with only those two
// listed. A minimum of 0 is met by every triangle, even with an empty list.
TEST(CMesh, SelectTrianglesFromVertices)
{
    const CMesh m = unitSquare();
    struct Case
    {
        std::vector<long> vertices;
        unsigned long minCount;
        std::vector<long> expected;
    } cases[] = {
        { { 1 }, 1, { 0 } },
        { { 0 }, 1, { 0, 1 } },
        { { 0, 2 }, 2, { 0, 1 } },
        { { 0, 2 }, 3, {} },
        { {}, 1, {} },
        { {}, 0, { 0, 1 } },
    };
    for (const Case& k : cases)
        EXPECT_EQ(m.selectTrianglesFromVertices(k.vertices, k.minCount), k.expected);
}

TEST(CMesh, SelectVerticesFromTriangles)
{
    const CMesh m = unitSquare();
    // The result is sorted before comparing because its order is not part of what is tested.
    // Shared vertices must appear once: triangles 0 and 1 have six corners but give four vertices.
    std::vector<long> v = m.selectVerticesFromTriangles({ 1 });
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<long> { 0, 2, 3 }));
    v = m.selectVerticesFromTriangles({ 0, 1 });
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<long> { 0, 1, 2, 3 }));
    EXPECT_TRUE(m.selectVerticesFromTriangles({}).empty());
}

TEST(CMesh, DeleteTrianglesCompactsVertices)
{
    CMesh m = unitSquare();
    // Triangle (0, 2, 3) remains and vertex 1 is dropped, so 2 becomes 1 and 3 becomes 2, giving
    // (0, 1, 2). Coordinates and uvs have to move along with that renumbering.
    m.deleteTriangles({ 0 }, false, true);
    EXPECT_EQ(m.indices, (std::vector<long> { 0, 1, 2 }));
    EXPECT_EQ(m.coords, (std::vector<Avec3<double>> { { 0, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } }));
    EXPECT_EQ(m.uvs, (std::vector<Avec2<double>> { { 0, 0 }, { 1, 1 }, { 0, 1 } }));

    CMesh kept = unitSquare();
    // Inverted, the list names the triangles to keep: triangle 0 stays and vertex 3 goes.
    kept.deleteTriangles({ 0 }, true, true);
    EXPECT_EQ(kept.indices, (std::vector<long> { 0, 1, 2 }));
    EXPECT_EQ(kept.coords.size(), 3u);
    EXPECT_EQ(kept.coords[2], Avec3<double>(1, 1, 0));

    CMesh shortUvs = unitSquare();
    // Three uvs for four vertices cannot be matched to the vertices, so the whole list is expected
    // to be emptied instead of renumbered.
    shortUvs.uvs.pop_back();
    shortUvs.deleteTriangles({ 0 }, false, true);
    EXPECT_TRUE(shortUvs.uvs.empty());

    CMesh untouched = unitSquare();
    // An empty list changes nothing even when inverted, where keeping only the listed triangles
    // would otherwise remove the whole mesh.
    untouched.deleteTriangles({}, true, true);
    EXPECT_EQ(untouched.indices, unitSquare().indices);
    untouched.deleteTriangles({ 7 }, false, false); // beyond the last triangle
    EXPECT_EQ(untouched.indices, unitSquare().indices);
}

// Dropping vertex 3 and keeping only 0, 1 and 2 are the same request, so both meshes must agree.
// Triangle (0, 2, 3) goes too, since it loses a corner.
TEST(CMesh, DeleteVertices)
{
    CMesh a = unitSquare();
    a.deleteVertices({ 3 }, false);
    CMesh b = unitSquare();
    b.deleteVertices({ 0, 1, 2 }, true);
    for (const CMesh* m : { &a, &b }) {
        EXPECT_EQ(m->indices, (std::vector<long> { 0, 1, 2 }));
        EXPECT_EQ(m->coords.size(), 3u);
    }
    EXPECT_EQ(a.coords, b.coords);

    // A vertex that no triangle uses goes as well, listed or not.
    CMesh loose = unitSquare();
    loose.coords.push_back({ 9, 9, 9 });
    loose.uvs.push_back({ 9, 9 });
    loose.deleteVertices({ 4 }, false);
    EXPECT_EQ(loose.coords.size(), 4u);
    EXPECT_EQ(loose.indices, unitSquare().indices);
}

// Random meshes: deletion keeps exactly the unlisted triangles (compared by their corner positions,
// independently of the renumbering) and leaves no unused vertex behind.
TEST(CMesh, DeleteTrianglesAgainstBruteForce)
{
    std::mt19937 rng(21);
    for (int round = 0; round < 50; ++round) {
        CMesh m;
        const int vertexCount = 5 + int(rng() % 40);
        for (int v = 0; v < vertexCount; ++v) {
            // The x coordinate is the vertex's original number, so positions are distinct and a
            // corner identifies its vertex. The same number goes into uvs and normals2, which lets
            // the checks at the end notice a list that was compacted differently.
            m.coords.push_back({ double(v), double(v * v), double(round) });
            m.uvs.push_back({ double(v), 0.0 });
            m.normals2.push_back({ 0.0, double(v), 0.0 });
        }
        const int triangleCount = 1 + int(rng() % 60);
        for (int t = 0; t < 3 * triangleCount; ++t)
            m.indices.push_back(long(rng() % unsigned(vertexCount)));
        std::set<long> doomed;
        for (int t = 0; t < triangleCount; ++t)
            if (rng() % 3 == 0)
                doomed.insert(t);
        doomed.insert(triangleCount - 1); // an empty list would change nothing at all
        const bool invert = round % 2 == 1;

        std::vector<Face> expected;
        const std::vector<Face> before = faces(m);
        // A triangle survives when being listed equals invert: unlisted ones in even rounds,
        // listed ones in odd rounds.
        for (int t = 0; t < triangleCount; ++t)
            if ((doomed.count(t) != 0) == invert)
                expected.push_back(before[size_t(t)]);

        m.deleteTriangles(std::vector<long>(doomed.begin(), doomed.end()), invert, true);
        EXPECT_EQ(faces(m), expected);
        EXPECT_TRUE(m.isConsistent());
        // Marks the vertices that the remaining triangles refer to; an unmarked one would be a
        // left-over that deletion should have removed.
        std::vector<bool> used(m.coords.size(), false);
        for (long i : m.indices)
            used[size_t(i)] = true;
        EXPECT_TRUE(std::all_of(used.begin(), used.end(), [](bool u) { return u; }));
        for (size_t v = 0; v < m.coords.size(); ++v) {
            EXPECT_EQ(m.uvs[v].x, m.coords[v].x); // per-vertex lists stay in step
            EXPECT_EQ(m.normals2[v].y, m.coords[v].x);
        }
    }
}

// Each case spoils a fresh square and looks for a fragment of the message. Index position 4 lies
// in triangle 4 / 3 = 1, and one extra index makes 6 + 1 = 7. Missing uvs are an error only if
// required and the mesh has triangles; a list of the wrong length is an error even when uvs are
// optional.
TEST(CMesh, ConsistencyErrors)
{
    struct Case
    {
        const char* name;
        void (*spoil)(CMesh&);
        bool requireUvs;
        const char* fragment; // empty: consistent
    } cases[] = {
        { "fine", [](CMesh&) {}, true, "" },
        { "index past the vertices", [](CMesh& m) { m.indices[4] = 4; }, false,
            "triangle 1 uses vertex 4, but the mesh has 4 vertices" },
        { "negative index", [](CMesh& m) { m.indices[0] = -1; }, false, "triangle 0 uses vertex -1" },
        { "incomplete triangle", [](CMesh& m) { m.indices.push_back(1); }, false, "7 vertex indices" },
        { "uvs short", [](CMesh& m) { m.uvs.pop_back(); }, false, "3 texture coordinates for 4 vertices" },
        { "uvs missing, required", [](CMesh& m) { m.uvs.clear(); }, true,
            "0 texture coordinates for 4 vertices" },
        { "uvs missing, optional", [](CMesh& m) { m.uvs.clear(); }, false, "" },
        { "normals long",
            [](CMesh& m) {
                m.normals.assign(5, { 0, 0, 1 });
            },
            false, "5 normals for 4 vertices" },
        { "no triangles, no uvs",
            [](CMesh& m) {
                m.uvs.clear();
                m.indices.clear();
            },
            true, "" },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CMesh m = unitSquare();
        k.spoil(m);
        const QString error = m.consistencyError(k.requireUvs);
        if (*k.fragment == 0)
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        else
            EXPECT_TRUE(error.contains(QLatin1String(k.fragment))) << error.toStdString();
    }
}

// Appending to an empty mesh must reproduce the source with its indices unchanged. The second time
// four vertices are already there, so the new indices are raised by 4: (2, 1, 3) becomes (6, 5,
// 7).
TEST(CMeshAppend, RenumbersTheAppendedTriangles)
{
    math::CMesh square;
    square.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 0 } };
    square.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    square.indices = { 0, 1, 2, 2, 1, 3 };
    math::CMesh empty;
    empty.append(square);
    EXPECT_EQ(empty.coords, square.coords);
    EXPECT_EQ(empty.indices, square.indices);
    empty.append(square);
    ASSERT_EQ(empty.coords.size(), 8u);
    EXPECT_EQ(empty.uvs.size(), 8u);
    // Neither mesh has normals, so appending must not create any.
    EXPECT_TRUE(empty.normals.empty());
    EXPECT_EQ(std::vector<long>(empty.indices.begin() + 6, empty.indices.end()),
        std::vector<long>({ 4, 5, 6, 6, 5, 7 }));
}
