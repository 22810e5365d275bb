#pragma once

#include "core/output/OscEndpoint.h"
#include "core/output/RemoteProjector.h"

#include <string>

// A projector drawn by one render-client window: every operation is one OSC message over UDP to the
// client's OSC port, pictures go as frames over TCP to its picture port and warp grids and meshes as
// binary datagrams to its binary port. Messages go only while connected; pictures, grids and meshes
// go regardless. User-interface thread only.
class OscSingleProjector : public RemoteProjector
{
public:
    // Nothing is contacted; `flag` changes nothing that is sent.
    OscSingleProjector(std::string ip, int port, int channel, int width, int height, bool flag,
        int binary_port = 11002, int binary_tcp_port = 11001);
    // Sends "/hide" when connected.
    ~OscSingleProjector() override;

    // A fresh stream and socket; false, and silent afterwards, when the host does not resolve or the
    // socket cannot be had.
    bool connect() override;
    int getOutputCode() override { return 255; }
    // The id the messages carry: the projector record's channel.
    virtual int getOutputId() { return channel; }

    // The client uses a file it fetched as its blend (alpha), warp or black-level layer.
    void activateBlendFile(std::string name);
    void activateWarpFile(std::string path);
    void activateBlacklevelFile(std::string path);

    void switchMode(int mode) override;
    void identify() override;
    void quit() override;
    void reloadRenderer() override;
    void setAlpha(bool on) override;
    void setBeta(bool on) override;
    void setBetaGamma(float value) override;
    void drawString(int x, int y, std::string text) override;
    void setConfigValue(std::string key, float value) override;
    void setConfigValue(std::string key, int value) override;
    void setConfigValue(std::string key, std::string value) override;
    void saveConfig() override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10, float v11, float v12) override;
    void clear(int r, int g, int b) override;
    void clearL1() override;
    void activateProjector() override;
    void deactivateProjector() override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) override;
    void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawRectangle(int x, int y, int w, int h) override;
    void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) override;
    void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2, int b2,
        int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4) override;
    void drawCircle(int x, int y, int radius) override;
    void drawCircleRGB(int x, int y, int radius, int r, int g, int b) override;
    void drawEllipse(int x, int y, int rx, int ry) override;
    void drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b) override;
    void drawPolygon(std::vector<amath::Avec2<int>>& points) override;
    void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) override;
    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override;
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override;
    void drawCode(int code, int x, int y, int radius) override;
    void drawImage(std::string path) override;
    void drawImage(int index) override;
    void saveProjectionAsImage(std::string path) override;
    // "/show" when connected, then the picture's frame whether connected or not.
    void sendImage(QImage picture) override;
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override;
    void uploadFile(std::string location, std::string name) override;
    void generateSphere(int mesh, float p1, int p2) override;
    void generatePlane(int mesh, float p1, float p2, int p3) override;
    void generateCylinder(int mesh, float p1, float p2, int p3) override;
    void generateBox(int mesh, float p1, int p2) override;
    void generateMesh(int mesh, std::vector<amath::Avec3<double>> vertices,
        std::vector<amath::Avec2<double>> textureCoordinates, std::vector<long> indices) override;
    void loadMesh(int mesh, std::string path) override;
    void removeMesh(int mesh) override;
    void clearMeshes() override;
    void setPositionMesh(int mesh, float x, float y, float z) override;
    void setOrientationMesh(int mesh, float p1, float p2, float p3) override;
    void setScaleMesh(int mesh, float scale) override;
    void setScale3Mesh(int mesh, float x, float y, float z) override;
    void loadTexture(int texture, std::string path) override;
    void removeTexture(int texture) override;
    void clearTextures() override;
    void setTextureColor(int texture, int r, int g, int b) override;
    void setMeshTexture(int mesh, int texture) override;
    void removeMeshTexture(int mesh) override;
    void createFboTextur(int texture, int p1, int p2) override;
    void deleteFboTexture(int texture) override;
    void saveScreenShot(std::string path) override;
    // "/show", then "/bufferSwapRequest"; the client answers with the display sync.
    void bufferSwapRequest() override;

private:
    std::string ip;
    int port;
    int binary_port;
    int binary_tcp_port;
    int channel;
    bool flag;
    OscEndpoint endpoint;
};
