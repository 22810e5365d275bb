/*
 * Forwards the SDK's removal callback to the session.
 */
#include "BaslerConfigurationHandler.h"

#include "BaslerCameraSession.h"
#include "CamfeedLogging.h"

BaslerConfigurationHandler::BaslerConfigurationHandler(BaslerCameraSession* session)
    : session(session)
{
}

void BaslerConfigurationHandler::OnCameraDeviceRemoved(Pylon::CInstantCamera&)
{
    qCDebug(lcCamfeed) << "Camera removed. Toggle on/offline after reconnecting the camera.";
    // Only posts: the session's state is changed later, on its own thread.
    session->postDeviceRemoved();
}
