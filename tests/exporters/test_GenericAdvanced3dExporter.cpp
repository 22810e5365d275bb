/*
 * Runs the advanced 3D exporter on the fixture's project and reads back what it wrote. The target
 * rectangle tests set up views with known angles, run the export and compare CSV columns with
 * values worked out by hand. Other tests cover refused modes, a missing mesh and the settings' way
 * through XML. The last one calls the OBJ writer directly on a generated grid and lets Assimp read
 * the result.
 */
#include "core/database/ViewData.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using amath::Avec2;
using amath::Avec3;

class Advanced3dTest : public ExportTest
{
protected:
    // Switches off shading, black level and shape but leaves the target rectangles at their
    // default, so a test turns on just the output it examines.
    std::unique_ptr<GenericAdvanced3dExporter> advanced(int mode)
    {
        auto e = std::make_unique<GenericAdvanced3dExporter>(nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setShadingEnabled(false);
        e->setBlackLevelAdjust(false);
        e->setShapeEnabled(false);
        return e;
    }
    // Takes the second line of the CSV and splits it into columns. value(1) gives an empty array
    // when that line is missing, so callers see too few columns instead of an invalid index.
    QList<QByteArray> targetValues(int num)
    {
        return read(QStringLiteral("target_%1.csv").arg(num)).split('\n').value(1).split(';');
    }
};

TEST_F(Advanced3dTest, TwoDAndProjectionMappingRefuseWithoutTouchingTheDisk)
{
    for (int mode : { Exporter::Mode2D, Exporter::ModeProjectionMapping }) {
        EXPECT_FALSE(advanced(mode)->run(&project));
        EXPECT_TRUE(files().isEmpty());
    }
}

// Target rectangles from the view: depth from the target plane or the override, width and height
// from the edge angles and the overscan, the centre shifted by an asymmetric frustum.
TEST_F(Advanced3dTest, TargetRectanglesFromTheViews)
{
    ViewData view = project.getViewData(big);
    view.left = view.right = view.top = view.bottom = 20.0f;
    view.targetPlane = 3000.0f;
    view.x = view.y = view.z = 0.0f;
    view.heading = view.pitch = view.roll = 0.0f;
    project.setViewData(big, view);
    ViewData skew = view;
    // Edges of 30° and 10° move the centre sideways by half the difference of their tangents: 1000
    // * (0.57735 - 0.17633) / 2 = 200.51. The overscan does not enter into this shift.
    skew.right = 30.0f;
    skew.left = 10.0f;
    skew.targetPlane = 1000.0f;
    project.setViewData(small, skew);

    auto e = advanced(Exporter::Mode3D);
    ASSERT_TRUE(e->run(&project));
    QList<QByteArray> v = targetValues(big);
    // Asserted before the columns are indexed.
    ASSERT_EQ(v.size(), 27);
    EXPECT_NEAR(v[1].toDouble(), 3000.0, 1e-4); // centre y = D
    EXPECT_NEAR(v[10].toDouble(), 2293.01, 0.01); // width = 1.05 * 3000 * 2 tan 20°
    EXPECT_NEAR(v[11].toDouble(), 2293.01, 0.01);
    EXPECT_NEAR(v[13].toDouble(), 1.0, 1e-4); // normal along the view
    EXPECT_NEAR(targetValues(small)[0].toDouble(), 200.51, 0.01);

    // A distance set on the exporter replaces the view's target plane of 3000. Each change needs
    // another run, because the values are read from the written file.
    e->setDistance(5000.0);
    ASSERT_TRUE(e->run(&project));
    EXPECT_NEAR(targetValues(big)[1].toDouble(), 5000.0, 1e-4);
    // So small a distance counts as not set, and the depth falls back to the view's 3000.
    e->setDistance(0.0001);
    ASSERT_TRUE(e->run(&project));
    EXPECT_NEAR(targetValues(big)[1].toDouble(), 3000.0, 1e-4);
}

// No measured points: no full mesh, so the shape file is skipped with a warning and the run fails.
TEST_F(Advanced3dTest, EmptyFullMeshSkipsTheShape)
{
    auto e = advanced(Exporter::Mode3D);
    e->setShapeEnabled(true);
    // With the rectangles off too, the shape is the only output left, so the file list must stay
    // empty.
    e->setTargetRectEnabled(false);
    MessageCatcher catcher;
    EXPECT_FALSE(e->run(&project));
    EXPECT_TRUE(files().isEmpty());
    // One run gives three warnings, so the export does not stop at the first missing mesh.
    EXPECT_EQ(catcher.count(QStringLiteral("has no full mesh")), 3);
}

TEST_F(Advanced3dTest, SettingsDefaultsAndRoundTrip)
{
    GenericAdvanced3dExporter fresh(nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.getShadingType(), 1);
    EXPECT_EQ(fresh.getOverscan(), 1.05);
    qtXmlSettings empty;
    setDocument(empty, QStringLiteral("<exporter/>"));
    GenericAdvanced3dExporter read(nullptr, &project, Exporter::Mode3D);
    read.readFromXML(empty);
    // The fallback for a missing tag differs from the constructor's default: a new exporter has
    // shading type 1, but reading an empty element sets 0.
    EXPECT_EQ(read.getShadingType(), 0);
    EXPECT_TRUE(read.getExportPath().isEmpty());
    EXPECT_TRUE(read.isShapeEnabled() && read.isShadingEnabled() && read.isBlackLevelAdjustEnabled()
        && read.isTargetRectEnabled());
    EXPECT_EQ(read.getDistance(), 0.0);

    fresh.setOverscan(1.25);
    fresh.setShapeType(1);
    fresh.setDistance(1234.5);
    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter/>"));
    fresh.writeToXML(doc);
    // Written twice into the same document: the second pass must replace the tags and not append
    // to them, so the count stays 1.
    fresh.writeToXML(doc);
    EXPECT_EQ(doc.getNumTags(QStringLiteral("overscan")), 1);
    EXPECT_EQ(doc.getValue(QStringLiteral("distance"), QString()), QStringLiteral("1234.5"));
    read.readFromXML(doc);
    EXPECT_EQ(read.getOverscan(), 1.25);
    EXPECT_EQ(read.getShapeType(), 1);
    // This exporter held 0 from the empty document, so the 1 shows that a stored value overwrites
    // the earlier state.
    EXPECT_EQ(read.getShadingType(), 1);
}

// A 30 x 20 grid OBJ read by Assimp: vertex and face counts, positions and texture coordinates.
TEST(ShapeObj, GridReadByAssimp)
{
    const QString dir = makeTempDir();
    const QString path = QDir(dir).filePath("shape_4.obj");
    std::vector<Avec3<double>> vertices;
    std::vector<Avec2<double>> uvs;
    // Vertices run row by row, so column c of row r has index r * 30 + c. The sine gives z values
    // that vary along a row, which makes mixed-up vertices show.
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 30; ++c) {
            vertices.emplace_back(c * 10.0, r * 5.0, std::sin(c * 0.1) * 7.0);
            uvs.emplace_back(c / 29.0, r / 19.0);
        }
    ASSERT_TRUE(GenericAdvanced3dExporter::writeShapeOBJ(
        path, vertices, uvs, 30, 20, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, 1.0, false, false));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The line break and the space keep "vt" and "vn" lines out of the count: 30 * 20 = 600
    // vertices.
    EXPECT_EQ(text.count("\nv "), 600);
    // Each of the 29 * 19 = 551 grid cells is split into two triangles, which makes 1102.
    EXPECT_EQ(text.count("\nf "), 1102);

    // The importer owns the scene, so it has to outlive the scene and mesh pointers below.
    Assimp::Importer importer;
    // No post-processing flags, so Assimp does not triangulate or join vertices and the faces stay
    // as written.
    const aiScene* scene = importer.ReadFile(path.toStdString(), 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 1u);
    const aiMesh* mesh = scene->mMeshes[0];
    EXPECT_EQ(mesh->mNumFaces, 1102u);
    ASSERT_TRUE(mesh->HasTextureCoords(0));
    // Each face corner's position and uv are those of the vertex the face names.
    const int expected[2][3] = { { 0, 1, 30 }, { 30, 1, 31 } };
    // The first cell has corners 0 and 1 in the first row and 30 and 31 in the second. Its two
    // triangles share the edge from 1 to 30.
    for (unsigned faceIndex = 0; faceIndex < 2; ++faceIndex) {
        const aiFace& face = mesh->mFaces[faceIndex];
        ASSERT_EQ(face.mNumIndices, 3u);
        for (int k = 0; k < 3; ++k) {
            // Goes through the face's own indices, because Assimp need not keep the file's vertex
            // numbering.
            const aiVector3D p = mesh->mVertices[face.mIndices[k]];
            const aiVector3D t = mesh->mTextureCoords[0][face.mIndices[k]];
            const int want = expected[faceIndex][k];
            EXPECT_NEAR(p.x, vertices[size_t(want)].x, 1e-3);
            EXPECT_NEAR(p.y, vertices[size_t(want)].y, 1e-3);
            EXPECT_NEAR(p.z, vertices[size_t(want)].z, 1e-3);
            EXPECT_NEAR(t.x, uvs[size_t(want)].x, 1e-5);
            EXPECT_NEAR(t.y, uvs[size_t(want)].y, 1e-5);
        }
    }
    QDir(dir).removeRecursively();
}

} // namespace
