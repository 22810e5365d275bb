#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/view3d/widgets/DlgPointCloud.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

// What the assistant's dialog showed when it opened.
struct AssistantSeen
{
    int count = 0;
    QString title;
    int typeIndex = -2;
    QString page;
    double domeRadius = 0;
};

class ScreenAssistantTest : public WindowFixture
{
protected:
    MainWindowKestrel& openHall()
    {
        const QString folder = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2 }, [](WorkerProject&) {});
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(
            window->loadProject(QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName))));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // Chooses the entry `action` and hands the modal dialog it opens to `act`.
    void trigger(const char* action, const std::function<void(QDialog&)>& act)
    {
        QAction* entry = window->findChild<QAction*>(action);
        EXPECT_TRUE(entry && entry->isEnabled());
        if (entry)
            withModalDialog([entry] { entry->trigger(); }, act);
    }

    // Chooses "Screen Assistant...", lets `act` work in its dialog, then presses `button`.
    AssistantSeen runAssistant(
        const std::function<void(QDialog&)>& act, QDialogButtonBox::StandardButton button)
    {
        AssistantSeen seen;
        trigger("actionScreenAssistant", [&](QDialog& dialog) {
            ++seen.count;
            seen.title = dialog.windowTitle();
            seen.typeIndex = dialog.findChild<QComboBox*>("screenType")->currentIndex();
            seen.page = dialog.findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
            seen.domeRadius = dialog.findChild<QDoubleSpinBox*>("dome_radius")->value();
            act(dialog);
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
        });
        return seen;
    }

    static void type(QDialog& dialog, const char* name, const QString& text)
    {
        auto* box = dialog.findChild<QDoubleSpinBox*>(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }

    RecordingOutputs outputs;
};

} // namespace

TEST_F(ScreenAssistantTest, ChordAndDepthTypedForACylinderReshapeThePlane)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::Orthographic);
    screen->plane.width = { -1500.0, 1500.0 };
    screen->plane.height = { 200.0, 1200.0 };
    QSignalSpy changed(screen, &Mapping::settingsChanged);

    const AssistantSeen seen = runAssistant(
        [](QDialog& dialog) {
            auto* types = dialog.findChild<QComboBox*>("screenType");
            EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("plane_width")->value(), 3000.0);
            EXPECT_EQ(dialog.findChild<QDoubleSpinBox*>("plane_bottom")->value(), 200.0);
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);
            EXPECT_EQ(types->currentText(), QStringLiteral("Cylinder"));
            type(dialog, "cylinder_s", "2000");
            type(dialog, "cylinder_t", "1000");
            type(dialog, "cylinder_height", "1500");
            type(dialog, "cylinder_bottom", "100");
        },
        QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Screen Assistant"));
    EXPECT_EQ(seen.typeIndex, 0);
    EXPECT_EQ(seen.page, QStringLiteral("pagePlanar"));
    EXPECT_EQ(screen->getMappingType(), Mapping::Cylindrical);
    EXPECT_EQ(screen->cylinder.radius, 1000.0);
    EXPECT_EQ(screen->cylinder.headingMin, -90.0);
    EXPECT_EQ(screen->cylinder.headingMax, 90.0);
    EXPECT_EQ(screen->cylinder.height.min, 100.0);
    EXPECT_EQ(screen->cylinder.height.max, 1600.0);
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ScreenAssistantTest, DomeShowsNoTypeAndOkWithoutChoiceOrCancelChangesNothing)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::SphericalPolar);
    screen->sphere.radius = 3000.0;
    const double before = screen->sphere.radius;
    QSignalSpy changed(screen, &Mapping::settingsChanged);

    AssistantSeen seen = runAssistant([](QDialog&) {}, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.typeIndex, -1);
    EXPECT_EQ(seen.page, QStringLiteral("pageDome"));
    EXPECT_EQ(seen.domeRadius, 3000.0);
    EXPECT_EQ(screen->getMappingType(), Mapping::SphericalPolar);

    seen = runAssistant(
        [](QDialog& dialog) { dialog.findChild<QComboBox*>("screenType")->setCurrentIndex(0); },
        QDialogButtonBox::Cancel);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(screen->getMappingType(), Mapping::SphericalPolar);
    EXPECT_EQ(screen->sphere.radius, before);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ScreenAssistantTest, UnsupportedScreenTypeWarns)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(6);
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    const AssistantSeen seen = runAssistant([](QDialog&) {}, QDialogButtonBox::Ok);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(shown, QStringList { "Screen Assistant|The current screen typ is not supported." });
    EXPECT_EQ(screen->getMappingType(), 6);
}

namespace {

// What the fitting dialog showed when it opened.
struct FittingSeen
{
    int count = 0;
    QString title;
    int typeIndex = -2;
    bool typeEnabled = true;
    int rows = -1;
};

class ScreenFittingTest : public ScreenAssistantTest
{
protected:
    // Chooses "Screen Fitting...", presses Fit when asked, then `button`.
    FittingSeen runFitting(bool fit, QDialogButtonBox::StandardButton button)
    {
        FittingSeen seen;
        trigger("actionFitting", [&](QDialog& dialog) {
            ++seen.count;
            seen.title = dialog.windowTitle();
            auto* types = dialog.findChild<QComboBox*>("cb_fittingType");
            seen.typeIndex = types->currentIndex();
            seen.typeEnabled = types->isEnabled();
            seen.rows = dialog.findChild<QTableView*>("pointsTableView")->model()->rowCount();
            if (fit)
                QTest::mouseClick(dialog.findChild<QPushButton*>("pb_fitting"), Qt::LeftButton);
            QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
        });
        return seen;
    }

    // Surveyed points on the cylinder of radius 2500 about the vertical through (100, 200), z 0..2000,
    // and one point still to be computed far off it.
    void surveyCylinder(MainWindowKestrel& w)
    {
        std::vector<TcontrolPoint> points;
        for (int i = 0; i < 12; ++i)
            for (double z : { 0.0, 1000.0, 2000.0 }) {
                TcontrolPoint p;
                p.code = int(points.size()) + 1;
                p.x = 100 + 2500 * std::cos(i * 0.25);
                p.y = 200 + 2500 * std::sin(i * 0.25);
                p.z = z;
                points.push_back(p);
            }
        TcontrolPoint pending;
        pending.code = 999;
        pending.x = pending.y = pending.z = 90000;
        pending.newPoint = true;
        points.push_back(pending);
        ASSERT_TRUE(w.currentProject()->database->setControlPoints(points));
    }
};

} // namespace

TEST_F(ScreenFittingTest, CylinderFitReachesTheScreen)
{
    MainWindowKestrel& w = openHall();
    surveyCylinder(w);
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::Cylindrical);
    screen->cylinder.radius = 1000;
    screen->transform.setScale(1.5, 1.5, 1.5);
    screen->transform.setPivot(7, 8, 9);
    screen->transform.setHeading(40);

    const FittingSeen seen = runFitting(true, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.title, QStringLiteral("Fitting"));
    EXPECT_EQ(seen.typeIndex, 1);
    EXPECT_FALSE(seen.typeEnabled);
    EXPECT_EQ(seen.rows, 36);
    EXPECT_NEAR(screen->cylinder.radius, 2500, 0.05);
    EXPECT_NEAR(screen->cylinder.height.min, -1000, 0.05);
    EXPECT_NEAR(screen->cylinder.height.max, 1000, 0.05);
    EXPECT_NEAR(screen->transform.getPos().x, 100, 0.05);
    EXPECT_NEAR(screen->transform.getPos().y, 200, 0.05);
    EXPECT_NEAR(screen->transform.getPos().z, 1000, 0.05);
    EXPECT_EQ(screen->transform.getHeading(), 0);
    EXPECT_NEAR(screen->transform.getPitch(), 0, 1e-9);
    // Scale and pivot stay the screen's.
    EXPECT_EQ(screen->transform.getScale(), amath::Avec3<double>(1.5, 1.5, 1.5));
    EXPECT_EQ(screen->transform.getPivot(), amath::Avec3<double>(7, 8, 9));
}

TEST_F(ScreenFittingTest, CancelAndAFailedFitLeaveTheScreen)
{
    MainWindowKestrel& w = openHall();
    surveyCylinder(w);
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::SphericalPolar);
    screen->sphere.radius = 3000;
    screen->transform.setPos(1, 2, 3);

    FittingSeen seen = runFitting(true, QDialogButtonBox::Cancel);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.typeIndex, 2);
    EXPECT_EQ(screen->sphere.radius, 3000);
    EXPECT_EQ(screen->transform.getPos(), amath::Avec3<double>(1, 2, 3));

    // Six equal points: the sphere fit finds nothing, warns, and Ok keeps the screen.
    std::vector<TcontrolPoint> same(6);
    for (size_t i = 0; i < same.size(); ++i)
        same[i].code = int(i) + 1;
    ASSERT_TRUE(w.currentProject()->database->setControlPoints(same));
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    seen = runFitting(true, QDialogButtonBox::Ok);
    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(shown, QStringList { "Screen fitting|Unable to fit sphere to selected points." });
    EXPECT_EQ(screen->sphere.radius, 3000);
    EXPECT_EQ(screen->transform.getPos(), amath::Avec3<double>(1, 2, 3));
}

TEST_F(ScreenFittingTest, UnsupportedScreenTypeWarns)
{
    MainWindowKestrel& w = openHall();
    Mapping* screen = w.currentProject()->screens[0];
    screen->setMappingType(Mapping::ReferenceMesh);
    QStringList shown;
    const UserPrompt::ScopedHandler boxes([&](const UserPrompt::Request& request) {
        shown << request.title + "|" + request.text;
        return UserPrompt::Ok;
    });
    const FittingSeen seen = runFitting(false, QDialogButtonBox::Ok);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(shown, QStringList { "Screen Fitting|Current Screentype not supported" });
}

namespace {

// Every file below `folder` by its path there, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString& folder)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = readFile(path);
    }
    return files;
}

} // namespace

// The Develop menu exists only in development builds; elsewhere there is no "Test PCL..." to choose.
TEST_F(ScreenAssistantTest, TestPclOpensAnEmptyEditorAndCancelLeavesTheProjectFiles)
{
    MainWindowKestrel& w = openHall();
    QAction* develop = nullptr;
    for (QAction* menu : w.menuBar()->actions())
        if (menu->text() == QLatin1String("Develop"))
            develop = menu;
    QAction* entry = nullptr;
    for (QAction* action : w.findChildren<QAction*>())
        if (action->text() == QLatin1String("Test PCL..."))
            entry = action;
    if (!develop) {
        EXPECT_FALSE(entry);
        return;
    }
    ASSERT_TRUE(entry);
    ASSERT_TRUE(develop->menu()->actions().contains(entry));
    ASSERT_TRUE(entry->isEnabled());
    const QString folder = QDir(parent).filePath(QStringLiteral("hall"));
    const std::map<QString, QByteArray> before = filesBelow(folder);
    ASSERT_FALSE(before.empty());
    bool seen = false;
    EXPECT_TRUE(withModalDialog([&] { entry->trigger(); },
        [&](QDialog& dialog) {
            auto* editor = qobject_cast<DlgPointCloud*>(&dialog);
            ASSERT_TRUE(editor);
            seen = true;
            EXPECT_EQ(editor->windowTitle(), QStringLiteral("Pointcloud Conversion"));
            EXPECT_FALSE(editor->parent());
            EXPECT_EQ(editor->m_pointCloud->size(), 0u);
            EXPECT_TRUE(editor->m_mesh.coords.empty());
            auto* buttons = editor->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            ASSERT_TRUE(buttons);
            buttons->button(QDialogButtonBox::Cancel)->click();
        }));
    EXPECT_TRUE(seen);
    EXPECT_EQ(filesBelow(folder), before);
}
