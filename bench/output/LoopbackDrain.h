#pragma once

#include "core/output/OscMultiProjector.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

// A receiver on 127.0.0.1 that reads and discards everything, on a thread of its own, so that the
// sender measured is never held up by a full socket buffer: UDP datagrams on one port, TCP
// connections read to their end on another.
class LoopbackDrain
{
public:
    LoopbackDrain()
    {
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        tcp = socket(AF_INET, SOCK_STREAM, 0);
        const int size = 8 << 20;
        setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        udpPort = bindLoopback(udp);
        tcpPort = bindLoopback(tcp);
        listen(tcp, 16);
        timeval wake { 0, 100000 };
        setsockopt(udp, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        udpThread = std::thread([this] {
            std::vector<char> buffer(65536);
            while (running)
                if (recv(udp, buffer.data(), buffer.size(), 0) > 0)
                    ++datagrams;
        });
        tcpThread = std::thread([this] {
            std::vector<char> buffer(1 << 20);
            while (running) {
                const int connection = accept(tcp, nullptr, nullptr);
                if (connection < 0)
                    continue;
                while (recv(connection, buffer.data(), buffer.size(), 0) > 0) { }
                close(connection);
            }
        });
    }
    ~LoopbackDrain()
    {
        running = false;
        udpThread.join();
        tcpThread.join();
        close(udp);
        close(tcp);
    }

    int udpPort = 0;
    int tcpPort = 0;
    std::atomic<long> datagrams { 0 };

private:
    static int bindLoopback(int fd)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }

    int udp = -1;
    int tcp = -1;
    std::atomic<bool> running { true };
    std::thread udpThread;
    std::thread tcpThread;
};

// Four windows side by side in a full-HD picture, all drained by one receiver.
inline std::vector<OscMultiProjector::Config> fourWindows(const LoopbackDrain& drain)
{
    std::vector<OscMultiProjector::Config> configs(4);
    for (int i = 0; i < 4; ++i) {
        configs[i].ip = "127.0.0.1";
        configs[i].port = drain.udpPort;
        configs[i].binary_port = drain.udpPort;
        configs[i].binary_tcp_port = drain.tcpPort;
        configs[i].pos_x = 480 * i;
        configs[i].res_x = 480;
        configs[i].channel = i;
    }
    return configs;
}

// Milliseconds of wall time, the median of five repetitions.
inline void medianOfFive(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}
