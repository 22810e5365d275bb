/*
 * Feeds raw OSC datagrams to QCommandSocketListener::ProcessPacket and compares the command
 * carried by each oscCmdReceived signal with the expected one. Datagrams come from oscpack's
 * writer when they should be valid and from byte literals when they should be damaged. The same
 * bytes also go to isWellFormedPacket in the tests that separate a bad packet from a valid one
 * that still reads as "error". Table tests cover chosen shapes, a guarded memory page exposes
 * reads past the end, and a seeded loop covers random damage. Signals are delivered synchronously,
 * so no event loop runs.
 */
#include "core/output/QCommandSocketListener.h"
#include "tests/common/TestUtil.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Qt's platform plug-in keeps a few objects until exit; those are not what this build looks for, and
// test discovery runs without the test's environment.
extern "C" const char* __asan_default_options()
{
    // The sanitizer runtime calls this hook at start-up and takes the string as its defaults,
    // which ASAN_OPTIONS can still override. Only leak detection is switched off; invalid reads
    // and writes are still reported.
    return "detect_leaks=0";
}
#endif

namespace {

using Bytes = std::vector<char>;

// The size is passed explicitly because the literals hold zero bytes, at which a string
// constructor taking a bare pointer would stop.
Bytes bytes(const char* data, size_t size)
{
    return Bytes(data, data + size);
}

// Arguments are the integers 0, 1, 2 and so on. With none, oscpack still writes an empty tag
// string, so "/bs" becomes 8 bytes: four for the address and four for the lone comma with its
// padding.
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

// Elements follow a 16-byte header, each behind its own 4-byte size, so the first size field sits
// at offsets 16 to 19. The tests below overwrite those offsets. An empty list gives the header
// alone.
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
    // One listener serves the whole list, so state left by one datagram can show in the result of
    // the next; separate calls to feed share nothing.
    QCommandSocketListener listener;
    std::vector<std::string> commands;
    // A connection to a plain lambda is direct: the command is already in the vector when
    // ProcessPacket returns.
    QObject::connect(&listener, &QCommandSocketListener::oscCmdReceived,
        [&commands](KestrelCommand command) { commands.push_back(command.command); });
    // Taken by value because the tables are const while data() has to yield a writable pointer
    // here.
    for (Bytes datagram : datagrams)
        listener.ProcessPacket(datagram.data(), static_cast<int>(datagram.size()));
    return commands;
}

struct FeedCase
{
    const char* name;
    std::vector<Bytes> datagrams;
    // One entry per datagram, in order, so a missing or an extra signal fails the comparison as
    // well as a wrong command.
    std::vector<std::string> commands;
};

TEST(QCommandSocketListener, ClassifiesEveryDatagramWithOneSignal)
{
    // A size field of -4 inside a bundle: the parser would never move past it.
    Bytes looping = bundle({ "/bs" });
    // Big-endian FF FF FF FC is -4. Stepping over the 4-byte size field and then over -4 bytes of
    // content adds up to zero.
    looping[16] = looping[17] = looping[18] = '\xFF';
    looping[19] = '\xFC';

    // "/bs" and "/bufferSwap" both come out as "/bufferSwap", but only on an exact address without
    // arguments. A known address with arguments is "error", an unknown one "unhandled". A bundle
    // gives a single signal, decided by its last message.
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
    // The packet is 48 bytes: the outer header (16), the inner size field (4), and an inner bundle
    // of 28, made of its header (16), a size field (4) and the 8-byte message.
    s << osc::BeginBundleImmediate << osc::BeginBundleImmediate << osc::BeginMessage("/bs") << osc::EndMessage
      << osc::EndBundle << osc::EndBundle;
    Bytes nested = bytes(s.Data(), s.Size());
    EXPECT_EQ(feed({ nested }), std::vector<std::string>({ "/bufferSwap" }));
    // The inner bundle's size claims more than the outer one holds.
    nested[19] = static_cast<char>(nested[19] + 8);
    EXPECT_FALSE(QCommandSocketListener::isWellFormedPacket(nested.data(), static_cast<int>(nested.size())));
    EXPECT_EQ(feed({ nested }), std::vector<std::string>({ "error" }));
}

// Two pages, the second unreadable: a datagram placed flush against it faults on any read past its
// last byte. The OSC library is not built with the sanitizers, so this is what shows its over-reads.
class GuardedBuffer
{
public:
    GuardedBuffer()
    {
        // The page size is asked for at run time, because mprotect works on whole pages and the
        // boundary has to fall exactly on one.
        page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        void* mapped = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        base = static_cast<char*>(mapped);
        // Without the protected second page an over-read would go unnoticed, so a failure here
        // gives the mapping back and leaves ready() false.
        if (::mprotect(base + page, page, PROT_NONE) != 0) {
            ::munmap(base, 2 * page);
            base = nullptr;
        }
    }
    ~GuardedBuffer()
    {
        if (base)
            ::munmap(base, 2 * page);
    }
    // A copy would hold the same base, and both destructors would unmap it.
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    bool ready() const { return base != nullptr; }
    // Needs ready() to be true and a datagram no longer than one page. With 4096-byte pages a
    // 12-byte datagram starts at offset 4084, so its last byte is at 4095 and the next read
    // faults. A later call overwrites the end of the same page.
    char* place(const Bytes& datagram)
    {
        char* at = base + page - datagram.size();
        std::memcpy(at, datagram.data(), datagram.size());
        return at;
    }

private:
    size_t page = 0;
    char* base = nullptr;
};

// wellFormed is the answer expected from isWellFormedPacket, command the one signalled by
// ProcessPacket. They are separate because a well-formed "/bs" with arguments is still an "error".
struct DatagramCase
{
    const char* name;
    Bytes datagram;
    bool wellFormed;
    std::string command;
};

Bytes written(const std::function<void(osc::OutboundPacketStream&)>& write)
{
    char buffer[512];
    osc::OutboundPacketStream s(buffer, sizeof buffer);
    write(s);
    return bytes(s.Data(), s.Size());
}

std::vector<DatagramCase> datagramCases()
{
    const Bytes sb = bytes("/x\0\0,sb\0s\0\0\0", 12); // the blob's size is missing
    Bytes sbInBundle = written([](osc::OutboundPacketStream& s) {
        s << osc::BeginBundleImmediate << osc::BeginMessage("/bs") << osc::EndMessage << osc::EndBundle;
    });
    // Appends a correct element size of 12 and then the 12 bytes of sb. The bundle's framing
    // therefore holds, and only a check that goes into the message can reject it.
    sbInBundle.insert(sbInBundle.end(), { 0, 0, 0, 12 });
    sbInBundle.insert(sbInBundle.end(), sb.begin(), sb.end());
    // In the wrapping case the size FFFFFFFD rounded up to a multiple of four is 2^32, which is 0
    // in 32 bits, so a bounds check after rounding would pass. In the case before it, a size of 8
    // meets 4 remaining bytes; its literal is split because "abcd" would otherwise continue the
    // hex escape.
    return {
        // Malformed: each one made the parser read past the datagram or misread it.
        { "12-byte ,sb", sb, false, "error" },
        { "/bs with ,sb", bytes("/bs\0,sb\0a\0\0\0", 12), false, "error" },
        { "blob size past the message",
            bytes("/x\0\0,b\0\0\0\0\0\x08"
                  "abcd",
                16),
            false, "error" },
        { "blob size wrapping round", bytes("/x\0\0,b\0\0\xFF\xFF\xFF\xFD", 12), false, "error" },
        { "unterminated address", bytes("/bsx", 4), false, "error" },
        { "address padding not zero", bytes("/b\0x", 4), false, "error" },
        { "unterminated type tags", bytes("/x\0\0,iii", 8), false, "error" },
        { "type-tag padding not zero", bytes("/x\0\0,i\0x\0\0\0\1", 12), false, "error" },
        { "unterminated string argument", bytes("/x\0\0,s\0\0abcd", 12), false, "error" },
        { "missing integer", bytes("/x\0\0,i\0\0", 8), false, "error" },
        { "half a double", bytes("/x\0\0,d\0\0\0\0\0\0", 12), false, "error" },
        { "unknown type tag", bytes("/x\0\0,q\0\0", 8), false, "error" },
        { "no comma before the tags", bytes("/x\0\0abc\0", 8), false, "error" },
        { "bundle ending in a ,sb message", sbInBundle, false, "error" },
        // Well-formed, as oscpack's own writer puts them: every one still parses.
        { "8-byte /bs", bytes("/bs\0,\0\0\0", 8), true, "/bufferSwap" },
        { "4-byte /bs", bytes("/bs\0", 4), true, "/bufferSwap" },
        { "blob of 3 bytes", written([](osc::OutboundPacketStream& s) {
             s << osc::BeginMessage("/x") << osc::Blob("abc", 3) << osc::EndMessage;
         }),
            true, "unhandled" },
        { "every argument type", written([](osc::OutboundPacketStream& s) {
             // The empty blob at the end is the tightest valid case: its size field is the last
             // thing in the datagram and no data follows.
             s << osc::BeginMessage("/show") << osc::int32(1) << 2.5f << "text" << osc::int64(3) << 4.5
               << osc::TimeTag(5) << 'c' << osc::RgbaColor(6) << osc::MidiMessage(7) << osc::Symbol("sym")
               << true << false << osc::OscNil << osc::Infinitum << osc::BeginArray << osc::int32(8)
               << osc::EndArray << osc::Blob("", 0) << osc::EndMessage;
         }),
            true, "unhandled" },
        { "/bs with string and blob", written([](osc::OutboundPacketStream& s) {
             s << osc::BeginMessage("/bs") << "a" << osc::Blob("wxyz", 4) << osc::EndMessage;
         }),
            true, "error" },
        { "bundle of /bs", bundle({ "/x", "/bs" }), true, "/bufferSwap" },
        { "nested bundle", written([](osc::OutboundPacketStream& s) {
             s << osc::BeginBundleImmediate << osc::BeginBundleImmediate << osc::BeginMessage("/bs")
               << osc::Blob("ab", 2) << osc::EndMessage << osc::EndBundle << osc::EndBundle;
         }),
            true, "error" },
    };
}

TEST(QCommandSocketListener, DatagramsFlushAgainstAnUnmappedPage)
{
    GuardedBuffer guarded;
    // Has to stop the test, since place() would compute an address from a null base.
    ASSERT_TRUE(guarded.ready());
    QCommandSocketListener listener;
    std::string command;
    QObject::connect(&listener, &QCommandSocketListener::oscCmdReceived,
        [&command](KestrelCommand c) { command = c.command; });
    for (const DatagramCase& c : datagramCases()) {
        SCOPED_TRACE(c.name);
        char* at = guarded.place(c.datagram);
        const int size = static_cast<int>(c.datagram.size());
        EXPECT_EQ(QCommandSocketListener::isWellFormedPacket(at, size), c.wellFormed);
        // The string outlives each case; without clearing it, a datagram that gave no signal could
        // pass on the previous command.
        command.clear();
        listener.ProcessPacket(at, size);
        EXPECT_EQ(command, c.command);
    }
}

TEST(QCommandSocketListener, MalformedDatagramsAreWarnedOncePerSender)
{
    QCommandSocketListener listener;
    QSignalSpy spy(&listener, &QCommandSocketListener::oscCmdReceived);
    MessageCatcher catcher;
    Bytes sb = bytes("/x\0\0,sb\0s\0\0\0", 12);
    Bytes swap = message("/bs");
    // Each sender appears twice, with a good datagram after each bad one. That makes 4 rounds of 2
    // signals but only 2 warnings, so neither a valid packet nor another sender in between brings
    // the warning back.
    for (const char* sender : { "127.0.0.1", "127.0.0.2", "127.0.0.1", "127.0.0.2" }) {
        listener.ProcessPacket(sb.data(), static_cast<int>(sb.size()), QString::fromLatin1(sender));
        listener.ProcessPacket(swap.data(), static_cast<int>(swap.size()), QString::fromLatin1(sender));
    }
    EXPECT_EQ(spy.count(), 8);
    EXPECT_EQ(catcher.count(QStringLiteral("malformed OSC datagram")), 2);
    EXPECT_TRUE(catcher.contains("sorel.output",
        QStringLiteral("Display sync from 127.0.0.1: malformed OSC datagram of 12 bytes read as an error")));
    EXPECT_EQ(catcher.count(QStringLiteral("from 127.0.0.2: malformed")), 1);
}

// Seeded mutations of valid datagrams: every one ends, with one signal.
TEST(QCommandSocketListener, MalformedDatagramsEndWithOneSignalEach)
{
    // The fixed seed gives the same datagrams on each run of a build, so a failure can be
    // repeated.
    std::mt19937 random(20261217);
    const std::vector<Bytes> seeds = { message("/bs"), message("/bufferSwap", 3), bundle({ "/bs", "/x" }),
        bundle({}), bytes("/bs\0", 4) };
    QCommandSocketListener listener;
    QSignalSpy spy(&listener, &QCommandSocketListener::oscCmdReceived);
    int sent = 0;
    for (int i = 0; i < 1000; ++i) {
        Bytes datagram = seeds[random() % seeds.size()];
        // One to four mutations are applied on top of each other, so a later one may meet a
        // datagram that is already cut or empty.
        const int mutations = 1 + static_cast<int>(random() % 4);
        for (int m = 0; m < mutations; ++m) {
            switch (random() % 5) {
            case 0: // a byte anywhere
                // An earlier cut can leave nothing, and a remainder by zero is undefined.
                if (!datagram.empty())
                    datagram[random() % datagram.size()] = static_cast<char>(random());
                break;
            case 1: // cut short
                // The added one lets the new length be anything from 0 to the full size and keeps
                // the divisor above zero.
                datagram.resize(random() % (datagram.size() + 1));
                break;
            case 2: // grown by a word of noise
                for (int k = 0; k < 4; ++k)
                    datagram.push_back(static_cast<char>(random()));
                break;
            case 3: // a bundle element size replaced
                // The range is -8 to 55: negative, zero, fitting and too large. In the seed with
                // three arguments these offsets hold the padding of the type tags instead.
                if (datagram.size() >= 20) {
                    const std::int32_t size = static_cast<std::int32_t>(random() % 64) - 8;
                    datagram[16] = static_cast<char>(size >> 24);
                    datagram[17] = static_cast<char>(size >> 16);
                    datagram[18] = static_cast<char>(size >> 8);
                    datagram[19] = static_cast<char>(size);
                }
                break;
            default: // a type tag replaced
                // Each comma has an even chance of being overwritten by one of the sixteen
                // characters, and the inner break ends the search after the first replacement.
                for (char& c : datagram)
                    if (c == ',' && random() % 2) {
                        c = "ifsbhtdScrmTFNI["[random() % 16];
                        break;
                    }
            }
        }
        // The parser gets only the bytes of the datagram, with nothing readable past them.
        std::vector<char> exact(datagram);
        // A vector that was cut keeps its old capacity, with the removed bytes still behind the
        // end; the fresh copy leaves them behind.
        exact.shrink_to_fit();
        listener.ProcessPacket(exact.empty() ? nullptr : exact.data(), static_cast<int>(exact.size()));
        ++sent;
    }
    EXPECT_EQ(spy.count(), sent);
}

} // namespace
