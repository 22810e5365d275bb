/*
 * Reports the cleanup step's progress, logs it as a success and ends the run through the worker's
 * runFinished() signal.
 */
#include "CleanupState.h"

#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"

void CleanupState::process()
{
    qCDebug(lcWorkflow).noquote() << "CleanupState::process " + command;
    emit progressInfoChanged(tr("Cleanup"));
    emit progressChanged(index);
    logEvent(QStringLiteral("Cleanup"), QStringLiteral("process"), QStringLiteral("Success"));
    emit worker->runFinished();
}
