/*
 * Forwards whole pictures and shutter commands to the static helpers of NorxeUnifyProjector, so
 * both outputs share one protocol implementation. The class contributes its own address, ports,
 * waits and upload state; shutter commands bypass that upload state and go straight out on a
 * connection of their own.
 */
#include "core/output/NorxeUnifyImageProjector.h"

#include "core/output/NorxeUnifyProjector.h"

NorxeUnifyImageProjector::NorxeUnifyImageProjector(
    QString address, int width, int height, quint16 commandPort, quint16 httpPort, DeviceWaits waits)
    : ImageProjector(width, height)
    , address(std::move(address))
    , commandPort(commandPort)
    , httpPort(httpPort)
    , waits(waits)
{
}

NorxeUnifyImageProjector::~NorxeUnifyImageProjector()
{
    if (connectedFlag)
        NorxeUnifyProjector::sendRequests(address, commandPort, waits,
            { { QStringLiteral("lightsource.shutter.set"), 0 },
                { QStringLiteral("testpattern.enable.set"), 0 } });
}

void NorxeUnifyImageProjector::activateProjector()
{
    NorxeUnifyProjector::sendRequests(
        address, commandPort, waits, { { QStringLiteral("lightsource.shutter.set"), 0 } });
}

void NorxeUnifyImageProjector::deactivateProjector()
{
    NorxeUnifyProjector::sendRequests(
        address, commandPort, waits, { { QStringLiteral("lightsource.shutter.set"), 1 } });
}

void NorxeUnifyImageProjector::bufferSwapRequest()
{
    // A deep copy, so later drawing into picture cannot alter the frame already handed to the
    // upload.
    sendImage(picture.copy());
}

void NorxeUnifyImageProjector::sendImage(QImage frame)
{
    NorxeUnifyProjector::uploadPattern(uploads, address, commandPort, httpPort, waits, frame);
}
