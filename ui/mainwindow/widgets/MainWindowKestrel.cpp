/*
 * Runs the main window: it builds the menus, docks and panels around one project object and opens,
 * saves, replaces and closes that project. The project, the capture worker and the pipeline are
 * made and deleted together, because the worker holds the project and the pipeline holds the
 * worker. loadProject(file) fills the panels from a file; when reading fails, resetProject() puts
 * an empty set of objects in place. Later changes come back through the project's signals to
 * updateUI(), which redraws the 3D view by way of a short timer. maybeSave() has to agree before
 * an open project is replaced or the window closes.
 */
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/geometry/Mapping.h"
#include "core/output/RemoteProjector.h"
#include "core/project/Helpers.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/channel/OrvantaPalettes.h"
#include "ui/channel/RecentFilesManager.h"
#include "ui/channel/widgets/HvlChannelEditor.h"
#include "ui/clipping/widgets/ClippingEditorWindow.h"
#include "ui/mainwindow/Appearance.h"
#include "ui/mainwindow/Q_DebugStream.h"
#include "ui/screen/widgets/MarkerMoverDialog.h"
#include "ui/wizard/widgets/ProjectWizardKestrel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardItemModel>
#include <QStateMachine>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <iostream>

namespace {

// The title bar's own copies of the name and version that main() gives the application; a change
// there does not reach the title, so the two places are edited together.
const char* const kWindowTitle = "Kestrel Demo";
const char* const kWindowVersion = "6.0.1 alpha";
// The camera view's scene before any picture arrived.
const QRectF kEmptyCameraScene(0, 0, 1024, 768);

} // namespace

// Row numbers in the order the selection model lists them, not sorted. Only rows selected across
// their full width count, and a null view or one without a model gives an empty list.
QList<int> getSelectedRowNumbers(const QAbstractItemView* view)
{
    QList<int> rows;
    if (!view || !view->selectionModel())
        return rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows(0))
        rows << index.row();
    return rows;
}

// The order of the steps matters. The project objects come before the panels that reach into them,
// a view's model before the connection to its selection model, and the tool bars and docks before
// the saved layout, since restoreState() can only place what exists by then.
MainWindowKestrel::MainWindowKestrel(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindowKestrel)
{
    ui->setupUi(this);

    // Everything written to standard output from here on shows in the console dock.
    ui->te_console->setReadOnly(true);
    // The oldest lines drop out beyond 1024, so a long session cannot grow the console without
    // bound.
    ui->te_console->setMaximumBlockCount(1024);
    ui->te_console->setTextInteractionFlags(Qt::NoTextInteraction);
    console = std::make_unique<Q_DebugStream>(std::cout, ui->te_console);
    connect(console.get(), &Q_DebugStream::appendText, ui->te_console, &QPlainTextEdit::appendPlainText);
    connect(console.get(), &Q_DebugStream::insertText, ui->te_console, &QPlainTextEdit::insertPlainText);
    // The handler is static and process-wide, not tied to this window, so the destructor has to
    // take it out again.
    qInstallMessageHandler(Q_DebugStream::myMessageOutput);

#ifdef SOREL_DEVELOPMENT_MODE
    // Only this flag depends on the build. The Develop menu's code further down is compiled either
    // way and asks the flag at run time.
    releaseMode = false;
#else
    releaseMode = true;
#endif

    connect(
        ui->actionBuild_Tarvik_Project, &QAction::triggered, this, &MainWindowKestrel::buildTarvikProject);
    connect(ui->actionTransfer_Kestrel_to_Tarvik_Project, &QAction::triggered, this,
        &MainWindowKestrel::transferTarvikProject);

    ui->actionNewProject->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    ui->actionLoadProject->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ui->actionSaveProject->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    // The value without a project, as in resetProject(). loadProject() replaces it with the first
    // stored position, or with -1 when the project has none.
    currentPosition = 0;
    createProjectObjects();
    setUpMarkerMover();

    connect(ui->menuTools->addAction(tr("Change Projector Resolution...")), &QAction::triggered, this,
        &MainWindowKestrel::changeProjectorResolution);
    connect(ui->menuTools->addAction(tr("Adjust Origin...")), &QAction::triggered, this,
        &MainWindowKestrel::adjustOrigin);
    ui->menuTools->addSeparator();
    connect(ui->menuTools->addAction(tr("Export Reference Points...")), &QAction::triggered, this,
        &MainWindowKestrel::exportReferencePoints);

    // These actions are hidden, not removed: their connections stay, and updateUI() goes on
    // setting the icon of actionTarvik.
    for (QAction* hidden : { ui->actionBuild_Tarvik_Project, ui->actionConfigure_Automatic_Tarvik,
             ui->actionTarvik, ui->actionTransfer_Kestrel_to_Tarvik_Project, ui->actionImportCameraDatabase,
             ui->actionCalculate_NewPoints, ui->actionSelectedProjectorsStripes })
        hidden->setVisible(false);
    // Hiding the menu's own action takes the whole Tools menu off the menu bar, while the entries
    // added above stay connected for the moment it is shown.
    ui->menuTools->menuAction()->setVisible(false);
    ui->dockMarker->hide();
    // The element type is spelled out because the pointers belong to different widget classes,
    // from which a bare brace list could not deduce a common one.
    for (QWidget* hidden : std::initializer_list<QWidget*> { ui->tb_addCamera, ui->tb_delCamera,
             ui->tb_replaceCamera, ui->label_target, ui->label_targetHeading, ui->sb_targetHeading,
             ui->label_targetPitch, ui->sb_targetPitch, ui->pb_moveTo, ui->tb_cameraPositionUp,
             ui->tb_cameraPositionDown, ui->tb_view_options })
        hidden->hide();
    ui->pipelineToolBar->hide();
    // Tabs after the removed one move down, so an index used from here on counts without it: the
    // former tab 3 is now 2. The page itself is taken out but not deleted.
    ui->tw_positionSettings->removeTab(2);

    // The entries of the 3D view's options menu; connect3dView() connects them once the view exists.
    view3dOptionsMenu = new QMenu(QStringLiteral("3D View Options"), this);
    // Makes one checkable entry and hands it back for the member that keeps it. The check mark is
    // set before anything is connected, so no slot hears of it, and the entry stays disabled until
    // the view can answer it.
    const auto option = [this](const char* text, bool checked, bool visible) {
        QAction* action = view3dOptionsMenu->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setChecked(checked);
        action->setVisible(visible);
        action->setEnabled(false);
        return action;
    };
    // The starting check marks agree in number with the defaults of View3dSwitches, five on and
    // one off; Show Projectors has no counterpart there.
    showScreenAction = option("Show Screen", true, true);
    showMarkerAction = option("Show Reference Points", true, true);
    showGeometryAction = option("Show Geometry", true, true);
    showPointsAction = option("Show Measured Points", true, true);
    showTarvikPointsAction = option("Show Tarvik Points", true, true);
    showDensePointsAction = option("Show High Resolution Points", false, false);
    showProjectorsAction = option("Show Projectors", false, false);
    QMenu* perspective = view3dOptionsMenu->addMenu(QStringLiteral("Perspective"));
    for (const char* side : { "Back", "Front", "Left", "Right", "Top", "Bottom" })
        perspective->addAction(QString::fromLatin1(side))->setEnabled(false);
    perspective->addSeparator();
    perspective->addAction(QStringLiteral("Reset"))->setEnabled(false);
    ui->tb_view3d_options->setMenu(view3dOptionsMenu);

    ui->camTransform->setEnabled(true);

    ui->graphicsView->setScene(&cameraScene);
    cameraScene.setBackgroundBrush(QBrush(QColor(128, 128, 128), Qt::SolidPattern));
    // The rectangle is given explicitly because an empty scene would report an empty one, and
    // resizeEvent() would then have nothing to fit into the view.
    cameraScene.setSceneRect(kEmptyCameraScene);
    ui->graphicsView->update();

    QFrame* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    ui->statusBar->addPermanentWidget(separator);
    modeLabel = new QLabel(tr("Mode: "), this);
    modeLabel->setToolTip(tr("Current Kestrel Mode"));
    ui->statusBar->addPermanentWidget(modeLabel);

    QAction* fullScreen = ui->menuView->addAction(tr("Toggle Fullscreen Mode"));
    fullScreen->setShortcut(QKeySequence::FullScreen);
    connect(fullScreen, &QAction::triggered, this, &MainWindowKestrel::toggleFullScreenMode);
    QMenu* language = ui->menuView->addMenu(tr("Language"));
    // The empty code stands for the system language; the others are plain language codes handed to
    // setLanguage().
    const std::pair<QString, QString> languages[]
        = { { tr("System Language"), QString() }, { tr("English"), QStringLiteral("en") },
              { tr("German"), QStringLiteral("de") }, { tr("Chinese"), QStringLiteral("zh") } };
    for (const auto& entry : languages) {
        // A copy captured by value: the array ends with the constructor while the menu entry lives
        // on, so a captured reference would dangle.
        const QString code = entry.second;
        connect(
            language->addAction(entry.first), &QAction::triggered, this, [this, code] { setLanguage(code); });
    }
    QMenu* themes = ui->menuView->addMenu(QStringLiteral("Themes"));
    connect(themes->addAction(tr("Set Bright Skin")), &QAction::triggered, this,
        &MainWindowKestrel::setBrightSkin);
    connect(
        themes->addAction(tr("Set Dark Skin")), &QAction::triggered, this, &MainWindowKestrel::setDarkSkin);
    ui->menuView->addSeparator();
    connect(ui->menuView->addAction(tr("Default Workspace")), &QAction::triggered, this,
        &MainWindowKestrel::setWorkspaceDefault);
    ui->menuView->addSeparator();
    // Qt keeps each toggle action's check mark in step with its bar or dock, so these entries need
    // no slots of their own.
    ui->menuView->addAction(ui->previewToolBar->toggleViewAction());
    ui->menuView->addAction(ui->captureToolBar->toggleViewAction());
    // Hidden at start, but listed: its Run Pipeline is the automatic run's only entry in the window.
    ui->menuView->addAction(ui->pipelineToolBar->toggleViewAction());
    ui->menuView->addSeparator();
    for (QDockWidget* dock : { ui->dockChannels, ui->dockCameras, ui->dockScreen, ui->dockPositions,
             ui->dockConsole, ui->dockMarker })
        ui->menuView->addAction(dock->toggleViewAction());

    connect(ui->menuHelp->addAction(tr("Camera Backend...")), &QAction::triggered, this,
        &MainWindowKestrel::selectCameraBackend);
    QAction* helpAction = ui->menuHelp->addAction(tr("Help..."));
    helpAction->setShortcut(QKeySequence::HelpContents);
    connect(helpAction, &QAction::triggered, this, &MainWindowKestrel::help);
    connect(ui->menuHelp->addAction(tr("About...")), &QAction::triggered, this, &MainWindowKestrel::about);

    updateWindowTitle();
    // The project object exists already, but nothing is open in it. A successful loadProject()
    // enables the panels.
    setUiEnabled(false);

    projectorListModel = new QStringListModel(this);
    ui->lv_projector->setModel(projectorListModel);
    // Connected only after setModel(), which gives the view a new selection model. Setting another
    // model later would leave this connection on the old one.
    connect(ui->lv_projector->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &MainWindowKestrel::lv_projector_selectionChanged);
    // Resolutions change only through their own dialog here; the warp mesh size is not this program's.
    ui->channelSettings->setTabsVisible(5);
    ui->channelSettings->lockResolution();
    ui->channelSettings->hideWarpMeshSize();
    connect(ui->channelSettings, &HvlChannelEditor::editRecognitionClicked, this,
        &MainWindowKestrel::editRecognition);
    connectScreenPanel();

    // Both camera combo boxes show this one model, so filling it once serves both. Each box still
    // has its own current row and its own signals, which is why the two are blocked and set
    // separately on a load.
    cameraListModel = new QStandardItemModel(this);
    ui->cb_camera->setModel(cameraListModel);
    ui->cb_positionCamera->setModel(cameraListModel);
    setupCamerasPanel();

    ui->tw_positions->setContextMenuPolicy(Qt::CustomContextMenu);
    connectMaskPanel();
    connectTriangulation();
    ui->tb_cameraPositionUp->hide();
    ui->tb_cameraPositionDown->hide();
    setUpPositionsPanel();

    // In a release build this menu is never made, so code that looks for one of its entries later
    // has to accept finding none.
    if (!releaseMode) {
        QMenu* develop = menuBar()->addMenu(QStringLiteral("Develop"));
        connect(develop->addAction(QStringLiteral("Clear Database")), &QAction::triggered, this,
            &MainWindowKestrel::cleanDataBase);
        connect(develop->addAction(QStringLiteral("Show Camera List")), &QAction::triggered, this,
            &MainWindowKestrel::actionCameralist);
        develop->addSeparator();
        connect(develop->addAction(QStringLiteral("Export Projector Mesh...")), &QAction::triggered, this,
            &MainWindowKestrel::exportProjectorMesh);
        develop->addSeparator();
        connect(develop->addAction(QStringLiteral("Clear Tarvik for selected Projector")),
            &QAction::triggered, this, &MainWindowKestrel::clearTarvikInDatabase);
        develop->addSeparator();
        connect(develop->addAction(QStringLiteral("Find Optimize Camera Parameter...")), &QAction::triggered,
            this, &MainWindowKestrel::findOptimizeCameraParameter);
        develop->addSeparator();
        develop->addAction(tr("Virtual Laser"))->setEnabled(false);
        develop->addAction(QStringLiteral("Guess Camera Positions..."))->setEnabled(false);
        develop->addAction(QStringLiteral("Adjust Origin 3Points Arbitrary..."))->setEnabled(false);
        develop->addAction(QStringLiteral("Test Tracking..."))->setEnabled(false);
        develop->addSeparator();
        QAction* customPosition = develop->addAction(QStringLiteral("Add Custom Position..."));
        connect(customPosition, &QAction::triggered, this, &MainWindowKestrel::addCustomPosition);
        connect(
            develop->addAction(tr("Test PCL...")), &QAction::triggered, this, &MainWindowKestrel::testPCL);
        connect(develop->addAction(QStringLiteral("Export for CameraCalibrator...")), &QAction::triggered,
            this, &MainWindowKestrel::exportCameraCalibrator);
    } else {
        ui->actionConfigure_Global_Dot_Masks->setVisible(false);
        ui->actionCalculate_NewPoints->setVisible(false);
    }
    // After the Develop menu, whose entries it reaches.
    connectGeometryTools();
    // The Reference Points dock, also after the Develop menu.
    connectMarkerPanel();
    ui->actionSelectedProjectorsStripes->setVisible(false);

    // Made without a parent, and setMenu() does not take ownership, so the destructor deletes it.
    codeMarkerMenu = new QMenu();
    codeMarkerMenu->addAction(ui->actionCodeMarker_2);
    codeMarkerMenu->addAction(ui->actionCodePointCross);
    codeMarkerMenu->addAction(ui->actionCodePoint);
    codeMarkerButton = new CustomToolButton(this);
    codeMarkerButton->setPopupMode(QToolButton::MenuButtonPopup);
    // The entry picked from the menu becomes the button's default, so the next plain click repeats
    // the last choice.
    connect(codeMarkerButton, &QToolButton::triggered, codeMarkerButton, &QToolButton::setDefaultAction);
    codeMarkerButton->setMenu(codeMarkerMenu);
    codeMarkerButton->setDefaultAction(ui->actionCodeMarker_2);
    ui->previewToolBar->addWidget(codeMarkerButton);

    const QSettings settings;
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    // The version 0 must match the one closeEvent() saves with, otherwise restoreState() refuses
    // the layout. On a first start the stored arrays are empty, both restores do nothing and the
    // form's own layout stays.
    restoreState(settings.value(QStringLiteral("windowState")).toByteArray(), 0);
    QApplication::setPalette(OrvantaPalettes::getPalette(
        OrvantaPalettes::PaletteName(settings.value(QStringLiteral("style"), 1).toInt())));
    // After the restore: the pipeline tool bar never shows at start, whatever the saved state says.
    ui->pipelineToolBar->close();

    // Collects bursts of changes into one redraw, since starting a running timer begins its 100 ms
    // anew. Requests at 0, 60 and 120 ms lead to a single update3dView() at about 220 ms.
    view3dTimer = new QTimer(this);
    view3dTimer->setSingleShot(true);
    view3dTimer->setInterval(100);
    connect(view3dTimer, &QTimer::timeout, this, &MainWindowKestrel::update3dView);
    connect3dView();

    recentFilesManager = new RecentFilesManager(ui->menuRecentProjects, QStringLiteral("recentFiles"), this);
    // loadProject(file) replaces the open project without asking, so the question about unsaved
    // changes has to be put here first.
    connect(recentFilesManager, &RecentFilesManager::loadFileTriggered, this, [this](const QString& file) {
        if (maybeSave())
            loadProject(file);
    });

    // Connected once for the window's life, whichever project is open; the slot itself drops what
    // arrives while none is.
    connect(&displaySync.listener(), &QCommandSocketListener::oscCmdReceived, this,
        &MainWindowKestrel::OnOscCmdReceived);
}

// Takes things down from the outside in: message handler and console first, then the dialogs and
// editors that work on the project, and the project objects near the end. Deleting the project
// earlier would leave those editors with pointers into it.
MainWindowKestrel::~MainWindowKestrel()
{
    // A null handler brings back Qt's default one, so messages issued during the teardown no
    // longer go through Q_DebugStream, whose object is about to be deleted.
    qInstallMessageHandler(nullptr);
    // Standard output goes back to its own buffer before the console it feeds is gone.
    console.reset();
    if (progressDialog) {
        delete progressDialog;
        progressDialog = nullptr;
    }
    // The project deletes its cameras; the window only forgets which one was selected.
    project->selectedCamera.clear();
    closeWorldDialogs();
    clippingEditor.reset();
    // The mover's models share the channels' outputs; they go before the project.
    markerMover.reset();
    deleteProjectObjects();
    delete codeMarkerMenu;
}

// Deletes in the reverse order of creation, users before what they use. The nulls let
// isProjectOpen() answer false, but methods such as updateUI() and letCameraSettle() use the
// project unchecked, so createProjectObjects() has to follow at once unless the window itself is
// going.
void MainWindowKestrel::deleteProjectObjects()
{
    delete pipeline;
    pipeline = nullptr;
    delete captureWorker;
    captureWorker = nullptr;
    delete project;
    project = nullptr;
}

// Makes the three objects and hands the new project to whoever keeps a pointer to it. A panel that
// starts keeping one has to be added here, or after resetProject() it would still point at the
// deleted project.
void MainWindowKestrel::createProjectObjects()
{
    project = new SorelProjectKestrel();
    connectProject();
    captureWorker = new CSorelKestrelImpl(project, this);
    captureWorker->commandKind = CSorelKestrelImpl::Cancel;
    pipeline = new Pipeline(captureWorker);
    // The window remembers the unattended choice so that a pipeline made later, as after a failed
    // load, gets it too.
    pipeline->setInteractive(!unattended);
    connect(captureWorker, &CSorelKestrelImpl::runFinishedWithError, pipeline, &Pipeline::failure);
    // The lambda holds the window, not the project, and looks the project up on each call, so it
    // stays valid when the project is replaced.
    displaySync.setSenderHosts([this] { return project->syncSenderHosts(); });
    ui->channelSettings->setProject(project);
    // The reference-point panel generates markers on this project's screens.
    ui->markerSettings->project = project;
}

// These connections belong to the project object and vanish when it is deleted, so each new
// project needs them made again.
void MainWindowKestrel::connectProject()
{
    connect(project, &SorelProjectBase::settingsChanged, this, &MainWindowKestrel::updateUI);
    connect(project, &SorelProjectBase::modifiedStateChanged, this, &MainWindowKestrel::updateWindowTitle);
    connect(project, &SorelProjectKestrel::selectedCameraChanged, this,
        &MainWindowKestrel::onSelectedCameraChanged);
}

// The choice goes to three places: the flag for pipelines still to be made, the prompts of the
// whole program, and the present pipeline, whose switch has the opposite sense. main() calls this
// before loading, so that a box raised by the load takes its default too.
void MainWindowKestrel::setUnattended(bool value)
{
    unattended = value;
    UserPrompt::setUnattended(value);
    pipeline->setInteractive(!value);
}

// A project object exists for nearly the whole life of the window, so its presence proves nothing;
// open means that its database is open.
bool MainWindowKestrel::isProjectOpen() const
{
    return project && project->database && project->database->isOpen;
}

// Blocks the calling thread for the full time without processing events, so the window stands
// still meanwhile. In simulation there is no camera to wait for and it returns at once.
void MainWindowKestrel::letCameraSettle(int milliseconds) const
{
    if (!project->SIMUL)
        _sleep(milliseconds);
}

// ---------------------------------------------------------------------------------------------------------
// Project life cycle

bool MainWindowKestrel::loadProject(QString file)
{
    // A missing file is turned down before anything is touched, so the project in hand stays open.
    // A file that exists but cannot be read ends in resetProject() below. Both leave their reason
    // in loadFailure.
    if (!QFileInfo(file).isFile()) {
        loadFailure = tr("There is no project file %1.").arg(file);
        return false;
    }
    closeWorldDialogs();
    // Stays disabled until the end of the load, because the processEvents() calls below let clicks
    // through while the project is only partly set up.
    setUiEnabled(false);
    project->setSelectedCamera(QString());
    project->selectedCamera.clear();
    // Every way of opening a project comes here, so each opens both forms the program writes.
    if (!project->loadAllowingPlainXml(file)) {
        // The reason is fetched first, since resetProject() deletes the project that holds it.
        loadFailure = project->loadFailure();
        resetProject();
        return false;
    }
    loadFailure.clear();
    // Stored results count as current after a load, so maybeSave() does not ask on their account
    // until something makes them stale.
    project->resultsUpToDate = true;
    recentFilesManager->addRecentFile(file);
    if (!project->cameras.empty())
        project->setSelectedCamera(project->cameras.front()->serialNumber);

    const std::vector<int> positions = project->database->getPositions(project->tarvikMode);
    if (positions.empty()) {
        currentPosition = -1;
    } else {
        // The first stored position becomes the current one. A Tarvik project runs in a subfolder,
        // so C:/dome turns into C:/dome/tarvik, and the four command fields are filled for that
        // folder and position.
        currentPosition = positions.front();
        const QString runFolder = project->isTarvikProject()
            ? QDir(project->projectFolder).filePath(QStringLiteral("tarvik"))
            : project->projectFolder;
        ui->le_pipelineOnEntry->setText(Pipeline::getOnEntryCommand(runFolder, currentPosition));
        ui->le_pipelineOnExit->setText(Pipeline::getOnExitCommand(runFolder, currentPosition));
        ui->le_pipelineOnEntryPosFinder->setText(
            Pipeline::getOnEntryPosFinderCommand(runFolder, currentPosition));
        ui->le_pipelineOnExitPosFinder->setText(
            Pipeline::getOnExitPosFinderCommand(runFolder, currentPosition));
    }

    updateProjectorListView();
    // One flag per projector, by index, with the first one selected. A project without projectors
    // leaves the list empty, and then there is no element 0 to set.
    selectedProjectors.assign(project->projectors.size(), false);
    if (!selectedProjectors.empty())
        selectedProjectors[0] = true;

    {
        // Clearing and refilling the shared model moves each box's current row. Unblocked, their
        // slots would run against a half-filled list.
        const QSignalBlocker blockCamera(ui->cb_camera);
        const QSignalBlocker blockPositionCamera(ui->cb_positionCamera);
        cameraListModel->clear();
        for (CalibratedCamera* camera : project->cameras) {
            auto* item = new QStandardItem(
                QStringLiteral("S/N: %1 (%2)").arg(camera->serialNumber, camera->modelName));
            // The serial number travels with the row as data, so the camera can be found without
            // taking the displayed text apart.
            item->setData(camera->serialNumber, Qt::UserRole);
            cameraListModel->appendRow(item);
            qDebug() << "cam:" << camera->modelName << camera->serialNumber;
        }
        // Rows follow project->cameras, so row 0 is the camera selected above; -1 shows nothing
        // when there are no cameras.
        ui->cb_camera->setCurrentIndex(cameraListModel->rowCount() > 0 ? 0 : -1);
        ui->cb_positionCamera->setCurrentIndex(cameraListModel->rowCount() > 0 ? 0 : -1);
    }

    updatePositionListView();
    // The handle tests true while the connection stands, so a second load does not make the slot
    // run twice per change. If the selection model it was made on is gone, it tests false and the
    // present one is connected.
    if (!positionsCurrentConnection && ui->tw_positions->selectionModel())
        positionsCurrentConnection = connect(ui->tw_positions->selectionModel(),
            &QItemSelectionModel::currentChanged, this, &MainWindowKestrel::lv_position_currentChanged);

    if (!project->SIMUL) {
        project->reActivateCameraSystem();
    } else {
        // In simulation each camera is stopped before it is unloaded and then marked as simulated,
        // with pending events let through after each step. The projectors get the same mark, so
        // that the devices agree with the project.
        for (CalibratedCamera* camera : project->cameras) {
            camera->stop();
            QCoreApplication::processEvents();
            camera->unload();
            QCoreApplication::processEvents();
            camera->simulation = true;
        }
        for (auto& entry : project->baseProjectors)
            entry.second->simulation = true;
        project->SIMUL = true;
    }

    // Only the selected camera is started and shown live; the loop ends once it is found.
    for (CalibratedCamera* camera : project->cameras) {
        if (camera->serialNumber != project->selectedCamera)
            continue;
        if (!project->SIMUL) {
            camera->start();
            QCoreApplication::processEvents();
            camera->activeConfiguration = &camera->graycodeConfiguration;
            camera->applyConfiguration(camera->activeConfiguration);
        }
        // Queued, so the picture is handled in the window's event loop even if the camera emits
        // from another thread. Unique, so a camera that is already connected does not deliver each
        // picture twice.
        connect(camera, &Camera2::imageAvailable, this, &MainWindowKestrel::liveViewUpdate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        ui->actionToggleCamera->setChecked(!project->SIMUL);
        // The camera settles before anything asks it for a picture.
        letCameraSettle(500);
        break;
    }

    updateScreenSelector();
    setUiEnabled(true);
    updateWindowTitle();
    if (isProjectOpen())
        view3dTimer->start();
    updateStatusBar();
    updateCaptureActions();
    updatePositionSettingsView();
    updateMarkerSettings();
    initSyncSocket();
    {
        // Blocked, so that showing the project's value does not pass for a choice made by the
        // user. The text has to match in full, case included; an unknown command gives -1 and
        // leaves the box without a selection.
        const QSignalBlocker block(ui->cb_pipelineCommand);
        ui->cb_pipelineCommand->setCurrentIndex(ui->cb_pipelineCommand->findText(
            project->PosInvokeAction, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    resetMarkerMover();
    return true;
}

// Asks for the file and reports a failure, while the overload with a path does the loading. False
// means that nothing was loaded, be it by a cancelled save question, a cancelled file choice or a
// failed load.
bool MainWindowKestrel::loadProject()
{
    if (!maybeSave())
        return false;
    QSettings settings;
    // Before the first choice not wherever the program was started.
    QString folder = settings.value(QStringLiteral("project/pathname"), QString()).toString();
    if (folder.isEmpty())
        folder = chooserStartFolder();
    const QString file = UserPrompt::chooseFile(
        UserPrompt::FileMode::Open, tr("Select Project"), folder, tr("Project Files (*.hvlconfig)"));
    if (file.isEmpty())
        return false;
    // Remembered before the load, so the next chooser starts in this folder even if the file turns
    // out to be unreadable.
    settings.setValue(QStringLiteral("project/pathname"), QFileInfo(file).absolutePath());
    const bool loaded = loadProject(file);
    if (!loaded) {
        std::cerr << "couldn't load project " << file.toLocal8Bit().constData() << std::endl;
        UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("A critical error has occurred!"),
            QStringLiteral("Couldn't load project.") + QLatin1Char('\n') + loadFailure, UserPrompt::Ok);
    }
    return loaded;
}

QString MainWindowKestrel::chooserStartFolder() const
{
    return isProjectOpen() ? project->projectFolder : QDir::homePath();
}

void MainWindowKestrel::newProject()
{
    // The project in hand is kept or saved before the wizard may replace it.
    if (!maybeSave())
        return;
    ProjectWizardKestrel wizard(200);
    // A failed creation keeps the wizard open, so an empty path never reaches the load.
    if (wizard.exec() != QDialog::Accepted || wizard.newProjectPath.isEmpty())
        return;
    // The load brings the reference points, the 3D view, the display sync and the marker mover along.
    if (loadProject(QDir(wizard.newProjectPath).filePath(QLatin1String(SorelProjectBase::kProjectFileName))))
        saveProjectFile();
}

// The result matters to maybeSave(), which passes it on: after a failed save, closing the window
// or opening another project is called off and the changes stay in memory.
bool MainWindowKestrel::saveProjectFile()
{
    const bool saved = project->save(project->projectFileName);
    // The marker mover's files follow every save of the project.
    exportMarkerMover();
    if (saved)
        return true;
    const QString why = project->saveFailure();
    UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Kestrel"),
        tr("The project could not be saved to %1.\nIts previous file is unchanged.")
                .arg(project->projectFileName)
            + (why.isEmpty() ? QString() : QLatin1Char('\n') + why),
        UserPrompt::Ok);
    return false;
}

void MainWindowKestrel::saveProject()
{
    if (!isProjectOpen())
        return;
    saveProjectFile();
}

// True means the caller may go on and drop the project. That holds when there is nothing to save,
// after Discard, and after a save that worked; Cancel and a failed save give false. Stale results
// raise the question even if no setting was changed.
bool MainWindowKestrel::maybeSave()
{
    if (!isProjectOpen() || (!project->isModified() && project->resultsUpToDate))
        return true;
    const UserPrompt::Button answer = UserPrompt::ask(UserPrompt::Icon::Warning, tr("Application"),
        tr("The project has been modified.\nDo you want to save your changes?"),
        UserPrompt::Save | UserPrompt::Discard | UserPrompt::Cancel, UserPrompt::Save, this);
    if (answer == UserPrompt::Cancel)
        return false;
    if (answer == UserPrompt::Discard)
        return true;
    // Stale results are computed again first, so that the file holds results matching its
    // settings. If that fails, only a warning is logged and the project is still saved.
    if (!project->resultsUpToDate) {
        QString error;
        const bool computed = project->isTarvikProject() ? captureWorker->calcTarvik(&error)
                                                         : captureWorker->generate3d(&error);
        if (!computed)
            qCWarning(lcUi).noquote() << "Results not recomputed before the save:" << error;
    }
    return saveProjectFile();
}

// Swaps the project for an empty one after a failed load. What still refers to the old project
// lets go first, then the objects are exchanged, and last the panels are brought to their state
// without a project.
void MainWindowKestrel::resetProject()
{
    currentPosition = 0;
    // The screen editor lets go of the screen before the project that owns it goes.
    ui->screenSettings->setMapping(nullptr);
    closeWorldDialogs();
    deleteProjectObjects();
    createProjectObjects();
    // The dock's points belonged to the project that went; a later export or edit starts empty.
    ui->markerSettings->assignControlPoints({});
    resetMarkerMover();
    // No panel may still show the project that went: each shows what it shows without a project.
    ui->channelSettings->setChannels({});
    updateProjectorListView();
    {
        const QSignalBlocker blockCamera(ui->cb_camera);
        const QSignalBlocker blockPositionCamera(ui->cb_positionCamera);
        cameraListModel->clear();
    }
    updatePositionListView();
    updatePositionSettingsView();
    ui->camTransform->setPose(amath::Avec3<double>(0, 0, 0), amath::Avec3<double>(0, 0, 0));
    {
        // The detached editor keeps showing what it showed last: a blank screen's values, then none.
        Mapping blank;
        ui->screenSettings->setMapping(&blank);
        ui->screenSettings->setMapping(nullptr);
        const QSignalBlocker block(ui->cb_screens);
        ui->cb_screens->clear();
    }
    // clear() deletes the scene's items, among them a shown picture. The rectangle was fixed by
    // hand and does not shrink by itself, so it is set back to the start size.
    cameraScene.clear();
    cameraPixmap = QPixmap();
    cameraScene.setSceneRect(kEmptyCameraScene);
    updateStatusBar();
    // Called directly, because the timer is started elsewhere only for an open project and the old
    // content would otherwise stay in the view.
    update3dView();
    updateWindowTitle();
}

// An open, modified project reads for example "Kestrel Demo 6.0.1 alpha -
// C:/dome/dome.hvlconfig*". The star follows isModified() alone; stale results do not show here,
// although maybeSave() asks about them.
void MainWindowKestrel::updateWindowTitle()
{
    QString title = QStringLiteral("%1 %2").arg(QLatin1String(kWindowTitle), QLatin1String(kWindowVersion));
    if (isProjectOpen())
        title += QStringLiteral(" - ") + project->projectFileName
            + (project->isModified() ? QStringLiteral("*") : QString());
    else
        title += QStringLiteral(" - No Project");
    setWindowTitle(title);
}

// Switches what makes sense only with a loaded project. The actions for creating and loading one
// are left out, as they have to work when nothing is open.
void MainWindowKestrel::setUiEnabled(bool enabled)
{
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->previewToolBar, ui->captureToolBar,
             ui->pipelineToolBar, ui->dockChannels, ui->dockPositions, ui->dockCameras, ui->dockScreen,
             ui->dockMarker, ui->menuTools, centralWidget() })
        widget->setEnabled(enabled);
    ui->actionSaveProject->setEnabled(enabled);
    ui->actionTransfer_Kestrel_to_Tarvik_Project->setEnabled(enabled);
    ui->actionProjectSettings->setEnabled(enabled);
}

// Runs whenever the project reports changed settings, so it only shows values and sets the command
// box with its signals blocked. The 3D view is left to the timer, which makes a series of changes
// cost one redraw.
void MainWindowKestrel::updateUI()
{
    {
        const QSignalBlocker block(ui->cb_pipelineCommand);
        ui->cb_pipelineCommand->setCurrentIndex(ui->cb_pipelineCommand->findText(
            project->PosInvokeAction, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // The modified cube tells the user that the results are older than the settings they came
    // from.
    const QIcon cube(
        project->resultsUpToDate ? QStringLiteral(":/icons/cube") : QStringLiteral(":/icons/cubeModified"));
    ui->actionGenerate3d->setIcon(cube);
    ui->actionTarvik->setIcon(cube);
    updateProjectorListView();
    if (isProjectOpen())
        view3dTimer->start();
}

// ---------------------------------------------------------------------------------------------------------
// Display sync

void MainWindowKestrel::initSyncSocket()
{
    // The port is a setting of the project, so each load sets the listener up again.
    displaySync.initSyncSocket(quint16(project->OscSyncPort));
}

// Turns a buffer swap message from the network into a wake signal for each projector. Messages can
// arrive at any moment, also between projects, so an open project is checked first; other commands
// are ignored.
void MainWindowKestrel::OnOscCmdReceived(KestrelCommand command)
{
    if (!isProjectOpen())
        return;
    if (command.command != "/bufferSwap")
        return;
    // The map is ordered by projector number, so they wake in that order.
    for (auto& entry : project->baseProjectors)
        if (entry.second)
            emit entry.second->wakeOnOsc();
}

// ---------------------------------------------------------------------------------------------------------
// Window events

void MainWindowKestrel::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // With the fit button checked the picture follows the window's size and keeps its proportions;
    // otherwise the chosen zoom stays.
    if (ui->tb_view_fit->isChecked())
        ui->graphicsView->fitInView(cameraScene.sceneRect(), Qt::KeepAspectRatio);
}

void MainWindowKestrel::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps the window open, after Cancel as well as after a failed save.
    // Nothing has been stored or shut down by then, so work can simply go on.
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    // The cameras are shut down only here, once it is certain that the window closes.
    project->deActivateCameraSystem();
    event->accept();
    // Another window still open would hold back lastWindowClosed, the signal main() ties to the
    // end of the program.
    QApplication::closeAllWindows();
}

QMenu* MainWindowKestrel::createPopupMenu()
{
    // Null suppresses QMainWindow's context menu, which would list the docks and tool bars by
    // itself; the View menu decides which of them are offered.
    return nullptr;
}
