#pragma once

#include "core/output/DeviceUpload.h"
#include "core/output/DeviceWaits.h"
#include "core/output/ImageProjector.h"

#include <QString>

// A Norxe Unify projector fed with whole pictures: a buffer swap uploads the picture over HTTP as the
// test pattern "pattern.png" and makes it the active one over JSON-RPC. Pictures that arrive while an
// upload waits follow it, the newest only. Activation and deactivation drive the shutter.
class NorxeUnifyImageProjector : public ImageProjector
{
public:
    NorxeUnifyImageProjector(QString address, int width, int height, quint16 commandPort = 49374,
        quint16 httpPort = 80, DeviceWaits waits = DeviceWaits());
    // After a connect: opens the shutter and switches the test pattern off.
    ~NorxeUnifyImageProjector() override;

    void activateProjector() override;
    void deactivateProjector() override;
    void bufferSwapRequest() override;
    void sendImage(QImage picture) override;

private:
    QString address;
    quint16 commandPort;
    quint16 httpPort;
    DeviceWaits waits;
    DeviceUpload uploads;
};
