// The cameras panel: choosing and switching the project cameras, their live picture, settings and
// information, adding, removing and exchanging cameras, and the camera back-end of the next start.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/camera/widgets/DialogCameraHandling.h"
#include "core/camera/widgets/DlgBlendenBerechnung.h"
#include "core/camera/widgets/DlgCameraSettings.h"
#include "core/output/RemoteProjector.h"
#include "core/project/CaughtException.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/CameraInfo.h"
#include "ui/recognition/widgets/DlgRecognizeSettings.h"

#include <QCameraInfo>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>

#include <algorithm>

// Enables the camera controls and connects them to the handlers below. The selected camera is kept
// in the project as a serial number, and the handlers look the camera up from it when they need
// it. A choice in the camera box goes to the project; onSelectedCameraChanged then moves the live
// picture connection to the new camera, and liveViewUpdate draws its frames. Dialogs that need the
// camera at rest stop it first and start it again only if it was running. Adding, exchanging and
// removing change the project in memory, then save and reload it.
void MainWindowKestrel::setupCamerasPanel()
{
    for (QWidget* widget : std::initializer_list<QWidget*> { ui->tb_addCamera, ui->tb_delCamera,
             ui->tb_replaceCamera, ui->pb_cameraInfo, ui->pb_cameraParam })
        widget->setEnabled(true);
    for (QAction* action :
        { ui->actionToggleCamera, ui->action_reinitialize_cameras, ui->action_deinit_cameras })
        action->setEnabled(true);
    connect(ui->actionToggleCamera, &QAction::triggered, this, &MainWindowKestrel::connectCamera);
    connect(ui->action_reinitialize_cameras, &QAction::triggered, this,
        &MainWindowKestrel::onActionReinitCameras);
    connect(ui->action_deinit_cameras, &QAction::triggered, this, &MainWindowKestrel::onActionDeinitCameras);
    connect(ui->tb_addCamera, &QToolButton::clicked, this, &MainWindowKestrel::addCamera);
    connect(ui->tb_delCamera, &QToolButton::clicked, this, &MainWindowKestrel::removeCamera);
    connect(ui->tb_replaceCamera, &QToolButton::clicked, this, &MainWindowKestrel::replaceCamera);
}

// Needs a project. The result is null when no camera of the project has the selected serial
// number, so callers have to check it.
CalibratedCamera* MainWindowKestrel::currentProjectCamera() const
{
    return project->getCamera(project->selectedCamera.toLocal8Bit().toStdString());
}

// Tells the user itself when there is no camera, so callers just return on null without a message
// of their own.
CalibratedCamera* MainWindowKestrel::selectedCameraOrWarn()
{
    CalibratedCamera* camera = currentProjectCamera();
    if (!camera)
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral("Can't select current camera."), UserPrompt::Ok, UserPrompt::Ok, this);
    return camera;
}

void MainWindowKestrel::selectCameraBackend()
{
    const QStringList backends { QStringLiteral("Vimba"), QStringLiteral("Daheng") };
    QSettings settings;
    UserPrompt::ItemRequest request;
    request.title = tr("Camera Backend");
    request.label = tr("Type");
    request.items = backends;
    // Without a stored setting this preselects Daheng, at index 1. A stored name that is not in
    // the list gives -1 from indexOf, which max raises to 0, so Vimba is preselected.
    request.current = std::max(0,
        backends.indexOf(
            settings.value(QStringLiteral("cameraBackend"), QStringLiteral("Daheng")).toString()));
    request.editable = false;
    request.parent = this;
    const std::optional<QString> choice = UserPrompt::askItem(request);
    // A cancelled prompt leaves the stored setting untouched.
    if (!choice || choice->isEmpty())
        return;
    UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Camera Backend"),
        QStringLiteral("Backend switch will take effect after restart of application."), UserPrompt::Ok,
        UserPrompt::Ok, this);
    settings.setValue(QStringLiteral("cameraBackend"), *choice);
}

void MainWindowKestrel::on_cb_camera_currentIndexChanged(int index)
{
    // An emptied box reports index -1, which is no choice and must not overwrite the selected
    // camera.
    if (index < 0)
        return;
    project->setSelectedCamera(ui->cb_camera->itemData(index, Qt::UserRole).toString());
}

void MainWindowKestrel::onSelectedCameraChanged(CalibratedCamera* previous)
{
    // Without this the previous camera would go on drawing its frames into the same scene as the
    // new one.
    if (previous)
        disconnect(previous, &Camera2::imageAvailable, this, &MainWindowKestrel::liveViewUpdate);
    CalibratedCamera* camera = currentProjectCamera();
    if (!camera)
        return;
    // Unique: the load connects the camera it selects as well.
    connect(camera, &Camera2::imageAvailable, this, &MainWindowKestrel::liveViewUpdate,
        Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    // Setting the row would otherwise run on_cb_camera_currentIndexChanged and select the camera a
    // second time. If the serial number is not in the box, its row stays as it was.
    const QSignalBlocker block(ui->cb_camera);
    const int row = ui->cb_camera->findData(
        camera->serialNumber, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0)
        ui->cb_camera->setCurrentIndex(row);
}

void MainWindowKestrel::liveViewUpdate(const QImage& image)
{
    // Each frame replaces the whole scene, so pictures do not pile up. Clearing comes before the
    // camera check, so a queued frame that arrives when no camera is selected leaves an empty view
    // rather than an old picture.
    cameraScene.clear();
    if (!currentProjectCamera())
        return;
    try {
        cameraPixmap = QPixmap::fromImage(image);
        cameraScene.addPixmap(cameraPixmap);
        // Set explicitly because the rectangle a scene works out for itself grows but never
        // shrinks: after a larger picture, a smaller one would be fitted to the old size.
        cameraScene.setSceneRect(0, 0, cameraPixmap.width(), cameraPixmap.height());
        if (ui->tb_view_fit->isChecked())
            ui->graphicsView->fitInView(cameraScene.sceneRect(), Qt::KeepAspectRatio);
        ui->graphicsView->update();
    } catch (...) {
        sorel::warnCaughtException(lcUi, QStringLiteral("Live view"));
        qCDebug(lcUi) << "pixmap error";
    }
}

// Switches the whole camera system, not just one camera. It is called by the menu action and,
// after the camera dialog, by handleCameras, so it sets the check mark itself.
void MainWindowKestrel::connectCamera(bool on)
{
    if (!on) {
        project->deActivateCameraSystem();
        ui->actionToggleCamera->setChecked(false);
        updateCaptureActions();
        return;
    }
    CalibratedCamera* camera = selectedCameraOrWarn();
    if (!camera)
        return;
    // A failed activation has said so itself.
    const bool active = project->reActivateCameraSystem();
    if (active) {
        // The camera is started and pending events are handled before the graycode configuration
        // is applied. activeConfiguration points into the camera itself, so nothing has to be
        // freed.
        camera->start();
        QCoreApplication::processEvents();
        camera->activeConfiguration = &camera->graycodeConfiguration;
        camera->applyConfiguration(camera->activeConfiguration);
    }
    // Shows the real outcome: a click has already checked the entry, and a failed activation
    // unchecks it here. The handler is connected to triggered, which setChecked does not emit, so
    // this does not call it again.
    ui->actionToggleCamera->setChecked(active);
    updateCaptureActions();
}

void MainWindowKestrel::onActionReinitCameras()
{
    if (!isProjectOpen())
        return;
    // In simulation the system is only shut down; otherwise it is activated again.
    if (project->SIMUL)
        project->deActivateCameraSystem();
    else
        project->reActivateCameraSystem();
}

// Stops the cameras one by one, handling events after each. Unlike switching off in connectCamera,
// it does not call the project's deActivateCameraSystem.
void MainWindowKestrel::onActionDeinitCameras()
{
    // Over a copy: the event loop runs in between.
    const std::vector<CalibratedCamera*> cameras = project->cameras;
    for (CalibratedCamera* camera : cameras) {
        camera->stop();
        QCoreApplication::processEvents();
    }
}

void MainWindowKestrel::on_pb_cameraParam_clicked()
{
    CalibratedCamera* camera = selectedCameraOrWarn();
    if (!camera)
        return;
    if (project->SIMUL) {
        UserPrompt::ask(UserPrompt::Icon::Information, QString(),
            QStringLiteral("no camera connected or initlized."), UserPrompt::Ok);
        return;
    }
    // Remembered so that a camera that was not running stays stopped after the dialog.
    const QCamera::State before = camera->state();
    camera->stop();
    QCoreApplication::processEvents();
    {
        DlgCameraSettings dialog(camera, this);
        // The lens belongs to the calibration; here only the camera is adjusted.
        dialog.findChild<QGroupBox*>(QStringLiteral("groupBox_lens"))->hide();
        // The widgets are found by their object names and used directly, so these names must match
        // those in DlgCameraSettings. The same holds for the lens fields below.
        auto* lensType = dialog.findChild<QComboBox*>(QStringLiteral("cb_lenstype"));
        lensType->setCurrentIndex(0);
        lensType->setEnabled(false);
        for (const char* name : { "sb_fov", "sb_radius", "sb_centerX", "sb_centerY" })
            dialog.findChild<QWidget*>(QLatin1String(name))->setEnabled(false);
        // The dialog runs with the graycode configuration active, and the same configuration is
        // applied again after a restart.
        camera->activeConfiguration = &camera->graycodeConfiguration;
        camera->applyConfiguration(camera->activeConfiguration);
        dialog.exec();
    }
    if (before == QCamera::ActiveState) {
        camera->start();
        camera->activeConfiguration = &camera->graycodeConfiguration;
        camera->applyConfiguration(camera->activeConfiguration);
    }
}

void MainWindowKestrel::on_pb_cameraInfo_clicked()
{
    CalibratedCamera* camera = selectedCameraOrWarn();
    if (!camera)
        return;
    // The focal length gets a line of its own only when the calibration and the camera database
    // yield one.
    const CameraInfo info = readCameraInfo(camera->calibration.get(), *project->cameraDatabase);
    QString text = QStringLiteral("Type:   %1").arg(info.type);
    if (info.hasFocalLength)
        text += QStringLiteral("\n") + QStringLiteral("Focal length:   %1").arg(info.focalLength);
    UserPrompt::ask(
        UserPrompt::Icon::Information, tr("Camera Info"), text, UserPrompt::Ok, UserPrompt::Ok, this);
}

void MainWindowKestrel::editRecognition()
{
    if (!selectedCameraOrWarn())
        return;
    // The dialog works on the capture of one projector, so at least one must be selected; of
    // several, the first is taken.
    if (getSelectedRowNumbers(ui->lv_projector).isEmpty()) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Camera Settings"),
            QStringLiteral("Please select a projector."), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    CalibratedCamera* camera = currentProjectCamera();
    // The row in the list serves as index into the project's projectors, and the num found there
    // leads to the capture object. A row beyond the end gives null, and the method returns
    // quietly.
    const int record = getSelectedRowNumbers(ui->lv_projector).front();
    Cprojector_base* capture = size_t(record) < project->projectors.size()
        ? project->getBaseProjector(project->projectors[size_t(record)].num)
        : nullptr;
    if (!capture)
        return;
    // Puts the outputs at rest before the dialog opens. Empty channels and channels without a
    // projector are skipped, and the outputs are not switched back on afterwards.
    for (const auto& channel : project->channels) {
        const std::shared_ptr<RemoteProjector> output = channel ? channel->getRemoteProjector() : nullptr;
        if (!output)
            continue;
        output->deactivateProjector();
        output->switchMode(0);
        output->setAlpha(false);
        output->setBeta(false);
        output->clear(0, 0, 0);
    }
    const QCamera::State before = camera->state();
    camera->stop();
    {
        DlgRecognizeSettings dialog(
            capture, !project->SIMUL, project->tarvikMode, this, unsigned(project->CalibrationMode));
        dialog.setWindowTitle(tr("Recognition Parameters Projector %1").arg(capture->projectorNumber));
        dialog.exec();
    }
    // Only a camera that was running is started again; no configuration is applied here, unlike
    // after the camera settings.
    if (before == QCamera::ActiveState)
        camera->start();
}

void MainWindowKestrel::reloadAfterCameraChange()
{
    // Only a saved project is loaded again: after a failed save the change lives only in memory.
    if (saveProjectFile())
        loadProject(project->projectFileName);
}

// Shared by adding (mode 0) and exchanging (mode 1). The camera system is shut down first, because
// the dialog changes the very cameras it runs on.
void MainWindowKestrel::handleCameras(int mode)
{
    project->deActivateCameraSystem();
    ui->actionToggleCamera->setChecked(false);
    updateCaptureActions();
    bool accepted = false;
    {
        // The dialog changes the project's cameras itself; it is gone before the project is reloaded.
        DialogCameraHandling dialog(this, mode);
        dialog.projectCameraDb = project->cameraDatabase;
        dialog.project = project;
        // The global database is optional: without one the dialog opens with the project's cameras
        // only.
        const QString global = findGlobalCameraDatabase(QDir::currentPath());
        if (!global.isEmpty())
            dialog.setGlobalCameraDataBase(global);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (accepted)
        reloadAfterCameraChange();
    // Runs after Cancel as well, since the system was shut down above. It looks the selected
    // camera up afresh, so no pointer is carried over the reload.
    connectCamera(true);
}

void MainWindowKestrel::addCamera()
{
    handleCameras(0);
}

void MainWindowKestrel::replaceCamera()
{
    // Cancel is the default button, so a hasty Enter does not remove captured data.
    if (UserPrompt::ask(UserPrompt::Icon::Warning, tr("Exchange Cameras"),
            tr("This will permanently remove data captured or associated with current camera from project."),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel, this)
        != UserPrompt::Ok)
        return;
    handleCameras(1);
}

void MainWindowKestrel::removeCamera()
{
    // With two cameras one may go, which leaves the required one; with a single camera the method
    // stops here.
    if (project->cameras.size() < 2) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Remove Camera"),
            tr("A project must contain at least one camera."), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    if (ui->cb_camera->currentIndex() < 0) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Remove Camera"),
            tr("A project camera must be selected."), UserPrompt::Ok, UserPrompt::Ok, this);
        return;
    }
    if (UserPrompt::ask(UserPrompt::Icon::Warning, tr("Remove Camera"),
            tr("This will permanently remove the current camera and assosiated camera positions from current "
               "project."),
            UserPrompt::Ok | UserPrompt::Cancel, UserPrompt::Cancel, this)
        != UserPrompt::Ok)
        return;
    const QString serial = ui->cb_camera->currentData(Qt::UserRole).toString();
    // The lens serial number has to be read before the removal, while the camera can still be
    // found. If the lookup fails, an empty one is passed.
    const CalibratedCamera* camera = project->getCamera(serial.toLocal8Bit().toStdString());
    project->removeCamera(serial, camera ? camera->lensSerial : QString());
    reloadAfterCameraChange();
}

void MainWindowKestrel::actionCameralist()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("Cameralist"));
    dialog.setWindowTitle(tr("Cameralist"));
    // Corners inclusive, as the list has always been laid out.
    const auto label = [&dialog](const QString& text, int left, int top, int right, int bottom) {
        (new QLabel(text, &dialog))->setGeometry(QRect(QPoint(left, top), QPoint(right, bottom)));
    };
    label(QStringLiteral("Name"), 10, 10, 79, 27);
    label(QStringLiteral("Serial"), 90, 10, 169, 27);
    // Lists the devices Qt finds on this computer, whether or not they belong to the project.
    const QList<QCameraInfo> cameras = QCameraInfo::availableCameras();
    for (int i = 0; i < cameras.size(); ++i) {
        // Rows are 22 pixels apart and 18 high: the first covers 40 to 57, the second 62 to 79,
        // which leaves a gap of 4. The labels belong to the dialog and are deleted with it.
        label(cameras[i].description(), 10, 40 + 22 * i, 79, 57 + 22 * i);
        label(cameras[i].deviceName(), 90, 40 + 22 * i, 169, 57 + 22 * i);
    }
    if (cameras.isEmpty())
        label(QStringLiteral("no Cameras"), 10, 40, 99, 57);
    dialog.exec();
}

void MainWindowKestrel::findOptimizeCameraParameter()
{
    CalibratedCamera* camera = selectedCameraOrWarn();
    if (!camera)
        return;
    // Hands over the calibration of the selected camera rather than the camera itself.
    DlgBlendenBerechnung dialog(camera->calibration, this);
    dialog.exec();
}
