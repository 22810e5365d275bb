/*
 * Drives the mesh dialog's 3D tab in a live GL context and checks what it draws by replaying the
 * view's display lists into lines, points and polygons in metres. The fixture owns the dialog and
 * a form helper that clicks and reads its widgets. A test must call showThreeD() before replay(),
 * because the first show creates the context. Input goes in millimetres through setPoints,
 * setReference or an imported CSV, and comes back from the lists in metres.
 */
#include "GlFeedback.h"

#include "apps/plover/widgets/GenerateMeshDialog.h"
#include "core/project/UserPrompt.h"
#include "tests/channel/BusyDialogCancel.h"
#include "tests/common/TestUtil.h"
#include "tests/plover/MeshDialogForm.h"
#include "ui/view3d/widgets/HvlGLWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

using amath::Avec3;

namespace {

// Model coordinates in metres fit the replay's unit cube after dividing by this.
constexpr double kScale = 10.0;

// Turns by 0.3 rad about Z first, then by 0.5 rad about X, since the right-hand factor of the
// product acts first.
Eigen::Matrix3d turn()
{
    return (
        Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()))
        .toRotationMatrix();
}

class GenerateMeshDialog3d : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = makeTempDir();
        dialog = std::make_unique<GenerateMeshDialog>();
        form = std::make_unique<MeshDialogForm>(*dialog);
        view = form->widget<HvlGLWidget>("gl_view");
    }
    void TearDown() override
    {
        // The form was built on a reference to the dialog, so it goes first.
        form.reset();
        dialog.reset();
        QDir(folder).removeRecursively();
    }

    // The first show of the 3D tab creates the view's context.
    void showThreeD()
    {
        // The ASSERTs here only leave this helper. Callers wrap it in ASSERT_NO_FATAL_FAILURE, or
        // they would go on with a view that has no context.
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        auto* tabs = form->widget<QTabWidget>("tabWidget");
        tabs->setCurrentWidget(dialog->findChild<QWidget*>(QStringLiteral("tab_3D")));
        // Both conditions matter: replay() needs the context, and tests index objects[0] straight
        // away. The wait runs the event loop, so the pending show and paint events can be handled.
        QTRY_VERIFY_WITH_TIMEOUT(view->isValid() && !view->objects.empty(), 5000);
        ASSERT_TRUE(view->isValid()) << "no GL context: the program runs inside xvfb-run";
    }

    Feedback replay(int list)
    {
        // A display list number has meaning only within its context, which must therefore be
        // current before the replay.
        view->makeCurrent();
        return replayList(list, kScale, turn());
    }

    // Imports a lattice of n x n points with their texture coordinates through "Import Points CSV...":
    // the plane y = 2 m, x = 4000 u - 2000, z = 3000 (1 - v) (millimetres).
    void importLattice(int n)
    {
        const QString file = QDir(folder).filePath(QStringLiteral("lattice.csv"));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream stream(&out);
        stream << "x;y;z;u;v\n";
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // n must be at least 2, as n - 1 is the divisor. With n = 7, i = 1 gives u =
                // 0.166667 and x = -1333.333333.
                const double u = double(i) / (n - 1);
                const double v = double(j) / (n - 1);
                stream << QString::number(4000 * u - 2000, 'f', 6) << ';' << 2000 << ';'
                       << QString::number(3000 * (1 - v), 'f', 6) << ';' << QString::number(u, 'f', 6) << ';'
                       << QString::number(v, 'f', 6) << '\n';
            }
        stream.flush();
        out.close();
        // Answers the file prompt with the CSV's path; the handler lasts until this method
        // returns, so the trigger must come after it.
        UserPrompt::ScopedFileHandler chooser([file](const UserPrompt::FileRequest&) { return file; });
        form->trigger(QStringLiteral("Import Points CSV..."));
        // The import replaces earlier rows: n = 7 leaves 49, without the header or points set
        // before.
        ASSERT_EQ(form->rows(), n * n);
    }

    QString folder;
    std::unique_ptr<GenerateMeshDialog> dialog;
    std::unique_ptr<MeshDialogForm> form;
    // Borrowed from the dialog's widgets and not owned; it dangles once the dialog is reset.
    HvlGLWidget* view = nullptr;
};

} // namespace

TEST_F(GenerateMeshDialog3d, TheFirstShowDrawsTheReferenceAndBothPointClouds)
{
    dialog->setReference({ { 1, { { 0, 0, 0 }, { 1000, 0, 0 }, { 0, 0, 1000 } } } });
    dialog->setPoints({ { 100, 200, 300 }, { -500, 0, 1500 } });
    // No context exists yet, so the reference and points set above have to be kept and drawn at
    // the first show.
    EXPECT_FALSE(view->isValid());
    ASSERT_NO_FATAL_FAILURE(showThreeD());

    ASSERT_FALSE(view->mappings.empty());
    EXPECT_TRUE(view->mappings[0].visible);
    ASSERT_NE(view->mappings[0].list, 0);
    const Feedback reference = replay(view->mappings[0].list);
    ASSERT_EQ(reference.lines.size(), 3u);
    double longest = 0;
    // The legs measure 1 m and the edge from (1, 0, 0) to (0, 0, 1) measures sqrt(2) m, so this
    // also proves the conversion from millimetres.
    for (const auto& line : reference.lines)
        longest = std::max(longest, (line[0].position - line[1].position).norm());
    EXPECT_NEAR(longest, std::sqrt(2.0), 1e-5); // metres
    ASSERT_FALSE(view->cameras.empty());
    EXPECT_FALSE(view->cameras[0].visible);

    // Cloud 0 holds the selected points, cloud 1 the rest. With nothing selected, both points are
    // in cloud 1.
    ASSERT_EQ(view->clouds.size(), 2u);
    EXPECT_TRUE(replay(view->clouds[0].list).points.empty());
    const Feedback others = replay(view->clouds[1].list);
    ASSERT_EQ(others.points.size(), 2u);
    EXPECT_NEAR(others.points[0].position.x(), 0.1, 1e-6);
    EXPECT_NEAR(others.points[0].position.y(), 0.2, 1e-6);
    EXPECT_NEAR(others.points[1].position.z(), 1.5, 1e-6);

    // A selection replaces cloud 0's list with the selected point.
    const int before = view->clouds[0].list;
    // Row 1 is (-500, 0, 1500): it moves to cloud 0 at x = -0.5 m and leaves one point in cloud 1.
    form->clickRow(1);
    EXPECT_NE(view->clouds[0].list, 0);
    const Feedback chosen = replay(view->clouds[0].list);
    ASSERT_EQ(chosen.points.size(), 1u);
    EXPECT_NEAR(chosen.points[0].position.x(), -0.5, 1e-6);
    EXPECT_EQ(replay(view->clouds[1].list).points.size(), 1u);
    (void)before;
}

TEST_F(GenerateMeshDialog3d, AWallLandsInObjectSlotZeroAndTheFittedPreviewReplacesIt)
{
    MeshDialogBoxes boxes;
    ASSERT_NO_FATAL_FAILURE(showThreeD());
    dialog->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
    form->click("pb_generateWall");
    ASSERT_EQ(boxes.asked.size(), 1u);
    ASSERT_FALSE(view->objects.empty());
    EXPECT_TRUE(view->objects[0].visible);
    const Feedback wall = replay(view->objects[0].list);
    // A 4 x 4 grid of vertices has 3 x 3 cells of two triangles, so 18; its 16 vertices match the
    // resultMesh check at the end.
    EXPECT_EQ(wall.polygons.size(), 18u);
    for (const auto& polygon : wall.polygons)
        for (const FeedbackVertex& corner : polygon) {
            EXPECT_NEAR(corner.position.y(), 0.0, 1e-5);
            EXPECT_LE(corner.position.z(), 1.1 + 1e-5); // metres
        }

    // The fitted plane: 10 x 10 vertices, 162 triangles on y = 2 m.
    ASSERT_NO_FATAL_FAILURE(importLattice(7));
    // Drops the box recorded for the wall, so that the check below counts this click alone.
    boxes.asked.clear();
    form->click("pb_generateMesh");
    EXPECT_TRUE(boxes.asked.empty());
    const Feedback grid = replay(view->objects[0].list);
    EXPECT_EQ(grid.polygons.size(), 162u);
    double xMin = 1e9, xMax = -1e9;
    for (const auto& polygon : grid.polygons)
        for (const FeedbackVertex& corner : polygon) {
            EXPECT_NEAR(corner.position.y(), 2.0, 1e-4);
            xMin = std::min(xMin, corner.position.x());
            xMax = std::max(xMax, corner.position.x());
        }
    // u = 0 maps to -2000 mm and u = 1 to 2000 mm, so the preview spans the whole lattice.
    EXPECT_NEAR(xMin, -2.0, 1e-4);
    EXPECT_NEAR(xMax, 2.0, 1e-4);
    EXPECT_TRUE(dialog->resultMesh.coords.size() == 16u) << "the preview leaves the wall as the result";
}

TEST_F(GenerateMeshDialog3d, GenerateMeshWithoutAGridWarnsAndKeepsTheView)
{
    MeshDialogBoxes boxes;
    ASSERT_NO_FATAL_FAILURE(showThreeD());
    // These points carry no texture coordinates, unlike those of importLattice().
    dialog->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
    form->click("pb_generateWall");
    const int wall = view->objects[0].list;
    boxes.asked.clear();
    form->click("pb_generateMesh");
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].title, QStringLiteral("Generate Mesh"));
    EXPECT_EQ(view->objects[0].list, wall);
    // The number alone would not show a list rebuilt under the same number, so its content is
    // replayed too.
    EXPECT_EQ(replay(view->objects[0].list).polygons.size(), 18u);
}

// Cancel in the busy dialog drops the late result. The pool's threads are held meanwhile, so that the
// fit waits in the queue for as long as the test needs, however fast the machine, and is cheap once
// released: no abandoned fit outlives the test.
TEST_F(GenerateMeshDialog3d, CancelOfTheBusyFitKeepsTheView)
{
    MeshDialogBoxes boxes;
    ASSERT_NO_FATAL_FAILURE(showThreeD());
    dialog->setPoints({ { 0, 0, 0 }, { 1000, 0, 0 } });
    form->click("pb_generateWall");
    const int wall = view->objects[0].list;
    ASSERT_NO_FATAL_FAILURE(importLattice(6));
    form->widget<QComboBox>("cb_interpolationType")->setCurrentIndex(1);
    boxes.asked.clear();

    QThreadPool* pool = QThreadPool::globalInstance();
    // The pool must be idle first, or a running task could leave a gate task queued and a thread
    // free later for the fit.
    ASSERT_TRUE(pool->waitForDone(60000));
    QSemaphore gate;
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([&gate] { gate.acquire(); });
    {
        // Must exist before the click, as it watches for the busy dialog while the click is being
        // handled.
        BusyDialogCancel busy(dialog.get());
        form->click("pb_generateMesh");
        busy.stop();
        EXPECT_TRUE(busy.seen);
        EXPECT_EQ(busy.title, QStringLiteral("Generate Mesh"));
        EXPECT_EQ(busy.modality, Qt::WindowModal);
    }
    // One permit for each held thread. The tasks refer to the local gate, so nothing between their
    // start and the wait below may return early; hence EXPECT and not ASSERT in the block above.
    gate.release(threads);
    ASSERT_TRUE(pool->waitForDone(60000));
    // Delivers events the finished fit may have queued for this thread, so that a late result
    // would show up in the checks below.
    QApplication::processEvents();

    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_EQ(view->objects[0].list, wall);
    EXPECT_EQ(replay(view->objects[0].list).polygons.size(), 18u);
}
