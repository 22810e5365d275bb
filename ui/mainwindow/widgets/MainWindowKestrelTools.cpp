// Appearance, settings, the window's own exports, and the projector list with the panels that
// join with later tools.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/Appearance.h"
#include "ui/mainwindow/MainWindowExports.h"
#include "ui/screen/widgets/MarkerImportWidget.h"
#include "ui/wizard/widgets/ProjectSettingsWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------------------
// Appearance, language, workspace, help and settings

void MainWindowKestrel::setDarkSkin()
{
    ::setDarkSkin(QStringLiteral("The theme switch will take effect after restart of application."));
}

// The leading :: selects the free function. Without it, name lookup would stop at this method,
// which takes no argument. The other methods here that share a name with a free function need it
// too.
void MainWindowKestrel::setBrightSkin()
{
    ::setBrightSkin(QStringLiteral("The theme switch will take effect after restart of application."));
}

void MainWindowKestrel::setLanguage(QString languageCode)
{
    ::setLanguage(languageCode,
        QStringLiteral("The language switch will take effect after restart of the application."));
}

void MainWindowKestrel::toggleFullScreenMode()
{
    ::toggleFullScreenMode(this);
}

// Can be called from any arrangement: each dock is shown or hidden, docked again and moved to its
// area, whatever the user did with it before.
void MainWindowKestrel::setWorkspaceDefault()
{
    // The order of this list is the order in which the docks are added to the left column.
    for (QDockWidget* dock : { ui->dockChannels, ui->dockCameras, ui->dockScreen }) {
        dock->show();
        dock->setFloating(false);
        addDockWidget(Qt::LeftDockWidgetArea, dock);
    }
    ui->dockPositions->show();
    ui->dockPositions->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, ui->dockPositions);
    // Below the positions, where the column has room for its table; the left one has none to spare.
    ui->dockMarker->hide();
    ui->dockMarker->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, ui->dockMarker);
    // A hidden dock is still given its area, so it appears in the default place when it is opened
    // later.
    ui->dockConsole->hide();
    ui->dockConsole->setFloating(false);
    addDockWidget(Qt::RightDockWidgetArea, ui->dockConsole);
    // Adding a toolbar the window already has moves it, so these calls also restore the order
    // preview, capture, pipeline.
    ui->previewToolBar->show();
    addToolBar(Qt::TopToolBarArea, ui->previewToolBar);
    ui->captureToolBar->show();
    addToolBar(Qt::TopToolBarArea, ui->captureToolBar);
    ui->pipelineToolBar->hide();
    addToolBar(Qt::TopToolBarArea, ui->pipelineToolBar);
}

void MainWindowKestrel::help()
{
    ::help(manualAddress());
}

void MainWindowKestrel::about()
{
    AboutDialog();
}

// Edits the project through a panel that is filled before the dialog runs and written back only on
// OK. What depends on the settings is refreshed afterwards, and a Tarvik project without alignment
// data is offered a first set.
void MainWindowKestrel::on_actionProjectSettings_triggered()
{
    if (!isProjectOpen())
        return;
    // The dialog is on the stack and owns its widgets through their parents. They are freed when
    // the method ends, which is why the panel can still be read after exec().
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Project Settings"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* tabs = new QTabWidget(&dialog);
    auto* panel = new ProjectSettingsWidget(tabs);
    tabs->addTab(panel, tr("General"));
    layout->addWidget(tabs);
    auto* buttons
        = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    panel->setDevelopVisible(!releaseMode);
    panel->updateFromProject(project);
    // Noted before updateProject overwrites it. The sync socket is set up again only if the port
    // differs afterwards, so other edits leave it running.
    const int syncPort = project->OscSyncPort;
    if (dialog.exec() != QDialog::Accepted)
        return;
    panel->updateProject(project);
    if (project->OscSyncPort != syncPort)
        initSyncSocket();
    updatePositionListView();
    updatePositionSettingsView();
    updateStatusBar();

    std::vector<unsigned long> codes;
    std::vector<amath::Avec3<double>> points;
    std::vector<double> errors;
    // Only codes is examined: an empty list means there is no alignment data yet, while any entry
    // ends the method without a question.
    project->database->getTarvikCoords(0, codes, points, errors, false);
    if (!codes.empty() || !project->isTarvikProject())
        return;
    if (UserPrompt::ask(UserPrompt::Icon::Question, tr("Project Settings"),
            tr("Project Contains no alignment data. Should initial alignment data be created?"),
            UserPrompt::Yes | UserPrompt::No, UserPrompt::Yes, this)
        != UserPrompt::Yes)
        return;
    // By projector number: the records' order is not the numbering.
    for (const ProjectorData& projector : project->projectors) {
        // Stores the projector's coordinates as its alignment data under the same number. If the
        // first record has num 3, its points are read for 3 and written for 3, not for index 0.
        std::vector<std::string> names;
        project->database->getCoords(projector.num, codes, points, errors, names, false);
        project->database->setTarvikCoords(projector.num, codes, points, errors, 1);
    }
}

// Toggles the mode. The warning appears only on the way in and offers only OK, so the switch
// follows in either case.
void MainWindowKestrel::enterServiceMode()
{
    if (!serviceMode)
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Service Mode"),
            QStringLiteral("Additional settings are available, that potentially break your current tarvik "
                           "setup.\nPlease create a project backup before proceeding."),
            UserPrompt::Ok);
    // Must change before applyServiceMode, which reads the member to decide what to show.
    serviceMode = !serviceMode;
    applyServiceMode();
}

// Brings the controls in line with serviceMode and works in both directions, so it can be repeated
// without harm. Actions and buttons disappear outside service mode, while the position fields and
// the pipeline tab stay visible but disabled.
void MainWindowKestrel::applyServiceMode()
{
    // A menu is hidden through its menuAction(); calling setVisible on the QMenu itself would act
    // on the popup, not on its entry in the menu bar.
    for (QAction* action : { ui->actionBuild_Tarvik_Project, ui->actionProjectSettings,
             ui->actionImportCameraDatabase, ui->menuTools->menuAction() })
        action->setVisible(serviceMode);
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->tb_addCamera, ui->tb_delCamera,
             ui->tb_replaceCamera, ui->tb_addCameraPosition, ui->tb_delCameraPosition })
        widget->setVisible(serviceMode);
    ui->cb_positionCamera->setEnabled(serviceMode);
    ui->cb_positionPrjActive->setEnabled(serviceMode);
    ui->tab_pipeline->setEnabled(serviceMode);
}

// ---------------------------------------------------------------------------------------------------------
// The window's own exports

void MainWindowKestrel::exportProjectorMesh()
{
    if (!isProjectOpen())
        return;
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Save,
        QStringLiteral("Save Geometry as"), chooserStartFolder(), QStringLiteral("WaveFront Object (*.obj)"));
    if (file.isEmpty())
        return;
    // List rows are translated to projector numbers, because the two need not agree: row 0 may
    // hold projector 3. With nothing selected the writer receives an empty list.
    std::vector<int> numbers;
    for (int row : getSelectedRowNumbers(ui->lv_projector))
        if (row >= 0 && size_t(row) < project->projectors.size())
            numbers.push_back(project->projectors[size_t(row)].num);
    QString error;
    if (!writeProjectorMeshObj(file, *project, numbers, &error))
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            tr("The projector meshes could not be written:\n%1").arg(error), UserPrompt::Ok);
}

// Asks for the target starting in the project's picture folder. An empty name means the chooser
// was cancelled, and nothing is written.
void MainWindowKestrel::exportCameraCalibrator()
{
    if (!isProjectOpen())
        return;
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Save, QStringLiteral("Save as"),
        project->getPath().pict, QStringLiteral("CameraCalibrator project (*.xml)"));
    if (file.isEmpty())
        return;
    QString error;
    if (!writeCameraCalibratorProject(file, *project, &error))
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            tr("The calibrator project could not be written:\n%1").arg(error), UserPrompt::Ok);
}

void MainWindowKestrel::exportReferencePoints()
{
    if (!isProjectOpen())
        return;
    const QString file = UserPrompt::chooseFile(UserPrompt::FileMode::Save, QStringLiteral("Save as"),
        project->projectFolder, QStringLiteral("Text Files (*.txt);;CSV Files (*.csv);;All Files (*.*)"));
    if (file.isEmpty())
        return;
    // Writes the list as it stands in the marker panel rather than reading the database. The
    // filter picked in the chooser is not passed on; the exporter gets only the file name and the
    // points.
    if (!MarkerImportWidget::exportPasspointsTXT(file, ui->markerSettings->controlPoints))
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            tr("The reference points could not be written to %1.").arg(file), UserPrompt::Ok);
}

// Needs no open project, because the target lies in the current directory and not in a project
// folder.
void MainWindowKestrel::on_actionImportCameraDatabase_triggered()
{
    const QString source
        = UserPrompt::chooseFile(UserPrompt::FileMode::Open, QStringLiteral("Load Camera Database"),
            chooserStartFolder(), QStringLiteral("Database File (*.dbz)"));
    if (source.isEmpty())
        return;
    // The name is fixed, so there is one imported database per working directory and a further
    // import replaces it.
    const QString target = QDir::current().absoluteFilePath(QStringLiteral("camera_0.dbz"));
    // The question comes up only if the target exists, since && stops at a false left side. Cancel
    // is the default button, so a hasty Enter keeps the previous import.
    if (QFileInfo::exists(target)
        && UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Import Camera Database"),
               QStringLiteral("Override previous import?"), UserPrompt::Ok | UserPrompt::Cancel,
               UserPrompt::Cancel)
            != UserPrompt::Ok)
        return;
    QString error;
    if (!importCameraDatabase(source, target, &error))
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Import Camera Database"),
            tr("The camera database was not imported:\n%1").arg(error), UserPrompt::Ok);
}

// Plans the entries first and then packs them with a progress dialog that can stop the work. An
// abort ends quietly, a failure is reported.
void MainWindowKestrel::exportCollectZip()
{
    if (!isProjectOpen()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Collect Support File"),
            QStringLiteral("Please open a project first."), UserPrompt::Ok);
        return;
    }
    // The chooser starts one level above the project: for a project in data/show it opens in data,
    // so the suggested place is outside the folder being collected.
    QDir parentFolder(project->projectFolder);
    parentFolder.cdUp();
    const QString file
        = UserPrompt::chooseFile(UserPrompt::FileMode::Save, QStringLiteral("Select new zip file to create"),
            parentFolder.absolutePath(), QStringLiteral("zip files (*.zip)"));
    if (file.isEmpty())
        return;
    const std::vector<ArchiveEntry> entries = planSupportArchive(*project);
    // One step per planned entry, so 12 entries give a range from 0 to 12.
    QProgressDialog progress(QStringLiteral("Collecting and compression in progress ..."),
        QStringLiteral("abort"), 0, int(entries.size()));
    // The callback runs the event loop while packing. Modality keeps the user from working in
    // other windows meanwhile, when the project could change under the writer.
    progress.setWindowModality(Qt::ApplicationModal);
    // By default the dialog holds back for a few seconds if the work looks short.
    progress.setMinimumDuration(0);
    if (!unattended)
        progress.show();
    QString error;
    bool cancelled = false;
    const bool written = writeSupportArchive(
        file, entries,
        [&](int done) {
            progress.setValue(done);
            // Packing blocks this thread, so events are handled here to let a click on abort
            // arrive before wasCanceled() is read.
            QCoreApplication::processEvents();
            cancelled = progress.wasCanceled();
            // Returning false asks the writer to stop. The flag lives outside the callback, so
            // that afterwards an abort can be told from an error.
            return !cancelled;
        },
        &error);
    progress.close();
    if (!written && !cancelled)
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Collect Support File"),
            tr("The support file could not be written:\n%1").arg(error), UserPrompt::Ok);
}

// ---------------------------------------------------------------------------------------------------------
// Projector list, selection and status bar

void MainWindowKestrel::updateProjectorListView()
{
    // Rebuilt to hold one flag per entry of project->projectors, in the same order as the list
    // rows. Other code here indexes it by row, so the two must stay equally long.
    selectedProjectors.clear();
    QStringList lines;
    for (const ProjectorData& data : project->projectors) {
        // A projector P1 at host, port 80, with 1920 by 1080 pixels reads "P1 (host:80,
        // 1920x1080)". Name and address are taken as text in the system's local encoding.
        lines << QStringLiteral("%1 (%2:%3, %4x%5)")
                     .arg(QString::fromLocal8Bit(data.name.c_str()), QString::fromLocal8Bit(data.ip.c_str()))
                     .arg(data.port)
                     .arg(data.res_x)
                     .arg(data.res_y);
        selectedProjectors.push_back(false);
    }
    // Has to be read before setStringList, which resets the model and with it the selection.
    const QList<int> remembered = getSelectedRowNumbers(ui->lv_projector);
    projectorListModel->setStringList(lines);
    QItemSelectionModel* selection = ui->lv_projector->selectionModel();
    // Restoring the selection must not run lv_projector_selectionChanged for each row, so the
    // signals are blocked and the flags are set by hand in the loop.
    const QSignalBlocker block(selection);
    selection->clearSelection();
    const int kept = std::min(remembered.size(), lines.size());
    for (int i = 0; i < kept; ++i) {
        const int row = remembered[i];
        // The list may have become shorter: remembered row 4 is dropped when three lines are left.
        if (row < 0 || row >= lines.size())
            continue;
        selection->select(projectorListModel->index(row), QItemSelectionModel::Select);
        selectedProjectors[size_t(row)] = true;
    }
}

// Clears all flags before setting those of the selected rows, so deselected projectors do not
// linger. The settings panel follows at once, the 3D view through the timer.
void MainWindowKestrel::lv_projector_selectionChanged()
{
    std::fill(selectedProjectors.begin(), selectedProjectors.end(), false);
    for (int row : getSelectedRowNumbers(ui->lv_projector))
        if (row >= 0 && size_t(row) < selectedProjectors.size())
            selectedProjectors[size_t(row)] = true;
    updateProjectorSettingsView();
    if (isProjectOpen())
        view3dTimer->start();
}

void MainWindowKestrel::updateStatusBar()
{
    // Tested first because isTarvikProject() needs a project to ask.
    if (!isProjectOpen())
        modeLabel->setText(tr("Mode: "));
    else if (project->isTarvikProject())
        modeLabel->setText(tr("Mode: Tarvik"));
    else
        modeLabel->setText(tr("Mode: Normal"));
}

// Without a capture worker the actions keep their state. Otherwise both need a current camera that
// is not a simulation; a null camera disables them.
void MainWindowKestrel::updateCaptureActions()
{
    if (!captureWorker)
        return;
    CalibratedCamera* camera = currentProjectCamera();
    const bool usable = camera && !camera->simulation;
    ui->actionTake->setEnabled(usable);
    ui->actionTakeAndProcess->setEnabled(usable);
}

// ---------------------------------------------------------------------------------------------------------
// The 3D rebuild is deferred to one run of the timer per burst of requests.

void MainWindowKestrel::deferredUpdate3dView()
{
    // Starting a running QTimer begins its interval anew. Three requests in quick succession
    // therefore put the rebuild one interval after the third, and callers may ask as often as they
    // like.
    if (isProjectOpen())
        view3dTimer->start();
}
