/*
 * Runs the Ventuz exporter without its widgets and checks its settings, the files it writes, their
 * contents and the way it reports failures. The fixture swaps the blend generators for constant
 * images that log each call, so a test can tell which generator ran, for which projector and at
 * what size. A typical test changes the project's cuttings, warps or views, builds an exporter
 * with chosen switches, calls run() and reads the export folder back. Because that folder and the
 * call log are shared between runs within a test, they are cleared before a run whose output is
 * compared.
 */
#include "core/blending/BlendGenerators.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/mediaservers/VentuzExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/VentuzVRSFixture.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

using amath::Avec2;

namespace {

// One bit per switch, so sets combine with | and All is 1 + 2 + 4 + 8 = 15.
enum Switch { Warping = 1, Frustum = 2, Shading = 4, BlackLevel = 8, All = 15 };

// Keeps the logging generators installed during a test and offers helpers that build an exporter
// from a switch set and predict the files it should write.
class VentuzTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Known masks: which generator made an image shows in the calls.
        BlendGenerators masks;
        // Builds a generator that logs under the given name. For projector 3 at 800 x 600 with
        // flags 255, the cut2d one appends "cut2d 3 800x600 255". The name is captured as a
        // pointer, which is fine for string literals because they live as long as the program.
        const auto constant = [this](const char* kind) {
            return [this, kind](SorelProject&, int projector, int width, int height, int flags) {
                calls.push_back(QStringLiteral("%1 %2 %3x%4 %5")
                                    .arg(kind)
                                    .arg(projector)
                                    .arg(width)
                                    .arg(height)
                                    .arg(flags));
                return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
            };
        };
        masks.cut2d = constant("cut2d");
        masks.camera3d = constant("camera3d");
        // Installed although no test expects it: a run that picked this generator would show up in
        // the log.
        masks.projector2d = constant("projector2d");
        // The black level generator has a different signature, so it gets its own log format. The
        // two bools are logged as 0 or 1.
        masks.blackLevel
            = [this](SorelProject&, int projector, bool split, int width, int height, bool tweak) {
                  calls.push_back(QStringLiteral("black %1 %2x%3 %4 %5")
                                      .arg(projector)
                                      .arg(width)
                                      .arg(height)
                                      .arg(split)
                                      .arg(tweak));
                  return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.1, 0.1, 0.1));
              };
        scope = std::make_unique<BlendGenerators::Scope>(masks);
    }
    void TearDown() override
    {
        // The generators capture this fixture, so they are removed before the rest of it is torn
        // down.
        scope.reset();
        ExportTest::TearDown();
    }

    std::unique_ptr<VentuzExporter> exporter(int mode, int switches = All)
    {
        auto e = std::make_unique<VentuzExporter>(17, nullptr, &project, mode);
        // The masked value is a bit such as 4 or 8, and any nonzero value converts to true.
        e->enableWarping(switches & Warping);
        e->enableFrustum(switches & Frustum);
        e->enableShading(switches & Shading);
        e->enableBLA(switches & BlackLevel);
        return e;
    }
    void clearFolder()
    {
        // Files left from an earlier run would otherwise pass as output of the next one.
        for (const QString& name : files())
            QFile::remove(file(name));
    }
    // The files of every projector for the switches, sorted.
    QStringList expectedFiles(int switches) const
    {
        QStringList names;
        for (int n : { big, small, tiny }) {
            if (switches & Warping)
                names << QStringLiteral("ShapingData_%1.dae").arg(n);
            if (switches & Shading)
                names << QStringLiteral("blending_%1.png").arg(n);
            if (switches & BlackLevel)
                names << QStringLiteral("blackLevelAdjust_%1.png").arg(n);
        }
        // One text holds the blocks of all projectors, so it is added outside the loop. With All
        // the list has 3 x 3 + 1 = 10 names.
        if (switches & Frustum)
            names << QStringLiteral("frustum_values.txt");
        // Puts the names in the order in which files() lists them.
        names.sort();
        return names;
    }
    // The vertex array of a written mesh.
    std::vector<double> vertices(int projector)
    {
        const QString text = QString::fromUtf8(read(QStringLiteral("ShapingData_%1.dae").arg(projector)));
        // Finds the array's id first and then the end of that opening tag; the numbers begin one
        // character after it.
        const int start
            = text.indexOf(QLatin1Char('>'), text.indexOf(QStringLiteral("pShape1-lib-Position-array")));
        const int end = text.indexOf(QStringLiteral("</float_array>"), start);
        std::vector<double> values;
        for (const QString& v :
            text.mid(start + 1, end - start - 1).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            values.push_back(v.toDouble());
        return values;
    }

    std::unique_ptr<BlendGenerators::Scope> scope;
    // Generator calls in the order they happened; a test clears the list before each run it
    // compares.
    QStringList calls;
};

// Follows the settings from their defaults through the setters, out to XML, and back into a second
// exporter that was created with another mode.
TEST_F(VentuzTest, SettingsStartReadAndWriteBack)
{
    VentuzExporter e(17, nullptr, &project, Exporter::Mode2D);
    EXPECT_EQ(e.numericId, 17);
    EXPECT_EQ(e.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_TRUE(e.isWarpingEnabled() && e.isFrustumEnabled() && e.isShadingEnabled() && e.isBLAEnabled());
    EXPECT_EQ(e.getContentWidth(), 10.0f);
    EXPECT_EQ(e.getContentHeight(), 10.0f);
    EXPECT_EQ(e.getCameraDistance(), 10.0f);

    // Each setter announces a change once and a repeat not at all.
    QSignalSpy changed(&e, &Exporter::settingsChanged);
    e.setExportPath("/show/ventuz");
    e.setExportPath("/show/ventuz");
    e.enableWarping(false);
    e.enableFrustum(true);
    e.enableShading(false);
    e.enableBLA(false);
    e.setContentWidth(1.5f);
    e.setContentHeight(8.333333f);
    e.setCameraDistance(12.0f);
    e.setCameraDistance(12.0f);
    // Ten setter calls give 7 signals: the repeated folder, the repeated distance and switching on
    // the already enabled frustum are silent.
    EXPECT_EQ(changed.count(), 7);

    qtXmlSettings settings;
    settings.CreateDocument("exporter", "1");
    e.writeToXML(settings);
    QStringList written;
    // Walks the elements in document order, so the comparison fixes their order as well as their
    // text.
    for (QDomElement c = settings.current.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        written << c.tagName() + "=" + c.text();
    // Numbers are written with six significant digits: 8.333333 becomes 8.33333, and that shorter
    // value is what the reading side gets below.
    EXPECT_EQ(written,
        QStringList({ "exportPath=/show/ventuz", "warping=0", "frustum=1", "shading=0", "bla=0",
            "contentWidth=1.5", "contentHeight=8.33333", "camDistance=12" }));

    VentuzExporter back(17, nullptr, &project, Exporter::Mode3D);
    QSignalSpy quiet(&back, &Exporter::settingsChanged);
    back.readFromXML(settings);
    // Loading is not an edit, so it emits no signal.
    EXPECT_EQ(quiet.count(), 0);
    EXPECT_EQ(back.getExportPath(), "/show/ventuz");
    EXPECT_FALSE(back.isWarpingEnabled());
    EXPECT_TRUE(back.isFrustumEnabled());
    EXPECT_FALSE(back.isShadingEnabled() || back.isBLAEnabled());
    EXPECT_EQ(back.getContentWidth(), 1.5f);
    EXPECT_EQ(back.getContentHeight(), 8.33333f);
    EXPECT_EQ(back.getCameraDistance(), 12.0f);

    // Missing keys: an empty folder, the rest as at creation.
    qtXmlSettings empty;
    empty.CreateDocument("exporter", "1");
    // Reuses the exporter that has just loaded other values, so finding the defaults shows that
    // missing keys reset a setting and don't leave the old value.
    back.readFromXML(empty);
    EXPECT_EQ(back.getExportPath(), "");
    EXPECT_TRUE(
        back.isWarpingEnabled() && back.isFrustumEnabled() && back.isShadingEnabled() && back.isBLAEnabled());
    EXPECT_EQ(back.getContentWidth(), 10.0f);
    EXPECT_EQ(back.getContentHeight(), 10.0f);
    EXPECT_EQ(back.getCameraDistance(), 10.0f);
}

// Crosses four modes with six switch sets: everything, each switch alone, and nothing, which still
// counts as a successful run.
TEST_F(VentuzTest, FileSetsPerModeAndSwitch)
{
    const struct
    {
        int mode;
        const char* blend; // the generator of the blend images
    } modes[] = { { Exporter::ModeNone, "camera3d" }, { Exporter::Mode2D, "cut2d" },
        { Exporter::Mode3D, "camera3d" }, { Exporter::ModeProjectionMapping, "camera3d" } };
    for (const auto& m : modes) {
        // The casts give the list a single element type, since the enumerators and the plain 0
        // differ.
        for (int switches : { int(All), int(Warping), int(Frustum), int(Shading), int(BlackLevel), 0 }) {
            SCOPED_TRACE(testing::Message() << "mode " << m.mode << ", switches " << switches);
            clearFolder();
            calls.clear();
            EXPECT_TRUE(exporter(m.mode, switches)->run(&project));
            EXPECT_EQ(files(), expectedFiles(switches));
            QStringList expectedCalls;
            // The expected log has all blend images first and the black level images after them,
            // each in projector order and at the projector's own resolution.
            if (switches & Shading)
                for (int n : { big, small, tiny }) {
                    const ProjectorData r = project.getProjectorDataByNum(n);
                    expectedCalls
                        << QStringLiteral("%1 %2 %3x%4 255").arg(m.blend).arg(n).arg(r.res_x).arg(r.res_y);
                }
            if (switches & BlackLevel)
                for (int n : { big, small, tiny }) {
                    const ProjectorData r = project.getProjectorDataByNum(n);
                    expectedCalls << QStringLiteral("black %1 %2x%3 1 1").arg(n).arg(r.res_x).arg(r.res_y);
                }
            EXPECT_EQ(calls, expectedCalls);
        }
    }

    // Without projectors only an empty frustum text.
    clearFolder();
    // Done last, because it empties the project for the rest of the test.
    project.projectors.clear();
    EXPECT_TRUE(exporter(Exporter::Mode2D)->run(&project));
    EXPECT_EQ(files(), QStringList { "frustum_values.txt" });
    EXPECT_TRUE(read("frustum_values.txt").isEmpty());
}

// Compares each written vertex with the warp evaluated directly, then loads one mesh with Assimp
// to check its triangles.
TEST_F(VentuzTest, MeshesCarryTheKnownWarps)
{
    // A mesh sampled from the wrong chain shows.
    const std::map<int, int> cameraOf = separateWarpChains(project, { big, small, tiny }, forwards, inverses);

    // 2D over the whole content: the image-to-projector function at the grid; 3D the camera's.
    for (int mode : { int(Exporter::Mode2D), int(Exporter::Mode3D) }) {
        SCOPED_TRACE(mode);
        // A cutting that covers the whole content leaves the grid coordinates unscaled, so they
        // can be passed straight to the warp.
        for (int n : { big, small, tiny })
            setCutting(n, 0.5, 0.5, 0.0, 1.0, 1.0);
        clearFolder();
        ASSERT_TRUE(exporter(mode, Warping)->run(&project));
        for (int n : { big, small, tiny }) {
            const std::vector<double> v = vertices(n);
            ASSERT_EQ(v.size(), 3u * 30 * 20) << n;
            // In 2D the warp is looked up by the projector's number, in 3D by the camera that the
            // map assigns to it.
            const MatrixWarp& warp = *inverses.at(mode == Exporter::Mode2D ? n : cameraOf.at(n));
            for (int r = 0; r < 20; ++r)
                for (int c = 0; c < 30; ++c) {
                    // 30 columns have 29 gaps, so dividing by 29 and 19 makes the grid reach both
                    // edges, from 0 to exactly 1.
                    const Avec2<double> p = warp.perform_ptn(Avec2<double>(c / 29.0, r / 19.0));
                    // Vertices are stored row by row with three numbers each: column 2 of row 1
                    // starts at 3 x (30 + 2) = 96.
                    const size_t k = size_t(3 * (r * 30 + c));
                    // The mesh is centred on the origin with y pointing up, so the image corner
                    // (0, 0) lands at (-0.5, 0.5) and (1, 1) at (0.5, -0.5).
                    EXPECT_NEAR(v[k], p.x - 0.5, 5e-6) << n << " " << c << " " << r;
                    EXPECT_NEAR(v[k + 1], 0.5 - p.y, 5e-6) << n << " " << c << " " << r;
                    EXPECT_EQ(v[k + 2], 0.0);
                }
        }

        // The importer owns the scene it returns, so it has to outlive every use of the mesh.
        Assimp::Importer importer;
        const aiScene* scene
            = importer.ReadFile(file(QStringLiteral("ShapingData_%1.dae").arg(big)).toStdString(),
                aiProcess_JoinIdenticalVertices);
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        const aiMesh* mesh = scene->mMeshes[0];
        // 30 x 20 = 600 grid points once shared corners are joined, and 29 x 19 cells of two
        // triangles give the 1102 faces.
        EXPECT_EQ(mesh->mNumVertices, 600u);
        ASSERT_EQ(mesh->mNumFaces, 1102u);
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiVector3D a = mesh->mVertices[mesh->mFaces[f].mIndices[0]];
            const aiVector3D b = mesh->mVertices[mesh->mFaces[f].mIndices[1]];
            const aiVector3D c = mesh->mVertices[mesh->mFaces[f].mIndices[2]];
            // Twice the signed area of the triangle; a positive value means counter-clockwise
            // order. For (0,0), (1,0), (0,1) it is 1 x 1 - 0 x 0 = 1.
            EXPECT_GT((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0.0f) << f;
        }
    }
}

// Takes the warp or the grid away from one projector and expects a failed run that still writes
// the other meshes and the frustum text.
TEST_F(VentuzTest, ProjectorsWithoutWarpOrGridLoseTheirMeshOnly)
{
    const struct
    {
        int mode;
        bool dropWarp; // otherwise a 0 x 0 grid
    } cases[] = { { Exporter::Mode2D, true }, { Exporter::Mode3D, true }, { Exporter::ModeNone, true },
        { Exporter::Mode2D, false }, { Exporter::Mode3D, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.dropWarp ? ", no warp" : ", 0 x 0"));
        installWarps();
        // Sets every grid anew in each case, so a 0 x 0 grid can't leak into the next one. Only
        // the small projector in the cases that keep the warp gets zeros.
        for (ProjectorData& r : project.projectors) {
            r.dim_x = r.num == small && !c.dropWarp ? 0 : 30;
            r.dim_y = r.num == small && !c.dropWarp ? 0 : 20;
        }
        if (c.dropWarp)
            dropWarps(small);
        clearFolder();
        MessageCatcher messages;
        EXPECT_FALSE(exporter(c.mode, Warping | Frustum)->run(&project));
        QStringList expected = expectedFiles(Warping | Frustum);
        expected.removeAll(QStringLiteral("ShapingData_%1.dae").arg(small));
        EXPECT_EQ(files(), expected);
        const QString name = QStringLiteral("ShapingData_%1.dae").arg(small);
        // Exactly one message names the missing mesh file.
        EXPECT_EQ(messages.count(name), 1);
        // The space after the number keeps projector 1, say, from matching a message about
        // projector 12.
        EXPECT_TRUE(messages.contains("sorel.exporters", QStringLiteral("Projector %1 ").arg(small)));
    }
}

TEST_F(VentuzTest, FailedFilesAreReportedAndTheRunGoesOn)
{
    // A folder in the frustum text's place: every other file is still written.
    ASSERT_TRUE(QDir(exportDir).mkdir("frustum_values.txt"));
    {
        // The block ends this catcher before the second one further down is created.
        MessageCatcher messages;
        EXPECT_FALSE(exporter(Exporter::Mode3D)->run(&project));
        QStringList expected = expectedFiles(All);
        expected.removeAll("frustum_values.txt");
        EXPECT_EQ(files(), expected);
        EXPECT_EQ(messages.count("frustum_values.txt"), 1);
    }
    // Frees the name again for the next run; rmdir succeeds on an empty folder only.
    ASSERT_TRUE(QDir(exportDir).rmdir("frustum_values.txt"));

    // A missing folder is not made; each file fails on its own.
    const QString absent = QDir(exportDir).filePath("absent");
    auto e = exporter(Exporter::Mode2D);
    e->setExportPath(absent);
    MessageCatcher messages;
    EXPECT_FALSE(e->run(&project));
    EXPECT_FALSE(QDir(absent).exists());
    for (int n : { big, small, tiny })
        EXPECT_EQ(messages.count(QStringLiteral("ShapingData_%1.dae").arg(n)), 1) << n;
    EXPECT_EQ(messages.count("frustum_values.txt"), 1);
}

// Two projectors are rotated, 10 and -5 degrees, so a question asked per projector would show as a
// second request.
TEST_F(VentuzTest, RotatedCuttingAsksOnceIn2DOnly)
{
    setCutting(big, 0.5, 0.5, 10.0, 0.5, 0.5);
    setCutting(small, 0.4, 0.5, -5.0, 0.5, 0.5);
    std::vector<UserPrompt::Request> asked;
    UserPrompt::Button answer = UserPrompt::Cancel;
    // Reads the answer by reference, so the later assignments change the reply of this same
    // handler.
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
        asked.push_back(r);
        return answer;
    });

    // Cancel: nothing written, false.
    EXPECT_FALSE(exporter(Exporter::Mode2D)->run(&project));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_EQ(asked[0].title, "Ventuz Exporter");
    EXPECT_EQ(asked[0].text,
        "Cutting rectangles must be unrotated for Ventuz Frustum export work properly.\n"
        "Use Extras->Layout Cutting Rectangles to fix this problem.\n"
        "Do you want continue export?");
    EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::Cancel);
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::Cancel);
    EXPECT_TRUE(files().isEmpty());
    // Also with every switch off the question comes first.
    EXPECT_FALSE(exporter(Exporter::Mode2D, 0)->run(&project));
    EXPECT_EQ(asked.size(), 2u);

    // Ok once exports both rotated projectors.
    asked.clear();
    answer = UserPrompt::Ok;
    EXPECT_TRUE(exporter(Exporter::Mode2D)->run(&project));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(files(), expectedFiles(All));

    // 3D and the factory's mode never ask.
    asked.clear();
    // Set back to Cancel, so an unexpected question would also make the run return false.
    answer = UserPrompt::Cancel;
    for (int mode : { int(Exporter::Mode3D), int(Exporter::ModeNone) })
        EXPECT_TRUE(exporter(mode)->run(&project)) << mode;
    EXPECT_TRUE(asked.empty());
}

TEST_F(VentuzTest, FrustumBlocksIn2DAnd3DWhateverTheLocale)
{
    // In 2D a size is the cutting's share x content / distance, and a centre is its offset from
    // the middle on the same scale. With the default 10 x 10 content seen from 10, the small
    // cutting gives width 0.2 and centre x (0.25 - 0.5) x 10 / 10 = -0.25; y is flipped, so 0.75
    // also gives -0.25.
    setCutting(big, 0.5, 0.5, 0.0, 0.5, 1.0);
    setCutting(small, 0.25, 0.75, 0.0, 0.2, 0.4);
    setCutting(tiny, 0.5, 0.5, 0.0, 1.0, 1.0);
    ViewData view = project.getViewData(big);
    // In the 3D text the position is divided by 1000 and y and z trade places: (1500, 200, -3000)
    // becomes (1.500, -3.000, 0.200). The heading changes sign, so 30 becomes a pan of -30; pitch
    // and roll keep theirs.
    view.x = 1500;
    view.y = 200;
    view.z = -3000;
    view.heading = 30;
    view.pitch = -10;
    view.roll = 5;
    // The four angles become tangents: width is tan 20 + tan 40 = 1.2030699 and centre x is (tan
    // 40 - tan 20) / 2 = 0.2375647. Height and centre y follow in the same way from 25 and 15.
    view.left = 20;
    view.right = 40;
    view.top = 25;
    view.bottom = 15;
    project.setViewData(big, view);
    installWarps();

    const auto header = [&](int n) {
        const ProjectorData r = project.getProjectorDataByNum(n);
        return QStringLiteral("%1 (%2:%3, %4x%5)\n---------------------------------\nCamera:\n\tPosition: \n")
            .arg(QString::fromStdString(r.name), QString::fromStdString(r.ip))
            .arg(r.port)
            .arg(r.res_x)
            .arg(r.res_y);
    };
    const QString tail = "\tDepth Range: \n\t\tnear: 1\n\t\tfar: 10000\n\n";
    const QString flat2d
        = "\t\tx: 0.000\n\t\ty: 0.000\n\t\tz: -10.000\n\tDirection: \n\t\tpan: 0.00\n\t\ttilt: "
          "0.00\n\t\troll: 0.00\n\nPerspective Projection:\n";
    const QString expected2d = header(big) + flat2d
        + "\tSize: \n\t\twidth: 0.5000000\n\t\theight: 1.0000000\n\tCenter: \n\t\tx: 0.0000000\n\t\ty: "
          "0.0000000\n"
        + tail + header(small) + flat2d
        + "\tSize: \n\t\twidth: 0.2000000\n\t\theight: 0.4000000\n\tCenter: \n\t\tx: -0.2500000\n\t\ty: "
          "-0.2500000\n"
        + tail + header(tiny) + flat2d
        + "\tSize: \n\t\twidth: 1.0000000\n\t\theight: 1.0000000\n\tCenter: \n\t\tx: 0.0000000\n\t\ty: "
          "0.0000000\n"
        + tail;
    // Only the first projector has a view set here, so the 3D text is compared by its beginning.
    const QString expected3dBig = header(big)
        + "\t\tx: 1.500\n\t\ty: -3.000\n\t\tz: 0.200\n\tDirection: \n\t\tpan: -30.00\n\t\ttilt: "
          "-10.00\n\t\troll: "
          "5.00\n\nPerspective Projection:\n\tSize: \n\t\twidth: 1.2030699\n\t\theight: 0.7342569\n\tCenter: "
          "\n\t\tx: 0.2375647\n\t\ty: 0.0991792\n"
        + tail;

    const auto run = [&](int mode) {
        // Without this a failed write could go unnoticed, with the previous run's text being read
        // again.
        clearFolder();
        EXPECT_TRUE(exporter(mode, Frustum)->run(&project));
        return QString::fromUtf8(read("frustum_values.txt"));
    };
    EXPECT_EQ(run(Exporter::Mode2D), expected2d);
    EXPECT_TRUE(run(Exporter::Mode3D).startsWith(expected3dBig));

    // A content of 16 x 9 seen from 8: sizes and centres scale with it.
    {
        // For the small cutting the width is 0.2 x 16 / 8 = 0.4 and the height 0.4 x 9 / 8 = 0.45;
        // the centre moves to -0.25 x 16 / 8 = -0.5 and -0.25 x 9 / 8 = -0.28125.
        auto e = exporter(Exporter::Mode2D, Frustum);
        e->setContentWidth(16);
        e->setContentHeight(9);
        e->setCameraDistance(8);
        clearFolder();
        ASSERT_TRUE(e->run(&project));
        const QString text = QString::fromUtf8(read("frustum_values.txt"));
        EXPECT_TRUE(text.contains("\t\tz: -8.000\n")) << text.toStdString();
        EXPECT_TRUE(text.contains(
            "\t\twidth: 0.4000000\n\t\theight: 0.4500000\n\tCenter: \n\t\tx: -0.5000000\n\t\ty: "
            "-0.2812500\n"))
            << text.toStdString();
    }

    // A German locale changes no separator: C's, C++'s and Qt's all write a decimal comma meanwhile.
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // Asserted before anything else is switched: a failed setlocale changes nothing, so leaving
    // the test here needs no restoring.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    const std::locale previousStd = std::locale::global(std::locale("de_DE.UTF-8"));
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The three probes prove that each locale really took effect; without them the export could
    // match merely because nothing had changed.
    char cProbe[8];
    std::snprintf(cProbe, sizeof cProbe, "%.1f", 0.5);
    std::ostringstream stdProbe;
    stdProbe << 0.5;
    const QString qtProbe = QLocale().toString(0.5, 'f', 1);
    const QString german2d = run(Exporter::Mode2D);
    const QString german3d = run(Exporter::Mode3D);
    // All three are restored before the checks. setlocale comes last because std::locale::global
    // with a named locale also sets the C locale.
    QLocale::setDefault(previous);
    std::locale::global(previousStd);
    std::setlocale(LC_ALL, cLocale.c_str());
    EXPECT_STREQ(cProbe, "0,5");
    EXPECT_EQ(stdProbe.str(), "0,5");
    EXPECT_EQ(qtProbe, "0,5");
    EXPECT_EQ(german2d, expected2d);
    EXPECT_TRUE(german3d.startsWith(expected3dBig));
}

} // namespace
