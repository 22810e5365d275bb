/*
 * Drives a real main window of the 2D program through its named child widgets and menu actions,
 * and checks what a user would see: enabled parts, dock and tool bar places, menu texts, title,
 * palette and prompts. Each test builds its window with makeWindow and, where it needs a project,
 * loads one that writeProject put on disk. Small helpers turn menus and rich text into plain
 * lists, so one comparison covers content and order. An object that stands in for the outside
 * world, such as PromptAnswers or UrlCatcher, has to exist before the action that it intercepts is
 * triggered.
 */
#include "PloverWindowFixture.h"
#include "ui/channel/OrvantaPalettes.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using MainwindowPloverShell = PloverWindowTest;

// A separator becomes "|", so a single list comparison checks labels, order and grouping: the
// entries Themes, separator, Default Workspace give { "Themes", "|", "Default Workspace" }.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList result;
    for (QAction* action : actions)
        result << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return result;
}

// Looks only at the menu's own entries, not into submenus, and returns the first exact match or
// null. An "&" mnemonic in an action's text counts as part of it, so adding one to a menu entry
// makes the lookup fail.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

TEST_F(MainwindowPloverShell, StartsWithNoProject)
{
    MainwindowPlover& window = makeWindow();
    EXPECT_FALSE(window.isProjectLoaded());
    // The text is compared exactly, with both blanks after the program name. "No Project" stands
    // where the file path goes once a project is loaded.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Plover  DEMO 6.0.1 alpha - No Project"));
}

TEST_F(MainwindowPloverShell, FirstStartIsDarkWithTheSettingsDockHiddenAndTheOthersLeft)
{
    // Another palette first, so that the window's own choice shows.
    qApp->setPalette(OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(0)));
    MainwindowPlover& window = makeWindow();
    // A child widget reports itself visible only while its window is shown, so the dock checks
    // below need this call.
    window.show();
    EXPECT_EQ(qApp->palette(), OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(1)));
    EXPECT_FALSE(child<QDockWidget>("dockSettings")->isVisible());
    EXPECT_FALSE(child<QAction>("actionProjectSettings")->isChecked());
    EXPECT_TRUE(child<QDockWidget>("dockProjector")->isVisible());
    EXPECT_TRUE(child<QDockWidget>("dockMapping")->isVisible());
    EXPECT_EQ(window.dockWidgetArea(child<QDockWidget>("dockProjector")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(child<QDockWidget>("dockMapping")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.toolBarArea(child<QToolBar>("previewToolBar")), Qt::TopToolBarArea);
    EXPECT_EQ(window.size(), QSize(1172, 769));

    // A stored bright style is the next start's palette.
    QSettings().setValue(QStringLiteral("style"), 0);
    window.close();
    // This second window is never shown: the stored style has to reach the application's palette
    // without that.
    makeWindow();
    EXPECT_EQ(qApp->palette(), OrvantaPalettes::getPalette(OrvantaPalettes::PaletteName(0)));
}

// The same lists are checked before and after loading, so each project part has to change from
// disabled to enabled while the others stay enabled in both states.
TEST_F(MainwindowPloverShell, WithoutAProjectExactlyTheProjectPartsAreDisabled)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    // Menus are listed through their menuAction, the action that stands for the menu in its parent
    // and carries its enabled state.
    const std::vector<std::pair<const char*, QAction*>> projectActions = {
        { "Export", child<QMenu>("menuExport")->menuAction() },
        { "Extras", child<QMenu>("menuExtras")->menuAction() },
        { "Save Project", child<QAction>("actionSaveProject") },
        { "Save Project as", child<QAction>("actionSaveProjectAs") },
    };
    const std::vector<std::pair<const char*, QWidget*>> projectWidgets = {
        { "tool bar", child<QToolBar>("previewToolBar") },
        { "tabs", child<QTabWidget>("tabSelector") },
        { "Projectors", child<QDockWidget>("dockProjector") },
        { "Mapping", child<QDockWidget>("dockMapping") },
        { "Settings", child<QDockWidget>("dockSettings") },
    };
    const std::vector<std::pair<const char*, QAction*>> alwaysActions = {
        { "Load Project", child<QAction>("actionLoadProject") },
        { "Recent Projects", child<QMenu>("menuRecentProjects")->menuAction() },
        { "Exit", child<QAction>("actionExit") },
        { "View", child<QMenu>("menuView")->menuAction() },
        { "Help", child<QMenu>("menuHelp")->menuAction() },
        { "Help...", child<QAction>("actionHelp") },
        { "About...", child<QAction>("actionAbout") },
    };
    const auto check = [&](bool loaded) {
        for (const auto& [name, action] : projectActions)
            EXPECT_EQ(action->isEnabled(), loaded) << name;
        for (const auto& [name, widget] : projectWidgets)
            EXPECT_EQ(widget->isEnabled(), loaded) << name;
        for (const auto& [name, action] : alwaysActions)
            EXPECT_TRUE(action->isEnabled()) << name;
        // The View entries must stay enabled even while the docks they belong to are not: without
        // a project dockSettings is disabled, yet its "Settings" entry can still be used.
        for (QAction* action : child<QMenu>("menuView")->actions())
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    };
    {
        SCOPED_TRACE("no project");
        check(false);
    }
    ASSERT_TRUE(window.loadProject(file));
    {
        SCOPED_TRACE("loaded");
        check(true);
    }
}

TEST_F(MainwindowPloverShell, TheProjectSettingsCheckMarkFollowsTheDockOnEveryPath)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Without a project the Settings dock is disabled, and a disabled close button would ignore
    // the click made further down.
    ASSERT_TRUE(window.loadProject(file));
    // Dock and check mark are read separately, so a path that changes just one of them fails here.
    const auto agree = [&](bool shown) {
        EXPECT_EQ(child<QDockWidget>("dockSettings")->isVisible(), shown);
        EXPECT_EQ(child<QAction>("actionProjectSettings")->isChecked(), shown);
    };

    child<QAction>("actionProjectSettings")->trigger();
    agree(true);

    // The dock's own close button.
    auto* closeButton = child<QDockWidget>("dockSettings")
                            ->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    // The name searched for is the one Qt gives the close button of a dock's standard title bar. A
    // dock with its own title bar widget would have no such button in use.
    ASSERT_TRUE(closeButton);
    QTest::mouseClick(closeButton, Qt::LeftButton);
    agree(false);

    // The View menu's toggle, both ways.
    QAction* toggle = actionNamed(child<QMenu>("menuView"), QStringLiteral("Settings"));
    ASSERT_TRUE(toggle);
    toggle->trigger();
    agree(true);
    toggle->trigger();
    agree(false);
    // A third trigger leaves the dock shown, so that the default workspace has something to hide.
    toggle->trigger();
    agree(true);

    // The default workspace hides the dock even when it was shown.
    QAction* workspace = actionNamed(child<QMenu>("menuView"), QStringLiteral("Default Workspace"));
    ASSERT_TRUE(workspace);
    workspace->trigger();
    agree(false);

    // And the action itself hides what it showed.
    child<QAction>("actionProjectSettings")->trigger();
    agree(true);
    child<QAction>("actionProjectSettings")->trigger();
    agree(false);
}

TEST_F(MainwindowPloverShell, TheDefaultWorkspaceBringsTheDocksAndTheToolBarBack)
{
    MainwindowPlover& window = makeWindow();
    window.show();
    // The parts are put out of place in different ways: one dock floats, the other is hidden on
    // the right, the tool bar is hidden at the bottom and the Settings dock is shown. The reset
    // therefore has to restore position as well as visibility.
    child<QDockWidget>("dockProjector")->setFloating(true);
    window.addDockWidget(Qt::RightDockWidgetArea, child<QDockWidget>("dockMapping"));
    child<QDockWidget>("dockMapping")->hide();
    window.addToolBar(Qt::BottomToolBarArea, child<QToolBar>("previewToolBar"));
    child<QToolBar>("previewToolBar")->hide();
    child<QDockWidget>("dockSettings")->show();

    actionNamed(child<QMenu>("menuView"), QStringLiteral("Default Workspace"))->trigger();
    for (QDockWidget* dock : { child<QDockWidget>("dockProjector"), child<QDockWidget>("dockMapping") }) {
        EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
        // Checked apart from the area, because a floating dock can still report the area it came
        // from.
        EXPECT_FALSE(dock->isFloating()) << dock->objectName().toStdString();
        EXPECT_EQ(window.dockWidgetArea(dock), Qt::LeftDockWidgetArea) << dock->objectName().toStdString();
    }
    EXPECT_TRUE(child<QToolBar>("previewToolBar")->isVisible());
    EXPECT_EQ(window.toolBarArea(child<QToolBar>("previewToolBar")), Qt::TopToolBarArea);
    EXPECT_FALSE(child<QDockWidget>("dockSettings")->isVisible());
}

TEST_F(MainwindowPloverShell, TheViewMenuHoldsTheShellsEntriesInOrder)
{
    makeWindow();
    QMenu* view = child<QMenu>("menuView");
    EXPECT_EQ(texts(view->actions()),
        (QStringList { QStringLiteral("Toggle Fullscreen Mode"), QStringLiteral("Themes"),
            QStringLiteral("|"), QStringLiteral("Default Workspace"), QStringLiteral("|"),
            QStringLiteral("toolBar"), QStringLiteral("|"), QStringLiteral("Projectors"),
            QStringLiteral("Mapping"), QStringLiteral("Settings") }));
    // The standard key stands for the platform's own full screen shortcut, so the expected keys
    // differ between systems.
    EXPECT_EQ(view->actions().front()->shortcut(), QKeySequence(QKeySequence::FullScreen));
    QMenu* themes = actionNamed(view, QStringLiteral("Themes"))->menu();
    // An action without a submenu returns null from menu(), so this also proves that Themes opens
    // one.
    ASSERT_TRUE(themes);
    EXPECT_EQ(texts(themes->actions()),
        (QStringList { QStringLiteral("Set Bright Skin"), QStringLiteral("Set Dark Skin") }));
}

TEST_F(MainwindowPloverShell, SkinsAreStoredForTheNextStartAndSaySo)
{
    makeWindow();
    QMenu* themes = actionNamed(child<QMenu>("menuView"), QStringLiteral("Themes"))->menu();
    // The expected record is the prompt's title and its text joined by "|".
    const QString notice
        = QStringLiteral("Restart Required|The theme switch will take effect after restart of Plover.");
    // Taken once before both skins, so neither of the two triggers may change the running
    // application's palette.
    const QPalette before = qApp->palette();
    for (const auto& [entry, style] :
        { std::pair { "Set Bright Skin", 0 }, std::pair { "Set Dark Skin", 1 } }) {
        SCOPED_TRACE(entry);
        // A new object in each pass starts with an empty list, so entry 0 is the prompt of this
        // skin.
        PromptAnswers answers;
        actionNamed(themes, QString::fromLatin1(entry))->trigger();
        ASSERT_EQ(answers.asked.size(), 1);
        EXPECT_EQ(answers.asked[0], notice);
        // The second pass has to overwrite the 0 left by the first with 1.
        EXPECT_EQ(QSettings().value(QStringLiteral("style")).toInt(), style);
        // Only at the next start.
        EXPECT_EQ(qApp->palette(), before);
    }
}

TEST_F(MainwindowPloverShell, PreviewEntriesAreInPlaceAndEnabled)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QStringList onBar = { QStringLiteral("Preview Black"), QStringLiteral("Preview White"),
        QStringLiteral("|"), QStringLiteral("Preview Cutting"), QStringLiteral("Preview Warping"),
        QStringLiteral("Preview Shading"), QStringLiteral("Preview Fadeout"),
        QStringLiteral("Preview Uniformity"), QStringLiteral("|"), QStringLiteral("Preview Grid"),
        QStringLiteral("|"), QStringLiteral("Preview Image") };
    EXPECT_EQ(texts(child<QToolBar>("previewToolBar")->actions()), onBar);
    const QStringList inMenu = texts(child<QMenu>("menuPreview")->actions());
    // The bar has 12 entries with its separators, so the menu needs at least 14. This guards the
    // reads at indexes 12 and 13 below; further entries may follow them.
    ASSERT_GE(inMenu.size(), onBar.size() + 2);
    EXPECT_EQ(inMenu.mid(0, onBar.size()), onBar);
    EXPECT_EQ(inMenu[onBar.size()], QStringLiteral("|"));
    EXPECT_EQ(inMenu[onBar.size() + 1], QStringLiteral("Preview Outlines"));
    for (QAction* action : child<QMenu>("menuPreview")->actions()) {
        if (action->isSeparator())
            continue;
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        // Actions are compared by pointer, so an icon is demanded just for those that menu and bar
        // share. An entry of the menu alone, such as Preview Outlines, may go without one.
        if (child<QToolBar>("previewToolBar")->actions().contains(action)) {
            EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
        }
    }
    // The Preview submenu is the Extras menu's last entry.
    EXPECT_EQ(child<QMenu>("menuExtras")->actions().back(), child<QMenu>("menuPreview")->menuAction());
}

TEST_F(MainwindowPloverShell, TheTitleNamesTheLoadedFileAndItsModifiedMark)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    ASSERT_TRUE(window.loadProject(file));
    const QString title = QStringLiteral("Plover  DEMO 6.0.1 alpha - ") + file;
    EXPECT_EQ(window.windowTitle(), title);
    // The flag is set on the project itself and no window method is called, so the title has to
    // follow the project's own change.
    window.project.setModified(true);
    EXPECT_EQ(window.windowTitle(), title + QStringLiteral("*"));
    window.project.setModified(false);
    EXPECT_EQ(window.windowTitle(), title);
}

TEST_F(MainwindowPloverShell, FullScreenTogglesAndExitAsksAboutUnsavedChanges)
{
    const QString file = writeProject(QStringLiteral("hall"), 1);
    MainwindowPlover& window = makeWindow();
    window.show();
    ASSERT_TRUE(window.loadProject(file));
    QAction* fullScreen = actionNamed(child<QMenu>("menuView"), QStringLiteral("Toggle Fullscreen Mode"));
    ASSERT_TRUE(fullScreen);
    fullScreen->trigger();
    // The window state is a set of flags. Masking out the one bit keeps the check independent of
    // others, such as maximized or active.
    EXPECT_TRUE(window.windowState() & Qt::WindowFullScreen);
    fullScreen->trigger();
    EXPECT_FALSE(window.windowState() & Qt::WindowFullScreen);

    window.project.setModified(true);
    {
        // The block ends this object's life before the Discard one is made, so the two answers
        // never compete for a prompt.
        PromptAnswers answers(UserPrompt::Cancel);
        child<QAction>("actionExit")->trigger();
        EXPECT_EQ(answers.asked.size(), 1);
        EXPECT_TRUE(window.isVisible());
    }
    PromptAnswers answers(UserPrompt::Discard);
    child<QAction>("actionExit")->trigger();
    EXPECT_FALSE(window.isVisible());
}

namespace {

// Takes the addresses the desktop services would open, so no browser starts.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    explicit UrlCatcher(const QString& scheme)
        : scheme(scheme)
    {
        // Qt calls the handler by its name through the meta-object, so "open" must stay a slot
        // taking a QUrl. Renaming the slot alone would still compile but catch nothing.
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The registration holds for the whole process, so it is taken back here and later tests get
    // the usual handling of the scheme.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(scheme); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }

private:
    QString scheme;
};

} // namespace

TEST_F(MainwindowPloverShell, HelpOpensThe2dProgramsManual)
{
    const QUrl manual(QStringLiteral(PLOVER_MANUAL_URL));
    // The catcher registers for a scheme, so an address without one could not be intercepted.
    ASSERT_FALSE(manual.scheme().isEmpty());
    UrlCatcher catcher(manual.scheme());
    makeWindow();
    PromptAnswers answers;
    child<QAction>("actionHelp")->trigger();
    // Comparing whole lists also fails when the address is opened twice.
    EXPECT_EQ(catcher.opened, QList<QUrl> { manual });
    EXPECT_TRUE(answers.asked.isEmpty()) << answers.asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QAction>("actionHelp")->shortcut(), QKeySequence(Qt::Key_F1));
}

namespace {

// The pictures a rich text names, as a label showing it loads them.
std::vector<QImage> picturesOf(const QString& html)
{
    // Walks each block and the fragments in it; a picture is a fragment whose character format is
    // an image format. One that cannot be loaded stays in the result as a null image, so the count
    // tells how many are named and isNull tells which failed.
    QTextDocument document;
    document.setHtml(html);
    std::vector<QImage> pictures;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QVariant data
                = document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
            // A resource can arrive as a decoded image or as raw file bytes. Empty or unreadable
            // bytes give a null image.
            pictures.push_back(
                data.canConvert<QImage>() ? data.value<QImage>() : QImage::fromData(data.toByteArray()));
        }
    return pictures;
}

} // namespace

TEST_F(MainwindowPloverShell, TheAboutBoxShowsTheMakersLogo)
{
    // The 2D program's process holds none of the main program's own resources.
    Q_CLEANUP_RESOURCE(kestrel);
    // A failed ASSERT returns from the test at once, so a destructor puts the resources back on
    // every way out. Later tests in this process would otherwise run without them.
    struct Restore
    {
        ~Restore() { Q_INIT_RESOURCE(kestrel); }
    } restore;

    MainwindowPlover& window = makeWindow();
    window.show();
    QString shown;
    QTimer closer;
    // The real box, closed as soon as it is up.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // Ticks that come before the box is up find no message box and do nothing; a later tick
        // tries again. The text is copied before accept, while the box surely exists.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    // The timer must run before the trigger, because the modal box holds up the trigger call until
    // it is closed. The ticks arrive through the box's own event loop.
    closer.start(10);
    child<QAction>("actionAbout")->trigger();
    closer.stop();

    ASSERT_FALSE(shown.isEmpty()) << "no About box";
    const std::vector<QImage> pictures = picturesOf(shown);
    // Exactly one picture is expected, which also makes the read of entry 0 below valid.
    ASSERT_EQ(pictures.size(), 1u) << shown.toStdString();
    EXPECT_FALSE(pictures[0].isNull()) << "the logo is missing from the 2D program's resources";
}

#include "test_MainwindowPlover.moc"
