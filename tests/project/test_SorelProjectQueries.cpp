/*
 * Covers what a project answers or writes for its callers: cutting rectangles from CSV, image
 * names, duplicated mappings, stored coordinates, merged triangles and warped or cut pictures.
 * Most tests build a small project, store measurements generated from the onPlane formula and
 * compare the answer with values worked out from the same formula or by calling the picture
 * routines directly. Lists are often filled with junk before a call, to show that results replace
 * them rather than being added. Picture writers return the names of the files they could not
 * write, so an empty list means success.
 */
#include "core/blending/ImageWarp.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Interpolation.h"
#include "core/geometry/Mapping.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject2d.h"

#include "tests/common/MeasuredPairs.h"
#include "tests/common/PictureFiles.h"
#include "tests/common/TestUtil.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <vector>

using amath::Avec2;
using amath::Avec3;

namespace {

// A place on the default screen (the plane y = 1000, x and z from -1000 to 1000) for each pixel of a
// small output, turned a little so that the warps are not axis-parallel.
Avec3<double> onPlane(double x, double y)
{
    // Pixel (0, 0) lands at (-700, 1000, 600) and (64, 48) at (164, 1000, 72), both inside the
    // screen. The 2 * y and 1.5 * x terms make the turn.
    return Avec3<double>(-700 + 12 * x + 2 * y, 1000, 600 - 13 * y + 1.5 * x);
}

class ProjectQueries : public ProjectTest
{
protected:
    // The base class goes first, because parent is used right after it.
    void SetUp() override
    {
        ProjectTest::SetUp();
        isolateSettings(parent);
    }

    // Replaces whatever the file held before. It is closed and flushed when the QFile goes out of
    // scope, so it can be read right after the call. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    static void writeText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

} // namespace

// methodCount includes inherited methods, so equal counts mean that the derived class adds no
// signals, slots or invokable methods. A new project starts with one mapping and the one shading
// record that belongs to it.
TEST_F(ProjectQueries, TheProgramsProjectHasAMetaObjectOfItsOwn)
{
    SorelProject2d project;
    EXPECT_STREQ(project.metaObject()->className(), "SorelProject2d");
    EXPECT_STREQ(project.metaObject()->superClass()->className(), "SorelProject");
    EXPECT_EQ(project.metaObject()->methodCount(), SorelProject::staticMetaObject.methodCount());
    EXPECT_EQ(project.mappings.size(), 1u);
    EXPECT_EQ(project.shadingInfos.size(), 1u);
}

// A row is taken as a whole or not at all: on success position, rotation and size are replaced, on
// failure the record keeps its old values. At least seven fields and a width and height above zero
// are needed.
TEST_F(ProjectQueries, CuttingRectangleFromCsv)
{
    struct Case
    {
        const char* name;
        QByteArray second; // the line after the header; empty with missing set: no file
        bool missing;
        // The result expected from readFromCSV. The values after it matter only when this is true.
        bool read;
        double x, y, rotation;
        float width, height;
    };
    // The fields are position, rotation, extent and pivot, two each except for the rotation. A
    // number is read up to the first character that does not fit: 12.5px gives 12.5, 3e1 gives 30,
    // and abc or an empty field gives 0. A height of 1e-60 is positive as a double but becomes 0
    // as a float, so it is refused like a plain zero.
    const Case cases[] = {
        { "seven values", "10;20;90;1920;1080;0;0", false, true, 10, 20, 90, 1920, 1080 },
        { "a whole exported row", "0.25;0.5;-12.5;0.4;0.3;0.2;0.15;1;2;3;4;5;6;7;8", false, true, 0.25, 0.5,
            -12.5, 0.4f, 0.3f },
        { "leading numbers and empty fields", "12.5px; 3e1;abc;7;2cm;;x", false, true, 12.5, 30, 0, 7, 2 },
        { "a zero width", "0.5;0.5;0;0;0.3;0;0", false, false, 0, 0, 0, 0, 0 },
        { "a negative width", "0.5;0.5;0;-0.4;0.3;0;0", false, false, 0, 0, 0, 0, 0 },
        { "an empty height reads as 0", "0.5;0.5;0;0.4;;0;0", false, false, 0, 0, 0, 0, 0 },
        { "a negative height", "0.5;0.5;0;0.4;-1e-3;0;0", false, false, 0, 0, 0, 0, 0 },
        { "a height below single precision", "0.5;0.5;0;0.4;1e-60;0;0", false, false, 0, 0, 0, 0, 0 },
        { "a word for the width", "0.5;0.5;0;wide;0.3;0;0", false, false, 0, 0, 0, 0, 0 },
        { "six values are refused", "10;20;90;1920;1080;0", false, false, 0, 0, 0, 0, 0 },
        { "only a header", "", false, false, 0, 0, 0, 0, 0 },
        { "no file", "", true, false, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // One path serves all cases, so the file of the previous case has to go first; otherwise
        // the case without a file would read the one before it.
        const QString path = QDir(parent).filePath(QStringLiteral("cutting_0.csv"));
        QFile::remove(path);
        if (!c.missing)
            writeText(path,
                QByteArray(
                    "posX;posY;rotation;extentX;extentY;pivotX;pivotY;c0x;c0y;c1x;c1y;c2x;c2y;c3x;c3y\n")
                    + c.second + (c.second.isEmpty() ? "" : "\n"));
        // Starts from values that differ from those in the rows, so that a kept value and a
        // replaced one can be told apart.
        CuttingData frame;
        frame.transform.setPos(1, 2);
        frame.transform.setPivot(3, 4);
        frame.transform.setScale(2, 5);
        frame.transform.setRot(7);
        frame.width = 0.5f;
        frame.height = 0.25f;
        // Both matrices are computed once here. Only then does finding them invalid after a
        // successful read show that the read discarded them.
        frame.transform.getMatrix();
        frame.transform.getInverseMatrix();
        EXPECT_EQ(frame.readFromCSV(path), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(frame.transform.getPos(), Avec2<double>(c.x, c.y)) << c.name;
            EXPECT_EQ(frame.transform.getRot(), c.rotation) << c.name;
            EXPECT_EQ(frame.width, c.width) << c.name;
            EXPECT_EQ(frame.height, c.height) << c.name;
            // The pivot comes from the size, not from the pivot columns: the first case has 0;0
            // there but ends with (960, 540).
            EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(c.width / 2.0f, c.height / 2.0f)) << c.name;
            EXPECT_FALSE(frame.autoGenerate) << c.name;
            EXPECT_FALSE(frame.transform.isMatrixValid()) << c.name;
            EXPECT_FALSE(frame.transform.isInverseMatrixValid()) << c.name;
        } else {
            EXPECT_EQ(frame.transform.getPos(), Avec2<double>(1, 2)) << c.name;
            EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(3, 4)) << c.name;
            EXPECT_EQ(frame.transform.getRot(), 7.0) << c.name;
            EXPECT_EQ(frame.width, 0.5f) << c.name;
            EXPECT_EQ(frame.height, 0.25f) << c.name;
            // A refused file leaves automatic generation on, while a successful read turns it off
            // so that the values from the file stay in force.
            EXPECT_TRUE(frame.autoGenerate) << c.name;
        }
        EXPECT_EQ(frame.transform.getScale(), Avec2<double>(2, 5)) << c.name << ": the scale stays";
    }
    // The pivot is half of the single-precision extent.
    const QString path = QDir(parent).filePath(QStringLiteral("odd.csv"));
    // The header is just h, so the first line is skipped without checking its column names.
    writeText(path, "h\n0;0;0;0.1;0.3;0;0\n");
    CuttingData frame;
    ASSERT_TRUE(frame.readFromCSV(path));
    // 0.1f is not the same number as 0.1. Halving the float and then widening it gives a result
    // that differs from 0.05 as a double, and the comparison is exact.
    EXPECT_EQ(frame.transform.getPivot(), Avec2<double>(0.1f / 2.0f, 0.3f / 2.0f));
}

// A relative name is returned as it is or joined to the project folder, depending on the flag. An
// absolute name comes back unchanged either way, so an image may lie outside the project.
TEST_F(ProjectQueries, ReferenceImageNameRelativeOrInTheProjectFolder)
{
    SorelProject2d project;
    const QString folder = createProject(project);
    project.fnmImage = QStringLiteral("pict/reference.png");
    EXPECT_EQ(project.getImageFilename(true), QStringLiteral("pict/reference.png"));
    EXPECT_EQ(project.getImageFilename(false), QDir(folder).filePath(QStringLiteral("pict/reference.png")));
    const QString elsewhere = QDir(parent).filePath(QStringLiteral("shared/reference.png"));
    project.fnmImage = elsewhere;
    EXPECT_EQ(project.getImageFilename(true), elsewhere);
    EXPECT_EQ(project.getImageFilename(false), elsewhere);
}

// The copy takes over type, shape parameters, mesh and both transforms. Culling, wrapping and
// trace mode start from their defaults, and so does the shading record. Mappings and shading
// records are kept in parallel, so one of each has to be added.
TEST_F(ProjectQueries, DuplicatingATorusCopiesTheSurfaceAndStartsAFreshBlendRecord)
{
    SorelProject2d project;
    createProject(project);
    project.setModified(false);
    Mapping* source = project.mappings[0];
    source->setMappingType(Mapping::Torus);
    source->torus.radius = 300;
    source->torus.radius2 = 1500;
    source->torus.pitchMin = -30;
    source->torus.pitchMax = 60;
    source->torus.headingMin = -90;
    source->torus.headingMax = 45;
    // Belongs to the plane, not to the active torus. It is copied as well, so switching the copy's
    // type later finds the same plane settings.
    source->plane.width = { -5, 5 };
    source->culling = 2;
    source->wrapU = true;
    source->wrapV = true;
    source->traceMode = 1;
    source->transform.setPos(10, 20, 30);
    source->transform.setHeading(15);
    source->uvTransform.setScale(0.5, 2);
    // Fills the source's matrix cache, so the invalid matrix found in the copy below shows that
    // the cached state was not taken over.
    source->transform.getMatrix();
    math::CMesh mesh;
    mesh.coords = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    mesh.uvs = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
    mesh.normals = { { 0, 0, 1 }, { 0, 0, 1 }, { 0, 0, 1 } };
    mesh.indices = { 0, 1, 2 };
    source->setMesh(mesh);
    ShadingInfo* sourceShading = project.shadingInfos[0];
    sourceShading->type = 1;
    sourceShading->linear = true;
    sourceShading->circular.start = 0.1f;
    // The edits above may have raised the flag already. It is cleared here so that
    // duplicateMapping has to raise it and send its one modifiedStateChanged.
    project.setModified(false);
    project.imageWarpsValid = true;

    QSignalSpy changed(&project, &SorelProject::settingsChanged);
    QSignalSpy modified(&project, &SorelProject::modifiedStateChanged);
    project.duplicateMapping(0);

    ASSERT_EQ(project.mappings.size(), 2u);
    ASSERT_EQ(project.shadingInfos.size(), 2u);
    const Mapping* copy = project.mappings[1];
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->parent(), &project);
    EXPECT_EQ(copy->getMappingType(), int(Mapping::Torus));
    EXPECT_EQ(copy->torus.radius, 300);
    EXPECT_EQ(copy->torus.radius2, 1500);
    EXPECT_EQ(copy->torus.pitchMin, -30);
    EXPECT_EQ(copy->torus.pitchMax, 60);
    EXPECT_EQ(copy->torus.headingMin, -90);
    EXPECT_EQ(copy->torus.headingMax, 45);
    EXPECT_EQ(copy->plane.width.min, -5);
    EXPECT_EQ(copy->referenceMesh.coords, mesh.coords);
    EXPECT_EQ(copy->referenceMesh.indices, mesh.indices);
    EXPECT_EQ(copy->transform.getPos(), Avec3<double>(10, 20, 30));
    EXPECT_EQ(copy->transform.getHeading(), 15);
    EXPECT_FALSE(copy->transform.isMatrixValid());
    EXPECT_EQ(copy->uvTransform.getScale(), Avec2<double>(0.5, 2));
    // Compared with a newly built Mapping instead of fixed numbers, so the test still holds if the
    // defaults change.
    const Mapping defaults;
    EXPECT_EQ(copy->culling, defaults.culling);
    EXPECT_EQ(copy->wrapU, defaults.wrapU);
    EXPECT_EQ(copy->wrapV, defaults.wrapV);
    EXPECT_EQ(copy->traceMode, defaults.traceMode);

    // Type 2 here against type 1 in the source shows a record that was built anew; copying the old
    // one would have carried over the linear flag and the fade start too.
    const ShadingInfo* shading = project.shadingInfos[1];
    EXPECT_EQ(shading->parent(), &project);
    EXPECT_EQ(shading->type, 2);
    EXPECT_FALSE(shading->linear);
    EXPECT_EQ(shading->circular.start, CircularFadeout().start);

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(project.isModified());
    EXPECT_FALSE(project.imageWarpsValid);

    // The copy and its record are followed like any other.
    changed.clear();
    // Each edit must reach the project's settingsChanged, which needs the new objects connected
    // like the first ones. The source is checked last: changing the copy's type must not touch it.
    project.mappings[1]->setMappingType(Mapping::Cylindrical);
    EXPECT_EQ(changed.count(), 1);
    changed.clear();
    // Sent directly from outside, which works because Qt signals are public members.
    emit project.shadingInfos[1]->settingsChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(source->getMappingType(), int(Mapping::Torus));
}

// The same pixels are stored as measured points for projector 0 and as tarvik points for projector
// 1. Asking each kind for each projector then shows whether the two sets are kept apart.
TEST_F(ProjectQueries, MeasuredAndTarvikCoordinates)
{
    SorelProject2d project;
    createProject(project);
    project.addChannel(64, 48);
    project.addChannel(64, 48);
    const std::vector<Avec2<int>> pixels = pixelLattice(64, 48, 4, 3);
    storeMeasuredPairs(*project.database, 0, pixels, onPlane);
    storeMeasuredPairs(*project.database, 1, pixels, onPlane, true);

    // One junk entry in each list; the size checks below would be off by one if getCoords added to
    // them.
    std::vector<size_t> codes { 99 };
    std::vector<Avec3<double>> coords { { 9, 9, 9 } };
    project.getCoords(0, codes, coords, false);
    ASSERT_EQ(coords.size(), pixels.size());
    ASSERT_EQ(codes.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        // Codes count up from 100000000 for projector 0 and from 200000000 for projector 1, in the
        // order of the pixels. Finding point i at index i shows that the order of the pairs is
        // kept.
        EXPECT_EQ(codes[i], 100000000u + i);
        EXPECT_EQ(coords[i], onPlane(pixels[i].x, pixels[i].y));
    }
    // Projector 0 has no tarvik points, so the measured points from the call before must be gone
    // from the list.
    project.getCoords(0, codes, coords, true);
    EXPECT_TRUE(coords.empty());
    project.getCoords(1, codes, coords, true);
    ASSERT_EQ(coords.size(), pixels.size());
    EXPECT_EQ(codes[0], 200000000u);
    EXPECT_FALSE(project.projectorHasTarvik(0));
    EXPECT_TRUE(project.projectorHasTarvik(1));
    // A number that no projector has is answered with false, just like a projector without such
    // points.
    EXPECT_FALSE(project.projectorHasTarvik(7));
}

// Through the database: shared corners come back once, and a wall at constant y gets v = 0.
TEST_F(ProjectQueries, MergedTrianglesOfAWall)
{
    SorelProject2d project;
    createProject(project);
    project.addChannel(64, 48);
    // The lists go by corner, not by triangle: p0 holds the first corner of both triangles, p1 the
    // second and p2 the third.
    const std::vector<Avec3<double>> p0 { { 0, 1000, 0 }, { 500, 1000, 0 } };
    const std::vector<Avec3<double>> p1 { { 500, 1000, 0 }, { 500, 1000, 800 } };
    const std::vector<Avec3<double>> p2 { { 0, 1000, 800 }, { 0, 1000, 800 } };
    project.database->setTriangles(0, { { 1, 2, 3 }, { 2, 4, 3 } }, p0, p1, p2);
    // A triangle of another projector, with corners far from the wall's. If the query did not
    // filter by projector, more than four vertices would come back.
    project.database->setTriangles(1, { { 1, 2, 3 } }, { { 9, 9, 9 } }, { { 8, 8, 8 } }, { { 7, 7, 7 } });

    std::vector<Avec3<double>> vertices { { 1, 1, 1 } };
    std::vector<Avec2<double>> uvs;
    std::vector<long> indices;
    project.getTrianglesMerged(0, vertices, uvs, indices);
    // Six corners become four vertices, numbered in the order they first appear. The second
    // triangle shares (500, 1000, 0) and (0, 1000, 800), so its indices are 1, 3, 2 and only 3 is
    // new.
    const std::vector<Avec3<double>> expected { { 0, 1000, 0 }, { 500, 1000, 0 }, { 0, 1000, 800 },
        { 500, 1000, 800 } };
    EXPECT_EQ(vertices, expected);
    EXPECT_EQ(indices, (std::vector<long> { 0, 1, 2, 1, 3, 2 }));
    ASSERT_EQ(uvs.size(), 4u);
    // u follows x, scaled to the wall's own range: 500 is the far end of 0 to 500 and gives 1.
    // Height has no part in it; z runs up to 800 while v stays 0.
    EXPECT_EQ(uvs[1], Avec2<double>(1, 0));
    for (const Avec2<double>& uv : uvs)
        EXPECT_EQ(uv.y, 0.0);

    // For a projector without triangles all three lists are emptied, so the wall from the call
    // before does not remain in them.
    project.getTrianglesMerged(5, vertices, uvs, indices);
    EXPECT_TRUE(vertices.empty());
    EXPECT_TRUE(uvs.empty());
    EXPECT_TRUE(indices.empty());
}

namespace {

// 97 x 61 matches none of the projector sizes used below, so mixing up picture and output
// dimensions would show.
QImage referencePicture()
{
    return testpictures::pattern(97, 61);
}

using testpictures::expectFileEquals;

} // namespace

// Writes one file per projector and compares it with the picture routines called directly. The
// pixels therefore come from the same code; what is checked is that each projector gets its own
// transformation, size and file name.
TEST_F(ProjectQueries, WarpedAndCutPicturesPerProjector)
{
    SorelProject2d project;
    createProject(project);
    project.autoUniformity = false;
    project.addChannel(64, 48);
    project.addChannel(40, 30);
    // No measurements are stored for this third projector. The warp loop below therefore asks for
    // its transformation first, while the cut has to produce a file for it all the same.
    project.addChannel(32, 24);
    storeMeasuredPairs(*project.database, 0, pixelLattice(64, 48, 5, 4), onPlane);
    storeMeasuredPairs(*project.database, 1, pixelLattice(40, 30, 5, 4),
        [](double x, double y) { return onPlane(x * 1.5 + 3, y * 1.4 + 5); });
    QImage picture = referencePicture();
    // QImage shares its data until one side is written to, so this copy keeps the original pixels
    // even if a call changed picture.
    const QImage before = picture;

    const QString warped = QDir(parent).filePath(QStringLiteral("warped"));
    ASSERT_TRUE(QDir().mkpath(warped));
    EXPECT_TRUE(project.warpImage(picture, warped, QStringLiteral("warp_%1.png")).isEmpty());
    EXPECT_EQ(picture, before);
    int written = 0;
    for (const ProjectorData& record : project.projectors) {
        const QString file = QDir(warped).filePath(QStringLiteral("warp_%1.png").arg(record.num));
        // Without a transformation there is nothing to warp by, and then no file may appear under
        // that number either.
        const math::Interpolation* toImage = project.getTransformationProjToImg(record.num);
        if (!toImage) {
            EXPECT_FALSE(QFile::exists(file)) << record.num;
            continue;
        }
        ++written;
        expectFileEquals(file, Blending::warpImage(toImage, picture, record.res_x, record.res_y, 2, 1), true);
    }
    // The loop accepts projectors without a transformation, so it would also pass if none had one.
    // This makes sure that at least the two measured projectors were really compared.
    EXPECT_GE(written, 2);

    const QString cut = QDir(parent).filePath(QStringLiteral("cut"));
    ASSERT_TRUE(QDir().mkpath(cut));
    EXPECT_TRUE(project.cutImage(picture, cut).isEmpty());
    EXPECT_EQ(picture, before);
    for (const ProjectorData& record : project.projectors) {
        // Cutting works from the rectangle in the mapping data and needs no transformation, so
        // there is no skipping here.
        const MappingData data = project.getMappingData(record.num);
        expectFileEquals(QDir(cut).filePath(QStringLiteral("cut_%1.png").arg(record.num)),
            Blending::cutImage(picture, data.centreX, data.centreY, data.angle, data.width, data.height,
                record.res_x, record.res_y, 1, 1),
            false);
    }
    // Counts the files as well, so that an extra one under an unexpected name would not go
    // unnoticed.
    EXPECT_EQ(QDir(cut).entryList(QDir::Files).size(), int(project.projectors.size()));

    // The shared record is the same mapping data, sharing the project's warps.
    const std::shared_ptr<MappingData> held = project.getMappingDataPtr(0);
    ASSERT_TRUE(held);
    const MappingData plain = project.getMappingData(0);
    EXPECT_EQ(held->positions, plain.positions);
    EXPECT_EQ(held->images, plain.images);
    EXPECT_EQ(held->corners, plain.corners);
    EXPECT_EQ(held->projToImage, plain.projToImage);
    EXPECT_FALSE(held->images.empty());
    // An unknown number gives an empty record, not a null pointer. Callers can use the result
    // without a null check but have to test projToImage before using it.
    const std::shared_ptr<MappingData> none = project.getMappingDataPtr(9);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->images.empty());
    EXPECT_FALSE(none->projToImage);
}

// With no projector there is nothing to write, and that counts as success: both lists of failed
// files are empty and the folder holds no picture.
TEST_F(ProjectQueries, NoProjectorsWriteNoPictures)
{
    SorelProject2d project;
    createProject(project);
    QImage picture = referencePicture();
    EXPECT_TRUE(project.warpImage(picture, parent, QStringLiteral("w_%1.png")).isEmpty());
    EXPECT_TRUE(project.cutImage(picture, parent).isEmpty());
    EXPECT_TRUE(QDir(parent).entryList(QStringList { QStringLiteral("*.png") }, QDir::Files).isEmpty());
}

// A name without the number gives every projector the same file; the last projector's picture is
// the one written, whole, never two pictures mixed by two writers.
TEST_F(ProjectQueries, OneNameForAllProjectorsKeepsTheLastPicture)
{
    SorelProject2d project;
    createProject(project);
    project.autoUniformity = false;
    project.addChannel(64, 48);
    project.addChannel(40, 30);
    storeMeasuredPairs(*project.database, 0, pixelLattice(64, 48, 5, 4), onPlane);
    storeMeasuredPairs(*project.database, 1, pixelLattice(40, 30, 5, 4),
        [](double x, double y) { return onPlane(x * 1.5 + 3, y * 1.4 + 5); });
    QImage picture = referencePicture();
    // Both projectors must have a transformation, or there would be no second writer for the same
    // file and the test would prove nothing.
    const math::Interpolation* last = project.getTransformationProjToImg(1);
    ASSERT_TRUE(last);
    ASSERT_TRUE(project.getTransformationProjToImg(0));

    EXPECT_TRUE(project.warpImage(picture, parent, QStringLiteral("all.png")).isEmpty());
    // The expected picture has the 40 x 30 of projector 1. A file left over from projector 0 would
    // already differ in size.
    expectFileEquals(QDir(parent).filePath(QStringLiteral("all.png")),
        Blending::warpImage(project.getTransformationProjToImg(1), picture, 40, 30, 2, 1), true);
}

// Files that cannot be written are named, each once, and the ones that can are still written.
TEST_F(ProjectQueries, FilesNotWrittenAreReturned)
{
    SorelProject2d project;
    createProject(project);
    project.autoUniformity = false;
    project.addChannel(64, 48);
    project.addChannel(40, 30);
    project.addChannel(32, 24);
    storeMeasuredPairs(*project.database, 0, pixelLattice(64, 48, 5, 4), onPlane);
    storeMeasuredPairs(*project.database, 1, pixelLattice(40, 30, 5, 4),
        [](double x, double y) { return onPlane(x * 1.5 + 3, y * 1.4 + 5); });
    // Guarantees at least two names in the warp list below, so that the comparison is not between
    // two empty lists.
    ASSERT_TRUE(project.getTransformationProjToImg(0));
    ASSERT_TRUE(project.getTransformationProjToImg(1));
    QImage picture = referencePicture();

    // This folder is never created, so no write into it can succeed.
    const QString missing = QDir(parent).filePath(QStringLiteral("missing"));
    QStringList warps, cuts;
    // The expected names are gathered by the rule the writers follow: warps for projectors that
    // have a transformation, cuts for all of them.
    for (const ProjectorData& record : project.projectors) {
        if (project.getTransformationProjToImg(record.num))
            warps.append(QDir(missing).filePath(QStringLiteral("w_%1.png").arg(record.num)));
        cuts.append(QDir(missing).filePath(QStringLiteral("cut_%1.png").arg(record.num)));
    }
    QStringList notWarped = project.warpImage(picture, missing, QStringLiteral("w_%1.png"));
    // Sorted before comparing, so the order in which failed warps are reported does not matter.
    // The list from cutImage is compared as it comes, in the order of the records.
    notWarped.sort();
    EXPECT_EQ(notWarped, warps);
    EXPECT_EQ(project.cutImage(picture, missing), cuts);

    // One file in the way (a folder of its name): only that one is named.
    const QString folder = QDir(parent).filePath(QStringLiteral("some"));
    // mkpath creates the folder some along with the blocking folder inside it, so the other files
    // have a place to go.
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("w_1.png"))));
    ASSERT_TRUE(QDir().mkpath(QDir(folder).filePath(QStringLiteral("cut_2.png"))));
    EXPECT_EQ(project.warpImage(picture, folder, QStringLiteral("w_%1.png")),
        QStringList { QDir(folder).filePath(QStringLiteral("w_1.png")) });
    // The neighbour of the blocked file is there, so one failure does not end the run. For the
    // cuts it is likewise file 1 that must exist next to the blocked file 2.
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("w_0.png"))).isFile());
    EXPECT_EQ(project.cutImage(picture, folder),
        QStringList { QDir(folder).filePath(QStringLiteral("cut_2.png")) });
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("cut_1.png"))).isFile());
}
