#pragma once

#include "exporters/warpunits/CommunicationInterface.h"

#include <netinet/in.h>

#include <string>
#include <vector>

// A blocking IPv4 TCP client for one exchange with a device on a plain TCP port: a dotted address (no
// name lookup), sends that never raise SIGPIPE, and reads of one carriage-return-terminated reply or
// one block split into lines. Each wait is bounded: Open by `timeout`, reads by the receive time-out
// the owner puts on the socket. One thread at a time; several clients may work in parallel.
class TCPClient : public CommunicationInterface
{
public:
    TCPClient();
    // Closes the socket when one is still open.
    ~TCPClient() override;

    // Connects within `timeout` milliseconds; false (no socket left) when the address is no dotted
    // IPv4 text or the peer does not accept in time.
    bool Open(std::string host, int port) override;
    using CommunicationInterface::Open;
    // Closes only a descriptor >= 0 and clears it, so a descriptor the protocol functions already
    // closed and the system handed to another connection stays untouched. Always true.
    bool Close() override;
    // Gathers receives of up to size bytes until the text ends with a carriage return, which is
    // dropped; stops at a zero byte. 0 on a failed receive, a time-out or the peer's close, with the
    // text gathered so far left in data.
    int ReadData(std::string& data, int size) override;
    // Sets a receive time-out of timeout seconds on the socket (kept for later reads) and returns the
    // lines of one received block, split at CR LF; empty on failure.
    std::vector<std::string> ReadData(int timeout);
    // The same with the time-out in milliseconds (at least 1: a zero time-out would never end).
    std::vector<std::string> ReadLines(int milliseconds);
    // Sends all bytes, continuing partial sends; -1 when the socket is gone or the send fails.
    int SendData(std::string data) override;

    std::string host;
    int port = 0;
    // Open to the owner: the device protocol functions run on it and clear it when they close it.
    int socketFd = -1;
    sockaddr_in address {};
};
