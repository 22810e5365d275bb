#include "core/blending/ShadingGeneratorCV.h"
#include "core/output/ImageProjector.h"
#include "core/output/OscSingleProjector.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"

#include "tests/common/TestUtil.h"
#include "tests/output/PreviewTestFixture.h"
#include "tests/output/RenderClientStandIn.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <locale>
#include <set>
#include <sstream>

namespace {

using amath::Avec2;
using namespace previewtest;

// One drawGradientRect call read back: four corners of x, y, r, g, b.
struct Quad
{
    // Corner k starts at index 5 * k: x and y come first, then red, green and blue at 5 * k + 2 to
    // 5 * k + 4. So x(2) reads v[10], and the last corner fills v[15] to v[19].
    int v[20];
    int x(int k) const { return v[5 * k]; }
    int y(int k) const { return v[5 * k + 1]; }
};

// Returns one list of integers per call whose first word equals name, in call order. The whole
// word is compared, so asking for drawRectangle does not return drawRectangleRGB calls.
std::vector<std::vector<int>> argumentsOf(const Calls& calls, const std::string& name)
{
    std::vector<std::vector<int>> found;
    for (const std::string& call : calls) {
        std::istringstream in(call);
        // The classic locale keeps digit grouping of the global locale out of the number parsing.
        in.imbue(std::locale::classic());
        std::string head;
        in >> head;
        if (head != name)
            continue;
        std::vector<int> values;
        // Reading stops at the end of the text or at the first word that is not an integer, so a
        // malformed call yields a short list, which quadsOf reports.
        for (int value; in >> value;)
            values.push_back(value);
        found.push_back(values);
    }
    return found;
}

// Parses the drawGradientRect calls in the order they were sent; tests rely on that order to tell
// which cell a quad belongs to.
std::vector<Quad> quadsOf(const Calls& calls)
{
    std::vector<Quad> quads;
    for (const std::vector<int>& values : argumentsOf(calls, "drawGradientRect")) {
        Quad q {};
        // An EXPECT is used because a fatal ASSERT cannot be used in a function that returns a
        // value. The copy below is therefore capped at 20, and a short call leaves the remaining
        // entries at the zeros set above.
        EXPECT_EQ(values.size(), 20u);
        std::copy(values.begin(), values.begin() + std::min<size_t>(20, values.size()), q.v);
        quads.push_back(q);
    }
    return quads;
}

// Maps image to projector exactly on the left half; on the right half it moves points down by 0.1,
// so the round trip through an identity inverse misses by 0.01 squared.
class LeftHalfOnly : public math::Interpolation
{
public:
    using Interpolation::perform_ptn;
    // The using-declaration above keeps the base class's other overloads visible, which this
    // override would otherwise hide.
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        // The comparison is strict, so x = 0.5 already belongs to the right half: (0.5, 0.25)
        // becomes (0.5, 0.35), while (0.45, 0.25) stays put. The cell counts in the fadeout test
        // depend on this.
        return p.x < 0.5 ? p : Avec2<double>(p.x, p.y + 0.1);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::IDENTITY; }
};

// Shifts every point by a fixed offset.
class Shift : public math::Interpolation
{
public:
    // The offset is in the same normalised units as the points, so a shift of 0.01 in x is a
    // hundredth of the image width.
    explicit Shift(Avec2<double> by)
        : by(by)
    {
    }
    using Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override { return { p.x + by.x, p.y + by.y }; }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::IDENTITY; }

private:
    Avec2<double> by;
};

// Adds edits to the project that several tests share. Both helpers change the fixture's project in
// place, so call them after addProjector and before the preview under test.
class TestImagesTest : public PreviewTest
{
protected:
    // Sets the number of grid vertices, not cells: 3 x 3 gives 2 x 2 cells. If no record carries
    // num, nothing changes.
    void setGridSize(int num, int columns, int rows)
    {
        for (ProjectorData& record : project.projectors)
            if (record.num == num) {
                record.dim_x = columns;
                record.dim_y = rows;
            }
    }
    // Returns a reference into the project, so assigning to its type or circular fields changes
    // what the next previewFadeout draws. The project must already hold at least one shading info.
    ShadingInfo& shading()
    {
        EXPECT_FALSE(project.shadingInfos.empty());
        return *project.shadingInfos.front();
    }
};

} // namespace

// A stripe and the gap after it form one period of twice the width, and only whole periods are
// drawn. At width 100, 1920 / 200 gives 9 stripes, the last at 8 * 200 = 1600; horizontally 1080 /
// 200 gives 5, the last at 800. A width of zero or less draws none but still clears and swaps.
TEST_F(TestImagesTest, StripesDrawWholePeriodsInTheOutputsDefaultColour)
{
    const int num = addProjector(1920, 1080);
    const struct
    {
        int vertical, width;
        int stripes, waits;
        std::string first, last;
    } cases[] = {
        { 1, 100, 9, 1, "drawRectangle 0 0 100 1080", "drawRectangle 1600 0 100 1080" },
        { 0, 100, 5, 1, "drawRectangle 0 0 1920 100", "drawRectangle 0 800 1920 100" },
        // 960 stripes: a wait after the first and after every hundredth.
        { 1, 1, 960, 10, "drawRectangle 0 0 1 1080", "drawRectangle 1918 0 1 1080" },
        { 1, 0, 0, 0, "", "" },
        { 0, -3, 0, 0, "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vertical) + " / " + std::to_string(c.width));
        output(num).calls.clear();
        preview.previewStripes(num, c.vertical, c.width);
        const Calls& calls = output(num).calls;
        // Three calls are the minimum: mode, clear and swap. This must be fatal, because the
        // indexing below would otherwise run past a shorter list.
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], "switchMode 0");
        EXPECT_EQ(calls[1], "clear 0 0 0");
        EXPECT_EQ(calls.back(), "bufferSwapRequest");
        EXPECT_EQ(count(calls, "bufferSwapRequest"), 1);
        // The trailing space keeps drawRectangleRGB from matching, so the count covers only
        // rectangles drawn in the default colour.
        EXPECT_EQ(count(calls, "drawRectangle "), c.stripes);
        EXPECT_EQ(count(calls, "wait 1"), c.waits);
        if (c.stripes > 0) {
            EXPECT_EQ(calls[2], c.first);
            EXPECT_EQ(calls[3], "wait 1");
            // The last stripe directly precedes the swap, since no case ends on a stripe that is
            // followed by a wait: with 960 stripes the last index is 959, and the last wait
            // follows index 900.
            EXPECT_EQ(calls[calls.size() - 2], c.last);
        }
    }
}

TEST_F(TestImagesTest, StripesReachTheRenderClient)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    ScopedCreator osc { RemoteProjectorFactory::OutputClass::OscSingle,
        [&](const RemoteProjectorFactory::Resolution& r) {
            return std::make_shared<OscSingleProjector>("127.0.0.1", standIn.oscPort, 3, r.width, r.height,
                false, standIn.binaryPort, standIn.tcpPort);
        } };
    const int num = addProjector(1920, 1080);
    // The pauses between drawing steps are replaced by nothing, so the test does not spend real
    // time on them.
    preview.sleep = [](int) {};
    // Counted just before the preview, so that messages from setting up the projector are not
    // compared.
    const int before = standIn.fileCount("osc");
    preview.previewStripes(num, 1, 100);
    // The entries are read only once the fence has succeeded; reading earlier could miss messages
    // still on their way.
    ASSERT_TRUE(standIn.fence("osc"));
    const QJsonArray got = standIn.entries("osc", before);
    QStringList addresses;
    for (const QJsonValue& message : got)
        addresses << message.toObject().value("address").toString();
    QStringList expected { "/switchMode", "/clearRGB" };
    for (int k = 0; k < 9; ++k)
        expected << "/drawRectangle";
    // The output's buffer swap is its show and swap pair.
    expected << "/show"
             << "/bufferSwapRequest";
    ASSERT_EQ(addresses.join(' ').toStdString(), expected.join(' ').toStdString());
    // The first two messages are the mode and the clear, hence 2 + k. The leading 3 is the number
    // given to the OscSingleProjector constructor; the stripe positions follow as 0, 200, up to
    // 1600.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(got.at(2 + k).toObject().value("args").toArray(), QJsonArray({ 3, 200 * k, 0, 100, 1080 }));
}

// Cells lie between neighbouring vertices, so a grid with one row or column, or with none, has
// nothing to draw. All three modes must still clear to black and swap, which also replaces an
// earlier image.
TEST_F(TestImagesTest, ShadingOfAGridWithoutCellsLeavesTheProjectorBlack)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    for (const auto& [columns, rows] :
        std::vector<std::pair<int, int>> { { 1, 3 }, { 3, 1 }, { 0, 0 }, { 0, 5 } })
        for (int mode : { 0, 1, 2 }) {
            SCOPED_TRACE(
                std::to_string(columns) + " x " + std::to_string(rows) + " mode " + std::to_string(mode));
            setGridSize(num, columns, rows);
            output(num).calls.clear();
            preview.previewShading(num, mode);
            EXPECT_EQ(output(num).calls,
                Calls({ "switchMode 0", "clear 0 0 0", "wait 1", "wait 1", "bufferSwapRequest" }));
        }
}

// Each vertex takes its colour from the blending mask, generated at two pixels per cell plus one.
// Three vertices a side give 2 * 2 + 1 = 5 pixels, so vertex (1, 2) reads pixel (2, 4).
TEST_F(TestImagesTest, ShadingDrawsOneGouraudCellPerGridCell)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    setGridSize(num, 3, 3);
    // Corners that differ, so that a wrong sample pixel shows.
    BrightAdjustGrid grid = uniformGrid(3, 3, 1.0);
    grid.fadeValues = { 0.1, 0.3, 0.5, 0.2, 0.4, 0.6, 0.7, 0.8, 0.9 };
    project.getProjectorInfo(num)->setGrid(grid);
    // The reference mask is generated after setGrid, so it includes the fade values; made earlier,
    // it would not match the preview.
    const QImage mask = ShadingGeneratorCV::convertToQImage(
        ShadingGeneratorCV::generateBlendingProjector2d(project, num, 5, 5, 0xffff), 0, false);
    ASSERT_EQ(mask.size(), QSize(5, 5));

    output(num).calls.clear();
    preview.previewShading(num, 0);
    const Calls& calls = output(num).calls;
    EXPECT_EQ(calls.back(), "bufferSwapRequest");
    EXPECT_EQ(count(calls, "wait 1"), 1 + 2 + 1);
    const std::vector<Quad> quads = quadsOf(calls);
    ASSERT_EQ(quads.size(), 4u);
    const int xs[] = { 0, 100, 200 };
    const int ys[] = { 0, 50, 100 };
    std::set<int> greys;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            // Cells arrive row by row, so cell (i, j) is quad 2 * j + i.
            const Quad& q = quads[size_t(2 * j + i)];
            // Corners run from top left to top right, bottom right and bottom left. Another order
            // would give the right points but twist the quad.
            const int corners[4][2] = { { i, j }, { i + 1, j }, { i + 1, j + 1 }, { i, j + 1 } };
            for (int k = 0; k < 4; ++k) {
                const int ci = corners[k][0], cj = corners[k][1];
                const QRgb pixel = mask.pixel(2 * ci, 2 * cj);
                EXPECT_EQ(std::vector<int>(q.v + 5 * k, q.v + 5 * k + 5),
                    std::vector<int>({ xs[ci], ys[cj], qRed(pixel), qGreen(pixel), qBlue(pixel) }))
                    << "cell " << i << "," << j << " corner " << k;
                // The distinct greys are collected because a uniform mask would pass the
                // comparisons above even if every corner read the wrong pixel.
                greys.insert(qRed(pixel));
            }
        }
    EXPECT_GE(greys.size(), 5u) << "the mask should carry the uniformity grid";
}

// The number of samples grows with the grid but stops at 60 per direction. A 2 x 2 grid gives 5 x
// 5 samples and 16 cells; 20 x 20 hits the cap and gives 59 x 59 cells. There is one wait up front
// and one for each row of cells.
TEST_F(TestImagesTest, UniformitySamplesAreCappedAtSixty)
{
    const int num = addProjector(1920, 1080);
    const struct
    {
        int columns, rows;
        int cells, waits;
    } cases[] = {
        { 2, 2, 16, 1 + 4 }, { 20, 20, 59 * 59, 1 + 59 },
        { 2, 1, 0, 1 }, // one row of samples: no cell rows at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        ProjectorInfo* info = project.getProjectorInfo(num);
        BrightAdjustGrid grid = uniformGrid(c.columns, c.rows, 1.0);
        info->setGrid(grid);
        output(num).calls.clear();
        preview.previewUniformity(num, 255, 128, 7);
        const Calls& calls = output(num).calls;
        EXPECT_EQ(calls[0], "switchMode 0");
        EXPECT_EQ(calls[1], "clear 0 0 0");
        EXPECT_EQ(calls.back(), "bufferSwapRequest");
        EXPECT_EQ(count(calls, "wait 1"), c.waits);
        const std::vector<Quad> quads = quadsOf(calls);
        EXPECT_EQ(quads.size(), size_t(c.cells));
        if (c.cells == 16) {
            // A value of 1 shows the full colour; the lattice is 5 x 5 samples over the projector.
            EXPECT_EQ(
                calls[3], "drawGradientRect 0 0 255 128 7 480 0 255 128 7 480 270 255 128 7 0 270 255 128 7");
            // Corner 2 is the bottom right one, so the last quad must end exactly on the
            // projector's far edge: four steps of 480 and of 270 give 1920 and 1080.
            EXPECT_EQ(quads.back().x(2), 1920);
            EXPECT_EQ(quads.back().y(2), 1080);
        }
    }
}

// Checks actual pixels instead of calls. The factor 0.5 is encoded with the project's gamma before
// it scales the colour: 0.5 to the power 1 / 2.2 is about 0.7297, times 255 is 186.08, truncated
// to 186.
TEST_F(TestImagesTest, UniformityOfHalfShowsItsGammaEncodedColourOnAPicture)
{
    int exitCode = 0;
    const QString reference = runPython("print(int(0.5 ** (1 / 2.2) * 255))", {}, &exitCode).trimmed();
    ASSERT_EQ(exitCode, 0);
    std::shared_ptr<ImageProjector> picture;
    // The lambda keeps a second shared pointer to the output, so the test can read the picture
    // after the preview has drawn into it.
    ScopedCreator pictures { RemoteProjectorFactory::OutputClass::OscSingle,
        [&](const RemoteProjectorFactory::Resolution& r) {
            picture = std::make_shared<ImageProjector>(r.width, r.height);
            return picture;
        } };
    const int num = addProjector(64, 48);
    project.gamma = 2.2;
    project.getProjectorInfo(num)->setGrid(uniformGrid(3, 3, 0.5));
    preview.previewUniformity(num, 255, 255, 255);
    ASSERT_TRUE(picture);
    const QImage drawn = picture->getPicture();
    // The points are the first corner, the centre and a spot near the far corner, so a picture
    // that is only partly covered fails.
    for (const QPoint& at : { QPoint(0, 0), QPoint(32, 24), QPoint(62, 46) })
        EXPECT_EQ(QColor(drawn.pixel(at)), QColor(reference.toInt(), reference.toInt(), reference.toInt()))
            << at.x() << "," << at.y();
    EXPECT_EQ(reference, QStringLiteral("186"));
}

// Type 1 draws 504 quads with 7 waits, or 72 quads to a wait. Type 2 draws four border bands of 20
// and an interior of 20 x 20, with 4 + 20 waits. Type 0 draws no quads and just clears to white.
// Highlighting adds four rectangles without changing the quads or waits.
TEST_F(TestImagesTest, FadeoutsSendTheirQuadsAndWaits)
{
    const int num = addProjector(400, 200);
    identityImageWarps(num);
    const struct
    {
        int type;
        bool highlight;
        int quads, waits;
    } cases[] = {
        { 1, false, 72 + 432, 1 + 6 },
        { 2, false, 80 + 400, 4 + 20 },
        { 2, true, 80 + 400, 4 + 20 },
        { 0, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.highlight ? " highlighted" : ""));
        shading().type = c.type;
        // With a height of 200, these radii put the ring's upper points 0.25 * 200 = 50 and 0.5 *
        // 200 = 100 pixels above the centre at (200, 100), which gives the y values 50 and 0
        // checked after the loop.
        shading().circular.start = 0.25f;
        shading().circular.stop = 0.5f;
        output(num).calls.clear();
        preview.previewFadeout(num, c.highlight);
        const Calls& calls = output(num).calls;
        EXPECT_EQ(calls[0], "switchMode 0");
        EXPECT_EQ(calls[1], c.type == 0 ? "clear 255 255 255" : "clear 0 0 0");
        EXPECT_EQ(count(calls, "drawGradientRect"), c.quads);
        EXPECT_EQ(count(calls, "wait 1"), c.waits);
        EXPECT_EQ(count(calls, "drawRectangleRGB"), c.highlight ? 4 : 0);
        EXPECT_EQ(calls.back(), "bufferSwapRequest");
        EXPECT_EQ(count(calls, "bufferSwapRequest"), 1);
    }

    // The circular ring's first quad: white at the start radius, black at the stop radius, angle 0
    // pointing up.
    shading().type = 1;
    // The loop ended on type 0, so the ring has to be drawn again; its start and stop values are
    // still set.
    output(num).calls.clear();
    preview.previewFadeout(num, false);
    const Quad ring = quadsOf(output(num).calls).front();
    EXPECT_EQ(std::vector<int>(ring.v, ring.v + 5), std::vector<int>({ 200, 50, 255, 255, 255 }));
    EXPECT_EQ(std::vector<int>(ring.v + 15, ring.v + 20), std::vector<int>({ 200, 0, 0, 0, 0 }));
}

// A cell is dropped as soon as one corner fails the round trip. The tenth interior column ends at
// x = 0.5, which LeftHalfOnly already moves, so nine columns remain and the total is 180 + 9 + 9 +
// 20 = 218.
TEST_F(TestImagesTest, FadeoutDrawsOnlyCellsThatMapBack)
{
    const int num = addProjector(400, 200);
    identityImageWarps(num);
    project.transformationsImgToProj[num] = std::make_shared<LeftHalfOnly>();
    shading().type = 2;
    output(num).calls.clear();
    preview.previewFadeout(num, false);
    const std::vector<Quad> quads = quadsOf(output(num).calls);
    // Defaults put every start and stop line on the border: of the interior's 20 columns the left nine
    // lie wholly left of the middle, as do nine quads of the top and bottom bands and the whole left band.
    EXPECT_EQ(quads.size(), size_t(9 * 20 + 9 + 9 + 20));
    for (const Quad& q : quads)
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(q.x(k), 200);
}

// The hue falls from 240 (blue) at no error to 0 (red) at an error of 0.01 and is clamped there.
// Python's colorsys supplies the expected colours independently of the preview code.
TEST_F(TestImagesTest, WarpGridColoursVerticesByTheirRoundTripError)
{
    int exitCode = 0;
    const QStringList reference = runPython(R"(
import colorsys
for d in (0.0, 0.004999, 0.01):
    hue = max(0, int(240 * (1 - 100 * d)))
    print(hue, *(round(c * 255) for c in colorsys.hsv_to_rgb(hue / 360, 1, 1)))
)",
        {}, &exitCode)
                                      .trimmed()
                                      .split('\n');
    ASSERT_EQ(exitCode, 0);
    ASSERT_EQ(reference, QStringList({ "240 0 0 255", "120 0 255 0", "0 255 0 0" }));

    const int num = addProjector(200, 100);
    setGridSize(num, 2, 2);
    // The middle value lies just under 0.005: 240 * (1 - 0.4999) = 120.024 truncates to 120,
    // whereas a value right on the boundary could fall to 119 through rounding.
    const double errors[] = { 0.0, 0.004999, 0.01 };
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(errors[e]);
        // The warps are reset on each pass, then only the projector-to-image direction is shifted.
        // The way back remains the identity, so the round trip error equals the shift.
        identityImageWarps(num);
        project.transformationsProjToImg[num] = std::make_shared<Shift>(Avec2<double>(errors[e], 0));
        output(num).calls.clear();
        preview.previewWarping2d(num, true, false);
        const std::vector<Quad> quads = quadsOf(output(num).calls);
        ASSERT_EQ(quads.size(), 1u);
        // The first word is the hue, which is not part of the draw call, so it is skipped.
        const QStringList rgb = reference[e].split(' ').mid(1);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::vector<int>(quads[0].v + 5 * k + 2, quads[0].v + 5 * k + 5),
                std::vector<int>({ rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt() }))
                << "corner " << k;
        EXPECT_EQ(std::vector<int>({ quads[0].x(2), quads[0].y(2) }), std::vector<int>({ 200, 100 }));
    }
}

// Covers the fixed drawing order: cells, grid lines, blanking, outline, swap. The order matters
// because later calls paint over earlier ones, so the outline stays visible on top of the
// blanking.
TEST_F(TestImagesTest, WarpGridLinesBlankingAndOutline)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    setGridSize(num, 3, 3);
    DistanceMeasureFadeout blanking;
    blanking.left = 0.1;
    blanking.right = 0.9;
    blanking.top = 0;
    blanking.bottom = 1;
    project.getProjectorInfo(num)->setFadeout(blanking);

    output(num).calls.clear();
    preview.previewWarping2d(num, true, true);
    // Waits are removed so the positions of the drawing calls can be checked, while their number
    // is taken from the unfiltered list.
    Calls calls = withoutWaits(output(num).calls);
    EXPECT_EQ(count(output(num).calls, "wait 1"), 2);
    // Mode and clear, 4 cells, 8 lines, 8 rectangles and the swap. This guards the step back by
    // nine calls further down.
    ASSERT_GE(calls.size(), 2u + 4u + 8u + 8u + 1u);
    EXPECT_EQ(calls[0], "switchMode 0");
    EXPECT_EQ(calls[1], "clear 32 32 32");
    // An exact round trip is blue at every vertex.
    for (const Quad& q : quadsOf(calls))
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(std::vector<int>(q.v + 5 * k + 2, q.v + 5 * k + 5), std::vector<int>({ 0, 0, 255 }));
    EXPECT_EQ(count(calls, "drawGradientRect"), 4);
    EXPECT_EQ(count(calls, "drawLineRGB"), 8);
    int grey = 0, red = 0, green = 0;
    for (const std::vector<int>& line : argumentsOf(calls, "drawLineRGB")) {
        // The first four numbers are the line's two end points; the colour follows.
        const std::vector<int> colour(line.begin() + 4, line.end());
        grey += colour == std::vector<int>({ 192, 192, 192 });
        red += colour == std::vector<int>({ 255, 0, 0 });
        green += colour == std::vector<int>({ 0, 255, 0 });
    }
    EXPECT_EQ(grey, 4);
    EXPECT_EQ(red, 2);
    EXPECT_EQ(green, 2);
    // The blanking, each width truncated from its product, then the outline and the swap.
    const Calls tail(calls.end() - 9, calls.end());
    EXPECT_EQ(tail,
        Calls({ "drawRectangleRGB 0 0 200 0 0 0 0", "drawRectangleRGB 0 0 20 100 0 0 0",
            "drawRectangleRGB 0 100 200 0 0 0 0",
            "drawRectangleRGB 180 0 " + std::to_string(int((1.0 - 0.9) * 200)) + " 100 0 0 0",
            "drawRectangleRGB 0 0 200 1 255 0 0", "drawRectangleRGB 0 0 1 100 0 255 0",
            "drawRectangleRGB 0 99 200 1 128 128 255", "drawRectangleRGB 199 0 1 100 128 128 255",
            "bufferSwapRequest" }));

    // The cutting preview: white cells, only the first row and column edges.
    output(num).calls.clear();
    preview.previewWarping2d(num, false, false);
    calls = output(num).calls;
    for (const Quad& q : quadsOf(calls))
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(
                std::vector<int>(q.v + 5 * k + 2, q.v + 5 * k + 5), std::vector<int>({ 255, 255, 255 }));
    EXPECT_EQ(count(calls, "drawLineRGB"), 4);
}

// Points are taken in pairs and a pair is drawn only if it maps back. Of the 101 pairs, the 51
// with even k lie in the left half; (0.1, 0.25) to (0.3, 0.75) becomes 20, 25 to 60, 75 on a 200 x
// 100 projector.
TEST_F(TestImagesTest, LinesDrawThePairsThatMapBack)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    project.transformationsImgToProj[num] = std::make_shared<LeftHalfOnly>();
    std::vector<Avec2<double>> points;
    for (int k = 0; k < 101; ++k) {
        // Pairs alternate between the valid left half and the right half.
        const double x = k % 2 == 0 ? 0.1 : 0.7;
        points.emplace_back(x, 0.25);
        points.emplace_back(x + 0.2, 0.75);
    }
    points.emplace_back(0.1, 0.1); // an odd last point is ignored

    output(num).calls.clear();
    preview.previewLines(num, points, false);
    const Calls& calls = output(num).calls;
    EXPECT_EQ(calls[0], "switchMode 0");
    EXPECT_EQ(calls[1], "clear 0 0 0");
    EXPECT_EQ(calls.back(), "bufferSwapRequest");
    EXPECT_EQ(count(calls, "wait 1"), 3); // after the pairs starting at points 0, 100 and 200
    const auto lines = argumentsOf(calls, "drawLineRGB");
    EXPECT_EQ(lines.size(), 51u);
    for (const auto& line : lines)
        EXPECT_EQ(line, std::vector<int>({ 20, 25, 60, 75, 255, 255, 255 }));

    output(num).calls.clear();
    // With the last argument true, the points are ignored: only the grey background and the four
    // outline rectangles are sent.
    preview.previewLines(num, points, true);
    EXPECT_EQ(output(num).calls,
        Calls({ "switchMode 0", "clear 64 64 64", "drawRectangleRGB 0 0 200 1 255 0 0",
            "drawRectangleRGB 0 0 1 100 0 255 0", "drawRectangleRGB 0 99 200 1 128 128 255",
            "drawRectangleRGB 199 0 1 100 128 128 255", "bufferSwapRequest" }));

    output(num).calls.clear();
    // A single point forms no pair, so the image stays black but is still shown.
    preview.previewLines(num, { Avec2<double>(0.1, 0.1) }, false);
    EXPECT_EQ(output(num).calls, Calls({ "switchMode 0", "clear 0 0 0", "bufferSwapRequest" }));
}

// Each preview must return without drawing when the projector number is unknown or no project has
// been set, and must not fall back to another projector's output.
TEST_F(TestImagesTest, WithoutChannelOrProjectNothingIsSent)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    output(num).calls.clear();
    const auto all = [](ProjectorPreview& p, int n) {
        p.previewStripes(n, 1, 10);
        p.previewShading(n, 0);
        p.previewUniformity(n, 255, 255, 255);
        p.previewFadeout(n, true);
        p.previewWarping2d(n, true, true);
        p.previewLines(n, { Avec2<double>(0, 0), Avec2<double>(1, 1) }, false);
    };
    {
        MessageCatcher quiet;
        // The offset makes a number that belongs to no projector in this test.
        all(preview, num + 7);
    }
    ProjectorPreview unset;
    all(unset, num);
    EXPECT_TRUE(output(num).calls.empty());
}

// The first output fails after three quads. Its image must stop there without a swap, so the
// incomplete picture is not shown, while the second projector still receives its full 504 quads.
TEST_F(TestImagesTest, RuntimeErrorEndsOnlyThatTestImage)
{
    const int first = addProjector(400, 200);
    const int second = addProjector(400, 200);
    identityImageWarps(first);
    identityImageWarps(second);
    shading().type = 1;
    output(first).failOn = "drawGradientRect";
    output(first).after = 3;
    output(second);
    preview.previewFadeout(first, false);
    preview.previewFadeout(second, false);
    EXPECT_EQ(count(output(first).calls, "drawGradientRect"), 3);
    EXPECT_EQ(count(output(first).calls, "bufferSwapRequest"), 0);
    EXPECT_EQ(count(output(second).calls, "drawGradientRect"), 72 + 432);
    EXPECT_EQ(output(second).calls.back(), "bufferSwapRequest");
}

// A projector without its own record is drawn as a new record would be, and the project stays as it was.
TEST_F(TestImagesTest, APreviewCreatesNoRecordAndLeavesTheProjectUnmodified)
{
    const int num = addProjector(200, 100);
    identityImageWarps(num);
    // Done before the modified flag is cleared, so any change this call makes to the project is
    // not blamed on the previews.
    project.getTransformationProjToImg(num);
    // The map holds raw pointers, so the records are deleted before the map is cleared; clearing
    // alone would leak them.
    for (auto& entry : project.projectorInfos)
        delete entry.second;
    project.projectorInfos.clear();
    project.setModified(false);
    // The spy is attached after the flag is reset, so a signal sent by that reset is not counted.
    QSignalSpy changed(&project, &SorelProjectBase::settingsChanged);
    output(num).calls.clear();

    preview.previewUniformity(num, 255, 255, 255);
    preview.previewFadeout(num, false);
    preview.previewWarping2d(num, true, true);

    // Shows that the previews really drew something; otherwise the checks below would also pass if
    // they had returned early.
    EXPECT_FALSE(output(num).calls.empty());
    EXPECT_TRUE(project.projectorInfos.empty());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(project.isModified());
}
