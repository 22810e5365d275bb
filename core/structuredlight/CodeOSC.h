#pragma once

#include <QString>

#include <array>
#include <memory>

namespace osc {
class OutboundPacketStream;
}
class UdpTransmitSocket;

// The coded LED marker controller, driven by OSC over UDP: all LEDs lit, all dark, or one Gray-code bit
// plane. Host and port are read by the first successful open only; that connection stays in use.
class CodeOSC
{
public:
    CodeOSC();
    ~CodeOSC();
    CodeOSC(const CodeOSC&) = delete;
    CodeOSC& operator=(const CodeOSC&) = delete;

    // False when the host does not resolve (or is 0.0.0.0, this computer) or no socket can be had.
    bool open();
    // Each sends one datagram and settles for duration; false, without waiting, when not open.
    bool switchOn();
    bool switchOff();
    bool switchCodeOn(int code);

    QString host;
    int port;
    int duration; // ms
    bool isOpen;

private:
    bool send(const char* address, const int* argument);

    std::array<char, 2048> buffer {};
    std::shared_ptr<osc::OutboundPacketStream> stream;
    std::shared_ptr<UdpTransmitSocket> socket;
};
