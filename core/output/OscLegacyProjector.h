#pragma once

#include "core/output/OscEndpoint.h"
#include "core/output/RemoteProjector.h"

#include <string>

// Render clients of the older message set: the drawing, configuration and camera messages only, each
// one OSC datagram; no pictures, binary data, scene, buffer swap or "/hide". Connected from the
// constructor on. User-interface thread only.
class OscLegacyProjector : public RemoteProjector
{
public:
    // Resolves ip and connects; an unresolvable host leaves the output unconnected until a later
    // connect succeeds. `flag` changes nothing that is sent.
    OscLegacyProjector(std::string ip, int port, int channel, int width, int height, bool flag);

    bool connect() override;
    int getOutputCode() override { return 5; }
    virtual int getOutputId() { return channel; }

    void identify() override;
    void reloadRenderer() override;
    void setConfigValue(std::string key, float value) override;
    void setConfigValue(std::string key, int value) override;
    void setConfigValue(std::string key, std::string value) override;
    void saveConfig() override;
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override;
    // Near and far plane are not part of this message set: only the first ten values go.
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10, float v11, float v12) override;
    void clear(int r, int g, int b) override;
    void clearL1() override;
    void activateProjector() override;
    void deactivateProjector() override;
    void quit() override;
    void switchMode(int mode) override;
    void setAlpha(bool on) override;
    void setBeta(bool on) override;
    void setBetaGamma(float value) override;
    void drawString(int x, int y, std::string text) override;
    void drawLine(int x1, int y1, int x2, int y2) override;
    void drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) override;
    void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) override;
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
    // The path only, without the trailing 1 of the newer set.
    void drawImage(std::string path) override;
    void saveProjectionAsImage(std::string path) override;
    void uploadFile(std::string location, std::string name) override;

private:
    std::string ip;
    int port;
    int channel;
    bool flag;
    OscEndpoint endpoint;
};
