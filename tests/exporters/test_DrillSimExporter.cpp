/*
 * Runs DrillSimExporter on a fixture project with three projectors, big, small and tiny, and
 * judges it by the files it leaves on disk. SetUp gives big a known view, exporter() builds an
 * exporter from XML pointing at the fixture's export folder, and run() then writes a channel
 * description, a warp mesh and a blend image per projector. The expected bytes are spelled out
 * here, while Assimp and Pillow serve as independent readers. The remaining tests cover the post
 * script, partial failures, unsupported modes and the settings. Changes to the project must come
 * before run(), which is where the tests expect them to take effect.
 */
#include "core/database/ViewData.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/imagegenerators/DrillSimExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"
#include "tests/exporters/OrvantaRecorder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>

#include <assimp/Importer.hpp>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using amath::Avec2;

// Fixture for the tests below. Each test gets a new fixture object, so changes made through
// record() or installWarpChains() have to be made again in each test that needs them.
class DrillSimTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        // Created before a test can call run(), since the blend image test compares the calls
        // collected here.
        masks = std::make_unique<OrvantaMasks>();
        // These numbers reappear in channel(), so both places change together. Positions are
        // written divided by 1000 and some signs flip: x 1500 becomes 1.500, heading 30 becomes
        // -30.000 and bottom 15 becomes -15.000. Left and right are equal, but top and bottom
        // differ, so swapping those two would show.
        ViewData view = project.getViewData(big);
        view.x = 1500;
        view.y = -250;
        view.z = 3000;
        view.pitch = 5;
        view.heading = 30;
        view.roll = 0;
        view.top = 20;
        view.bottom = 15;
        view.left = 25;
        view.right = 25;
        project.setViewData(big, view);
        installWarps(); // a new view drops the camera warps
    }
    void TearDown() override
    {
        // GoogleTest destroys the fixture's members only after TearDown, so without this reset the
        // recorder would outlive the base class's cleanup.
        masks.reset();
        ExportTest::TearDown();
    }
    // Settings go in through readFromXML, the way a saved project supplies them. The xml argument
    // is pasted in as markup, so a caller must escape text that may hold characters such as & or
    // <.
    std::unique_ptr<DrillSimExporter> exporter(const QString& xml = QString(), int mode = Exporter::Mode3D)
    {
        auto e = std::make_unique<DrillSimExporter>(21, nullptr, &project, mode);
        qtXmlSettings doc;
        // The two-argument arg() fills both places in one pass. Chained calls would look for a
        // place marker inside the text just inserted.
        setDocument(
            doc, QStringLiteral("<exporter><exportPath>%1</exportPath>%2</exporter>").arg(exportDir, xml));
        e->readFromXML(doc);
        return e;
    }
    // Returns a reference, so a test can change a projector's mesh size in the project itself.
    ProjectorData& record(int num)
    {
        for (ProjectorData& r : project.projectors)
            if (r.num == num)
                return r;
        // ADD_FAILURE marks the test failed but does not leave the function, so a valid reference
        // must still be returned. The front record serves for that and needs a project with at
        // least one projector.
        ADD_FAILURE() << "no projector " << num;
        return project.projectors.front();
    }
    // Lists the files below the export folder by relative path. Directories are left out, which
    // the blocked cases rely on: a folder standing where a file should go counts as a missing
    // file.
    QStringList tree() const
    {
        QStringList out;
        QDirIterator it(exportDir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(exportDir).relativeFilePath(it.next());
        // QDirIterator promises no order, so both lists are sorted before they are compared.
        out.sort();
        return out;
    }
    // Three files for each of the three projectors, nine names in all, sorted like tree() so that
    // the two lists compare directly.
    QStringList expectedTree() const
    {
        QStringList out;
        for (int n : { big, small, tiny })
            out << QStringLiteral("frustum_%1.mss").arg(n) << QStringLiteral("Media/warpmap_%1.wrp").arg(n)
                << QStringLiteral("Media/blending_%1.bmp").arg(n);
        out.sort();
        return out;
    }
    // An executable shell script in a folder of its own below the project folder.
    QString script(const QString& folder, const QByteArray& body)
    {
        // The folder name is part of what is tested: it may hold spaces and a semicolon, while the
        // file name stays the same.
        const QString dir = QDir(projectFolder).filePath(folder);
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString path = QDir(dir).filePath(QStringLiteral("post.sh"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The interpreter line lets the system start the file by its path alone, with no shell
        // named by the caller.
        f.write("#!/bin/sh\n" + body);
        // Closing flushes the buffered text, so the script is complete on disk before an exporter
        // starts it.
        f.close();
        // The owner's execute right is what makes the file startable. One test takes it away again
        // to get a file that cannot be started.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    // Lives from SetUp to TearDown, so it is valid throughout a test body.
    std::unique_ptr<OrvantaMasks> masks;
};

QByteArray channel(bool suffix)
{
    return QByteArray("channel_number 1\nfullscreen_mode 1\nchannel_id 1\nchannel_dimension 1920 1200")
        + (suffix ? " 0 0" : "")
        + "\nchannel_num_windows 1\nwindow_id 1\n"
          "window_frustum_mode 1 -25.000 25.000 -15.000 20.000  0.100\t10000.000\n"
          "window_position\t0.000\t1.000\t1.000\t0.000\n"
          "window_skew 1.500 -0.250 3.000 -30.000 5.000 0.000\n";
}

// The channel description byte for byte, with and without the resolution suffix (a missing format
// key meaning 1), in a German locale too.
TEST_F(DrillSimTest, ChannelDescriptionBytesInEveryLocale)
{
    // Of the values tried, 1 and the missing key give the suffix, while 0 and -2 do not. The
    // negative value shows that not every nonzero number switches it on.
    const struct
    {
        const char* xml;
        bool suffix;
    } cases[] = {
        { "", true },
        { "<tempest_export_format>1</tempest_export_format>", true },
        { "<tempest_export_format>0</tempest_export_format>", false },
        { "<tempest_export_format>-2</tempest_export_format>", false },
    };
    // German writes a decimal comma, so a number formatted through the locale would turn 1.500
    // into 1,500 and break the comparison.
    for (bool german : { false, true })
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.xml) + (german ? " german" : ""));
            // The optional ties the locale object to one pass of the loop, so it covers both the
            // export and the comparison and is gone before the next case.
            std::optional<GermanLocale> locale;
            if (german) {
                locale.emplace();
                // A machine without this locale fails the test here, instead of passing without
                // having tried the German case.
                ASSERT_TRUE(locale->ok()) << "no de_DE.UTF-8 locale";
            }
            ASSERT_TRUE(exporter(QString::fromLatin1(c.xml))->run(&project));
            EXPECT_EQ(read(QStringLiteral("frustum_%1.mss").arg(big)), channel(c.suffix));
        }
}

// A 2 x 2 mesh with the identity: the unit square's corners, equal texture coordinates, two faces.
TEST_F(DrillSimTest, TwoByTwoIdentityMeshBytes)
{
    // The smallest mesh that still has faces: one cell, split into two triangles.
    record(small).dim_x = 2;
    record(small).dim_y = 2;
    auto identity = std::make_shared<MatrixWarp>(Eigen::Matrix3d::Identity());
    // The identity is given for both warp arguments, so each texture coordinate must equal its
    // vertex position.
    installWarpChains(project, small, identity, identity);
    // Vertices run along x first, then y, and OBJ counts from 1, so 1 is (0,0), 2 is (1,0), 3 is
    // (0,1) and 4 is (1,1). Faces 1 2 3 and 2 4 3 share the diagonal 2-3 and both turn
    // counter-clockwise, which agrees with the normal along +z. Positions and normals carry seven
    // decimals, texture coordinates six.
    const QByteArray golden = "g default\n"
                              "v 0.0000000 0.0000000 0.0000000\n"
                              "v 1.0000000 0.0000000 0.0000000\n"
                              "v 0.0000000 1.0000000 0.0000000\n"
                              "v 1.0000000 1.0000000 0.0000000\n"
                              "\n"
                              "vt 0.000000 0.000000\n"
                              "vt 1.000000 0.000000\n"
                              "vt 0.000000 1.000000\n"
                              "vt 1.000000 1.000000\n"
                              "\n"
                              "vn 0.0000000 0.0000000 1.0000000\n"
                              "vn 0.0000000 0.0000000 1.0000000\n"
                              "vn 0.0000000 0.0000000 1.0000000\n"
                              "vn 0.0000000 0.0000000 1.0000000\n"
                              "\n"
                              "f 1/1/1 2/2/2 3/3/3\n"
                              "f 2/2/2 4/4/4 3/3/3\n";
    for (bool german : { false, true }) {
        SCOPED_TRACE(german);
        std::optional<GermanLocale> locale;
        if (german) {
            locale.emplace();
            ASSERT_TRUE(locale->ok()) << "no de_DE.UTF-8 locale";
        }
        ASSERT_TRUE(exporter()->run(&project));
        EXPECT_EQ(read(QStringLiteral("Media/warpmap_%1.wrp").arg(small)), golden);
    }
}

// Assimp reads every mesh: C x R vertices, 2 (C - 1) (R - 1) faces, each vertex on its grid point and
// its texture coordinate the warp there.
TEST_F(DrillSimTest, MeshesReadByAssimp)
{
    // Unequal sides expose swapped axes. With 7 columns and 5 rows, a point written as 1/4 along x
    // would give 1/4 * 6 = 1.5 below, which is no grid index.
    record(tiny).dim_x = 7;
    record(tiny).dim_y = 5;
    ASSERT_TRUE(exporter()->run(&project));
    EXPECT_EQ(tree(), expectedTree());
    for (int n : { big, small, tiny }) {
        SCOPED_TRACE(n);
        const int C = record(n).dim_x, R = record(n).dim_y;
        const QByteArray text = read(QStringLiteral("Media/warpmap_%1.wrp").arg(n));
        // The importer owns the scene it returns, so it must stay alive while the mesh is read.
        Assimp::Importer importer;
        // Data in memory has no file name, so the "obj" hint tells Assimp which format to expect.
        // Joining identical vertices matters for the count: Assimp's OBJ reader makes one vertex
        // per face corner, which for 7 x 5 would be 48 * 3 = 144 instead of 35.
        const aiScene* scene = importer.ReadFileFromMemory(
            text.constData(), size_t(text.size()), aiProcess_JoinIdenticalVertices, "obj");
        ASSERT_NE(scene, nullptr) << importer.GetErrorString();
        ASSERT_EQ(scene->mNumMeshes, 1u);
        const aiMesh* mesh = scene->mMeshes[0];
        EXPECT_EQ(mesh->mNumVertices, unsigned(C * R));
        // Each grid cell gives two triangles: 7 x 5 points have 6 * 4 = 24 cells and so 48 faces.
        EXPECT_EQ(mesh->mNumFaces, unsigned(2 * (C - 1) * (R - 1)));
        ASSERT_TRUE(mesh->HasTextureCoords(0));
        ASSERT_TRUE(mesh->HasNormals());
        double worst = 0;
        for (unsigned k = 0; k < mesh->mNumVertices; ++k) {
            const aiVector3D p = mesh->mVertices[k];
            const aiVector3D t = mesh->mTextureCoords[0][k];
            // The grid index is worked out from the position, not from k, so the check does not
            // depend on the order in which Assimp delivers the vertices. With 7 columns, x = 0.5
            // gives i = 3.
            const double i = p.x * (C - 1), j = p.y * (R - 1);
            // The tolerance leaves room for the seven printed decimals and for Assimp's float
            // storage, both scaled up by the grid size.
            EXPECT_NEAR(i, std::round(i), 1e-4);
            EXPECT_NEAR(j, std::round(j), 1e-4);
            EXPECT_EQ(p.z, 0.0f);
            EXPECT_EQ(mesh->mNormals[k], aiVector3D(0, 0, 1));
            // The warp is evaluated at the exact grid point, so the rounding of the printed
            // position does not add to the error measured here.
            const Avec2<double> warp
                = forward(n).perform_ptn(Avec2<double>(std::round(i) / (C - 1), std::round(j) / (R - 1)));
            worst = std::max({ worst, std::abs(t.x - warp.x), std::abs(t.y - warp.y) });
        }
        // Six printed decimals are off by at most 0.0000005, so this limit leaves room for float
        // rounding as well. Taking the largest error gives one message per mesh instead of one per
        // vertex.
        EXPECT_LT(worst, 1e-6);
    }
}

// The blend images: every option of the generator, Pillow reads an 8-bit BMP of the resolution.
TEST_F(DrillSimTest, BlendImagesReadByPillow)
{
    ASSERT_TRUE(exporter()->run(&project));
    std::vector<OrvantaMasks::Call> calls;
    for (int n : { big, small, tiny })
        calls.push_back({ QStringLiteral("projector3d"), n, 0xFFFF });
    // The comparison covers order and number as well as content: one call per projector, in the
    // order big, small, tiny.
    EXPECT_EQ(masks->calls, calls);
    // Starts as a failure code, so a value that was never filled in cannot pass for success.
    int code = -1;
    QString errors;
    // Pillow reports mode RGB for three channels of 8 bits. In grey, a minimum of at least 127 and
    // a maximum of at most 128 mean that every pixel is one of these two, so half of 255 may be
    // rounded either way.
    const QString out
        = runPython(QStringLiteral("import sys\nfrom PIL import Image\n"
                                   "im = Image.open(sys.argv[1])\n"
                                   "lo, hi = im.convert('L').getextrema()\n"
                                   "print(im.format, im.mode, im.size[0], im.size[1], lo >= 127, hi <= 128)"),
            { file(QStringLiteral("Media/blending_%1.bmp").arg(small)) }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    EXPECT_EQ(out.trimmed(), QStringLiteral("BMP RGB 64 40 True True"));
}

// The script runs by its own path: a folder named like a shell command line runs nothing else, a
// failing script, one that cannot start, a text that names no file and a bare name on the search path
// make the result false.
TEST_F(DrillSimTest, PostScriptRunsByItsPathOnly)
{
    // The run starts from an empty folder of its own, so a stray file made through a relative path
    // would land where the end of the test looks for it.
    const QString workDir = QDir(projectFolder).filePath(QStringLiteral("cwd"));
    ASSERT_TRUE(QDir().mkpath(workDir));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir));
    // The marker file that shows whether a script body ran. Its path is absolute, so it does not
    // matter which folder the script is started in.
    const QString ran = QDir(projectFolder).filePath(QStringLiteral("ran"));
    // A shell given this path unquoted would cut it at the space and the semicolon. Started
    // directly, the whole path names one file.
    const QString good = script(QStringLiteral("a b;touch x"), "touch '" + ran.toUtf8() + "'\n");
    // This script does start, but its exit code 3 must turn the result false.
    const QString bad = script(QStringLiteral("fails"), "exit 3\n");
    // A file that cannot be started (as a ".bat" here): the result is false, nothing runs.
    const QString unstartable = script(QStringLiteral("plain"), "touch '" + ran.toUtf8() + "'\n");
    // The body would touch the marker if it ran, so a missing marker shows that nothing started
    // it.
    ASSERT_TRUE(QFile::setPermissions(unstartable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const struct
    {
        QString path;
        bool result;
        // Whether the marker must exist afterwards. For the script that exits with 3 it is false
        // because that script makes no marker, not because it stays unstarted.
        bool runs;
    } cases[] = {
        { good, true, true },
        { bad, false, false },
        { unstartable, false, false },
        { QStringLiteral("touch ") + ran, false, false },
        { QStringLiteral("true"), false, false },
        { QDir(projectFolder).filePath(QStringLiteral("a b;touch x")), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The good case leaves its marker behind, which would otherwise count against the cases
        // after it.
        QFile::remove(ran);
        auto e
            = exporter(QStringLiteral("<post_script_path>%1</post_script_path>").arg(c.path.toHtmlEscaped()));
        // Confirms that the path came through the XML unchanged. Otherwise a false result could be
        // due to a different path from the one under test.
        ASSERT_EQ(e->getPostScriptPath(), c.path);
        MessageCatcher messages;
        EXPECT_EQ(e->run(&project), c.result) << messages.messages().join('\n').toStdString();
        EXPECT_EQ(QFileInfo::exists(ran), c.runs);
        EXPECT_EQ(tree().filter(QStringLiteral(".mss")).size(), 3); // the files come first either way
    }
    for (const QString& dir :
        { workDir, projectFolder, QDir(projectFolder).filePath(QStringLiteral("a b;touch x")) })
        EXPECT_FALSE(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("x")))) << dir.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(projectFolder).filePath(QStringLiteral("a b;touch x")) + "/x"));
    // The current folder belongs to the whole process, so later tests would inherit it.
    QDir::setCurrent(previous);
}

// An empty path starts nothing and is no failure.
TEST_F(DrillSimTest, EmptyScriptPathStartsNothing)
{
    auto e = exporter();
    EXPECT_TRUE(e->getPostScriptPath().isEmpty());
    MessageCatcher messages;
    EXPECT_TRUE(e->run(&project));
    // Leaving out the first letter matches both "Script" and "script".
    EXPECT_FALSE(messages.contains(QStringLiteral("cript"))) << messages.messages().join('\n').toStdString();
}

// A projector without a warp function, one with a mesh under 2 x 2 and a file that cannot be
// written each lose that file only (a blend image stays with a mesh the run could not compute),
// one warning each, and the result is false.
TEST_F(DrillSimTest, FailuresSkipOneFileWarnOnceAndReportFalse)
{
    // A folder made under the file's own name blocks that file: it cannot be opened for writing,
    // and tree() does not list it.
    const struct
    {
        const char* name;
        std::function<void()> arrange;
        QString missing;
        // Filled for the blocked mesh only, where the blend image of the same projector is lost
        // too. The cases whose mesh cannot be computed keep theirs.
        QStringList alsoMissing;
        const char* warning = nullptr; // the text warned once; the missing file's name when null
    } cases[] = {
        { "no warp function", [&] { dropWarps(small); }, QStringLiteral("Media/warpmap_%1.wrp").arg(small),
            {} },
        { "one column", [&] { record(tiny).dim_x = 1; }, QStringLiteral("Media/warpmap_%1.wrp").arg(tiny),
            {} },
        { "no rows", [&] { record(big).dim_y = 0; }, QStringLiteral("Media/warpmap_%1.wrp").arg(big), {} },
        { "description blocked", [&] { QDir().mkpath(file(QStringLiteral("frustum_%1.mss").arg(tiny))); },
            QStringLiteral("frustum_%1.mss").arg(tiny), {} },
        { "blend image blocked",
            [&] { QDir().mkpath(file(QStringLiteral("Media/blending_%1.bmp").arg(small))); },
            QStringLiteral("Media/blending_%1.bmp").arg(small), {}, "Could not write blend image" },
        { "mesh blocked", [&] { QDir().mkpath(file(QStringLiteral("Media/warpmap_%1.wrp").arg(big))); },
            QStringLiteral("Media/warpmap_%1.wrp").arg(big),
            { QStringLiteral("Media/blending_%1.bmp").arg(big) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the files and the blocking folders of the case before, so each case starts from
        // an empty export folder.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        // Undoes dropWarps() of the first case. This and the sizes below must be restored before
        // arrange(), which would otherwise be overwritten.
        installWarps();
        // Brings back a usable 30 x 20 mesh after the cases that set a side to 1 or 0.
        for (int n : { big, small, tiny })
            record(n).dim_x = 30, record(n).dim_y = 20;
        c.arrange();
        MessageCatcher messages;
        EXPECT_FALSE(exporter()->run(&project));
        QStringList expected = expectedTree();
        expected.removeAll(c.missing);
        for (const QString& name : c.alsoMissing)
            expected.removeAll(name);
        EXPECT_EQ(tree(), expected);
        // Falls back to the bare file name, without "Media/", so the warning has to name the file
        // that was lost.
        const QString warning = c.warning ? QString::fromLatin1(c.warning) : QFileInfo(c.missing).fileName();
        // Exactly one match, so a warning repeated for the same file fails as well as a missing
        // one.
        EXPECT_EQ(messages.count(warning), 1)
            << messages.messages().join('\n').toStdString();
    }
}

// Outside 3D mode nothing is written or started; a missing export folder is not made, and the run
// still tries every file and the script, then reports false.
TEST_F(DrillSimTest, OtherModesAndAMissingFolder)
{
    const QString ran = QDir(projectFolder).filePath(QStringLiteral("ran"));
    const QString post = script(QStringLiteral("s"), "touch '" + ran.toUtf8() + "'\n");
    const QString xml = QStringLiteral("<post_script_path>%1</post_script_path>").arg(post);
    for (int mode :
        { int(Exporter::ModeNone), int(Exporter::Mode2D), int(Exporter::ModeProjectionMapping) }) {
        SCOPED_TRACE(mode);
        auto e = exporter(xml, mode);
        EXPECT_FALSE(e->run(&project));
        // Folders are listed too, so even an empty Media folder would fail. The dot entries are
        // left out because they would keep the list from ever being empty.
        EXPECT_TRUE(QDir(exportDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(ran));
        // The widget comes without an owner here, so the pointer deletes it at the end of each
        // pass.
        std::unique_ptr<QWidget> widget(e->getControlWidget());
        auto* label = qobject_cast<QLabel*>(widget.get());
        ASSERT_NE(label, nullptr);
        // The same text is expected for all three modes, also for the two that are not 2D.
        EXPECT_EQ(label->text(), QStringLiteral("2D mode not supported."));
    }
    auto e = exporter(xml);
    const QString missing = QDir(exportDir).filePath(QStringLiteral("missing"));
    // Replaces the path read from the XML. Its parent folder exists, so only the last step is
    // missing.
    e->setExportPath(missing);
    EXPECT_FALSE(e->run(&project));
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The loop above showed that no marker existed, so this one comes from the last run.
    EXPECT_TRUE(QFileInfo::exists(ran));
}

// Follows the settings through one document: defaults, reading with keys missing, writing twice,
// and reading back into a second exporter.
TEST_F(DrillSimTest, SettingsDefaultsAndRoundTrip)
{
    // Built directly, because exporter() would read XML and hide the defaults.
    DrillSimExporter fresh(21, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.numericId, 21);
    EXPECT_EQ(fresh.getExportPath(), QDir(project.projectFolder).filePath(QStringLiteral("export")));
    EXPECT_TRUE(fresh.getPostScriptPath().isEmpty());

    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter><tempest_export_format>0</tempest_export_format></exporter>"));
    // Set before reading, so that the empty path below shows that a missing key clears an earlier
    // value instead of keeping it.
    fresh.setPostScriptPath(QStringLiteral("/s.sh"));
    fresh.readFromXML(doc);
    EXPECT_TRUE(fresh.getExportPath().isEmpty());
    EXPECT_TRUE(fresh.getPostScriptPath().isEmpty());

    fresh.setExportPath(QStringLiteral("/out"));
    fresh.setPostScriptPath(QStringLiteral("/a b/post.sh"));
    fresh.writeToXML(doc);
    // The second write must replace the tags of the first. An appending write would leave two of
    // each, which the count below would show.
    fresh.writeToXML(doc);
    for (const char* key : { "exportPath", "post_script_path", "tempest_export_format" })
        EXPECT_EQ(doc.getNumTags(QString::fromLatin1(key)), 1) << key;
    // The 0 read earlier survives both writes and does not fall back to the 1 that a missing key
    // means.
    EXPECT_EQ(doc.getValue(QStringLiteral("tempest_export_format"), QString()), QStringLiteral("0"));
    DrillSimExporter back(21, nullptr, &project, Exporter::Mode3D);
    back.readFromXML(doc);
    EXPECT_EQ(back.getExportPath(), QStringLiteral("/out"));
    EXPECT_EQ(back.getPostScriptPath(), QStringLiteral("/a b/post.sh"));

    // The exporter found by its type name must carry the same id as those built by hand above.
    auto* made = pipelineExporter<DrillSimExporter>(QStringLiteral("DrillSim"), Exporter::Mode3D);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->numericId, 21);
}

} // namespace
