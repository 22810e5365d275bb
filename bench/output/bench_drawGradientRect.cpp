/*
 * Times gradient-rectangle drawing through the two projector classes, with plain socket sends as
 * the baseline. drawRaster makes one full pass per iteration through whichever output it is given,
 * so both projector benchmarks issue the same calls. The raw peer repeats the raster's formulas
 * when it encodes its messages, so a change to the raster has to be made in both places. Starting
 * the drain, connecting and encoding the peer's messages stay outside the timed loops.
 */
#include "bench/common/BenchApplication.h"
#include "bench/output/LoopbackDrain.h"
#include "core/output/OscMultiProjector.h"
#include "core/output/OscSingleProjector.h"

#include <benchmark/benchmark.h>
#include <osc/OscOutboundPacketStream.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// The tweak preview: a 59 x 59 raster of gradient rectangles, one 128-byte datagram each, to one and
// to four loopback windows, against raw send() of the same datagrams. One sending thread; the drain
// reads on a thread of its own.

namespace {

// At 32 x 18 pixels a cell, 59 cells span 1888 x 1062, which stays inside the 1920 x 1080 window.
constexpr int kCells = 59;

template <typename Output> void drawRaster(Output& output)
{
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            // For i = 58, j = 1 this gives x = 1856, y = 18, c = 232; the colour changes by column
            // only.
            const int x = i * 32, y = j * 18, c = (i * 4) & 255;
            output.drawGradientRect(
                x, y, c, c, c, x + 32, y, c, c, c, x + 32, y + 18, c, c, c, x, y + 18, c, c, c);
        }
}

void BM_GradientRaster_Single(benchmark::State& state)
{
    benchApplication();
    // Declared before the output because its ports are constructor arguments, and so destroyed
    // after it.
    LoopbackDrain drain;
    OscSingleProjector output("127.0.0.1", drain.udpPort, 1, 1920, 1080, false, drain.udpPort, drain.tcpPort);
    output.connect();
    for (auto _ : state)
        drawRaster(output);
    state.SetItemsProcessed(state.iterations() * kCells * kCells);
}
BENCHMARK(BM_GradientRaster_Single)->Apply(medianOfFive);

void BM_GradientRaster_FourOutputs(benchmark::State& state)
{
    benchApplication();
    LoopbackDrain drain;
    OscMultiProjector output(fourWindows(drain), "127.0.0.1", drain.udpPort, 0, 1920, 1080, false);
    output.connect();
    for (auto _ : state)
        drawRaster(output);
    // Each rectangle counts once per window: 3481 x 4 = 13924 items per iteration.
    state.SetItemsProcessed(state.iterations() * kCells * kCells * 4);
}
BENCHMARK(BM_GradientRaster_FourOutputs)->Apply(medianOfFive);

// The same datagrams, built once beforehand and handed to send() on connected sockets.
void BM_Peer_RawSend(benchmark::State& state)
{
    LoopbackDrain drain;
    const int windows = static_cast<int>(state.range(0));
    std::vector<std::vector<char>> datagrams;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            char buffer[256];
            osc::OutboundPacketStream s(buffer, sizeof buffer);
            const int x = i * 32, y = j * 18, c = (i * 4) & 255;
            const int values[20]
                = { x, y, c, c, c, x + 32, y, c, c, c, x + 32, y + 18, c, c, c, x, y + 18, c, c, c };
            // With the leading 1 there are 21 integers: 20 bytes of padded address, 24 of type
            // tags and 84 of arguments make 128.
            s << osc::BeginMessage("/drawGradientRect") << osc::int32(1);
            for (int v : values)
                s << osc::int32(v);
            s << osc::EndMessage;
            // The bytes are copied out because the stack buffer is gone after each cell.
            datagrams.emplace_back(s.Data(), s.Data() + s.Size());
        }
    std::vector<int> sockets;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(drain.udpPort));
    for (int w = 0; w < windows; ++w) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockets.push_back(fd);
    }
    for (auto _ : state)
        for (const std::vector<char>& d : datagrams)
            for (int fd : sockets)
                benchmark::DoNotOptimize(send(fd, d.data(), d.size(), 0));
    for (int fd : sockets)
        close(fd);
    state.SetItemsProcessed(state.iterations() * kCells * kCells * windows);
    // Every argument is a fixed-width int32, so the first datagram's size stands for all.
    state.SetLabel(datagrams.front().size() == 128 ? "128-byte datagrams" : "unexpected size");
}
BENCHMARK(BM_Peer_RawSend)->Arg(1)->Arg(4)->Apply(medianOfFive);

} // namespace
