#pragma once

#include <QVideoRendererControl>

class BaslerCameraSession;

// Hands the client's video surface to the session. Releasing the control leaves the session's pointer:
// clients set a null surface first.
class BaslerVideoRendererControl : public QVideoRendererControl
{
    Q_OBJECT

public:
    BaslerVideoRendererControl(BaslerCameraSession* session, QObject* parent);

    QAbstractVideoSurface* surface() const override;
    void setSurface(QAbstractVideoSurface* surface) override;

private:
    QAbstractVideoSurface* videoSurface = nullptr; // not owned
    BaslerCameraSession* session;
};
