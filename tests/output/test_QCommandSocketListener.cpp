#include "core/output/QCommandSocketListener.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-in keeps a few objects until exit; those are not what this build looks for, and
// test discovery runs without the test's environment.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}
#endif

namespace {

using Bytes = std::vector<char>;

Bytes bytes(const char* data, size_t size)
{
    return Bytes(data, data + size);
}

Bytes message(const char* address, int arguments = 0)
{
    char buffer[256];
    osc::OutboundPacketStream s(buffer, sizeof buffer);
    s << osc::BeginMessage(address);
    for (int i = 0; i < arguments; ++i)
        s << osc::int32(i);
    s << osc::EndMessage;
    return bytes(s.Data(), s.Size());
}

Bytes bundle(const std::vector<const char*>& addresses)
{
    char buffer[1024];
    osc::OutboundPacketStream s(buffer, sizeof buffer);
    s << osc::BeginBundleImmediate;
    for (const char* address : addresses)
        s << osc::BeginMessage(address) << osc::EndMessage;
    s << osc::EndBundle;
    return bytes(s.Data(), s.Size());
}

// Each datagram in turn; the commands of the signals they gave.
std::vector<std::string> feed(const std::vector<Bytes>& datagrams)
{
    QCommandSocketListener listener;
    std::vector<std::string> commands;
    QObject::connect(&listener, &QCommandSocketListener::oscCmdReceived,
        [&commands](KestrelCommand command) { commands.push_back(command.command); });
    for (Bytes datagram : datagrams)
        listener.ProcessPacket(datagram.data(), static_cast<int>(datagram.size()));
    return commands;
}

struct FeedCase
{
    const char* name;
    std::vector<Bytes> datagrams;
    std::vector<std::string> commands;
};

TEST(QCommandSocketListener, ClassifiesEveryDatagramWithOneSignal)
{
    // A size field of -4 inside a bundle: the parser would never move past it.
    Bytes looping = bundle({ "/bs" });
    looping[16] = looping[17] = looping[18] = '\xFF';
    looping[19] = '\xFC';

    const FeedCase cases[] = {
        { "8-byte /bs", { bytes("/bs\0,\0\0\0", 8) }, { "/bufferSwap" } },
        { "4-byte /bs without tags", { bytes("/bs\0", 4) }, { "/bufferSwap" } },
        { "/bufferSwap", { message("/bufferSwap") }, { "/bufferSwap" } },
        { "with an argument", { message("/bufferSwap", 1) }, { "error" } },
        { "/bs with arguments", { message("/bs", 2) }, { "error" } },
        { "other address", { message("/show") }, { "unhandled" } },
        { "trailing slash", { message("/bufferSwap/") }, { "unhandled" } },
        { "letter case", { message("/BS") }, { "unhandled" } },
        { "bundle, last unhandled", { bundle({ "/bufferSwap", "/other" }) }, { "unhandled" } },
        { "bundle, last swap", { bundle({ "/other", "/bufferSwap" }) }, { "/bufferSwap" } },
        { "empty bundle keeps the last", { message("/bs"), bundle({}) }, { "/bufferSwap", "/bufferSwap" } },
        { "zero length", { Bytes() }, { "error" } },
        { "not a multiple of four", { bytes("/bs\0\0", 5) }, { "error" } },
        { "unterminated address", { bytes("/bsx", 4) }, { "error" } },
        { "bundle element of size -4", { looping }, { "error" } },
        { "rejected, then accepted", { bytes("/bs", 3), message("/bs") }, { "error", "/bufferSwap" } },
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(feed(c.datagrams), c.commands);
    }
}

TEST(QCommandSocketListener, NestedBundlesAreCheckedAndProcessed)
{
    char buffer[256];
    osc::OutboundPacketStream s(buffer, sizeof buffer);
    s << osc::BeginBundleImmediate << osc::BeginBundleImmediate << osc::BeginMessage("/bs") << osc::EndMessage
      << osc::EndBundle << osc::EndBundle;
    Bytes nested = bytes(s.Data(), s.Size());
    EXPECT_EQ(feed({ nested }), std::vector<std::string>({ "/bufferSwap" }));
    // The inner bundle's size claims more than the outer one holds.
    nested[19] = static_cast<char>(nested[19] + 8);
    EXPECT_FALSE(QCommandSocketListener::isWellFormedPacket(nested.data(), static_cast<int>(nested.size())));
    EXPECT_EQ(feed({ nested }), std::vector<std::string>({ "error" }));
}

// Seeded mutations of valid datagrams: every one ends, with one signal.
TEST(QCommandSocketListener, MalformedDatagramsEndWithOneSignalEach)
{
    std::mt19937 random(20261217);
    const std::vector<Bytes> seeds = { message("/bs"), message("/bufferSwap", 3), bundle({ "/bs", "/x" }),
        bundle({}), bytes("/bs\0", 4) };
    QCommandSocketListener listener;
    QSignalSpy spy(&listener, &QCommandSocketListener::oscCmdReceived);
    int sent = 0;
    for (int i = 0; i < 1000; ++i) {
        Bytes datagram = seeds[random() % seeds.size()];
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 5) {
            case 0: // a byte anywhere
                if (!datagram.empty())
                    datagram[random() % datagram.size()] = static_cast<char>(random());
                break;
            case 1: // cut short
                datagram.resize(random() % (datagram.size() + 1));
                break;
            case 2: // grown by a word of noise
                for (int k = 0; k < 4; ++k)
                    datagram.push_back(static_cast<char>(random()));
                break;
            case 3: // a bundle element size replaced
                if (datagram.size() >= 20) {
                    const std::int32_t size = static_cast<std::int32_t>(random() % 64) - 8;
                    datagram[16] = static_cast<char>(size >> 24);
                    datagram[17] = static_cast<char>(size >> 16);
                    datagram[18] = static_cast<char>(size >> 8);
                    datagram[19] = static_cast<char>(size);
                }
                break;
            default: // a type tag replaced
                for (char& c : datagram)
                    if (c == ',' && random() % 2) {
                        c = "ifsbhtdScrmTFNI["[random() % 16];
                        break;
                    }
            }
        }
        // The parser gets only the bytes of the datagram, with nothing readable past them.
        std::vector<char> exact(datagram);
        exact.shrink_to_fit();
        listener.ProcessPacket(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
        ++sent;
    }
    EXPECT_EQ(spy.count(), sent);
}

} // namespace
