/*
 * Runs the Sogitec exporter on the fixture's small project and checks what lands in the export
 * folder: one semicolon-separated grid file per projector and, with blending on, one SGI image per
 * projector. Blend masks come from a replaced generator that returns a known pattern and notes its
 * arguments, so pixels and call order can be predicted. Warp functions come from the fixture and
 * have to be installed again after a blending change. Beyond the good case, the tests cover
 * locale, subscreen offsets, failed writes, unsupported modes and the settings' XML round trip.
 */
#include "core/blending/BlendGenerators.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/UserPrompt.h"
#include "core/project/qtXmlSettings.h"
#include "exporters/imagegenerators/SogitecExporter.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/ExportFixture.h"
#include "tests/exporters/GermanLocale.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using amath::Avec2;

// Camera-space blend masks from a known function, each call noted.
class CameraMasks
{
public:
    // Arguments of one generator call, stored in call order, so a test can tell which projectors
    // were asked for and at what size.
    struct Call
    {
        int projector, width, height, flags;
    };
    std::vector<Call> calls;
    // The mask every call returns; empty: a mask the image writer cannot write.
    std::function<cv::Mat(int width, int height)> make = [](int width, int height) {
        // OpenCV takes rows before columns, hence height first. The first channel is constant, the
        // second grows downwards and the third to the right, so swapped channels or a flipped axis
        // change the sampled colours. At x = 1024, y = 512 of a 2048 square the pixel is (0.25,
        // 0.25, 0.5).
        cv::Mat mask(height, width, CV_32FC3);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                mask.at<cv::Vec3f>(y, x)
                    = cv::Vec3f(0.25f, float(y) / float(height), float(x) / float(width));
        return mask;
    };

    CameraMasks()
        : scope(table())
    {
    }

private:
    BlendGenerators table()
    {
        BlendGenerators t;
        // The lambda holds a pointer to this object, which therefore has to stay at its address
        // while the scope lives. It looks up make at each call, so a test can swap the mask
        // function after the generator is installed.
        t.camera3d = [this](SorelProject&, int n, int width, int height, int flags) {
            calls.push_back({ n, width, height, flags });
            return make(width, height);
        };
        return t;
    }
    // Declared last on purpose: it is built after calls and make, which the generator uses, and
    // destroyed before them.
    BlendGenerators::Scope scope;
};

class SogitecTest : public ExportTest
{
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        masks = std::make_unique<CameraMasks>();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so the replaced generator goes while the base fixture
        // still stands.
        masks.reset();
        ExportTest::TearDown();
    }

    // Blending and subscreen are on by default; both are switched off here so that a plain run
    // writes grids only, and each test turns on what it examines.
    std::unique_ptr<SogitecExporter> exporter(int mode = Exporter::Mode3D)
    {
        auto e = std::make_unique<SogitecExporter>(27, nullptr, &project, mode);
        e->setExportPath(exportDir);
        e->setBlending(false);
        e->setUseSubscreen(false);
        return e;
    }
    // Returns a reference into the project, so assigning to its fields changes what the next run
    // exports. An unknown number fails the test, yet a reference must still come back, so the
    // first record stands in; the project needs at least one projector.
    ProjectorData& record(int num)
    {
        for (ProjectorData& r : project.projectors)
            if (r.num == num)
                return r;
        ADD_FAILURE() << "no projector " << num;
        return project.projectors.front();
    }
    QString grid(int num) const { return QStringLiteral("warpmapNLT_%1.csv").arg(num); }
    // Blanked pixels on each side of projector num's raster, as the channel editor stores them.
    void blank(int num, int left, int right, int top, int bottom)
    {
        const ProjectorData& r = record(num);
        // Starts from the present fadeout, so fields other than the four edges keep their values.
        // Edges are fractions of the raster, with right and bottom measured from the far side: 20
        // blanked pixels on the right of 1920 give 1 - 20 / 1920 = 0.98958.
        DistanceMeasureFadeout edges = project.getProjectorInfo(num)->getFadeout();
        edges.left = double(left) / r.res_x;
        edges.right = 1.0 - double(right) / r.res_x;
        edges.top = double(top) / r.res_y;
        edges.bottom = 1.0 - double(bottom) / r.res_y;
        project.getProjectorInfo(num)->setFadeout(edges);
        // A blending change drops the project's warp caches; the test's functions go back in.
        installWarps();
    }

    std::unique_ptr<CameraMasks> masks;
};

// The value fields of a grid file's row lines: [row][column] = (X, Y), read with the comma.
std::vector<std::vector<Avec2<double>>> values(const QByteArray& text)
{
    std::vector<std::vector<Avec2<double>>> rows;
    const QList<QByteArray> lines = text.split('\n');
    // Rows begin at the fifth line, after the title, the ranges, a line of bare separators and the
    // column numbers. The line feed at the end of the file leaves one empty piece, which is
    // skipped.
    for (int i = 4; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> f = lines[i].split(';');
        std::vector<Avec2<double>> row;
        for (int k = 1; k + 1 < f.size(); k += 3)
            row.emplace_back(QByteArray(f[k]).replace(',', '.').toDouble(),
                QByteArray(f[k + 1]).replace(',', '.').toDouble());
        rows.push_back(row);
    }
    return rows;
}

// Per line the number of fields Python's csv module reads with ";" as the separator, then the
// first field of line 1 (the quoted title).
const char* const kFieldCounts = R"(
import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, delimiter=';'))
print(' '.join(str(len(r)) for r in rows))
print(rows[0][0])
print(rows[0][-1])
)";

// A 17 x 33 mesh gives a 33 x 33 grid: the header lines and run lengths, the field counts as Python
// reads them, and every node's projector pixel from the camera-to-projector function.
TEST_F(SogitecTest, GridOfTheLargerMeshSideInProjectorPixels)
{
    // The height is the larger side here, so a grid sized by dim_x alone would come out as 17 x 17
    // and fail.
    record(big).dim_x = 17;
    record(big).dim_y = 33;
    auto e = exporter();
    MessageCatcher messages;
    ASSERT_TRUE(e->run(&project)) << messages.messages().join('\n').toStdString();
    QStringList expected { grid(big), grid(small), grid(tiny) };
    expected.sort();
    EXPECT_EQ(files(), expected);

    const QByteArray text = read(grid(big));
    const QList<QByteArray> lines = text.split('\n');
    // Four header lines, 33 rows and the empty piece behind the last line feed make 38.
    ASSERT_EQ(lines.size(), 4 + 33 + 1);
    EXPECT_TRUE(lines.last().isEmpty()) << "every line ends with a line feed";
    // Three fields per node less one: 3 * 33 - 1 = 98 separators. A grid of 30 has 89 and one of 3
    // has 8.
    const QByteArray run(98, ';');
    EXPECT_EQ(lines[0], "\"NLT grid: 33x33 (Xs;Ys)\"" + run + "DO NOT REMOVE");
    // The 41 closing separators do not depend on the grid size; the 3 x 3 file further down has
    // the same number.
    EXPECT_EQ(lines[1], "Xmin;0;Xmax;1920;Ymin;0;Ymax;1200;X count;33;Y count;33" + QByteArray(41, ';'));
    EXPECT_EQ(lines[2], run);
    EXPECT_TRUE(lines[3].startsWith(";1;;;2;;;3;;;4;;"));
    EXPECT_TRUE(lines[3].endsWith(";32;;;33;;"));
    EXPECT_EQ(lines[3].count(';'), 99);
    for (int j = 1; j <= 33; ++j) {
        EXPECT_TRUE(lines[3 + j].startsWith(QByteArray::number(j) + ';')) << j;
        EXPECT_TRUE(lines[3 + j].endsWith(";;")) << j;
    }

    int code = -1;
    QString errors;
    const QStringList out
        = runPython(QString::fromLatin1(kFieldCounts), { file(grid(big)) }, &code, &errors).split('\n');
    ASSERT_EQ(code, 0) << errors.toStdString();
    // A line has one field more than separators. Title: 98 + 1 = 99. Ranges: 12 filled fields and
    // 41 separators give 53. Column numbers: 3 * 33 + 1 = 100. Rows: the row number, 33 triples
    // and a last empty field give 101.
    QStringList counts { "99", "53", "99", "100" };
    for (int j = 0; j < 33; ++j)
        counts << "101";
    EXPECT_EQ(out.value(0).toStdString(), counts.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(out.value(1), "NLT grid: 33x33 (Xs;Ys)");
    EXPECT_EQ(out.value(2), "DO NOT REMOVE");

    const auto rows = values(text);
    ASSERT_EQ(rows.size(), 33u);
    for (int j = 0; j < 33; ++j) {
        ASSERT_EQ(rows[j].size(), 33u) << j;
        for (int k = 0; k < 33; ++k) {
            // Node k of 33 lies at k / 32, so the first and last nodes sit exactly on 0 and 1 and
            // node 16 on 0.5. The function's result is a fraction of the raster and is scaled to
            // pixels below.
            const Avec2<double> t = inverses.at(big)->perform_ptn(Avec2<double>(k / 32.0, j / 32.0));
            // The file carries four decimals, so rounding alone may differ by 5e-5; the limit sits
            // just above that.
            EXPECT_NEAR(rows[j][k].x, 1920.0 * t.x, 6e-5) << j << ' ' << k;
            EXPECT_NEAR(rows[j][k].y, 1200.0 * t.y, 6e-5) << j << ' ' << k;
        }
    }
    // The 64 x 40 projector's default 30 x 20 mesh: 30 x 30.
    EXPECT_TRUE(read(grid(small)).startsWith("\"NLT grid: 30x30 (Xs;Ys)\"" + QByteArray(89, ';')));
}

// The decimal point becomes a comma after C-locale formatting, whatever the process locale.
TEST_F(SogitecTest, DecimalCommaAfterFormattingInEveryLocale)
{
    // The first two columns are zero, so the input point drops out and every node maps to the
    // third column. Scaled by the 64 x 40 raster that is 12.5 and -3.25. The negative value also
    // shows that coordinates outside the raster are written as they are, not clamped.
    Eigen::Matrix3d constant = Eigen::Matrix3d::Zero();
    constant(0, 2) = 12.5 / 64.0;
    constant(1, 2) = -3.25 / 40.0;
    constant(2, 2) = 1.0;
    project.transformationsCamToProj[small] = std::make_shared<MatrixWarp>(constant);
    record(small).dim_x = record(small).dim_y = 3;
    auto e = exporter();
    ASSERT_TRUE(e->run(&project));
    const QByteArray golden = "\"NLT grid: 3x3 (Xs;Ys)\";;;;;;;;DO NOT REMOVE\n"
                              "Xmin;0;Xmax;64;Ymin;0;Ymax;40;X count;3;Y count;3"
        + QByteArray(41, ';')
        + "\n"
          ";;;;;;;;\n"
          ";1;;;2;;;3;;\n"
          "1;12,5000;-3,2500;;12,5000;-3,2500;;12,5000;-3,2500;;\n"
          "2;12,5000;-3,2500;;12,5000;-3,2500;;12,5000;-3,2500;;\n"
          "3;12,5000;-3,2500;;12,5000;-3,2500;;12,5000;-3,2500;;\n";
    EXPECT_EQ(read(grid(small)), golden);
    // The larger projector keeps its ordinary warp, so its file compares many different numbers
    // between the two locales, not just the two constants.
    const QByteArray bigInC = read(grid(big));

    // Emptied so that the second comparison cannot read files left from the first run.
    QDir(exportDir).removeRecursively();
    QDir().mkpath(exportDir);
    GermanLocale german;
    // A machine without this locale fails the test instead of passing it with nothing checked.
    ASSERT_TRUE(german.ok()) << "de_DE.UTF-8 missing";
    ASSERT_TRUE(e->run(&project));
    EXPECT_EQ(read(grid(small)), golden);
    EXPECT_EQ(read(grid(big)), bigInC);
}

// With the subscreen option the grid counts from the unblanked raster's corner: blanking moves
// every value and shrinks the header's raster; no blanking gives the plain file.
TEST_F(SogitecTest, SubscreenCountsFromTheUnblankedRaster)
{
    auto e = exporter();
    ASSERT_TRUE(e->run(&project));
    const QByteArray plain = read(grid(big));
    const auto plainValues = values(plain);

    e->setUseSubscreen(true);
    struct Case
    {
        const char* name;
        int left, right, top, bottom;
        int dx, dy; // subtracted from every X and Y
        const char* header;
    };
    // Left and top blanking move the origin; right and bottom only shorten the ranges. For every
    // side: Xmax = 1920 - 10 - 20 = 1890, Ymax = 1200 - 6 - 4 = 1190, and the values lose 10 and
    // 6. With 960 on both sides the width falls to 0, and the grid must still be written with its
    // values moved by 960.
    const Case cases[] = {
        { "no blanking", 0, 0, 0, 0, 0, 0, "Xmin;0;Xmax;1920;Ymin;0;Ymax;1200;" },
        { "10 pixels left", 10, 0, 0, 0, 10, 0, "Xmin;0;Xmax;1910;Ymin;0;Ymax;1200;" },
        { "every side", 10, 20, 6, 4, 10, 6, "Xmin;0;Xmax;1890;Ymin;0;Ymax;1190;" },
        { "all blanked", 960, 960, 0, 0, 960, 0, "Xmin;0;Xmax;0;Ymin;0;Ymax;1200;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one project, and each call sets all four sides, so no blanking carries
        // over from the case before.
        blank(big, c.left, c.right, c.top, c.bottom);
        ASSERT_TRUE(e->run(&project));
        const QByteArray text = read(grid(big));
        if (c.dx == 0 && c.dy == 0) {
            EXPECT_EQ(text, plain);
            continue;
        }
        EXPECT_TRUE(text.split('\n')[1].startsWith(c.header)) << text.split('\n')[1].toStdString();
        const auto moved = values(text);
        ASSERT_EQ(moved.size(), plainValues.size());
        for (size_t j = 0; j < moved.size(); ++j)
            for (size_t k = 0; k < moved[j].size(); ++k) {
                // Both numbers were rounded to four decimals on their own, so they may differ by
                // up to 1e-4 without any error in the offset.
                EXPECT_NEAR(moved[j][k].x, plainValues[j][k].x - c.dx, 1.5e-4);
                EXPECT_NEAR(moved[j][k].y, plainValues[j][k].y - c.dy, 1.5e-4);
            }
    }
}

// The camera-space blend image in the SGI format, as Pillow reads it: size, mode and the colours
// of the mask truncated to bytes.
TEST_F(SogitecTest, BlendImageIsAnSgiFileOfTheCameraMask)
{
    auto e = exporter();
    e->setBlending(true);
    ASSERT_TRUE(e->run(&project));
    QStringList expected;
    for (int n : { big, small, tiny })
        expected << grid(n) << QStringLiteral("blending_%1.rgb").arg(n);
    expected.sort();
    EXPECT_EQ(files(), expected);
    ASSERT_EQ(masks->calls.size(), 3u);
    // The generator is called in this projector order, whereas the file list above is compared in
    // sorted order.
    const int order[] = { big, small, tiny };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(masks->calls[i].projector, order[i]);
        // The mask size is the same for every projector, including the one with a raster of only
        // 64 x 40.
        EXPECT_EQ(masks->calls[i].width, 2048);
        EXPECT_EQ(masks->calls[i].height, 2048);
        EXPECT_EQ(masks->calls[i].flags, 0xFFFF);
    }

    int code = -1;
    QString errors;
    // Pillow's getpixel takes (x, y) counted from the top left, while SGI files store the bottom
    // row first; a writer that got the row order wrong would show in the green values.
    const QString out = runPython(QStringLiteral(R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
print(im.format, im.mode, im.size[0], im.size[1])
print(im.getpixel((0, 0)), im.getpixel((1024, 512)), im.getpixel((2047, 2047)))
)"),
        { file(QStringLiteral("blending_%1.rgb").arg(small)) }, &code, &errors);
    ASSERT_EQ(code, 0) << errors.toStdString();
    // Red from the mask's third channel (x / 2048), green y / 2048, blue 0.25: each x 255, truncated.
    EXPECT_EQ(out.trimmed(), "SGI RGB 2048 2048\n(0, 0, 63) (127, 63, 63) (254, 254, 63)");
}

// A blend image that cannot be written: the box once per such projector; Ok goes on with the next
// projector and makes the run false, No ends it at once. The old file of that name is kept.
TEST_F(SogitecTest, UnwritableBlendImageAsksWhetherToGoOn)
{
    std::vector<UserPrompt::Request> asked;
    // The handler captures this variable by reference, so changing it later changes the reply
    // without installing another handler.
    UserPrompt::Button answer = UserPrompt::Ok;
    UserPrompt::ScopedHandler handler([&](const UserPrompt::Request& request) {
        asked.push_back(request);
        return answer;
    });
    auto e = exporter();
    e->setBlending(true);
    // A folder with the image's name makes the write fail. The projector between the two stays
    // writable, which shows that Ok really goes on after the first failure.
    for (int n : { big, tiny })
        ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("blending_%1.rgb").arg(n))));

    MessageCatcher messages;
    EXPECT_FALSE(e->run(&project));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "Sogitec Exporter");
    EXPECT_EQ(asked[0].icon, UserPrompt::Icon::Warning);
    EXPECT_TRUE(asked[0].text.startsWith("Error writing blending bitmap file. ("));
    EXPECT_TRUE(asked[0].text.endsWith(
        ") - probably missing rgb.dll in plugins/imagesformats/\nDo you want continue export?"));
    EXPECT_EQ(asked[0].buttons, UserPrompt::Ok | UserPrompt::No);
    EXPECT_EQ(asked[0].defaultButton, UserPrompt::No);
    QStringList expected { grid(big), grid(small), grid(tiny), QStringLiteral("blending_%1.rgb").arg(small) };
    expected.sort();
    EXPECT_EQ(files(), expected);
    for (int n : { big, tiny })
        EXPECT_EQ(
            messages.count(
                QStringLiteral("Could not write %1").arg(file(QStringLiteral("blending_%1.rgb").arg(n)))),
            1);

    // No: the run ends after the first projector's grid.
    QDir(exportDir).removeRecursively();
    QDir().mkpath(exportDir);
    // Blocking the first projector is enough: after No the others must not be reached, so neither
    // their grids nor a second question may appear.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("blending_%1.rgb").arg(big))));
    asked.clear();
    answer = UserPrompt::No;
    EXPECT_FALSE(e->run(&project));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(files(), QStringList { grid(big) });

    // A write that fails on a regular file (an empty mask: the writer refuses it) leaves it as it was.
    QDir(exportDir).removeRecursively();
    QDir().mkpath(exportDir);
    const QString old = file(QStringLiteral("blending_%1.rgb").arg(big));
    {
        // The inner block closes the file, so its text is on disk before the exporter runs.
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the last good image");
    }
    // Replaces the pattern for the generator already in place. The answer is still No, so the
    // first refused image ends the run and exactly one question is expected.
    masks->make = [](int, int) { return cv::Mat(); };
    asked.clear();
    EXPECT_FALSE(e->run(&project));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.contains("(Image is empty)")) << asked[0].text.toStdString();
    EXPECT_EQ(read(QStringLiteral("blending_%1.rgb").arg(big)), "the last good image");
}

// A projector whose grid cannot be sampled or written gets no grid file and one warning naming it;
// the others are still written and the run is false.
TEST_F(SogitecTest, UnsampledOrUnwritableGridsAreSkipped)
{
    // One way to spoil the middle projector's grid. The functions act on the fixture's project and
    // folder, and run only after the loop has restored both.
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        { "no camera warp function", [this] { dropWarps(small); } },
        { "a 1 x 1 mesh",
            [this] {
                record(small).dim_x = 1;
                record(small).dim_y = 1;
            } },
        { "a folder in the grid file's place", [this] { QDir().mkpath(file(grid(small))); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the damage of the case before: leftover files or a blocking folder, dropped warps
        // and the 1 x 1 mesh. The 30 x 20 mesh also fixes the 30x30 title expected of the two good
        // projectors.
        QDir(exportDir).removeRecursively();
        QDir().mkpath(exportDir);
        installWarps();
        for (ProjectorData& r : project.projectors) {
            r.dim_x = 30;
            r.dim_y = 20;
        }
        c.spoil();
        auto e = exporter();
        MessageCatcher messages;
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(read(grid(big)).startsWith("\"NLT grid: 30x30"));
        EXPECT_TRUE(read(grid(tiny)).startsWith("\"NLT grid: 30x30"));
        // Asks for a regular file, not mere existence, because the last case leaves a folder under
        // that name.
        EXPECT_FALSE(QFileInfo(file(grid(small))).isFile());
        int warnings = 0;
        // Type, category and full path must all match, so unrelated messages do not count, while a
        // second warning about the same grid would.
        for (const CaughtMessage& m : messages.caught())
            if (m.type == QtWarningMsg && m.category == "sorel.exporters"
                && m.text.contains(file(grid(small))))
                ++warnings;
        EXPECT_EQ(warnings, 1) << messages.messages().join('\n').toStdString();
    }
}

TEST_F(SogitecTest, OnlyTheThreeDModeExports)
{
    for (int mode :
        { Exporter::ModeNone, Exporter::Mode2D, Exporter::ModeProjectionMapping, Exporter::ModeReserved }) {
        SCOPED_TRACE(mode);
        auto e = exporter(mode);
        // Blending is on so that a run that got as far as the masks would be noted in calls.
        e->setBlending(true);
        EXPECT_FALSE(e->run(&project));
        EXPECT_TRUE(files().isEmpty());
        EXPECT_TRUE(masks->calls.empty());
        std::unique_ptr<QWidget> label(e->getControlWidget());
        // In these modes the control widget is a plain label in place of the settings form.
        ASSERT_NE(qobject_cast<QLabel*>(label.get()), nullptr);
        EXPECT_EQ(qobject_cast<QLabel*>(label.get())->text(), "2D mode not supported.");
    }
}

TEST_F(SogitecTest, ProjectWithoutProjectorsWritesNothing)
{
    SorelProject empty;
    createProject(empty, QStringLiteral("empty"));
    SogitecExporter e(27, nullptr, &empty, Exporter::Mode3D);
    e.setExportPath(exportDir);
    // Having nothing to export counts as success, unlike an unsupported mode, which returns false.
    // Blending keeps its default of on here, so the empty call list also shows that no mask was
    // requested.
    EXPECT_TRUE(e.run(&empty));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(masks->calls.empty());
}

TEST_F(SogitecTest, SettingsDefaultsAndRoundTrip)
{
    SogitecExporter fresh(27, nullptr, &project, Exporter::Mode3D);
    EXPECT_EQ(fresh.numericId, 27);
    EXPECT_EQ(fresh.getExportPath(), QDir(projectFolder).filePath("export"));
    EXPECT_TRUE(fresh.isBlendingEnabled());
    EXPECT_TRUE(fresh.isUseSubscreenEnabled());

    qtXmlSettings empty;
    setDocument(empty, QStringLiteral("<exporter/>"));
    // Within this test the name hides the fixture's read() function.
    SogitecExporter read(27, nullptr, &project, Exporter::Mode3D);
    // Both flags are turned off first, so finding them on afterwards proves that reading set them.
    // An element without children gives on for both flags but an empty path, not the default
    // export folder a new exporter starts with.
    read.setBlending(false);
    read.setUseSubscreen(false);
    read.readFromXML(empty);
    EXPECT_TRUE(read.getExportPath().isEmpty());
    EXPECT_TRUE(read.isBlendingEnabled());
    EXPECT_TRUE(read.isUseSubscreenEnabled());

    fresh.setExportPath("/some/where");
    fresh.setUseSubscreen(false);
    qtXmlSettings doc;
    setDocument(doc, QStringLiteral("<exporter/>"));
    fresh.writeToXML(doc);
    // The second write must replace the elements of the first; if it appended, the list below
    // would hold six entries instead of three.
    fresh.writeToXML(doc);
    QStringList names;
    for (QDomElement c = doc.current.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        names << c.tagName() + '=' + c.text();
    EXPECT_EQ(names, (QStringList { "exportPath=/some/where", "blending=1", "useSubscreen=0" }));
    read.readFromXML(doc);
    EXPECT_EQ(read.getExportPath(), "/some/where");
    EXPECT_TRUE(read.isBlendingEnabled());
    EXPECT_FALSE(read.isUseSubscreenEnabled());
}

} // namespace
