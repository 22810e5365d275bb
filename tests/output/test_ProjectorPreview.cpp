/*
 * Checks the test pictures that the projector preview draws, by comparing the calls that reach a
 * recording projector. Each call is recorded as one line of text, so order, coordinates and
 * colours can be compared or parsed back into numbers. The tests put warp functions straight into
 * the project, mostly identities, so that the expected pixels can be worked out by hand. They
 * cover the grids, the 3D and tweak patterns, failing projectors, and finally the automatic update
 * when the project changes. Recorded calls are cleared before a preview runs wherever earlier ones
 * would disturb the comparison.
 */
#include "core/blending/BrightAdjustGrid.h"
#include "core/database/PhysicalDeviceData.h"
#include "core/database/ViewData.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/output/ProjectorPreview.h"
#include "core/project/HvlChannel.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/SorelProject.h"

#include "tests/common/TestUtil.h"
#include "tests/output/PreviewTestFixture.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/ScopedCreator.h"
#include "tests/project/ProjectTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using amath::Avec2;
using namespace previewtest;

// A mapping that moves one image point off its round trip by a fixed offset and keeps every other.
class MissAt : public math::Interpolation
{
public:
    MissAt(Avec2<double> at, Avec2<double> miss)
        : at(at)
        , miss(miss)
    {
    }
    using Interpolation::perform_ptn;
    Avec2<double> perform_ptn(const Avec2<double>& p) const override
    {
        // The tolerance is there because a grid computes its corners and may reach the point with
        // a small rounding error.
        if (std::abs(p.x - at.x) < 1e-9 && std::abs(p.y - at.y) < 1e-9)
            return { p.x + miss.x, p.y + miss.y };
        return p;
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return INTERPOLATION_TYPE::IDENTITY; }

private:
    Avec2<double> at, miss;
};

// One drawLineRGBFloat call read back.
struct Line
{
    double x1, y1, x2, y2;
    int r, g, b;
};

// Takes the line calls out of a recording and skips the others, keeping their order. A call has
// the form name, x1, y1, x2, y2, r, g, b.
std::vector<Line> linesOf(const Calls& calls)
{
    std::vector<Line> lines;
    for (const std::string& call : calls) {
        std::istringstream in(call);
        // The classic locale keeps the point as decimal separator whatever the global locale is.
        in.imbue(std::locale::classic());
        std::string name;
        in >> name;
        if (name != "drawLineRGBFloat")
            continue;
        Line l {};
        in >> l.x1 >> l.y1 >> l.x2 >> l.y2 >> l.r >> l.g >> l.b;
        lines.push_back(l);
    }
    return lines;
}

} // namespace

TEST_F(PreviewTest, SimplePreviewsSendTheirCallsInOrder)
{
    const int num = addProjector(200, 100);
    // The degenerate grids show what is left when a count is 0. The wait belongs to each row or
    // ring, so three rows without columns still give three waits, while no rings give none. The
    // outline is four rectangles one pixel thick, so on 200 x 100 pixels the bottom one starts at
    // y 99 and the right one at x 199.
    const struct
    {
        const char* name;
        std::function<void()> run;
        Calls expected;
    } cases[] = {
        { "colour", [&] { preview.previewColor(num, 1, 2, 3); },
            { "switchMode 0", "clear 1 2 3", "bufferSwapRequest" } },
        { "rectangle", [&] { preview.previewRectangle(num, 95, 45, 10, 10, 255, 255, 255, 0, 0, 0); },
            { "switchMode 0", "clear 0 0 0", "drawRectangleRGB 95 45 10 10 255 255 255",
                "bufferSwapRequest" } },
        { "alpha", [&] { preview.setAlphaMode(num, true); }, { "setAlpha 1" } },
        { "outline, no rows", [&] { preview.previewRectangularGridSubdivided(num, 10, 0, true, false); },
            { "switchMode 0", "clear 32 32 32", "drawRectangleRGB 0 0 200 1 255 0 0",
                "drawRectangleRGB 0 0 1 100 0 255 0", "drawRectangleRGB 0 99 200 1 128 128 255",
                "drawRectangleRGB 199 0 1 100 128 128 255", "bufferSwapRequest" } },
        { "no columns", [&] { preview.previewRectangularGridSubdivided(num, 0, 3, false, false); },
            { "switchMode 0", "clear 0 0 0", "wait 1", "wait 1", "wait 1", "bufferSwapRequest" } },
        { "no sectors", [&] { preview.previewPolarGridSubdivided(num, 0, 3, false, true); },
            { "switchMode 0", "clear 0 0 0", "wait 1", "wait 1", "wait 1", "bufferSwapRequest" } },
        { "no rings", [&] { preview.previewPolarGridSubdivided(num, 12, 0, false, false); },
            { "switchMode 0", "clear 0 0 0", "bufferSwapRequest" } },
    };
    // The lambdas run only here, after the warps are set and the recording is cleared, so each
    // case sees just its own calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        identityImageWarps(num);
        output(num).calls.clear();
        c.run();
        EXPECT_EQ(output(num).calls, c.expected);
    }
}

TEST_F(PreviewTest, UnknownProjectorOrNoProjectSendsNothing)
{
    const int num = addProjector(200, 100);
    output(num).calls.clear();
    project.autoFrustumPM = false;
    {
        MessageCatcher quiet; // the project may log the unknown number
        preview.previewColor(num + 7, 1, 2, 3);
        preview.previewRectangularGridSubdivided(num + 7, 4, 4, true, false);
        preview.previewBLCTweak(num + 7);
        preview.preview3d(num + 7, true, true, 10, 10);
        preview.previewPM(num + 7, true, 10, 10);
        preview.setAlphaMode(num + 7, true);
    }
    // A preview without a project must ignore the calls. It also stays out of date, so an update
    // is still due once it gets a project.
    ProjectorPreview unset;
    unset.previewColor(num, 1, 2, 3);
    unset.previewPolarGridSubdivided(num, 4, 4, true, false);
    unset.updatePreview();
    EXPECT_TRUE(output(num).calls.empty());
    EXPECT_FALSE(unset.upToDate);
}

TEST_F(PreviewTest, RectangularGridColoursEdgesByIndex)
{
    const int num = addProjector(200, 200);
    identityImageWarps(num);
    output(num).calls.clear();
    preview.previewRectangularGridSubdivided(num, 10, 10, false, false);

    const Calls& calls = output(num).calls;
    // One wait for each of the 10 rows.
    EXPECT_EQ(count(calls, "wait 1"), 10);
    EXPECT_EQ(calls.back(), "bufferSwapRequest");
    int top = 0, left = 0, right = 0, bottom = 0;
    for (const Line& l : linesOf(calls)) {
        // 20 pixel cells: every edge is one segment.
        const bool horizontal = l.y1 == l.y2;
        const double at = horizontal ? l.y1 : l.x1;
        const int index = static_cast<int>(std::lround(at / 20.0));
        ASSERT_NEAR(at, index * 20.0, 1e-3);
        int r = 64, g = 64, b = 64;
        if (index == 10) {
            r = g = b = 255;
            ++(horizontal ? bottom : right);
        } else {
            ++(horizontal ? top : left);
            if (index == 0)
                r = horizontal ? 255 : 0, g = horizontal ? 0 : 255, b = 0;
            else if (index == 5)
                r = g = b = 128;
        }
        EXPECT_EQ(std::vector<int>({ l.r, l.g, l.b }), std::vector<int>({ r, g, b }))
            << (horizontal ? "row " : "column ") << index;
    }
    // Each of the 100 cells draws its top and its left edge. Only the last row adds bottom edges
    // and only the last column right edges, 10 each, which makes 220 without drawing a shared edge
    // twice.
    EXPECT_EQ(top, 100);
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 10);
    EXPECT_EQ(bottom, 10);
}

TEST_F(PreviewTest, CornerMissingItsRoundTripSuppressesItsEdges)
{
    const int num = addProjector(200, 200);
    // A corner is valid while its squared distance after the trip to the projector and back is
    // below 0.001. The first case stays just under that limit, the second reaches it. The four
    // edges that meet in the centre corner then go, leaving 216 of 220.
    const struct
    {
        double dx, dy;
        size_t edges;
    } cases[] = {
        { 0.03, 0.0, 220 }, // squared miss 0.0009: still valid
        { 0.03, 0.01, 216 }, // 0.001: the four edges at (0.5, 0.5) go
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dy);
        // 0.0009 + 0.0001 lies right at the limit, where rounding decides. The offset is therefore
        // computed with the same addition and subtraction as in the round trip, and the assertion
        // makes sure each case falls on its intended side.
        const double missX = (0.5 + c.dx) - 0.5, missY = (0.5 + c.dy) - 0.5;
        ASSERT_EQ(missX * missX + missY * missY >= 0.001, c.edges == 216);
        identityImageWarps(num);
        // Only the way back is replaced. The way to the projector remains an identity, so the
        // remaining edges keep their usual pixels.
        project.transformationsProjToImg[num]
            = std::make_shared<MissAt>(Avec2<double>(0.5, 0.5), Avec2<double>(c.dx, c.dy));
        output(num).calls.clear();
        preview.previewRectangularGridSubdivided(num, 10, 10, false, false);
        const std::vector<Line> lines = linesOf(output(num).calls);
        EXPECT_EQ(lines.size(), c.edges);
        if (c.edges == 216) {
            for (const Line& l : lines)
                EXPECT_FALSE((l.x1 == 100 && l.y1 == 100) || (l.x2 == 100 && l.y2 == 100));
        }
    }

    // With allWhite nothing is tested and shared edges are drawn twice.
    output(num).calls.clear();
    // The mapping that misses the centre is still in place from the last case, yet all edges are
    // expected: 100 cells with four edges each give 400.
    preview.previewRectangularGridSubdivided(num, 10, 10, false, true);
    const std::vector<Line> lines = linesOf(output(num).calls);
    EXPECT_EQ(lines.size(), 400u);
    for (const Line& l : lines)
        EXPECT_EQ(l.r + l.g + l.b, 3 * 255);
}

TEST_F(PreviewTest, PolarGridColoursRingsAndSectors)
{
    const int num = addProjector(720, 720);
    identityImageWarps(num);
    // With 72 sectors each one spans 5 degrees, so sector 18 lies at 90 and sector 36 at 180
    // degrees. With 12 sectors these indices are never reached, and no line may be red or green.
    const struct
    {
        int sectors;
    } cases[] = { { 72 }, { 12 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        output(num).calls.clear();
        preview.previewPolarGridSubdivided(num, c.sectors, 36, false, false);
        const Calls& calls = output(num).calls;
        EXPECT_EQ(count(calls, "wait 1"), 36);
        int arcs = 0, radials = 0;
        for (const Line& l : linesOf(calls)) {
            // Pixels are turned back into image coordinates relative to the centre, where the
            // outermost ring has the radius 0.5.
            const double ax = l.x1 / 720 - 0.5, ay = l.y1 / 720 - 0.5;
            const double bx = l.x2 / 720 - 0.5, by = l.y2 / 720 - 0.5;
            const double ra = std::hypot(ax, ay), rb = std::hypot(bx, by);
            int grey;
            std::vector<int> expected;
            // An arc segment has both ends at the same radius. A radial one crosses a ring, and
            // its ends differ by about 0.014, far above this tolerance.
            if (std::abs(ra - rb) < 1e-4) {
                ++arcs;
                // Rings count from the outside inwards. A radius of 0.375 gives 0.125 / (0.5 / 36)
                // = 9, a multiple of 9 and so white; ring 3 is medium grey and ring 1 dark grey.
                const int ring = static_cast<int>(std::lround((0.5 - ra) / (0.5 / 36)));
                grey = ring % 9 == 0 ? 255 : ring % 3 == 0 ? 128 : 64;
                expected = { grey, grey, grey };
            } else {
                ++radials;
                // Angle 0 upwards, 90 to the right.
                double degrees = std::atan2(ax, -ay) * 180.0 / 3.141592653589793;
                // atan2 gives negative angles for the left half, so -90 becomes 270. The small
                // margin leaves a rounding error around 0 alone, which then rounds to sector 0.
                if (degrees < -1e-3)
                    degrees += 360.0;
                const int sector = static_cast<int>(std::lround(degrees / (360.0 / c.sectors))) % c.sectors;
                grey = sector % 9 == 0 ? 255 : sector % 3 == 0 ? 128 : 64;
                // The two coloured sectors have to be tested first, since 18 and 36 are multiples
                // of 9 too and would otherwise be expected in white.
                expected = sector == 18 ? std::vector<int> { 255, 0, 0 }
                    : sector == 36      ? std::vector<int> { 0, 255, 0 }
                                        : std::vector<int> { grey, grey, grey };
            }
            EXPECT_EQ(std::vector<int>({ l.r, l.g, l.b }), expected);
            if (c.sectors == 12) {
                EXPECT_FALSE((l.r == 255 && l.g == 0) || (l.r == 0 && l.g == 255));
            }
        }
        // Only a lower bound for the arcs, because long ones are split. With 12 sectors the outer
        // arc has a chord of about 186 pixels and gives several segments. A radial step is 10
        // pixels long and stays whole, so that count is exact.
        EXPECT_GE(arcs, c.sectors * 36);
        EXPECT_EQ(radials, c.sectors * 36);
    }
}

TEST_F(PreviewTest, MappedLinesSplitByTheirMappedLength)
{
    const int num = addProjector(1024, 1024);
    identityImageWarps(num);
    FailingProjector& out = output(num);
    // The number of segments is the mapped length divided by 20, rounded down, but at least one:
    // 39 gives 1, 40 gives 2 and 100 gives 5. The width of 1024 is a power of two, so these
    // coordinates are exact and can be compared with equality.
    const struct
    {
        int pixels;
        size_t segments;
    } cases[] = { { 39, 1 }, { 40, 2 }, { 100, 5 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pixels);
        out.calls.clear();
        drawMappedLine(&project, num, out, Avec2<double>(0.25, 0.5),
            Avec2<double>(0.25 + c.pixels / 1024.0, 0.5), 1, 2, 3);
        const std::vector<Line> lines = linesOf(out.calls);
        ASSERT_EQ(lines.size(), c.segments);
        EXPECT_EQ(lines.front().x1, 256);
        EXPECT_EQ(lines.back().x2, 256 + c.pixels);
        for (size_t k = 1; k < lines.size(); ++k)
            EXPECT_EQ(lines[k].x1, lines[k - 1].x2) << "segments join";
        // Packs the three colour parts into one number, so 1, 2, 3 reads as 123 and a swapped
        // channel is noticed.
        EXPECT_EQ(lines.front().r * 100 + lines.front().g * 10 + lines.front().b, 123);
    }

    // A quarter circle of 256 pixels: its chord of 362 pixels gives 18 segments on the circle.
    out.calls.clear();
    drawMappedArc(&project, num, out, Avec2<double>(0.5, 0.5), 0.25f, 0.0f, 90.0f, 255, 255, 255);
    // The arc runs from straight above the centre, at (512, 256), to its right, at (768, 512).
    const std::vector<Line> arc = linesOf(out.calls);
    ASSERT_EQ(arc.size(), 18u);
    EXPECT_NEAR(arc.front().x1, 512, 1e-3);
    EXPECT_NEAR(arc.front().y1, 256, 1e-3);
    EXPECT_NEAR(arc.back().x2, 768, 1e-3);
    EXPECT_NEAR(arc.back().y2, 512, 1e-3);
    for (const Line& l : arc) {
        // Both ends of each segment have to lie on the circle. Points spread along the chord would
        // fall inside it and fail.
        EXPECT_NEAR(std::hypot(l.x1 - 512, l.y1 - 512), 256, 1e-3);
        EXPECT_NEAR(std::hypot(l.x2 - 512, l.y2 - 512), 256, 1e-3);
    }
}

TEST_F(PreviewTest, MappingThatRunsAwayGivesOneSegment)
{
    const int num = addProjector(1024, 1024);
    FailingProjector& out = output(num);
    // The far end of the line is mapped to a useless place. For 1e9 image widths the length rule
    // would ask for about 5e10 segments, more than an int holds, and for the other two there is no
    // usable length. In all three cases one segment is expected.
    const struct
    {
        const char* name;
        double missX;
    } cases[] = { { "no number", std::nan("") }, { "infinite", HUGE_VAL }, { "far off", 1e9 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        identityImageWarps(num);
        // Only the end at x 1 is moved; the start at x 0 keeps its normal position.
        project.transformationsImgToProj[num]
            = std::make_shared<MissAt>(Avec2<double>(1, 0.5), Avec2<double>(c.missX, 0));
        out.calls.clear();
        drawMappedLine(&project, num, out, Avec2<double>(0, 0.5), Avec2<double>(1, 0.5), 255, 255, 255);
        EXPECT_EQ(linesOf(out.calls).size(), 1u);
    }
}

TEST_F(PreviewTest, WithoutWarpFunctionGridsShowTheirFrameAndSay)
{
    const int num = addProjector(200, 100);
    output(num);
    // The warps are marked as valid while this projector's functions are taken out, which gives a
    // project that holds no function for it.
    project.imageWarpsValid = true;
    project.transformationsImgToProj.erase(num);
    project.transformationsProjToImg.erase(num);
    const struct
    {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        { "rectangular", [&] { preview.previewRectangularGridSubdivided(num, 10, 10, false, false); } },
        { "polar", [&] { preview.previewPolarGridSubdivided(num, 10, 10, false, true); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        output(num).calls.clear();
        // A new catcher for each case, so the count of 1 means one message for the whole preview
        // and not one for each edge.
        MessageCatcher messages;
        c.run();
        EXPECT_EQ(output(num).calls, Calls({ "switchMode 0", "clear 0 0 0", "bufferSwapRequest" }));
        EXPECT_EQ(messages.count("has no warp function; the grid preview shows only its frame"), 1);
    }
    output(num).calls.clear();
    MessageCatcher messages;
    // Called directly, the drawing function has no frame to show: it must send nothing at all and
    // log a message of its own.
    drawMappedLine(&project, num, output(num), Avec2<double>(0, 0), Avec2<double>(1, 1), 255, 0, 0);
    EXPECT_TRUE(output(num).calls.empty());
    EXPECT_TRUE(messages.contains("sorel.output", "has no image-to-projector warp function"));
}

TEST_F(PreviewTest, ThreeDPreviewsSetTheCameraAndLimitTheWarpGrid)
{
    const int num = addProjector(200, 100);
    // The view gets the values 1 to 10 and the device 11 to 20, so a camera line that takes a
    // number from the wrong source or field cannot match.
    ViewData view = project.getViewData(num);
    view.x = 1, view.y = 2, view.z = 3, view.heading = 4, view.pitch = 5, view.roll = 6;
    view.left = 7, view.right = 8, view.bottom = 9, view.top = 10;
    project.setViewData(num, view);
    project.autoFrustumPM = false;
    project.getPhysicalDeviceData(num, false);
    PhysicalDeviceData& device = project.deviceCache[num];
    device.pos_x = 11, device.pos_y = 12, device.pos_z = 13, device.heading = 14, device.pitch = 15;
    device.bank = 16, device.left = 17, device.right = 18, device.bottom = 19, device.top = 20;
    // Sets the flags and both identity functions anew, so that no case depends on what an earlier
    // preview did to them.
    const auto warps = [&] {
        project.cameraWarpsValid = project.idealWarpsValid = true;
        project.transformationsProjToCam[num] = std::make_shared<math::IdentityInterpolation>();
        project.transformationsProjToIdeal[num] = std::make_shared<math::IdentityInterpolation>();
    };
    // The three expected camera lines. Left and bottom are sent with their sign turned, so 7
    // becomes -7 and 9 becomes -9. The short form puts the camera at the origin and has no
    // trailing pair of numbers.
    const std::string view10 = "setCamera 0 0 0 4 5 6 -7 8 -9 10";
    const std::string view12 = "setCamera 1 2 3 4 5 6 -7 8 -9 10 1 100000";
    const std::string device12 = "setCamera 11 12 13 14 15 16 -17 18 -19 20 1 100000";
    // The limit applies to the number of grid points, 8100, and not to each side. 100 x 81 is
    // exactly 8100 and passes although one side is above 90. 91 x 90 is 8190 and too large, so
    // each side is cut to at most 90, giving 90 x 90. In the same way 300 x 30 becomes 90 x 30.
    const struct
    {
        const char* name;
        std::function<void()> run;
        std::string camera;
        std::string grid; // empty: none
    } cases[] = {
        { "no warp", [&] { preview.preview3d(num, false, false, 100, 100); }, view10, "" },
        { "100 x 100", [&] { preview.preview3d(num, true, true, 100, 100); }, view12,
            "send2dWarping 8100 8100 90 90" },
        { "200 x 40", [&] { preview.preview3d(num, true, false, 200, 40); }, view10,
            "send2dWarping 8000 8000 200 40" },
        { "100 x 81", [&] { preview.preview3d(num, true, false, 100, 81); }, view10,
            "send2dWarping 8100 8100 100 81" },
        { "91 x 90", [&] { preview.preview3d(num, true, false, 91, 90); }, view10,
            "send2dWarping 8100 8100 90 90" },
        { "lens, no warp", [&] { preview.previewPM(num, false, 15, 10); }, device12, "" },
        { "lens 300 x 30", [&] { preview.previewPM(num, true, 300, 30); }, device12,
            "send2dWarping 2700 2700 90 30" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        warps();
        output(num).calls.clear();
        c.run();
        // The cases share their start and end. With a grid the projector is switched to mode 3
        // after a wait, without one directly to mode 2.
        Calls expected = { "switchMode 0", "wait 100", "clear 0 0 0", c.camera };
        if (!c.grid.empty())
            expected.insert(expected.end(), { c.grid, "wait 100", "switchMode 3" });
        else
            expected.push_back("switchMode 2");
        expected.push_back("bufferSwapRequest");
        EXPECT_EQ(output(num).calls, expected);
    }

    // A projector without a camera chain gets no grid, and the preview says why.
    project.cameraWarpsValid = true;
    // The flag stays valid but the function is missing. The preview falls back to the calls it
    // sends when no warp is asked for.
    project.transformationsProjToCam.erase(num);
    output(num).calls.clear();
    MessageCatcher messages;
    preview.preview3d(num, true, false, 10, 10);
    EXPECT_EQ(output(num).calls,
        Calls({ "switchMode 0", "wait 100", "clear 0 0 0", view10, "switchMode 2", "bufferSwapRequest" }));
    EXPECT_TRUE(messages.contains("sorel.output", "no projector-to-camera warp function"));
}

TEST_F(PreviewTest, TweakPatternSamplesTheGridsOfItsKind)
{
    const int num = addProjector(1300, 900);
    ProjectorInfo* info = project.getProjectorInfo(num);
    // Red, green and blue get grids of different sizes, so each channel has to be sampled in its
    // own grid although red alone sets the pattern's size.
    BrightAdjustGrid ramp = uniformGrid(2, 2, 0.0); // green: 0 on the left, 1 on the right
    ramp.fadeValues = { 0.0, 1.0, 0.0, 1.0 };
    info->setBlcTweakR(uniformGrid(4, 3, 0.5));
    info->setBlcTweakG(ramp);
    info->setBlcTweakB(uniformGrid(5, 5, 1.2));
    info->setWhiteTweakR(uniformGrid(4, 3, 0.25));
    info->setWhiteTweakG(uniformGrid(2, 2, 0.0));
    info->setWhiteTweakB(uniformGrid(2, 2, 1.0));
    // The expected colours are 255 times the value to the power of 1/2.2, cut to an integer: 0.5
    // gives 186, 0.25 gives 135 and 1.2 gives 277. The two rows use different grids, so mixing up
    // the black level and white point tweaks shows.
    const struct
    {
        bool blackLevel;
        int red, greenLeft, greenRight, blue;
    } cases[] = { { true, 186, 0, 255, 277 }, { false, 135, 0, 0, 255 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blackLevel);
        output(num).calls.clear();
        c.blackLevel ? preview.previewBLCTweak(num) : preview.previewWhitePointTweak(num);
        const Calls& calls = output(num).calls;
        // 4 x 3 nodes: 13 x 9 sample points, 12 x 8 rectangles, a wait after the clear and after each band.
        ASSERT_EQ(calls.size(), 3u + 8 * 13 + 1);
        // Each gap between two nodes is divided into four, so 4 x 3 nodes give 3 * 4 = 12 columns
        // and 2 * 4 = 8 bands. The 13 in the sum above is a band's 12 rectangles and its wait.
        EXPECT_EQ(
            Calls(calls.begin(), calls.begin() + 3), Calls({ "switchMode 0", "clear 0 0 0", "wait 1" }));
        EXPECT_EQ(count(calls, "drawGradientRect"), 96);
        EXPECT_EQ(count(calls, "wait 1"), 9);
        // The first band takes the indices 3 to 14, so its wait is at 15.
        EXPECT_EQ(calls[15], "wait 1");
        EXPECT_EQ(calls.back(), "bufferSwapRequest");
        // Corner positions are cut to whole pixels: the first column ends at 1300 / 12 = 108.3, so
        // 108, and the last one starts at 1191.7, so 1191.
        const std::string first = "drawGradientRect 0 0 " + std::to_string(c.red) + " "
            + std::to_string(c.greenLeft) + " " + std::to_string(c.blue) + " 108 0";
        EXPECT_EQ(calls[3].compare(0, first.size(), first), 0) << calls[3];
        const std::string last = " 1300 900 " + std::to_string(c.red) + " " + std::to_string(c.greenRight)
            + " " + std::to_string(c.blue) + " 1191 900 ";
        // Counted from the end: the buffer swap, the wait of the last band, then its last
        // rectangle.
        EXPECT_NE(calls[calls.size() - 3].find(last), std::string::npos) << calls[calls.size() - 3];
    }
}

TEST_F(PreviewTest, TweakPatternSizeFollowsTheRedGrid)
{
    const int num = addProjector(1920, 1080);
    ProjectorInfo* info = project.getProjectorInfo(num);
    // Each direction has four rectangles for each gap between nodes, but at most 59. 16 nodes
    // would give 60 and are cut to 59; 2 nodes give 4. The waits are one after the clear and one
    // for each band, so a single row of nodes, having no bands, leaves only the first.
    const struct
    {
        int columns, rows;
        int rectangles, waits;
    } cases[] = {
        { 16, 16, 59 * 59, 60 },
        { 30, 2, 59 * 4, 5 },
        { 1, 4, 0, 1 + 12 }, // one column: bands without rectangles, each still waited for
        { 4, 1, 0, 1 },
        { 0, 0, 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        info->setBlcTweakR(uniformGrid(c.columns, c.rows, 1.0));
        output(num).calls.clear();
        preview.previewBLCTweak(num);
        const Calls& calls = output(num).calls;
        EXPECT_EQ(count(calls, "drawGradientRect"), c.rectangles);
        EXPECT_EQ(count(calls, "wait 1"), c.waits);
        EXPECT_EQ(calls.back(), "bufferSwapRequest");
    }
    // Gamma 2.2: 1.0, 0.5, 0.25 and 0 give 255, 186, 135 and 0; above 1 is not clamped, below 0 reads as 0.
    for (const auto& [value, expected] : std::vector<std::pair<double, int>> {
             { 1.0, 255 }, { 0.5, 186 }, { 0.25, 135 }, { 0.0, 0 }, { 1.2, 277 }, { -0.5, 0 } }) {
        // Green and blue keep their values, so only the third number of the first rectangle
        // changes with the value under test.
        info->setBlcTweakR(uniformGrid(2, 2, value));
        output(num).calls.clear();
        preview.previewBLCTweak(num);
        const std::string start = "drawGradientRect 0 0 " + std::to_string(expected) + " ";
        EXPECT_EQ(output(num).calls[3].compare(0, start.size(), start), 0)
            << value << ": " << output(num).calls[3];
    }
}

// A projector without a record shows a new record's tweaks, 3 x 3 nodes of 1.0, and gets no record.
TEST_F(PreviewTest, TweakPatternOfAProjectorWithoutRecordCreatesNone)
{
    const int num = addProjector(1300, 900);
    const auto held = project.projectorInfos.find(num);
    if (held != project.projectorInfos.end()) {
        // The map holds plain pointers, so the record has to be deleted before its entry is
        // erased.
        delete held->second;
        project.projectorInfos.erase(held);
    }
    // Cleared after the setup, so that a modified project at the end can only come from the
    // previews.
    project.setModified(false);
    for (const bool blackLevel : { true, false }) {
        SCOPED_TRACE(blackLevel);
        output(num).calls.clear();
        blackLevel ? preview.previewBLCTweak(num) : preview.previewWhitePointTweak(num);
        const Calls& calls = output(num).calls;
        // The 3 x 3 nodes of a new record have two gaps in each direction, which gives 8 x 8
        // rectangles.
        EXPECT_EQ(count(calls, "drawGradientRect"), 8 * 8);
        const std::string first = "drawGradientRect 0 0 255 255 255 ";
        ASSERT_GT(calls.size(), 3u);
        EXPECT_EQ(calls[3].compare(0, first.size(), first), 0) << calls[3];
    }
    // The map is asked directly, since a getter might create the very record whose absence is
    // checked.
    EXPECT_EQ(project.projectorInfos.count(num), 0u);
    EXPECT_FALSE(project.isModified());
}

TEST_F(PreviewTest, RuntimeErrorEndsOnlyThatPreview)
{
    // 25 pixel cells: one segment per edge.
    const int first = addProjector(100, 100);
    const int second = addProjector(100, 100);
    identityImageWarps(first);
    identityImageWarps(second);
    // The third line call of the first projector fails. It is still recorded, so the recording
    // holds three line calls and ends with the failing one, without a buffer swap.
    output(first).failOn = "drawLineRGBFloat";
    output(first).after = 3;
    output(second);
    preview.mode = 0;
    preview.columns = preview.rows = 4;
    preview.updatePreview();

    const Calls broken = withoutWaits(output(first).calls);
    EXPECT_EQ(count(broken, "drawLineRGBFloat"), 3);
    EXPECT_EQ(broken.back().compare(0, 16, "drawLineRGBFloat"), 0) << "nothing after the failing call";
    const Calls whole = withoutWaits(output(second).calls);
    // 16 cells with a top and a left edge make 32, and the closing right and bottom edges add 4
    // each. The second projector therefore gets its whole grid.
    EXPECT_EQ(count(whole, "drawLineRGBFloat"), 4 * 4 * 2 + 8);
    EXPECT_EQ(whole.back(), "bufferSwapRequest");
    // The failure does not leave the preview out of date, so the next update does not repeat it.
    EXPECT_TRUE(preview.upToDate);

    const struct
    {
        const char* failOn;
        std::function<void()> run;
    } cases[] = {
        { "setAlpha", [&] { preview.setAlphaMode(first, false); } },
        { "clear", [&] { preview.previewColor(first, 9, 9, 9); } },
        { "drawGradientRect", [&] { preview.previewWhitePointTweak(first); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failOn);
        // The first call of that name fails now. The recording must end with it and no exception
        // may reach the caller.
        output(first).failOn = c.failOn;
        output(first).after = 1;
        output(first).calls.clear();
        EXPECT_NO_THROW(c.run());
        EXPECT_EQ(output(first).calls.back().compare(0, strlen(c.failOn), c.failOn), 0);
    }

    // Other exceptions are the caller's.
    output(first).failOn = "clear";
    output(first).after = 1;
    output(first).logicError = true;
    // A std::logic_error is not a std::runtime_error, so it must pass through the preview to the
    // caller.
    EXPECT_THROW(preview.previewColor(first, 1, 1, 1), std::logic_error);
}

TEST_F(PreviewTest, UpdateShowsTheModesPreviewOnEveryProjectorOnce)
{
    // Modes outside 0 to 5 send nothing but still count as shown. The markers are parts of calls,
    // so they tell the kinds of preview apart without fixing the whole sequence.
    const struct
    {
        int mode;
        const char* marker; // a call only that preview sends; empty: nothing at all
    } cases[] = {
        { 0, "drawLineRGBFloat" },
        { 1, "drawLineRGBFloat" },
        { 2, "setCamera 0 0 0" },
        { 3, "send2dWarping" },
        { 4, "setCamera" },
        { 5, "send2dWarping" },
        { 6, "" },
        { -1, "" },
    };
    const int first = addProjector(200, 200);
    const int second = addProjector(100, 100);
    project.autoFrustumPM = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        for (int num : { first, second }) {
            // The functions are set anew for each mode and for both projectors, so every preview
            // that needs a warp finds one.
            identityImageWarps(num);
            project.cameraWarpsValid = project.idealWarpsValid = true;
            project.transformationsProjToCam[num] = std::make_shared<math::IdentityInterpolation>();
            project.transformationsProjToIdeal[num] = std::make_shared<math::IdentityInterpolation>();
            output(num).calls.clear();
        }
        preview.mode = c.mode;
        // The flag is still true from the mode before, and with it the update would send nothing.
        preview.upToDate = false;
        preview.updatePreview();
        EXPECT_TRUE(preview.upToDate);
        for (int num : { first, second }) {
            const Calls calls = withoutWaits(output(num).calls);
            if (*c.marker == '\0') {
                EXPECT_TRUE(calls.empty());
                continue;
            }
            EXPECT_GE(count(calls, c.marker), 1) << num;
            EXPECT_EQ(calls.back(), "bufferSwapRequest");
        }
        output(first).calls.clear();
        // The mode has not changed and the flag is set, so a second update must leave the
        // projector alone.
        preview.updatePreview();
        EXPECT_TRUE(output(first).calls.empty()) << "up to date: nothing again";
    }
}

TEST_F(PreviewTest, ProjectWithoutProjectorsBecomesUpToDate)
{
    // Having nothing to show counts as done here, unlike a preview without any project, which
    // stays out of date.
    preview.updatePreview();
    EXPECT_TRUE(preview.upToDate);
    EXPECT_TRUE(outputs.empty());
}

namespace {

// Counts the listeners of the project's change signal.
class ListenedProject : public SorelProject
{
public:
    // QObject::receivers is protected, so it takes a subclass to ask for the number of
    // connections.
    int listeners() const { return receivers(SIGNAL(settingsChanged())); }
};

} // namespace

TEST_F(PreviewTest, BurstOfChangesGivesOneUpdate)
{
    const int num = addProjector(200, 100);
    output(num).calls.clear();
    preview.mode = 2;
    preview.autoUpdate = true;
    // Set by hand, so that the drop to false below can only come from the signals.
    preview.upToDate = true;
    // The events are processed between the signals, so an update that ran without delay would show
    // itself here. The flag must drop at once while the drawing waits.
    for (int i = 0; i < 5; ++i) {
        emit project.settingsChanged();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(preview.upToDate);
    QTRY_VERIFY_WITH_TIMEOUT(preview.upToDate, 2000);
    // Waits on after the first update, so that a second one coming late would still be counted.
    QTest::qWait(250);
    EXPECT_EQ(count(output(num).calls, "bufferSwapRequest"), 1);

    // Without the automatic update a change shows nothing.
    preview.autoUpdate = false;
    output(num).calls.clear();
    emit project.settingsChanged();
    QTest::qWait(250);
    // With the automatic update off, a change does not even mark the preview as out of date.
    EXPECT_TRUE(preview.upToDate);
    EXPECT_TRUE(output(num).calls.empty());
}

TEST_F(PreviewTest, SetProjectListensOnceAndOnlyToTheCurrentProject)
{
    ListenedProject a, b;
    // The count before the preview joins serves as the base, since the project may have listeners
    // of its own.
    const int alone = a.listeners();
    ProjectorPreview listener;
    listener.autoUpdate = true;
    listener.setProject(&a);
    listener.setProject(&a);
    EXPECT_EQ(a.listeners(), alone + 1);

    listener.setProject(&b);
    // Taking another project has to remove the connection to the old one; otherwise its changes
    // would still mark the preview as out of date.
    EXPECT_EQ(a.listeners(), alone);
    listener.upToDate = true;
    emit a.settingsChanged();
    EXPECT_TRUE(listener.upToDate) << "the old project is let go";
    emit b.settingsChanged();
    EXPECT_FALSE(listener.upToDate);

    // A project that goes away leaves the preview without one.
    auto gone = std::make_unique<SorelProject>();
    listener.setProject(gone.get());
    // The project is destroyed while the preview still refers to it. The preview must notice this
    // by itself and drop its pointer.
    gone.reset();
    EXPECT_EQ(listener.getProject(), nullptr);
    listener.upToDate = false;
    // Both calls must cope with the missing project, and the flag stays false because nothing was
    // shown.
    listener.updatePreview();
    listener.previewColor(1, 1, 1, 1);
    EXPECT_FALSE(listener.upToDate);
}
