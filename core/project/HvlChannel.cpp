#include "HvlChannel.h"

#include "core/database/ProjectorData.h"
#include "core/output/RemoteProjector.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/SorelProjectBase.h"

HvlChannel::HvlChannel(SorelProjectBase* project, int number, QObject* parent)
    : QObject(parent)
    , number(number)
    , project(project)
{
}

HvlChannel::~HvlChannel() = default;

void HvlChannel::setProjectorData(const ProjectorData& data)
{
    if (!project)
        return;
    project->updateProjectorData(data);
    output.reset();
}

void HvlChannel::invalidateRemoteProjector()
{
    output.reset();
}

std::shared_ptr<RemoteProjector> HvlChannel::getRemoteProjector()
{
    if (!project)
        return nullptr;
    if (!output)
        output = RemoteProjectorFactory(project->database).createRemoteProjector(number, 1920, 1080);
    return output;
}
