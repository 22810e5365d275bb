/*
 * Checks that the screen editor in the main window edits the screen it shows and lets go of
 * screens that are removed or reset. The fixture writes a hall with two screens, opens it in a
 * window and types into the editor's own fields. The tests then compare the editor's mapping and
 * the typed values with the project's screens. For the saved file, a Python script reads the radii
 * from the XML, independently of the program's own reader.
 */
#include "HallCopy.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/widgets/ScreenEditor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

// The cylinder radius of every screen in the uncompressed project file, in screen order.
const char* const kScreenRadii = R"(
import json, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
screens = root.find('.//screens')
print(json.dumps([float(s.find('projection/cylinder/radius').text) for s in screens.findall('screen')]))
)";

// The window is created by openHall and not in SetUp, so `editor` and `field` may be used only
// after that call.
class ScreenEditorWindowTest : public WindowFixture
{
protected:
    // A hall of projectors 0 and 2 whose first screen is a cylinder and which has a second plane screen.
    QString writeHall()
    {
        const QString target
            = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2 }, [](WorkerProject& hall) {
                  // The first screen is made a cylinder so that the radius field applies to it;
                  // the added plane screen gets index 1.
                  hall.project.screens.front()->setMappingType(Mapping::Cylindrical);
                  hall.project.addScreen(Mapping::Orthographic);
                  EXPECT_TRUE(writeCameraDatabase(hall.folder, QStringLiteral("camera.dbz"), { "7031" }));
              });
        return QDir(target).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
    }

    MainWindowKestrel& openHall(const QString& file)
    {
        window = std::make_unique<MainWindowKestrel>();
        // Before any load the editor edits the empty project's first screen.
        EXPECT_EQ(editor()->getMapping(), window->currentProject()->screens.front());
        // Non-fatal checks are used here because googletest's ASSERT macros need a function
        // returning void, and this one returns a reference.
        EXPECT_TRUE(window->loadProject(file));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    ScreenEditor* editor() { return window->findChild<ScreenEditor*>(QStringLiteral("screenSettings")); }
    // Searches below the editor only, so a widget of the same name elsewhere in the window is not
    // picked up. The result is null when the name or type does not match.
    template <typename T> T* field(const char* name) { return editor()->findChild<T*>(QLatin1String(name)); }

    // Selecting everything makes the text replace the old value, and Return finishes the edit, so
    // the value is committed even if the box does not report single keystrokes.
    void typeInto(QDoubleSpinBox* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    RecordingOutputs outputs;
};

} // namespace

// Follows one value from the keyboard to the project, to the window title's star and into the
// saved file.
TEST_F(ScreenEditorWindowTest, RadiusTypedInTheDockReachesScreenZeroAndTheSavedFile)
{
    const QString file = writeHall();
    MainWindowKestrel& w = openHall(file);
    SorelProjectKestrel* project = w.currentProject();
    ASSERT_EQ(project->screens.size(), 2u);
    ASSERT_TRUE(editor());
    EXPECT_EQ(editor()->getMapping(), project->screens[0]);
    EXPECT_EQ(field<QComboBox>("cb_screenType")->currentText(), QStringLiteral("Cylinder"));
    EXPECT_FALSE(w.windowTitle().endsWith(QLatin1Char('*')));

    typeInto(field<QDoubleSpinBox>("ed_mapping_cyl_radius"), QStringLiteral("3000"));
    EXPECT_EQ(project->screens[0]->cylinder.radius, 3000.0);
    // The second screen must keep another radius, which shows that the edit reached only the
    // screen being shown.
    EXPECT_NE(project->screens[1]->cylinder.radius, 3000.0);
    EXPECT_TRUE(w.windowTitle().endsWith(QLatin1Char('*'))) << w.windowTitle().toStdString();

    w.saveProject();
    const QString plain = QDir(parent).filePath(QStringLiteral("project.xml"));
    // The project file is stored in qCompress form, which the script cannot parse, so the unpacked
    // XML is written to a separate file.
    ASSERT_TRUE(writeFile(plain, qUncompress(readFile(file))));
    int exitCode = 0;
    QString errors;
    const QJsonArray radii = QJsonDocument::fromJson(
        runPython(QString::fromUtf8(kScreenRadii), { plain }, &exitCode, &errors).toUtf8())
                                 .array();
    // Checked before the array, because output that is not JSON gives an empty array, and the
    // script's error text says more than a wrong size.
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(radii.size(), 2);
    EXPECT_EQ(radii[0].toDouble(), 3000.0);
    EXPECT_NE(radii[1].toDouble(), 3000.0);
}

TEST_F(ScreenEditorWindowTest, TheSelectorChoosesTheScreenAndResetOrRemovalLeavesNoDeadScreen)
{
    MainWindowKestrel& w = openHall(writeHall());
    SorelProjectKestrel* project = w.currentProject();
    auto* selector = w.findChild<QComboBox*>(QStringLiteral("cb_screens"));
    ASSERT_EQ(selector->count(), 2);
    selector->setCurrentIndex(1);
    EXPECT_EQ(editor()->getMapping(), project->screens[1]);
    // The page index is compared with the enum value, so the order of the pages in the stack has
    // to follow the order of Mapping's types.
    EXPECT_EQ(field<QStackedWidget>("stack_screenGeometry")->currentIndex(), int(Mapping::Orthographic));

    // Removing the screen edited: the editor returns to the first one and the removed one is gone.
    QPointer<Mapping> removed = project->screens[1];
    // Takes no argument: the screen to remove is the one chosen in the selector, here index 1.
    w.removeScreen();
    EXPECT_EQ(editor()->getMapping(), project->screens[0]);
    // Objects released with deleteLater wait for an event loop to delete them. Sending those
    // events directly lets the QPointer turn null before it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());
    typeInto(field<QDoubleSpinBox>("ed_mapping_cyl_radius"), QStringLiteral("2500"));
    EXPECT_EQ(project->screens[0]->cylinder.radius, 2500.0);

    // A reset lets go of the old project's screen; edits then reach nothing.
    QPointer<Mapping> old = project->screens[0];
    w.resetProject();
    // No deferred deletions are sent here, unlike after the removal: the old screen must be gone
    // as soon as resetProject returns.
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(editor()->getMapping(), nullptr);
    // With no mapping set, the editor still accepts typing and a refresh, and neither may touch
    // the new project's screens.
    typeInto(field<QDoubleSpinBox>("ed_mapping_cyl_radius"), QStringLiteral("1234"));
    editor()->updateUI();
    for (Mapping* screen : w.currentProject()->screens)
        EXPECT_NE(screen->cylinder.radius, 1234.0);
}
