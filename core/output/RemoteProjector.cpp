/*
 * Supplies the shared base behaviour of a projector output: a fixed picture size, a connected
 * flag, two stored command paths and empty bodies for operations an output may leave out. Drawing
 * primitives stay pure virtual, so a derived output provides them. The code-point marker is
 * composed from those primitives and thus works through whichever output implements them.
 */
#include "core/output/RemoteProjector.h"

#include "core/project/Helpers.h"

RemoteProjector::RemoteProjector(int width, int height)
    : width(width)
    , height(height)
{
}

RemoteProjector::~RemoteProjector() = default;

int RemoteProjector::getWidth()
{
    return width;
}

int RemoteProjector::getHeight()
{
    return height;
}

// Reads the stored fields, not getWidth and getHeight, so an output overriding those must override
// this too.
cv::Vec<int, 2> RemoteProjector::getSize()
{
    return cv::Vec<int, 2>(width, height);
}

bool RemoteProjector::connect()
{
    // Nothing in this class resets the flag, so connected() stays true from here on unless a
    // derived class changes it.
    connectedFlag = true;
    return true;
}

bool RemoteProjector::connected()
{
    return connectedFlag;
}

bool RemoteProjector::isLiveOutput()
{
    return true;
}

void RemoteProjector::reloadRenderer() { }

// Only stores the path; nothing in this class runs it.
void RemoteProjector::setActivateCommand(QString path)
{
    activateCommand = path;
}

void RemoteProjector::setDeactivateCommand(QString path)
{
    deactivateCommand = path;
}

// An output that does not override one of these ignores the call silently, and the caller gets no
// sign of it.
void RemoteProjector::drawImage(int) { }
void RemoteProjector::sendImage(QImage) { }
void RemoteProjector::send2dWarping(
    const std::vector<amath::Avec2<double>>&, const std::vector<amath::Avec2<double>>&, int, int)
{
}
void RemoteProjector::generateSphere(int, float, int) { }
void RemoteProjector::generatePlane(int, float, float, int) { }
void RemoteProjector::generateCylinder(int, float, float, int) { }
void RemoteProjector::generateBox(int, float, int) { }
void RemoteProjector::generateMesh(
    int, std::vector<amath::Avec3<double>>, std::vector<amath::Avec2<double>>, std::vector<long>)
{
}
void RemoteProjector::loadMesh(int, std::string) { }
void RemoteProjector::removeMesh(int) { }
void RemoteProjector::clearMeshes() { }
void RemoteProjector::setPositionMesh(int, float, float, float) { }
void RemoteProjector::setOrientationMesh(int, float, float, float) { }
void RemoteProjector::setScaleMesh(int, float) { }
void RemoteProjector::setScale3Mesh(int, float, float, float) { }
void RemoteProjector::loadTexture(int, std::string) { }
void RemoteProjector::removeTexture(int) { }
void RemoteProjector::clearTextures() { }
void RemoteProjector::setTextureColor(int, int, int, int) { }
void RemoteProjector::setMeshTexture(int, int) { }
void RemoteProjector::removeMeshTexture(int) { }
void RemoteProjector::createFboTextur(int, int, int) { }
void RemoteProjector::deleteFboTexture(int) { }
void RemoteProjector::saveScreenShot(std::string) { }
void RemoteProjector::bufferSwapRequest() { }
void RemoteProjector::bufferSwapRequestL1() { }

void RemoteProjector::drawCodePoint(int code, int x, int y, int radius, bool labelled)
{
    // The disc goes first because the black cross is drawn over it.
    drawCircleRGB(x, y, radius, 255, 255, 255);
    if (!labelled)
        return;
    // With y = 100 and radius = 20 the text is placed at y = 180, 60 pixels below the disc's lower
    // edge.
    drawString(x, y + 2 * radius + 40, toString(code));
    // Truncated toward zero, so small discs get a zero-length cross rather than none.
    const int e = static_cast<int>(radius * 0.25);
    // Radius 20 gives e = 5, so each arm runs 5 pixels either side of the centre.
    drawLineRGB(x - e, y, x + e, y, 0, 0, 0);
    drawLineRGB(x, y - e, x, y + e, 0, 0, 0);
}
