/*
 * Turns projector calls into text, so that a test can compare an expected list of lines with what
 * the code under test asked for. The overrides pass their name and arguments to record(), which
 * builds one line and appends it to calls; overloads of put() decide how an argument is written.
 * Nothing is drawn, and a line is appended before the call returns, so the order of the lines is
 * the order of the calls.
 */
#pragma once

#include "core/output/RemoteProjector.h"

#include <locale>
#include <sstream>
#include <string>
#include <vector>

// An output that writes down every drawing, control and scene call it gets, one line per call:
// the operation's name and its arguments separated by blanks ("drawLineRGB 1 2 3 4 0 0 0"). Size,
// connection and the activation commands keep the interface's own behaviour. Header only, so that
// any test area can drive code under test against it.
class RecordingProjector : public RemoteProjector
{
public:
    RecordingProjector(int width, int height, int outputCode = 1)
        : RemoteProjector(width, height)
        , outputCode(outputCode)
    {
    }

    // Public and not emptied here: a test interested in later calls only has to clear it or
    // remember its size. Other code may add lines of its own, as the preview fixture does for
    // waits.
    std::vector<std::string> calls;

    // A query, so it leaves no line in the log.
    int getOutputCode() override { return outputCode; }
    void switchMode(int mode) override { record("switchMode", mode); }
    void identify() override { record("identify"); }
    void quit() override { record("quit"); }
    void reloadRenderer() override { record("reloadRenderer"); }
    // Booleans come out as 1 or 0, since the stream has no boolalpha set: "setAlpha 1".
    void setAlpha(bool on) override { record("setAlpha", on); }
    void setBeta(bool on) override { record("setBeta", on); }
    // Floats use the stream's default six significant digits: 0.1f gives "0.1", 2.0f gives "2" and
    // 1234567.0f gives "1.23457e+06". Expected lines have to be written the same way.
    void setBetaGamma(float value) override { record("setBetaGamma", value); }
    // The text is not quoted, so "a b" at 1, 2 gives "drawString 1 2 a b", which looks like four
    // arguments.
    void drawString(int x, int y, std::string text) override { record("drawString", x, y, text); }
    // The three overloads share one name in the log: a value of 2.0f, 2 or "2" gives the same
    // line, so the log can't tell which was called.
    void setConfigValue(std::string key, float value) override { record("setConfigValue", key, value); }
    void setConfigValue(std::string key, int value) override { record("setConfigValue", key, value); }
    void setConfigValue(std::string key, std::string value) override { record("setConfigValue", key, value); }
    void saveConfig() override { record("saveConfig"); }
    // This overload and the next differ in the log only by the number of values, ten or twelve.
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10) override
    {
        record("setCamera", v1, v2, v3, v4, v5, v6, v7, v8, v9, v10);
    }
    void setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9,
        float v10, float v11, float v12) override
    {
        record("setCamera", v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12);
    }
    void clear(int r, int g, int b) override { record("clear", r, g, b); }
    void clearL1() override { record("clearL1"); }
    void activateProjector() override { record("activateProjector"); }
    void deactivateProjector() override { record("deactivateProjector"); }
    void drawLine(int x1, int y1, int x2, int y2) override { record("drawLine", x1, y1, x2, y2); }
    void drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b) override
    {
        record("drawLineRGB", x1, y1, x2, y2, r, g, b);
    }
    // Has a name of its own in the log, so a test can tell float coordinates from the integer
    // version even when the numbers print alike.
    void drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b) override
    {
        record("drawLineRGBFloat", x1, y1, x2, y2, r, g, b);
    }
    void drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b) override
    {
        record("drawLineRGBL1", x1, y1, x2, y2, r, g, b);
    }
    void drawRectangle(int x, int y, int w, int h) override { record("drawRectangle", x, y, w, h); }
    void drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b) override
    {
        record("drawRectangleRGB", x, y, w, h, r, g, b);
    }
    void drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2, int g2, int b2,
        int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4) override
    {
        record("drawGradientRect", x1, y1, r1, g1, b1, x2, y2, r2, g2, b2, x3, y3, r3, g3, b3, x4, y4, r4, g4,
            b4);
    }
    void drawCircle(int x, int y, int radius) override { record("drawCircle", x, y, radius); }
    void drawCircleRGB(int x, int y, int radius, int r, int g, int b) override
    {
        record("drawCircleRGB", x, y, radius, r, g, b);
    }
    void drawEllipse(int x, int y, int rx, int ry) override { record("drawEllipse", x, y, rx, ry); }
    void drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b) override
    {
        record("drawEllipseRGB", x, y, rx, ry, r, g, b);
    }
    // Points follow as x,y pairs: (1,2) and (3,4) give "drawPolygon 1,2 3,4". An empty list leaves
    // just the name.
    void drawPolygon(std::vector<amath::Avec2<int>>& points) override { record("drawPolygon", points); }
    void drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points) override
    {
        record("drawPolygonRGB", r, g, b, points);
    }
    void pointList(int radius, const std::vector<amath::Avec2<int>>& points) override
    {
        record("pointList", radius, points);
    }
    // The colour comes after the points here but before them in drawPolygonRGB; each line keeps
    // the argument order of its call.
    void pointListRGB(int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b) override
    {
        record("pointListRGB", radius, points, r, g, b);
    }
    void drawCode(int code, int x, int y, int radius) override { record("drawCode", code, x, y, radius); }
    void drawImage(std::string path) override { record("drawImage", path); }
    void drawImage(int index) override { record("drawImage", index); }
    void saveProjectionAsImage(std::string path) override { record("saveProjectionAsImage", path); }
    // Only the size is kept: a 64 by 32 picture gives "sendImage 64 32", whatever its pixels are.
    void sendImage(QImage picture) override { record("sendImage", picture.width(), picture.height()); }
    // Logs the lengths of the two point lists, not their coordinates, so two different warps of
    // equal size give equal lines.
    void send2dWarping(const std::vector<amath::Avec2<double>>& a, const std::vector<amath::Avec2<double>>& b,
        int columns, int rows) override
    {
        record("send2dWarping", a.size(), b.size(), columns, rows);
    }
    void uploadFile(std::string location, std::string name) override { record("uploadFile", location, name); }
    void saveScreenShot(std::string path) override { record("saveScreenShot", path); }
    void bufferSwapRequest() override { record("bufferSwapRequest"); }
    void bufferSwapRequestL1() override { record("bufferSwapRequestL1"); }

private:
    // The comma fold calls put() once per argument from left to right, and does nothing when there
    // are none, which leaves the bare name.
    template <typename... Args> void record(const char* name, const Args&... args)
    {
        std::ostringstream line;
        // A new stream takes the global locale, which could write a decimal comma or group digits;
        // the classic one keeps the lines the same on each machine.
        line.imbue(std::locale::classic());
        line << name;
        (put(line, args), ...);
        calls.push_back(line.str());
    }

    // The general case. For a list of integer points the plain function below fits equally well,
    // and C++ then prefers it to the template.
    template <typename T> static void put(std::ostringstream& line, const T& value) { line << ' ' << value; }

    static void put(std::ostringstream& line, const std::vector<amath::Avec2<int>>& points)
    {
        for (const auto& p : points)
            line << ' ' << p.x << ',' << p.y;
    }

    int outputCode;
};
