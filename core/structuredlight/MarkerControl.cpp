#include "core/structuredlight/MarkerControl.h"

#include <QEventLoop>
#include <QTimer>

MarkerControl::MarkerControl()
    : type(None)
{
}

bool MarkerControl::switchOn()
{
    switch (type) {
    case None:
    case LaserPointer:
        return true;
    case Prompt:
        return manual.switchOn();
    case Command:
        return batch.switchOn();
    case PowerSwitch:
        return aviosys.switchOn();
    case PowerStrip:
        return netIo.switchOn();
    case Url:
        return url.switchOn();
    case LedController:
        return codeOSC.switchOn();
    case TcpText:
        return tcp.switchOn();
    default:
        return false;
    }
}

bool MarkerControl::switchOff()
{
    switch (type) {
    case None:
    case LaserPointer:
        return true;
    case Prompt:
        return manual.switchOff();
    case Command:
        return batch.switchOff();
    case PowerSwitch:
        return aviosys.switchOff();
    case PowerStrip:
        return netIo.switchOff();
    case Url:
        return url.switchOff();
    case LedController:
        return codeOSC.switchOff();
    case TcpText:
        return tcp.switchOff();
    default:
        return false;
    }
}

void MarkerControl::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
