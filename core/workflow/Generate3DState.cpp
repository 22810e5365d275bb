/*
 * Runs one of two worker computations, chosen by the command text, and turns its result into the
 * worker signal that moves the state machine on: runFinished or runFinishedWithError. A command
 * that matches neither goes to failUnknownCommand() instead, and nothing is computed.
 */
#include "Generate3DState.h"

#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"

void Generate3DState::process()
{
    qCDebug(lcWorkflow).noquote() << "process " + command;
    emit progressInfoChanged(tr("Generate 3D"));
    emit progressChanged(index);
    const QString step = QStringLiteral("Generate 3D");
    QString error;
    bool ok = false;
    if (command == QLatin1String("generate3d"))
        ok = worker->generate3d(&error);
    else if (command == QLatin1String("calculateTarvik"))
        ok = worker->calcTarvik(&error);
    else
        return failUnknownCommand(step, QStringLiteral("Unknown Command in pipeline (Generate3D State)."));
    logEvent(step, command, ok ? QStringLiteral("Success") : QStringLiteral("Failure"));
    if (ok)
        emit worker->runFinished();
    else
        emit worker->runFinishedWithError(error);
}
