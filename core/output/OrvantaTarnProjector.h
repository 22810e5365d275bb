#pragma once

#include "core/output/DeviceUpload.h"
#include "core/output/DeviceWaits.h"
#include "core/output/ImageProjector.h"

#include <QString>

// A Tarn warp unit: every picture is uploaded over HTTP as "pattern.png", which the unit shows. A
// picture that arrives while an upload waits is uploaded right after it (the newest one only), so the
// last picture sent, a deactivation's black included, is the one left showing.
class OrvantaTarnProjector : public ImageProjector
{
public:
    OrvantaTarnProjector(
        QString address, int width, int height, quint16 httpPort = 8000, DeviceWaits waits = DeviceWaits());
    // After a connect: switches the unit back to its video signal.
    ~OrvantaTarnProjector() override;

    void activateProjector() override;
    // Shows black; the picture later buffer swaps send stays as drawn.
    void deactivateProjector() override;
    void sendImage(QImage picture) override;
    void bufferSwapRequest() override;

private:
    QString address;
    quint16 httpPort;
    DeviceWaits waits;
    DeviceUpload uploads;
};
