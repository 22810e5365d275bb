/*
 * Sends each operation on a projector to a single render window, mostly as one OSC message through
 * endpoint. Coordinates and camera values go out exactly as given, because the window shows the
 * whole picture. Window operations such as drawing, configuration and blending carry channel as
 * their id, while mesh, texture, upload and buffer swap messages carry kEveryWindow. Pictures,
 * warp grids and generated meshes go to the two binary ports instead. connect() opens the endpoint
 * and records the result, which the destructor checks before it sends its last message.
 */
#include "core/output/OscSingleProjector.h"

#include "core/output/CommandFile.h"
#include "core/output/PavrinBinaryInterface.h"
#include "core/output/PictureFrame.h"
#include "core/project/Helpers.h"
#include "core/project/Logging.h"

#include <utility>

namespace {
// Stands in for channel in messages not meant for one window id. They still leave through this
// object's one endpoint.
constexpr int kEveryWindow = -1;
using Stream = osc::OutboundPacketStream;
} // namespace

// Stores the settings only and opens nothing, so a call to connect() has to follow. binary_port
// serves warp grids and mesh data, binary_tcp_port serves pictures.
OscSingleProjector::OscSingleProjector(std::string ip, int port, int channel, int width, int height,
    bool flag, int binary_port, int binary_tcp_port)
    : RemoteProjector(width, height)
    , ip(std::move(ip))
    , port(port)
    , binary_port(binary_port)
    , binary_tcp_port(binary_tcp_port)
    , channel(channel)
    , flag(flag)
{
}

OscSingleProjector::~OscSingleProjector()
{
    // Without a successful connect() there is no opened endpoint to send through, so nothing is
    // sent.
    if (connectedFlag)
        endpoint.sendInts("/hide", channel, {});
}

bool OscSingleProjector::connect()
{
    // The latest result replaces the earlier one, so a failed reconnect also keeps the destructor
    // from sending "/hide". The drawing methods do not test this flag themselves and go straight
    // to the endpoint.
    connectedFlag = endpoint.open(ip, port, channel);
    return connectedFlag;
}

void OscSingleProjector::activateBlendFile(std::string name)
{
    // Sends just the name under this window's id, without any file content.
    endpoint.sendString("/drawAlphaImage", channel, name);
}

void OscSingleProjector::activateWarpFile(std::string path)
{
    endpoint.sendString("/loadCSVData", channel, path);
}

void OscSingleProjector::activateBlacklevelFile(std::string path)
{
    endpoint.sendString("/drawBetaImage", channel, path);
}

void OscSingleProjector::switchMode(int mode)
{
    endpoint.sendInts("/switchMode", channel, { mode });
}
void OscSingleProjector::identify()
{
    endpoint.sendInts("/identify", channel, {});
}
void OscSingleProjector::quit()
{
    endpoint.sendInts("/quit", channel, {});
}
void OscSingleProjector::reloadRenderer()
{
    endpoint.sendInts("/reloadRenderer", channel, {});
}
void OscSingleProjector::setAlpha(bool on)
{
    endpoint.sendInts("/alpha", channel, { on ? 1 : 0 });
}
void OscSingleProjector::setBeta(bool on)
{
    endpoint.sendInts("/beta", channel, { on ? 1 : 0 });
}
void OscSingleProjector::setBetaGamma(float value)
{
    // The empty list is the integer part of sendFloats, so the value is the only argument after
    // the id.
    endpoint.sendFloats("/setBetaGamma", channel, {}, { value });
}

void OscSingleProjector::drawString(int x, int y, std::string text)
{
    // Streams its arguments itself because integers and text are mixed, which sendInts and
    // sendString do not cover. The osc::int32 casts select the 32-bit integer form of the stream's
    // output operator.
    endpoint.send(
        "/drawString", channel, [&](Stream& s) { s << osc::int32(x) << osc::int32(y) << text.c_str(); });
}

void OscSingleProjector::setConfigValue(std::string key, float value)
{
    // The overloads of this method share the address and differ in the type of the last argument:
    // float here, then 32-bit integer, then string.
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << value; });
}

void OscSingleProjector::setConfigValue(std::string key, int value)
{
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << osc::int32(value); });
}

void OscSingleProjector::setConfigValue(std::string key, std::string value)
{
    endpoint.send("/setConfigValue", channel, [&](Stream& s) { s << key.c_str() << value.c_str(); });
}

void OscSingleProjector::saveConfig()
{
    endpoint.sendInts("/saveConfig", channel, {});
}

void OscSingleProjector::setCamera(
    float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9, float v10)
{
    // Sends the four frustum edges, v7 to v10, unchanged. The longer overload uses the same
    // address and appends v11 and v12, so the two messages differ only in their number of
    // arguments.
    endpoint.sendFloats("/setCamera", channel, {}, { v1, v2, v3, v4, v5, v6, v7, v8, v9, v10 });
}

void OscSingleProjector::setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7,
    float v8, float v9, float v10, float v11, float v12)
{
    endpoint.sendFloats("/setCamera", channel, {}, { v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12 });
}

void OscSingleProjector::clear(int r, int g, int b)
{
    endpoint.sendInts("/clearRGB", channel, { r, g, b });
}
void OscSingleProjector::clearL1()
{
    endpoint.sendInts("/clearL1", channel, {});
}

void OscSingleProjector::activateProjector()
{
    // Returns before the command as well as before the message, so neither runs for an unconnected
    // output.
    if (!connected())
        return;
    // The configured command is started first and the OSC message follows. deactivateProjector
    // keeps the same order with its own command.
    CommandFile::run(activateCommand);
    endpoint.sendInts("/shutterOpen", channel, {});
}

void OscSingleProjector::deactivateProjector()
{
    if (!connected())
        return;
    CommandFile::run(deactivateCommand);
    endpoint.sendInts("/shutterClose", channel, {});
}

void OscSingleProjector::drawLine(int x1, int y1, int x2, int y2)
{
    endpoint.sendInts("/drawLine", channel, { x1, y1, x2, y2 });
}

void OscSingleProjector::drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    endpoint.sendInts("/drawLineRGB", channel, { x1, y1, x2, y2, r, g, b });
}

void OscSingleProjector::drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b)
{
    // Same address as drawLineRGB, but the coordinates are floats and keep their fractions, while
    // the colour values are sent as integers.
    endpoint.send("/drawLineRGB", channel,
        [&](Stream& s) { s << x1 << y1 << x2 << y2 << osc::int32(r) << osc::int32(g) << osc::int32(b); });
}

void OscSingleProjector::drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    endpoint.sendInts("/drawLineRGBL1", channel, { x1, y1, x2, y2, r, g, b });
}

void OscSingleProjector::drawRectangle(int x, int y, int w, int h)
{
    endpoint.sendInts("/drawRectangle", channel, { x, y, w, h });
}

void OscSingleProjector::drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b)
{
    endpoint.sendInts("/drawRectangleRGB", channel, { x, y, w, h, r, g, b });
}

void OscSingleProjector::drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2,
    int g2, int b2, int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4)
{
    // Twenty integers in four groups, each a corner's x, y, r, g, b, in the order of the
    // parameters.
    endpoint.sendInts("/drawGradientRect", channel,
        { x1, y1, r1, g1, b1, x2, y2, r2, g2, b2, x3, y3, r3, g3, b3, x4, y4, r4, g4, b4 });
}

void OscSingleProjector::drawCircle(int x, int y, int radius)
{
    endpoint.sendInts("/drawCircle", channel, { x, y, radius });
}

void OscSingleProjector::drawCircleRGB(int x, int y, int radius, int r, int g, int b)
{
    endpoint.sendInts("/drawCircleRGB", channel, { x, y, radius, r, g, b });
}

void OscSingleProjector::drawEllipse(int x, int y, int rx, int ry)
{
    endpoint.sendInts("/drawEllipse", channel, { x, y, rx, ry });
}

void OscSingleProjector::drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b)
{
    endpoint.sendInts("/drawEllipseRGB", channel, { x, y, rx, ry, r, g, b });
}

void OscSingleProjector::drawPolygon(std::vector<amath::Avec2<int>>& points)
{
    // No offset is passed, since the points are already in the window's coordinates. The empty
    // list holds the integers sent besides the points; drawPolygonRGB fills it with the colour.
    endpoint.sendPolygon("/drawPolygon", channel, {}, points);
}

void OscSingleProjector::drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points)
{
    endpoint.sendPolygon("/drawPolygonRGB", channel, { r, g, b }, points);
}

void OscSingleProjector::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    endpoint.sendPointList("/pointList", channel, { radius }, points);
}

void OscSingleProjector::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    // The radius leads the integer list and the colour follows, unlike the parameter order, where
    // the points stand between them.
    endpoint.sendPointList("/pointListRGB", channel, { radius, r, g, b }, points);
}

void OscSingleProjector::drawCode(int code, int x, int y, int radius)
{
    endpoint.sendInts("/drawCode", channel, { code, x, y, radius });
}

void OscSingleProjector::drawImage(std::string path)
{
    // The text is followed by a constant integer 1. The index overload sends to the same address
    // with an integer in place of the path, and also ends in 1.
    endpoint.send("/drawImage", channel, [&](Stream& s) { s << path.c_str() << osc::int32(1); });
}

void OscSingleProjector::drawImage(int index)
{
    endpoint.sendInts("/drawImage", channel, { index, 1 });
}

void OscSingleProjector::saveProjectionAsImage(std::string path)
{
    endpoint.sendString("/saveRuzaZozuImage", channel, path);
}

void OscSingleProjector::sendImage(QImage picture)
{
    // Goes out under kEveryWindow, although the frame that follows is built for channel alone. It
    // is sent first, before the picture is encoded.
    endpoint.sendInts("/show", kEveryWindow, {});
    // The id is set once while building, so the frame can be const; there is no second window to
    // rewrite it for.
    const QByteArray frame = PictureFrame::build(PictureFrame::encodePng(picture), channel);
    PictureFrame::send(ip, static_cast<quint16>(binary_tcp_port), frame, channel);
}

void OscSingleProjector::send2dWarping(const std::vector<amath::Avec2<double>>& a,
    const std::vector<amath::Avec2<double>>& b, int columns, int rows)
{
    // The grids are passed on without rescaling, because they are normalised to the whole picture
    // and this window covers all of it.
    PavrinBinaryInterface::send2dWarping(ip, binary_port, 0, channel, a, b, columns, rows);
}

void OscSingleProjector::uploadFile(std::string location, std::string name)
{
    // No separator is inserted, so location must already end in one: "maps/" and "a.png" give
    // "maps/a.png". The message carries this joined text first and the bare name second.
    const std::string joined = location + name;
    endpoint.send("/downloadFile", kEveryWindow, [&](Stream& s) { s << joined.c_str() << name.c_str(); });
}

void OscSingleProjector::generateSphere(int mesh, float p1, int p2)
{
    // The mesh number goes first as an integer, p1 as a float and p2 as an integer, so the types
    // on the wire follow the parameters.
    endpoint.send(
        "/generateSphere", kEveryWindow, [&](Stream& s) { s << osc::int32(mesh) << p1 << osc::int32(p2); });
}

void OscSingleProjector::generatePlane(int mesh, float p1, float p2, int p3)
{
    endpoint.send("/generatePlane", kEveryWindow,
        [&](Stream& s) { s << osc::int32(mesh) << p1 << p2 << osc::int32(p3); });
}

void OscSingleProjector::generateCylinder(int mesh, float p1, float p2, int p3)
{
    endpoint.send("/generateCylinder", kEveryWindow,
        [&](Stream& s) { s << osc::int32(mesh) << p1 << p2 << osc::int32(p3); });
}

void OscSingleProjector::generateBox(int mesh, float p1, int p2)
{
    endpoint.send(
        "/generateBox", kEveryWindow, [&](Stream& s) { s << osc::int32(mesh) << p1 << osc::int32(p2); });
}

void OscSingleProjector::generateMesh(int mesh, std::vector<amath::Avec3<double>> vertices,
    std::vector<amath::Avec2<double>> textureCoordinates, std::vector<long> indices)
{
    // Blocks the calling thread for 30 milliseconds; with the pause after the transfer a call
    // takes at least 60.
    _sleep(30);
    // Goes to binary_port without using the endpoint, and no connection check is made here. The
    // indices can be moved because this is their last use and the parameter is this method's own
    // copy.
    PavrinBinaryInterface::sendObjData(
        ip, binary_port, 4, channel, mesh, vertices, textureCoordinates, std::move(indices));
    _sleep(30);
}

void OscSingleProjector::loadMesh(int mesh, std::string path)
{
    // Sends the path text only, whereas generateMesh transmits the vertices and indices
    // themselves.
    endpoint.send("/loadMesh", kEveryWindow, [&](Stream& s) { s << osc::int32(mesh) << path.c_str(); });
}

void OscSingleProjector::removeMesh(int mesh)
{
    endpoint.sendInts("/removeMesh", kEveryWindow, { mesh });
}
void OscSingleProjector::clearMeshes()
{
    endpoint.sendInts("/clearMeshes", kEveryWindow, {});
}

void OscSingleProjector::setPositionMesh(int mesh, float x, float y, float z)
{
    // The mesh number sits in the integer list and the coordinates in the float list, so the
    // number is not turned into a float.
    endpoint.sendFloats("/setPositionMesh", kEveryWindow, { mesh }, { x, y, z });
}

void OscSingleProjector::setOrientationMesh(int mesh, float p1, float p2, float p3)
{
    endpoint.sendFloats("/setOrientationMesh", kEveryWindow, { mesh }, { p1, p2, p3 });
}

void OscSingleProjector::setScaleMesh(int mesh, float scale)
{
    endpoint.sendFloats("/setScaleMesh", kEveryWindow, { mesh }, { scale });
}

void OscSingleProjector::setScale3Mesh(int mesh, float x, float y, float z)
{
    endpoint.sendFloats("/setScale3Mesh", kEveryWindow, { mesh }, { x, y, z });
}

void OscSingleProjector::loadTexture(int texture, std::string path)
{
    endpoint.send("/loadTexture", kEveryWindow, [&](Stream& s) { s << osc::int32(texture) << path.c_str(); });
}

void OscSingleProjector::removeTexture(int texture)
{
    endpoint.sendInts("/removeTexture", kEveryWindow, { texture });
}
void OscSingleProjector::clearTextures()
{
    endpoint.sendInts("/clearTextures", kEveryWindow, {});
}

void OscSingleProjector::setTextureColor(int texture, int r, int g, int b)
{
    endpoint.sendInts("/setTextureColor", kEveryWindow, { texture, r, g, b });
}

void OscSingleProjector::setMeshTexture(int mesh, int texture)
{
    // The mesh comes first and the texture second; both are plain integers, so swapping them would
    // go unnoticed by the compiler.
    endpoint.sendInts("/setMeshTexture", kEveryWindow, { mesh, texture });
}

void OscSingleProjector::removeMeshTexture(int mesh)
{
    endpoint.sendInts("/removeMeshTexture", kEveryWindow, { mesh });
}

void OscSingleProjector::createFboTextur(int texture, int p1, int p2)
{
    // The address is spelled "/createFboTexture", unlike the method, whose name must stay as it is
    // for callers and the base class.
    endpoint.sendInts("/createFboTexture", kEveryWindow, { texture, p1, p2 });
}

void OscSingleProjector::deleteFboTexture(int texture)
{
    endpoint.sendInts("/deleteFboTexture", kEveryWindow, { texture });
}

void OscSingleProjector::saveScreenShot(std::string path)
{
    // Addressed to kEveryWindow, while saveProjectionAsImage uses this window's channel.
    endpoint.sendString("/saveScreenShot", kEveryWindow, path);
}

void OscSingleProjector::bufferSwapRequest()
{
    // "/show" goes out before the swap request, and both carry kEveryWindow rather than channel.
    endpoint.sendInts("/show", kEveryWindow, {});
    endpoint.sendInts("/bufferSwapRequest", kEveryWindow, {});
}
