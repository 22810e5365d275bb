/*
 * Runs GenericExporter, and WatchoutGenericExporter beside it, on the fixture's project and checks
 * the files left in the export folder. Settings go in as XML text: generic() turns them into a
 * configured exporter, run() writes the files, and the tests read them back through csvRows(),
 * decode() or OpenCV and compare them with the fixture's warp functions. The projectors big, small
 * and tiny are 0, 1 and 2 in file names. Runs reuse the same names, so a test keeps the bytes it
 * needs or empties the folder before the next run.
 */
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/general/GenericExporter.h"
#include "exporters/general/WatchoutGenericExporter.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <sqlite3.h>

namespace {

using amath::Avec2;

// The generic exporter with the settings a test gives as XML elements.
class GenericTest : public ExportTest
{
protected:
    // An element the XML leaves out takes the reading default, not the constructor's, so a test
    // that names no warpType runs with 0. A test that wants another folder calls setExportPath()
    // on the result.
    std::unique_ptr<GenericExporter> generic(int mode, const QString& xml)
    {
        auto e = std::make_unique<GenericExporter>(nullptr, &project, mode);
        // Shading, black level and frusta off unless the test names them.
        QString settings = xml;
        // The search is for the bare opening tag, so an element is added only when the test has
        // not given it and no setting stands twice. XML that names only frustum gets
        // shadingWarpType and blackLevelAdjust as 0.
        for (const char* key : { "shadingWarpType", "blackLevelAdjust", "frustum" })
            if (!xml.contains(QStringLiteral("<%1>").arg(QLatin1String(key))))
                settings += QStringLiteral("<%1>0</%1>").arg(QLatin1String(key));
        qtXmlSettings doc;
        setDocument(doc,
            QStringLiteral("<exporter>%1<exportPath>%2</exportPath></exporter>").arg(settings, exportDir));
        e->readFromXML(doc);
        return e;
    }

    // x;y;u;v rows of a warp-map CSV.
    std::vector<std::array<double, 4>> csvRows(const QString& name)
    {
        std::vector<std::array<double, 4>> rows;
        const QList<QByteArray> lines = read(name).split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(';');
            if (f.size() == 6)
                rows.push_back({ f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble() });
        }
        return rows;
    }

    // OpenCV holds a pixel as blue, green, red, alpha. Here u lies in red (high byte) and green
    // (low byte), v in blue and alpha. A value is stored as value * 32767 + 16384, which leaves
    // room below 0 and above 1: the bytes 0xBF 0xFF are 49151, and (49151 - 16384) / 32767 = 1.
    static Avec2<double> decode(const cv::Vec4b& p)
    {
        return { (256.0 * p[2] + p[1] - 16384.0) / 32767.0, (256.0 * p[0] + p[3] - 16384.0) / 32767.0 };
    }
};

// Grids of a known homography (and an affine map) reach the CSV within its 4 decimals.
TEST_F(GenericTest, UvAndVertexGridsCarryTheKnownWarp)
{
    for (int mode : { Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        ASSERT_TRUE(generic(mode, QStringLiteral("<warpType>1</warpType>"))->run(&project));
        for (int num : { big, small }) {
            const auto rows = csvRows(QStringLiteral("warpmap_%1.csv").arg(num));
            // 30 columns by 20 rows, the column running fastest: index 599 is column 29 of row 19,
            // the far corner, and index 31 is column 1 of row 1 with p = (1/29, 1/19).
            ASSERT_EQ(rows.size(), 600u);
            EXPECT_EQ(rows[0][0], 0.0);
            EXPECT_EQ(rows[599][0], 1.0);
            for (size_t i = 0; i < rows.size(); ++i) {
                // The exact grid point; the file holds it to 4 decimals.
                const Avec2<double> p(double(i % 30) / 29.0, double(i / 30) / 19.0);
                // Half of the last written decimal, the most that rounding can move a value. The
                // wanted values come from the exact p, so the rounding of the file's x and y is
                // not counted twice.
                EXPECT_NEAR(rows[i][0], p.x, 5e-5);
                EXPECT_NEAR(rows[i][1], p.y, 5e-5);
                const Avec2<double> f = forward(num).perform_ptn(p);
                EXPECT_NEAR(rows[i][2], f.x, 5e-5);
                EXPECT_NEAR(rows[i][3], f.y, 5e-5);
            }
        }
        // Warp type 2 turns the map round: the regular grid stands in u;v and the inverse warp
        // gives x;y. This run replaces the files of type 1, so the rows are read again.
        ASSERT_TRUE(generic(mode, QStringLiteral("<warpType>2</warpType>"))->run(&project));
        const auto rows = csvRows(QStringLiteral("warpmap_%1.csv").arg(big));
        ASSERT_EQ(rows.size(), 600u);
        for (size_t i = 0; i < rows.size(); ++i) {
            // x;y the projector position of the grid point u;v.
            const Avec2<double> grid(double(i % 30) / 29.0, double(i / 30) / 19.0);
            const Avec2<double> position = inverses.at(big)->perform_ptn(grid);
            EXPECT_NEAR(rows[i][0], position.x, 5e-5);
            EXPECT_NEAR(rows[i][1], position.y, 5e-5);
            EXPECT_NEAR(rows[i][2], grid.x, 5e-5);
            EXPECT_NEAR(rows[i][3], grid.y, 5e-5);
        }
    }
}

// The 1920 x 1200 pixel map decoded by OpenCV: every pixel within one code step of the homography at
// its centre; with fastInterpolation the affine map comes out as exactly.
TEST_F(GenericTest, PixelMapsDecodedByOpenCVMatchTheFunction)
{
    for (bool fast : { false, true }) {
        ASSERT_TRUE(generic(Exporter::Mode3D,
            QStringLiteral("<warpType>3</warpType><fastInterpolation>%1</fastInterpolation>")
                .arg(fast ? 1 : 0))
                        ->run(&project));
        for (int num : { big, small }) {
            if (fast && num == big)
                continue; // the coarse grid approximates a homography; the affine map it keeps
            const cv::Mat image = cv::imread(
                file(QStringLiteral("warpmap_%1.png").arg(num)).toStdString(), cv::IMREAD_UNCHANGED);
            ASSERT_EQ(image.type(), CV_8UC4);
            const ProjectorData record = project.getProjectorDataByNum(num);
            ASSERT_EQ(image.cols, record.res_x);
            ASSERT_EQ(image.rows, record.res_y);
            double worst = 0.0;
            // The large map is sampled at every 7th row and 5th column, the small one taken whole.
            // For 1920 x 1200 that is 172 rows of 384 pixels, about 66000 evaluations instead of
            // 2.3 million.
            for (int y = 0; y < image.rows; y += (num == big ? 7 : 1))
                for (int x = 0; x < image.cols; x += (num == big ? 5 : 1)) {
                    // The map holds the warp at pixel centres, so column 0 of 1920 stands for x =
                    // 0.5 / 1920. Without the half, a warp near the identity would be off by about
                    // 2.6e-4, well over the limit below.
                    const Avec2<double> want = forward(num).perform_ptn(
                        Avec2<double>((x + 0.5) / image.cols, (y + 0.5) / image.rows));
                    const Avec2<double> got = decode(image.at<cv::Vec4b>(y, x));
                    worst = std::max({ worst, std::abs(got.x - want.x), std::abs(got.y - want.y) });
                }
            // One code step is 1 / 32767, about 3.1e-5. Coding cuts the fraction off, so 0.5 gives
            // 32767.5 and is stored as 32767. The 1e-9 covers rounding in the double arithmetic.
            EXPECT_LE(worst, 1.0 / 32767 + 1e-9) << num << (fast ? " fast" : "");
        }
    }
}

// The worker pool's size changes the time, never the bytes.
TEST_F(GenericTest, PixelMapBytesDoNotDependOnThreads)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // The global pool belongs to the whole process, so its old limit is put back after the runs.
    // One thread gives the reference; max(2, threads) allows a second thread even on a machine
    // with a single core.
    pool->setMaxThreadCount(1);
    ASSERT_TRUE(
        generic(Exporter::ModeProjectionMapping, QStringLiteral("<warpType>3</warpType>"))->run(&project));
    const QByteArray one = read(QStringLiteral("warpmap_%1.png").arg(small));
    pool->setMaxThreadCount(std::max(2, threads));
    ASSERT_TRUE(
        generic(Exporter::ModeProjectionMapping, QStringLiteral("<warpType>3</warpType>"))->run(&project));
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(read(QStringLiteral("warpmap_%1.png").arg(small)), one);
}

// Generic (vertex-warped), Watchout and the 2D cut values agree where they describe the same thing.
TEST_F(GenericTest, WatchoutWarpMapsAreTheGenericVertexMaps)
{
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D, Exporter::ModeProjectionMapping }) {
        ASSERT_TRUE(generic(mode, QStringLiteral("<warpType>2</warpType>"))->run(&project)) << mode;
        // The Watchout run writes to the same name in the same folder, so the generic bytes have
        // to be taken first.
        const QByteArray genericBytes = read(QStringLiteral("warpmap_%1.csv").arg(tiny));
        WatchoutGenericExporter watchout(nullptr, &project, mode);
        watchout.setExportPath(exportDir);
        watchout.setBlending(false);
        UserPrompt::ScopedHandler quiet([](const UserPrompt::Request&) { return UserPrompt::Ok; });
        ASSERT_TRUE(watchout.run(&project)) << mode;
        EXPECT_EQ(read(QStringLiteral("warpmap_%1.csv").arg(tiny)), genericBytes) << mode;
    }
}

// In 2D the values are in the cutting rectangle's frame: the rectangle's centre maps to (0.5, 0.5).
TEST_F(GenericTest, TwoDimensionalValuesLieInTheCuttingFrame)
{
    setCutting(small, 0.5, 0.4, 30.0, 0.6, 0.5);
    ASSERT_TRUE(generic(Exporter::Mode2D, QStringLiteral("<warpType>1</warpType>"))->run(&project));
    // The same rectangle built by hand: position, rotation and scale repeat the arguments of
    // setCutting(), and the pivot is the rectangle's centre. apply() leads from the cutting frame
    // back to the image, so u;v = (0.5, 0.5) gives (0.5, 0.4).
    amath::Ctransform2D frame;
    frame.setPos(0.5, 0.4);
    frame.setPivot(0.5, 0.5);
    frame.setScale(0.6, 0.5);
    frame.setRot(30.0);
    for (const auto& r : csvRows(QStringLiteral("warpmap_%1.csv").arg(small))) {
        const Avec2<double> image = frame.apply(Avec2<double>(r[2], r[3]));
        const Avec2<double> want = forward(small).perform_ptn(Avec2<double>(r[0], r[1]));
        // Both sides are computed from rounded numbers of the file, so the limit is wider than the
        // 5e-5 used against the exact grid.
        EXPECT_NEAR(image.x, want.x, 1e-4);
        EXPECT_NEAR(image.y, want.y, 1e-4);
    }
}

// Which files a run writes, per mode and warp type (shading and frusta off unless named).
TEST_F(GenericTest, FileSetPerModeAndWarpType)
{
    struct Case
    {
        int mode;
        const char* xml;
        QStringList files;
    };
    // The frustum setting gives cutting files in 2D and frustum files in 3D. Warp type 0 writes no
    // maps, type 3 writes PNG, 1 and 5 write CSV. Projection mapping adds a mesh without being
    // asked. ModeNone and ModeReserved write nothing here, yet their run reports success.
    const Case cases[] = {
        { Exporter::ModeNone, "<warpType>1</warpType>", {} },
        { Exporter::Mode2D, "<warpType>1</warpType>", { "warpmap_0.csv", "warpmap_1.csv", "warpmap_2.csv" } },
        { Exporter::Mode2D, "<warpType>0</warpType><frustum>1</frustum>",
            { "cutting_0.csv", "cutting_1.csv", "cutting_2.csv" } },
        { Exporter::Mode3D, "<warpType>5</warpType><frustum>1</frustum>",
            { "frustum_0.csv", "frustum_1.csv", "frustum_2.csv", "warpmap_0.csv", "warpmap_1.csv",
                "warpmap_2.csv" } },
        { Exporter::ModeProjectionMapping,
            "<warpType>3</warpType><override_export_resolution>1</override_export_resolution>"
            "<res_x>32</res_x><res_y>16</res_y>",
            { "mapping_0.obj", "warpmap_0.png", "warpmap_1.png", "warpmap_2.png" } },
        { Exporter::ModeReserved, "<warpType>1</warpType><frustum>1</frustum>", {} },
    };
    for (const Case& c : cases) {
        for (const QString& f : files())
            QFile::remove(file(f));
        ASSERT_TRUE(generic(c.mode, QString::fromLatin1(c.xml))->run(&project)) << c.mode << " " << c.xml;
        EXPECT_EQ(files(), c.files) << c.mode << " " << c.xml;
        if (c.mode == Exporter::ModeProjectionMapping) {
            const cv::Mat overridden = cv::imread(file("warpmap_0.png").toStdString(), cv::IMREAD_UNCHANGED);
            EXPECT_EQ(overridden.cols, 32);
            EXPECT_EQ(overridden.rows, 16);
        }
    }
}

TEST_F(GenericTest, NoProjectorsWritesOnlyMeshes)
{
    // The loop walks over a copy of the list, because delProjector() takes records out of
    // project.projectors and would invalidate the iterators. It also takes a pointer to a record
    // that is not const, hence the second copy.
    for (const ProjectorData& record : std::vector<ProjectorData>(project.projectors)) {
        ProjectorData copy = record;
        project.delProjector(&copy);
    }
    ASSERT_TRUE(project.projectors.empty());
    ASSERT_TRUE(generic(Exporter::ModeProjectionMapping,
        QStringLiteral("<warpType>1</warpType><frustum>1</frustum><shadingWarpType>1</shadingWarpType>"))
                    ->run(&project));
    // Warp maps, frusta and blends are switched on but written per projector, so none appear and
    // the run still succeeds. The mesh belongs to a mapping and does not need a projector.
    EXPECT_EQ(files(), QStringList { "mapping_0.obj" });
}

// Three mappings give three meshes numbered by mapping, whatever the projector numbers.
TEST_F(GenericTest, OneMeshPerMapping)
{
    while (project.mappings.size() < 3) {
        auto* mapping = new Mapping(&project); // the project's child, as its own mappings are
        mapping->setMappingType(Mapping::Cylindrical);
        project.mappings.push_back(mapping);
    }
    // Empty XML leaves warpType at the reading default 0, with shading, black level and frusta
    // off, so the folder holds meshes alone and its whole content can be compared.
    ASSERT_TRUE(generic(Exporter::ModeProjectionMapping, QString())->run(&project));
    QStringList meshes;
    for (size_t i = 0; i < project.mappings.size(); ++i)
        meshes << QStringLiteral("mapping_%1.obj").arg(i);
    EXPECT_EQ(files(), meshes);
}

// A projector without warp functions: its file skipped with one warning, the others written, false.
TEST_F(GenericTest, MissingWarpSkipsFileWarnsAndFails)
{
    dropWarps(small);
    for (int mode : { Exporter::Mode2D, Exporter::Mode3D, Exporter::ModeProjectionMapping })
        for (int warpType : { 1, 2, 3 }) {
            for (const QString& f : files())
                QFile::remove(file(f));
            const QString ext = warpType == 3 ? QStringLiteral("png") : QStringLiteral("csv");
            for (bool fast : { false, true }) {
                MessageCatcher catcher;
                EXPECT_FALSE(generic(mode,
                    QStringLiteral("<warpType>%1</warpType><fastInterpolation>%2</fastInterpolation>"
                                   "<override_export_resolution>1</override_export_resolution><res_x>8</"
                                   "res_x><res_y>4</res_y>")
                        .arg(warpType)
                        .arg(fast ? 1 : 0))
                                 ->run(&project));
                QStringList expected { "warpmap_0." + ext, "warpmap_2." + ext };
                // The list is compared in name order, where mapping_0.obj comes before the warp
                // maps.
                if (mode == Exporter::ModeProjectionMapping)
                    expected.prepend(QStringLiteral("mapping_0.obj"));
                EXPECT_EQ(files(), expected) << mode << " " << warpType << fast;
                EXPECT_EQ(catcher.count(QStringLiteral("warpmap_1.") + ext), 1) << mode << " " << warpType;
            }
        }
}

// A folder in a file's place: the run goes on with the other files and reports false.
TEST_F(GenericTest, UnwritableFileDoesNotStopTheRun)
{
    ASSERT_TRUE(QDir(exportDir).mkpath(QStringLiteral("warpmap_0.csv")));
    MessageCatcher catcher;
    EXPECT_FALSE(generic(Exporter::Mode3D, QStringLiteral("<warpType>1</warpType><frustum>1</frustum>"))
                     ->run(&project));
    EXPECT_EQ(files(),
        QStringList({ "frustum_0.csv", "frustum_1.csv", "frustum_2.csv", "warpmap_1.csv", "warpmap_2.csv" }));
    EXPECT_EQ(catcher.count(QStringLiteral("Could not write")), 1);
}

// Another program holds the project database locked: nothing of it can be read, so the export stops
// before it replaces a file of the good export made before.
TEST_F(GenericTest, UnreadableDatabaseFailsTheExportAndKeepsTheOldFiles)
{
    const QString xml = QStringLiteral("<warpType>1</warpType><frustum>1</frustum>");
    ASSERT_TRUE(generic(Exporter::Mode3D, xml)->run(&project));
    const QStringList written = files();
    ASSERT_FALSE(written.isEmpty());
    std::map<QString, QByteArray> before;
    for (const QString& f : written)
        before[f] = read(f);

    RawDb other(project.databasePath(), kTestDatabaseKey, false);
    // The lock outlasts any wait of the connection; no wait keeps the test short.
    sqlite3_busy_timeout(project.database->db, 0);
    // BEGIN EXCLUSIVE takes the lock at once instead of at a first write, so the export below
    // already meets it when it reads.
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), 0);
    MessageCatcher catcher;
    EXPECT_FALSE(generic(Exporter::Mode3D, xml)->run(&project));
    EXPECT_TRUE(catcher.contains(QStringLiteral("Generic export: the project database %1 could not be read "
                                                "(database is locked)")
                                     .arg(project.databasePath())))
        << catcher.messages().join('\n').toStdString();
    ASSERT_EQ(other.exec("ROLLBACK"), 0);
    EXPECT_EQ(files(), written);
    for (const QString& f : written)
        EXPECT_EQ(read(f), before[f]) << f.toStdString();
    // Once the lock is gone the export works again.
    EXPECT_TRUE(generic(Exporter::Mode3D, xml)->run(&project));
}

TEST_F(GenericTest, EmptyExportPathWritesIntoTheWorkingFolder)
{
    // The working folder is process-wide, so the old one is kept and set again after the run.
    // generic() puts exportDir into the exporter, so the path has to be emptied after that call.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(exportDir));
    auto e = generic(Exporter::Mode3D, QStringLiteral("<warpType>1</warpType>"));
    e->setExportPath(QString());
    EXPECT_TRUE(e->run(&project));
    QDir::setCurrent(previous);
    EXPECT_EQ(files(), QStringList({ "warpmap_0.csv", "warpmap_1.csv", "warpmap_2.csv" }));
}

// Cutting files through the transform; rotated rectangles with a non-uniform scale are refused by
// one box (answered here), which no file follows.
TEST_F(GenericTest, CuttingTransformAndItsRefusal)
{
    // The rectangle is 0.4 by 0.25. At 0 or 180 degrees the extents take sx and sy directly: 180
    // with 2, 1 gives 0.8 and 0.25. At 90 or 270 they are exchanged: 90 with 2, 1 gives 0.4 * 1 =
    // 0.4 and 0.25 * 2 = 0.5. At other angles unequal scales would shear the rectangle, which a
    // position, a rotation and two extents cannot describe.
    struct Case
    {
        double rotation;
        double sx, sy;
        bool refused;
        double extentX, extentY;
    } cases[] = { { 45, 2, 1, true, 0, 0 }, { 30, 1, 3, true, 0, 0 }, { 180, 2, 1, false, 0.8, 0.25 },
        // Quarter turns take the scale crosswise; a uniform scale never refuses.
        { 90, 2, 1, false, 0.4, 0.5 }, { 270, 1, 3, false, 1.2, 0.25 }, { 90, 2, 2, false, 0.8, 0.5 },
        { 30, 2, 2, false, 0.8, 0.5 }, { 0, 1, 3, false, 0.4, 0.75 } };
    for (const Case& c : cases) {
        for (const QString& f : files())
            QFile::remove(file(f));
        // Only the rectangle of small is turned. One such rectangle refuses the whole set: the
        // other two files are not written either, and run() still returns true.
        for (int num : { big, small, tiny })
            setCutting(num, 0.5, 0.5, num == small ? c.rotation : 0.0, 0.4, 0.25);
        auto e = generic(Exporter::Mode2D,
            QStringLiteral("<frustum>1</frustum><warpType>0</warpType><cuttingTransform "
                           "enabled=\"1\"><scaleX>%1</scaleX>"
                           "<scaleY>%2</scaleY><posX>0.1</posX></cuttingTransform>")
                .arg(c.sx)
                .arg(c.sy));
        QStringList boxes;
        UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& r) {
            boxes << r.title + QStringLiteral("|") + r.text;
            return UserPrompt::Ok;
        });
        EXPECT_TRUE(e->run(&project)) << c.rotation;
        if (c.refused) {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(
                boxes[0].startsWith(QStringLiteral("Generic Export|Rotated cutting rectangles are used")));
            EXPECT_TRUE(boxes[0].endsWith(QStringLiteral("\nCutting export will be scipped.")));
            EXPECT_TRUE(files().isEmpty());
            continue;
        }
        EXPECT_TRUE(boxes.isEmpty());
        // The data line has 17 fields: seven for position, rotation, extents and pivot, then five
        // points of two values, the first corner given again at the end.
        const QList<QByteArray> f
            = read(QStringLiteral("cutting_%1.csv").arg(small)).split('\n')[1].split(';');
        ASSERT_EQ(f.size(), 17);
        EXPECT_NEAR(f[0].toDouble(), 0.1 + 0.5 * c.sx, 1e-4); // the centre through the transform
        EXPECT_NEAR(f[2].toDouble(), std::fmod(c.rotation, 360.0), 1e-4);
        EXPECT_NEAR(f[3].toDouble(), c.extentX, 1e-4);
        EXPECT_NEAR(f[4].toDouble(), c.extentY, 1e-4);
    }
}

TEST_F(GenericTest, SettingsDefaultsRoundTripAndOneElementEach)
{
    GenericExporter fresh(nullptr, &project, Exporter::Mode2D);
    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter/>"));
    // The second call must replace the elements of the first. If it appended, the list of tag
    // names below would hold every key twice.
    fresh.writeToXML(doc);
    fresh.writeToXML(doc);
    const QStringList keys { "warpType", "shadingType", "shadingWarpType", "prewarp", "blending", "clipping",
        "combineShading", "blackLevelAdjust", "frustum", "cameras", "exportPath", "flip_tex_x", "flip_tex_y",
        "exportShape", "applyRampsToBLC", "fastInterpolation", "cuttingTransform",
        "override_export_resolution", "res_x", "res_y" };
    QStringList written;
    for (QDomElement e = doc.current.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        written << e.tagName();
    EXPECT_EQ(written, keys);
    // Runs parallel to keys, index by index, with the constructor's defaults as text.
    // cuttingTransform keeps its state in attributes and inner elements, so its entry is a filler
    // that the loop skips.
    const QStringList values { "1", "0", "1", "0", "1", "1", "0", "1", "1", "0",
        QDir(projectFolder).filePath("export"), "0", "0", "0", "0", "0", "", "0", "0", "0" };
    for (int i = 0; i < keys.size(); ++i) {
        if (keys[i] != "cuttingTransform") {
            EXPECT_EQ(doc.getValue(keys[i], QString()), values[i]) << qPrintable(keys[i]);
        }
    }
    EXPECT_EQ(doc.getAttribute(QStringLiteral("cuttingTransform"), QStringLiteral("enabled"), -1), 0);

    // Missing keys read as the reading defaults, which differ from the constructor's.
    qtXmlSettings empty;
    setDocument(empty, QStringLiteral("<exporter/>"));
    GenericExporter read(nullptr, &project, Exporter::Mode2D);
    // Switched on first, so that the false below can only come from the reading.
    read.setCuttingTransformEnabled(true);
    read.readFromXML(empty);
    EXPECT_EQ(read.getWarpType(), 0);
    EXPECT_TRUE(read.isCombineShadingEnabled());
    EXPECT_TRUE(read.getExportPath().isEmpty());
    EXPECT_FALSE(read.isCuttingTransformEnabled());

    // Setters signal once per real change.
    int emitted = 0;
    QObject::connect(&fresh, &Exporter::settingsChanged, [&] { ++emitted; });
    fresh.setWarpType(1);
    fresh.setExportPath(fresh.getExportPath());
    EXPECT_EQ(emitted, 0);
    amath::Ctransform2D t = fresh.getCuttingTransform();
    t.setScale(2, 1);
    // The first call changes the scale and signals, the repeat does not, and the new warp type
    // signals again: two in all.
    fresh.setCuttingTransform(t);
    fresh.setCuttingTransform(t);
    fresh.setWarpType(3);
    EXPECT_EQ(emitted, 2);
    fresh.writeToXML(doc);
    GenericExporter back(nullptr, &project, Exporter::Mode2D);
    back.readFromXML(doc);
    EXPECT_EQ(back.getWarpType(), 3);
    EXPECT_EQ(back.getCuttingTransform().getScale(), Avec2<double>(2, 1));
    // The constructor's 0 was written to the document, while a missing element would read as true.
    // So false shows that the value went through the XML.
    EXPECT_FALSE(back.isCombineShadingEnabled());
}

} // namespace
