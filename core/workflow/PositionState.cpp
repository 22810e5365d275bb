/*
 * Reports progress, checks the position number and then calls the worker method that the command
 * text selects. An unknown command leaves through failUnknownCommand and never reaches the final
 * log line.
 */
#include "PositionState.h"

#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"

PositionState::PositionState(CSorelKestrelImpl* worker, int position)
    : BaseState(worker)
    , positionNumber(position)
{
}

void PositionState::process()
{
    qCDebug(lcWorkflow).noquote() << "process " + command;
    QString label = tr("%0 position %1");
    // The number goes in first and the command second, so a "%1" inside the command text is not
    // replaced by the position number.
    label.replace(QStringLiteral("%1"), QString::number(positionNumber))
        .replace(QStringLiteral("%0"), command);
    emit progressInfoChanged(label);
    emit progressChanged(index);
    if (!checkPosition(positionNumber, QStringLiteral("PositionState")))
        return;
    if (command == QLatin1String("take and process images"))
        worker->takeAndProcess(positionNumber);
    else if (command == QLatin1String("fast take and process"))
        worker->fastTakeAndProcess(positionNumber);
    else if (command == QLatin1String("take images"))
        worker->takeImages(positionNumber);
    else if (command == QLatin1String("process images"))
        worker->processImages(positionNumber);
    else
        return failUnknownCommand(
            QStringLiteral("process"), QStringLiteral("Unknown Command in pipeline (PositionState)."));
    // The logged word depends on the failures counter alone; the worker calls above hand no result
    // back to this method.
    logEvent(QStringLiteral("process"), command,
        failures > 0 ? QStringLiteral("Failure") : QStringLiteral("Success"));
}
