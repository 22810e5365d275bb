#pragma once

#include "core/output/RemoteProjector.h"

#include <QColor>
#include <QImage>

// An output that carries out every drawing itself, in a picture held in memory (premultiplied 32-bit
// ARGB, opaque black from construction), for devices that only take whole pictures. It never transmits
// the picture: the derived outputs send a copy on `bufferSwapRequest`. Nothing is antialiased and no
// painter state survives a call. Colour components are saturated to 0 .. 255, since Qt paints nothing
// at all with an out-of-range colour. User-interface thread only; `setCamera` alone spreads its rows
// over the global thread pool and waits for them.
class ImageProjector : public RemoteProjector
{
public:
    ImageProjector(int width, int height);

    int getOutputCode() override;
    bool isLiveOutput() override;

    void switchMode(int mode) override;
    void identify() override;
    void quit() override;
    void reloadRenderer() override;
    void setAlpha(bool on) override;
    void setBeta(bool on) override;
    void setBetaGamma(float value) override;
    void setConfigValue(std::string key, float value) override;
    void setConfigValue(std::string key, int value) override;
    void setConfigValue(std::string key, std::string value) override;
    void saveConfig() override;

    // Baseline at (x, y), white, 12 pixels high; text as UTF-8 up to its first zero byte.
    void drawString(int x, int y, std::string text) override;
    // The angular checkerboard of 5-degree cells in azimuth and elevation seen by a virtual camera at
    // (v1, v2, v3) with heading, pitch, bank v4 .. v6 (degrees) and the signed frustum edges left,
    // right, bottom, top v7 .. v10 (degrees, negative left of and below the axis). Every pixel is
    // overwritten.
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override;
    // Near and far plane (v11, v12) play no part in a picture.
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
    // Fills the pixels x .. x + w - 1, y .. y + h - 1.
    void drawRectangle(int x, int y, int w, int h) override;
    void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) override;
    // The quadrilateral in the mean of the four corner colours; no gradient.
    void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2, int b2,
        int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4) override;
    // A disc 2·radius pixels across covering x - radius .. x + radius - 1.
    void drawCircle(int x, int y, int radius) override;
    void drawCircleRGB(int x, int y, int radius, int r, int g, int b) override;
    void drawEllipse(int x, int y, int rx, int ry) override;
    void drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b) override;
    void drawPolygon(std::vector<amath::Avec2<int>>& points) override;
    // Odd-even fill, closed from the last point back to the first.
    void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) override;
    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override;
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override;
    // Coded marker `code` (0 .. 216) of the coded-marker table centred at (x, y), centre disc `radius`
    // pixels in radius; any other index draws nothing and warns.
    void drawCode(int code, int x, int y, int radius) override;
    void drawImage(std::string path) override;
    void drawImage(int index) override;
    // Format from the file name's suffix; a failed save leaves no trace.
    void saveProjectionAsImage(std::string path) override;
    void saveScreenShot(std::string path) override;
    void sendImage(QImage picture) override;
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override;
    void uploadFile(std::string location, std::string name) override;
    void bufferSwapRequest() override;
    void bufferSwapRequestL1() override;

    // The picture as drawn so far (a shared copy).
    QImage getPicture() const;

    // The opaque colour of three components, each saturated to 0 .. 255.
    static QColor opaqueColor(int r, int g, int b);

protected:
    // An opaque black picture of the output's size in the picture's format.
    QImage blackPicture() const;

    QImage picture;
};
