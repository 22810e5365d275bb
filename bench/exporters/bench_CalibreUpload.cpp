// Uploads to four Calibre units at once, as the exporter's run does, against the same units served one
// after another; and one protocol exchange against a raw-socket loop of the same bytes. The units are
// in-process loopback peers that answer each request after a fixed delay.
#include "bench/common/BenchFolder.h"
#include "exporters/warpunits/CalibreExporter.h"
#include "exporters/warpunits/CalibreProtocol.h"
#include "exporters/warpunits/TCPClient.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFutureSynchronizer>
#include <QThreadPool>
#include <QtConcurrent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A single recv may deliver fewer bytes than asked for, so it is repeated until count is reached.
// A closed connection or an error gives false. A count of 0 succeeds without touching the socket,
// which serve needs for requests that carry no parameters.
bool receiveAll(int fd, unsigned char* data, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(fd, data + got, count - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// A unit that answers every request with success (a handle for creates, curve type 2 for queries).
class LoopbackUnit
{
public:
    explicit LoopbackUnit(int delayUs)
        : delayUs(delayUs)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        // The port stays 0, so the system picks a free one and several units can listen side by
        // side.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        ::listen(listenFd, 16);
        // Reads back the port that was picked. It is stored before the acceptor starts, so port is
        // final once the constructor returns.
        socklen_t n = sizeof(a);
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
        acceptor = std::thread([this] {
            for (;;) {
                const int fd = ::accept(listenFd, nullptr, nullptr);
                if (fd < 0 || stop)
                    break;
                // Each connection gets its own thread, so a slow client doesn't hold up the next
                // accept.
                workers.emplace_back([this, fd] { serve(fd); });
            }
        });
    }
    ~LoopbackUnit()
    {
        // The order matters: stop is set before the shutdown wakes the blocked accept, and the
        // acceptor is joined before the workers are walked, since it is the thread that adds to
        // them. A worker ends only when its client's connection closes, so clients must be gone
        // before the unit is destroyed.
        stop = true;
        ::shutdown(listenFd, SHUT_RDWR);
        ::close(listenFd);
        acceptor.join();
        for (std::thread& t : workers)
            t.join();
    }
    int port = 0;

private:
    void serve(int fd)
    {
        std::vector<unsigned char> buffer(28 + 20000);
        for (;;) {
            if (!receiveAll(fd, buffer.data(), 28))
                break;
            // The parameter length is big-endian in the last four header bytes: 0, 0, 1, 0 means
            // 256. Anything above 20000 would overrun the buffer and ends the connection instead.
            const uint32_t n = (uint32_t(buffer[24]) << 24) | (uint32_t(buffer[25]) << 16)
                | (uint32_t(buffer[26]) << 8) | buffer[27];
            if (n > 20000 || !receiveAll(fd, buffer.data() + 28, n))
                break;
            // The request code is the big-endian pair in bytes 18 and 19; 0x00 and 0x8C give
            // 0x008C.
            const int code = (buffer[18] << 8) | buffer[19];
            if (delayUs)
                std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            // The initialiser zeroes the remaining bytes, so only those that differ from zero need
            // setting below.
            unsigned char reply[33] = { 0x54, 0x50, 0x01 };
            const bool withValue = code == 0x002B || code == 0x0C29;
            // One status byte, followed by a four-byte value where the request expects one. The
            // reply is then 29 or 33 bytes long.
            const uint32_t parameters = withValue ? 5 : 1;
            // This length counts everything after the first 16 bytes: 13 for a 29-byte reply and
            // 17 for a 33-byte one.
            reply[11] = uint8_t(12 + parameters);
            reply[16] = 0x50, reply[17] = 0x46, reply[18] = buffer[18], reply[19] = buffer[19];
            reply[27] = uint8_t(parameters);
            reply[28] = 0;
            if (withValue)
                reply[32] = code == 0x002B ? 1 : 2;
            ::send(fd, reply, 28 + parameters, MSG_NOSIGNAL);
        }
        ::close(fd);
    }

    int delayUs;
    int listenFd = -1;
    // Atomic because the destructor's thread writes it while the acceptor thread reads it.
    std::atomic<bool> stop { false };
    std::thread acceptor;
    // Only the acceptor thread adds to this, and the destructor reads it after joining that
    // thread, so no lock is needed.
    std::vector<std::thread> workers;
};

// The files of one projector: a 17 x 17 warp file and 1920 x 1080 alpha and uplift maps.
QString uploadFolder()
{
    // The files are written once and then shared by every upload of the process.
    static const QString folder = [] {
        const QString path = benchFolder().filePath("export");
        QDir().mkpath(path);
        const auto write = [&](const char* name, int size) {
            QFile file(QDir(path).filePath(QLatin1String(name)));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray(size, '\x11'));
        };
        // The files hold one repeated byte and differ only in name and size: 2,529 bytes here,
        // then 2,769,128 and 2,073,608.
        write("grid_1.twf", 2529);
        write("alphamap_1.am3", 8 + 4 * 641 * 1080);
        write("bluplift_1.bm6", 8 + 1920 * 1080);
        return path;
    }();
    return folder;
}

// The number 1 matches the suffix of the files in uploadFolder, and all three kinds of upload are
// switched on.
CalibreExporter::UploadData job()
{
    CalibreExporter::UploadData data;
    data.exportPath = uploadFolder();
    data.num = 1;
    data.ip = QStringLiteral("127.0.0.1");
    data.warp = data.blend = data.bla = data.directUpload = true;
    return data;
}

// Pairs exporter i with unit i. All units share one address, so the port is what separates them.
// The exporters are declared after the units and therefore destroyed before them.
void uploadFourUnits(benchmark::State& state, bool parallel)
{
    std::vector<std::unique_ptr<LoopbackUnit>> units;
    std::vector<std::unique_ptr<CalibreExporter>> exporters;
    for (int i = 0; i < 4; ++i) {
        units.push_back(std::make_unique<LoopbackUnit>(100));
        exporters.push_back(std::make_unique<CalibreExporter>(nullptr, nullptr, 2));
        exporters.back()->unitPort = units.back()->port;
    }
    const CalibreExporter::UploadData data = job();
    // Ensures at least six pool threads, so the four uploads can run at once even on a machine
    // with few cores.
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::max(6, QThreadPool::globalInstance()->maxThreadCount()));
    for (auto _ : state) {
        bool ok = true;
        if (parallel) {
            QFutureSynchronizer<bool> workers;
            for (auto& exporter : exporters) {
                // The lambda takes a plain pointer because a unique_ptr can't be copied into it.
                // The exporter outlives the task, as the loop waits for all futures before going
                // on.
                CalibreExporter* e = exporter.get();
                workers.addFuture(QtConcurrent::run([e, data] { return e->uploadToUnit(data); }));
            }
            workers.waitForFinished();
            for (const QFuture<bool>& f : workers.futures())
                ok &= f.result();
        } else {
            // The &= doesn't short-circuit, so every unit is still served after one has failed and
            // each pass covers the same uploads.
            for (auto& exporter : exporters)
                ok &= exporter->uploadToUnit(data);
        }
        if (!ok)
            state.SkipWithError("an upload failed");
    }
}

void BM_CalibreUploadFourUnitsParallel(benchmark::State& state)
{
    uploadFourUnits(state, true);
}

void BM_CalibreUploadFourUnitsOneAfterAnother(benchmark::State& state)
{
    uploadFourUnits(state, false);
}

void BM_CalibreExchange(benchmark::State& state)
{
    // With a delay of 0 the unit skips its sleep, leaving the round trip itself. The connection is
    // opened once, outside the timing.
    LoopbackUnit unit(0);
    TCPClient client;
    client.Open("127.0.0.1", unit.port);
    for (auto _ : state)
        benchmark::DoNotOptimize(byOsdUserMapSave(client.socketFd));
}

// The same request and reply with raw socket calls: the floor the protocol functions are held to.
void BM_RawSocketExchange(benchmark::State& state)
{
    LoopbackUnit unit(0);
    TCPClient client;
    client.Open("127.0.0.1", unit.port);
    // Bytes 20 to 27 are left zero, so the unit reads a parameter length of 0 and answers straight
    // after the header.
    const unsigned char request[28]
        = { 0x54, 0x50, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0, 0x50, 0x46, 0x00, 0x8C };
    // The request's code 0x008C gets a reply without a value: 28 header bytes and one status byte.
    // All 29 must be read in each pass, or the rest would be taken for the start of the next
    // reply.
    unsigned char reply[29];
    for (auto _ : state) {
        ::send(client.socketFd, request, sizeof(request), MSG_NOSIGNAL);
        benchmark::DoNotOptimize(receiveAll(client.socketFd, reply, sizeof(reply)));
    }
}

} // namespace

// Wall-clock time is used because the work happens in other threads and in waiting, which the
// calling thread's CPU time would miss.
BENCHMARK(BM_CalibreUploadFourUnitsParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_CalibreUploadFourUnitsOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK(BM_CalibreExchange)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_RawSocketExchange)->Unit(benchmark::kMicrosecond)->Repetitions(5);
