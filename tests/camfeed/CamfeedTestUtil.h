#pragma once

#include <PylonScript.h>

#include <QImage>
#include <QString>

#include <opencv2/core.hpp>

class QMediaServiceProviderPlugin;
class QMediaObject;

// The two cameras every test offers. The plug-in keeps its device list for 5000 ms, so the set of serial
// numbers and models never changes between tests; sizes, formats, nodes and pictures do.
extern const char* const kSerialA; // model "acA1920-40um"
extern const char* const kSerialB; // model "acA2500-14uc"

// A camera of the roster with the given size, format and frame rate (0: frames only on trigger).
Pylon::ScriptedDevice rosterDevice(const char* serial, uint32_t width = 64, uint32_t height = 48,
    Pylon::EPixelType format = Pylon::PixelType_Mono8, double frameRate = 0);

// Resets the stand-in and offers the two devices (in this order).
void scriptCameras(const Pylon::ScriptedDevice& a, const Pylon::ScriptedDevice& b);
// Both with their defaults.
void scriptRoster();

// The plug-in object Qt Multimedia uses (the same library, loaded once).
QMediaServiceProviderPlugin* camfeedPlugin();

// A control of the object's service by interface id, cast to T.
template <typename T> T* serviceControl(QMediaObject& object, const char* iid);
QObject* requestServiceControl(QMediaObject& object, const char* iid);

template <typename T> T* serviceControl(QMediaObject& object, const char* iid)
{
    return qobject_cast<T*>(requestServiceControl(object, iid));
}

// Whether the BGRA image equals the picture as OpenCV reads it: grey pictures as B = G = R, colour ones
// in B, G, R order, alpha 255 everywhere. Explains the first difference in `why`.
bool equalsPicture(const QImage& image, const cv::Mat& picture, std::string* why);

// Runs the Qt event loop until the condition holds or the time is up; whether it holds.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs);
bool processUntil(const std::function<bool()>& condition, int timeoutMs);

template <typename Condition> bool waitUntil(Condition condition, int timeoutMs)
{
    return processUntil(std::function<bool()>(condition), timeoutMs);
}

// Everything written to file descriptor 2 while `action` runs.
QString captureStandardError(const std::function<void()>& action);
