/*
 * Checks what CuluxExporter writes and how it keeps its settings. The camera text is tested
 * without a project, by writing single files and parsing them back into labelled values. The full
 * runs work on the fixture's three projectors and compare the names in the export folder with
 * those expected for the mode and switches, read the meshes back through assimp, and watch
 * warnings, questions and the return value. The remaining tests take the settings through XML and
 * count the change signals.
 */
#include "exporters/mediaservers/CuluxExporter.h"

#include "core/database/ViewData.h"
#include "core/geometry/MappingData.h"
#include "core/project/HvlChannel.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/CuluxRecorder.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/WarpTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMultiMap>
#include <QSignalSpy>

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <utility>

using amath::Avec2;

namespace {

// Base of the tests that need the project. Each call of exporter() gives a new exporter with
// default settings, so the switches of one case do not carry over to the next.
class CuluxTest : public ExportTest
{
protected:
    std::unique_ptr<RecordingCulux> exporter(int mode)
    {
        auto e = std::make_unique<RecordingCulux>(5, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }
    // The names one run writes for every projector, sorted.
    QStringList expected(const QStringList& patterns) const
    {
        // Replaces %1 by each projector's number, so "frustum_%1.txt" becomes three names. Sorting
        // lets the list be compared as a whole with the folder's listing.
        QStringList names;
        for (const ProjectorData& p : project.projectors)
            for (const QString& pattern : patterns)
                names << pattern.arg(p.num);
        names.sort();
        return names;
    }
};

// The lines of a camera description by label ("X Pos" twice: camera, then target).
struct FrustumFile
{
    // Keeps the lines indented by two tabs that hold a colon and a blank. Headings such as
    // "Viewpoint: " have a single tab and are skipped.
    explicit FrustumFile(const QString& path)
    {
        for (const QString& line : fileLines(path)) {
            const int colon = line.indexOf(QLatin1String(": "));
            if (colon < 0 || !line.startsWith(QLatin1String("\t\t")))
                continue;
            // In "\t\tX Pos: 0.000" the colon is at 7, so the label is the 5 characters from 2, "X
            // Pos", and the value starts at 9.
            const QString label = line.mid(2, colon - 2);
            const QString value = line.mid(colon + 2);
            values.insert(label, value);
        }
    }
    // Camera values come first, target values second.
    QString at(const QString& label, int which = 0) const
    {
        // QMultiMap returns the values of one key with the latest insert first. For the two "X
        // Pos" lines, which = 0 therefore reads index 1, the camera, and which = 1 reads index 0,
        // the target. A label that is missing gives an empty string, which fails the caller's
        // comparison instead of reading past the list.
        const QStringList all = values.values(label);
        // The latest insert comes first.
        return which < all.size() ? all[all.size() - 1 - which] : QString();
    }
    QMultiMap<QString, QString> values;
};

// Gives each test its own temporary folder and removes it afterwards. No project is set up, since
// writing a camera description needs just the view or rectangle and the pixel size.
class CuluxFrustum : public ::testing::Test
{
protected:
    void SetUp() override { folder = makeTempDir(); }
    void TearDown() override { QDir(folder).removeRecursively(); }
    QString path() const { return QDir(folder).filePath(QStringLiteral("frustum_0.txt")); }
    QString folder;
};

// Builds a view from four opening angles in degrees, measured from the viewing axis; position and
// rotation keep their defaults.
ViewData view(float left, float right, float top, float bottom)
{
    ViewData v;
    v.left = left;
    v.right = right;
    v.top = top;
    v.bottom = bottom;
    return v;
}

// Centre and size are fractions of the content, so (0.5, 0.5, 1, 1) covers all of it; the angle is
// in degrees.
MappingData rectangle(double cx, double cy, double w, double h, double angle = 0)
{
    MappingData m;
    m.centreX = cx;
    m.centreY = cy;
    m.width = w;
    m.height = h;
    m.angle = angle;
    return m;
}

// Turns the tangent of an opening angle into degrees, so that a test can ask for a frustum of
// exact proportions.
double degreesAtan(double t)
{
    return std::atan(t) * 180.0 / M_PI;
}

// A DirectX mesh file as assimp's importer reads it, identical vertices joined; mesh stays null
// unless the file holds exactly one.
struct ImportedMesh
{
    // Joining identical vertices lets the vertex count be compared with the number of grid points,
    // however often the file repeats a point.
    explicit ImportedMesh(const QString& path)
    {
        const aiScene* scene = importer.ReadFile(path.toStdString(), aiProcess_JoinIdenticalVertices);
        EXPECT_TRUE(scene) << importer.GetErrorString();
        if (scene && scene->mNumMeshes == 1)
            mesh = scene->mMeshes[0];
    }
    // Owns the imported scene. The mesh pointer below points into it and is valid only as long as
    // this member lives.
    Assimp::Importer importer;
    const aiMesh* mesh = nullptr;
};

// Every grid point once, at x = 16 w.x - 8, y = a/2 - a w.y (a = 16 height / width), w being the
// warped point of the grid point its texture coordinate names.
void expectWarpedMesh(const QString& path, int columns, int rows, int width, int height,
    const std::function<Avec2<double>(const Avec2<double>&)>& warpAt)
{
    SCOPED_TRACE(path.toStdString());
    const ImportedMesh imported(path);
    ASSERT_TRUE(imported.mesh);
    const aiMesh& mesh = *imported.mesh;
    // A 30 x 20 grid gives 600 vertices, and 29 x 19 cells of two triangles give 1102 faces.
    EXPECT_EQ(mesh.mNumVertices, unsigned(columns * rows));
    EXPECT_EQ(mesh.mNumFaces, unsigned((columns - 1) * (rows - 1) * 2));
    ASSERT_TRUE(mesh.HasTextureCoords(0));
    // The height of the plane when its width is 16 units: 64 x 40 pixels give 10, so y runs from 5
    // at the top to -5 at the bottom.
    const double a = 16.0 * height / width;
    std::set<std::pair<int, int>> points;
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
        // The importer turns t upside down.
        const aiVector3D& t = mesh.mTextureCoords[0][i];
        // Vertex order in the file is left open, so the grid position is recovered from the
        // texture coordinate. With 30 columns, t.x = 3/29 gives column 3; rounding absorbs the
        // inexact decimals. With 20 rows, t.y = 1 gives row 0 because of the flipped axis.
        const int column = int(std::lround(t.x * (columns - 1)));
        const int row = rows - 1 - int(std::lround(t.y * (rows - 1)));
        points.insert({ column, row });
        const Avec2<double> w = warpAt(Avec2<double>(column / double(columns - 1), row / double(rows - 1)));
        const aiVector3D& p = mesh.mVertices[i];
        // The tolerance covers float precision and the limited digits of the text; z is compared
        // exactly, as the mesh is flat.
        EXPECT_NEAR(p.x, 16.0 * w.x - 8.0, 2e-5) << i;
        EXPECT_NEAR(p.y, a * 0.5 - a * w.y, 2e-5) << i;
        EXPECT_EQ(p.z, 0.0f) << i;
    }
    // The set drops duplicates. Together with the vertex count above, a full set proves that no
    // grid point is missing and none appears twice.
    EXPECT_EQ(points.size(), size_t(columns * rows));
}

} // namespace

// A table of cameras whose numbers can be worked out by hand. Every case gets a fresh exporter,
// applies its settings, writes one file and compares the listed values as text, so rounding to
// three decimals and the " px" ending are checked as well.
TEST_F(CuluxFrustum, KnownCamerasGiveTheirValues)
{
    struct Check
    {
        const char* label;
        // 0 reads the camera's line, 1 the target's, for labels that occur twice.
        int which;
        const char* text;
    };
    struct Case
    {
        const char* name;
        std::function<void(CuluxExporter&)> settings;
        std::function<bool(CuluxExporter&, const QString&)> write;
        std::vector<Check> checks;
    };
    // 45 degrees to each side make the expected field of view of 90, and equal tangents on a
    // square image an aspect of 1.
    const ViewData square = view(45, 45, 45, 45);
    ViewData placed = view(45, 45, 45, 45);
    // At the default 8.333333 units per 1000 pixels, 120 pixels make one unit: x = 1200 is written
    // as 10.000 and z = 600 as a height of 5.000. With pixels switched on the same numbers appear
    // unconverted.
    placed.x = 1200;
    placed.z = 600;
    // Tangents of 0.8 and 0.45 make a 1.6 : 0.9 opening, which is 16:9. On 1920 x 1080 pixels this
    // cancels out to an aspect of 1.
    const ViewData wide = view(
        float(degreesAtan(0.8)), float(degreesAtan(0.8)), float(degreesAtan(0.45)), float(degreesAtan(0.45)));
    const auto none = [](CuluxExporter&) {};
    const Case cases[] = {
        { "3D square frustum", none,
            [&](CuluxExporter& e, const QString& p) { return e.writeFrustumText(p, square, 1000, 1000); },
            { { "X Offset", 0, "0.000" }, { "FOV", 0, "90.000" }, { "Aspect Mod", 0, "1.000" } } },
        { "3D asymmetric shift", none,
            [&](CuluxExporter& e, const QString& p) {
                // The shift is half the difference of the tangents times the camera distance:
                // (0.57735 - 0.36397) / 2 * 25 = 2.667.
                return e.writeFrustumText(p, view(30, 20, 45, 45), 1000, 1000);
            },
            { { "X Offset", 0, "2.667" } } },
        { "3D fixed units, values in units", none,
            [&](CuluxExporter& e, const QString& p) { return e.writeFrustumText(p, placed, 1920, 1080); },
            { { "X Pos", 0, "10.000" }, { "Y Pos", 0, "5.000" }, { "X Pos", 1, "10.000" },
                { "Z Pos", 1, "0.208" } } },
        { "3D fixed units, values in pixels", [](CuluxExporter& e) { e.setPixels(true); },
            [&](CuluxExporter& e, const QString& p) { return e.writeFrustumText(p, placed, 1920, 1080); },
            { { "X Pos", 0, "1200.000 px" }, { "Y Pos", 0, "600.000 px" }, { "Z Pos", 1, "3000.000 px" } } },
        { "3D inverted vertical axis", [](CuluxExporter& e) { e.setInvertY(true); },
            [&](CuluxExporter& e, const QString& p) { return e.writeFrustumText(p, placed, 1920, 1080); },
            { { "Y Pos", 0, "-5.000" }, { "Y Pos", 1, "-5.000" } } },
        { "3D 16:9 frustum on 1920 x 1080", none,
            [&](CuluxExporter& e, const QString& p) { return e.writeFrustumText(p, wide, 1920, 1080); },
            { { "Aspect Mod", 0, "1.000" } } },
        { "2D centred rectangle", none,
            [](CuluxExporter& e, const QString& p) {
                // The default content is 16 wide seen from 25 away, so the field of view is 2 *
                // atan(8 / 25) = 35.489 degrees. The 1600 x 1000 image has the content's 16:10
                // shape, hence aspect 1.
                return e.writeFrustumText(p, rectangle(0.5, 0.5, 1, 1), 1600, 1000);
            },
            { { "X Pos", 0, "0.000" }, { "Y Pos", 0, "0.000" }, { "Z Pos", 0, "-25.000" },
                { "X Offset", 0, "0.000" }, { "FOV", 0, "35.489" }, { "Aspect Mod", 0, "1.000" } } },
        { "2D content in pixels",
            [](CuluxExporter& e) {
                // Mode 0 with the content given in pixels: the distance is written as it was set,
                // with a minus sign and the pixel ending.
                e.setPixels(true);
                e.setUnitTranslationMode(0);
                e.setContentWidth(1920);
                e.setContentHeight(1080);
                e.setCameraDistance(3000);
            },
            [](CuluxExporter& e, const QString& p) {
                return e.writeFrustumText(p, rectangle(0.5, 0.5, 1, 1), 1920, 1080);
            },
            { { "Z Pos", 0, "-3000.000 px" }, { "Aspect Mod", 0, "1.000" } } },
        { "2D rectangle off centre", none,
            [](CuluxExporter& e, const QString& p) {
                // Offsets come from the distance to the middle: (0.5 - 0.25) * 16 = 4 and (0.4 -
                // 0.5) * 10 = -1. Inverting the vertical axis, as in the next case, flips only the
                // second sign.
                return e.writeFrustumText(p, rectangle(0.25, 0.4, 1, 1), 1600, 1000);
            },
            { { "X Offset", 0, "4.000" }, { "Y Offset", 0, "-1.000" } } },
        { "2D inverted vertical shift", [](CuluxExporter& e) { e.setInvertY(true); },
            [](CuluxExporter& e, const QString& p) {
                return e.writeFrustumText(p, rectangle(0.25, 0.4, 1, 1), 1600, 1000);
            },
            { { "Y Offset", 0, "1.000" } } },
        { "2D rotated rectangle turns the shift back", [](CuluxExporter& e) { e.setContentHeight(16); },
            [](CuluxExporter& e, const QString& p) {
                // Unrotated, this rectangle would be shifted by 4 and 0. The quarter turn moves
                // the shift to the vertical axis, giving 0 and 4. The content is set to 16 x 16 so
                // that turning does not change its proportions.
                return e.writeFrustumText(p, rectangle(0.25, 0.5, 1, 1, 90), 1000, 1000);
            },
            { { "X Offset", 0, "0.000" }, { "Y Offset", 0, "4.000" }, { "Z Roll", 0, "90.000" } } },
        { "2D 16:9 content on 1920 x 1080", [](CuluxExporter& e) { e.setContentHeight(9); },
            [](CuluxExporter& e, const QString& p) {
                return e.writeFrustumText(p, rectangle(0.5, 0.5, 1, 1), 1920, 1080);
            },
            { { "Aspect Mod", 0, "1.000" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CuluxExporter exporter(5, nullptr, nullptr, Exporter::ModeNone);
        c.settings(exporter);
        ASSERT_TRUE(c.write(exporter, path()));
        const FrustumFile file(path());
        for (const Check& check : c.checks) {
            QString value = file.at(QString::fromLatin1(check.label), check.which);
            // The sign of a zero is not part of the description.
            if (value.startsWith(QLatin1String("-0.000")))
                value.remove(0, 1);
            EXPECT_EQ(value, QString::fromLatin1(check.text)) << check.label << " " << check.which;
        }
    }
}

// Compares the whole file byte by byte, including the headings, blank lines and trailing blanks
// that FrustumFile passes over. Zeros must appear without a minus sign here. The numbers are those
// of the off-centre rectangle above.
TEST_F(CuluxFrustum, FileLayout)
{
    CuluxExporter exporter(5, nullptr, nullptr, Exporter::ModeNone);
    ASSERT_TRUE(exporter.writeFrustumText(path(), rectangle(0.25, 0.4, 1, 1), 1600, 1000));
    EXPECT_EQ(fileBytes(path()),
        QByteArray("---------------------------------\n"
                   "Camera:\n"
                   "\tViewpoint: \n"
                   "\t\tX Pos: 0.000\n"
                   "\t\tY Pos: 0.000\n"
                   "\t\tZ Pos: -25.000\n"
                   "\tTarget: \n"
                   "\t\tX Pos: 0.000\n"
                   "\t\tY Pos: 0.000\n"
                   "\t\tZ Pos: 0.000\n"
                   "\n"
                   "\tLens Shift: \n"
                   "\t\tX Offset: 4.000\n"
                   "\t\tY Offset: -1.000\n"
                   "\t\tZ Roll: 0.000\n"
                   "\n"
                   "\tSettings: \n"
                   "\t\tFOV: 35.489\n"
                   "\t\tAspect Mod: 1.000\n"
                   "\n"));
}

// With fixed units the image width has no part in the result: 1000 / 8.333333 is about 120 pixels
// per unit. In mode 0 the width is spread over the content, 1280 / 16 = 80.
TEST_F(CuluxFrustum, UnitsPerPixelFollowTheMode)
{
    CuluxExporter exporter(5, nullptr, nullptr, Exporter::ModeNone);
    // Repeats the calculation in double from the stored float, because that float is not exactly
    // 25/3 and the result is compared without a tolerance.
    EXPECT_EQ(exporter.pixelsPerUnit(1280), float(1000.0 / double(8.333333f)));
    EXPECT_NEAR(exporter.pixelsPerUnit(1280), 120.0, 1e-5);
    exporter.setUnitTranslationMode(0);
    EXPECT_EQ(exporter.pixelsPerUnit(1280), 80.0f);
}

// Runs each mode with its switches and compares the complete folder, so an extra file fails as
// much as a missing one. The warping switch governs both kinds of mesh, the shading switch the
// image, and the camera text is written regardless.
TEST_F(CuluxTest, FileSetsPerModeAndSwitch)
{
    const QStringList mesh2d { "warping_%1.X", "layer_%1.X" };
    const QStringList frustum { "frustum_%1.txt" };
    const QStringList shading { "shading_%1.png" };
    struct Case
    {
        int mode;
        bool warping, shading;
        QStringList patterns;
        // The mask generator expected to be called, or null if shading is off and none may be.
        const char* generator;
    };
    const Case cases[] = {
        { Exporter::ModeNone, true, true, mesh2d + frustum + shading, "cut2d" },
        { Exporter::Mode2D, true, true, mesh2d + frustum + shading, "cut2d" },
        { Exporter::Mode2D, false, true, frustum + shading, "cut2d" },
        { Exporter::Mode2D, true, false, mesh2d + frustum, nullptr },
        { Exporter::Mode3D, true, true, QStringList { "warping_%1.X" } + frustum + shading, "camera3d" },
        { Exporter::Mode3D, false, false, frustum, nullptr },
        { Exporter::ModeProjectionMapping, true, true, QStringList { "warping_%1.X" } + frustum + shading,
            "cameraPM" },
        { Exporter::ModeProjectionMapping, false, true, frustum + shading, "cameraPM" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "mode " << c.mode << " warping " << c.warping << " shading " << c.shading);
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // Created anew for each case, so its list of calls starts empty.
        CuluxMasks masks;
        auto culux = exporter(c.mode);
        culux->enableWarping(c.warping);
        culux->enableShading(c.shading);
        EXPECT_TRUE(culux->run(&project));
        EXPECT_EQ(files(), expected(c.patterns));
        // One mask per projector. Without shading the list is empty, so the loop below does not
        // run and the null name is not used.
        EXPECT_EQ(masks.calls.size(), c.generator ? 3u : 0u);
        for (const QString& call : masks.calls)
            EXPECT_EQ(call, QString::fromLatin1(c.generator));
    }
}

// A project without projectors is no failure: the run reports success and leaves the folder empty.
TEST_F(CuluxTest, NoProjectorsWriteNothing)
{
    SorelProject empty;
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D }) {
        RecordingCulux culux(5, nullptr, &empty, mode);
        culux.setExportPath(exportDir);
        EXPECT_TRUE(culux.run(&empty));
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(CuluxTest, MeshesCarryTheWarpedGrid)
{
    CuluxMasks masks;
    auto culux = exporter(Exporter::Mode3D);
    ASSERT_TRUE(culux->run(&project));
    // In 3D there is one mesh per projector, so index 1 is the second projector, small.
    ASSERT_EQ(culux->meshes.size(), 3u);
    EXPECT_EQ(culux->meshes[1].path, file(QStringLiteral("warping_%1.X").arg(small)));
    const MatrixWarp& camToProj = *inverses[small];
    // In 3D the grid point goes straight into the projector's warp. This check has to come before
    // the 2D run, which writes a file of the same name.
    expectWarpedMesh(file(QStringLiteral("warping_%1.X").arg(small)), 30, 20, 64, 40,
        [&](const Avec2<double>& grid) { return camToProj.perform_ptn(grid); });

    // The 2D path places the grid on the cutting rectangle; the layer is the whole projector image.
    setCutting(small, 0.4, 0.6, 0, 0.5, 0.25);
    auto flat = exporter(Exporter::Mode2D);
    ASSERT_TRUE(flat->run(&project));
    // In 2D each projector adds a warping mesh and then a layer: 3 x 2 = 6, with those of small at
    // 2 and 3.
    ASSERT_EQ(flat->meshes.size(), 6u);
    EXPECT_EQ(flat->meshes[2].path, file(QStringLiteral("warping_%1.X").arg(small)));
    EXPECT_EQ(flat->meshes[3].path, file(QStringLiteral("layer_%1.X").arg(small)));
    const MappingData mapping = project.getMappingData(small);
    // The expected position below scales and moves the grid but does not turn it, so it holds only
    // for an unrotated rectangle.
    ASSERT_EQ(mapping.angle, 0.0);
    const MatrixWarp& imageToProj = *inverses[small];
    expectWarpedMesh(
        file(QStringLiteral("warping_%1.X").arg(small)), 30, 20, 64, 40, [&](const Avec2<double>& grid) {
            // Places the grid on the rectangle before warping. For a centre of (0.4, 0.6) and a
            // size of 0.5 x 0.25, the grid corner (0, 0) lands on (0.15, 0.475).
            return imageToProj.perform_ptn(Avec2<double>(mapping.centreX + (grid.x - 0.5) * mapping.width,
                mapping.centreY + (grid.y - 0.5) * mapping.height));
        });
    // 64 x 40 pixels: 16 units wide, 10 high.
    const ImportedMesh layer(file(QStringLiteral("layer_%1.X").arg(small)));
    ASSERT_TRUE(layer.mesh);
    EXPECT_EQ(layer.mesh->mNumVertices, 4u);
    EXPECT_EQ(layer.mesh->mNumFaces, 2u);
    // Takes the bounding box over all vertices, so the check does not depend on the order in which
    // the corners are stored.
    aiVector3D low = layer.mesh->mVertices[0], high = low;
    for (unsigned i = 0; i < layer.mesh->mNumVertices; ++i) {
        const aiVector3D& p = layer.mesh->mVertices[i];
        low = { std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z) };
        high = { std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z) };
    }
    EXPECT_EQ(low, aiVector3D(-8, -5, 0));
    EXPECT_EQ(high, aiVector3D(8, 5, 0));
}

// Rotated rectangles on content that is not square need the user's consent. The question must come
// once per run, however many rectangles are turned, and before the first file is touched: a
// cancelled run leaves the folder as it was.
TEST_F(CuluxTest, RotatedRectanglesAskOnceAndCancelLeavesTheFolder)
{
    struct Case
    {
        const char* name;
        // Positions rather than projector numbers. The case with the third alone shows that the
        // whole list is searched before anything is written.
        std::vector<int> rotated; // list positions
        // The width stays 16, so a height of 16 makes the content square and no question is asked,
        // even with a rotated rectangle.
        float contentHeight;
        UserPrompt::Button answer;
        int questions;
        bool result;
        bool written;
    };
    const Case cases[] = {
        { "first rotated, Cancel", { 0 }, 10, UserPrompt::Cancel, 1, false, false },
        { "two rotated, Ok", { 0, 2 }, 10, UserPrompt::Ok, 1, true, true },
        { "third alone rotated", { 2 }, 10, UserPrompt::Cancel, 1, false, false },
        { "square content", { 0 }, 16, UserPrompt::Cancel, 0, true, true },
        { "nothing rotated", {}, 10, UserPrompt::Cancel, 0, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // An older file with a name the export would use. After a cancelled run its bytes must be
        // unchanged, which a comparison of names alone would not show.
        writeBytes(file(QStringLiteral("frustum_0.txt")), "old");
        // Removes the rectangles of the previous case, whose rotation would otherwise still count.
        project.clipFrames.clear();
        for (int position : c.rotated)
            setCutting(project.projectors[size_t(position)].num, 0.5, 0.5, 30, 0.5, 0.5);
        std::vector<UserPrompt::Request> asked;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            asked.push_back(r);
            // Returned even where no question is expected: in those cases the answer is Cancel, so
            // an unwanted question would also stop the run.
            return c.answer;
        });
        CuluxMasks masks;
        auto culux = exporter(Exporter::Mode2D);
        culux->setContentHeight(c.contentHeight);
        EXPECT_EQ(culux->run(&project), c.result);
        ASSERT_EQ(int(asked.size()), c.questions);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0].title, QStringLiteral("Pandoras Box Exporter"));
            EXPECT_EQ(asked[0].text,
                QStringLiteral("Rotated cutting rectangles are only supported for 1:1 content size.\n"
                               "Use Extras->Layout Cutting Rectangles to set zero rotation or adapt the "
                               "the content size.\n"
                               "Do you want continue export?"));
            EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
            EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
            EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
        }
        if (c.written) {
            // Two meshes, a camera text and a shading image for each of three projectors.
            EXPECT_EQ(files().size(), 12);
        } else {
            EXPECT_EQ(files(), QStringList { "frustum_0.txt" });
            EXPECT_EQ(read(QStringLiteral("frustum_0.txt")), QByteArray("old"));
            // No mesh was written and no mask generated, so the run ended before the work of the
            // first projector and not merely before saving.
            EXPECT_TRUE(culux->meshes.empty());
            EXPECT_TRUE(masks.calls.empty());
        }
    }
}

// One projector lacks what its meshes need. The run has to report failure with a single warning,
// yet write everything else, including that projector's camera text and shading image.
TEST_F(CuluxTest, ProjectorsWithoutWarpOrGridLoseTheirMeshesOnly)
{
    const struct
    {
        int mode;
        bool dropWarp; // otherwise a 0 x 0 grid
    } cases[] = { { Exporter::Mode2D, true }, { Exporter::Mode3D, true },
        { Exporter::ModeProjectionMapping, true }, { Exporter::Mode2D, false }, { Exporter::Mode3D, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.dropWarp ? ", no warp" : ", 0 x 0"));
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // Puts back the warps that an earlier case dropped. It must come before dropWarps, which
        // would be undone otherwise.
        installWarps();
        for (ProjectorData& r : project.projectors) {
            // Sets all projectors in every case, so the 0 x 0 grid of one case is replaced by 30 x
            // 20 in the next.
            r.dim_x = r.num == small && !c.dropWarp ? 0 : 30;
            r.dim_y = r.num == small && !c.dropWarp ? 0 : 20;
        }
        if (c.dropWarp)
            dropWarps(small);
        CuluxMasks masks;
        auto culux = exporter(c.mode);
        MessageCatcher catcher;
        EXPECT_FALSE(culux->run(&project));

        const bool flat = c.mode == Exporter::Mode2D;
        QStringList names
            = expected(flat ? QStringList { "warping_%1.X", "layer_%1.X", "frustum_%1.txt", "shading_%1.png" }
                            : QStringList { "warping_%1.X", "frustum_%1.txt", "shading_%1.png" });
        const QString mesh = QStringLiteral("warping_%1.X").arg(small);
        // The list starts as a complete export and loses the names that cannot be written. In 3D
        // the layer is not in it, so removing that name there does nothing.
        names.removeAll(mesh);
        // The layer needs no grid; without a warp function both meshes are left out.
        if (c.dropWarp)
            names.removeAll(QStringLiteral("layer_%1.X").arg(small));
        EXPECT_EQ(files(), names);
        const QString reason
            = c.dropWarp ? QStringLiteral("Projector %1 has no warp function").arg(small) : mesh;
        int warnings = 0;
        // Adds 1 for a message that is a warning, in the exporter's category and names the reason.
        // The plain count after it must be 1 too, so the reason does not turn up in a second
        // message of another type or category.
        for (const CaughtMessage& m : catcher.caught())
            warnings += m.type == QtWarningMsg && m.category == QLatin1String("sorel.exporters")
                && m.text.contains(reason);
        EXPECT_EQ(warnings, 1);
        EXPECT_EQ(catcher.count(reason), 1);
    }
}

// A file that cannot be written makes the run return false but does not end it: the files of
// another projector must still be there.
TEST_F(CuluxTest, FailedFileIsReportedAndTheRunGoesOn)
{
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D }) {
        SCOPED_TRACE(mode);
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // A folder where a file belongs cannot be replaced.
        const QString blocked = QStringLiteral("frustum_%1.txt").arg(big);
        ASSERT_TRUE(QDir(exportDir).mkdir(blocked));
        CuluxMasks masks;
        auto culux = exporter(mode);
        MessageCatcher catcher;
        EXPECT_FALSE(culux->run(&project));
        // Reported once, by name, in both modes.
        EXPECT_EQ(catcher.count(blocked), 1);
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("frustum_%1.txt").arg(tiny))).isFile());
        EXPECT_TRUE(QFileInfo(file(QStringLiteral("shading_%1.png").arg(tiny))).isFile());
    }
    // A folder that does not exist is not made.
    auto culux = exporter(Exporter::Mode3D);
    culux->setExportPath(QDir(exportDir).filePath(QStringLiteral("missing")));
    CuluxMasks masks;
    // With no folder to write to the run fails as a whole, and it must not create the folder on
    // the way.
    EXPECT_FALSE(culux->run(&project));
    EXPECT_FALSE(QFileInfo::exists(QDir(exportDir).filePath(QStringLiteral("missing"))));
}

// Takes the settings through four stages: the defaults of a new exporter, reading an element
// without keys, a full write and read, and reading more rows than there are projectors.
TEST_F(CuluxTest, SettingsDefaultsAndRoundTrip)
{
    CuluxExporter fresh(5, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(fresh.numericId, 5);
    // A new exporter suggests the export folder inside the project. This differs from reading,
    // where a missing key leaves the path empty.
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.isWarpingEnabled() && fresh.isShadingEnabled() && fresh.isBLAEnabled());
    EXPECT_EQ(fresh.getContentWidth(), 16.0f);
    EXPECT_EQ(fresh.getContentHeight(), 10.0f);
    EXPECT_EQ(fresh.getCameraDistance(), 25.0f);
    EXPECT_EQ(fresh.getPbIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(fresh.getPbDomain(), 0);
    EXPECT_FALSE(
        fresh.getDoAutomation() || fresh.getInvertY() || fresh.getPixels() || fresh.canDoAutomation());
    EXPECT_EQ(fresh.getUnitTranslationMode(), 1);
    EXPECT_EQ(fresh.getFixed3dUnitsPer1000Pixel(), 8.333333f);
    // The table has one row per projector from the start, each equal to a default PBInfo.
    ASSERT_EQ(fresh.getPBInfos()->size(), 3u);
    EXPECT_EQ(fresh.getPBInfos()->at(2), PBInfo());

    // Missing keys take the read defaults, whatever was set before: the folder is empty there.
    CuluxExporter read(5, nullptr, &project, Exporter::Mode2D);
    // Everything is first set to something other than its default. Otherwise a value that reading
    // leaves untouched could not be told from one it resets.
    read.enableWarping(false);
    read.enableShading(false);
    read.enableBLA(false);
    read.setContentWidth(3);
    read.setContentHeight(4);
    read.setCameraDistance(5);
    read.setPbIP(QStringLiteral("10.0.0.9"));
    read.setPbDomain(6);
    read.setDoAutomation(true);
    read.setInvertY(true);
    read.setPixels(true);
    read.setUnitTranslationMode(0);
    read.setFixed3dUnitsPer1000Pixel(3);
    read.setPBInfo(1, { 7, 8 });
    qtXmlSettings empty;
    setDocument(empty, "<root><exporter/></root>", "exporter");
    read.readFromXML(empty);
    EXPECT_TRUE(read.getExportPath().isEmpty());
    EXPECT_TRUE(read.isWarpingEnabled());
    EXPECT_TRUE(read.isShadingEnabled());
    EXPECT_TRUE(read.isBLAEnabled());
    EXPECT_EQ(read.getContentWidth(), 16.0f);
    EXPECT_EQ(read.getContentHeight(), 10.0f);
    EXPECT_EQ(read.getCameraDistance(), 25.0f);
    EXPECT_EQ(read.getPbIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(read.getPbDomain(), 0);
    EXPECT_FALSE(read.getDoAutomation());
    EXPECT_FALSE(read.getInvertY());
    EXPECT_FALSE(read.getPixels());
    EXPECT_EQ(read.getUnitTranslationMode(), 1);
    // The nearest float to this double is the same as 8.333333f, since floats of this size lie
    // about 0.00000095 apart. Reading therefore gives the value a new exporter starts with.
    EXPECT_EQ(read.getFixed3dUnitsPer1000Pixel(), float(8.333333333333334));
    EXPECT_EQ(*read.getPBInfos(), std::vector<PBInfo>(3));

    CuluxExporter written(5, nullptr, &project, Exporter::Mode2D);
    // The ampersand has to be escaped in XML and must come back as a plain character.
    written.setExportPath(QStringLiteral("/data/pb & co"));
    written.enableWarping(false);
    written.enableShading(false);
    written.enableBLA(false);
    written.setContentWidth(19.2f);
    written.setContentHeight(10.8f);
    written.setCameraDistance(30.5f);
    written.setPbIP(QStringLiteral("10.0.0.7"));
    written.setPbDomain(4);
    written.setDoAutomation(true);
    written.setInvertY(true);
    written.setPixels(true);
    written.setUnitTranslationMode(0);
    written.setFixed3dUnitsPer1000Pixel(12.5f);
    written.setPBInfo(0, { 3, 4 });
    // Rows 0 and 2 are set and row 1 stays at its default, so the comparison after reading also
    // shows that rows keep their positions. The -1 checks that a negative number survives.
    written.setPBInfo(2, { -1, 9 });
    qtXmlSettings xml;
    setDocument(xml, "<root><exporter/></root>", "exporter");
    written.writeToXML(xml);

    // Collects the direct children in document order, so names, order and number format are fixed
    // at once. Switches are written as 0 or 1, and 19.2f as "19.2" without float noise. The last
    // entry has no text because its rows keep their numbers in attributes.
    QStringList keys;
    for (QDomElement e = xml.current.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        keys << e.tagName() + QLatin1Char('=') + e.text();
    EXPECT_EQ(keys,
        QStringList({ "exportPath=/data/pb & co", "warping=0", "shading=0", "bla=0", "contentWidth=19.2",
            "contentHeight=10.8", "camDistance=30.5", "pbIP=10.0.0.7", "pbDomain=4", "pbAutomation=1",
            "invertY=1", "pixels=1", "unit=0", "unitsPer1000px=12.5", "pbs=" }));
    const QDomElement pb = xml.current.firstChildElement(QStringLiteral("pbs")).firstChildElement();
    EXPECT_EQ(pb.tagName(), QStringLiteral("pb"));
    EXPECT_EQ(pb.attribute(QStringLiteral("siteID")), QStringLiteral("3"));
    EXPECT_EQ(pb.attribute(QStringLiteral("domainID")), QStringLiteral("4"));

    CuluxExporter back(5, nullptr, &project, Exporter::Mode2D);
    back.readFromXML(xml);
    EXPECT_EQ(back.getExportPath(), written.getExportPath());
    EXPECT_FALSE(back.isWarpingEnabled() || back.isShadingEnabled() || back.isBLAEnabled());
    // The short text must lead back to the identical float, so this is compared without a
    // tolerance.
    EXPECT_EQ(back.getContentWidth(), 19.2f);
    EXPECT_EQ(back.getContentHeight(), 10.8f);
    EXPECT_EQ(back.getCameraDistance(), 30.5f);
    EXPECT_EQ(back.getPbIP(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(back.getPbDomain(), 4);
    EXPECT_TRUE(back.getDoAutomation() && back.getInvertY() && back.getPixels());
    EXPECT_EQ(back.getUnitTranslationMode(), 0);
    EXPECT_EQ(back.getFixed3dUnitsPer1000Pixel(), 12.5f);
    EXPECT_EQ(*back.getPBInfos(), *written.getPBInfos());

    // More rows than projectors are cut on reading.
    qtXmlSettings longer;
    setDocument(longer,
        "<root><exporter><pbs><pb siteID='1' domainID='2'/><pb siteID='3'/><pb/><pb siteID='7'/></pbs>"
        "</exporter></root>",
        "exporter");
    back.readFromXML(longer);
    // A missing attribute reads as 0, so the second row becomes { 3, 0 } and the empty third { 0,
    // 0 }. The fourth is dropped, as the project has three projectors.
    EXPECT_EQ(*back.getPBInfos(), std::vector<PBInfo>({ { 1, 2 }, { 3, 0 }, { 0, 0 } }));
}

// Calls every setter twice with the same value. The first call changes the default and must send
// one signal; the second changes nothing and must stay silent, or a project would be marked as
// modified without a change.
TEST_F(CuluxTest, EveryChangeIsAnnouncedOnce)
{
    CuluxExporter culux(5, nullptr, &project, Exporter::Mode2D);
    // Each value has to differ from the exporter's default, otherwise the first call would already
    // be silent.
    const std::pair<const char*, std::function<void()>> setters[] = {
        { "exportPath", [&] { culux.setExportPath(QStringLiteral("/x")); } },
        { "warping", [&] { culux.enableWarping(false); } },
        { "shading", [&] { culux.enableShading(false); } },
        { "bla", [&] { culux.enableBLA(false); } },
        { "contentWidth", [&] { culux.setContentWidth(12); } },
        { "contentHeight", [&] { culux.setContentHeight(12); } },
        { "camDistance", [&] { culux.setCameraDistance(12); } },
        { "pbIP", [&] { culux.setPbIP(QStringLiteral("10.0.0.1")); } },
        { "pbDomain", [&] { culux.setPbDomain(2); } },
        { "pbAutomation", [&] { culux.setDoAutomation(true); } },
        { "invertY", [&] { culux.setInvertY(true); } },
        { "pixels", [&] { culux.setPixels(true); } },
        { "unit", [&] { culux.setUnitTranslationMode(0); } },
        { "unitsPer1000px", [&] { culux.setFixed3dUnitsPer1000Pixel(6.25f); } },
        { "pbs",
            [&] {
                culux.setPBInfo(1, { 5, 6 });
            } },
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        // A new spy for each setter starts at 0, although all of them act on the same exporter.
        QSignalSpy spy(&culux, &Exporter::settingsChanged);
        set();
        EXPECT_EQ(spy.count(), 1);
        set();
        EXPECT_EQ(spy.count(), 1) << "the same value again";
    }
    EXPECT_EQ(culux.getPBInfos()->at(1), PBInfo({ 5, 6 }));

    // The table follows the projector count by position.
    QSignalSpy spy(&culux, &Exporter::settingsChanged);
    // The database signal alone, with the projector count unchanged, must not be passed on as a
    // change of settings.
    emit project.databaseChanged();
    EXPECT_EQ(spy.count(), 0);
    project.addChannel(800, 600);
    emit project.databaseChanged();
    // The fourth projector adds a default row at the end, and the existing rows stay where they
    // are.
    EXPECT_EQ(*culux.getPBInfos(), std::vector<PBInfo>({ {}, { 5, 6 }, {}, {} }));
    // Removing an element from the list sends no signal by itself, so the next line sends it.
    project.projectors.erase(project.projectors.begin());
    emit project.databaseChanged();
    // The first projector went, but the last row is cut: { 5, 6 } stays at position 1 and now
    // belongs to the projector that moved there.
    EXPECT_EQ(*culux.getPBInfos(), std::vector<PBInfo>({ {}, { 5, 6 }, {} }));
    // One signal for the row added and one for the row cut.
    EXPECT_EQ(spy.count(), 2);
}
