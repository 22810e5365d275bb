/*
 * Passes viewfinder settings to and from the session without keeping a copy, so a read reflects
 * the session's state and not the last request made here. The session is the parent and outlives
 * this control.
 */
#include "BaslerViewfinderSettingsControl.h"

#include "BaslerCameraSession.h"

BaslerViewfinderSettingsControl::BaslerViewfinderSettingsControl(BaslerCameraSession* session)
    : QCameraViewfinderSettingsControl2(session)
    , session(session)
{
}

QList<QCameraViewfinderSettings> BaslerViewfinderSettingsControl::supportedViewfinderSettings() const
{
    return session->supportedViewfinderSettings();
}

QCameraViewfinderSettings BaslerViewfinderSettingsControl::viewfinderSettings() const
{
    return session->viewfinderSettings();
}

void BaslerViewfinderSettingsControl::setViewfinderSettings(const QCameraViewfinderSettings& settings)
{
    session->setViewfinderSettings(settings);
}
