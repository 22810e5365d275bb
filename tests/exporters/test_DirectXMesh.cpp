/*
 * Checks the text mesh that writeDirectXMesh makes from a grid of positions and texture
 * coordinates. Tiny grids are compared byte for byte with hand-written files, larger ones are read
 * back through assimp, and bad arguments or failing writes must return false and leave the earlier
 * file alone. Positions in the unit square land on a plane 16 units wide, centred on the origin,
 * with y pointing up and the height following the projector's aspect.
 */
#include "core/geometry/WarpingGenerator.h"
#include "exporters/mediaservers/DirectXMesh.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/VWFWriterFileLimit.h"
#include "tests/exporters/WarpTestUtil.h"

#include <QDir>
#include <QFile>

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using amath::Avec2;

// Ends inside the open Frame and Mesh blocks, so an expected file goes on with the vertex count
// and needs two extra closing braces at its end.
const char* const kHead = "xof 0302txt 0032\n"
                          "Header {\n1;\n0;\n1;\n}\n"
                          "Frame Plane {\n"
                          "FrameTransformMatrix {\n"
                          "1.0,0.0,0.0,0.0,\n0.0,1.0,0.0,0.0,\n0.0,0.0,1.0,0.0,\n0.0,0.0,0.0,1.0;;\n"
                          "}\n"
                          "Mesh Plane {\n";
const char* const kMaterial = "Material {\n0.0;0.0;0.0;1.0;;\n0.000000;\n0.9;0.9;0.9;;\n0.0;0.0;0.0;;\n}\n";

class DirectXMeshTest : public ::testing::Test
{
protected:
    void SetUp() override { dir = makeTempDir(); }
    // Runs even after a failed ASSERT has left the test body early, so the folder is removed then
    // too.
    void TearDown() override { QDir(dir).removeRecursively(); }
    QString path(const char* name) const { return QDir(dir).filePath(QString::fromLatin1(name)); }

    QString dir;
};

// The corners of a 1920 x 1080 projector: the whole file, texture coordinates passed on unchanged.
TEST_F(DirectXMeshTest, TwoByTwoGridGolden)
{
    const QString file = path("warping_1.X");
    // Here a = 16 * 1080 / 1920 = 9, so u = 0 and 1 give x = -8 and 8, and v = 0 and 1 give y =
    // 4.5 and -4.5. The texture coordinates differ from the positions, so swapped lists would
    // show.
    ASSERT_TRUE(writeDirectXMesh(file, { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } },
        { { 0.25, 0.125 }, { 0.75, 0.125 }, { 0.25, 0.875 }, { 0.75, 0.875 } }, 2, 2, 1920, 1080));
    // Points 0 and 1 are the top corners, 2 and 3 the bottom ones, and both triangles share the
    // diagonal 0-3. The normals repeat the same index list.
    const QByteArray triangles = "3;0,3,2;,\n3;0,1,3;;\n";
    const QByteArray expected = QByteArray(kHead)
        + "4;\n"
          "-8.00000;4.50000;0.0;,\n8.00000;4.50000;0.0;,\n-8.00000;-4.50000;0.0;,\n8.00000;-4.50000;0.0;;\n"
          "2;\n"
        + triangles + "MeshMaterialList {\n1;\n2;\n0,\n0;;\n" + kMaterial
        + "}\n"
          "MeshNormals {\n4;\n0.0;0.0;-1.0;,\n0.0;0.0;-1.0;,\n0.0;0.0;-1.0;,\n0.0;0.0;-1.0;;\n2;\n"
        + triangles
        + "}\n"
          "MeshTextureCoords "
          "{\n4;\n0.25000;0.12500;,\n0.75000;0.12500;,\n0.25000;0.87500;,\n0.75000;0.87500;;\n"
          "}\n}\n}\n";
    EXPECT_EQ(fileBytes(file), expected);
}

// One row of a square projector: vertices and texture coordinates, no triangles, no material indices.
TEST_F(DirectXMeshTest, OneRowGolden)
{
    const QString file = path("layer_2.X");
    // A square projector gives a = 16, so v = 0.5 becomes y = 8 - 8 = 0. One row has no cells, yet
    // the face lists must still appear with a count of 0.
    ASSERT_TRUE(writeDirectXMesh(
        file, { { 0, 0.5 }, { 0.5, 0.5 }, { 1, 0.5 } }, { { 0, 0 }, { 0.5, 0 }, { 1, 0 } }, 3, 1, 100, 100));
    const QByteArray expected = QByteArray(kHead)
        + "3;\n-8.00000;0.00000;0.0;,\n0.00000;0.00000;0.0;,\n8.00000;0.00000;0.0;;\n"
          "0;\n"
          "MeshMaterialList {\n1;\n0;\n"
        + kMaterial
        + "}\n"
          "MeshNormals {\n3;\n0.0;0.0;-1.0;,\n0.0;0.0;-1.0;,\n0.0;0.0;-1.0;;\n0;\n}\n"
          "MeshTextureCoords {\n3;\n0.00000;0.00000;,\n0.50000;0.00000;,\n1.00000;0.00000;;\n"
          "}\n}\n}\n";
    EXPECT_EQ(fileBytes(file), expected);
}

// assimp's DirectX importer: counts and extent of the regular grid (16:9 and square), then each face
// corner of a warped grid at 16 u - 8, a/2 - a v of the warp at its grid point.
TEST_F(DirectXMeshTest, ReadByAssimp)
{
    const MatrixWarp warp((Eigen::Matrix3d() << 0.8, 0.1, 0.05, 0.02, 0.9, 0.03, 0.1, 0.05, 1.0).finished());
    // There are two faces per cell: 10 x 5 points give 2 * 9 * 4 = 72. The half sizes are read
    // just for unwarped cases, so the warped one leaves them at 0.
    const struct
    {
        int columns, rows, width, height;
        bool warped;
        unsigned vertices, faces;
        double halfWidth, halfHeight;
    } cases[] = {
        { 10, 5, 1920, 1080, false, 50, 72, 8.0, 4.5 },
        { 4, 4, 600, 600, false, 16, 18, 8.0, 8.0 },
        { 10, 5, 1920, 1080, true, 50, 72, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << (c.warped ? " warped" : ""));
        std::vector<Avec2<double>> grid, mapped;
        WarpingGenerator::generateUVWarpingBasic(
            c.columns, c.rows, 0, &warp, grid, mapped, { 0, 0 }, { 1, 1 });
        const QString file = path("mesh.X");
        // Texture coordinates stay on the regular grid even when positions are warped; the corner
        // check below needs that to identify each vertex.
        ASSERT_TRUE(
            writeDirectXMesh(file, c.warped ? mapped : grid, grid, c.columns, c.rows, c.width, c.height));

        Assimp::Importer importer;
        // The importer gives each face corner its own vertex, 3 * 72 = 216 for the larger grid;
        // joining equal ones brings back the 50 grid points. The importer owns the scene.
        const aiScene* scene = importer.ReadFile(file.toStdString(), aiProcess_JoinIdenticalVertices);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh* mesh = scene->mMeshes[0];
        EXPECT_EQ(mesh->mNumVertices, c.vertices);
        EXPECT_EQ(mesh->mNumFaces, c.faces);
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        if (!c.warped) {
            aiVector3D low = mesh->mVertices[0], high = low;
            for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
                const aiVector3D& p = mesh->mVertices[i];
                low = { std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z) };
                high = { std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z) };
            }
            EXPECT_FLOAT_EQ(low.x, -c.halfWidth);
            EXPECT_FLOAT_EQ(high.x, c.halfWidth);
            EXPECT_FLOAT_EQ(low.y, -c.halfHeight);
            EXPECT_FLOAT_EQ(high.y, c.halfHeight);
            EXPECT_EQ(low.z, 0.0f);
            EXPECT_EQ(high.z, 0.0f);
            continue;
        }
        const double a = 16.0 * c.height / c.width;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f)
            for (unsigned k = 0; k < mesh->mFaces[f].mNumIndices; ++k) {
                const unsigned i = mesh->mFaces[f].mIndices[k];
                // The texture coordinate names the grid point (the importer may flip t).
                const aiVector3D& t = mesh->mTextureCoords[0][i];
                // Rounding undoes the five-decimal text: with 10 columns, 1/9 is stored as
                // 0.11111, and 9 times that is 0.99999, column 1.
                const int column = int(std::lround(t.x * (c.columns - 1)));
                const int row = int(std::lround(t.y * (c.rows - 1)));
                // With 5 rows, an imported t of 0.75 is row 3, which is row 1 from the other end,
                // so v = 0.25.
                const int flipped = c.rows - 1 - row;
                const Avec2<double> g { column / double(c.columns - 1), flipped / double(c.rows - 1) };
                const Avec2<double> w = warp.perform_ptn(g);
                const aiVector3D& p = mesh->mVertices[i];
                // Five decimals are off by up to 5e-6, and the tolerance leaves room for float
                // storage too. At 16:9 a warped point (0.5, 0.25) belongs at x = 0, y = 4.5 - 2.25
                // = 2.25.
                EXPECT_NEAR(p.x, 16.0 * w.x - 8.0, 2e-5);
                EXPECT_NEAR(p.y, a * 0.5 - a * w.y, 2e-5);
                EXPECT_EQ(p.z, 0.0f);
            }
    }
}

// No grid, a short list or no resolution: refused with a warning naming the file; the old file stays.
TEST_F(DirectXMeshTest, RefusesWhatCannotBeAMesh)
{
    const std::vector<Avec2<double>> four { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    const std::vector<Avec2<double>> three(four.begin(), four.begin() + 3);
    // The negative case multiplies to 4, the length of the lists, so checking the product alone
    // would accept it. The lists are held by reference and must outlive the table.
    const struct
    {
        const char* what;
        const std::vector<Avec2<double>>& positions;
        const std::vector<Avec2<double>>& texcoords;
        int columns, rows, width, height;
    } cases[] = {
        { "no columns", four, four, 0, 2, 1920, 1080 },
        { "no rows", four, four, 2, 0, 1920, 1080 },
        { "negative", four, four, -2, -2, 1920, 1080 },
        { "short positions", three, four, 2, 2, 1920, 1080 },
        { "short texture coordinates", four, three, 2, 2, 1920, 1080 },
        { "no width", four, four, 2, 2, 0, 1080 },
        { "no height", four, four, 2, 2, 1920, 0 },
    };
    const QString file = path("warping_3.X");
    writeBytes(file, "old mesh");
    for (const auto& c : cases) {
        // A fresh catcher per case keeps earlier warnings out of the count.
        MessageCatcher messages;
        EXPECT_FALSE(writeDirectXMesh(file, c.positions, c.texcoords, c.columns, c.rows, c.width, c.height))
            << c.what;
        EXPECT_EQ(messages.count(file), 1) << c.what;
        EXPECT_TRUE(messages.contains("sorel.exporters", file)) << c.what;
        EXPECT_EQ(fileBytes(file), "old mesh") << c.what;
    }
}

// A disk that fills up halfway through the mesh leaves the previous mesh whole; a folder that does not
// exist is reported too.
TEST_F(DirectXMeshTest, FailedWriteKeepsThePreviousFile)
{
    std::vector<Avec2<double>> grid, mapped;
    const MatrixWarp identity(Eigen::Matrix3d::Identity());
    WarpingGenerator::generateUVWarpingBasic(60, 40, 0, &identity, grid, mapped, { 0, 0 }, { 1, 1 });
    const QString file = path("warping_1.X");
    writeBytes(file, "previous mesh");
    // The 2400 vertices take at least 22 bytes each, 52800 in all, so the 4096-byte limit is
    // reached long before the mesh is complete.
    const int written = inChildWithFileLimit(
        4096, [&] { return writeDirectXMesh(file, mapped, grid, 60, 40, 1920, 1080) ? 1 : 0; });
    EXPECT_EQ(written, 0);
    EXPECT_EQ(fileBytes(file), "previous mesh");
    // A temporary file left beside the mesh would show up here.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList { "warping_1.X" });

    MessageCatcher messages;
    // The test does not create this folder, and the writer must not create it either.
    const QString nowhere = path("missing/warping_1.X");
    EXPECT_FALSE(writeDirectXMesh(nowhere, mapped, grid, 60, 40, 1920, 1080));
    EXPECT_TRUE(messages.contains("Failed to open file for writing."));
    EXPECT_TRUE(messages.contains("sorel.exporters", nowhere));
    EXPECT_FALSE(QFile::exists(nowhere));
}

} // namespace
