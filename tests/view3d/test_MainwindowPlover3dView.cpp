/*
 * Tests the 3D view of MainwindowPlover by replaying its display lists through GL feedback, which
 * gives back vertices and texture coordinates to compare with geometry known in advance. The
 * fixture stores measured points on flat walls, loads the project, opens the 3D tab and sets
 * mapping 0 to a parallel plane with simple texture coordinates. Tests then change the project
 * directly and cause a rebuild through an action, update3dView or onProjectChanged, as changing
 * the data alone does not redraw. The two measurement sets of projector 7 lie on walls 100 apart
 * in y, so the depth of a vertex tells which set was drawn.
 */
#include "apps/plover/widgets/MainwindowPlover.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/ProjectorInfo.h"
#include "core/project/ShadingInfo.h"
#include "core/project/SorelProjectBase.h"
#include "core/project/UserPrompt.h"
#include "tests/common/MeasuredPairs.h"
#include "tests/common/TestUtil.h"
#include "tests/mainwindow/HallCopy.h"
#include "tests/view3d/GlFeedback.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QOpenGLTexture>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Projector 7 (row 1) is measured on the wall y = 0 over x -2000 .. 2000, z 1500 .. -1500 and, by Tarvik, on
// the same wall moved to y = 100; projector 3 (row 0) on the wall y = 0 over x 2000 .. 4000.
constexpr double kTarvikWall = 100.0;
// The 5 x 4 pixel lattice stored for each projector in SetUp; the two must change together.
constexpr int kLatticePoints = 20;

// Maps a pixel of the 1920 x 1080 image linearly to the wall. Pixel (0, 0) gives (-2000, wall,
// 1500), (960, 540) gives (0, wall, 0), and the far corner (1920, 1080) gives (2000, wall, -1500);
// z falls as y grows.
amath::Avec3<double> onWall7(double x, double y, double wall)
{
    return { -2000.0 + 4000.0 * x / 1920.0, wall, 1500.0 - 3000.0 * y / 1080.0 };
}

// A scale that puts every coordinate of the hall inside the feedback cube.
constexpr double kHallScale = 100000.0;

// Turns the y = const walls out of the window's line of sight.
Eigen::Matrix3d turn()
{
    // The right factor acts first: 0.3 rad about z, then 0.5 rad about x. Without it a wall of
    // constant y would be seen edge on.
    return (
        Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()))
        .toRotationMatrix();
}

// Holds a fresh project folder, window and view for each test, so changes a test makes to the
// project or its database do not carry over.
class Plover3dTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent = makeTempDir();
        // Done before the window is created, so that its settings come from the temporary folder
        // and not from the user's own.
        isolateSettings(parent);
        const QString folder
            = writeHallCopy(parent, QStringLiteral("hall"), { 3, 7 }, [](WorkerProject& hall) {
                  DbSqlite3& db = *hall.project.database;
                  const std::vector<amath::Avec2<int>> pixels = pixelLattice(1920, 1080, 5, 4);
                  storeMeasuredPairs(db, 7, pixels, [](double x, double y) { return onWall7(x, y, 0.0); });
                  // The final true stores these pairs as the Tarvik set, beside the plain set of
                  // the same pixels written just above.
                  storeMeasuredPairs(
                      db, 7, pixels, [](double x, double y) { return onWall7(x, y, kTarvikWall); }, true);
                  storeMeasuredPairs(db, 3, pixels, [](double x, double y) {
                      return amath::Avec3<double>(
                          2000.0 + 2000.0 * x / 1920.0, 0.0, 1500.0 - 3000.0 * y / 1080.0);
                  });
              });
        window = std::make_unique<MainwindowPlover>();
        ASSERT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        window->resize(1200, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabSelector"));
        ASSERT_TRUE(tabs);
        tabs->setCurrentWidget(window->findChild<QWidget*>(QStringLiteral("tab_3D")));
        // Lets the tab become visible and the view create its GL context, which the next check
        // needs.
        QTest::qWait(200);
        view = window->view3d;
        ASSERT_TRUE(view && view->isValid()) << "no GL context: the program runs inside xvfb-run";

        // Mapping 0: the wall of projector 7 seen in parallel, so u = (x + 2000) / 4000, v = (1500 - z) /
        // 3000.
        Mapping& wall = *window->project.mappings[0];
        wall.setMappingType(Mapping::Orthographic);
        wall.plane.width = { -2000.0, 2000.0 };
        wall.plane.height = { -1500.0, 1500.0 };
        wall.plane.distance = 0.0;
    }

    void TearDown() override
    {
        // The window goes first because its project is open in the folder removed next; view
        // dangles from here on.
        window.reset();
        QDir(parent).removeRecursively();
    }

    // Selects by clicks, the first plain and the rest with Ctrl, and checks that the window counts
    // as many projectors. A failed ASSERT ends just this helper, so a test that cannot go on
    // without the selection wraps the call in ASSERT_NO_FATAL_FAILURE.
    void selectRows(const std::vector<int>& rows)
    {
        auto* list = window->findChild<QListView*>(QStringLiteral("lv_projector"));
        ASSERT_TRUE(list);
        for (size_t i = 0; i < rows.size(); ++i) {
            const QRect cell = list->visualRect(list->model()->index(rows[i], 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, i == 0 ? Qt::NoModifier : Qt::ControlModifier,
                cell.center());
        }
        ASSERT_EQ(window->selectedProjectors().size(), rows.size());
    }

    // Three mappings: the wall, a reference mesh of two triangles and a cylinder moved along x.
    void threeMappings()
    {
        for (int i = 0; i < 2; ++i) {
            window->project.mappings.push_back(new Mapping(&window->project));
            // Each added mapping gets a shading info too, so the two lists grow in step.
            window->project.shadingInfos.push_back(new ShadingInfo(&window->project));
        }
        ASSERT_EQ(window->project.mappings.size(), 3u);
        math::CMesh mesh;
        mesh.coords = { { 0, 0, 0 }, { 1000, 0, 0 }, { 1000, 0, 1000 }, { 0, 0, 1000 } };
        // v runs against z: the corners at z = 0 have v = 1 and those at z = 1000 have v = 0.
        mesh.uvs = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
        // Triangles 0-1-2 and 0-2-3 share the diagonal from corner 0 to corner 2.
        mesh.indices = { 0, 1, 2, 0, 2, 3 };
        window->project.mappings[1]->setMappingType(Mapping::ReferenceMesh);
        window->project.mappings[1]->setMesh(mesh);
        window->project.mappings[2]->setMappingType(Mapping::Cylindrical);
        window->project.mappings[2]->transform.setPos(500.0, 0.0, 0.0);
        // Tells the window about the new mappings; the combo box and the outlines follow from
        // this, not from the push_back calls.
        window->onProjectChanged();
    }

    // Makes the view's context current, since a list number means something just there, and
    // returns what the list draws. Positions are compared in hall units, although the replay
    // scales and turns the scene to fit the feedback cube.
    Feedback replay(int list) const
    {
        view->makeCurrent();
        return replayList(list, kHallScale, turn());
    }

    QString parent;
    std::unique_ptr<MainwindowPlover> window;
    // Owned by the window and valid as long as that is.
    HvlGLWidget* view = nullptr;
};

} // namespace

TEST_F(Plover3dTest, InitSetsTheZoomAndDepthLimitsAndReplacesAxesAndGround)
{
    EXPECT_EQ(view->minDistance, 100.0);
    EXPECT_EQ(view->maxDistance, 100000.0);
    EXPECT_EQ(view->view.getPivot().y, 10000.0);
    EXPECT_EQ(view->zNear, 10.0);
    EXPECT_EQ(view->zFar, 200000.0);

    // A second start replaces the axes and the ground plane by new lists and deletes the old ones.
    const int oldAxes = view->axesList;
    const int oldGround = view->groundPlane.list;
    // Called again on a running view, as SetUp has already brought it up once.
    window->init3dView();
    view->makeCurrent();
    EXPECT_TRUE(glIsList(GLuint(view->axesList)));
    EXPECT_TRUE(glIsList(GLuint(view->groundPlane.list)));
    // GL may hand out a freed number again. When the numbers are equal, the list found there is
    // the new one, so deletion can be checked only when they differ.
    if (view->axesList != oldAxes) {
        EXPECT_FALSE(glIsList(GLuint(oldAxes)));
    }
    if (view->groundPlane.list != oldGround) {
        EXPECT_FALSE(glIsList(GLuint(oldGround)));
    }
    // The ground plane keeps its own copy of the axes list number; an old one would point to the
    // deleted list.
    EXPECT_EQ(view->groundPlane.axesList, view->axesList);
    EXPECT_EQ(view->view.getPivot().y, 10000.0);

    // The reference picture reaches the view's texture.
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    window->referenceImage = QPixmap::fromImage(picture);
    window->updateTexture();
    view->makeCurrent();
    // ASSERT, because the size checks below have no meaning for a texture without storage.
    ASSERT_TRUE(view->texture->isStorageAllocated());
    EXPECT_EQ(view->texture->width(), 6);
    EXPECT_EQ(view->texture->height(), 4);
}

TEST_F(Plover3dTest, OneOutlinePerMappingAndTheCurrentOneIsHighlighted)
{
    threeMappings();
    // Changed from the fixture's parallel plane so that the outline has an eye point and edges
    // running from it.
    window->project.mappings[0]->setMappingType(Mapping::Perspective);
    auto* mappings = window->findChild<QComboBox*>(QStringLiteral("cb_mappings"));
    ASSERT_TRUE(mappings);
    ASSERT_EQ(mappings->count(), 3);
    // Makes the middle mapping current, so the loop meets a plain outline both before and after
    // the highlighted one.
    mappings->setCurrentIndex(1);
    window->update3dView();

    ASSERT_EQ(view->mappings.size(), 3u);
    for (size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const GLSceneObject& slot = view->mappings[j];
        view->makeCurrent();
        EXPECT_TRUE(glIsList(GLuint(slot.list)));
        const bool current = j == 1;
        EXPECT_EQ(slot.showAxes, current);
        // The current outline gets (1, 0.75, 0) and the others the grey (0.4, 0.4, 0.4).
        EXPECT_EQ(slot.color[0], current ? 1.0f : 0.4f);
        EXPECT_EQ(slot.color[1], current ? 0.75f : 0.4f);
        EXPECT_EQ(slot.color[2], current ? 0.0f : 0.4f);
        // The placement sits in the slot's transform and not in the list, so the replayed
        // positions below are in the mapping's own coordinates.
        EXPECT_EQ(slot.transform.getPos(), window->project.mappings[j]->transform.getPos());
    }
    EXPECT_EQ(view->mappings[2].transform.getPos(), amath::Avec3<double>(500.0, 0.0, 0.0));

    // The centrally seen plane: four edges from the eye, 7 rows and 9 columns on the image plane.
    const math::Cplane& p = window->project.mappings[0]->planePerspective;
    const Feedback frustum = replay(view->mappings[0].list);
    // 4 edges, 7 rows and 9 columns make 20 separate lines. The edges come first, which the next
    // checks rely on.
    ASSERT_EQ(frustum.lines.size(), 4u + 7u + 9u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_LT(frustum.lines[i][0].position.norm(), 1.0);
    // The first edge ends at the corner with the smallest width and height, at the plane's
    // distance in y.
    EXPECT_NEAR(frustum.lines[0][1].position.x(), p.width.min, 1.0);
    EXPECT_NEAR(frustum.lines[0][1].position.y(), p.distance, 1.0);
    EXPECT_NEAR(frustum.lines[0][1].position.z(), p.height.min, 1.0);
    // The reference mesh: its two triangles as outlines.
    EXPECT_EQ(replay(view->mappings[1].list).lines.size(), 6u);

    // "Show Mapping" hides and shows every outline.
    window->actionShowMapping->trigger();
    for (const GLSceneObject& slot : view->mappings)
        EXPECT_FALSE(slot.visible);
    // Cloud 1 follows the same switch as the outlines. at() throws if the cloud is absent, where
    // [] would read past the end.
    EXPECT_FALSE(view->clouds.at(1).visible);
    window->actionShowMapping->trigger();
    for (const GLSceneObject& slot : view->mappings)
        EXPECT_TRUE(slot.visible);
    EXPECT_TRUE(view->clouds.at(1).visible);
}

TEST_F(Plover3dTest, TarvikSettingChoosesTheMeasuredCloudsAndOffHidesTheThirdCloud)
{
    selectRows({ 1 });
    // Measured points show cloud 0 and the mesh modes hide it; the Tarvik setting picks its wall,
    // y = 100 or y = 0. Cloud 2 shows just when both measured points and Tarvik are on.
    const struct
    {
        bool useTarvik;
        QAction* projection;
        bool cloud0Visible;
        double cloud0Wall;
        bool cloud2Visible;
    } cases[] = { { true, window->actionMeasuredPoints, true, kTarvikWall, true },
        { true, window->actionFullMesh, false, kTarvikWall, false },
        { false, window->actionMeasuredPoints, true, 0.0, false },
        { false, window->actionMeasuredMesh, false, 0.0, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.useTarvik).toStdString() + " " + c.projection->text().toStdString());
        // Set before the trigger, because the rebuild that the trigger causes reads it.
        window->project.useTarvik = c.useTarvik;
        c.projection->trigger();
        ASSERT_EQ(view->clouds.size(), 3u);
        EXPECT_EQ(view->clouds[0].visible, c.cloud0Visible);
        EXPECT_EQ(view->clouds[2].visible, c.cloud2Visible);
        EXPECT_TRUE(view->clouds[1].visible);
        // The list is filled even in the cases where the cloud is hidden, so its contents can be
        // checked in all four.
        const Feedback measured = replay(view->clouds[0].list);
        ASSERT_EQ(measured.points.size(), size_t(kLatticePoints));
        for (const FeedbackVertex& v : measured.points)
            EXPECT_NEAR(v.position.y(), c.cloud0Wall, 0.5);
        EXPECT_EQ(replay(view->clouds[1].list).points.size(), size_t(kLatticePoints));
        // With the setting off, the contents of the third cloud are left unchecked and just its
        // visibility counts.
        if (c.useTarvik) {
            // The third cloud holds the plain measurements beside the Tarvik ones.
            const Feedback plain = replay(view->clouds[2].list);
            ASSERT_EQ(plain.points.size(), size_t(kLatticePoints));
            for (const FeedbackVertex& v : plain.points)
                EXPECT_NEAR(v.position.y(), 0.0, 0.5);
        }
    }
}

TEST_F(Plover3dTest, FullMeshCoversTheGridWithTexturedTrianglesOfTheWall)
{
    // The last two grids have a single column or row and so no cell at all: they must give an
    // empty object and not an error.
    const struct
    {
        int dimX;
        int dimY;
    } grids[] = { { 30, 20 }, { 4, 2 }, { 1, 20 }, { 30, 1 } };
    selectRows({ 1 });
    for (const auto& grid : grids) {
        SCOPED_TRACE(grid.dimX * 100 + grid.dimY);
        // A copy of the record, so the new grid size takes effect only through
        // updateProjectorData.
        ProjectorData record = window->project.getProjectorDataByNum(7);
        record.dim_x = grid.dimX;
        record.dim_y = grid.dimY;
        window->project.updateProjectorData(record);
        window->actionFullMesh->trigger();
        ASSERT_EQ(view->objects.size(), 1u);
        EXPECT_TRUE(view->objects[0].visible);
        const Feedback drawn = replay(view->objects[0].list);
        // Six indices for each cell between neighbouring grid points. 30 x 20 gives 6 * 29 * 19 =
        // 3306 indices or 1102 triangles, 4 x 2 gives 18 or 6 triangles, and 1 x 20 gives 0. The
        // max keeps a dimension of 0 from turning negative.
        const size_t indices = size_t(6 * std::max(grid.dimX - 1, 0) * std::max(grid.dimY - 1, 0));
        ASSERT_EQ(drawn.polygons.size() * 3, indices);
        for (const auto& triangle : drawn.polygons) {
            ASSERT_EQ(triangle.size(), 3u);
            for (const FeedbackVertex& v : triangle) {
                // The full mesh lies on the measured wall; (u, 1 - v) of the parallel plane.
                EXPECT_NEAR(v.position.y(), kTarvikWall, 1.0);
                // The inverse of the wall's layout: x = -2000 gives 0 and x = 2000 gives 1.
                EXPECT_NEAR(v.texCoord.x(), (v.position.x() + 2000.0) / 4000.0, 1e-3);
                // The drawn coordinate is 1 - v, and 1 - (1500 - z) / 3000 equals (z + 1500) /
                // 3000, so the top edge z = 1500 gives 1.
                EXPECT_NEAR(v.texCoord.y(), (v.position.z() + 1500.0) / 3000.0, 1e-3);
            }
        }
    }
}

TEST_F(Plover3dTest, AProjectorOnAReferenceMeshGetsTextureOriginInBothMeshModes)
{
    threeMappings();
    // Moves projector 3 to the reference mesh and leaves projector 7 on the parallel wall, so one
    // selection covers both kinds of mapping.
    window->project.getProjectorInfo(3)->mappingIndex = 1;
    ASSERT_NO_FATAL_FAILURE(selectRows({ 0, 1 }));
    // Measured triangles of both projectors: one each.
    DbSqlite3& db = *window->project.database;
    // Each triangle is given by its point indices and by its first, second and third corners in
    // separate lists; here each list has one entry.
    db.setTriangles(3, { { 0, 1, 2 } }, { { 2000, 0, 1500 } }, { { 4000, 0, 1500 } }, { { 4000, 0, -1500 } });
    db.setTriangles(
        7, { { 0, 1, 2 } }, { { -2000, 0, 1500 } }, { { 2000, 0, 1500 } }, { { 2000, 0, -1500 } });

    window->actionFullMesh->trigger();
    ASSERT_EQ(view->objects.size(), 2u);
    // Full mesh makes one object per selected projector in this order, which is how the loop pairs
    // an object with its number.
    const std::vector<ProjectorData> selected = window->selectedProjectors();
    for (size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(selected[j].num);
        const Feedback drawn = replay(view->objects[j].list);
        // Two triangles for each of the 29 x 19 cells of a 30 x 20 grid, 1102 in all.
        ASSERT_EQ(drawn.polygons.size(), size_t(2 * 29 * 19));
        bool anyAwayFromOrigin = false;
        for (const auto& triangle : drawn.polygons)
            for (const FeedbackVertex& v : triangle) {
                if (selected[j].num == 3) {
                    EXPECT_EQ(v.texCoord, Eigen::Vector2d(0.0, 0.0));
                }
                // Shows that projector 7 has real coordinates somewhere; without it, a mesh with
                // every coordinate at the origin would pass for that projector.
                anyAwayFromOrigin = anyAwayFromOrigin || v.texCoord.norm() > 0.1;
            }
        EXPECT_EQ(anyAwayFromOrigin, selected[j].num == 7);
    }

    window->actionMeasuredMesh->trigger();
    // Unlike the full mesh, the measured triangles of all selected projectors share a single
    // object.
    ASSERT_EQ(view->objects.size(), 1u);
    const Feedback soup = replay(view->objects[0].list);
    ASSERT_EQ(soup.polygons.size(), 2u);
    for (const auto& triangle : soup.polygons) {
        // Tells the triangles apart by their first two corners: x is 2000 and 4000 for projector 3
        // but -2000 and 2000 for projector 7. The thresholds lie 1 below to allow for rounding in
        // the feedback values.
        const bool onProjector3 = triangle[0].position.x() > 1999.0 && triangle[1].position.x() > 3999.0;
        for (const FeedbackVertex& v : triangle) {
            if (onProjector3) {
                EXPECT_EQ(v.texCoord, Eigen::Vector2d(0.0, 0.0));
            } else {
                EXPECT_NEAR(v.texCoord.x(), (v.position.x() + 2000.0) / 4000.0, 1e-4);
                EXPECT_NEAR(v.texCoord.y(), (v.position.z() + 1500.0) / 3000.0, 1e-4);
            }
        }
    }
}

TEST_F(Plover3dTest, AMappingWithoutTypeBeforeTheLastStopsTheRebuild)
{
    threeMappings();
    // Gives a complete first build with three valid mappings, whose state the stopped rebuild is
    // compared with.
    window->project.mappings[1]->setMappingType(Mapping::Orthographic);
    selectRows({ 1 });
    window->actionMeasuredPoints->trigger();
    ASSERT_EQ(view->clouds.size(), 3u);
    ASSERT_TRUE(view->clouds[2].visible);
    // The list numbers serve as marks: a slot that was rebuilt would not be expected to keep its
    // number and its contents.
    const int lastOutline = view->mappings[2].list;
    const int cloud = view->clouds[0].list;

    // A type of -1 in the middle, so that there is one mapping before the stop and one after it.
    window->project.mappings[1]->setMappingType(-1);
    // Changed as a probe: a rebuild that got as far as the clouds would move cloud 0 to y = 0 and
    // hide cloud 2, and both are checked below.
    window->project.useTarvik = false;
    window->update3dView();
    view->makeCurrent();
    // The mapping before it is rebuilt; the last outline and the clouds stay as they were.
    EXPECT_TRUE(glIsList(GLuint(view->mappings[0].list)));
    EXPECT_EQ(view->mappings[2].list, lastOutline);
    EXPECT_TRUE(glIsList(GLuint(lastOutline)));
    EXPECT_EQ(view->clouds[0].list, cloud);
    EXPECT_TRUE(view->clouds[2].visible);
    for (const FeedbackVertex& v : replay(cloud).points)
        EXPECT_NEAR(v.position.y(), kTarvikWall, 0.5);
}

TEST_F(Plover3dTest, SwitchingFromFullMeshToMeasuredPointsRemovesTheGeometry)
{
    ASSERT_NO_FATAL_FAILURE(selectRows({ 0, 1 }));
    // The mode is already the checked one, so the trigger below rebuilds without a change of mode.
    ASSERT_TRUE(window->actionFullMesh->isChecked());
    window->actionFullMesh->trigger();
    ASSERT_EQ(view->objects.size(), 2u);
    // The numbers are copied out because the objects are gone by the time their lists are looked
    // up again.
    std::vector<int> lists;
    for (const GLSceneObject& object : view->objects)
        lists.push_back(object.list);
    view->makeCurrent();
    // Proves that the lists existed, so that their absence later means they were deleted.
    for (const int list : lists)
        ASSERT_TRUE(glIsList(GLuint(list)));

    window->actionMeasuredPoints->trigger();
    EXPECT_TRUE(view->objects.empty());
    // Made current again, as the rebuild in between may have left another context or none.
    view->makeCurrent();
    for (const int list : lists)
        EXPECT_FALSE(glIsList(GLuint(list)));
    EXPECT_TRUE(view->cameras.empty());
}

// After a failed load nothing of the project that was open stays drawn.
TEST_F(Plover3dTest, AFailedLoadLeavesAnEmptyView)
{
    // Fills mappings, clouds, objects and the texture first, so that the empty view at the end
    // comes from the failed load.
    threeMappings();
    selectRows({ 0, 1 });
    window->update3dView();
    ASSERT_EQ(view->mappings.size(), 3u);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    window->referenceImage = QPixmap::fromImage(picture);
    window->updateTexture();

    // Answers the prompt of the failing load with Ok, so that no dialog waits for a user. The
    // handler stays in place until the end of the test.
    const UserPrompt::ScopedHandler answer([](const UserPrompt::Request&) { return UserPrompt::Ok; });
    EXPECT_FALSE(window->loadProject(QDir(parent).filePath(QStringLiteral("missing.hvlconfig"))));

    EXPECT_TRUE(view->mappings.empty());
    EXPECT_TRUE(view->clouds.empty());
    EXPECT_TRUE(view->objects.empty());
    view->makeCurrent();
    // The reference picture belongs to the old project's view as well, so its texture has to be
    // released along with the lists.
    EXPECT_FALSE(view->texture->isStorageAllocated());
}
