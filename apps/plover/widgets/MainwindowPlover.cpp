/*
 * Builds the window's shell: docks, menus, tool bar, title and the connections from actions to
 * slots. The constructor creates the parts in a fixed order, applies default dock sizes and only
 * then lays the saved geometry and state over them. From then on the project's signals drive the
 * window: settingsChanged() refreshes the interface and the projector preview,
 * modifiedStateChanged() the title. The dock sizing relies on each dock's content having been
 * wrapped in a scroll area first.
 */
#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/database/DbSqlite3.h"
#include "core/output/ProjectorPreview.h"
#include "exporters/ExporterFactory.h"
#include "ui/channel/OrvantaPalettes.h"
#include "ui/channel/RecentFilesManager.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/mainwindow/Appearance.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QToolBar>

#ifndef PLOVER_MANUAL_URL
#error "PLOVER_MANUAL_URL is set by apps/plover/CMakeLists.txt"
#endif

MainwindowPlover::MainwindowPlover(QWidget* parent)
    : QMainWindow(parent)
    , clippingWindow(std::make_unique<ClippingEditorGlobalWindow>(nullptr, true))
    , ui(new Ui::MainwindowPlover)
{
    ui->setupUi(this);
    // Must come after setupUi(), which fills the docks, and before applyDefaultDockSizes(), which
    // casts each dock's widget to a scroll area.
    scrollDockContents();
    clippingWindow->setStandalone(false);
    clippingWindow->setWindowTitle(tr("Clipping"));

    ui->actionLoadProject->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ui->actionSaveProject->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    setup3dView();

    updateWindowTitle();
    connect(&project, &SorelProjectBase::settingsChanged, this, &MainwindowPlover::updateUI);
    connect(&project, &SorelProjectBase::modifiedStateChanged, this, &MainwindowPlover::updateWindowTitle);

    setupProjectorDock();
    setupMappingDock();
    setup2dView();

    setupPreviewMenu();
    setupToolEntries();

    setupSettingsDock();
    ui->dockSettings->hide();
    setupStatusBar();

    // No project is open yet, so the editing areas start disabled.
    setUiEnabled(false);

    projectorPreview = new ProjectorPreview(this);
    connectProjectorPreview();

    setupViewMenu();
    setupExportMenu();
    connectFormActions();

    // The defaults come first so that a saved state can override them. On a first start both
    // settings are empty, restoreState() changes nothing and these sizes stay.
    applyDefaultDockSizes();

    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    // Docks and tool bars are matched by object name, so they must exist by now and keep their
    // names for a saved layout to fit.
    restoreState(settings.value(QStringLiteral("windowState")).toByteArray());

    // Without a saved "style" the palette number is 1.
    qApp->setPalette(OrvantaPalettes::getPalette(
        OrvantaPalettes::PaletteName(settings.value(QStringLiteral("style"), 1).toInt())));

    recentFiles = new RecentFilesManager(ui->menuRecentProjects, QStringLiteral("recentFiles"), this);
    // The recent file is loaded only if maybeSave() returns true; otherwise the current project
    // stays open.
    connect(recentFiles, &RecentFilesManager::loadFileTriggered, this, [this](QString file) {
        if (maybeSave())
            loadProject(file);
    });

    project.exporterFactory->mode = 1;
    project.exporterFactory->modeFilter = 1;
}

// Defaulted here because the unique_ptr members point to classes that the header only declares;
// their full definitions are included above.
MainwindowPlover::~MainwindowPlover() = default;

bool MainwindowPlover::isProjectLoaded() const
{
    // The pointer is tested first, so a project without a database object counts as not loaded.
    return project.database && project.database->isOpen;
}

void MainwindowPlover::connectProjectorPreview()
{
    projectorPreview->setProject(&project);
    // Dropping the stored connection first keeps repeated calls at one connection; otherwise
    // onProjectChanged() would run once per earlier call. On the first call the handle is empty
    // and disconnect() does nothing.
    disconnect(previewConnection);
    previewConnection = connect(
        &project, &SorelProjectBase::settingsChanged, projectorPreview, &ProjectorPreview::onProjectChanged);
}

void MainwindowPlover::updateWindowTitle()
{
    // A loaded project file named a.x with unsaved changes gives "Plover  DEMO 6.0.1 alpha -
    // a.x*"; once it is unmodified the asterisk goes.
    QString title
        = QStringLiteral("%1 %2").arg(QLatin1String(kApplicationName), QLatin1String(kApplicationVersion));
    if (isProjectLoaded())
        title += QStringLiteral(" - ") + project.projectFileName
            + (project.isModified() ? QStringLiteral("*") : QString());
    else
        title += QStringLiteral(" - No Project");
    setWindowTitle(title);
}

void MainwindowPlover::setUiEnabled(bool enabled)
{
    // The list type is spelled out because the elements are menus, a tool bar, docks and a plain
    // widget, from which no common type would be deduced. The load action is not touched, so a
    // project can still be opened while the rest is disabled.
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->menuExport, ui->menuExtras,
             ui->previewToolBar, centralWidget(), ui->dockProjector, ui->dockMapping, ui->dockSettings })
        widget->setEnabled(enabled);
    ui->actionSaveProject->setEnabled(enabled);
    ui->actionSaveProjectAs->setEnabled(enabled);
}

void MainwindowPlover::setWorkspaceDefault()
{
    // addDockWidget() also moves a dock that sits in another area back to the left. The projector
    // dock is added first, then the mapping dock.
    for (QDockWidget* dock : { ui->dockProjector, ui->dockMapping }) {
        dock->show();
        dock->setFloating(false);
        addDockWidget(Qt::LeftDockWidgetArea, dock);
    }
    ui->previewToolBar->show();
    addToolBar(Qt::TopToolBarArea, ui->previewToolBar);
    ui->dockSettings->hide();
    // Sizes come last, once both docks are back in the left area, because they divide the space
    // there between them.
    applyDefaultDockSizes();
}

void MainwindowPlover::scrollDockContents()
{
    // The editors in the docks are taller together than a laptop screen; each dock scrolls its own
    // content instead of forcing the window to grow past the screen.
    for (QDockWidget* dock : { ui->dockProjector, ui->dockMapping, ui->dockSettings }) {
        // Fetched before the swap: afterwards dock->widget() returns the scroll area, which has
        // become the content's parent.
        QWidget* content = dock->widget();
        auto* scroll = new QScrollArea(dock);
        scroll->setObjectName(dock->objectName() + QStringLiteral("Scroll"));
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the content grow with the dock; without it the content would keep its own size and
        // leave the extra room empty.
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setWidget(content);
        dock->setWidget(scroll);
    }
}

void MainwindowPlover::applyDefaultDockSizes()
{
    // Wide enough for the widest editor beside a vertical scroll bar, so no dock scrolls sideways; the
    // left area's height is shared in proportion to what each dock needs.
    const auto contentWidth = [](QDockWidget* dock) {
        // The cast is unchecked and holds only for docks that scrollDockContents() has wrapped. A
        // content 300 wide beside a scroll bar of 17 gives 300 + 17 + 4 = 321.
        auto* scroll = static_cast<QScrollArea*>(dock->widget());
        return scroll->widget()->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width()
            + 4;
    };
    // Both docks share one column, so the wider need decides for both: 321 and 290 give 321 twice.
    const int left = std::max(contentWidth(ui->dockProjector), contentWidth(ui->dockMapping));
    resizeDocks({ ui->dockProjector, ui->dockMapping }, { left, left }, Qt::Horizontal);
    const auto contentHeight = [](QDockWidget* dock) {
        return static_cast<QScrollArea*>(dock->widget())->widget()->minimumSizeHint().height();
    };
    // The heights act as weights: needs of 800 and 400 in an area 600 high come to about 400 and
    // 200, as far as the docks' minimum sizes allow.
    resizeDocks({ ui->dockProjector, ui->dockMapping },
        { contentHeight(ui->dockProjector), contentHeight(ui->dockMapping) }, Qt::Vertical);
    resizeDocks({ ui->dockSettings }, { contentWidth(ui->dockSettings) }, Qt::Horizontal);
}

// The leading :: in the body calls the free function of the same name; unqualified, the name would
// find this member, which takes no message. The same holds for the dark skin, full screen and help
// below.
void MainwindowPlover::setBrightSkin()
{
    ::setBrightSkin(tr("The theme switch will take effect after restart of Plover."));
}

void MainwindowPlover::setDarkSkin()
{
    ::setDarkSkin(tr("The theme switch will take effect after restart of Plover."));
}

void MainwindowPlover::toggleFullScreenMode()
{
    ::toggleFullScreenMode(this);
}

void MainwindowPlover::help()
{
    ::help(QStringLiteral(PLOVER_MANUAL_URL));
}

void MainwindowPlover::about()
{
    AboutDialog();
}

void MainwindowPlover::setupPreviewMenu()
{
    QMenu* menu = ui->menuPreview;
    QToolBar* bar = ui->previewToolBar;
    // The previews still to come keep their places, shown but disabled.
    const auto entry = [&](const QString& text, const char* icon, void (MainwindowPlover::*slot)(),
                           bool onToolBar, bool ready) {
        // One action, owned by the window, serves both the menu and the tool bar, so its text,
        // icon and enabled state cannot differ between them. A null icon name gives an empty icon.
        auto* action = new QAction(icon ? QIcon(QLatin1String(icon)) : QIcon(), text, this);
        connect(action, &QAction::triggered, this, slot);
        action->setEnabled(ready);
        menu->addAction(action);
        if (onToolBar)
            bar->addAction(action);
        return action;
    };
    // Passing true splits menu and tool bar at the same place, which keeps their groups alike.
    const auto separator = [&](bool onToolBar) {
        menu->addSeparator();
        if (onToolBar)
            bar->addSeparator();
    };
    entry(tr("Preview Black"), ":/icons/black", &MainwindowPlover::previewBlack, true, true);
    entry(tr("Preview White"), ":/icons/white", &MainwindowPlover::previewWhite, true, true);
    separator(true);
    entry(tr("Preview Cutting"), ":/icons/cutting", &MainwindowPlover::previewClipping, true, true);
    entry(tr("Preview Warping"), ":/icons/warping", &MainwindowPlover::previewWarping, true, true);
    entry(tr("Preview Shading"), ":/icons/shading", &MainwindowPlover::previewGeneralShading, true, true);
    entry(tr("Preview Fadeout"), ":/icons/fadeoutCircular", &MainwindowPlover::previewFadeout, true, true);
    entry(tr("Preview Uniformity"), ":/icons/uniformity", &MainwindowPlover::previewUniformity, true, true);
    separator(true);
    entry(tr("Preview Grid"), ":/icons/grid", &MainwindowPlover::previewRectangularGrid, true, true);
    separator(true);
    entry(tr("Preview Image"), ":/icons/picture", &MainwindowPlover::showPreview, true, true);
    // Only the menu is split here: the entries that follow have no tool bar button, and a
    // separator would be left dangling at the bar's end.
    separator(false);
    entry(tr("Preview Outlines"), nullptr, &MainwindowPlover::previewOutlines, false, true);
    entry(tr("Preview Stripes"), nullptr, &MainwindowPlover::previewStripes, false, true);
    entry(tr("Preview Polar Grid"), nullptr, &MainwindowPlover::previewPolarGrid, false, true);
    entry(tr("Preview Half Polar Grid"), nullptr, &MainwindowPlover::previewHalfPolarGrid, false, true);
    entry(tr("Preview Black Level Adjustment"), nullptr, &MainwindowPlover::previewBlackLevelAdjust, false,
        true);
}

void MainwindowPlover::setupViewMenu()
{
    QMenu* view = ui->menuView;
    QAction* fullScreen = view->addAction(tr("Toggle Fullscreen Mode"));
    fullScreen->setShortcut(QKeySequence::FullScreen);
    connect(fullScreen, &QAction::triggered, this, &MainwindowPlover::toggleFullScreenMode);

    QMenu* themes = view->addMenu(tr("Themes"));
    connect(themes->addAction(tr("Set Bright Skin")), &QAction::triggered, this,
        &MainwindowPlover::setBrightSkin);
    connect(
        themes->addAction(tr("Set Dark Skin")), &QAction::triggered, this, &MainwindowPlover::setDarkSkin);

    view->addSeparator();
    connect(view->addAction(tr("Default Workspace")), &QAction::triggered, this,
        &MainwindowPlover::setWorkspaceDefault);

    view->addSeparator();
    // Qt supplies this checkable action and keeps its mark in step with the bar's visibility, so
    // no slot is needed; the docks below work the same way.
    view->addAction(ui->previewToolBar->toggleViewAction());
    view->addSeparator();
    for (QDockWidget* dock : { ui->dockProjector, ui->dockMapping, ui->dockSettings })
        view->addAction(dock->toggleViewAction());
}

void MainwindowPlover::connectFormActions()
{
    // qOverload<> picks the loadProject() without arguments; the name alone is ambiguous beside
    // the overload that takes a file.
    connect(ui->actionLoadProject, &QAction::triggered, this, qOverload<>(&MainwindowPlover::loadProject));
    connect(ui->actionSaveProject, &QAction::triggered, this, &MainwindowPlover::saveProject);
    connect(ui->actionSaveProjectAs, &QAction::triggered, this, &MainwindowPlover::saveProjectAs);
    connect(ui->actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui->actionHelp, &QAction::triggered, this, &MainwindowPlover::help);
    connect(ui->actionAbout, &QAction::triggered, this, &MainwindowPlover::about);

    // The Settings dock's buttons reach these slots too; one connection each, whoever makes it first.
    connect(
        ui->actionOpen_Image, &QAction::triggered, this, &MainwindowPlover::openImage, Qt::UniqueConnection);
    // Qt recognises a duplicate by sender, signal, receiver and slot. That works for member
    // function pointers but not for lambdas, so replacing the slot by one would lose the
    // protection and could open the chooser twice.
    connect(ui->actionOpen_DataBase, &QAction::triggered, this, &MainwindowPlover::openDatabase,
        Qt::UniqueConnection);
    connect(ui->actionClippingEditor, &QAction::triggered, this, &MainwindowPlover::showClippingEditor,
        Qt::UniqueConnection);
    connect(ui->actionDuplicate_Current_Mapping, &QAction::triggered, this,
        &MainwindowPlover::duplicateCurrentMapping, Qt::UniqueConnection);

    // The check mark follows the dock whichever way it was shown or hidden (its own close button, the
    // View menu, the default workspace), and the action shows or hides the dock.
    ui->actionProjectSettings->setChecked(!ui->dockSettings->isHidden());
    // triggered() fires on the user's choice but not on setChecked(), so the connection below,
    // which sets the mark when the dock's visibility changes, does not loop back here. Both
    // connections exist before the constructor restores the window state, so a dock brought back
    // by it updates the mark too.
    connect(ui->actionProjectSettings, &QAction::triggered, ui->dockSettings, &QWidget::setVisible);
    connect(
        ui->dockSettings, &QDockWidget::visibilityChanged, ui->actionProjectSettings, &QAction::setChecked);
}
