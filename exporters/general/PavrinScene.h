#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class RemoteProjector;
class RemoteProjectorFactory;
class SorelProject;

// A small 3D scene on the render clients: meshes from downloaded files, a generated sphere, textures
// and each mesh's placement. A client serves one scene for all its windows, so every command goes
// once per client, through one projector's output (RemoteProjectorFactory::getDistinctProjectorNums).
// A transport error ends the command for the remaining clients, quietly. Lives for one preview.
class PavrinScene : public QObject
{
    Q_OBJECT

public:
    // project is not owned.
    explicit PavrinScene(SorelProject* project);
    ~PavrinScene() override;

    void generateSphere(int meshId, float radius, int resolution);
    // file: a name the client has downloaded the file under.
    void loadMesh(int meshId, std::string file);
    void clearMeshes();
    void setPositionMesh(int meshId, float x, float y, float z);
    void setOrientationMesh(int meshId, float heading, float pitch, float bank);
    // Per axis (the output's three-component form).
    void setScaleMesh(int meshId, float x, float y, float z);
    // file: a downloaded name or a path inside the client's installation.
    void loadTexture(int textureId, std::string file);
    void setMeshTexture(int meshId, int textureId);

    SorelProject* project;
    std::shared_ptr<RemoteProjectorFactory> factory;

private:
    // Connects each client's output and calls `command` on it, in client order; a client without
    // channel or output is passed over.
    void forEachClient(const std::function<void(RemoteProjector&)>& command);
};
