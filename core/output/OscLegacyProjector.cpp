/*
 * Translates each projector call into one kind of OSC message, whose address names the operation
 * and whose first argument is the channel. The endpoint does the sending: it ignores calls while
 * closed and drops messages that do not fit, and its answers are not passed on, so callers get no
 * error from a drawing call. Only opening reports a result, which is kept in connectedFlag.
 * Activation and deactivation additionally run a command on this computer.
 */
#include "core/output/OscLegacyProjector.h"

#include "core/output/CommandFile.h"
#include "core/project/Logging.h"

#include <utility>

namespace {
using Stream = osc::OutboundPacketStream;
} // namespace

OscLegacyProjector::OscLegacyProjector(
    std::string ip, int port, int channel, int width, int height, bool flag)
    : RemoteProjector(width, height)
    , ip(std::move(ip))
    , port(port)
    , channel(channel)
    , flag(flag)
{
    // Opens at once, so the output can be used without a separate connect. this-> is needed
    // because the parameter ip hides the member and has already been moved from.
    connectedFlag = endpoint.open(this->ip, port, channel);
}

bool OscLegacyProjector::connect()
{
    // Can be called again to retry with the same destination. The flag follows the latest attempt,
    // so a failed retry also marks an earlier working output as not connected.
    connectedFlag = endpoint.open(ip, port, channel);
    return connectedFlag;
}

void OscLegacyProjector::identify()
{
    // The empty list leaves the channel as the only argument.
    endpoint.sendInts("/identify", channel, {});
}
void OscLegacyProjector::reloadRenderer()
{
    endpoint.sendInts("/reloadRenderer", channel, {});
}

// The three overloads share one address and differ only in the OSC type of the second argument:
// float, 32-bit integer or string. A caller's choice of type therefore reaches the receiver, and 1
// and 1.0f are different messages.
void OscLegacyProjector::setConfigValue(std::string key, float value)
{
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << value; });
}

void OscLegacyProjector::setConfigValue(std::string key, int value)
{
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << osc::int32(value); });
}

void OscLegacyProjector::setConfigValue(std::string key, std::string value)
{
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << value.c_str(); });
}

void OscLegacyProjector::saveConfig()
{
    endpoint.sendInts("/saveConfig", channel, {});
}

void OscLegacyProjector::setCamera(
    float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9, float v10)
{
    endpoint.sendFloats("/setCamera", channel, {}, { v1, v2, v3, v4, v5, v6, v7, v8, v9, v10 });
}

// The last two values are unnamed and dropped, so this sends the same ten-float message as the
// shorter overload.
void OscLegacyProjector::setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7,
    float v8, float v9, float v10, float, float)
{
    endpoint.sendFloats("/setCamera", channel, {}, { v1, v2, v3, v4, v5, v6, v7, v8, v9, v10 });
}

void OscLegacyProjector::clear(int r, int g, int b)
{
    endpoint.sendInts("/clearRGB", channel, { r, g, b });
}
void OscLegacyProjector::clearL1()
{
    endpoint.sendInts("/clearL1", channel, {});
}

void OscLegacyProjector::activateProjector()
{
    // The endpoint would ignore the message by itself while closed, but the command below would
    // still run, so the check has to come first.
    if (!connected())
        return;
    // Runs before the shutter message is sent; deactivateProjector keeps the same order.
    CommandFile::run(activateCommand);
    endpoint.sendInts("/shutterOpen", channel, {});
}

void OscLegacyProjector::deactivateProjector()
{
    if (!connected())
        return;
    CommandFile::run(deactivateCommand);
    endpoint.sendInts("/shutterClose", channel, {});
}

void OscLegacyProjector::quit()
{
    endpoint.sendInts("/quit", channel, {});
}
void OscLegacyProjector::switchMode(int mode)
{
    endpoint.sendInts("/switchMode", channel, { mode });
}
void OscLegacyProjector::setAlpha(bool on)
{
    // Sent as the integer 1 or 0, not as an OSC boolean, so the receiver has to read an integer
    // argument.
    endpoint.sendInts("/alpha", channel, { on ? 1 : 0 });
}
void OscLegacyProjector::setBeta(bool on)
{
    endpoint.sendInts("/beta", channel, { on ? 1 : 0 });
}

void OscLegacyProjector::setBetaGamma(float value)
{
    endpoint.send("/setBetaGamma", channel, [&](Stream& s) { s << value; });
}

void OscLegacyProjector::drawString(int x, int y, std::string text)
{
    // Keeps the debug line from reporting a text that would not be sent.
    if (!connected())
        return;
    qCDebug(lcOutput).noquote() << QStringLiteral("txt: %1").arg(channel);
    endpoint.send(
        "/drawString", channel, [&](Stream& s) { s << osc::int32(x) << osc::int32(y) << text.c_str(); });
}

void OscLegacyProjector::drawLine(int x1, int y1, int x2, int y2)
{
    endpoint.sendInts("/drawLine", channel, { x1, y1, x2, y2 });
}

void OscLegacyProjector::drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    endpoint.sendInts("/drawLineRGB", channel, { x1, y1, x2, y2, r, g, b });
}

void OscLegacyProjector::drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    endpoint.sendInts("/drawLineRGBL1", channel, { x1, y1, x2, y2, r, g, b });
}

void OscLegacyProjector::drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b)
{
    // Shares its address with the integer version, so only the type tags tell the receiver whether
    // the coordinates are floats. The colour stays integer in both.
    endpoint.send("/drawLineRGB", channel,
        [&](Stream& s) { s << x1 << y1 << x2 << y2 << osc::int32(r) << osc::int32(g) << osc::int32(b); });
}

void OscLegacyProjector::drawRectangle(int x, int y, int w, int h)
{
    endpoint.sendInts("/drawRectangle", channel, { x, y, w, h });
}

void OscLegacyProjector::drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b)
{
    endpoint.sendInts("/drawRectangleRGB", channel, { x, y, w, h, r, g, b });
}

void OscLegacyProjector::drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2,
    int g2, int b2, int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4)
{
    // Four corners of five values each, in the order x, y, r, g, b, make 20 integers after the
    // channel. The receiver reads them by position, so the order must not change.
    endpoint.sendInts("/drawGradientRect", channel,
        { x1, y1, r1, g1, b1, x2, y2, r2, g2, b2, x3, y3, r3, g3, b3, x4, y4, r4, g4, b4 });
}

void OscLegacyProjector::drawCircle(int x, int y, int radius)
{
    endpoint.sendInts("/drawCircle", channel, { x, y, radius });
}

void OscLegacyProjector::drawCircleRGB(int x, int y, int radius, int r, int g, int b)
{
    endpoint.sendInts("/drawCircleRGB", channel, { x, y, radius, r, g, b });
}

void OscLegacyProjector::drawEllipse(int x, int y, int rx, int ry)
{
    endpoint.sendInts("/drawEllipse", channel, { x, y, rx, ry });
}

void OscLegacyProjector::drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b)
{
    endpoint.sendInts("/drawEllipseRGB", channel, { x, y, rx, ry, r, g, b });
}

void OscLegacyProjector::drawPolygon(std::vector<amath::Avec2<int>>& points)
{
    // The whole outline travels in one message and is dropped with a warning when it does not fit;
    // points go out unshifted because the offsets default to 0.
    endpoint.sendPolygon("/drawPolygon", channel, {}, points);
}

void OscLegacyProjector::drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points)
{
    endpoint.sendPolygon("/drawPolygonRGB", channel, { r, g, b }, points);
}

void OscLegacyProjector::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    // Long lists are split and the radius is repeated in each part: 70 points make three messages.
    // An empty list sends nothing.
    endpoint.sendPointList("/pointList", channel, { radius }, points);
}

void OscLegacyProjector::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    endpoint.sendPointList("/pointListRGB", channel, { radius, r, g, b }, points);
}

void OscLegacyProjector::drawCode(int code, int x, int y, int radius)
{
    endpoint.sendInts("/drawCode", channel, { code, x, y, radius });
}

void OscLegacyProjector::drawImage(std::string path)
{
    endpoint.sendString("/drawImage", channel, path);
}

void OscLegacyProjector::saveProjectionAsImage(std::string path)
{
    // The address does not follow the method's name. OSC receivers select a handler by this
    // string, so it has to stay exactly as it is.
    endpoint.sendString("/saveRuzaZozuImage", channel, path);
}

void OscLegacyProjector::uploadFile(std::string location, std::string name)
{
    // Joined without a separator, so location must bring its own: "maps/" and "a.png" give
    // "maps/a.png", while "maps" would give "mapsa.png".
    const std::string joined = location + name;
    // Passes -1 where the other messages carry the channel, so the message does not name this
    // output. The joined path comes first, then the bare name.
    endpoint.send("/downloadFile", -1, [&](Stream& s) { s << joined.c_str() << name.c_str(); });
}
