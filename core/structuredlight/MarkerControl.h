#pragma once

#include "core/structuredlight/Aviosys.h"
#include "core/structuredlight/CodeOSC.h"
#include "core/structuredlight/Manual.h"
#include "core/structuredlight/MarkerBatch.h"
#include "core/structuredlight/MarkerTCP.h"
#include "core/structuredlight/MarkerURL.h"
#include "core/structuredlight/NetIo.h"

class qtXmlSettings;

// The project's one marker switch: the settings of every switching device at once, of which the type
// code selects the one that acts. GUI thread only; switching runs nested event loops.
class MarkerControl
{
public:
    enum Type {
        None = 0,
        Prompt = 1,
        Command = 2,
        PowerSwitch = 3,
        PowerStrip = 4,
        LedController = 5,
        Url = 6,
        LaserPointer = 7,
        TcpText = 8,
    };

    MarkerControl();

    // The selected device's result; true for no device and the laser pointer, false for an unknown
    // type.
    bool switchOn();
    bool switchOff();

    // The "MarkerControl" element of the current one. Passwords go to the credential store under
    // credentialKey, never into the file; an older file's passwords are read and dropped on the next save.
    bool readFromXML(qtXmlSettings& settings);
    void writeToXML(qtXmlSettings& settings);

    // Settles for ms milliseconds while the user interface keeps processing events.
    static void wait(int ms);

    Manual manual;
    Aviosys aviosys;
    MarkerBatch batch;
    MarkerURL url;
    CodeOSC codeOSC;
    NetIo netIo;
    MarkerTCP tcp;
    int type;
    QString credentialKey; // the project file path, set by the project
};
