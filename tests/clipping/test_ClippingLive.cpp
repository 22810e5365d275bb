#include "core/output/OscSingleProjector.h"
#include "tests/clipping/ClippingWindowTestUtil.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "tests/output/RenderClientStandIn.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableEllipseItem.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/ManipulatablePolygonItem.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/clipping/widgets/ClippingView.h"

#include <QApplication>
#include <QCursor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Without a pen, the brush colour is the one colour that can appear in the recorded polygon line.
const QPen kLiveNoPen(Qt::NoPen);

QBrush solidBrush(int r, int g, int b)
{
    return QBrush(QColor(r, g, b), Qt::SolidPattern);
}

// At this size one shape unit is 1.92 pixels across and 1.08 down, the factors behind the expected
// numbers in these tests.
std::shared_ptr<RecordingProjector> fullHd()
{
    return std::make_shared<RecordingProjector>(1920, 1080);
}

// The line RecordingProjector writes for drawPolygonRGB with these output pixels.
std::string polygonCall(int r, int g, int b, const std::vector<std::pair<int, int>>& pixels)
{
    std::ostringstream line;
    line << "drawPolygonRGB " << r << ' ' << g << ' ' << b;
    for (const auto& p : pixels)
        line << ' ' << p.first << ',' << p.second;
    return line.str();
}

// The pixels sent in one recorded drawPolygonRGB line.
std::vector<std::pair<int, int>> pixelsOf(const std::string& call)
{
    std::istringstream in(call);
    std::string word;
    in >> word;
    // The call name and the three colour values are read off first, so that just the points remain
    // for the loop.
    int r, g, b;
    in >> r >> g >> b;
    std::vector<std::pair<int, int>> pixels;
    // Each remaining word is an "x,y" pair, split at the comma; stoi also accepts negative values.
    // A line that ends after the colour gives an empty list.
    while (in >> word) {
        const size_t comma = word.find(',');
        pixels.emplace_back(std::stoi(word.substr(0, comma)), std::stoi(word.substr(comma + 1)));
    }
    return pixels;
}

// One shape and the outline expected for it. The brush must be (200, 100, 50), since the test
// compares the whole line including the colour.
struct DirectCase
{
    const char* name;
    std::function<void(ClippingScene&)> build;
    std::vector<std::pair<int, int>> pixels;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DirectCase. Failures then show the case name.
void PrintTo(const DirectCase& c, std::ostream* os)
{
    *os << c.name;
}

// Warped and trigonometric points may land one pixel off an exact hand value by rounding.
::testing::AssertionResult nearPixels(
    const std::vector<std::pair<int, int>>& got, const std::vector<std::pair<int, int>>& expected)
{
    if (got.size() != expected.size())
        return ::testing::AssertionFailure() << got.size() << " points, expected " << expected.size();
    // Points are matched by index, so the starting corner and the direction count as well as the
    // positions. The one pixel of slack applies to x and y separately.
    for (size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i].first - expected[i].first) > 1
            || std::abs(got[i].second - expected[i].second) > 1)
            return ::testing::AssertionFailure()
                << "point " << i << ": " << got[i].first << "," << got[i].second << " expected "
                << expected[i].first << "," << expected[i].second;
    return ::testing::AssertionSuccess();
}

class ClipShapeDirect : public ::testing::TestWithParam<DirectCase>
{
};

} // namespace

TEST(ClippingLive, EmptySceneClearsInTheBackgroundAndSwapsOnce)
{
    ClippingScene scene;
    scene.setBackgroundBrush(solidBrush(10, 20, 30));
    auto output = fullHd();
    scene.drawRemote(output);
    // Comparing the whole list also proves that no polygon is sent and that the swap happens once,
    // at the end.
    EXPECT_EQ(
        output->calls, (std::vector<std::string> { "switchMode 0", "clear 10 20 30", "bufferSwapRequest" }));
}

// Expected pixels worked out by hand: trunc(scene / 1000 * 1920), trunc(scene / 1000 * 1080).
TEST_P(ClipShapeDirect, SendsTheOutlineInOutputPixels)
{
    ClippingScene scene;
    GetParam().build(scene);
    auto output = fullHd();
    scene.drawRemote(output);
    // Mode, clear, one polygon and swap make four calls, which puts the polygon at index 2. The
    // assertion also guards that access.
    ASSERT_EQ(output->calls.size(), 4u);
    EXPECT_EQ(output->calls[2], polygonCall(200, 100, 50, GetParam().pixels));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ClipShapeDirect,
    ::testing::Values(DirectCase { "rectangle from the centre",
                          [](ClippingScene& s) {
                              // The corner (500, 500) becomes 0.5 * 1920 = 960 and 0.5 * 1080 =
                              // 540; the opposite corner (600, 600) becomes 1152 and 648.
                              s.addEditableRect(
                                  QRectF(500, 500, 100, 100), kLiveNoPen, solidBrush(200, 100, 50), 0);
                          },
                          { { 960, 540 }, { 1152, 540 }, { 1152, 648 }, { 960, 648 } } },
        DirectCase { "position and rotation apply",
            [](ClippingScene& s) {
                // With y pointing down, a turn by 90 degrees takes (x, y) to (-y, x). The corner
                // (100, 50) goes to (-50, 100), then by the position to (450, 600), which is pixel
                // (864, 648).
                auto* rect
                    = s.addEditableRect(QRectF(0, 0, 100, 50), kLiveNoPen, solidBrush(200, 100, 50), 0);
                rect->setPos(500, 500);
                rect->setRotation(90);
            },
            { { 960, 540 }, { 960, 648 }, { 864, 648 }, { 864, 540 } } },
        DirectCase { "scale applies",
            [](ClippingScene& s) {
                // Scaling works from the item's origin, here its top left corner, so that corner
                // stays at 0 and the far one moves to 200: 384 and 216 pixels.
                auto* rect
                    = s.addEditableRect(QRectF(0, 0, 100, 100), kLiveNoPen, solidBrush(200, 100, 50), 0);
                rect->setScale(2);
            },
            { { 0, 0 }, { 384, 0 }, { 384, 216 }, { 0, 216 } } },
        DirectCase { "truncated toward zero",
            [](ClippingScene& s) {
                // -1 unit is -1.92 pixels across and -1.08 down, and both become -1. Rounding down
                // would give -2, so this case tells the two apart.
                s.addEditableRect(QRectF(-1, -1, 2, 2), kLiveNoPen, solidBrush(200, 100, 50), 0);
            },
            { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } } }));

TEST(ClippingLive, EllipseSendsItsThirtyTwoPointsFromTheBottomCentre)
{
    ClippingScene scene;
    scene.addEditableEllipse(QRectF(0, 0, 1000, 1000), kLiveNoPen, solidBrush(200, 100, 50), 0);
    auto output = fullHd();
    scene.drawRemote(output);
    ASSERT_EQ(output->calls.size(), 4u);
    const auto pixels = pixelsOf(output->calls[2]);
    ASSERT_EQ(pixels.size(), 32u);
    // A quarter turn is 8 of the 32 points. Indices 0, 8, 16 and 24 are therefore the bottom,
    // right, top and left of the ellipse, with y growing downwards.
    EXPECT_TRUE(nearPixels({ pixels[0], pixels[8], pixels[16], pixels[24] },
        { { 960, 1080 }, { 1920, 540 }, { 960, 0 }, { 0, 540 } }));
}

TEST(ClippingLive, PolygonSendsItsOutlineWithTheCornersOnIt)
{
    ClippingScene scene;
    scene.addEditablePolygon(QPolygonF({ QPointF(100, 100), QPointF(600, 100), QPointF(100, 600) }),
        kLiveNoPen, solidBrush(1, 2, 3), 0);
    auto output = fullHd();
    scene.drawRemote(output);
    ASSERT_EQ(output->calls.size(), 4u);
    const auto pixels = pixelsOf(output->calls[2]);
    // Corners must be present exactly, with no tolerance: (100, 100) gives 192 and 108, and 600
    // gives 1152 across or 648 down.
    for (const auto& corner :
        { std::make_pair(192, 108), std::make_pair(1152, 108), std::make_pair(192, 648) })
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), corner), pixels.end()) << corner.first;
    // Every point lies on the triangle's edges (within a pixel of truncation).
    for (const auto& p : pixels) {
        // Turns pixels back into shape units. The edges are then v = 100, u = 100 and u + v = 700.
        // Truncation loses up to about 0.52 in u and 0.93 in v, so the slanted edge, where both
        // add up, gets the wider margin.
        const double u = p.first / 1.92;
        const double v = p.second / 1.08;
        const bool onEdge = std::abs(v - 100) < 1.5 || std::abs(u - 100) < 1.5 || std::abs(u + v - 700) < 2.5;
        EXPECT_TRUE(onEdge) << p.first << "," << p.second;
    }
}

TEST(ClippingLive, ShapesAreDrawnLowestFirst)
{
    ClippingScene scene;
    auto* first = scene.addEditableRect(QRectF(0, 0, 10, 10), kLiveNoPen, solidBrush(1, 0, 0), 0);
    scene.addEditableRect(QRectF(0, 0, 10, 10), kLiveNoPen, solidBrush(2, 0, 0), 0);
    scene.addEditableEllipse(QRectF(0, 0, 10, 10), kLiveNoPen, solidBrush(3, 0, 0), 0);
    // Lifts the first shape above the two left at 0. Those keep the order in which they were
    // added, so the colours arrive as 2, 3, 1.
    first->setZValue(1);
    auto output = fullHd();
    scene.drawRemote(output);
    ASSERT_EQ(output->calls.size(), 6u);
    // rfind with position 0 tests whether the line starts with this text; the points after the
    // colour are not compared.
    EXPECT_EQ(output->calls[2].rfind("drawPolygonRGB 2 0 0", 0), 0u);
    EXPECT_EQ(output->calls[3].rfind("drawPolygonRGB 3 0 0", 0), 0u);
    EXPECT_EQ(output->calls[4].rfind("drawPolygonRGB 1 0 0", 0), 0u);
    EXPECT_EQ(output->calls[5], "bufferSwapRequest");
}

TEST(ClippingLive, RectangleThroughAWarpSendsItsSampledEdges)
{
    // A warp, the inverse handed over with it, and how many outline points should survive the
    // comparison of the two.
    struct WarpCase
    {
        const char* name;
        AffineWarp warp;
        AffineWarp inverse;
        double shiftX; // in normalised output units
        size_t expectedPoints;
    };
    // In the last case the inverse shifts by 0.1 in the same direction as the warp. A point then
    // comes back 0.2 away from where it began, so none is kept. In the others it returns to its
    // start and all 4 * 16 points stay.
    const WarpCase cases[] = {
        { "identity", AffineWarp(1, 0, 1, 0), AffineWarp(1, 0, 1, 0), 0.0, 64 },
        { "shift 0.1", AffineWarp(1, 0.1, 1, 0), AffineWarp(1, -0.1, 1, 0), 0.1, 64 },
        { "inverse disagrees", AffineWarp(1, 0.1, 1, 0), AffineWarp(1, 0.1, 1, 0), 0.1, 0 },
    };
    for (const WarpCase& c : cases) {
        ClippingScene scene;
        scene.addEditableRect(QRectF(250, 500, 500, 250), kLiveNoPen, solidBrush(9, 8, 7), 0);
        auto output = fullHd();
        AffineWarp warp = c.warp;
        AffineWarp inverse = c.inverse;
        scene.drawRemote(output, &warp, &inverse);
        ASSERT_EQ(output->calls.size(), 4u) << c.name;
        EXPECT_EQ(output->calls[0], "switchMode 0");
        EXPECT_EQ(output->calls[3], "bufferSwapRequest");
        const auto pixels = pixelsOf(output->calls[2]);
        ASSERT_EQ(pixels.size(), c.expectedPoints) << c.name;
        // A shape that loses all its points is still sent, as a line with the colour alone. There
        // are no pixels to compare, so the case ends here.
        if (pixels.empty()) {
            EXPECT_EQ(output->calls[2], "drawPolygonRGB 9 8 7");
            continue;
        }
        // 16 points per edge: top left to right, right top to bottom, bottom right to left, left up.
        std::vector<std::pair<int, int>> expected;
        const auto pixel
            = [&](double u, double v) { expected.emplace_back(int((u + c.shiftX) * 1920), int(v * 1080)); };
        // Samples run from 0/16 to 15/16 of an edge, and the end corner is left to the next edge,
        // so no corner occurs twice. The second point is at 0.25 + 0.5 / 16 = 0.28125, which is
        // pixel 540 without a shift.
        for (int i = 0; i < 16; ++i)
            pixel(0.25 + 0.5 * i / 16.0, 0.5);
        for (int i = 0; i < 16; ++i)
            pixel(0.75, 0.5 + 0.25 * i / 16.0);
        for (int i = 0; i < 16; ++i)
            pixel(0.75 - 0.5 * i / 16.0, 0.75);
        for (int i = 0; i < 16; ++i)
            pixel(0.25, 0.75 - 0.25 * i / 16.0);
        EXPECT_TRUE(nearPixels(pixels, expected)) << c.name;
    }
}

TEST(ClippingLive, WarpKeepsOnlyThePointsItsInverseLeadsBackTo)
{
    // The inverse agrees only on the left half of the output.
    class LeftHalfInverse : public math::Interpolation
    {
    public:
        using math::Interpolation::perform_ptn;
        amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
        {
            // From the middle rightwards the answer is off by a whole output width, far from any
            // point that was put in.
            return p.x < 0.5 ? p : amath::Avec2<double>(p.x + 1, p.y);
        }
        bool isValid() const override { return true; }
        INTERPOLATION_TYPE type() const override { return POLYNOM; }
    };
    ClippingScene scene;
    scene.addEditableEllipse(QRectF(0, 0, 1000, 1000), kLiveNoPen, solidBrush(9, 8, 7), 0);
    // Spans 600 to 900 across, so it lies wholly in the right half and should lose its entire
    // outline, while the ellipse loses just part of its own.
    scene.addEditablePolygon(QPolygonF({ QPointF(600, 100), QPointF(900, 100), QPointF(900, 600) }),
        kLiveNoPen, solidBrush(6, 5, 4), 0);
    auto output = fullHd();
    AffineWarp identity(1, 0, 1, 0);
    LeftHalfInverse inverse;
    scene.drawRemote(output, &identity, &inverse);
    ASSERT_EQ(output->calls.size(), 5u);
    const auto ellipse = pixelsOf(output->calls[2]);
    EXPECT_LT(ellipse.size(), 32u);
    EXPECT_GT(ellipse.size(), 0u);
    // The boundary 0.5 is pixel 960 of 1920.
    for (const auto& p : ellipse)
        EXPECT_LT(p.first, 960);
    EXPECT_EQ(output->calls[3], "drawPolygonRGB 6 5 4");
}

TEST(ClippingLive, RenderClientReceivesModeClearPolygonAndSwap)
{
    RenderClientStandIn standIn;
    ASSERT_TRUE(standIn.started());
    // The 3 is the number that returns as the first argument of the mode, clear, polygon and hide
    // messages below.
    auto output = std::make_shared<OscSingleProjector>(
        "127.0.0.1", standIn.oscPort, 3, 1920, 1080, false, standIn.binaryPort, standIn.tcpPort);
    ASSERT_TRUE(output->connect());
    ClippingScene scene;
    scene.setBackgroundBrush(solidBrush(10, 20, 30));
    scene.addEditableRect(QRectF(500, 500, 100, 100), kLiveNoPen, solidBrush(200, 100, 50), 0);
    // Entries logged up to here, such as those from connecting, are left out of the comparison.
    const int before = standIn.fileCount("osc");
    scene.drawRemote(output);
    // The output is released before the log is read, so anything sent on release is part of the
    // expected text too.
    output.reset();
    ASSERT_TRUE(standIn.fence("osc"));
    QStringList got;
    for (const QJsonValue& v : standIn.entries("osc", before)) {
        const QJsonObject e = v.toObject();
        // Each message is flattened into address, type tags and arguments, joined by blanks, so
        // that the sequence can be compared as one text.
        QStringList parts { e.value("address").toString(), e.value("tags").toString() };
        for (const QJsonValue& a : e.value("args").toArray())
            parts << QString::number(a.toDouble());
        got << parts.join(' ');
    }
    EXPECT_EQ(got.join('\n').toStdString(),
        "/switchMode ii 3 0\n/clearRGB iiii 3 10 20 30\n"
        "/drawPolygonRGB iiiiiiiiiiii 3 200 100 50 960 540 1152 540 1152 648 960 648\n"
        "/show i -1\n/bufferSwapRequest i -1\n/hide i 3");
}

namespace {

// The window as Ploverbay builds it.
class PloverWindowTest : public ::testing::Test
{
protected:
    // As a member it is in force before the test body builds its window and stays so until that
    // window is gone.
    ScopedFlavour flavour { ClippingEditorWindow::Flavour::Ploverbay };
};

} // namespace

TEST_F(PloverWindowTest, CrossHairFollowsTheCursorToTheOutputsCorner)
{
    ClippingEditorWindow window(nullptr, true);
    auto output = fullHd();
    window.setProjectorData(output);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ClippingView* view = window.view();
    QCursor::setPos(view->viewport()->mapToGlobal(view->mapFromScene(QPointF(1000, 1000))));
    // Where the view puts the cursor, read independently of the window.
    const QPointF at = view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
    // Showing the window may already have drawn something; just the calls of drawOverlay are
    // wanted.
    output->calls.clear();
    window.drawOverlay();
    const int x = int(at.x() / 1000 * 1920);
    const int y = int(at.y() / 1000 * 1080);
    EXPECT_EQ(output->calls, crossHairCalls(x, y, 1920, 1080));
    EXPECT_NEAR(x, 1920, 5);
    EXPECT_NEAR(y, 1080, 5);
}

TEST_F(PloverWindowTest, StandaloneTitleNamesTheFileAndTheDisplays)
{
    // With true as second argument the window composes its own title. The test below passes false,
    // and the title set by the host must stay.
    ClippingEditorWindow window(nullptr, true);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: untitled.xml"));
    window.setProjectorData(fullHd());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: untitled.xml -> single display"));
    // The title is asked to update explicitly after the list of projectors is set.
    window.setProjectors({ fullHd(), fullHd() });
    window.updateWindowTitle();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: untitled.xml -> multiple displays"));
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("edge.xml"));
    ASSERT_TRUE(window.saveXML(file));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ClippingEditor: %1 -> multiple displays").arg(file));
}

TEST_F(PloverWindowTest, HostedTitleSurvivesOutputsAndFiles)
{
    ClippingEditorWindow window(nullptr, false);
    window.setWindowTitle(QStringLiteral("Clipping Projector 3"));
    window.setProjectorData(fullHd());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Clipping Projector 3"));
    QTemporaryDir folder;
    // Saving comes first because it creates the file that the next line loads.
    ASSERT_TRUE(window.saveXML(folder.filePath(QStringLiteral("edge.xml"))));
    ASSERT_TRUE(window.loadXML(folder.filePath(QStringLiteral("edge.xml"))));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Clipping Projector 3"));
}

TEST_F(PloverWindowTest, EachEditIsDrawnOnTheOutput)
{
    ClippingEditorWindow window(nullptr, false);
    auto output = fullHd();
    window.setProjectorData(output);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets drawing caused by showing the window finish before the list is emptied, so that what
    // follows stems from the new shape.
    QApplication::processEvents();
    output->calls.clear();
    window.clippingScene()->addEditableRect(
        QRectF(500, 500, 100, 100), kLiveNoPen, solidBrush(200, 100, 50), 0);
    QApplication::processEvents();
    // More redraws may follow the first, so at least four calls are required and just the first
    // four are compared. The clear is white, the background a new scene starts with.
    ASSERT_GE(output->calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(output->calls.begin(), output->calls.begin() + 4),
        (std::vector<std::string> { "switchMode 0", "clear 255 255 255",
            polygonCall(200, 100, 50, { { 960, 540 }, { 1152, 540 }, { 1152, 648 }, { 960, 648 } }),
            "bufferSwapRequest" }));
}
