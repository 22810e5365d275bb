// Capture commands, the automatic run, the Tarvik commands and the projector test patterns.
#include "MainWindowKestrel.h"
#include "ui_MainWindowKestrel.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/project/UserPrompt.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/Pipeline.h"
#include "core/workflow/SorelProjectKestrel.h"
#include "ui/mainwindow/MainWindowExports.h"
#include "ui/wizard/widgets/TarvikWizard.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStateMachine>
#include <QTimer>

namespace {

// Looks the project's selected serial number up in its camera list; the first match wins. The
// result is null when no camera carries that number, so callers test it before they start or stop
// the camera.
CalibratedCamera* selectedProjectCamera(SorelProjectKestrel* project)
{
    for (CalibratedCamera* camera : project->cameras)
        if (camera->serialNumber == project->selectedCamera)
            return camera;
    return nullptr;
}

// The capture worker takes one flag per projector number; the window's selection has one bit per
// record in list order.
std::vector<bool> numberFlags(SorelProjectKestrel* project, const std::vector<bool>& rows)
{
    // Example: rows {true, false, true} over projectors numbered 1, 4, 3 give {false, true, false,
    // true}. The list ends at the highest selected number, and it stays empty when nothing is
    // selected.
    std::vector<bool> flags;
    for (size_t i = 0; i < rows.size() && i < project->projectors.size(); ++i) {
        if (!rows[i])
            continue;
        const int number = project->projectors[i].num;
        // A negative number cannot be an index; the cast to size_t below would turn it into a huge
        // one.
        if (number < 0)
            continue;
        // The list only grows, so the numbers may come in any order and flags already set are
        // kept.
        if (flags.size() <= size_t(number))
            flags.resize(size_t(number) + 1, false);
        flags[size_t(number)] = true;
    }
    return flags;
}

// The busy dialog of a command or run. Abort only asks for the stop: the dialog stays until the
// window closes it when the work has ended.
QProgressDialog* newProgressDialog(MainWindowKestrel* window, int maximum)
{
    // A maximum of 0, as the capture commands pass it, gives a busy indicator without a
    // percentage. The automatic run passes its real step count.
    auto* dialog = new QProgressDialog(
        MainWindowKestrel::tr("Work in Progress..."), MainWindowKestrel::tr("Abort"), 0, maximum, window);
    // QProgressDialog links its own canceled() to cancel(), which would reset and hide it on
    // Abort. With that link cut, the signal still reaches onProgressCanceled.
    QObject::disconnect(dialog, SIGNAL(canceled()), dialog, SLOT(cancel()));
    dialog->setWindowModality(Qt::ApplicationModal);
    // The default would hold the dialog back for four seconds.
    dialog->setMinimumDuration(0);
    return dialog;
}

// The name the user started a capture command by: the text of its action.
QString captureCommandTitle(const Ui::MainWindowKestrel& form, quint32 kind)
{
    const QAction* action = nullptr;
    // The strips variant of a command shares the action of the plain one, so both get the same
    // title. FastTakeAndProcess has no case of its own and takes the default.
    switch (kind) {
    case CSorelKestrelImpl::TakeAndProcess:
    case CSorelKestrelImpl::TakeAndProcessStrips:
        action = form.actionTakeAndProcess;
        break;
    case CSorelKestrelImpl::TakeImages:
    case CSorelKestrelImpl::TakeImagesStrips:
        action = form.actionTake;
        break;
    case CSorelKestrelImpl::ProcessImages:
    case CSorelKestrelImpl::ProcessImagesStrips:
        action = form.actionProcess;
        break;
    default:
        return MainWindowKestrel::tr("Fast Take and Analyze");
    }
    // The ampersand marks the shortcut letter in an action's text: "&Take" becomes "Take".
    return action->text().remove(QLatin1Char('&'));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Capture commands

void MainWindowKestrel::takeAndProcess()
{
    // The kind has to be set before startImplThread runs, because that method derives the title of
    // its message boxes from it. Gray code selects the strips variant, here and in the next two
    // commands.
    captureWorker->commandKind = project->structuredLight.useGraycode
        ? CSorelKestrelImpl::TakeAndProcessStrips
        : CSorelKestrelImpl::TakeAndProcess;
    startImplThread();
}

void MainWindowKestrel::takeImages()
{
    captureWorker->commandKind = project->structuredLight.useGraycode ? CSorelKestrelImpl::TakeImagesStrips
                                                                      : CSorelKestrelImpl::TakeImages;
    startImplThread();
}

void MainWindowKestrel::processImages()
{
    captureWorker->commandKind = project->structuredLight.useGraycode ? CSorelKestrelImpl::ProcessImagesStrips
                                                                      : CSorelKestrelImpl::ProcessImages;
    startImplThread();
}

// This command has a single kind, so the Gray code setting is not consulted.
void MainWindowKestrel::fastTakeAndProcess()
{
    captureWorker->commandKind = CSorelKestrelImpl::FastTakeAndProcess;
    startImplThread();
}

// Runs the command stored in commandKind at the current position and judges the outcome as soon as
// processPosition returns. The checks that can refuse the command come before the wait cursor, the
// dialog and the disabled window, so an early return has none of these to undo. Once they are set,
// onProcessingFinished takes them back.
void MainWindowKestrel::startImplThread()
{
    if (!captureWorker || !isProjectOpen())
        return;
    if (currentPosition < 0) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
            QStringLiteral("No Position Selected.\n Please select a position to start calibration."),
            UserPrompt::Ok);
        return;
    }
    cv::Vec3d t, r, angles;
    std::string cameraId;
    // Of the values filled in here only the camera id is used; it decides which camera the command
    // works with.
    project->database->getCal(currentPosition, t, r, angles, cameraId, project->tarvikMode);
    // The id is compared with the item data, not with the text shown in the box. findData returns
    // -1 when no item matches, which is refused below like an empty id.
    const int cameraRow = ui->cb_camera->findData(
        QString::fromLocal8Bit(cameraId.c_str()), Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (cameraId.empty() || cameraRow < 0) {
        UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Error"),
            QStringLiteral("Current position has no valid camera assigned."), UserPrompt::Ok);
        return;
    }
    ui->cb_camera->setCurrentIndex(cameraRow);
    // The camera panel that follows the combo box comes later; the position's camera is selected here.
    project->setSelectedCamera(QString::fromLocal8Bit(cameraId.c_str()));

    std::vector<bool> active;
    std::vector<int> rows;
    project->database->getPosition(currentPosition, active, rows, project->tarvikMode);
    // The activity list is indexed by projector number, the selection by record.
    for (size_t i = 0; i < selectedProjectors.size() && i < project->projectors.size(); ++i) {
        if (!selectedProjectors[i])
            continue;
        const int number = project->projectors[i].num;
        // A number beyond the end of the activity list counts as inactive: projector number 3 with
        // a list of three entries is refused, as 3 >= 3. With nothing selected the loop refuses
        // nothing, and the command goes on with an empty flag list.
        if (number < 0 || size_t(number) >= active.size() || !active[size_t(number)]) {
            UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Kestrel"),
                QStringLiteral(
                    "Non Active Projectors selected.\n Select only active projectors to start calibration."),
                UserPrompt::Ok);
            return;
        }
    }

    // Taken before the work starts, because an Abort overwrites commandKind with Cancel and the
    // title could no longer be derived from it.
    const QString title = captureCommandTitle(*ui, captureWorker->commandKind);
    // An Abort of an earlier command must not make a failure of this one look like a cancellation.
    cancelRequested = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The dialog is also created in an unattended run, where it is just not shown;
    // onProcessingFinished disposes of it either way.
    progressDialog = newProgressDialog(this, 0);
    connect(progressDialog, &QProgressDialog::canceled, this, &MainWindowKestrel::onProgressCanceled);
    if (!unattended)
        progressDialog->show();
    setUiEnabled(false);
    // The command's own box names it below; the run's failure box would call it "Automatic run".
    QString failure;
    // The lambda writes to a local variable by reference, so the connection must be cut before
    // this method returns. A later error signal would otherwise write to a dead stack slot.
    const QMetaObject::Connection failed = connect(captureWorker, &CSorelKestrelImpl::runFinishedWithError,
        this, [&failure](const QString& message) { failure = message; });
    // The previous mode is put back after the command, so a pipeline that was not interactive
    // before does not become so here.
    const bool interactive = pipeline->isInteractive();
    pipeline->setInteractive(false);
    captureWorker->processPosition(currentPosition, numberFlags(project, selectedProjectors));
    pipeline->setInteractive(interactive);
    disconnect(failed);
    // Cleans up before the boxes below, so they do not open under a wait cursor and a modal
    // progress dialog. It unhooks the dialog before closing it; otherwise the close would set
    // cancelRequested and a real failure would be reported as a cancellation.
    onProcessingFinished();
    // An Abort after the last projector came too late to stop anything: the command succeeded.
    if (cancelRequested && !failure.isEmpty()) {
        qCInfo(lcUi).noquote() << QStringLiteral("%1 cancelled.").arg(title);
        UserPrompt::ask(UserPrompt::Icon::Warning, title,
            tr("%1 was cancelled.\nThe projector being captured got no new result; those finished before "
               "keep theirs.")
                .arg(title),
            UserPrompt::Ok, UserPrompt::Ok, this);
    } else if (!failure.isEmpty()) {
        // The worker's reason, if there is one, goes on its own line below the failure message.
        const QString reason = captureWorker->failureReason;
        UserPrompt::ask(UserPrompt::Icon::Critical, title,
            reason.isEmpty() ? failure : failure + QLatin1Char('\n') + reason, UserPrompt::Ok, UserPrompt::Ok,
            this);
    }
}

// Common clean-up for the capture commands and the automatic run. It takes back exactly one
// override cursor, so a caller that has set two must restore the other one itself, as
// pipelineFinished and pipelineStopped do.
void MainWindowKestrel::onProcessingFinished()
{
    CalibratedCamera* camera = selectedProjectCamera(project);
    // The camera is started whatever its state was before, unlike in onActionTarvik, which
    // restarts it only if it was live.
    if (camera && !project->SIMUL)
        camera->start();
    statusBar()->clearMessage();
    QApplication::restoreOverrideCursor();
    if (progressDialog) {
        // Closing the dialog emits canceled(), which is no Abort.
        disconnect(progressDialog, &QProgressDialog::canceled, this, &MainWindowKestrel::onProgressCanceled);
        progressDialog->close();
        // Deletion waits for the event loop, so the dialog is not destroyed while one of its own
        // handlers may still be on the stack.
        progressDialog->deleteLater();
        // The deferred check in onProgressCanceled compares with this pointer; null tells it that
        // the work has ended and the dialog must not be shown again.
        progressDialog = nullptr;
    }
    setUiEnabled(true);
    if (isProjectOpen())
        view3dTimer->start();
    updatePositionListView();
}

// Serves Abort for a capture command as well as for the automatic run, so it signals both: the
// worker through commandKind, the run through the error flag and a stop of its state machine. It
// does no clean-up itself; that follows when the work has ended.
void MainWindowKestrel::onProgressCanceled()
{
    qDebug() << "stop pipeline called";
    if (progressDialog) {
        // The dialog stays until the command or run has stopped; the run's progress no longer shows in it.
        disconnect(pipeline, nullptr, progressDialog, nullptr);
        progressDialog->setLabelText(tr("Aborting..."));
        // A second Abort would have nothing more to ask for.
        for (QPushButton* button : progressDialog->findChildren<QPushButton*>())
            button->setEnabled(false);
        // Closing the dialog's window also cancels; it comes back at once.
        QPointer<QProgressDialog> dialog = progressDialog;
        // The zero delay lets the close finish first. By then the work may be over, so the dialog
        // is shown again only if it still exists and is still the current one.
        QTimer::singleShot(0, this, [this, dialog] {
            if (dialog && dialog == progressDialog && !unattended && !dialog->isVisible())
                dialog->show();
        });
    }
    captureWorker->commandKind = CSorelKestrelImpl::Cancel;
    // If the state machine finishes by itself before the stop below gets to it, this flag leads
    // pipelineFinished into its failure branch, where cancelRequested turns the message into a
    // cancellation.
    pipeline->setWithError(true);
    cancelRequested = true;
    // The machine may be gone when the timer fires, and a single capture command need not have one
    // running. The guarded pointer and the isRunning() test turn both cases into a no-op.
    QPointer<QStateMachine> machine = pipeline->getStateMachine();
    QTimer::singleShot(0, this, [machine] {
        if (machine && machine->isRunning())
            machine->stop();
    });
}

// ---------------------------------------------------------------------------------------------------------
// Automatic run

void MainWindowKestrel::on_actionRunPipeline_triggered()
{
    // The run is asynchronous: this method prepares it, schedules the start and returns. The end
    // arrives in pipelineFinished or pipelineStopped.
    if (!captureWorker)
        return;
    // Without a project the run would write its state files into the working folder.
    if (!isProjectOpen()) {
        qCWarning(lcUi) << "No project loaded.";
        // An unattended run has nobody to answer a box, so the reason goes out with the exit
        // status instead.
        if (unattended)
            endUnattendedRun(RunNotStarted, QStringLiteral("No project loaded."));
        else
            UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Pipeline"), tr("No project loaded."),
                UserPrompt::Ok);
        return;
    }
    const std::string command = project->PosInvokeAction.toLocal8Bit().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // init() below must not build on what a previous run left behind.
    if (pipeline->initialized())
        pipeline->shutdown();
    // A flag left by an earlier cancel or failure must not mark this run as failed.
    pipeline->setWithError(false);
    cancelRequested = false;
    // At this point the wait cursor is the only thing to take back; the window is still enabled
    // and there is no dialog.
    if (!pipeline->init(command)) {
        QApplication::restoreOverrideCursor();
        if (unattended)
            endUnattendedRun(RunNotStarted, QStringLiteral("The automatic run could not start."));
        return;
    }
    // Only a run that starts clears the Tarvik results it will compute again.
    captureWorker->prepareRunPipeline();
    // UniqueConnection keeps a handler from being attached twice to the same machine. A second
    // call would restore the cursor and shut the pipeline down once more.
    connect(pipeline->getStateMachine(), &QStateMachine::finished, this, &MainWindowKestrel::pipelineFinished,
        Qt::UniqueConnection);
    connect(pipeline->getStateMachine(), &QStateMachine::stopped, this, &MainWindowKestrel::pipelineStopped,
        Qt::UniqueConnection);
    // The run starts only when control is back in the event loop. By then the window is disabled
    // and the dialog below is connected, so it does not miss the first progress signals.
    QTimer::singleShot(0, pipeline, &Pipeline::run);
    setUiEnabled(false);
    // This is the second override cursor of a started run. The end handlers restore one and
    // onProcessingFinished the other; dropping either call would unbalance the stack.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A visible window shows the progress dialog. A hidden one without unattended mode quits the
    // program when the machine ends. An unattended run needs neither, since endUnattendedRun exits
    // with a status.
    if (isVisible() && !unattended) {
        progressDialog = newProgressDialog(this, pipeline->getProgressMax());
        connect(progressDialog, &QProgressDialog::canceled, this, &MainWindowKestrel::onProgressCanceled);
        connect(pipeline, &Pipeline::progressInfoChanged, progressDialog, &QProgressDialog::setLabelText);
        connect(pipeline, &Pipeline::progressChanged, progressDialog, &QProgressDialog::setValue);
        progressDialog->show();
    } else if (!unattended) {
        // Slots run in the order they were connected, so pipelineFinished or pipelineStopped has
        // done its work before the program is told to quit.
        connect(pipeline->getStateMachine(), &QStateMachine::finished, qApp, &QCoreApplication::quit);
        connect(pipeline->getStateMachine(), &QStateMachine::stopped, qApp, &QCoreApplication::quit);
    }
}

// The machine reaching its end does not mean success: the error flag decides between failure,
// cancellation and success. The clean-up comes before each message box, and endUnattendedRun comes
// last because it ends the program.
void MainWindowKestrel::pipelineFinished()
{
    QApplication::restoreOverrideCursor();
    // Read before shutdown(), so the outcome does not depend on what that does to the flag.
    const bool failed = pipeline->isWithError();
    pipeline->shutdown();
    if (failed) {
        qDebug() << "finished state machine with error";
        onProcessingFinished();
        if (cancelRequested) {
            UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Pipeline"),
                QStringLiteral("Automization cancelled."), UserPrompt::Ok);
            // Called without a test here and below, as it returns at once when the run is
            // attended.
            endUnattendedRun(RunCancelled, QStringLiteral("Automization cancelled."));
            return;
        }
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Pipeline"),
            QStringLiteral(
                "Automization run failed with error!\nPlease check calibration results and settings."),
            UserPrompt::Ok);
        endUnattendedRun(RunFailed, QStringLiteral("Automization run failed with error!"));
        return;
    }
    qDebug() << "finished state machine";
    onProcessingFinished();
    UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Pipeline"),
        QStringLiteral("Automization Pipeline finished."), UserPrompt::Ok);
    endUnattendedRun(RunFinished, QStringLiteral("Automization Pipeline finished."));
}

// Handles a machine that was stopped, as onProgressCanceled does it, rather than one that ran to
// its end. The error flag is not consulted: a stop is reported as a cancellation.
void MainWindowKestrel::pipelineStopped()
{
    QApplication::restoreOverrideCursor();
    pipeline->shutdown();
    onProcessingFinished();
    UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Pipeline"),
        QStringLiteral("Automization cancelled."), UserPrompt::Ok);
    endUnattendedRun(RunCancelled, QStringLiteral("Automization cancelled."));
}

void MainWindowKestrel::endUnattendedRun(int status, const QString& text)
{
    if (!unattended)
        return;
    // Nothing of the run is lost: changed project data are saved before the program ends.
    if (isProjectOpen() && project->isModified())
        saveProjectFile();
    qCInfo(lcUi).noquote() << QStringLiteral("Unattended run ended with status %1: %2").arg(status).arg(text);
    // Sent before the exit, so directly connected receivers get the status first. exit() only
    // makes the event loop return with that status; it does not end the program on this line.
    emit unattendedRunEnded(status);
    QCoreApplication::exit(status);
}

// ---------------------------------------------------------------------------------------------------------
// Results

void MainWindowKestrel::onActionTarvik()
{
    if (!isProjectOpen())
        return;
    // Remembered before the camera is stopped for the calculation, so that a camera that was not
    // live stays off afterwards.
    const bool live = ui->actionToggleCamera->isChecked();
    CalibratedCamera* camera = selectedProjectCamera(project);
    if (camera)
        camera->stop();
    QString error;
    if (!captureWorker->calcTarvik(&error))
        qCWarning(lcUi).noquote() << error;
    project->resultsUpToDate = true;
    emit project->settingsChanged();
    if (!project->isModified())
        project->setModified(true);
    if (live && camera)
        camera->start();
}

void MainWindowKestrel::cleanDataBase()
{
    if (!isProjectOpen())
        return;
    // No projector or position is passed, so the selection in the window has no influence here,
    // unlike in clearTarvikInDatabase.
    project->database->deleteMeasuredCoordsAndTriangles();
}

void MainWindowKestrel::clearTarvikInDatabase()
{
    if (!isProjectOpen())
        return;
    // Works on the selected projectors only; without a selection nothing is deleted. The first
    // deletion goes by projector number alone, the second is also limited to the current position.
    for (size_t i = 0; i < selectedProjectors.size() && i < project->projectors.size(); ++i) {
        if (!selectedProjectors[i])
            continue;
        const int number = project->projectors[i].num;
        project->database->deleteProjFromTable("tarvikcoords", number);
        project->database->deleteTarvikPoints(number, currentPosition);
    }
    updatePositionListView();
    if (isProjectOpen())
        view3dTimer->start();
}

// ---------------------------------------------------------------------------------------------------------
// Tarvik project build and transfer

void MainWindowKestrel::buildTarvikProject()
{
    // The project in hand is kept or saved first: the converted one replaces it.
    if (!maybeSave())
        return;
    TarvikWizard wizard(nullptr);
    // A wizard that was accepted but names no project file is treated like a cancelled one, and
    // the open project stays.
    if (wizard.exec() != QDialog::Accepted || wizard.projectFile.isEmpty())
        return;
    loadProject(wizard.projectFile);
}

void MainWindowKestrel::transferTarvikProject()
{
    if (!isProjectOpen())
        return;
    if (project->isTarvikProject()) {
        UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Tarvik Configuration"),
            QStringLiteral("Tarvik-Project already exist"), UserPrompt::Ok);
        return;
    }
    // The folders have to exist before transferResultFoldersToTarvik copies into them. Like the
    // check above, this refusal comes before the project's settings are touched.
    if (!SorelProjectBase::createTarvikProjectPathStruct(project->projectFolder)) {
        UserPrompt::ask(UserPrompt::Icon::Critical, QStringLiteral("Tarvik Configuration"),
            QStringLiteral("The path do not exist."), UserPrompt::Ok);
        return;
    }
    // The Tarvik paddings start out equal to the normal ones; values they held before are
    // overwritten.
    for (auto& entry : project->baseProjectors) {
        Cprojector_base* capture = entry.second;
        capture->tarvikPaddingTop = capture->paddingTop;
        capture->tarvikPaddingBottom = capture->paddingBottom;
        capture->tarvikPaddingLeft = capture->paddingLeft;
        capture->tarvikPaddingRight = capture->paddingRight;
        emit capture->settingsChanged();
    }
    project->addTarvikCameras(project->cameras);
    project->setTarvikPositions(project->positions);
    // A failed copy does not stop the transfer. The names are collected, the database tables and
    // the project file are still written, and the user is told at the end.
    const QStringList failed = transferResultFoldersToTarvik(*project);
    project->database->transferTablesToTarvik();
    // Saving comes last, after the paddings, cameras and positions have been set, so the file is
    // written from the completed project.
    const bool saved = project->save(project->projectFileName);
    // A transfer that lost files or could not be saved is never reported as a success.
    if (!saved || !failed.isEmpty()) {
        QStringList problems;
        if (!saved)
            problems << tr("The project could not be saved to %1.").arg(project->projectFileName)
                    + (project->saveFailure().isEmpty() ? QString() : QLatin1Char('\n') + project->saveFailure());
        if (!failed.isEmpty())
            problems << tr("These could not be copied into the Tarvik folders:\n%1")
                            .arg(failed.join(QLatin1Char('\n')));
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Tarvik Configuration"),
            problems.join(QStringLiteral("\n\n")), UserPrompt::Ok);
        return;
    }
    UserPrompt::ask(UserPrompt::Icon::Information, QStringLiteral("Tarvik Configuration"),
        QStringLiteral(
            "Successfully transferred configuration to tarvik. Project can now be opened in Tarvik."),
        UserPrompt::Ok, UserPrompt::Ok, this);
}

// ---------------------------------------------------------------------------------------------------------
// Projector test patterns

bool MainWindowKestrel::isChosenForPreview(size_t index) const
{
    // With no row selected, each projector counts as chosen, so a test pattern goes to all of
    // them. With only the second of three rows selected, index 1 gives true and 0 and 2 give
    // false.
    const QItemSelectionModel* selection = ui->lv_projector->selectionModel();
    if (!selection || !selection->hasSelection())
        return true;
    return index < selectedProjectors.size() && selectedProjectors[index];
}

namespace {

// The output of the projector record at a list index, or null.
std::shared_ptr<RemoteProjector> outputAt(SorelProjectKestrel* project, size_t index)
{
    // Channels and projector records share their index, but the channel list may be shorter or
    // have empty entries. Callers test the result before they draw.
    if (index >= project->channels.size() || !project->channels[index])
        return nullptr;
    return project->channels[index]->getRemoteProjector();
}

// Without swap the picture is only cleared, and the request to swap the buffers is left to the
// caller.
void blank(RemoteProjector& output, bool swap)
{
    output.deactivateProjector();
    output.switchMode(0);
    output.setAlpha(false);
    output.setBeta(false);
    output.clear(0, 0, 0);
    if (swap)
        output.bufferSwapRequest();
}

} // namespace

void MainWindowKestrel::projectorLight()
{
    if (!isProjectOpen())
        return;
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const std::shared_ptr<RemoteProjector> output = outputAt(project, i);
        if (!output)
            continue;
        // Projectors that are not chosen are blanked, so only the chosen ones light up.
        // projectorDark differs: it leaves the others as they are.
        if (!isChosenForPreview(i)) {
            blank(*output, true);
            continue;
        }
        output->activateProjector();
        output->switchMode(0);
        output->setAlpha(false);
        output->setBeta(false);
        output->clear(255, 255, 255);
        output->bufferSwapRequest();
    }
}

void MainWindowKestrel::projectorDark()
{
    if (!isProjectOpen())
        return;
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const std::shared_ptr<RemoteProjector> output = outputAt(project, i);
        if (output && isChosenForPreview(i))
            blank(*output, true);
    }
}

void MainWindowKestrel::projectorIdentify()
{
    if (!isProjectOpen())
        return;
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const std::shared_ptr<RemoteProjector> output = outputAt(project, i);
        if (!output)
            continue;
        output->clear(0, 0, 0);
        if (!isChosenForPreview(i))
            continue;
        // The marks are placed relative to the output's own size. At 1920 x 1080 the centre cross
        // runs from x = 860 over 200 pixels at y = 540, and from y = 440 over 200 pixels at x =
        // 960.
        const int w = output->getWidth();
        const int h = output->getHeight();
        const int r = 128, g = 128, b = 255;
        output->drawLineRGB(0, 0, 100, 100, r, g, b);
        output->drawLineRGB(w, 0, w - 100, 100, r, g, b);
        output->drawLineRGB(w, h, w - 100, h - 100, r, g, b);
        output->drawLineRGB(0, h, 100, h - 100, r, g, b);
        output->drawRectangleRGB(w / 2, 0, 1, 100, r, g, b);
        output->drawRectangleRGB(w - 100, h / 2, 100, 1, r, g, b);
        output->drawRectangleRGB(w / 2, h - 100, 1, 100, r, g, b);
        output->drawRectangleRGB(0, h / 2, 100, 1, r, g, b);
        output->drawRectangleRGB(w / 2 - 100, h / 2, 200, 1, r, g, b);
        output->drawRectangleRGB(w / 2, h / 2 - 100, 1, 200, r, g, b);
        // The top edge is red and the left edge green, while the other two share the common
        // colour, so a mirrored or rotated picture can be recognised.
        output->drawRectangleRGB(0, 0, w, 1, 255, 0, 0);
        output->drawRectangleRGB(0, 0, 1, h, 0, 255, 0);
        // The last row is h - 1, for example 1079 at a height of 1080; a line at h would lie
        // outside the picture. The right edge follows the same rule.
        output->drawRectangleRGB(0, h - 1, w, 1, r, g, b);
        output->drawRectangleRGB(w - 1, 0, 1, h, r, g, b);
        output->drawString(w / 2 + 10, h / 2 - 10, project->projectors[i].name);
        output->bufferSwapRequest();
    }
}

// Shared loop of the Gray code and stripe patterns: it prepares the outputs and leaves the drawing
// to the callback. It does not check for an open project, so callers must do that first.
void MainWindowKestrel::drawOnChosen(const std::function<void(Cprojector_base&)>& draw)
{
    for (size_t i = 0; i < project->projectors.size(); ++i) {
        const std::shared_ptr<RemoteProjector> output = outputAt(project, i);
        if (!output)
            continue;
        if (!isChosenForPreview(i)) {
            output->deactivateProjector();
            output->switchMode(0);
            output->clear(0, 0, 0);
            continue;
        }
        output->activateProjector();
        output->switchMode(0);
        // Outputs are found by list index, but the capture object by projector number. A record
        // without such an object is skipped after its output has been activated.
        if (Cprojector_base* capture = project->getBaseProjector(project->projectors[i].num))
            draw(*capture);
    }
}

void MainWindowKestrel::on_actionSelectedProjectorGray_triggered()
{
    if (!isProjectOpen())
        return;
    // The dot mask drawn below is read for a position, so one must be current as well as marked in
    // the list.
    if (!ui->tw_positions->currentIndex().isValid() || currentPosition < 0) {
        UserPrompt::ask(UserPrompt::Icon::Warning, QStringLiteral("Gray Code"),
            QStringLiteral("No Position Selected.\n Please select a position to project Graycode."),
            UserPrompt::Ok);
        return;
    }
    // The mask is read anew for each chosen projector, always for the current position.
    drawOnChosen([this](Cprojector_base& capture) {
        cv::Mat mask = capture.readDotMask(currentPosition, project->tarvikMode);
        capture.prjPointList(mask, project->tarvikMode, false);
    });
}

void MainWindowKestrel::on_actionSelectedProjectorsStripes_triggered()
{
    if (!isProjectOpen())
        return;
    // Only the line width from the settings is needed, so unlike the Gray code pattern this works
    // without a position.
    drawOnChosen([this](Cprojector_base& capture) {
        capture.projStructuredLightTest(project->structuredLight.lineWidth);
    });
}
