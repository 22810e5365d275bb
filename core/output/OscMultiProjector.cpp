/*
 * Fans each operation on one large picture out to several render windows, one OSC message per
 * connected window. Positions given in picture coordinates have the window's pos_x and pos_y
 * subtracted before sending, while sizes, radii and colours go unchanged. Most methods pass a
 * lambda or an argument list to fanOut, which walks configs in order, skips unconnected windows
 * and stops at the first send that returns false. Pictures, warp grids and generated meshes leave
 * through PictureFrame or PavrinBinaryInterface instead, in loops of their own. The constructor
 * leaves the windows unconnected, so connect() has to run before fanOut reaches any of them.
 */
#include "core/output/OscMultiProjector.h"

#include "core/geometry/MathConstants.h"
#include "core/output/PavrinBinaryInterface.h"
#include "core/output/PictureFrame.h"
#include "core/project/Helpers.h"

#include <cmath>
#include <utility>

namespace {
// Takes the place of a window's own id in the file, mesh and texture messages. It changes only the
// id inside the message: fanOut still sends one copy to each connected window's endpoint.
constexpr int kAllWindows = -1;
using Stream = osc::OutboundPacketStream;
} // namespace

// The width and height given to the base are the whole picture's, and sendCamera and send2dWarping
// divide by them later. The body works on configs because the parameter list has already been
// moved from.
OscMultiProjector::OscMultiProjector(
    std::vector<Config> list, std::string ip, int port, int channel, int width, int height, bool flag)
    : RemoteProjector(width, height)
    , ip(std::move(ip))
    , port(port)
    , channel(channel)
    , flag(flag)
    , configs(std::move(list))
{
    // Endpoints of their own: a copied Config must not share the socket and buffer of another.
    for (Config& c : configs) {
        // Replaces whatever endpoint the Config arrived with. The sending code dereferences this
        // pointer without a test, so each entry must have one from here on.
        c.endpoint = std::make_shared<OscEndpoint>();
        // A Config copied from a projector in use may arrive with true here. Left so, fanOut would
        // send through the new endpoint before connect() had opened it.
        c.connected = false;
    }
}

OscMultiProjector::~OscMultiProjector()
{
    // Windows whose open failed, or that were never connected, get nothing. The body runs before
    // the members are destroyed, so the endpoints still exist at this point.
    fanOut([](Config& c) { return c.endpoint->sendInts("/hide", c.channel, {}); });
}

bool OscMultiProjector::connect()
{
    // Stays true for an empty list, so a projector without windows reports success.
    bool all = true;
    for (Config& c : configs) {
        // Opening comes before the && below, so a failure does not keep later windows from being
        // tried. With three windows of which the second fails, the first and third end up
        // connected and usable although the result is false.
        c.connected = c.endpoint->open(c.ip, c.port, c.channel);
        all = all && c.connected;
    }
    // Sent in a second pass, after the open has been tried for the whole list and the connected
    // flags that fanOut reads are set.
    fanOut([](Config& c) { return c.endpoint->sendInts("/show", c.channel, {}); });
    return all;
}

void OscMultiProjector::fanOutInts(const char* address, std::initializer_list<int> values)
{
    // The reference captures are valid because fanOut calls the lambda before it returns, while
    // the caller's braced list still exists. Handing back the endpoint's result is what lets
    // fanOut stop early.
    fanOut([&](Config& c) { return c.endpoint->sendInts(address, c.channel, values); });
}

void OscMultiProjector::fanOutString(const char* address, const std::string& text)
{
    fanOut([&](Config& c) { return c.endpoint->sendString(address, c.channel, text); });
}

void OscMultiProjector::fanOutToAll(const char* address, std::initializer_list<int> values)
{
    // Differs from fanOutInts only in the id. With two connected windows, two messages leave and
    // both carry -1.
    fanOut([&](Config& c) { return c.endpoint->sendInts(address, kAllWindows, values); });
}

void OscMultiProjector::fanOutMeshFloats(const char* address, int mesh, std::initializer_list<float> values)
{
    // The mesh number travels in the integer list, apart from the float values, so it is not
    // converted to float.
    fanOut([&](Config& c) { return c.endpoint->sendFloats(address, kAllWindows, { mesh }, values); });
}

// Pairs names with windows by position. With allWindows the message holds location plus name and
// then the bare name, under id -1; otherwise it holds the name alone under the window's own id,
// and location is ignored.
void OscMultiProjector::fanOutFiles(
    const char* address, const std::vector<std::string>& names, const std::string& location, bool allWindows)
{
    // A count mismatch sends nothing at all, because pairing by position would then give some
    // windows no file or leave names over.
    if (configs.empty() || names.size() != configs.size())
        return;
    // An index loop rather than fanOut, since the index picks the name. An unconnected window
    // still uses up its place: with window 1 of 0 to 2 down, window 2 still gets names[2]. Send
    // results are not looked at, so one failed message does not end the loop.
    for (size_t i = 0; i < configs.size(); ++i) {
        Config& c = configs[i];
        if (!c.connected)
            continue;
        if (allWindows) {
            // Plain concatenation with no separator added, so location has to end in one: "maps/"
            // and "a.png" give "maps/a.png".
            const std::string joined = location + names[i];
            c.endpoint->send(
                address, kAllWindows, [&](Stream& s) { s << joined.c_str() << names[i].c_str(); });
        } else {
            c.endpoint->sendString(address, c.channel, names[i]);
        }
    }
}

void OscMultiProjector::uploadFiles(std::string location, std::vector<std::string> names)
{
    fanOutFiles("/downloadFile", names, location, true);
}

void OscMultiProjector::activateBlendFiles(std::vector<std::string> names)
{
    fanOutFiles("/drawAlphaImage", names, {}, false);
}

void OscMultiProjector::activateWarpFiles(std::vector<std::string> names)
{
    fanOutFiles("/loadCSVData", names, {}, false);
}

void OscMultiProjector::activateBlacklevelFiles(std::vector<std::string> names)
{
    fanOutFiles("/drawBetaImage", names, {}, false);
}

void OscMultiProjector::switchMode(int mode)
{
    fanOutInts("/switchMode", { mode });
}
void OscMultiProjector::identify()
{
    fanOutInts("/identify", {});
}
void OscMultiProjector::quit()
{
    fanOutInts("/quit", {});
}
void OscMultiProjector::reloadRenderer()
{
    fanOutInts("/reloadRenderer", {});
}
void OscMultiProjector::setAlpha(bool on)
{
    fanOutInts("/alpha", { on ? 1 : 0 });
}
void OscMultiProjector::setBeta(bool on)
{
    fanOutInts("/beta", { on ? 1 : 0 });
}

void OscMultiProjector::setBetaGamma(float value)
{
    // The value is streamed as a float after the window's id, with no scaling or range check here.
    fanOut([&](Config& c) {
        return c.endpoint->send("/setBetaGamma", c.channel, [&](Stream& s) { s << value; });
    });
}

void OscMultiProjector::drawString(int x, int y, std::string text)
{
    // Moves the text position into window coordinates. For x = 2000, a window at pos_x 1920 gets
    // 80 and a window at pos_x 0 gets 2000. Nothing is clipped here: a window receives the message
    // even when the position lies outside its rectangle, and negative coordinates can occur. The
    // other drawing methods shift in the same way.
    fanOut([&](Config& c) {
        return c.endpoint->send("/drawString", c.channel,
            [&](Stream& s) { s << osc::int32(x - c.pos_x) << osc::int32(y - c.pos_y) << text.c_str(); });
    });
}

void OscMultiProjector::setConfigValue(std::string key, float value)
{
    // The three overloads share one address and differ only in the type of the second argument, so
    // the overload the caller hits decides what type goes on the wire.
    fanOut([&](Config& c) {
        return c.endpoint->send("/setConfigValue", c.channel, [&](Stream& s) { s << key.c_str() << value; });
    });
}

void OscMultiProjector::setConfigValue(std::string key, int value)
{
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/setConfigValue", c.channel, [&](Stream& s) { s << key.c_str() << osc::int32(value); });
    });
}

void OscMultiProjector::setConfigValue(std::string key, std::string value)
{
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/setConfigValue", c.channel, [&](Stream& s) { s << key.c_str() << value.c_str(); });
    });
}

void OscMultiProjector::saveConfig()
{
    fanOutInts("/saveConfig", {});
}

// Works on tangents because equal steps across a flat picture are equal steps in tangent, not in
// angle. With left -45 and right 45 in a picture 3840 wide, x = 960 has tangent -0.5 and so lies
// at about -26.6 degrees, not at -22.5. Width and height must not be zero, and the angles must
// stay within 90 degrees either side.
void OscMultiProjector::subFrustum(float left, float right, float bottom, float top, int width, int height,
    int posX, int posY, int resX, int resY, float edges[4])
{
    // Tangents interpolated across the picture, so neighbouring windows share their common edge.
    const auto tangent
        = [](float degrees) { return static_cast<float>(std::tan(math::degToRadPiFirst(degrees))); };
    const auto degrees = [](float radians) { return static_cast<float>(math::radToDegPiFirst(radians)); };
    const float tL = tangent(left), tR = tangent(right), tB = tangent(bottom), tT = tangent(top);
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // For the -45 to 45 degree picture of width 3840, a window at posX 0 with resX 1920 gets -45
    // and 0, and its neighbour at posX 1920 gets 0 and 45.
    edges[0] = degrees(std::atan(tL + (tR - tL) * static_cast<float>(posX) / W));
    edges[1] = degrees(std::atan(tL + (tR - tL) * static_cast<float>(posX + resX) / W));
    // Vertical positions count down from the top, so interpolation starts at tT and the lower edge
    // uses posY + resY. With bottom -45, top 45 and height 2160, a window at posY 1080 with resY
    // 1080 gets bottom -45 and top 0.
    edges[2] = degrees(std::atan(tT + (tB - tT) * static_cast<float>(posY + resY) / H));
    edges[3] = degrees(std::atan(tT + (tB - tT) * static_cast<float>(posY) / H));
}

// Shared by both setCamera forms. The parameter is a reference to exactly twelve floats, and count
// says how many of them are sent.
void OscMultiProjector::sendCamera(const float (&values)[12], int count)
{
    fanOut([&](Config& c) {
        // Filled afresh for each window, because the rectangle differs while the values are the
        // same for all.
        float edges[4];
        subFrustum(values[6], values[7], values[8], values[9], width, height, c.pos_x, c.pos_y, c.res_x,
            c.res_y, edges);
        return c.endpoint->send("/setCamera", c.channel, [&](Stream& s) {
            // Indices 6 to 9 take edges[0] to edges[3]; the rest pass through unchanged, so the
            // message keeps the argument order of setCamera.
            for (int i = 0; i < count; ++i)
                s << (i >= 6 && i < 10 ? edges[i - 6] : values[i]);
        });
    });
}

void OscMultiProjector::setCamera(
    float v1, float v2, float v3, float v4, float v5, float v6, float v7, float v8, float v9, float v10)
{
    // The two zeros only fill the array. With a count of 10 the loop ends before reaching them.
    sendCamera({ v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, 0, 0 }, 10);
}

void OscMultiProjector::setCamera(float v1, float v2, float v3, float v4, float v5, float v6, float v7,
    float v8, float v9, float v10, float v11, float v12)
{
    sendCamera({ v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12 }, 12);
}

void OscMultiProjector::clear(int r, int g, int b)
{
    fanOutInts("/clearRGB", { r, g, b });
}
void OscMultiProjector::clearL1()
{
    fanOutInts("/clearL1", {});
}
void OscMultiProjector::activateProjector() { }
void OscMultiProjector::deactivateProjector() { }

void OscMultiProjector::drawLine(int x1, int y1, int x2, int y2)
{
    // Both end points are shifted, so length and direction are kept.
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawLine", c.channel, { x1 - c.pos_x, y1 - c.pos_y, x2 - c.pos_x, y2 - c.pos_y });
    });
}

void OscMultiProjector::drawLineRGB(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawLineRGB", c.channel, { x1 - c.pos_x, y1 - c.pos_y, x2 - c.pos_x, y2 - c.pos_y, r, g, b });
    });
}

void OscMultiProjector::drawLineRGBFloat(float x1, float y1, float x2, float y2, int r, int g, int b)
{
    // Uses the same address as the integer form, but the coordinates go as floats and keep their
    // fractions, while the colour stays integer. The mix of types is why it streams the arguments
    // itself instead of calling sendInts.
    fanOut([&](Config& c) {
        const float dx = static_cast<float>(c.pos_x), dy = static_cast<float>(c.pos_y);
        return c.endpoint->send("/drawLineRGB", c.channel, [&](Stream& s) {
            s << x1 - dx << y1 - dy << x2 - dx << y2 - dy << osc::int32(r) << osc::int32(g) << osc::int32(b);
        });
    });
}

void OscMultiProjector::drawLineRGBL1(int x1, int y1, int x2, int y2, int r, int g, int b)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawLineRGBL1", c.channel, { x1 - c.pos_x, y1 - c.pos_y, x2 - c.pos_x, y2 - c.pos_y, r, g, b });
    });
}

void OscMultiProjector::drawRectangle(int x, int y, int w, int h)
{
    // Only the corner is shifted. Width and height are sizes and are the same in picture and
    // window coordinates.
    fanOut([&](Config& c) {
        return c.endpoint->sendInts("/drawRectangle", c.channel, { x - c.pos_x, y - c.pos_y, w, h });
    });
}

void OscMultiProjector::drawRectangleRGB(int x, int y, int w, int h, int r, int g, int b)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawRectangleRGB", c.channel, { x - c.pos_x, y - c.pos_y, w, h, r, g, b });
    });
}

void OscMultiProjector::drawGradientRect(int x1, int y1, int r1, int g1, int b1, int x2, int y2, int r2,
    int g2, int b2, int x3, int y3, int r3, int g3, int b3, int x4, int y4, int r4, int g4, int b4)
{
    fanOut([&](Config& c) {
        // Four corners of five values each, x, y, r, g, b, make twenty integers; only the x and y
        // of each corner are shifted.
        const int dx = c.pos_x, dy = c.pos_y;
        return c.endpoint->sendInts("/drawGradientRect", c.channel,
            { x1 - dx, y1 - dy, r1, g1, b1, x2 - dx, y2 - dy, r2, g2, b2, x3 - dx, y3 - dy, r3, g3, b3,
                x4 - dx, y4 - dy, r4, g4, b4 });
    });
}

void OscMultiProjector::drawCircle(int x, int y, int radius)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts("/drawCircle", c.channel, { x - c.pos_x, y - c.pos_y, radius });
    });
}

void OscMultiProjector::drawCircleRGB(int x, int y, int radius, int r, int g, int b)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawCircleRGB", c.channel, { x - c.pos_x, y - c.pos_y, radius, r, g, b });
    });
}

void OscMultiProjector::drawEllipse(int x, int y, int rx, int ry)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts("/drawEllipse", c.channel, { x - c.pos_x, y - c.pos_y, rx, ry });
    });
}

void OscMultiProjector::drawEllipseRGB(int x, int y, int rx, int ry, int r, int g, int b)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendInts(
            "/drawEllipseRGB", c.channel, { x - c.pos_x, y - c.pos_y, rx, ry, r, g, b });
    });
}

void OscMultiProjector::drawPolygon(std::vector<amath::Avec2<int>>& points)
{
    // The window's offset goes to sendPolygon as separate arguments instead of being applied to
    // points here. The empty list means no integers besides the points; drawPolygonRGB puts its
    // colour there.
    fanOut([&](Config& c) {
        return c.endpoint->sendPolygon("/drawPolygon", c.channel, {}, points, c.pos_x, c.pos_y);
    });
}

void OscMultiProjector::drawPolygonRGB(int r, int g, int b, const std::vector<amath::Avec2<int>>& points)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendPolygon("/drawPolygonRGB", c.channel, { r, g, b }, points, c.pos_x, c.pos_y);
    });
}

void OscMultiProjector::pointList(int radius, const std::vector<amath::Avec2<int>>& points)
{
    fanOut([&](Config& c) {
        return c.endpoint->sendPointList("/pointList", c.channel, { radius }, points, c.pos_x, c.pos_y);
    });
}

void OscMultiProjector::pointListRGB(
    int radius, const std::vector<amath::Avec2<int>>& points, int r, int g, int b)
{
    // The radius comes first in the integer list and the colour after it, although the parameters
    // have the points in between.
    fanOut([&](Config& c) {
        return c.endpoint->sendPointList(
            "/pointListRGB", c.channel, { radius, r, g, b }, points, c.pos_x, c.pos_y);
    });
}

void OscMultiProjector::drawCode(int code, int x, int y, int radius)
{
    // The code number leads the message, followed by the shifted centre and the unshifted radius.
    fanOut([&](Config& c) {
        return c.endpoint->sendInts("/drawCode", c.channel, { code, x - c.pos_x, y - c.pos_y, radius });
    });
}

void OscMultiProjector::drawImage(std::string path)
{
    // No offset is sent, so each window gets the same path and differs only in the id. The index
    // form uses the same address with an integer first instead of a string.
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/drawImage", c.channel, [&](Stream& s) { s << path.c_str() << osc::int32(1); });
    });
}

void OscMultiProjector::drawImage(int index)
{
    fanOutInts("/drawImage", { index, 1 });
}
void OscMultiProjector::saveProjectionAsImage(std::string path)
{
    fanOutString("/saveRuzaZozuImage", path);
}

void OscMultiProjector::sendImage(QImage picture)
{
    // Each window is told to show under its own id before any picture data leaves.
    fanOutInts("/show", {});
    // One encoding for all windows: their frames differ only in the id.
    QByteArray frame = PictureFrame::build(PictureFrame::encodePng(picture), 0);
    // Loops by itself because the result of PictureFrame::send is not used to stop, unlike in
    // fanOut.
    for (Config& c : configs) {
        if (!c.connected)
            continue;
        // Has to precede the send: the one frame is reused and still holds the previous window's
        // id, or 0 on the first turn.
        PictureFrame::setOutputId(frame, c.channel);
        PictureFrame::send(c.ip, static_cast<quint16>(c.binary_tcp_port), frame, c.channel);
    }
}

void OscMultiProjector::send2dWarping(const std::vector<amath::Avec2<double>>& a,
    const std::vector<amath::Avec2<double>>& b, int columns, int rows)
{
    // Taken as doubles so that the divisions below keep their fraction; in integers 1920 / 3840
    // would be 0.
    const double W = width, H = height;
    for (Config& c : configs) {
        if (!c.connected)
            continue;
        // sx and sy are picture size over window size, ox and oy the window's corner as a fraction
        // of the picture. For a picture 3840 wide and a window at pos_x 1920 with res_x 1920, sx
        // is 2 and ox is 0.5, so x = 0.5 becomes 0, 0.75 becomes 0.5 and 0.25 becomes -0.5, left
        // of the window. res_x and res_y must not be zero.
        const double sx = W / c.res_x, sy = H / c.res_y, ox = c.pos_x / W, oy = c.pos_y / H;
        // Builds a new vector, so a and b keep their picture coordinates for the next window.
        const auto rescale = [&](const std::vector<amath::Avec2<double>>& points) {
            std::vector<amath::Avec2<double>> result;
            result.reserve(points.size());
            for (const amath::Avec2<double>& p : points)
                result.emplace_back((p.x - ox) * sx, (p.y - oy) * sy);
            return result;
        };
        // Both grids are rescaled alike. Columns and rows stay as given because rescaling moves
        // points but neither adds nor drops any.
        PavrinBinaryInterface::send2dWarping(
            c.ip, c.binary_port, 0, c.channel, rescale(a), rescale(b), columns, rows);
    }
}

void OscMultiProjector::uploadFile(std::string location, std::string name)
{
    // Joined once, outside the lambda, because one file goes to all connected windows; uploadFiles
    // is the form with a separate file per window.
    const std::string joined = location + name;
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/downloadFile", kAllWindows, [&](Stream& s) { s << joined.c_str() << name.c_str(); });
    });
}

void OscMultiProjector::generateSphere(int mesh, float p1, int p2)
{
    fanOut([&](Config& c) {
        return c.endpoint->send("/generateSphere", kAllWindows,
            [&](Stream& s) { s << osc::int32(mesh) << p1 << osc::int32(p2); });
    });
}

void OscMultiProjector::generatePlane(int mesh, float p1, float p2, int p3)
{
    fanOut([&](Config& c) {
        return c.endpoint->send("/generatePlane", kAllWindows,
            [&](Stream& s) { s << osc::int32(mesh) << p1 << p2 << osc::int32(p3); });
    });
}

void OscMultiProjector::generateCylinder(int mesh, float p1, float p2, int p3)
{
    fanOut([&](Config& c) {
        return c.endpoint->send("/generateCylinder", kAllWindows,
            [&](Stream& s) { s << osc::int32(mesh) << p1 << p2 << osc::int32(p3); });
    });
}

void OscMultiProjector::generateBox(int mesh, float p1, int p2)
{
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/generateBox", kAllWindows, [&](Stream& s) { s << osc::int32(mesh) << p1 << osc::int32(p2); });
    });
}

void OscMultiProjector::generateMesh(int mesh, std::vector<amath::Avec3<double>> vertices,
    std::vector<amath::Avec2<double>> textureCoordinates, std::vector<long> indices)
{
    // _sleep blocks the calling thread for 30 milliseconds, so with the one after the loop a call
    // takes at least 60 however many windows there are.
    _sleep(30);
    // The data goes to the window's binary port, not through its endpoint, so connected is not
    // consulted. Vertices, coordinates and indices are not moved, since the next window needs them
    // too.
    for (const Config& c : configs)
        PavrinBinaryInterface::sendObjData(
            c.ip, c.binary_port, 4, c.channel, mesh, vertices, textureCoordinates, indices);
    _sleep(30);
}

void OscMultiProjector::loadMesh(int mesh, std::string path)
{
    // Only the path text is sent; generateMesh is the method that transmits the geometry itself.
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/loadMesh", kAllWindows, [&](Stream& s) { s << osc::int32(mesh) << path.c_str(); });
    });
}

void OscMultiProjector::removeMesh(int mesh)
{
    fanOutToAll("/removeMesh", { mesh });
}
void OscMultiProjector::clearMeshes()
{
    fanOutToAll("/clearMeshes", {});
}

void OscMultiProjector::setPositionMesh(int mesh, float x, float y, float z)
{
    fanOutMeshFloats("/setPositionMesh", mesh, { x, y, z });
}

void OscMultiProjector::setOrientationMesh(int mesh, float p1, float p2, float p3)
{
    fanOutMeshFloats("/setOrientationMesh", mesh, { p1, p2, p3 });
}

void OscMultiProjector::setScaleMesh(int mesh, float scale)
{
    fanOutMeshFloats("/setScaleMesh", mesh, { scale });
}

void OscMultiProjector::setScale3Mesh(int mesh, float x, float y, float z)
{
    fanOutMeshFloats("/setScale3Mesh", mesh, { x, y, z });
}

void OscMultiProjector::loadTexture(int texture, std::string path)
{
    fanOut([&](Config& c) {
        return c.endpoint->send(
            "/loadTexture", kAllWindows, [&](Stream& s) { s << osc::int32(texture) << path.c_str(); });
    });
}

void OscMultiProjector::removeTexture(int texture)
{
    fanOutToAll("/removeTexture", { texture });
}
void OscMultiProjector::clearTextures()
{
    fanOutToAll("/clearTextures", {});
}

void OscMultiProjector::setTextureColor(int texture, int r, int g, int b)
{
    fanOutToAll("/setTextureColor", { texture, r, g, b });
}

void OscMultiProjector::setMeshTexture(int mesh, int texture)
{
    fanOutToAll("/setMeshTexture", { mesh, texture });
}
void OscMultiProjector::removeMeshTexture(int mesh)
{
    fanOutToAll("/removeMeshTexture", { mesh });
}

void OscMultiProjector::createFboTextur(int texture, int p1, int p2)
{
    // The method name has to match the base's spelling for the override, while the address is
    // spelled "/createFboTexture".
    fanOutToAll("/createFboTexture", { texture, p1, p2 });
}

void OscMultiProjector::deleteFboTexture(int texture)
{
    fanOutToAll("/deleteFboTexture", { texture });
}

void OscMultiProjector::bufferSwapRequest()
{
    // Every window shows, then every window swaps: without this nothing drawn would become visible
    // and no display sync would ever come back.
    fanOutInts("/show", {});
    fanOutInts("/bufferSwapRequest", {});
}
