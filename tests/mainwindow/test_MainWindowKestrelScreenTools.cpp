#include "HallCopy.h"
#include "core/geometry/Mapping.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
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

    // Chooses "Screen Assistant...", lets `act` work in its dialog, then presses `button`.
    AssistantSeen runAssistant(
        const std::function<void(QDialog&)>& act, QDialogButtonBox::StandardButton button)
    {
        // An exit asked for outside any event loop would end the dialog's loop at once.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QApplication::exec();
        AssistantSeen seen;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            ++seen.count;
            seen.title = dialog->windowTitle();
            seen.typeIndex = dialog->findChild<QComboBox*>("screenType")->currentIndex();
            seen.page = dialog->findChild<QStackedWidget*>("stackedWidget")->currentWidget()->objectName();
            seen.domeRadius = dialog->findChild<QDoubleSpinBox*>("dome_radius")->value();
            act(*dialog);
            QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(button), Qt::LeftButton);
            // A dialog still open would block the test.
            QTimer::singleShot(500, dialog, &QDialog::reject);
        });
        poll.start();
        QAction* entry = window->findChild<QAction*>("actionScreenAssistant");
        EXPECT_TRUE(entry && entry->isEnabled());
        if (entry)
            entry->trigger();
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
