/*
 * Turns the rotation unit to the position's angles on entry and then has the worker find the
 * camera position. Qt emits entered() after onEntry(), and process() is connected to that signal,
 * so the turn comes first. onEntry() only notes a failed turn in rotationError; process() then
 * ends the run with an error instead of searching.
 */
#include "PosFinderState.h"

#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/HvlCapturePosition.h"
#include "core/workflow/RotationUnit.h"
#include "core/workflow/SorelProjectKestrel.h"

PosFinderState::PosFinderState(CSorelKestrelImpl* worker, int position)
    : BaseState(worker)
    , positionNumber(position)
{
}

void PosFinderState::onEntry(QEvent* event)
{
    QState::onEntry(event);
    SorelProjectKestrel* project = worker ? worker->project : nullptr;
    if (project && !project->SIMUL) {
        for (HvlCapturePosition* position : project->positions) {
            if (!position || position->num != positionNumber)
                continue;
            const int unitIndex = position->rotationUnitInfo.num;
            // With two units the valid indices are 0 and 1. Any other index, or an entry that is
            // not a RotationUnit, ends the search without a turn and without setting
            // rotationError.
            if (unitIndex < 0 || unitIndex >= int(project->rotationUnits.size()))
                break;
            auto* unit = qobject_cast<RotationUnit*>(project->rotationUnits[size_t(unitIndex)]);
            if (!unit)
                break;
            if (!unit->turnTo(position->rotationUnitInfo.heading, position->rotationUnitInfo.pitch)) {
                qCDebug(lcWorkflow).noquote()
                    << QStringLiteral("Error from rotation device (Position: %1)").arg(positionNumber);
                logEvent(
                    QStringLiteral("onEntry"), QStringLiteral("RotationDevice"), QStringLiteral("Error"));
                rotationError = true;
            }
            break;
        }
    }
    // Called after the turn so that the command does not run ahead of it; it is also called in
    // simulation and after a failed turn.
    runEntryCommand();
}

void PosFinderState::process()
{
    if (rotationError) {
        // The camera is not where the position expects it: finding a pose there would store a wrong one.
        emit worker->runFinishedWithError(
            QStringLiteral("Error from rotation device in pipeline (PosFinderState)."));
        return;
    }
    qCDebug(lcWorkflow).noquote() << "process " + command;
    emit progressInfoChanged(tr("Find position %1").arg(positionNumber));
    emit progressChanged(index);
    if (!checkPosition(positionNumber, QStringLiteral("PosFinderState")))
        return;
    if (command != QLatin1String("find Positions"))
        return failUnknownCommand(
            QStringLiteral("find Position"), QStringLiteral("Unknown Command in pipeline (PosFinderState)."));
    const bool found = worker->findPosition(positionNumber);
    // The result only decides the log entry; unlike Generate3DState, this method emits no finish
    // signal after the worker's call.
    logEvent(QStringLiteral("find Position"), command,
        found ? QStringLiteral("Success") : QStringLiteral("Failure"));
}
