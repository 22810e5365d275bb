#pragma once

#include <QCameraViewfinderSettingsControl2>

class BaslerCameraSession;

// Forwards the viewfinder settings to the session; the one setting a camera offers is its sensor size.
class BaslerViewfinderSettingsControl : public QCameraViewfinderSettingsControl2
{
public:
    explicit BaslerViewfinderSettingsControl(BaslerCameraSession* session);

    QList<QCameraViewfinderSettings> supportedViewfinderSettings() const override;
    QCameraViewfinderSettings viewfinderSettings() const override;
    void setViewfinderSettings(const QCameraViewfinderSettings& settings) override;

private:
    BaslerCameraSession* session;
};
