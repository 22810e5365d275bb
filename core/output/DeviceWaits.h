#pragma once

// How long the device outputs wait, in milliseconds. The defaults are the devices' own; tests pass
// shorter ones.
struct DeviceWaits
{
    int connect = 1000; // TCP connection to the command port
    int write = 30000; // until a request's bytes are written
    int reply = 30000; // until the first reply bytes arrive
    int transfer = 3000; // an HTTP upload that moves no data for this long is abandoned
    int command = 1000; // the same for a short HTTP command
};
