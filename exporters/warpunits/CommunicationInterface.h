#pragma once

#include <string>

// The operations every plain device link of the warp-unit exporters offers. Not thread-safe: a link
// belongs to one thread at a time.
class CommunicationInterface
{
public:
    CommunicationInterface() = default;
    virtual ~CommunicationInterface() = default;
    CommunicationInterface(const CommunicationInterface&) = delete;
    CommunicationInterface& operator=(const CommunicationInterface&) = delete;

    virtual bool Open(std::string host, int port) = 0;
    // No link opens by two integers; the base refuses.
    virtual bool Open(int, int) { return false; }
    virtual bool Close() = 0;
    // Reads one reply into data; the result is its length, 0 on failure.
    virtual int ReadData(std::string& data, int size) = 0;
    // The byte count sent, -1 on failure.
    virtual int SendData(std::string data) = 0;
    bool IsOpened() const { return opened; }
    // Milliseconds; the link's Open waits at most this long for the connection.
    void setTimeout(int value) { timeout = value; }

protected:
    int timeout = 3000;
    bool opened = false;
};
