/*
 * Repeats each scene command on the render clients, going through one output per client. The
 * public methods only wrap their arguments in a lambda; the shared loop asks the factory for one
 * projector number per client, looks up the channel with that number, connects its output and runs
 * the lambda on it. No scene state is kept here, so the clients see the commands in exactly the
 * order in which the caller makes them.
 */
#include "exporters/general/PavrinScene.h"

#include "core/output/RemoteProjector.h"
#include "core/output/RemoteProjectorFactory.h"
#include "core/project/HvlChannel.h"
#include "core/project/SorelProject.h"

#include <stdexcept>

// A null project is accepted: the factory then gets a null database, and the loop returns before
// it uses the factory.
PavrinScene::PavrinScene(SorelProject* project_)
    : QObject(nullptr)
    , project(project_)
    , factory(std::make_shared<RemoteProjectorFactory>(project_ ? project_->database : nullptr))
{
}

PavrinScene::~PavrinScene() = default;

void PavrinScene::forEachClient(const std::function<void(RemoteProjector&)>& command)
{
    if (!project)
        return;
    // The try encloses the whole loop: if the second of three clients throws, the first has
    // already carried out the command and the third never gets it. Exceptions not derived from
    // std::runtime_error still reach the caller.
    try {
        for (int num : factory->getDistinctProjectorNums()) {
            std::shared_ptr<RemoteProjector> output;
            for (HvlChannel* channel : project->channels)
                if (channel && channel->getNumber() == num) {
                    output = channel->getRemoteProjector();
                    break;
                }
            if (!output)
                continue;
            output->connect();
            command(*output);
        }
    } catch (const std::runtime_error&) {
        // The client is gone; the next command starts again from the first one.
    }
}

void PavrinScene::generateSphere(int meshId, float radius, int resolution)
{
    forEachClient([&](RemoteProjector& o) { o.generateSphere(meshId, radius, resolution); });
}

void PavrinScene::loadMesh(int meshId, std::string file)
{
    forEachClient([&](RemoteProjector& o) { o.loadMesh(meshId, file); });
}

void PavrinScene::clearMeshes()
{
    forEachClient([](RemoteProjector& o) { o.clearMeshes(); });
}

void PavrinScene::setPositionMesh(int meshId, float x, float y, float z)
{
    forEachClient([&](RemoteProjector& o) { o.setPositionMesh(meshId, x, y, z); });
}

void PavrinScene::setOrientationMesh(int meshId, float heading, float pitch, float bank)
{
    forEachClient([&](RemoteProjector& o) { o.setOrientationMesh(meshId, heading, pitch, bank); });
}

void PavrinScene::setScaleMesh(int meshId, float x, float y, float z)
{
    forEachClient([&](RemoteProjector& o) { o.setScale3Mesh(meshId, x, y, z); });
}

void PavrinScene::loadTexture(int textureId, std::string file)
{
    forEachClient([&](RemoteProjector& o) { o.loadTexture(textureId, file); });
}

void PavrinScene::setMeshTexture(int meshId, int textureId)
{
    forEachClient([&](RemoteProjector& o) { o.setMeshTexture(meshId, textureId); });
}
