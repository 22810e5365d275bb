#include "MainwindowPlover.h"

#include "apps/plover/widgets/ui_MainwindowPlover.h"
#include "core/database/DbSqlite3.h"
#include "core/output/ProjectorPreview.h"
#include "exporters/ExporterFactory.h"
#include "ui/channel/OrvantaPalettes.h"
#include "ui/channel/RecentFilesManager.h"
#include "ui/clipping/widgets/ClippingEditorGlobalWindow.h"
#include "ui/mainwindow/Appearance.h"

#include <QApplication>
#include <QSettings>
#include <QStyle>

MainwindowPlover::MainwindowPlover(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainwindowPlover)
    , clippingWindow(std::make_unique<ClippingEditorGlobalWindow>(nullptr, true))
{
    ui->setupUi(this);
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

    setUiEnabled(false);

    projectorPreview = new ProjectorPreview(this);
    connectProjectorPreview();

    setupViewMenu();
    setupExportMenu();

    QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("windowState")).toByteArray());

    qApp->setPalette(OrvantaPalettes::getPalette(
        OrvantaPalettes::PaletteName(settings.value(QStringLiteral("style"), 1).toInt())));

    recentFiles = new RecentFilesManager(ui->menuRecentProjects, QStringLiteral("recentFiles"), this);
    connect(recentFiles, &RecentFilesManager::loadFileTriggered, this, [this](QString file) {
        if (maybeSave())
            loadProject(file);
    });

    project.exporterFactory->mode = 1;
    project.exporterFactory->modeFilter = 1;
}

MainwindowPlover::~MainwindowPlover()
{
    delete ui;
}

bool MainwindowPlover::isProjectLoaded() const
{
    return project.database && project.database->isOpen;
}

void MainwindowPlover::connectProjectorPreview()
{
    projectorPreview->setProject(&project);
    disconnect(previewConnection);
    previewConnection = connect(&project, &SorelProjectBase::settingsChanged, projectorPreview,
        &ProjectorPreview::onProjectChanged);
}

void MainwindowPlover::updateWindowTitle()
{
    QString title = QStringLiteral("%1 %2").arg(QLatin1String(kApplicationName), QLatin1String(kApplicationVersion));
    if (isProjectLoaded())
        title += QStringLiteral(" - ") + project.projectFileName + (project.isModified() ? QStringLiteral("*") : QString());
    else
        title += QStringLiteral(" - No Project");
    setWindowTitle(title);
}

void MainwindowPlover::setUiEnabled(bool enabled)
{
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->menuExport, ui->menuExtras, ui->previewToolBar,
             centralWidget(), ui->dockProjector, ui->dockMapping, ui->dockSettings })
        widget->setEnabled(enabled);
    ui->actionSaveProject->setEnabled(enabled);
    ui->actionSaveProjectAs->setEnabled(enabled);
}

void MainwindowPlover::setWorkspaceDefault() {}

void MainwindowPlover::setBrightSkin()
{
    ::setBrightSkin(tr("The theme switch will take affect after restart of Plover."));
}

void MainwindowPlover::setDarkSkin()
{
    ::setDarkSkin(tr("The theme switch will take affect after restart of Plover."));
}

void MainwindowPlover::toggleFullScreenMode()
{
    ::toggleFullScreenMode(this);
}

void MainwindowPlover::help()
{
    ::help(manualAddress());
}

void MainwindowPlover::about()
{
    AboutDialog();
}

void MainwindowPlover::setupPreviewMenu() {}

void MainwindowPlover::setupViewMenu() {}
