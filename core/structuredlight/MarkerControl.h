#pragma once

#include "core/structuredlight/CodeOSC.h"
#include "core/structuredlight/Manual.h"

// The project's one marker switch: the settings of every switching device at once, of which the type
// code selects the one that acts. GUI thread only; switching runs nested event loops.
class MarkerControl
{
public:
    // 0 none, 1 operator prompt, 5 LED controller, 7 laser pointer (no device).
    enum Type {
        None = 0,
        Prompt = 1,
        LedController = 5,
        LaserPointer = 7,
    };

    MarkerControl();

    // The selected device's result; true for no device and the laser pointer, false for an unknown
    // type or a device this build cannot drive.
    bool switchOn();
    bool switchOff();

    // Settles for ms milliseconds while the user interface keeps processing events.
    static void wait(int ms);

    Manual manual;
    CodeOSC codeOSC;
    int type;
};
