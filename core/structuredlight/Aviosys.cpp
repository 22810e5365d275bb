/*
 * Switches a network power outlet with one HTTP GET per state change; switchOn and switchOff
 * differ only in the flag they hand to send.
 */
#include "core/structuredlight/Aviosys.h"

#include "core/structuredlight/MarkerControl.h"
#include "core/structuredlight/MarkerHttp.h"

#include <QSettings>

// The factory login of the device is a site setting, not part of the program.
Aviosys::Aviosys()
    : user(QSettings().value(QStringLiteral("MarkerSwitch/AviosysUser"), QStringLiteral("quorv")).toString())
    , password(QSettings()
                   .value(QStringLiteral("MarkerSwitch/AviosysPassword"), QStringLiteral("40617253"))
                   .toString())
    , host(QStringLiteral("0.0.0.0"))
    , port(80)
    , duration(1000)
{
}

bool Aviosys::send(bool on)
{
    if (host.isEmpty())
        return false;
    if (!MarkerHttp::get(
            host, port, "/Set.cmd", on ? "CMJ=YwxDvrjz+Q69=0" : "CMJ=OsiKurms+L59=2", user, password))
        return false;
    // Only a successful request is followed by the settling pause of duration milliseconds, which
    // blocks until the markers have changed; a failure returns at once.
    MarkerControl::wait(duration);
    return true;
}

bool Aviosys::switchOn()
{
    return send(true);
}

bool Aviosys::switchOff()
{
    return send(false);
}
