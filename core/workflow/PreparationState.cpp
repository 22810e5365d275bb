/*
 * Matches each capture object with the channel of the same number and blanks that channel's
 * output, then reports the step as finished. Without a project there is nothing to blank, and the
 * step still ends as a success.
 */
#include "PreparationState.h"

#include "core/output/RemoteProjector.h"
#include "core/project/HvlChannel.h"
#include "core/project/Logging.h"
#include "core/workflow/CSorelKestrelImpl.h"
#include "core/workflow/SorelProjectKestrel.h"

#include <map>

void PreparationState::process()
{
    qCDebug(lcWorkflow).noquote() << "PreparationState::process " + command;
    emit progressInfoChanged(tr("Preparation"));
    SorelProjectKestrel* project = worker->project;
    if (project) {
        // The loop runs over a copy, so a change to the project's map cannot invalidate the
        // iterator; the objects themselves are not copied.
        const std::map<int, Cprojector_base*> captureObjects = project->baseProjectors;
        for (const auto& entry : captureObjects) {
            for (HvlChannel* channel : project->channels) {
                if (!channel || channel->getNumber() != entry.first)
                    continue;
                const std::shared_ptr<RemoteProjector> output = channel->getRemoteProjector();
                // The first channel with the number decides: if it has no output, no later channel
                // is tried.
                if (!output)
                    break;
                output->clear(0, 0, 0);
                output->clear(0, 0, 0);
                output->bufferSwapRequest();
                break;
            }
        }
    }
    emit progressChanged(index);
    logEvent(QStringLiteral("Preparation"), QStringLiteral("process"), QStringLiteral("Success"));
    emit worker->runFinished();
}
