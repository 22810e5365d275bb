/*
 * Reduces an OSC message to one command word, which the owner reads after the packet has been
 * processed.
 */
#include "core/output/CommandSocketListener.h"

#include <cstring>

void CommandSocketListener::ProcessMessage(const osc::ReceivedMessage& message, const IpEndpointName& sender)
{
    try {
        const char* address = message.AddressPattern();
        if (std::strcmp(address, "/bufferSwap") == 0 || std::strcmp(address, "/bs") == 0) {
            // Set before the argument check; if that throws, the handler below replaces it with
            // "error".
            command.command = "/bufferSwap";
            if (message.ArgumentCount() > 0)
                throw osc::ExcessArgumentException();
        } else {
            command.command = "unhandled";
        }
    } catch (const osc::Exception&) {
        command.command = "error";
    }
}
