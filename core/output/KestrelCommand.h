#pragma once

#include <QMetaType>

#include <string>

// What the display-sync listener made of the last message: "/bufferSwap", "error", "unhandled", or
// empty before the first one. The two values travel along unchanged.
struct KestrelCommand
{
    std::string command;
    int intValue = 0;
    std::string stringValue;
};

Q_DECLARE_METATYPE(KestrelCommand)
