/*
 * Checks the dialog that shifts a project's origin, from its menu entry through the stored
 * coordinates to its closing. The fixture writes a small hall with known positions, loads it in a
 * shown window and enters service mode; the tests then trigger the entry and look for the dialogs
 * among the application's top-level widgets. One test enters a shift and compares the screen in
 * memory with a coordinate in the database. The other reloads, resets and closes, and expects the
 * dialog to be destroyed.
 */
#include "HallCopy.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "tests/common/RawDb.h"
#include "tests/common/TestUtil.h"
#include "tests/workflow/KestrelTestUtil.h"
#include "tests/workflow/WorkerProject.h"
#include "ui/mainwindow/widgets/MainWindowKestrel.h"
#include "ui/screen/widgets/TransformWorld3dDialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace {

class OriginWindowTest : public WindowFixture
{
protected:
    // Sets window and file, so it has to run before the other helpers. Code 1001 starts at x = 10
    // and the front screen at x = 0. The prompt answers last until this method returns and cover
    // the questions of entering service mode.
    MainWindowKestrel& openHall()
    {
        const QString folder
            = writeHallCopy(parent, QStringLiteral("hall"), { 0, 2 }, [](WorkerProject& hall) {
                  hall.project.database->setCoords(
                      0, { 1001 }, { amath::Avec3<double>(10, 3000, 20) }, { 0.0 });
                  hall.project.screens.front()->transform.setPos(0, 4000, 0);
              });
        file = QDir(folder).filePath(QLatin1String(SorelProjectBase::kProjectFileName));
        window = std::make_unique<MainWindowKestrel>();
        EXPECT_TRUE(window->loadProject(file));
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        PromptAnswers answers(UserPrompt::Ok);
        window->enterServiceMode();
        return *window;
    }

    QAction* originEntry() const
    {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->text() == QLatin1String("Adjust Origin..."))
                return action;
        return nullptr;
    }

    static std::vector<TransformWorld3dDialog*> openDialogs()
    {
        // topLevelWidgets() lists hidden widgets too, hence the visibility test. It promises no
        // order, so front() names a certain dialog just while a single one is open.
        std::vector<TransformWorld3dDialog*> open;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TransformWorld3dDialog*>(widget); dialog && dialog->isVisible())
                open.push_back(dialog);
        return open;
    }

    QString file;
};

} // namespace

TEST_F(OriginWindowTest, EntryOpensModelessDialogsThatMoveTheOpenProject)
{
    openHall();
    QAction* entry = originEntry();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    EXPECT_TRUE(entry->isVisible());

    entry->trigger();
    ASSERT_EQ(openDialogs().size(), 1u);
    TransformWorld3dDialog* dialog = openDialogs().front();
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_EQ(dialog->project.data(), window->currentProject());
    entry->trigger();
    EXPECT_EQ(openDialogs().size(), 2u) << "every call opens one more";

    // The shift of 100 takes the screen from x = 0 to 100 and code 1001 from 10 to 110.
    dialog->findChild<QDoubleSpinBox*>(QStringLiteral("sb_x"))->setValue(100);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pb_transform")), Qt::LeftButton);
    SorelProjectKestrel* project = window->currentProject();
    EXPECT_EQ(project->screens.front()->transform.getPos().x, 100);
    EXPECT_TRUE(window->windowTitle().endsWith(QLatin1String("*"))) << window->windowTitle().toStdString();
    RawDb raw(project->databasePath(), kTestDatabaseKey, false);
    EXPECT_EQ(raw.real("select x from coords where code = 1001"), 110);
}

TEST_F(OriginWindowTest, ReplacingTheProjectClosesOpenDialogs)
{
    openHall();
    // The QPointer turns null when the dialog is destroyed, which a plain pointer would not show.
    // ASSERT cannot be used in a lambda that returns a value, so an empty list is handled by hand.
    const auto openAndKeep = [this] {
        originEntry()->trigger();
        EXPECT_EQ(openDialogs().size(), 1u);
        const auto open = openDialogs();
        return QPointer<TransformWorld3dDialog>(open.empty() ? nullptr : open.front());
    };
    const auto closedAndGone = [](const QPointer<TransformWorld3dDialog>& dialog) {
        // A deletion requested with deleteLater() waits for the event loop; it is delivered here
        // so that the pointer can be tested at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return dialog.isNull() && openDialogs().empty();
    };

    QPointer<TransformWorld3dDialog> dialog = openAndKeep();
    ASSERT_TRUE(window->loadProject(file));
    EXPECT_TRUE(closedAndGone(dialog)) << "load";

    dialog = openAndKeep();
    window->resetProject();
    EXPECT_TRUE(closedAndGone(dialog)) << "reset";

    // The reset left no project from the file, so it is loaded again before the last dialog opens.
    ASSERT_TRUE(window->loadProject(file));
    dialog = openAndKeep();
    window.reset();
    EXPECT_TRUE(closedAndGone(dialog)) << "window closed";
}
