/*
 * Runs the command as a separate program and ends each run with exactly one of two signals,
 * runFinished or runFinishedWithError. An empty command counts as a success without starting
 * anything.
 */
#include "ProcessResultsState.h"

#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"

void ProcessResultsState::process()
{
    qCDebug(lcWorkflow).noquote() << "process " + command;
    emit progressInfoChanged(tr("Process Results"));
    emit progressChanged(index);
    const QString step = QStringLiteral("ProcessResults");
    if (command.isEmpty()) {
        logEvent(step, command, QStringLiteral("Success (no script configured and called)"));
        emit worker->runFinished();
        return;
    }
    // A relative program is looked up as the system looks it up, not in the project folder.
    if (runCommandLine(command, QString()) < 0) {
        logEvent(step, command, QStringLiteral("Failure, wrong command."));
        // The return after this signal matters: without it the run would also be logged and
        // announced as a success below.
        emit worker->runFinishedWithError(
            QStringLiteral("Unknown Command called from pipeline (ProcessResultsState).\n") + command);
        return;
    }
    logEvent(step, command, QStringLiteral("Success"));
    emit worker->runFinished();
}
