// The worker's command slots and the dispatch of a command kind onto its capture steps.
#include "CSorelKestrelImpl.h"

#include "core/camera/CalibratedCamera.h"
#include "core/database/DbSqlite3.h"
#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/workflow/Cprojector_base.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <QStringList>

// Turns a capture command for one camera position into capture steps and a closing signal. The
// slots choose a kind, mostly by whether graycode is in use, and go through runStoredSelection,
// which loads the position's projector flags, to processPosition. That method lends the capture
// objects a cancel query, calls runSteps to pick the steps for the kind and the mode, and emits
// the outcome. commandKind is the shared state: it must be set before processPosition reads it,
// and cancelProcessing zeroes it while the steps run.
CSorelKestrelImpl::CSorelKestrelImpl(SorelProjectKestrel* project, QObject* parent)
    : QObject(parent)
    , project(project)
{
}

void CSorelKestrelImpl::prepareRunPipeline()
{
    if (project && project->database) {
        project->database->deleteAllTarvikCoords();
        return;
    }
    // No signal and no return value reports this case, so the log line is its only trace.
    qCDebug(lcWorkflow) << "Error delete tarvikpoints and tarvikcoords. Reason: no database object";
}

QString CSorelKestrelImpl::errorMessage(quint32 kind, bool tarvik)
{
    // The Tarvik texts keep their own spelling: runs and their reports match on them.
    const char* acquisition = tarvik ? "aquisition" : "acquisition";
    switch (kind) {
    case TakeAndProcess:
    case TakeAndProcessStrips:
    case TakeImagesStrips:
    case ProcessImagesStrips:
        return QStringLiteral("Error in [Take and Process]: image %1 and processing produced an error.")
            .arg(QLatin1String(acquisition));
    // This text and the next hold no placeholder, so they read the same in both modes.
    case TakeImages:
        return QStringLiteral("Error while taking graycode images.");
    case ProcessImages:
        return QStringLiteral("Error while processing graycode images.");
    case FastTakeAndProcess:
        return QStringLiteral("Error in [Fast Take and Process]: image %1 and processing produced an error.")
            .arg(QLatin1String(acquisition));
    // Kind 0 lands here too, for instance when processPosition is called while commandKind is
    // still Cancel.
    default:
        return QStringLiteral("Error in [Process ID handling]: Check additional image %1 settings, e.g. for "
                              "structured light scanning.")
            .arg(QLatin1String(acquisition));
    }
}

void CSorelKestrelImpl::runStoredSelection(int position, quint32 kind)
{
    // Must come before processPosition, which reads it. Setting a non-zero kind also ends the
    // effect of an earlier cancel.
    commandKind = kind;
    std::vector<bool> flags;
    std::vector<int> numbers;
    if (project && project->database)
        project->database->getPosition(position, flags, numbers, project->tarvikMode);
    // Called even without a project or database: the flags are then empty, and processPosition
    // emits the failure the caller waits for.
    processPosition(position, flags);
}

void CSorelKestrelImpl::fastTakeAndProcess(int position)
{
    // There is no strip variant of the fast kind, so useGraycode has no influence here.
    runStoredSelection(position, FastTakeAndProcess);
}

void CSorelKestrelImpl::takeAndProcess(int position)
{
    // With graycode in use the kind is 9 (dots, then strips), otherwise 1. A null project also
    // gives 1 and fails later in processPosition.
    const bool strips = project && project->structuredLight.useGraycode;
    runStoredSelection(position, strips ? TakeAndProcessStrips : TakeAndProcess);
}

void CSorelKestrelImpl::takeImages(int position)
{
    const bool strips = project && project->structuredLight.useGraycode;
    runStoredSelection(position, strips ? TakeImagesStrips : TakeImages);
}

void CSorelKestrelImpl::processImages(int position)
{
    const bool strips = project && project->structuredLight.useGraycode;
    runStoredSelection(position, strips ? ProcessImagesStrips : ProcessImages);
}

void CSorelKestrelImpl::cancelProcessing()
{
    // Only marks the cancel. The running command notices it at its next query and emits the
    // failure itself, so no signal belongs here.
    commandKind = Cancel;
}

// Takes the flags by value, so they stay fixed while nested event loops run during the captures.
// Exceptions from the steps end as an ordinary failure.
void CSorelKestrelImpl::processPosition(int position, std::vector<bool> projectors)
{
    // The kind the command started with names its failure, also when a cancel has set it to 0 since.
    const quint32 kind = commandKind;
    // Cleared before the first exit, so neither a success nor the missing-database failure shows
    // the reason of an earlier command.
    failureReason.clear();
    if (!project || !project->database) {
        qCWarning(lcWorkflow) << "A capture command needs an open project with its database.";
        emit runFinishedWithError(errorMessage(kind, project && project->tarvikMode));
        return;
    }
    // Read before the steps run, so the failure text fits the mode the command started in.
    const bool tarvik = project->tarvikMode;
    // The capture objects ask for a cancel before each picture while this command runs, and only then:
    // outside a command the kind is 0 as well.
    struct CancelScope
    {
        CSorelKestrelImpl* worker;
        explicit CancelScope(CSorelKestrelImpl* worker)
            : worker(worker)
        {
            for (auto& entry : worker->project->baseProjectors)
                if (entry.second) {
                    // Old texts must go first, because the texts found after a failure are
                    // collected as the reasons of this command.
                    entry.second->lastFailure.clear();
                    entry.second->stopRequested = [worker] { return worker->cancelled(); };
                }
        }
        // Runs when processPosition returns, which is after the outcome signal: directly connected
        // slots still find the cancel queries set.
        ~CancelScope()
        {
            for (auto& entry : worker->project->baseProjectors)
                if (entry.second)
                    entry.second->stopRequested = nullptr;
        }
    } scope(this);
    bool ok = false;
    try {
        ok = runSteps(kind, position, projectors);
    } catch (const std::exception& e) {
        // The exception text goes to the log only; failureReason is built from the capture
        // objects' own texts.
        qCWarning(lcWorkflow).noquote() << QStringLiteral("Capture command failed: %1").arg(e.what());
        ok = false;
    } catch (...) {
        qCWarning(lcWorkflow) << "Capture command failed with an unknown exception.";
        ok = false;
    }
    // A strip kind can get here although its dot step failed. Any lastFailure left by that step is
    // then not reported.
    if (ok) {
        emit runFinished();
        return;
    }
    QStringList reasons;
    for (const auto& entry : project->baseProjectors)
        if (entry.second && !entry.second->lastFailure.isEmpty())
            reasons << entry.second->lastFailure;
    // Has to be filled before the signal, so that a directly connected slot can read it.
    failureReason = reasons.join(QLatin1Char('\n'));
    emit runFinishedWithError(errorMessage(kind, tarvik));
}

// Needs a valid project and database, which processPosition has checked. Emits no outcome itself
// but returns it.
bool CSorelKestrelImpl::runSteps(quint32 kind, int position, const std::vector<bool>& projectors)
{
    const bool wasSimulated = project->SIMUL;
    // Simulation is switched on for the replaying kinds and restored before the result counts.
    struct SimulationScope
    {
        SorelProjectKestrel* project;
        bool restore;
        // Runs after the return value is computed. If simulation was already on before the
        // command, restore is false and it stays on.
        ~SimulationScope()
        {
            if (restore)
                project->setCameraSystemSimulationMode(false);
        }
    };
    const bool replays = kind == ProcessImages || kind == ProcessImagesStrips;
    if (project->tarvikMode) {
        // Tarvik mode has no strip scan: kinds 9, 10 and 11 run the same steps as 1, 2 and 3.
        switch (kind) {
        case TakeAndProcess:
        case TakeAndProcessStrips:
            return captureTarvik(position, projectors, false);
        case TakeImages:
        case TakeImagesStrips:
            return captureTarvikImages(position, projectors);
        case ProcessImages:
        case ProcessImagesStrips: {
            project->setCameraSystemSimulationMode(true);
            SimulationScope scope { project, !wasSimulated };
            return captureTarvik(position, projectors, false);
        }
        case FastTakeAndProcess:
            return captureTarvik(position, projectors, true);
        default:
            return false;
        }
    }
    if (replays)
        project->setCameraSystemSimulationMode(true);
    // For the kinds that do not replay, restore is false, so this scope leaves the simulation mode
    // alone.
    SimulationScope scope { project, replays && !wasSimulated };
    switch (kind) {
    case TakeAndProcess:
    case FastTakeAndProcess:
    case ProcessImages:
        return captureAndProcessDots(position, projectors);
    case TakeImages:
        return captureImages(position, projectors);
    case TakeAndProcessStrips:
    case ProcessImagesStrips:
        // Only the strip scan decides the outcome; a cancel during the dots fails it at once.
        captureAndProcessDots(position, projectors);
        return captureStripScan(position, projectors);
    case TakeImagesStrips:
        // The result is ignored as in the case above. A cancel during it still fails the command,
        // since the strip scan asks before its first projector.
        captureImages(position, projectors);
        return captureStripScan(position, projectors);
    default:
        return false;
    }
}

void CSorelKestrelImpl::blankAll(bool swap)
{
    for (HvlChannel* channel : project->channels) {
        if (!channel)
            continue;
        // The local shared pointer keeps the output alive through the calls below.
        const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector();
        if (!output)
            continue;
        output->clear(0, 0, 0);
        output->switchMode(0);
        output->setAlpha(false);
        output->setBeta(false);
        if (swap)
            output->bufferSwapRequest();
    }
}

void CSorelKestrelImpl::activate(int projectorNumber)
{
    for (HvlChannel* channel : project->channels) {
        if (!channel)
            continue;
        const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector();
        if (!output)
            continue;
        // Compares channel numbers, not list positions. With channels 1, 2 and 3 and number 2,
        // channel 2 is activated and the others are deactivated; a number without a channel closes
        // them all.
        if (channel->getNumber() == projectorNumber)
            output->activateProjector();
        else
            output->deactivateProjector();
    }
}

// A null result makes the callers go on to the next projector, so a skipped projector does not
// fail the command.
Cprojector_base* CSorelKestrelImpl::selectedCaptureObject(int projectorNumber) const
{
    const auto found = project->baseProjectors.find(projectorNumber);
    if (found == project->baseProjectors.end() || !found->second) {
        qCWarning(lcWorkflow).noquote()
            << QStringLiteral("Projector %1 is selected but has no capture object: skipped.")
                   .arg(projectorNumber);
        return nullptr;
    }
    for (HvlChannel* channel : project->channels)
        if (channel && channel->getNumber() == projectorNumber && channel->getRemoteProjector())
            return found->second;
    qCWarning(lcWorkflow).noquote()
        << QStringLiteral("Projector %1 is selected but has no output: skipped.").arg(projectorNumber);
    return nullptr;
}

CalibratedCamera* CSorelKestrelImpl::selectedCamera() const
{
    // Turns the serial back into the local 8-bit form from which the pose lookups decode it.
    return project->getCamera(project->selectedCamera.toLocal8Bit().toStdString());
}

void CSorelKestrelImpl::markResultsOutdated()
{
    // Called after each stored projector result, so the 3D results count as outdated even if a
    // later projector fails. The flag is set before the signal for slots that read it directly.
    project->resultsUpToDate = false;
    emit project->settingsChanged();
    project->setModified(true);
}
