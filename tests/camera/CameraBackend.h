#pragma once

#include "FixtureCameraScript.h"

#include <QString>

// Environment variable that keeps the fixture back-end out of the process: the camera service then
// has no plug-in at all.
constexpr const char* kNoCameraBackendVariable = "SOREL_TEST_NO_CAMERA_BACKEND";

// Whether the fixture back-end was put on the library path for this process.
bool cameraBackendLoaded();

// Resets the script and offers the given fixture devices (name, description) in this order.
FixtureCameraScript& scriptDevices(const QList<FixtureDevice>& devices);

// Runs this test program again with the filter and the back-end left out; its exit code.
int runWithoutCameraBackend(const QString& filter, QString* output = nullptr);
