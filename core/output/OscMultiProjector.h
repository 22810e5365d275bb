#pragma once

#include "core/output/OscEndpoint.h"
#include "core/output/RemoteProjector.h"

#include <memory>
#include <string>
#include <vector>

// One projector whose picture is shown by several render-client windows, each a rectangle of it.
// Every operation goes to each connected window in list order: positions moved into the window's
// rectangle, the camera frustum cut per window, warp grids rescaled to it, pictures whole. The base's
// width and height are the whole picture's. User-interface thread only.
class OscMultiProjector : public RemoteProjector
{
public:
    // One render-client window.
    struct Config
    {
        int projector = 0; // not used for sending
        int res_x = 1920, res_y = 1080; // the window's rectangle in the projector's picture
        int pos_x = 0, pos_y = 0;
        std::string ip;
        int port = 11000;
        int binary_port = 11002;
        int binary_tcp_port = 11001;
        int channel = 0; // the output id of this window's messages
        // Socket, buffer and stream; made by the projector's constructor, so copies of a Config taken
        // before it share nothing that sends.
        std::shared_ptr<OscEndpoint> endpoint;
        bool connected = false;
    };

    // `flag` changes nothing that is sent; ip, port and channel are the record's own and not sent to.
    OscMultiProjector(
        std::vector<Config> configs, std::string ip, int port, int channel, int width, int height, bool flag);
    // "/hide" to every connected window.
    ~OscMultiProjector() override;

    // A socket per window, then "/show" to every connected one. False when any window failed.
    bool connect() override;
    int getOutputCode() override { return 255; }
    virtual int getOutputId() { return channel; }
    const std::vector<Config>& outputs() const { return configs; }

    // File i to window i, only when there are exactly as many names as windows (and at least one).
    void uploadFiles(std::string location, std::vector<std::string> names);
    void activateBlendFiles(std::vector<std::string> names);
    void activateWarpFiles(std::vector<std::string> names);
    void activateBlacklevelFiles(std::vector<std::string> names);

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
    // Values 7-10 (left, right, bottom, top in degrees) become each window's part of the frustum.
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10, float v11, float v12) override;
    void clear(int r, int g, int b) override;
    void clearL1() override;
    // Nothing: the windows have no shutter of their own.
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
    // "/show" to every connected window, then the whole picture to each, encoded once.
    void sendImage(QImage picture) override;
    // Grids normalised to the whole picture, rescaled to each connected window.
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override;
    void uploadFile(std::string location, std::string name) override;
    void generateSphere(int mesh, float p1, int p2) override;
    void generatePlane(int mesh, float p1, float p2, int p3) override;
    void generateCylinder(int mesh, float p1, float p2, int p3) override;
    void generateBox(int mesh, float p1, int p2) override;
    // To every window, connected or not.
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
    // "/show", then "/bufferSwapRequest", each window with its own id; the first answer wakes the
    // capture.
    void bufferSwapRequest() override;

    // The sub-frustum edges (left, right, bottom, top in degrees) of a window at (posX, posY) of size
    // (resX, resY) in a picture of width x height, from the whole frustum's edges.
    static void subFrustum(float left, float right, float bottom, float top, int width, int height, int posX,
        int posY, int resX, int resY, float edges[4]);

private:
    // Calls send(config) for every connected window in list order; stops at the first that reports a
    // message too large, which then is too large for every window.
    template <typename Send> void fanOut(Send&& send)
    {
        for (Config& c : configs)
            if (c.connected && !send(c))
                return;
    }
    void fanOutInts(const char* address, std::initializer_list<int> values);
    void fanOutString(const char* address, const std::string& text);
    void fanOutToAll(const char* address, std::initializer_list<int> values);
    void fanOutMeshFloats(const char* address, int mesh, std::initializer_list<float> values);
    void fanOutFiles(const char* address, const std::vector<std::string>& names, const std::string& location,
        bool allWindows);
    void sendCamera(const float (&values)[12], int count);

    std::string ip;
    int port;
    int channel;
    bool flag;
    std::vector<Config> configs;
};
