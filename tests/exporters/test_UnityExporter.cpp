#include "exporters/imagegenerators/UnityExporter.h"

#include "core/database/ViewData.h"
#include "core/geometry/CMesh.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/ExporterFactory.h"
#include "exporters/general/GenericAdvanced3dExporter.h"
#include "exporters/imagegenerators/widgets/UnityEditor.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using amath::Avec2;
using amath::Avec3;

namespace {

// The export project with recorded flat masks, the 2D generator among them.
class UnityTest : public OrvantaTest
{
protected:
    // Base fixture first here and last in TearDown, so the overrides live only inside its
    // lifetime. All three projectors get the same cutting rectangle: centre (0.5, 0.5), no
    // rotation, 0.5 wide and 0.25 high. The 2D warp map test computes with these numbers, so
    // change both together.
    void SetUp() override
    {
        OrvantaTest::SetUp();
        BlendGenerators twoD;
        // Records the call under the name that the 2D row of kModes expects, with the flags
        // exactly as passed. cv::Mat takes rows first, hence height before width.
        twoD.projector2d = [this](SorelProject&, int n, int width, int height, int flags) {
            masks->calls.push_back({ QStringLiteral("projector2d"), n, flags });
            return cv::Mat(height, width, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
        };
        // Held as a member, because a local scope would end with SetUp and the test body would run
        // without the recorded 2D generator.
        scope2d = std::make_unique<BlendGenerators::Scope>(twoD);
        for (int n : { big, small, tiny })
            setCutting(n, 0.5, 0.5, 0.0, 0.5, 0.25);
        // A box no case expects fails the test instead of waiting for a click.
        prompts = std::make_unique<UserPrompt::ScopedHandler>([this](const UserPrompt::Request& request) {
            // The request is stored before it is answered, so a test can check how many boxes came
            // and their title, icon and text.
            asked.push_back(request);
            return UserPrompt::Ok;
        });
    }
    void TearDown() override
    {
        // Reverse order of SetUp. Both handlers capture this and write to members, so they go
        // while the fixture is still whole.
        prompts.reset();
        scope2d.reset();
        OrvantaTest::TearDown();
    }

    // Measured pairs on the plane y = 2000 for the full meshes.
    void measure(int num)
    {
        // The lattice follows the projector's own resolution. Pixel (600, 800) lands on (0, 2000,
        // 0): 600 * 0.5 - 300 = 0 and 400 - 800 * 0.5 = 0. The constant y is what the shape mesh
        // check in WarpMapsAndTargetRectangles relies on.
        const ProjectorData record = project.getProjectorDataAt(num);
        storeMeasuredPairs(*project.database, num, pixelLattice(record.res_x, record.res_y, 6, 5),
            [](double x, double y) { return Avec3<double>(x * 0.5 - 300, 2000, 400 - y * 0.5); });
    }

    // The number 35 is the id that the settings and factory tests expect in numericId. The path is
    // set here because a new exporter points at the project's "export" folder; a caller may still
    // set another one before run().
    std::unique_ptr<UnityExporter> exporter(int mode)
    {
        auto e = std::make_unique<UnityExporter>(35, nullptr, &project, mode);
        e->setExportPath(exportDir);
        return e;
    }

    void clearFolder()
    {
        // The folder is made again at once, because outside projection mapping a run does not
        // create it and every file would fail. Calls and prompts are emptied too, so later
        // comparisons see one run only.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        masks->calls.clear();
        asked.clear();
    }

    // Null before SetUp and again after TearDown has reset it.
    std::unique_ptr<BlendGenerators::Scope> scope2d;
    std::unique_ptr<UserPrompt::ScopedHandler> prompts;
    // Boxes in the order they were asked since the last clearFolder().
    std::vector<UserPrompt::Request> asked;
};

// config.xml as xml.etree reads it: the header elements, then per channel its attributes in order.
const char* const kConfigDump = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag, ' '.join(e.tag + '=' + (e.text or '') for e in root if e.tag != 'channel'))
for ch in root.findall('channel'):
    print(' '.join(k + '=' + v for k, v in ch.attrib.items()))
)";

// Entry 0 is the header line and entry 1 + k the channel at list position k. Splitting empty
// output still gives one entry, so callers check the size before they index further.
QStringList configDump(const QString& path)
{
    // Starts at -1, so a script whose exit code is never set does not pass for a success.
    int code = -1;
    QString errors;
    const QString out = runPython(QString::fromLatin1(kConfigDump), { path }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out.trimmed().split('\n');
}

// The names config.xml gives that the folder lacks.
QString missingNamed(const QString& folder)
{
    int code = -1;
    QString errors;
    // Each channel attribute except id, display and viewport counts as a file name, so a new
    // attribute that is not a file must join that exclusion or its value is reported as missing.
    // Only the top level of the folder is listed. The result is a printed Python list: "[]" means
    // nothing is missing, and a script that fails before printing gives an empty string, which
    // does not match it either.
    const QString out = runPython(QStringLiteral(R"(
import os, sys, xml.etree.ElementTree as ET
folder = sys.argv[1]
named = set()
for ch in ET.parse(os.path.join(folder, 'config.xml')).getroot().findall('channel'):
    for k, v in ch.attrib.items():
        if k not in ('id', 'display', 'viewport'):
            named.add(v)
print(sorted(named - set(os.listdir(folder))))
)"),
        { folder }, &code, &errors);
    EXPECT_EQ(code, 0) << errors.toStdString();
    return out.trimmed();
}

// What a run in one mode should leave. The geometry patterns hold only what the mode itself
// brings; config.xml and the images that depend on the shading and black level switches are added
// by the test.
struct ModeCase
{
    const char* name;
    int mode;
    // Passed to setDynamicWarpingEnabled(). In 3D it adds the shape and target files to the usual
    // two.
    bool dynamic;
    QStringList geometry; // %1 the projector number
    // Compared literally with the names the recorders store, as is the black level name below.
    QString blendGenerator;
    QString blackGenerator;
    QStringList meshes; // in the folder and in "assets"
};

// ConfigByMode addresses these rows by index 0 to 4, so inserting or reordering rows shifts its
// expectations; add new ones at the end.
const ModeCase kModes[] = {
    { "2D", Exporter::Mode2D, false, { "warpmap_%1.csv", "cutting_%1.csv" }, "projector2d", "blackLevel",
        {} },
    { "3D", Exporter::Mode3D, false, { "warpmap_%1.csv", "frustum_%1.csv" }, "projector3d", "blackLevel",
        {} },
    { "3D with a stored dynamic warping", Exporter::Mode3D, true,
        { "warpmap_%1.csv", "frustum_%1.csv", "shape_%1.obj", "target_%1.csv" }, "projector3d", "blackLevel",
        {} },
    { "projection mapping", Exporter::ModeProjectionMapping, false, { "warpmap_%1.csv", "frustum_%1.csv" },
        "projectorPM", "blackLevelPM", { "mapping_0.obj" } },
    { "fourth mode", Exporter::ModeReserved, true, { "shape_%1.obj", "target_%1.csv" }, "projector3d",
        "blackLevel", {} },
};

TEST_F(UnityTest, FileSetsByModeAndSwitches)
{
    // The rows with dynamic warping need a full mesh for every projector, which is built from
    // measured pairs. Without them the shape files would be skipped and run() would return false.
    for (int n : { big, small, tiny })
        measure(n);
    // Five modes with two switches each make 20 runs.
    for (const ModeCase& m : kModes)
        for (const bool shading : { true, false })
            for (const bool black : { true, false }) {
                SCOPED_TRACE(testing::Message()
                    << m.name << (shading ? ", shading" : "") << (black ? ", black level" : ""));
                clearFolder();
                auto e = exporter(m.mode);
                e->setDynamicWarpingEnabled(m.dynamic);
                e->setShadingEnabled(shading);
                e->setBlackLevelAdjust(black);
                MessageCatcher messages;
                EXPECT_TRUE(e->run(&project)) << messages.messages().join('\n').toStdString();
                EXPECT_TRUE(asked.empty());

                // With both switches on, 2D gives four patterns for three projectors plus
                // config.xml, 13 files; projection mapping has one more for its mesh. The list is
                // sorted after filling, because files() is compared in name order.
                QStringList expected { "config.xml" };
                QStringList patterns = m.geometry;
                if (shading)
                    patterns << "blending_%1.png";
                if (black)
                    patterns << "blackLevelAdjust_%1.png";
                for (int n : { big, small, tiny })
                    for (const QString& pattern : patterns)
                        expected << pattern.arg(n);
                expected << m.meshes;
                expected.sort();
                EXPECT_EQ(files(), expected);
                // In modes without meshes there is no "assets" folder. QDir then returns an empty
                // list, which equals the empty meshes of the row.
                EXPECT_EQ(QDir(file("assets")).entryList(QDir::Files, QDir::Name), m.meshes);
                // The reverse is not checked here: a file may lie in the folder without config.xml
                // naming it.
                EXPECT_EQ(missingNamed(exportDir), "[]");

                // The vectors are compared in order, so the exporter must finish the blending
                // masks of all projectors before the first black level mask. With a switch off,
                // its generator must not be called at all.
                std::vector<OrvantaMasks::Call> calls;
                if (shading)
                    for (int n : { big, small, tiny })
                        calls.push_back({ m.blendGenerator, n, 0xFFFF });
                if (black)
                    for (int n : { big, small, tiny })
                        calls.push_back({ m.blackGenerator, n, -1 });
                EXPECT_EQ(masks->calls, calls);
            }
}

// The index by mode: its type, and what a channel names (its projector number, its list position).
TEST_F(UnityTest, ConfigByMode)
{
    for (int n : { big, small, tiny })
        measure(n);
    // The header is expected to carry the project's gamma, so this value and the one in the string
    // below belong together.
    project.setGamma(1.8);
    const QString header = "ovCorrection type=%1 gamma=1.8 offset=0,0,0 loglevel=0";
    const struct
    {
        // A row of kModes, not a value of the Exporter mode enumeration.
        int modeIndex;
        // 2 goes with a cutting file, 0 with a frustum and 1 with shape and target. Row 2 shows
        // that dynamic warping in 3D switches the channel to shape and target, although warp map
        // and frustum are written as well. The projection mapping row has no blacklevel attribute,
        // although such a run writes the images.
        int type;
        QString channel; // of projector "small" at list position 1
    } cases[] = {
        { 0, 2,
            "id=1 blending=blending_1.png blacklevel=blackLevelAdjust_1.png cutting=cutting_1.csv "
            "warpmap=warpmap_1.csv display=1 viewport=0,0,1,1" },
        { 1, 0,
            "id=1 blending=blending_1.png blacklevel=blackLevelAdjust_1.png frustum=frustum_1.csv "
            "warpmap=warpmap_1.csv display=1 viewport=0,0,1,1" },
        { 2, 1,
            "id=1 blending=blending_1.png blacklevel=blackLevelAdjust_1.png shape=shape_1.obj "
            "target=target_1.csv display=1 viewport=0,0,1,1" },
        { 3, 0,
            "id=1 blending=blending_1.png frustum=frustum_1.csv warpmap=warpmap_1.csv display=1 "
            "viewport=0,0,1,1" },
        { 4, 1,
            "id=1 blending=blending_1.png blacklevel=blackLevelAdjust_1.png shape=shape_1.obj "
            "target=target_1.csv display=1 viewport=0,0,1,1" },
    };
    // The strings above spell out 1 both as projector number and as list position, so they hold
    // only while "small" has that number.
    ASSERT_EQ(small, 1);
    for (const auto& c : cases) {
        const ModeCase& m = kModes[c.modeIndex];
        SCOPED_TRACE(m.name);
        clearFolder();
        auto e = exporter(m.mode);
        e->setDynamicWarpingEnabled(m.dynamic);
        ASSERT_TRUE(e->run(&project));
        const QStringList dump = configDump(file("config.xml"));
        // One header line and three channels. dump[2] is therefore the second channel, the one at
        // list position 1.
        ASSERT_EQ(dump.size(), 4);
        EXPECT_EQ(dump[0], header.arg(c.type));
        EXPECT_EQ(dump[2], c.channel);
        // Checked on the raw bytes, since xml.etree drops XML comments when parsing.
        EXPECT_TRUE(read("config.xml")
                        .contains("\t<loglevel>0</loglevel> <!-- set loglevel to 1 to show unity display and "
                                  "channel id -->\n"));
    }
}

// In Unity's axes and metres: assets/mapping_k.obj is (-x, z, y) / 1000 of the project-coordinate
// mapping_k.obj, its normals (-nx, nz, ny), its texture coordinates (u, 1 - v); the project file is
// the screen through its placement, normals through the placement's rotation.
TEST_F(UnityTest, ScreenMeshesInUnityAxesAndMetres)
{
    // The list holds raw pointers, so clear() alone would leak the mappings. Emptying it also
    // makes the two screens below numbers 0 and 1.
    for (Mapping* m : project.mappings)
        delete m;
    project.mappings.clear();
    // The first placement combines heading with pitch and only shifts the texture; the second
    // combines heading with bank and also scales and turns the texture, so a wrong order of the
    // texture steps shows up.
    const struct
    {
        Avec3<double> position;
        double heading, pitch, bank;
        Avec2<double> uvPosition, uvScale;
        double uvRotation;
    } placements[] = {
        { { 100, -2500, 300 }, 30.0, 10.0, 0.0, { 0.25, 0.0 }, { 1.0, 1.0 }, 0.0 },
        { { -1000, 400, -40 }, -75.0, 0.0, 5.0, { 0.1, 0.2 }, { 0.5, 2.0 }, 15.0 },
    };
    for (const auto& p : placements) {
        auto* screen = new Mapping(&project);
        screen->mappingType = Mapping::Orthographic;
        // The offset along the screen's own y axis, which the distance check below expects again
        // as 500.
        screen->plane.distance = 500;
        screen->plane.width = { -1000, 1000 };
        screen->plane.height = { -500, 500 };
        screen->culling = 0;
        screen->transform.setPos(p.position);
        screen->transform.setHeading(p.heading);
        screen->transform.setPitch(p.pitch);
        screen->transform.setBank(p.bank);
        screen->uvTransform.setPos(p.uvPosition);
        screen->uvTransform.setScale(p.uvScale);
        screen->uvTransform.setRot(p.uvRotation);
        project.mappings.push_back(screen);
    }
    ASSERT_TRUE(exporter(Exporter::ModeProjectionMapping)->run(&project));

    for (size_t k = 0; k < project.mappings.size(); ++k) {
        SCOPED_TRACE(k);
        Mapping& mapping = *project.mappings[k];
        // The reference mesh in the screen's own coordinates, with placement and texture transform
        // not yet applied; the loop applies M and T itself. The comparison needs the same
        // tessellation as the exported file, which the count checks below confirm first.
        const math::CMesh local = mapping.getAsMesh(1.0, 100.0, 511, false);
        ASSERT_FALSE(local.indices.empty());
        ASSERT_EQ(local.normals.size(), local.coords.size());
        const Eigen::Matrix4d M = mapping.transform.getMatrix();
        const Eigen::Matrix4d T = mapping.uvTransform.getMatrix();
        // The second column of the rotation is where the screen's y axis points after placement.
        // The 500 mm offset and the normals both lie along it.
        const Eigen::Vector3d axis = mapping.transform.getRotation().col(1);

        const QString name = QStringLiteral("mapping_%1.obj").arg(k);
        // An importer owns the scene it returns and frees it on its next ReadFile, so comparing
        // two files takes two importers that live as long as the pointers.
        Assimp::Importer projectReader, unityReader;
        const aiScene* ours = projectReader.ReadFile(file(name).toStdString(), 0);
        const aiScene* unity = unityReader.ReadFile(file("assets/" + name).toStdString(), 0);
        ASSERT_TRUE(ours) << projectReader.GetErrorString();
        ASSERT_TRUE(unity) << unityReader.GetErrorString();
        ASSERT_EQ(ours->mNumMeshes, 1u);
        ASSERT_EQ(unity->mNumMeshes, 1u);
        const aiMesh& a = *ours->mMeshes[0];
        const aiMesh& b = *unity->mMeshes[0];
        // Without post-processing the importer gives one vertex per face corner, in face order.
        ASSERT_EQ(a.mNumVertices, local.indices.size());
        ASSERT_EQ(b.mNumVertices, a.mNumVertices);
        ASSERT_EQ(b.mNumFaces, local.indices.size() / 3);
        ASSERT_TRUE(a.HasNormals() && b.HasNormals());
        ASSERT_TRUE(a.HasTextureCoords(0) && b.HasTextureCoords(0));

        for (unsigned i = 0; i < a.mNumVertices; ++i) {
            // Corner i of the file is corner i of the index list, which leads back to the shared
            // vertex in the reference mesh.
            const size_t v = size_t(local.indices[i]);
            // The fourth component 1 lets the placement's position act on the point. The normal
            // below takes only the 3 x 3 part, so the position cannot shift it.
            const Eigen::Vector4d p
                = M * Eigen::Vector4d(local.coords[v].x, local.coords[v].y, local.coords[v].z, 1.0);
            const Eigen::Vector3d n = M.topLeftCorner<3, 3>()
                * Eigen::Vector3d(local.normals[v].x, local.normals[v].y, local.normals[v].z);
            const Eigen::Vector4d uv = T * Eigen::Vector4d(local.uvs[v].x, local.uvs[v].y, 0.0, 1.0);
            const aiVector3D &pa = a.mVertices[i], &na = a.mNormals[i], &ta = a.mTextureCoords[0][i];
            const aiVector3D &pb = b.mVertices[i], &nb = b.mNormals[i], &tb = b.mTextureCoords[0][i];
            // The project file: the placed screen, 500 mm along the placement's y axis.
            ASSERT_NEAR(pa.x, p.x(), 0.02) << i;
            ASSERT_NEAR(pa.y, p.y(), 0.02) << i;
            ASSERT_NEAR(pa.z, p.z(), 0.02) << i;
            // Measures along the axis from the placement's position, without the reference mesh,
            // so an error that getAsMesh() and the exported file had in common would still be
            // noticed.
            ASSERT_NEAR(
                (Eigen::Vector3d(pa.x, pa.y, pa.z) - M.topRightCorner<3, 1>()).dot(axis), 500.0, 0.02);
            ASSERT_NEAR(na.x, n.x(), 1e-5) << i;
            ASSERT_NEAR(na.y, n.y(), 1e-5) << i;
            ASSERT_NEAR(na.z, n.z(), 1e-5) << i;
            // The absolute value accepts a normal on either side of the screen; the three checks
            // above already fix the sign.
            ASSERT_NEAR(std::abs(Eigen::Vector3d(na.x, na.y, na.z).dot(axis)), 1.0, 1e-5) << i;
            ASSERT_NEAR(ta.x, uv.x(), 1e-5) << i;
            ASSERT_NEAR(ta.y, uv.y(), 1e-5) << i;
            // Unity's copy.
            ASSERT_NEAR(pb.x, -pa.x / 1000.0, 1e-5) << i;
            // A project point (1000, 2000, 500) in millimetres becomes (-1, 0.5, 2) in metres.
            // Negating x and swapping y and z together form a rotation, not a mirror image, so
            // both files can keep the same corner order, as this comparison by index requires. The
            // tolerance of 1e-5 m is 0.01 mm.
            ASSERT_NEAR(pb.y, pa.z / 1000.0, 1e-5) << i;
            ASSERT_NEAR(pb.z, pa.y / 1000.0, 1e-5) << i;
            ASSERT_NEAR(nb.x, -na.x, 1e-5) << i;
            ASSERT_NEAR(nb.y, na.z, 1e-5) << i;
            ASSERT_NEAR(nb.z, na.y, 1e-5) << i;
            ASSERT_NEAR(tb.x, ta.x, 1e-5) << i;
            // Flips the texture vertically: 0.25 becomes 0.75.
            ASSERT_NEAR(tb.y, 1.0 - ta.y, 1e-5) << i;
        }
    }
    // Numbered by mapping, not by projector.
    EXPECT_EQ(QDir(file("assets")).entryList(QDir::Files, QDir::Name),
        (QStringList { "mapping_0.obj", "mapping_1.obj" }));
}

// The sampled files of the geometry step: a warp map of the projector's own function (3D) or of
// its function inside the cutting rectangle (2D), and the fourth mode's target rectangle.
TEST_F(UnityTest, WarpMapsAndTargetRectangles)
{
    // No measured pairs are needed up to here, since these warp maps are sampled from the
    // projectors' warp functions.
    for (const int mode : { int(Exporter::Mode2D), int(Exporter::Mode3D) }) {
        SCOPED_TRACE(mode);
        clearFolder();
        ASSERT_TRUE(exporter(mode)->run(&project));
        const QList<QByteArray> lines = read(QStringLiteral("warpmap_%1.csv").arg(small)).split('\n');
        // A header and 600 samples. More lines are allowed because a final line break leaves an
        // empty entry after the split.
        ASSERT_GE(lines.size(), 1 + 30 * 20);
        EXPECT_EQ(lines[0], "x;y;u;v;column;row");
        for (int i = 1; i <= 30 * 20; ++i) {
            const QList<QByteArray> f = lines[i].split(';');
            ASSERT_EQ(f.size(), 6);
            const Avec2<double> at((i - 1) % 30 / 29.0, (i - 1) / 30 / 19.0);
            Avec2<double> uv = forward(small).perform_ptn(at);
            // Makes the coordinates relative to the cutting rectangle, whose edges become 0 and 1:
            // u = 0.75 gives 0.25 / 0.5 + 0.5 = 1, and v = 0.375 gives -0.125 / 0.25 + 0.5 = 0.
            if (mode == Exporter::Mode2D) // the rectangle: centre (0.5, 0.5), 0.5 x 0.25
                uv = Avec2<double>((uv.x - 0.5) / 0.5 + 0.5, (uv.y - 0.5) / 0.25 + 0.5);
            EXPECT_NEAR(f[0].toDouble(), at.x, 5e-5);
            EXPECT_NEAR(f[1].toDouble(), at.y, 5e-5);
            EXPECT_NEAR(f[2].toDouble(), uv.x, 5e-5);
            EXPECT_NEAR(f[3].toDouble(), uv.y, 5e-5);
        }
    }

    for (int n : { big, small, tiny })
        measure(n);
    ViewData view;
    view.x = 100;
    view.y = -200;
    view.z = 50;
    view.heading = 20;
    view.pitch = -5;
    view.roll = 2;
    view.left = 30;
    view.right = 40;
    view.top = 20;
    view.bottom = 25;
    // Differs on purpose from the 2500 set on the exporter below: the expected sizes use 2500, so
    // a distance set there takes precedence over the view's target plane.
    view.targetPlane = 4000;
    project.setViewData(tiny, view);
    clearFolder();
    auto e = exporter(Exporter::ModeReserved);
    e->setDistance(2500);
    e->setOverscan(1.2);
    ASSERT_TRUE(e->run(&project));
    // The four opening angles are in degrees and measured from the view axis, so the rectangle's
    // width is distance * (tan left + tan right). With overscan, 1.2 * 2500 = 3000, which gives
    // about 4249 wide and 2491 high.
    const double tl = std::tan(view.left * M_PI / 180), tr = std::tan(view.right * M_PI / 180);
    const double tb = std::tan(view.bottom * M_PI / 180), tt = std::tan(view.top * M_PI / 180);
    const QByteArray target = read(QStringLiteral("target_%1.csv").arg(tiny));
    // No final line break, so the split below gives exactly two rows, the header and the values.
    EXPECT_FALSE(target.endsWith('\n'));
    const QList<QByteArray> rows = target.split('\n');
    ASSERT_EQ(rows.size(), 2);
    const QList<QByteArray> values = rows[1].split(';');
    ASSERT_EQ(values.size(), 27);
    EXPECT_NEAR(values[10].toDouble(), 1.2 * 2500 * (tr + tl), 1e-4);
    EXPECT_NEAR(values[11].toDouble(), 1.2 * 2500 * (tt + tb), 1e-4);
    // Heading, pitch and roll pass through unchanged and are compared as text, which also fixes
    // the four decimals.
    EXPECT_EQ(values[3], "20.0000");
    EXPECT_EQ(values[4], "-5.0000");
    EXPECT_EQ(values[5], "2.0000");
    // The shape mesh in project coordinates: every vertex on the measured plane y = 2000.
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(file(QStringLiteral("shape_%1.obj").arg(big)).toStdString(), 0);
    ASSERT_TRUE(scene) << importer.GetErrorString();
    const aiMesh& mesh = *scene->mMeshes[0];
    // A grid of 30 x 20 points has 29 * 19 = 551 cells of two triangles each, 1102 faces.
    EXPECT_EQ(mesh.mNumFaces, 2u * 29 * 19);
    for (unsigned i = 0; i < mesh.mNumVertices; ++i)
        ASSERT_NEAR(mesh.mVertices[i].y, 2000.0, 0.01);
}

// A projector without warp function, mapping data or full mesh gets none of that step's files: one
// warning naming the file, false, config.xml does not name it; the others get theirs. The cases run
// in order: the measured pairs stay in the database.
TEST_F(UnityTest, ProjectorsWithoutTheirDataAreSkippedAndReported)
{
    struct Case
    {
        const char* name;
        int mode;
        bool dynamic;
        // Runs after installWarps() and just before the export. Some of these steps take data
        // away, others add measured pairs so that only the intended projector still lacks them.
        std::function<void()> spoil;
        QString lost; // %1 the victim's number
        int victim;
        QString kept; // another channel file of the victim, written all the same
        // False where a second projector lacks its data too: in the first dynamic case only "big"
        // has been measured, so "small" gets no shape file either.
        bool othersWritten;
    };
    // The three dynamic cases build on each other: first "big" has pairs, then "big" and "tiny",
    // then all three. In the last one the pairs are complete and a zero dim_x makes the mesh of
    // "tiny" empty instead. Moving a case changes which projector lacks data.
    const Case cases[] = {
        { "2D without mapping data", Exporter::Mode2D, false, [this] { dropWarps(small); }, "warpmap_%1.csv",
            small, "blending_%1.png", true },
        { "3D without warp function", Exporter::Mode3D, false, [this] { dropWarps(tiny); }, "warpmap_%1.csv",
            tiny, "frustum_%1.csv", true },
        { "PM without warp function", Exporter::ModeProjectionMapping, false, [this] { dropWarps(big); },
            "warpmap_%1.csv", big, "frustum_%1.csv", true },
        { "3D, dynamic warping, without measured pairs", Exporter::Mode3D, true, [this] { measure(big); },
            "shape_%1.obj", tiny, "warpmap_%1.csv", false },
        { "fourth mode without measured pairs", Exporter::ModeReserved, true, [this] { measure(tiny); },
            "shape_%1.obj", small, "target_%1.csv", true },
        { "fourth mode with an empty full mesh", Exporter::ModeReserved, true,
            [this] {
                measure(small);
                for (ProjectorData& record : project.projectors)
                    if (record.num == tiny)
                        record.dim_x = 0;
            },
            "shape_%1.obj", tiny, "target_%1.csv", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder();
        // Brings back the warp functions that an earlier case dropped, so each case starts with a
        // full set.
        installWarps();
        c.spoil();
        const QString lost = c.lost.arg(c.victim);
        auto e = exporter(c.mode);
        e->setDynamicWarpingEnabled(c.dynamic);
        MessageCatcher messages;
        // One skipped file is enough for false, even though the run carries on and writes the
        // rest.
        EXPECT_FALSE(e->run(&project));
        // Exactly one message may name the file: a second report, for instance while config.xml is
        // written, would fail here.
        EXPECT_EQ(messages.count(lost), 1) << messages.messages().join('\n').toStdString();
        EXPECT_TRUE(messages.contains("sorel.exporters", lost));
        EXPECT_FALSE(QFileInfo::exists(file(lost)));
        EXPECT_TRUE(QFileInfo(file(c.kept.arg(c.victim))).isFile());
        const QByteArray config = read("config.xml");
        EXPECT_FALSE(config.contains(lost.toUtf8())) << config.toStdString();
        EXPECT_EQ(missingNamed(exportDir), "[]");
        if (c.othersWritten)
            for (int n : { big, small, tiny })
                if (n != c.victim) {
                    EXPECT_TRUE(QFileInfo(file(c.lost.arg(n))).isFile()) << n;
                    EXPECT_TRUE(config.contains(c.lost.arg(n).toUtf8())) << n;
                }
    }
}

// A refused cutting transform: one box titled "Unity Export", no cutting file, the rest written, the
// log says why, and config.xml names no file the run did not write. Other transforms transform
// without a question.
TEST_F(UnityTest, RotatedCuttingWithNonUniformScaleIsRefusedOnce)
{
    const struct
    {
        const char* name;
        bool enabled;
        Avec2<double> scale;
        double rotation;
        bool refused;
    } cases[] = {
        { "scale 1 x 2, one rectangle at 45 degrees", true, { 1, 2 }, 45.0, true },
        { "uniform scale 2", true, { 2, 2 }, 45.0, false },
        { "scale 1 x 2 at 90 degrees", true, { 1, 2 }, 90.0, false },
        { "disabled", false, { 1, 2 }, 45.0, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder();
        // Only "small" is turned; the other two keep the upright rectangle from SetUp. The single
        // rotated one is enough to withhold the cutting files of all three.
        setCutting(small, 0.5, 0.5, c.rotation, 0.5, 0.25);
        auto e = exporter(Exporter::Mode2D);
        e->setCuttingTransformEnabled(c.enabled);
        amath::Ctransform2D t;
        t.setScale(c.scale);
        e->setCuttingTransform(t);
        MessageCatcher messages;
        // A refusal does not count as a failed run, in contrast to missing projector data.
        EXPECT_TRUE(e->run(&project));
        EXPECT_EQ(messages.contains("sorel.exporters", "config.xml names none"), c.refused);
        // Must stop the test on a mismatch, because asked[0] is read next.
        ASSERT_EQ(asked.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_EQ(asked[0].title, "Unity Export");
            EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
            EXPECT_TRUE(asked[0].text.startsWith("Rotated cutting rectangles are used"));
        }
        for (int n : { big, small, tiny }) {
            EXPECT_EQ(QFileInfo(file(QStringLiteral("cutting_%1.csv").arg(n))).isFile(), !c.refused) << n;
            EXPECT_TRUE(QFileInfo(file(QStringLiteral("warpmap_%1.csv").arg(n))).isFile()) << n;
            EXPECT_TRUE(QFileInfo(file(QStringLiteral("blending_%1.png").arg(n))).isFile()) << n;
            EXPECT_EQ(
                read("config.xml").contains(QStringLiteral("cutting=\"cutting_%1.csv\"").arg(n).toUtf8()),
                !c.refused);
        }
        // Walks through all attributes of all elements and picks values that look like a bare file
        // name with a known extension. A value with commas, such as the viewport, does not match.
        QXmlStreamReader xml(read("config.xml"));
        int named = 0;
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement)
                for (const QXmlStreamAttribute& a : xml.attributes())
                    if (QRegularExpression(QStringLiteral("^[\\w.-]+\\.(csv|png|obj)$"))
                            .match(a.value())
                            .hasMatch()) {
                        ++named;
                        EXPECT_TRUE(QFileInfo(file(a.value().toString())).isFile())
                            << a.value().toString().toStdString();
                    }
        // The reader also reports its end after a parse error, so the loop would stop quietly on
        // broken XML without this check.
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        // Warp map and blending image for three projectors are six names even after a refusal. The
        // lower bound keeps the loop from passing because it matched nothing.
        EXPECT_GE(named, 6);
    }
}

// Only projection mapping creates folders ("assets" with a missing export folder); elsewhere every
// file fails on its own and the run says so.
TEST_F(UnityTest, OnlyProjectionMappingCreatesTheFolder)
{
    // Two missing levels, so the check on "not" below also catches a run that creates only the
    // parent.
    const QString folder = QDir(exportDir).filePath("not/yet");
    for (const int mode : { int(Exporter::Mode2D), int(Exporter::Mode3D), int(Exporter::ModeReserved) }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        e->setExportPath(folder);
        EXPECT_FALSE(e->run(&project));
        EXPECT_FALSE(QFileInfo::exists(QDir(exportDir).filePath("not")));
    }
    auto e = exporter(Exporter::ModeProjectionMapping);
    e->setExportPath(folder);
    MessageCatcher messages;
    EXPECT_FALSE(e->run(&project)); // the warp maps and frusta came before the folder
    const QDir written(folder);
    // Blending and black level images and config.xml come after the mesh step, which has created
    // the folder by then, so they succeed although the run as a whole returns false.
    QStringList expected { "config.xml", "mapping_0.obj" };
    for (int n : { big, small, tiny })
        expected << QStringLiteral("blending_%1.png").arg(n)
                 << QStringLiteral("blackLevelAdjust_%1.png").arg(n);
    expected.sort();
    EXPECT_EQ(written.entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(QDir(written.filePath("assets")).entryList(QDir::Files), QStringList { "mapping_0.obj" });
    EXPECT_EQ(messages.count(QStringLiteral("warpmap_%1.csv").arg(small)), 1);
    // config.xml leaves out what is not there.
    EXPECT_FALSE(read("not/yet/config.xml").contains("warpmap_"));
    EXPECT_FALSE(read("not/yet/config.xml").contains("frustum_"));
}

TEST_F(UnityTest, SettingsDefaultsAndRoundTrip)
{
    // Unlike exporter(), this sets no path, so the default folder can be checked.
    const auto made
        = [this](int mode) { return std::make_unique<UnityExporter>(35, nullptr, &project, mode); };
    // The four modes are single bits, and 1 + 2 + 4 + 8 is the 15 that supportedMappingModes()
    // returns below.
    for (const int mode : { 1, 2, 4, 8 }) {
        SCOPED_TRACE(mode);
        auto fresh = made(mode);
        EXPECT_EQ(fresh->numericId, 35);
        EXPECT_EQ(fresh->getExportPath(), QDir(projectFolder).filePath("export"));
        EXPECT_TRUE(fresh->isShadingEnabled());
        EXPECT_TRUE(fresh->isBlackLevelAdjustEnabled());
        EXPECT_FALSE(fresh->isCuttingTransformEnabled());
        EXPECT_EQ(fresh->getCuttingTransform().getScale(), Avec2<double>(1, 1));
        EXPECT_EQ(fresh->isDynamicWarpingEnabled(), mode == 8);
        EXPECT_EQ(fresh->getDistance(), 0.0);
        EXPECT_EQ(fresh->getOverscan(), 1.05);
        EXPECT_EQ(fresh->supportedMappingModes(), 15);
        EXPECT_EQ(fresh->getTypeName(), "Unity");
        EXPECT_EQ(fresh->getDisplayName(), "Unity");
        // The widget has no parent, so the caller owns it. Declared after the exporter, it is
        // destroyed before it.
        std::unique_ptr<QWidget> widget(fresh->getControlWidget());
        EXPECT_NE(qobject_cast<UnityEditor*>(widget.get()), nullptr);
        EXPECT_EQ(widget->parent(), nullptr);
    }

    // Values that differ from the defaults, so a key lost on the way shows up. Black level stays
    // at its default to prove that it is written all the same. The numbers are compared exactly
    // after reading, which means that the text form must keep their full precision, also for
    // 2500.4.
    auto a = made(Exporter::Mode2D);
    a->setExportPath("/some/where");
    a->setShadingEnabled(false);
    a->setCuttingTransformEnabled(true);
    amath::Ctransform2D t;
    t.setPos(0.25, -0.5);
    t.setPivot(0.5, 0.125);
    t.setScale(2.0, 0.75);
    t.setRot(33.5);
    a->setCuttingTransform(t);
    a->setDynamicWarpingEnabled(true);
    a->setDistance(2500.4);
    a->setOverscan(1.0625);
    qtXmlSettings settings;
    settings.CreateDocument("exporter", "1");
    a->writeToXML(settings);
    EXPECT_EQ(settings.getValue(QStringLiteral("exportShading"), QString()), "0");
    EXPECT_EQ(settings.getValue(QStringLiteral("blackLevelAdjust"), QString()), "1");
    EXPECT_EQ(settings.getValue(QStringLiteral("distance"), QString()), "2500.4");
    EXPECT_EQ(settings.getAttribute(QStringLiteral("cuttingTransform"), QStringLiteral("enabled"), -1), 1);
    auto b = made(Exporter::Mode2D);
    b->readFromXML(settings);
    EXPECT_EQ(b->getExportPath(), "/some/where");
    EXPECT_FALSE(b->isShadingEnabled());
    EXPECT_TRUE(b->isBlackLevelAdjustEnabled());
    EXPECT_TRUE(b->isCuttingTransformEnabled());
    const amath::Ctransform2D r = b->getCuttingTransform();
    EXPECT_EQ(r.getPos(), Avec2<double>(0.25, -0.5));
    EXPECT_EQ(r.getPivot(), Avec2<double>(0.5, 0.125));
    EXPECT_EQ(r.getScale(), Avec2<double>(2.0, 0.75));
    EXPECT_EQ(r.getRot(), 33.5);
    EXPECT_TRUE(b->isDynamicWarpingEnabled());
    EXPECT_EQ(b->getDistance(), 2500.4);
    EXPECT_EQ(b->getOverscan(), 1.0625);
    // Written twice: still one element, the same values.
    b->writeToXML(settings);
    EXPECT_EQ(settings.getNumTags(QStringLiteral("cuttingTransform")), 1);

    // Missing keys: the read defaults, an empty folder, dynamic warping by mode, the transform kept.
    qtXmlSettings empty;
    empty.CreateDocument("exporter", "1");
    // The settings are moved off their defaults before reading, since otherwise a reader that
    // ignores missing keys could not be told from one that resets them. The transform is the
    // exception: its rotation of 33.5 must survive, while its switch goes back to off.
    auto c = made(Exporter::ModeReserved);
    c->setShadingEnabled(false);
    c->setCuttingTransformEnabled(true);
    c->setCuttingTransform(t);
    c->setOverscan(1.5);
    c->readFromXML(empty);
    EXPECT_TRUE(c->getExportPath().isEmpty());
    EXPECT_TRUE(c->isShadingEnabled());
    EXPECT_FALSE(c->isCuttingTransformEnabled());
    EXPECT_EQ(c->getCuttingTransform().getRot(), 33.5);
    EXPECT_TRUE(c->isDynamicWarpingEnabled());
    EXPECT_EQ(c->getOverscan(), 1.05);
}

// Each setter emits once for a change and never for the stored value.
TEST_F(UnityTest, SettersEmitOncePerChange)
{
    auto e = exporter(Exporter::Mode2D);
    // Attached after exporter() has set the path, so that change is not counted.
    QSignalSpy changed(e.get(), &Exporter::settingsChanged);
    amath::Ctransform2D moved, pivoted, scaled, turned;
    moved.setPos(0.1, 0.0);
    pivoted.setPivot(0.0, 0.2);
    scaled.setScale(1.0, 1.5);
    turned.setRot(10.0);
    // Each value must differ from what the exporter holds when its row runs. The four transforms
    // follow one another on the same object and each replaces the whole transform: going from
    // "moved" to "pivoted" changes position and pivot at once but may emit only once.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        { "export path", [&] { e->setExportPath("/x"); } },
        { "shading", [&] { e->setShadingEnabled(false); } },
        { "black level", [&] { e->setBlackLevelAdjust(false); } },
        { "transform enabled", [&] { e->setCuttingTransformEnabled(true); } },
        { "position", [&] { e->setCuttingTransform(moved); } },
        { "pivot", [&] { e->setCuttingTransform(pivoted); } },
        { "scale", [&] { e->setCuttingTransform(scaled); } },
        { "rotation", [&] { e->setCuttingTransform(turned); } },
        { "dynamic warping", [&] { e->setDynamicWarpingEnabled(true); } },
        { "distance", [&] { e->setDistance(1200.0); } },
        { "overscan", [&] { e->setOverscan(1.2); } },
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        changed.clear();
        set();
        EXPECT_EQ(changed.count(), 1);
        set();
        EXPECT_EQ(changed.count(), 1);
    }
    // Only the last transform is left: the rotation of 10 is there, and the scale of 1.5 set
    // before it is gone.
    EXPECT_EQ(e->getCuttingTransform().getRot(), 10.0);
    EXPECT_EQ(e->getCuttingTransform().getScale(), Avec2<double>(1, 1));
}

TEST_F(UnityTest, FactoryMakesItUnderItsRow)
{
    ExporterFactory factory(&project, nullptr, Exporter::Mode3D, 255);
    // The caller owns the exporter that the factory returns. The cast pointer below only looks at
    // it and is null for any other exporter type, hence the assertion before its use.
    std::unique_ptr<Exporter> made(factory.getExporter(QStringLiteral("Unity")));
    auto* unity = qobject_cast<UnityExporter*>(made.get());
    ASSERT_NE(unity, nullptr);
    EXPECT_EQ(unity->numericId, 35);
    // The mode and the project must be the ones given to the factory, not defaults of the
    // exporter.
    EXPECT_EQ(unity->mode, Exporter::Mode3D);
    EXPECT_EQ(unity->project, &project);
}

} // namespace
