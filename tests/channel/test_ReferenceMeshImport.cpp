/*
 * Feeds small model files to ReferenceMeshImport and checks the mesh or the error that comes back.
 * Most tests write OBJ, PLY or COLLADA text into a temporary folder, call importFile with a unit
 * index and an axis index, and inspect coordinates, indices, normals and uvs. The last one passes
 * no file but hands an aiScene built in memory to meshFromScene. A usable mesh has one normal and
 * one uv per vertex; a failed import has an error text and no coordinates. Where the order of
 * vertices does not matter, points and uvs are compared as sets.
 */
#include "tests/channel/MeshFiles.h"
#include "tests/common/TestUtil.h"
#include "ui/channel/ReferenceMeshImport.h"

#include <QDir>

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Point = MeshPoint;

class ReferenceMeshImportTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString folder;
};

} // namespace

TEST_F(ReferenceMeshImportTest, UnitsScaleAndAxesTurnTheFilePoints)
{
    const QString path = writeFile(folder, "square.obj", kSquare);
    struct Unit
    {
        int index;
        double millimetres;
    };
    // The second number is the factor from file units to millimetres. Index -1, nothing selected,
    // is expected to act like index 0.
    const Unit units[]
        = { { 0, 1 }, { 1, 10 }, { 2, 1000 }, { 3, 25.4 }, { 4, 304.8 }, { 5, 914.4 }, { -1, 1 } };
    struct Axis
    {
        const char* name;
        int index;
        Point corner; // where the file point (1, 1, 0) lands, in file units
        Point normal; // where the file normal (0, 0, 1) lands
    };
    // Both expected values of a row fit one turn of the axes. Index 1 takes (x, y, z) to (x, -z,
    // y), so (1, 1, 0) lands at (1, 0, 1) and the normal (0, 0, 1) at (0, -1, 0). Index 2 takes it
    // to (-x, z, y).
    const Axis axes[] = {
        { "x-right, y-front, z-up", 0, { 1, 1, 0 }, { 0, 0, 1 } },
        { "x-right, y-up, z-back", 1, { 1, 0, 1 }, { 0, -1, 0 } },
        { "x-left, y-up, z-front", 2, { -1, 0, 1 }, { 0, 1, 0 } },
        { "none selected", -1, { 1, 1, 0 }, { 0, 0, 1 } },
    };
    for (const Unit& unit : units) {
        for (const Axis& axis : axes) {
            SCOPED_TRACE(std::string(axis.name) + " unit " + std::to_string(unit.index));
            const ReferenceMeshImport::Result result
                = ReferenceMeshImport::importFile(path, { unit.index, axis.index });
            ASSERT_TRUE(result.ok) << result.error.toStdString();
            const math::CMesh& mesh = result.mesh;
            ASSERT_EQ(mesh.coords.size(), 4u);
            ASSERT_EQ(mesh.indices.size(), 6u);
            ASSERT_EQ(mesh.normals.size(), 4u);
            ASSERT_EQ(mesh.uvs.size(), 4u);
            const std::set<Point> got = points(mesh.coords);
            const double f = unit.millimetres;
            // The unit applies to positions only: with index 3 and axis 2 the corner is (-25.4, 0,
            // 25.4), while the normals below are compared unscaled. Looking the corner up exactly
            // works because each component is the factor times 0, 1 or -1.
            const Point corner { std::get<0>(axis.corner) * f, std::get<1>(axis.corner) * f,
                std::get<2>(axis.corner) * f };
            EXPECT_EQ(got.count(corner), 1u);
            EXPECT_EQ(got.count(Point { 0, 0, 0 }), 1u);
            for (const amath::Avec3<double>& n : mesh.normals) {
                EXPECT_DOUBLE_EQ(n.x, std::get<0>(axis.normal));
                EXPECT_DOUBLE_EQ(n.y, std::get<1>(axis.normal));
                EXPECT_DOUBLE_EQ(n.z, std::get<2>(axis.normal));
            }
            for (const amath::Avec2<double>& uv : mesh.uvs)
                EXPECT_TRUE(uv.x == 0.0 && uv.y == 0.0);
        }
    }
}

TEST_F(ReferenceMeshImportTest, OnlyTrianglesAreTaken)
{
    // Adds a fifth point, a line from point 4 to it and a lone point element. The square alone
    // gives six indices, so any more would come from the line or the point.
    const QString path = writeFile(folder, "mixed.obj", QByteArray(kSquare) + "v 5 5 5\nl 4 5\np 5\n");
    const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 0, 0 });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.mesh.indices.size(), 6u);
    // Dropping the other primitives must not leave an index pointing past the vertices that were
    // kept.
    for (long i : result.mesh.indices)
        EXPECT_LT(i, long(result.mesh.coords.size()));
    EXPECT_TRUE(result.mesh.isConsistent());
}

TEST_F(ReferenceMeshImportTest, TwoMeshesJoinWithTheSecondsIndicesAfterTheFirstsVertices)
{
    // Two materials keep the two triangles in meshes of their own; they share an edge, which one
    // mesh would join into four vertices.
    writeFile(folder, "two.mtl", "newmtl a\nKd 1 0 0\nnewmtl b\nKd 0 1 0\n");
    const QString path = writeFile(folder, "two.obj",
        "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 1 3 4\n");
    const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 0, 0 });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    // Six vertices and not four: the two points on the shared edge appear once for each mesh.
    ASSERT_EQ(result.mesh.coords.size(), 6u);
    ASSERT_EQ(result.mesh.indices.size(), 6u);
    // The second mesh counts its own vertices from 0, so its indices must be raised by the three
    // vertices before it, from 0, 1, 2 to 3, 4, 5.
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(result.mesh.indices[std::size_t(i)], 3);
        EXPECT_GE(result.mesh.indices[std::size_t(i + 3)], 3);
    }
    EXPECT_TRUE(result.mesh.isConsistent());
}

TEST_F(ReferenceMeshImportTest, TexturedFilesKeepTheirUvsFlipped)
{
    const QString path = writeFile(folder, "uv.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0.25 0.125\nvt 0.75 0.125\nvt 0.75 0.5\nf 1/1 2/2 3/3\n");
    const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 0, 0 });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    ASSERT_EQ(result.mesh.uvs.size(), 3u);
    std::set<std::pair<double, double>> uvs;
    for (const amath::Avec2<double>& uv : result.mesh.uvs)
        uvs.insert({ uv.x, uv.y });
    // Only the second coordinate is turned over, to 1 - v: 0.125 becomes 0.875, and 0.5 stays 0.5.
    // All the numbers are exact in binary, so the sets can be compared without a tolerance.
    EXPECT_EQ(uvs, (std::set<std::pair<double, double>> { { 0.25, 0.875 }, { 0.75, 0.875 }, { 0.75, 0.5 } }));
}

TEST_F(ReferenceMeshImportTest, UnreadableFilesGiveTheReasonAndNoMesh)
{
    struct Case
    {
        const char* name;
        QByteArray text; // empty: no file at all
    };
    // The coordinate 1e39 lies above the largest float, about 3.4e38. The points-only file is well
    // formed but holds no triangle, which counts as a failure too. The binary text is given its
    // length of 16 because it contains zero bytes that would otherwise end it early; repeated, it
    // fills 1024 bytes.
    const Case cases[] = {
        { "missing file", QByteArray() },
        { "coordinate beyond single precision", "v 0 0 0\nv 1e39 0 0\nv 1 1 0\nf 1 2 3\n" },
        { "points only", "v 0 0 0\nv 1 0 0\nv 1 1 0\np 1 2 3\n" },
        { "not a model", QByteArray("\x7f\x01\xfe\x00\x13 binary \x00\xff", 16).repeated(64) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text selects a path that was never written, in place of an empty file.
        const QString path = c.text.isEmpty() ? QDir(folder).filePath("absent.obj")
                                              : writeFile(folder, "broken.obj", c.text);
        const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 2, 1 });
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.mesh.coords.empty());
    }
}

namespace {

// A COLLADA document of one triangle whose primitives element is `primitives`.
QByteArray colladaWith(const QByteArray& primitives)
{
    // Supplies what an importer needs around the primitives: nine floats read three at a time as
    // the points (0, 0, 0), (1, 0, 0) and (0, 1, 0), and a scene that uses the geometry. The
    // caller's element must name its vertices as #v, the id defined here.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_geometries><geometry id=\"g\"><mesh>\n"
           "<source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>\n"
           "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" "
           "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
           "</technique_common></source>\n"
           "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
        + primitives
        + "\n</mesh></geometry></library_geometries>\n"
          "<library_visual_scenes><visual_scene id=\"s\"><node><instance_geometry url=\"#g\"/></node>"
          "</visual_scene></library_visual_scenes>\n"
          "<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

} // namespace

// Cut index lists: without its list Assimp's own check aborts the reading process, a count claiming
// 3.2 GB of indices makes it allocate them. Either file is unreadable and the next import works.
TEST_F(ReferenceMeshImportTest, CutColladaIndexListsAreUnreadableAndTheProgramGoesOn)
{
    struct Case
    {
        const char* name;
        QByteArray primitives;
    };
    // The first count is honest but its list is absent. The second promises 133333334 triangles,
    // or 400000002 indices, which at 8 bytes each come to 3.2 GB, and then supplies five.
    const Case cases[] = {
        { "no index list",
            "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
            "</triangles>" },
        { "index list cut short of 133333334 triangles",
            "<triangles count=\"133333334\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
            "<p>0 1 2 0 1</p></triangles>" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(folder, "cut.dae", colladaWith(c.primitives));
        const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 0, 0 });
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.error.isEmpty());
        EXPECT_TRUE(result.mesh.coords.empty());
    }
    // The same document with a complete list, read in the same process after both failures. It
    // shows that the cut lists alone made the others unreadable and that they left nothing behind
    // to disturb a later import.
    const QString whole = writeFile(folder, "whole.dae",
        colladaWith("<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/>"
                    "<p>0 1 2</p></triangles>"));
    const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(whole, { 0, 0 });
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(points(result.mesh.coords), (std::set<Point> { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }));
    EXPECT_EQ(result.mesh.indices.size(), 3u);
}

// A normal of 1e39 in an OBJ file and a texture coordinate of 1e39 in a PLY file (single precision:
// infinite) are no numbers a view or fit can use: the normal is generated from the triangle, the uv set
// to (0, 0), with a warning naming the file.
TEST_F(ReferenceMeshImportTest, NotFiniteNormalsAndUvsAreReplacedWithAWarning)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        std::set<std::pair<double, double>> uvs;
    };
    // In the OBJ file only the second vertex uses the infinite normal; having no uvs, it gives (0,
    // 0) three times, which the set holds once. The PLY uvs (0, 0) and (1, 1) come back flipped as
    // (0, 1) and (1, 0). The middle one is replaced as a whole and not flipped afterwards, or it
    // would be (0, 1).
    const Case cases[] = {
        { "normal.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nvn 1e39 0 0\nf 1//1 2//2 3//1\n",
            { { 0, 0 } } },
        { "uv.ply",
            "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
            "property float s\nproperty float t\nelement face 1\nproperty list uchar int vertex_indices\n"
            "end_header\n0 0 0 0 0\n1 0 0 1e39 0\n1 1 0 1 1\n3 0 1 2\n",
            { { 0, 1 }, { 0, 0 }, { 1, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeFile(folder, c.name, c.text);
        // Has to exist before the import runs, since the warning is issued during it.
        MessageCatcher messages;
        const ReferenceMeshImport::Result result = ReferenceMeshImport::importFile(path, { 0, 0 });
        ASSERT_TRUE(result.ok) << result.error.toStdString();
        ASSERT_EQ(result.mesh.normals.size(), 3u);
        // The triangle lies in the xy plane and runs counter-clockwise, so a generated normal is
        // (0, 0, 1), equal to the valid ones in the OBJ file. The PLY file has no normals and gets
        // all three this way.
        for (const amath::Avec3<double>& n : result.mesh.normals) {
            EXPECT_EQ(n.x, 0.0);
            EXPECT_EQ(n.y, 0.0);
            EXPECT_DOUBLE_EQ(n.z, 1.0);
        }
        std::set<std::pair<double, double>> uvs;
        for (const amath::Avec2<double>& uv : result.mesh.uvs)
            uvs.insert({ uv.x, uv.y });
        EXPECT_EQ(uvs, c.uvs);
        EXPECT_TRUE(messages.contains("sorel.ui", QString::fromLatin1(c.name)));
        EXPECT_TRUE(messages.contains("sorel.ui", QStringLiteral("not finite")));
    }
}

// Parts without normals (an importer that made none) still give one normal per vertex.
TEST(ReferenceMeshFromScene, PartsJoinWithOffsetIndicesAndOneNormalPerVertex)
{
    // The destructors of aiScene, aiMesh and aiFace delete these arrays, so they must be allocated
    // with new[] and not freed here.
    aiScene scene;
    scene.mNumMeshes = 3;
    scene.mMeshes = new aiMesh*[3];
    // The x offset marks each part, so that the joined coordinates tell which mesh they came from.
    const auto triangle = [](bool normals, float x) {
        aiMesh* mesh = new aiMesh;
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = 3;
        mesh->mVertices = new aiVector3D[3] { { x, 0, 0 }, { x + 1, 0, 0 }, { x, 1, 0 } };
        if (normals)
            mesh->mNormals = new aiVector3D[3] { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
        mesh->mNumFaces = 1;
        mesh->mFaces = new aiFace[1];
        mesh->mFaces[0].mNumIndices = 3;
        mesh->mFaces[0].mIndices = new unsigned[3] { 0, 1, 2 };
        return mesh;
    };
    scene.mMeshes[0] = triangle(true, 0);
    scene.mMeshes[1] = triangle(false, 10);
    scene.mMeshes[2] = triangle(true, 20);
    // A mesh that mixes triangles with lines is left out whole, which is why six coordinates are
    // expected below and not nine.
    scene.mMeshes[2]->mPrimitiveTypes = aiPrimitiveType_TRIANGLE | aiPrimitiveType_LINE;

    const math::CMesh mesh = ReferenceMeshImport::meshFromScene(scene, { 0, 0 });
    ASSERT_EQ(mesh.coords.size(), 6u);
    // Index 3 is the first vertex of the second part, the one shifted by 10.
    EXPECT_EQ(mesh.coords[3].x, 10.0);
    EXPECT_EQ(mesh.indices, (std::vector<long> { 0, 1, 2, 3, 4, 5 }));
    ASSERT_EQ(mesh.normals.size(), 6u);
    EXPECT_EQ(mesh.normals[0].z, 1.0);
    // The part without normals is filled up with zero vectors; meshFromScene does not compute them
    // from the triangle. Without the filling, the normals of any later part would sit at the wrong
    // vertices.
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_TRUE(mesh.normals[i].x == 0.0 && mesh.normals[i].y == 0.0 && mesh.normals[i].z == 0.0);
    EXPECT_EQ(mesh.uvs.size(), 6u);
    EXPECT_TRUE(mesh.isConsistent());
}
