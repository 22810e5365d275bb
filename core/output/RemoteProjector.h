#pragma once

#include "core/geometry/Avec2.h"
#include "core/geometry/Avec3.h"

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

// The one output through which anything reaches a projector. Coordinates are the output's picture
// pixels (origin top-left, x right, y down); colours are r, g, b in 0 .. 255. Only `connect` reports
// failure: an output that cannot reach its device draws nothing. Owned through std::shared_ptr, never
// copied; used on the user-interface thread only.
class RemoteProjector
{
public:
    RemoteProjector(int width, int height);
    virtual ~RemoteProjector();
    RemoteProjector(const RemoteProjector&) = delete;
    RemoteProjector& operator=(const RemoteProjector&) = delete;

    virtual int getWidth();
    virtual int getHeight();
    // (width, height): the projector size the dot grid is built for.
    virtual cv::Vec<int, 2> getSize();
    // Marks the output connected without contacting anything.
    virtual bool connect();
    virtual bool connected();
    virtual int getOutputCode() = 0;
    // False for outputs that only upload whole pictures.
    virtual bool isLiveOutput();
    virtual void switchMode(int mode) = 0;
    virtual void identify() = 0;
    virtual void quit() = 0;
    virtual void reloadRenderer();
    virtual void setAlpha(bool on) = 0;
    virtual void setBeta(bool on) = 0;
    virtual void setBetaGamma(float value) = 0;
    virtual void drawString(int x, int y, std::string text) = 0;
    virtual void setConfigValue(std::string key, float value) = 0;
    virtual void setConfigValue(std::string key, int value) = 0;
    virtual void setConfigValue(std::string key, std::string value) = 0;
    virtual void saveConfig() = 0;
    // Position, orientation and frustum edges; outputs pass the values on in this order.
    virtual void setCamera(
        float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9, float v10)
        = 0;
    // As above, then near and far plane.
    virtual void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8,
        float v9, float v10, float v11, float v12)
        = 0;
    virtual void clear(int r, int g, int b) = 0;
    // Clears the overlay layer L1.
    virtual void clearL1() = 0;
    // Opens the device's shutter or shows its picture.
    virtual void activateProjector() = 0;
    // Closes the shutter or blanks.
    virtual void deactivateProjector() = 0;
    virtual void setActivateCommand(QString path);
    virtual void setDeactivateCommand(QString path);
    virtual void drawLine(int x1, int y1, int x2, int y2) = 0;
    virtual void drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b) = 0;
    virtual void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) = 0;
    // Draws on the overlay layer L1.
    virtual void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) = 0;
    virtual void drawRectangle(int x, int y, int w, int h) = 0;
    virtual void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) = 0;
    // Four corners, each x, y, r, g, b.
    virtual void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2,
        int b2, int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4)
        = 0;
    virtual void drawCircle(int x, int y, int radius) = 0;
    virtual void drawCircleRGB(int x, int y, int radius, int r, int g, int b) = 0;
    virtual void drawEllipse(int x, int y, int rx, int ry) = 0;
    virtual void drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b) = 0;
    virtual void drawPolygon(std::vector<amath::Avec2<int>>& points) = 0;
    virtual void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) = 0;
    virtual void pointList(int radius, const std::vector<amath::Avec2<int>>& points) = 0;
    virtual void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
        = 0;
    // The coded marker of row `code` of the coded-marker table.
    virtual void drawCode(int code, int x, int y, int radius) = 0;
    virtual void drawImage(std::string path) = 0;
    virtual void drawImage(int index);
    virtual void saveProjectionAsImage(std::string path) = 0;
    virtual void sendImage(QImage picture);
    // Warp grids normalised to the whole picture, columns x rows points each.
    virtual void send2dWarping(const std::vector<amath::Avec2<double>>& a,
        const std::vector<amath::Avec2<double>>& b, int columns, int rows);
    virtual void uploadFile(std::string location, std::string name) = 0;

    // The 3D scene of render clients; the parameters belong to the render client.
    virtual void generateSphere(int mesh, float p1, int p2);
    virtual void generatePlane(int mesh, float p1, float p2, int p3);
    virtual void generateCylinder(int mesh, float p1, float p2, int p3);
    virtual void generateBox(int mesh, float p1, int p2);
    virtual void generateMesh(int mesh, std::vector<amath::Avec3<double>> vertices,
        std::vector<amath::Avec2<double>> textureCoordinates, std::vector<long> indices);
    virtual void loadMesh(int mesh, std::string path);
    virtual void removeMesh(int mesh);
    virtual void clearMeshes();
    virtual void setPositionMesh(int mesh, float x, float y, float z);
    virtual void setOrientationMesh(int mesh, float p1, float p2, float p3);
    virtual void setScaleMesh(int mesh, float scale);
    virtual void setScale3Mesh(int mesh, float x, float y, float z);
    virtual void loadTexture(int texture, std::string path);
    virtual void removeTexture(int texture);
    virtual void clearTextures();
    virtual void setTextureColor(int texture, int r, int g, int b);
    virtual void setMeshTexture(int mesh, int texture);
    virtual void removeMeshTexture(int mesh);
    virtual void createFboTextur(int texture, int p1, int p2);
    virtual void deleteFboTexture(int texture);
    virtual void saveScreenShot(std::string path);
    // Shows what was drawn since the last request.
    virtual void bufferSwapRequest();
    // Shows the overlay layer L1.
    virtual void bufferSwapRequestL1();

    // One point of a code page, drawn through the operations above so that every output can show it:
    // a white disc, and when labelled the code's number below it and a black cross on it.
    void drawCodePoint(int code, int x, int y, int radius, bool labelled);

protected:
    bool connectedFlag = false;
    // Local command files an output may run on activation and deactivation.
    QString activateCommand;
    QString deactivateCommand;
    int width;
    int height;
};
