/*
 * Checks how shapes in a 1000 x 1000 clipping scene reach projectors that each show one box of a
 * shared image square. The scene tests pass the box to drawRemote directly, while the window tests
 * let the window derive the boxes from the warps given to setOutputs and then compare what
 * recording outputs wrote down. Recorded calls pile up, so tests that need an exact sequence clear
 * them once the window is shown. The last test follows a rectangle from mouse and keyboard input
 * through the project's clip data to the blend mask and the preview output, and then through a
 * save and reload.
 */
#include "core/blending/ShadingGeneratorCV.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject.h"
#include "core/project/UserPrompt.h"
#include "tests/clipping/ClippingHall.h"
#include "tests/clipping/ClippingWindowTestUtil.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/exporters/WarpTestUtil.h"
#include "tests/output/RecordingProjector.h"
#include "ui/clipping/ClippingScene.h"
#include "ui/clipping/EditableRectangleItem.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/clipping/widgets/ClippingView.h"
#include "ui/clipping/widgets/GraphicsItemEditor.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// With no outline, the brush colour alone identifies a shape in the recorded drawPolygonRGB calls.
const QPen kNoPen(Qt::NoPen);

QBrush solid(int r, int g, int b)
{
    return QBrush(QColor(r, g, b), Qt::SolidPattern);
}

// Keeps the warp meshes it is sent besides the recorded line.
class MeshRecordingProjector : public RecordingProjector
{
public:
    // The pixel numbers expected below are worked out for this 1920 x 1080 size.
    MeshRecordingProjector()
        : RecordingProjector(1920, 1080)
    {
    }
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override
    {
        // The arguments belong to the caller, so the meshes are copied. A later call replaces
        // them, which leaves the latest mesh here.
        positions = a;
        values = b;
        // The base still writes its text line, "send2dWarping 150 150 15 10": the two vector
        // sizes, then columns and rows.
        RecordingProjector::send2dWarping(a, b, columns, rows);
    }
    std::vector<amath::Avec2<double>> positions;
    std::vector<amath::Avec2<double>> values;
};

// Gives up, as an output whose render client went away does, on its second polygon.
class FailingProjector : public RecordingProjector
{
public:
    FailingProjector()
        : RecordingProjector(1920, 1080)
    {
    }
    void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) override
    {
        // The count rises before the check, so the first polygon is recorded, the second throws
        // without leaving a record, and a third would be recorded again.
        if (++polygons == 2)
            throw std::runtime_error("render client gone");
        RecordingProjector::drawPolygonRGB(r, g, b, points);
    }
    int polygons = 0;
};

// A warp that reports itself invalid and whose x result is not a number, for outputs that must be
// left out.
class NaNWarp : public math::Interpolation
{
public:
    using math::Interpolation::perform_ptn;
    // Overriding one overload hides the base's others of the same name, which is why the using
    // declaration stands above.
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>&) const override
    {
        // Ordered comparisons with NaN are false, so a test such as "width too small" does not
        // catch it by itself. The y value stays an ordinary number.
        return amath::Avec2<double>(std::numeric_limits<double>::quiet_NaN(), 0.5);
    }
    bool isValid() const override { return false; }
    INTERPOLATION_TYPE type() const override { return POLYNOM; }
};

// Compares whole texts, so counting "bufferSwapRequest" does not pick up "bufferSwapRequestL1".
// The result is unsigned to match the literals it is compared with.
size_t countOf(const std::vector<std::string>& calls, const std::string& call)
{
    return size_t(std::count(calls.begin(), calls.end(), call));
}

// Two projectors side by side: the first shows image x 0-0.5, the second 0.5-1.
class GlobalWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The flavour member is already set at this point, so the window is built in the Ploverbay
        // form.
        window = std::make_unique<ClippingEditorGlobalWindow>(nullptr, true);
        window->setStandalone(false);
    }
    // The window was handed plain pointers to the warp members, so it is destroyed before they
    // are.
    void TearDown() override { window.reset(); }
    void fill()
    {
        // The map keys are positions in the output list: 0 is left, 1 is right. The first map
        // leads from projector to image, the second back.
        window->setOutputs({ left, right }, { { 0, &leftToImage }, { 1, &rightToImage } },
            { { 0, &imageToLeft }, { 1, &imageToRight } });
    }
    // Leaves an exposed window with empty call records. A failing ASSERT in here returns from this
    // helper only, not from the test that called it.
    void showWithoutDrawing()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Runs the queued change notices now; otherwise their drawing would land in the records
        // after the clearing below.
        QApplication::processEvents();
        left->calls.clear();
        right->calls.clear();
    }
    QAction* preview() const { return window->findChild<QAction*>("actionTogglePreview"); }

    std::shared_ptr<MeshRecordingProjector> left = std::make_shared<MeshRecordingProjector>();
    std::shared_ptr<MeshRecordingProjector> right = std::make_shared<MeshRecordingProjector>();
    // The numbers are scale and offset for x, then for y. For the right projector x = 0.2 becomes
    // 0.5 * 0.2 + 0.5 = 0.6 of the image, and imageToRight takes it back: 2 * 0.6 - 1 = 0.2.
    AffineWarp leftToImage { 0.5, 0.0, 1.0, 0.0 };
    AffineWarp rightToImage { 0.5, 0.5, 1.0, 0.0 };
    AffineWarp imageToLeft { 2.0, 0.0, 1.0, 0.0 };
    AffineWarp imageToRight { 2.0, -1.0, 1.0, 0.0 };
    ScopedFlavour flavour { ClippingEditorWindow::Flavour::Ploverbay };
    std::unique_ptr<ClippingEditorGlobalWindow> window;
};

} // namespace

TEST(ClippingSceneSubRectangle, DrawsInTheBoxWithASwapAfterEveryShape)
{
    ClippingScene scene;
    scene.setBackgroundBrush(solid(10, 20, 30));
    // Image x 0.75 to 0.875 lies in the right half: (0.75 - 0.5) / 0.5 * 1920 = 960 and (0.875 -
    // 0.5) / 0.5 * 1920 = 1440.
    scene.addEditableRect(QRectF(750, 500, 125, 250), kNoPen, solid(1, 2, 3), 0);
    // An empty polygon sends no points but still costs a swap, which accounts for the two swaps in
    // a row below.
    scene.addEditablePolygon(QPolygonF(), kNoPen, solid(4, 5, 6), 0);
    // Starts left of the box, so its pixels run from -1920: the scene passes such coordinates on
    // without cutting them.
    scene.addEditableRect(QRectF(0, 0, 1000, 1000), kNoPen, solid(7, 8, 9), 0);
    auto output = std::make_shared<RecordingProjector>(1920, 1080);
    // The box is given as left, top, right, bottom, here the right half of the image.
    scene.drawRemote(output, 0.5, 0.0, 1.0, 1.0);
    // (u - 0.5) / 0.5 * 1920, v * 1080, worked out by hand.
    EXPECT_EQ(output->calls,
        (std::vector<std::string> { "switchMode 1", "clear 10 20 30",
            "drawPolygonRGB 1 2 3 960,540 1440,540 1440,810 960,810", "bufferSwapRequest",
            "bufferSwapRequest", "drawPolygonRGB 7 8 9 -1920,0 1920,0 1920,1080 -1920,1080",
            "bufferSwapRequest" }));
}

TEST(ClippingSceneSubRectangle, AnOutputThatFailsEndsTheDrawingQuietly)
{
    // Three shapes, so that one would still follow the polygon that throws.
    ClippingScene scene;
    for (int i = 0; i < 3; ++i)
        scene.addEditableRect(QRectF(0, 0, 10, 10), kNoPen, solid(i, 0, 0), 0);
    auto output = std::make_shared<FailingProjector>();
    EXPECT_NO_THROW(scene.drawRemote(output, 0.0, 0.0, 1.0, 1.0));
    // Mode, clear, first polygon and its swap. Nothing follows the throw, neither a swap for the
    // second shape nor the third shape.
    ASSERT_EQ(output->calls.size(), 4u);
    EXPECT_EQ(output->calls[3], "bufferSwapRequest");
}

TEST_F(GlobalWindowTest, HidesTheViewMenu)
{
    auto* view = window->findChild<QMenu*>("menuView");
    ASSERT_NE(view, nullptr);
    // Asks the menu's action, because a QMenu itself is invisible until it is popped up.
    EXPECT_FALSE(view->menuAction()->isVisible());
}

TEST_F(GlobalWindowTest, BoxesAreTheImageSpaceEachProjectorCovers)
{
    fill();
    // Left, top, right, bottom for each projector, the order in which imageBox fills its four
    // results.
    const double expected[2][4] = { { 0.0, 0.0, 0.5, 1.0 }, { 0.5, 0.0, 1.0, 1.0 } };
    for (int i = 0; i < 2; ++i) {
        double box[4];
        ASSERT_TRUE(window->imageBox(i, box[0], box[1], box[2], box[3]));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(box[k], expected[i][k], 1e-9) << i << " " << k;
    }
}

TEST_F(GlobalWindowTest, SendsEachOutputItsMeshInBoxRelativeValues)
{
    fill();
    window->sendWarping();
    for (const auto& output : { left, right }) {
        EXPECT_EQ(output->calls,
            (std::vector<std::string> {
                "clear 255 255 255", "switchMode 1", "send2dWarping 150 150 15 10" }));
        ASSERT_EQ(output->positions.size(), 150u);
        ASSERT_EQ(output->values.size(), 150u);
        // Row after row over the projector's pixels; each warp fills its box linearly, so the
        // box-relative value of a projector position is that position.
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 15; ++column) {
                // Row-major index: row 2, column 3 is point 33 of the 150.
                const size_t k = size_t(row * 15 + column);
                // Fifteen columns span 14 gaps, so column 14 lands exactly on 1.0; likewise row 9
                // of ten.
                EXPECT_NEAR(output->positions[k].x, column / 14.0, 1e-9) << k;
                EXPECT_NEAR(output->positions[k].y, row / 9.0, 1e-9) << k;
                // For the right projector, position 0.5 maps to image 0.75, and (0.75 - 0.5) / 0.5
                // is 0.5 again.
                EXPECT_NEAR(output->values[k].x, column / 14.0, 1e-9) << k;
                EXPECT_NEAR(output->values[k].y, row / 9.0, 1e-9) << k;
            }
    }
}

TEST_F(GlobalWindowTest, DrawsEveryShapeIntoEachBoxWithOneSwapEach)
{
    fill();
    ClippingScene* scene = window->clippingScene();
    scene->addEditableRect(QRectF(0, 0, 1000, 1000), kNoPen, solid(0, 0, 0), 0);
    scene->addEditableRect(QRectF(250, 0, 500, 500), kNoPen, solid(1, 1, 1), 0);
    scene->addEditableEllipse(QRectF(100, 100, 10, 10), kNoPen, solid(2, 2, 2), 0);
    window->drawRemote();
    for (const auto& output : { left, right }) {
        // Mode and clear, then a polygon and a swap for each of the three shapes. Shape i
        // therefore has its polygon at index 2 + 2 * i.
        ASSERT_EQ(output->calls.size(), 8u);
        EXPECT_EQ(output->calls[0], "switchMode 1");
        EXPECT_EQ(output->calls[1], "clear 255 255 255");
        EXPECT_EQ(countOf(output->calls, "bufferSwapRequest"), 3u);
    }
    // The whole image square reaches beyond each projector's pixels.
    EXPECT_EQ(left->calls[2], "drawPolygonRGB 0 0 0 0,0 3840,0 3840,1080 0,1080");
    EXPECT_EQ(right->calls[2], "drawPolygonRGB 0 0 0 -1920,0 1920,0 1920,1080 -1920,1080");
    EXPECT_EQ(left->calls[4], "drawPolygonRGB 1 1 1 960,0 2880,0 2880,540 960,540");
    // Image x 0.25 to 0.75 straddles the right box's left edge: (0.25 - 0.5) / 0.5 * 1920 = -960.
    EXPECT_EQ(right->calls[4], "drawPolygonRGB 1 1 1 -960,0 960,0 960,540 -960,540");
}

TEST_F(GlobalWindowTest, WithoutWarpsDrawsOverTheWholeOutput)
{
    window->setOutputs({ left }, {}, {});
    window->clippingScene()->addEditableRect(QRectF(500, 500, 500, 500), kNoPen, solid(3, 3, 3), 0);
    // Without a warp there is no mesh to send; the exact list below has no send2dWarping entry.
    window->sendWarping();
    window->drawRemote();
    EXPECT_EQ(left->calls,
        (std::vector<std::string> { "switchMode 1", "clear 255 255 255",
            "drawPolygonRGB 3 3 3 960,540 1920,540 1920,1080 960,1080", "bufferSwapRequest" }));
}

TEST_F(GlobalWindowTest, SwitchingThePreviewOnSendsMeshesThenShapes)
{
    fill();
    window->clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), kNoPen, solid(3, 3, 3), 0);
    // The preview goes off before the window is shown, so what is recorded later comes from
    // switching it on.
    preview()->setChecked(false);
    showWithoutDrawing();
    preview()->trigger();
    ASSERT_TRUE(preview()->isChecked());
    for (const auto& output : { left, right }) {
        // Three mesh calls, then mode, clear, polygon and swap make seven. More may follow if the
        // scene reports a change.
        ASSERT_GE(output->calls.size(), 7u);
        EXPECT_EQ(std::vector<std::string>(output->calls.begin(), output->calls.begin() + 3),
            (std::vector<std::string> {
                "clear 255 255 255", "switchMode 1", "send2dWarping 150 150 15 10" }));
        EXPECT_EQ(output->calls[3], "switchMode 1");
        EXPECT_EQ(output->calls[6], "bufferSwapRequest");
    }
}

TEST_F(GlobalWindowTest, AnEditRedrawsEachOutputOncePerReportedChange)
{
    fill();
    showWithoutDrawing();
    ASSERT_TRUE(preview()->isChecked());
    // Qt decides how many notices one edit causes, so the redraws are compared with the counted
    // notices, not with a fixed number. Sending a mesh would also record "switchMode 1" and break
    // the match.
    QSignalSpy changes(window->clippingScene(), &QGraphicsScene::changed);
    window->clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), kNoPen, solid(3, 3, 3), 0);
    QApplication::processEvents();
    ASSERT_GE(changes.count(), 1);
    for (const auto& output : { left, right })
        EXPECT_EQ(countOf(output->calls, "switchMode 1"), size_t(changes.count()));
}

TEST_F(GlobalWindowTest, NothingIsSentWithThePreviewOffOrWithoutOutputs)
{
    preview()->setChecked(false);
    fill();
    showWithoutDrawing();
    window->clippingScene()->addEditableRect(QRectF(0, 0, 10, 10), kNoPen, solid(3, 3, 3), 0);
    QApplication::processEvents();
    EXPECT_TRUE(left->calls.empty());
    EXPECT_TRUE(right->calls.empty());

    // With the list emptied, the former outputs must stay silent even though the preview is on
    // again.
    window->setOutputs({}, {}, {});
    preview()->trigger();
    window->clippingScene()->addEditableRect(QRectF(0, 0, 20, 20), kNoPen, solid(3, 3, 3), 0);
    QApplication::processEvents();
    EXPECT_TRUE(left->calls.empty());
    EXPECT_TRUE(right->calls.empty());
}

TEST_F(GlobalWindowTest, CrossHairLandsInEachBox)
{
    fill();
    showWithoutDrawing();
    auto* view = window->findChild<ClippingView*>();
    ASSERT_NE(view, nullptr);
    QCursor::setPos(view->viewport()->mapToGlobal(view->mapFromScene(QPointF(750, 400))));
    // The cursor sits on whole screen pixels, so the expected values start from where it really
    // is, not from (750, 400).
    const QPointF at = view->mapToScene(view->viewport()->mapFromGlobal(QCursor::pos()));
    window->drawOverlay();
    const int y = int(at.y() / 1000 * 1080);
    // For the left projector 0.75 / 0.5 * 1920 = 2880, beyond its 1920 pixels; the line is still
    // sent.
    const int leftX = int((at.x() / 1000) / 0.5 * 1920);
    const int rightX = int((at.x() / 1000 - 0.5) / 0.5 * 1920);
    EXPECT_EQ(left->calls, crossHairCalls(leftX, y, 1920, 1080));
    EXPECT_EQ(right->calls, crossHairCalls(rightX, y, 1920, 1080));
    // Ties the result to a known place, so the comparison above cannot pass with a cursor that
    // never moved.
    EXPECT_NEAR(rightX, 960, 10);
}

TEST_F(GlobalWindowTest, AnOutputWithoutAUsableWarpIsLeftOutWithOneWarning)
{
    // Maps each point to (0.3, 0.3), so the box it covers has no width or height.
    AffineWarp constant(0.0, 0.3, 0.0, 0.3);
    NaNWarp invalid;
    struct BadCase
    {
        const char* name;
        std::map<int, math::Interpolation*> toImage;
    };
    const BadCase cases[] = {
        { "constant warp", { { 0, &leftToImage }, { 1, &constant } } },
        { "invalid warp", { { 0, &leftToImage }, { 1, &invalid } } },
        { "null warp", { { 0, &leftToImage }, { 1, nullptr } } },
        { "missing entry", { { 0, &leftToImage }, { 2, &rightToImage } } },
    };
    window->clippingScene()->addEditableRect(QRectF(0, 0, 100, 100), kNoPen, solid(3, 3, 3), 0);
    showWithoutDrawing();
    for (const BadCase& c : cases) {
        // Created before setOutputs, so a warning is caught whether it comes from there or from a
        // later call.
        MessageCatcher messages;
        window->setOutputs({ left, right }, c.toImage, { { 0, &imageToLeft }, { 1, &imageToRight } });
        // Drops what setOutputs itself may have drawn, so the counts below cover the four calls
        // that follow.
        left->calls.clear();
        right->calls.clear();
        window->sendWarping();
        window->drawRemote();
        window->drawOverlay();
        window->drawRemote();
        // The streamed text is evaluated on failure alone, when the list has a first entry.
        EXPECT_TRUE(right->calls.empty()) << c.name << ": " << right->calls.front();
        EXPECT_EQ(countOf(left->calls, "send2dWarping 150 150 15 10"), 1u) << c.name;
        // One from sendWarping and two from drawRemote; the cross-hair goes to the L1 layer
        // without a mode switch.
        EXPECT_EQ(countOf(left->calls, "switchMode 1"), 3u) << c.name;
        EXPECT_EQ(messages.count("output 1"), 1) << c.name;
    }
}

TEST(GlobalWindowEndToEnd, ARectangleDrawnInTheWindowReachesTheGlobalClipOfTheBlendMask)
{
    const QString parent = makeTempDir();
    isolateSettings(parent);
    // Answers message boxes at once, as a real one would wait for a user.
    UserPrompt::ScopedHandler boxes([](const UserPrompt::Request&) { return UserPrompt::Ok; });
    const ScopedFlavour flavour(ClippingEditorWindow::Flavour::Ploverbay);
    {
        // The same rectangle built by hand: 300 x 200 shape units centred on (250, 400).
        std::unique_ptr<SorelProject> byHand = makeProject(parent, QStringLiteral("byhand"));
        ASSERT_TRUE(byHand);
        // The rectangle is centred on its own origin and then moved, which gives x 100 to 400 and
        // y 300 to 500.
        byHand->shadingInfos.at(0)
            ->clipData.addEditableRect(QRectF(-150, -100, 300, 200), kNoPen, QBrush(Qt::black), 0)
            ->setPos(250, 400);
        const cv::Mat expected = maskOf(*byHand, ShadingGeneratorCV::SHADING_GLOBAL_CLIP);
        ASSERT_EQ(expected.rows, kMaskH);
        ASSERT_EQ(expected.cols, kMaskW);
        // Checks the reference mask on its own first; two equally wrong masks would otherwise
        // compare as equal.
        ASSERT_TRUE(holdsTheTestRectangle(expected));

        std::unique_ptr<SorelProject> project = makeProject(parent, QStringLiteral("drawn"));
        ASSERT_TRUE(project);
        ClippingScene* scene = &project->shadingInfos.at(0)->clipData;
        auto output = std::make_shared<RecordingProjector>(1920, 1080);
        ClippingEditorGlobalWindow window(nullptr, true);
        window.setStandalone(false);
        window.setOutputs({ output }, { { 0, project->getTransformationProjToImg(0) } },
            { { 0, project->getTransformationImgToProj(0) } });
        window.setClippingScene(scene);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The key presses below need the window to be active to reach the focused field.
        QApplication::setActiveWindow(&window);
        ClippingView* view = window.view();
        const auto clickAt = [view](QPointF at) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(at));
        };

        // R picks the rectangle tool and the next click places a shape; V returns to selecting, so
        // the same click then selects it.
        QTest::keyClick(view->viewport(), Qt::Key_R);
        clickAt(QPointF(250, 400));
        settle();
        ASSERT_EQ(scene->items().size(), 1);
        QTest::keyClick(view->viewport(), Qt::Key_V);
        clickAt(QPointF(250, 400));
        settle();
        ASSERT_EQ(scene->selectedItems().size(), 1);
        GraphicsItemEditor* dock = window.itemEditor();
        ASSERT_TRUE(dock->isVisible());
        // The panel works in fractions of the 1000-unit square: 0.25 stands for 250, and x and y
        // are the centre.
        for (const auto& field : { std::make_pair("sb_x", "0.25"), std::make_pair("sb_y", "0.4"),
                 std::make_pair("sb_rectangleWidth", "0.3"), std::make_pair("sb_rectangleHeight", "0.2") }) {
            auto* box = dock->findChild<QDoubleSpinBox*>(QLatin1String(field.first));
            ASSERT_TRUE(box && box->isVisible()) << field.first;
            // Selects the old number so that the typed one replaces it; Return then commits it.
            box->selectAll();
            QTest::keyClicks(box, QLatin1String(field.second));
            QTest::keyClick(box, Qt::Key_Return);
        }
        settle();
        // A largest difference of zero means the masks agree in each pixel and channel.
        EXPECT_TRUE(
            cv::norm(maskOf(*project, ShadingGeneratorCV::SHADING_GLOBAL_CLIP), expected, cv::NORM_INF)
            == 0.0);
        // The live preview drew the finished rectangle last: (100..400) x (300..500) of the image in
        // the projector's box, which the fitted warp puts within a pixel of the whole output.
        const auto lastPolygon = std::find_if(output->calls.rbegin(), output->calls.rend(),
            [](const std::string& call) { return call.rfind("drawPolygonRGB", 0) == 0; });
        ASSERT_NE(lastPolygon, output->calls.rend());
        int r, g, b;
        int p[8];
        // Three colour parts and four corner points make eleven numbers.
        ASSERT_EQ(std::sscanf(lastPolygon->c_str(), "drawPolygonRGB %d %d %d %d,%d %d,%d %d,%d %d,%d", &r, &g,
                      &b, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7]),
            11)
            << *lastPolygon;
        // 0.1 and 0.4 of 1920 are 192 and 768; 0.3 and 0.5 of 1080 are 324 and 540.
        const int hand[8] = { 192, 324, 768, 324, 768, 540, 192, 540 };
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(p[k], hand[k], 2) << *lastPolygon;

        const QString file = project->projectFileName;
        ASSERT_TRUE(project->save(file));
        // The outputs' warps come from the project, so the window lets go of them before the
        // project is replaced.
        window.setOutputs({}, {}, {});
        project = std::make_unique<SorelProject>();
        ASSERT_TRUE(project->load(file));
        settle();
        EXPECT_TRUE(
            cv::norm(maskOf(*project, ShadingGeneratorCV::SHADING_GLOBAL_CLIP), expected, cv::NORM_INF)
            == 0.0);
    }
    // Stands outside the inner block so that the window and the projects are gone before their
    // folder is.
    QDir(parent).removeRecursively();
}
