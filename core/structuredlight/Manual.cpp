/*
 * Asks the operator through a message box to switch the markers. Both methods block until the box
 * is answered, and closing it without OK counts as a failed switch.
 */
#include "core/structuredlight/Manual.h"

#include "core/project/UserPrompt.h"

#include <QCoreApplication>

bool Manual::switchOn()
{
    return UserPrompt::ask(UserPrompt::Icon::Information, QCoreApplication::translate("Manual", "Markers On"),
               QCoreApplication::translate("Manual", "Please switch markers on."), UserPrompt::Ok)
        == UserPrompt::Ok;
}

bool Manual::switchOff()
{
    return UserPrompt::ask(UserPrompt::Icon::Information,
               QCoreApplication::translate("Manual", "Markers Off"),
               QCoreApplication::translate("Manual", "Please switch markers off."), UserPrompt::Ok)
        == UserPrompt::Ok;
}
