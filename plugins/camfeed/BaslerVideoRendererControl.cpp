/*
 * Remembers the client's surface and passes it on, null included, so surface() answers without
 * asking the session; without a session it is only remembered.
 */
#include "BaslerVideoRendererControl.h"

#include "BaslerCameraSession.h"

BaslerVideoRendererControl::BaslerVideoRendererControl(BaslerCameraSession* session, QObject* parent)
    : QVideoRendererControl(parent)
    , session(session)
{
}

QAbstractVideoSurface* BaslerVideoRendererControl::surface() const
{
    return videoSurface;
}

void BaslerVideoRendererControl::setSurface(QAbstractVideoSurface* surface)
{
    videoSurface = surface;
    if (session)
        session->setSurface(surface);
}
