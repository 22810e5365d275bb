#pragma once

#include "core/output/KestrelCommand.h"

#include <osc/OscPacketListener.h>

// Classifies display-sync messages into its KestrelCommand, which persists from one message to the
// next. Fed through QCommandSocketListener, which checks a datagram's structure before it gets here.
class CommandSocketListener : public osc::OscPacketListener
{
public:
    KestrelCommand command;

protected:
    // "/bufferSwap" or "/bs" without arguments give "/bufferSwap", with arguments "error"; any other
    // address "unhandled". The sender is not used.
    void ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName& sender) override;
};
