/*
 * Tests the plover tool's 2D view at two levels. One group of tests fills a small project by hand,
 * lets a View2dContent rebuild a bare MappingScene from it and reads the result back by sorting
 * the scene's items by their Qt type. The other group drives a MainwindowPlover through its
 * buttons and actions and looks at its own scene and view. A rebuild replaces what the scene
 * showed before, so a test changes a field, rebuilds and counts again. Items are listed from the
 * bottom of the stack upwards, and indices into those lists depend on that order.
 */
#include "apps/plover/widgets/MainwindowPlover.h"
#include "apps/plover/widgets/MappingScene.h"
#include "apps/plover/widgets/View2dContent.h"
#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/geometry/IdentityInterpolation.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProject2d.h"
#include "tests/common/TestUtil.h"

#include <QAction>
#include <QDir>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

// Halves texture coordinates on the way to the projector's image, so that its grid sits in the
// upper-left quarter, apart from a projector with the identity.
class Scale : public math::Interpolation
{
public:
    explicit Scale(double factor_)
        : factor(factor_)
    {
    }
    using Interpolation::perform_ptn;
    // Scales about the origin without clamping: with factor 2, (0.25, 0.25) becomes (0.5, 0.5),
    // while (0.75, 0) becomes (1.5, 0) and leaves the unit square.
    amath::Avec2<double> perform_ptn(const amath::Avec2<double>& p) const override
    {
        return amath::Avec2<double>(p.x * factor, p.y * factor);
    }
    bool isValid() const override { return true; }
    INTERPOLATION_TYPE type() const override { return IDENTITY; }

private:
    double factor;
};

// Collects the items whose type() matches T, from the bottom of the stack to the top. The pointers
// still belong to the scene, so they are good only until a rebuild removes the items; fetch them
// again after each one.
template <class T> std::vector<T*> itemsOf(QGraphicsScene& scene)
{
    std::vector<T*> found;
    for (QGraphicsItem* item : scene.items(Qt::AscendingOrder))
        if (auto* t = qgraphicsitem_cast<T*>(item))
            found.push_back(t);
    return found;
}

// Line items by their pen's colour.
std::map<QRgb, int> lineColours(QGraphicsScene& scene)
{
    // QRgb is a plain integer and can be a map key, which QColor, having no ordering, cannot. A
    // colour that no line uses has no entry, so comparing whole maps also catches lines in
    // unexpected colours.
    std::map<QRgb, int> counts;
    for (QGraphicsLineItem* line : itemsOf<QGraphicsLineItem>(scene))
        ++counts[line->pen().color().rgba()];
    return counts;
}

// The rightmost end of the grey segments.
double greyGridRight(QGraphicsScene& scene)
{
    // Remains -1 when the scene has no grey segment, so a missing grid fails the comparisons with
    // 500 and 1000. Both ends are looked at because a segment may run in either direction.
    double right = -1.0;
    for (QGraphicsLineItem* line : itemsOf<QGraphicsLineItem>(scene))
        if (line->pen().color() == QColor(Qt::gray))
            right = std::max({ right, line->line().x1(), line->line().x2() });
    return right;
}

// The grid of 4 × 3 points gives 3 segments in each of 3 rows and 2 in each of 4 columns, 9 + 8 =
// 17, which the colour counts further down are built on.
ProjectorData projectorRecord(int num)
{
    ProjectorData record;
    record.num = num;
    record.res_x = 1920;
    record.res_y = 1080;
    record.dim_x = 4;
    record.dim_y = 3;
    return record;
}

// Projectors 1 (mapping 0, identity warps) and 2 (mapping 1, its grid in the upper-left quarter);
// number 3 has no record and so no warp functions.
class View2dProject : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.autoUniformity = false;
        project.projectors = { projectorRecord(1), projectorRecord(2) };
        project.getProjectorInfo(1)->setMappingIndex(0);
        project.getProjectorInfo(2)->setMappingIndex(1);
        // Each projector gets both directions, and they must be inverse to each other. For
        // projector 2, halving takes its corner (1, 1) to (0.5, 0.5) in the image, and doubling
        // takes that point back to (1, 1).
        project.transformationsImgToProj[1] = std::make_shared<math::IdentityInterpolation>();
        project.transformationsProjToImg[1] = std::make_shared<math::IdentityInterpolation>();
        project.transformationsImgToProj[2] = std::make_shared<Scale>(2.0);
        project.transformationsProjToImg[2] = std::make_shared<Scale>(0.5);
        // The warps are put in by hand rather than calculated, so the flag that goes with them is
        // set by hand as well.
        project.imageWarpsValid = true;
        // Type 0 draws no fadeout shapes, which would otherwise add ellipses and rectangles to the
        // counts. A test that wants them sets the type itself.
        project.shadingInfos[0]->type = 0;
    }

    SorelProject2d project;
    MappingScene scene;
};

} // namespace

TEST_F(View2dProject, AlwaysShowsReferenceSquareLabelsAndLogo)
{
    View2dContent content;
    // The null pixmap means there is no texture, so the one pixmap item left is the logo.
    content.rebuild(scene, project, QPixmap());
    ASSERT_EQ(itemsOf<QGraphicsRectItem>(scene).size(), 1u);
    EXPECT_EQ(itemsOf<QGraphicsRectItem>(scene)[0]->rect(), QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(itemsOf<QGraphicsSimpleTextItem>(scene).size(), 2u);
    const std::vector<QGraphicsPixmapItem*> pixmaps = itemsOf<QGraphicsPixmapItem>(scene);
    ASSERT_EQ(pixmaps.size(), 1u);
    QGraphicsPixmapItem* logo = pixmaps[0];
    ASSERT_FALSE(logo->pixmap().isNull());
    // Half the size as a negative offset puts the item's origin in the middle of the picture.
    // Scaling works about that origin, so the factor 0.5 shrinks the logo without shifting it from
    // (500, 1100), 100 units below the square's lower edge.
    EXPECT_EQ(logo->offset(), QPointF(-logo->pixmap().width() / 2.0, -logo->pixmap().height() / 2.0));
    EXPECT_EQ(logo->pos(), QPointF(500, 1100));
    EXPECT_EQ(logo->scale(), 0.5);
    EXPECT_EQ(logo->opacity(), 0.5);
    EXPECT_LT(logo->zValue(), itemsOf<QGraphicsRectItem>(scene)[0]->zValue());
    // The logo's centre sits on its position.
    EXPECT_EQ(logo->mapToScene(logo->boundingRect().center()), QPointF(500, 1100));
}

TEST_F(View2dProject, TextureFillsTheSquareWhateverItsShape)
{
    QPixmap picture(400, 250);
    picture.fill(Qt::darkCyan);
    View2dContent content;
    content.rebuild(scene, project, picture);
    const std::vector<QGraphicsPixmapItem*> pixmaps = itemsOf<QGraphicsPixmapItem>(scene);
    ASSERT_EQ(pixmaps.size(), 2u);
    // The logo lies lower in the stack and comes first, so index 1 is the texture.
    QGraphicsPixmapItem* texture = pixmaps[1];
    EXPECT_EQ(texture->pixmap().size(), QSize(400, 250));
    EXPECT_EQ(texture->sceneBoundingRect(), QRectF(0, 0, 1000, 1000));
    // The proportions are not kept: 1000 / 400 = 2.5 across and 1000 / 250 = 4 down. The pixmap
    // keeps its own size, and the stretch is in the item's transform alone.
    EXPECT_DOUBLE_EQ(texture->transform().m11(), 2.5);
    EXPECT_DOUBLE_EQ(texture->transform().m22(), 4.0);

    // The same picture is passed again, so it is the flag alone that removes the texture; the item
    // that remains is the logo.
    content.showTexture = false;
    content.rebuild(scene, project, picture);
    EXPECT_EQ(itemsOf<QGraphicsPixmapItem>(scene).size(), 1u);
}

TEST_F(View2dProject, FadeoutOfTheCurrentMappingsShadingInfo)
{
    auto* second = new ShadingInfo(&project);
    // A mapping's index picks its record, so appending this one makes it the record of mapping 1.
    project.shadingInfos.push_back(second);
    project.shadingInfos[0]->type = 1;
    project.shadingInfos[0]->circular.start = 0.25f;
    project.shadingInfos[0]->circular.stop = 0.5f;
    second->type = 2;
    second->rectangular.leftStart = 0.25f;
    second->rectangular.rightStart = 0.75f;

    View2dContent content;
    content.showUvLayout = false;
    content.currentMapping = 0;
    content.rebuild(scene, project, QPixmap());
    std::vector<QGraphicsEllipseItem*> circles = itemsOf<QGraphicsEllipseItem>(scene);
    ASSERT_EQ(circles.size(), 2u);
    // The values are radii as fractions of the square's side, around its centre (500, 500): 0.25
    // gives a circle from 250 to 750, and 0.5 one from 0 to 1000 that touches the edges.
    EXPECT_EQ(circles[0]->rect(), QRectF(250, 250, 500, 500));
    EXPECT_EQ(circles[1]->rect(), QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(itemsOf<QGraphicsRectItem>(scene).size(), 1u);

    content.currentMapping = 1;
    content.rebuild(scene, project, QPixmap());
    EXPECT_TRUE(itemsOf<QGraphicsEllipseItem>(scene).empty());
    const std::vector<QGraphicsRectItem*> rects = itemsOf<QGraphicsRectItem>(scene);
    ASSERT_EQ(rects.size(), 3u);
    // The left edge is at 0.25 · 1000 = 250 and the right one at 750, hence the width of 500. The
    // upper and lower limits keep their defaults, which here span the whole height.
    EXPECT_EQ(rects[1]->rect(), QRectF(250, 0, 500, 1000));

    // No fadeout type, switched off, or a mapping without shading record: no shapes.
    second->type = 0;
    content.rebuild(scene, project, QPixmap());
    EXPECT_EQ(itemsOf<QGraphicsRectItem>(scene).size(), 1u);
    // Mapping 0 still has its circular fadeout, so the circles would be back if the switch were
    // ignored.
    content.currentMapping = 0;
    content.showFadeout = false;
    content.rebuild(scene, project, QPixmap());
    EXPECT_TRUE(itemsOf<QGraphicsEllipseItem>(scene).empty());
    // Switched on again so that the index alone decides: 5 is past the end of the two records and
    // must not be looked up.
    content.showFadeout = true;
    content.currentMapping = 5;
    content.rebuild(scene, project, QPixmap());
    EXPECT_TRUE(itemsOf<QGraphicsEllipseItem>(scene).empty());
    EXPECT_EQ(itemsOf<QGraphicsRectItem>(scene).size(), 1u);
}

TEST_F(View2dProject, UvLayoutOfTheCurrentMapping)
{
    View2dContent content;
    content.currentMapping = 0;
    content.rebuild(scene, project, QPixmap());
    const std::vector<TriangleOutlinesItem*> layouts = itemsOf<TriangleOutlinesItem>(scene);
    // One item holds the outlines of the whole mapping. The fixture adds no geometry, so what
    // mapping 0 shows here comes from the project as constructed.
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_FALSE(layouts[0]->corners().empty());

    content.showUvLayout = false;
    content.rebuild(scene, project, QPixmap());
    EXPECT_TRUE(itemsOf<TriangleOutlinesItem>(scene).empty());
    // The layout is switched on again first, so that its absence can only come from the index -1,
    // which names no mapping.
    content.showUvLayout = true;
    content.currentMapping = -1;
    content.rebuild(scene, project, QPixmap());
    EXPECT_TRUE(itemsOf<TriangleOutlinesItem>(scene).empty());
}

TEST_F(View2dProject, SelectedProjectorsWithWarpsInTheirStyles)
{
    View2dContent content;
    content.showUvLayout = false;
    content.currentMapping = 0;
    // Projector 3 stands between the other two, so leaving it out must not end the loop before
    // projector 2 is reached.
    content.selected = { projectorRecord(1), projectorRecord(3), projectorRecord(2) };
    {
        MessageCatcher quiet;
        content.rebuild(scene, project, QPixmap());
    }
    // Two frames (projectors 1 and 2); projector 3 has no warp functions and is left out.
    const std::vector<QGraphicsPolygonItem*> frames = itemsOf<QGraphicsPolygonItem>(scene);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0]->polygon().boundingRect(), QRectF(0, 0, 1000, 1000));
    // The halving warp takes the frame's far corner (1, 1) to (0.5, 0.5), which is (500, 500) in
    // the scene.
    EXPECT_EQ(frames[1]->polygon().boundingRect(), QRectF(0, 0, 500, 500));
    // One ellipse for each projector drawn. Fadeout circles would be counted here too, but the
    // fixture's shading type 0 draws none.
    EXPECT_EQ(itemsOf<QGraphicsEllipseItem>(scene).size(), 2u);

    // A 4 × 3 grid has 17 segments. Projector 1 (current mapping, style 2): 3 red in row 0, 2 green in
    // column 0, 12 blue (no error); projector 2 (style 1): 17 grey; each frame adds red, green and two
    // black axes.
    std::map<QRgb, int> want = {
        { QColor(Qt::red).rgba(), 3 + 2 },
        { QColor(Qt::green).rgba(), 2 + 2 },
        { QColor(Qt::blue).rgba(), 12 },
        { QColor(Qt::gray).rgba(), 17 },
        { QColor(Qt::black).rgba(), 4 },
    };
    // That makes 34 grid segments and 8 frame lines, 42 in all.
    EXPECT_EQ(lineColours(scene), want);
    // The grey grid is projector 2's, in the upper-left quarter.
    EXPECT_NEAR(greyGridRight(scene), 500.0, 1e-9);

    // With mapping 1 current the styles swap.
    content.currentMapping = 1;
    {
        MessageCatcher quiet;
        content.rebuild(scene, project, QPixmap());
    }
    const std::map<QRgb, int> counts = lineColours(scene);
    EXPECT_EQ(counts.at(QColor(Qt::gray).rgba()), 17);
    // Projector 1 is now the one outside the current mapping, and its identity warp carries its
    // grid to the square's right edge. The count of 17 is the same for both projectors; only the
    // extent tells them apart.
    EXPECT_NEAR(greyGridRight(scene), 1000.0, 1e-9);
}

namespace {

class MainwindowPlover2dView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The settings are redirected before the window is made, so that its constructor already
        // works with those of the test's folder.
        folder = makeTempDir();
        isolateSettings(folder);
        window = std::make_unique<MainwindowPlover>();
        // The view's tools work once a project is loaded.
        window->setUiEnabled(true);
    }
    void TearDown() override
    {
        // The window goes first, so that nothing it does while closing comes after the folder's
        // removal.
        window.reset();
        QDir(folder).removeRecursively();
    }

    QGraphicsView* view() { return formChild<QGraphicsView>(*window, "graphicsView"); }
    QToolButton* tool(const char* name) { return formChild<QToolButton>(*window, name); }
    // Sends a real press and release, so a checkable button toggles and its handlers run as they
    // do for a user.
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QString folder;
    std::unique_ptr<MainwindowPlover> window;
};

} // namespace

TEST_F(MainwindowPlover2dView, SceneAndViewAtConstruction)
{
    ASSERT_NE(window->mappingScene, nullptr);
    EXPECT_EQ(view()->scene(), window->mappingScene);
    EXPECT_EQ(window->mappingScene->backgroundBrush().color(), QColor(128, 128, 128));
    EXPECT_EQ(window->mappingScene->backgroundBrush().style(), Qt::SolidPattern);
    EXPECT_EQ(window->mappingScene->sceneRect(), QRectF(0, 0, 1000, 1000));
    // The view's own rectangle takes the place of the scene's when scrolling. It adds 500 units on
    // each side, which also takes in the logo at y = 1100, outside the scene's rectangle.
    EXPECT_EQ(view()->sceneRect(), QRectF(-500, -500, 2000, 2000));
    EXPECT_EQ(itemsOf<QGraphicsRectItem>(*window->mappingScene).size(), 1u);
    EXPECT_EQ(itemsOf<QGraphicsSimpleTextItem>(*window->mappingScene).size(), 2u);
    EXPECT_EQ(itemsOf<QGraphicsPixmapItem>(*window->mappingScene).size(), 1u);
    EXPECT_TRUE(tool("tb_view_fit")->isChecked());

    ASSERT_EQ(tool("tb_view_options")->menu(), window->menu2dViewOptions);
    EXPECT_EQ(window->menu2dViewOptions->title(), QStringLiteral("Add"));
    const QStringList texts = { "Show Texture", "Show Fadeout", "Show UV-Layout" };
    // Asserted, since the loop below indexes three actions.
    ASSERT_EQ(window->menu2dViewOptions->actions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        QAction* action = window->menu2dViewOptions->actions()[i];
        EXPECT_EQ(action->text(), texts[i]);
        EXPECT_TRUE(action->isCheckable());
        EXPECT_TRUE(action->isChecked());
    }
}

TEST_F(MainwindowPlover2dView, TextureOptionRebuildsTheView)
{
    window->referenceImage = QPixmap(300, 600);
    window->referenceImage.fill(Qt::darkRed);
    // Assigning the pixmap member notifies nobody, so the test asks for the rebuild itself.
    window->update2dView();
    ASSERT_EQ(itemsOf<QGraphicsPixmapItem>(*window->mappingScene).size(), 2u);
    EXPECT_EQ(itemsOf<QGraphicsPixmapItem>(*window->mappingScene)[1]->sceneBoundingRect(),
        QRectF(0, 0, 1000, 1000));

    // trigger() toggles the action, which starts out checked. The test calls no update here, so
    // the changed count shows that the action's handler rebuilt the scene.
    window->actionShowTexture->trigger();
    EXPECT_FALSE(window->actionShowTexture->isChecked());
    EXPECT_EQ(itemsOf<QGraphicsPixmapItem>(*window->mappingScene).size(), 1u);
    window->actionShowTexture->trigger();
    EXPECT_EQ(itemsOf<QGraphicsPixmapItem>(*window->mappingScene).size(), 2u);
}

TEST_F(MainwindowPlover2dView, ZoomStepsStopAtTheirLimits)
{
    struct Case
    {
        const char* button;
        double from;
        double to;
    };
    // Plus doubles up to 4, minus halves down to 1/32 = 0.03125, and norm goes to 1 from either
    // side. A step past a limit lands on it: 3 would become 6 and gives 4, 0.05 would become 0.025
    // and gives 0.03125. The targets are powers of two, exact in a double, so the transforms can
    // be compared with ==.
    const Case cases[] = {
        { "plus", 1.0, 2.0 },
        { "plus", 2.0, 4.0 },
        { "plus", 3.0, 4.0 },
        { "plus", 4.0, 4.0 },
        { "minus", 1.0, 0.5 },
        { "minus", 0.0625, 0.03125 },
        { "minus", 0.05, 0.03125 },
        { "minus", 0.03125, 0.03125 },
        { "norm", 3.0, 1.0 },
        { "norm", 0.05, 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " from " + std::to_string(c.from));
        // Checked anew for each case, so that each click has a fit to release, even one that
        // leaves the scale alone. This comes before the transform is set, as a fit would overwrite
        // the starting scale.
        tool("tb_view_fit")->setChecked(true);
        view()->setTransform(QTransform::fromScale(c.from, c.from));
        QAbstractButton* button = std::string(c.button) == "plus" ? tool("tb_view_plus")
            : std::string(c.button) == "minus"                    ? tool("tb_view_minus")
                                                                  : tool("tb_view_norm");
        click(button);
        EXPECT_EQ(view()->transform(), QTransform::fromScale(c.to, c.to));
        EXPECT_FALSE(tool("tb_view_fit")->isChecked());
    }
}

TEST_F(MainwindowPlover2dView, FitKeepsTheSquareInTheView)
{
    window->resize(1200, 900);
    window->show();
    // The fit depends on the viewport's size, which is settled only once the window is on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto fits = [&] {
        const QRectF shown = view()->mapFromScene(QRectF(0, 0, 1000, 1000)).boundingRect();
        const QRectF port = view()->viewport()->rect();
        // Inside the viewport and filling it in one direction, up to fitInView's margin.
        return port.adjusted(-1, -1, 1, 1).contains(shown)
            && (shown.width() >= port.width() - 8 || shown.height() >= port.height() - 8);
    };
    EXPECT_TRUE(fits());
    // Equal factors in both directions, so the square is not distorted.
    EXPECT_DOUBLE_EQ(view()->transform().m11(), view()->transform().m22());

    // A zoom step releases the fit; a resize then keeps the zoom.
    click(tool("tb_view_plus"));
    const QTransform zoomed = view()->transform();
    // In a window 900 pixels high the fitted scale is below 0.9, so doubling it stays under the
    // zoom limit and pushes the square out of the viewport.
    EXPECT_FALSE(fits());
    window->resize(900, 700);
    // Lets the event loop deliver the resize before the transform is read.
    QTest::qWait(20);
    EXPECT_EQ(view()->transform(), zoomed);

    // Pressing fit again fits, and a resize refits.
    click(tool("tb_view_fit"));
    EXPECT_TRUE(tool("tb_view_fit")->isChecked());
    EXPECT_TRUE(fits());
    // Kept to show that the resize really changed the scale, which fits() alone would not tell.
    const double before = view()->transform().m11();
    window->resize(1400, 1100);
    QTest::qWait(20);
    EXPECT_TRUE(fits());
    EXPECT_NE(view()->transform().m11(), before);

    // Releasing the fit button changes nothing; fit2DView fits regardless.
    click(tool("tb_view_fit"));
    EXPECT_FALSE(tool("tb_view_fit")->isChecked());
    EXPECT_TRUE(fits());
    // At scale 3 the square is 3000 pixels wide, so the fit that follows has something to put
    // right although the button is up.
    view()->setTransform(QTransform::fromScale(3, 3));
    window->fit2DView();
    EXPECT_TRUE(fits());
}

TEST_F(View2dProject, ProjectorWithoutRecordCountsAsMappingZeroAndGetsNone)
{
    // Projector 4 gets warps, without which it would not be drawn, but no mapping index:
    // getProjectorInfo is not called for it here.
    project.projectors.push_back(projectorRecord(4));
    project.transformationsImgToProj[4] = std::make_shared<Scale>(2.0);
    project.transformationsProjToImg[4] = std::make_shared<Scale>(0.5);
    // The count and the spy are both taken after the set-up, so that they register only what the
    // rebuild does.
    const size_t records = project.projectorInfos.size();
    QSignalSpy changes(&project, &SorelProjectBase::settingsChanged);
    View2dContent content;
    content.showUvLayout = false;
    content.currentMapping = 0;
    content.selected = { projectorRecord(4) };
    content.rebuild(scene, project, QPixmap());
    // Style 2: row 0 red, column 0 green, no grey; and the rebuild changed nothing in the project.
    const std::map<QRgb, int> counts = lineColours(scene);
    EXPECT_EQ(counts.count(QColor(Qt::gray).rgba()), 0u);
    // Three segments from row 0 of the grid and one line from the single frame.
    EXPECT_EQ(counts.at(QColor(Qt::red).rgba()), 3 + 1);
    EXPECT_EQ(project.projectorInfos.size(), records);
    EXPECT_EQ(changes.count(), 0);
}
