/*
 * Checks that text written to a standard stream or logged through Qt's message handler reaches a
 * QPlainTextEdit as whole lines, while the stream's earlier buffer still receives the plain bytes.
 * Writes go into a Q_DebugStream sitting on the ostream, which signals appendText and insertText
 * to the console, and the tests poll with event processing until the expected paragraphs appear.
 * The earlier buffer must be in place before the Q_DebugStream is made, and the message handler
 * has to be removed before that object dies. Two tests in which a lock could block the program run
 * under a watchdog thread.
 */
#include "core/project/Logging.h"
#include "ui/mainwindow/Q_DebugStream.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The console as the main window sets it up.
std::unique_ptr<QPlainTextEdit> makeConsole(int maximumBlockCount = 1024)
{
    auto console = std::make_unique<QPlainTextEdit>();
    console->setReadOnly(true);
    console->setTextInteractionFlags(Qt::NoTextInteraction);
    console->setMaximumBlockCount(maximumBlockCount);
    return console;
}

void connectConsole(Q_DebugStream& stream, QPlainTextEdit* console)
{
    // Both connections use the default type, so a signal emitted in a thread other than the
    // console's is queued and takes effect when the console's thread next runs its events.
    QObject::connect(&stream, &Q_DebugStream::appendText, console, &QPlainTextEdit::appendPlainText);
    QObject::connect(&stream, &Q_DebugStream::insertText, console, &QPlainTextEdit::insertPlainText);
}

QStringList blocks(const QPlainTextEdit& console)
{
    QStringList result;
    for (QTextBlock block = console.document()->begin(); block.isValid(); block = block.next())
        result << block.text();
    return result;
}

// The console's paragraphs after these lines were written through the handler onto an empty console:
// every line after the first starts with a blank, and the last line end opens a paragraph of its own.
QStringList shownLines(const QStringList& lines, int maximumBlockCount = 1024)
{
    QStringList result;
    for (int i = 0; i < lines.size(); ++i)
        result << (i == 0 ? lines[i] : QLatin1Char(' ') + lines[i]);
    result << QStringLiteral(" ");
    // The paragraph of the closing line end counts against the limit too: lines a and b with a
    // limit of 2 give " b" and " ", not "a" and " b".
    return result.mid(std::max(0, result.size() - maximumBlockCount));
}

// The paragraphs one a line, for readable failures.
std::string paragraphs(const QPlainTextEdit& console)
{
    return blocks(console).join(QStringLiteral("\n")).toStdString();
}

// Has to run in the GUI thread, because the event processing here is what delivers queued edits.
// The condition is tested before any waiting, so one that already holds returns true without
// running an event.
template <typename Condition> bool waitUntil(Condition condition, int timeoutMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Gives queued work a few turns to show up (or, as expected, not).
void letEventsRun()
{
    // Twenty turns sleep at least 40 ms in total. That gives unwanted text a chance to appear but
    // cannot prove that none comes later.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

// Ends the test program if the guarded code does not finish in time: a deadlock must fail, not hang.
class Watchdog
{
public:
    explicit Watchdog(const char* what)
        : thread([this, what] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!released.wait_for(lock, std::chrono::seconds(60), [this] { return done; })) {
                std::fprintf(stderr, "blocked: %s\n", what);
                // Leaves at once without destructors or exit handlers, which could wait for the
                // very lock that is stuck.
                std::_Exit(1);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the mutex so that the thread cannot miss it between testing
            // the predicate and going to sleep. The lock is released before join(), since the
            // thread needs the mutex to wake up.
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        released.notify_all();
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    // Declared last so that the mutex, the condition and the flag exist before the thread starts
    // using them.
    std::thread thread;
};

// Standard output redirected to a shown console, as in the program, with the real standard output
// replaced by `captured` so the test sees what the previous buffer receives.
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        console = makeConsole();
        console->show();
        QCoreApplication::processEvents();
        // The swap comes before the Q_DebugStream is made, so that it finds `captured` as the
        // buffer to pass bytes on to and to put back at the end.
        savedBuffer = std::cout.rdbuf(&captured);
        stream = std::make_unique<Q_DebugStream>(std::cout, console.get());
        connectConsole(*stream, console.get());
        qInstallMessageHandler(Q_DebugStream::myMessageOutput);
    }

    void TearDown() override
    {
        // The handler goes first, so that no message arrives for a stream that is gone. Destroying
        // the stream must put `captured` back, which is checked before the real buffer returns.
        // The console goes last because the stream was given a bare pointer to it.
        qInstallMessageHandler(nullptr);
        stream.reset();
        EXPECT_EQ(std::cout.rdbuf(), &captured);
        std::cout.rdbuf(savedBuffer);
        console.reset();
    }

    bool shows(const QStringList& expected)
    {
        return waitUntil([&] { return blocks(*console) == expected; });
    }

    std::stringbuf captured;
    std::streambuf* savedBuffer = nullptr;
    std::unique_ptr<QPlainTextEdit> console;
    std::unique_ptr<Q_DebugStream> stream;
};

TEST_F(ConsoleTest, EveryMessageTypeIsOneLineWithoutPrefix)
{
    qCDebug(lcUi) << "a debug message";
    qCInfo(lcUi) << "an info message";
    qCWarning(lcUi, "a warning %d", 7);
    qCCritical(lcUi).noquote() << "a critical" << QStringLiteral("message");
    // A type outside the five writes nothing.
    Q_DebugStream::myMessageOutput(QtMsgType(99), QMessageLogContext(), QStringLiteral("unknown type"));
    qDebug("last");

    const QStringList lines
        = { "a debug message", "an info message", "a warning 7", "a critical message", "last" };
    EXPECT_TRUE(shows(shownLines(lines))) << paragraphs(*console);
    EXPECT_EQ(captured.str(), lines.join('\n').toStdString() + "\n");
}

TEST_F(ConsoleTest, MessageIsShownUpToItsNul)
{
    const QString message = QStringLiteral("shown") + QChar(0) + QStringLiteral("hidden");
    qDebug().noquote() << message;
    Q_DebugStream::myMessageOutput(QtWarningMsg, QMessageLogContext(), message);

    EXPECT_TRUE(shows(shownLines({ "shown", "shown" }))) << paragraphs(*console);
    EXPECT_EQ(captured.str(), "shown\nshown\n");
}

TEST_F(ConsoleTest, MessageFromSlotOnConsoleIsDroppedWithoutBlocking)
{
    int reactions = 0;
    auto context = std::make_unique<QObject>();
    // The direct connection runs the slot inside the edit that changes the text, so the nested
    // message arrives while the console is still being changed.
    QObject::connect(
        console.get(), &QPlainTextEdit::textChanged, context.get(),
        [&] {
            ++reactions;
            qDebug("nested message");
        },
        Qt::DirectConnection);
    {
        const Watchdog watchdog("message from a slot on the console");
        qDebug("outer message");
        // Unless the slot has run, the check for the missing nested message would pass for
        // nothing.
        EXPECT_TRUE(waitUntil([&] { return reactions > 0; }));
        letEventsRun();
    }
    // Destroying the context ends the connection, so the next message is logged without a nested
    // one and shows that the handler takes messages again.
    context.reset();

    EXPECT_GT(reactions, 0);
    EXPECT_FALSE(blocks(*console).join('|').contains(QLatin1String("nested message")));
    EXPECT_EQ(captured.str(), "outer message\n");

    qDebug("after");
    EXPECT_TRUE(waitUntil([&] { return blocks(*console).contains(QStringLiteral(" after")); }))
        << paragraphs(*console);
}

// Logs from inside its own writes, as a library hooked onto standard output might. Through qDebug the
// nested message meets Qt's own guard (which prints it on standard error); called directly, the
// handler's.
class ReenteringBuffer : public std::stringbuf
{
protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // A nested message that was not dropped would be written through this same buffer and come
        // back into this method, again and again.
        qDebug("nested message (expected in the test log)");
        Q_DebugStream::myMessageOutput(QtDebugMsg, QMessageLogContext(), QStringLiteral("nested message"));
        return std::stringbuf::xsputn(s, n);
    }
};

TEST(ConsoleHandler, MessageWhileWritingOneIsDroppedWithoutBlocking)
{
    auto console = makeConsole();
    ReenteringBuffer previous;
    std::streambuf* saved = std::cout.rdbuf(&previous);
    {
        Q_DebugStream stream(std::cout, console.get());
        connectConsole(stream, console.get());
        qInstallMessageHandler(Q_DebugStream::myMessageOutput);
        {
            const Watchdog watchdog("message while writing one");
            // The GUI thread stands in join() and runs no events, so the worker must be able to
            // finish its message without waiting for the GUI thread. Joining before the next
            // message also fixes the order of the two lines.
            std::thread worker([] { qDebug("from a worker"); });
            worker.join();
            qDebug("from the GUI thread");
        }
        EXPECT_TRUE(waitUntil([&] {
            return blocks(*console) == shownLines({ "from a worker", "from the GUI thread" });
        })) << paragraphs(*console);
        qInstallMessageHandler(nullptr);
    }
    std::cout.rdbuf(saved);
    EXPECT_EQ(previous.str(), "from a worker\nfrom the GUI thread\n");
}

TEST_F(ConsoleTest, ConcurrentWorkersGiveWholeLines)
{
    constexpr int workers = 4;
    constexpr int linesEach = 10000;

    std::atomic<bool> editedOffGuiThread { false };
    QObject context;
    QObject::connect(
        console.get(), &QPlainTextEdit::textChanged, &context,
        [&] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                editedOffGuiThread = true;
        },
        Qt::DirectConnection);

    std::atomic<int> finished { 0 };
    int guiLines = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        qDebug("gui line %d of the local event loop", guiLines++);
        // At least 20 lines are asked for, so that the GUI thread takes part even if the workers
        // finish quickly. The line counter is a plain int because the workers do not touch it.
        if (finished == workers && guiLines >= 20)
            loop.quit();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    tick.start();

    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back([w, &finished] {
            for (int i = 0; i < linesEach; ++i)
                qDebug("worker %d line %05d abcdefghijklmnopqrstuvwxyz", w, i);
            ++finished;
        });
    loop.exec();
    tick.stop();
    // The threads are joined ahead of the first fatal assertion, because such an assertion returns
    // from the test and destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(finished, workers);

    // Splitting text that ends in a line end leaves an empty last entry, so two finished lines
    // give three entries. Taking it off shows that the last line was finished and leaves 4 * 10000
    // worker lines plus the GUI lines.
    QStringList lines = QString::fromStdString(captured.str()).split('\n');
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), workers * linesEach + guiLines);
    const QRegularExpression workerLine(
        QStringLiteral("^worker (\\d) line (\\d{5}) abcdefghijklmnopqrstuvwxyz$"));
    const QRegularExpression guiLine(QStringLiteral("^gui line (\\d+) of the local event loop$"));
    // The next line number due from each worker. Lines of different workers may interleave freely,
    // but each worker's numbers have to rise by one without gaps or repeats.
    std::vector<int> next(workers, 0);
    int nextGui = 0;
    for (const QString& line : lines) {
        const QRegularExpressionMatch worker = workerLine.match(line);
        if (worker.hasMatch()) {
            // Whole lines, each worker's in its own order.
            const int w = worker.captured(1).toInt();
            ASSERT_LT(w, workers) << line.toStdString();
            ASSERT_EQ(worker.captured(2).toInt(), next[size_t(w)]++) << line.toStdString();
            continue;
        }
        const QRegularExpressionMatch gui = guiLine.match(line);
        ASSERT_TRUE(gui.hasMatch()) << "mixed line: " << line.toStdString();
        ASSERT_EQ(gui.captured(1).toInt(), nextGui++);
    }

    // The console shows the same stream of lines: its newest 1024 paragraphs.
    EXPECT_TRUE(shows(shownLines(lines))) << blocks(*console).mid(0, 3).join('\n').toStdString();
    EXPECT_FALSE(editedOffGuiThread);
}

TEST_F(ConsoleTest, KeepsTheNewest1024Paragraphs)
{
    QStringList lines;
    for (int i = 0; i < 1500; ++i) {
        lines << QStringLiteral("line %1").arg(i);
        qDebug("line %d", i);
        if (i % 100 == 0)
            QCoreApplication::processEvents();
    }
    const QStringList expected = shownLines(lines);
    ASSERT_EQ(expected.size(), 1024);
    ASSERT_EQ(expected.first(), QStringLiteral(" line 477"));
    EXPECT_TRUE(shows(expected)) << blocks(*console).mid(0, 3).join('\n').toStdString();
}

TEST_F(ConsoleTest, StandardErrorIsNotShown)
{
    std::cerr << "written to standard error (expected in the test log)" << std::endl;
    std::fprintf(stderr, "written to the C standard error (expected in the test log)\n");
    qDebug("marker");

    EXPECT_TRUE(shows(shownLines({ "marker" }))) << paragraphs(*console);
    letEventsRun();
    EXPECT_EQ(paragraphs(*console), "marker\n ");
    EXPECT_EQ(captured.str(), "marker\n");
}

// One write of the first `count` bytes. Where the string is longer than that, the rest is there to
// show a read past the count; `shown` is the text expected on the console.
struct RunCase
{
    const char* name;
    std::string bytes;
    std::streamsize count;
    QString shown;
};

TEST_F(ConsoleTest, RunShowsExactlyItsCount)
{
    // The count is in bytes, not characters: the second case takes 5 bytes for 4 characters, since
    // the u with umlaut has two in UTF-8. Unlike a logged message, a write is not cut at a NUL.
    const std::vector<RunCase> cases = {
        { "ascii prefix", "abcdef", 3, QStringLiteral("abc") },
        { "utf-8 prefix", "gr\xc3\xbcn!!", 5, QStringLiteral("gr\u00fcn") },
        { "nothing", "xyz", 0, QString() },
        { "embedded NUL kept", std::string("a\0b", 3), 3,
            QStringLiteral("a") + QChar(0) + QStringLiteral("b") },
    };
    std::string expectedBytes;
    QStringList expectedLines;
    for (const RunCase& run : cases) {
        std::cout.write(run.bytes.data(), run.count);
        std::cout.put('\n');
        expectedBytes += run.bytes.substr(0, size_t(run.count)) + "\n";
        expectedLines << run.shown;
    }
    // Straight into the buffer, as a library writing through rdbuf() does.
    const char unterminated[4] = { 'w', 'x', 'y', 'z' };
    EXPECT_EQ(std::cout.rdbuf()->sputn(unterminated, 2), 2);
    std::cout.rdbuf()->sputc('\n');
    expectedBytes += "wx\n";
    expectedLines << QStringLiteral("wx");

    EXPECT_TRUE(shows(shownLines(expectedLines))) << paragraphs(*console);
    EXPECT_EQ(captured.str(), expectedBytes);
}

TEST_F(ConsoleTest, StandardOutputLinesReachTheConsole)
{
    std::thread worker([] { sorel::writeStandardOutput(QStringLiteral("from a worker")); });
    worker.join();
    sorel::writeStandardOutput(QStringLiteral("Add: gr\u00fcn"));

    EXPECT_TRUE(shows(shownLines({ "from a worker", QStringLiteral("Add: gr\u00fcn") })))
        << paragraphs(*console);
    EXPECT_EQ(captured.str(), "from a worker\nAdd: gr\xc3\xbcn\n");
}

// One write to the stream: `put` sends each byte on its own (as a line end or a Latin-1 character),
// otherwise the bytes go as one run.
struct Write
{
    bool put;
    std::string bytes;
};

Write put(std::string bytes)
{
    return { true, std::move(bytes) };
}
Write run(std::string bytes)
{
    return { false, std::move(bytes) };
}

struct EditCase
{
    const char* name;
    std::vector<Write> writes;
};

void PrintTo(const EditCase& edit, std::ostream* os)
{
    *os << edit.name;
}

// Enough paragraphs to overflow a console of 1024: each of the 1200 line ends opens one, and the
// 172 runs whose number is a multiple of 7 hold another break, so an empty console would get 1373.
std::vector<Write> manyLines()
{
    std::vector<Write> writes;
    for (int i = 0; i < 1200; ++i) {
        writes.push_back(run("line " + std::to_string(i) + (i % 7 == 0 ? "\nsplit" : "")));
        writes.push_back(put("\n"));
    }
    return writes;
}

// Each write as its own edit of the console, in the order written.
void editOneByOne(QPlainTextEdit& console, const std::vector<Write>& writes)
{
    for (const Write& write : writes) {
        if (!write.put) {
            console.insertPlainText(QString::fromUtf8(write.bytes.data(), int(write.bytes.size())));
            continue;
        }
        // Bytes put singly are taken as Latin-1, so the two UTF-8 bytes of one character become
        // two characters. A line end becomes a new paragraph holding one blank, as in
        // shownLines().
        for (const char c : write.bytes) {
            if (c == '\n')
                console.appendPlainText(QStringLiteral(" "));
            else
                console.insertPlainText(QString(QChar::fromLatin1(c)));
        }
    }
}

class CoalescedEdits : public ::testing::TestWithParam<EditCase>
{
};

// However the writes are gathered into deliveries, the console gets the document that one edit per
// write gives.
TEST_P(CoalescedEdits, GiveTheDocumentOfOneEditPerWrite)
{
    const EditCase& edit = GetParam();
    for (const int limit : { 1024, 5 })
        for (const QString& initial : { QString(), QStringLiteral("earlier\n text") })
            for (const bool deliverEachWrite : { false, true }) {
                SCOPED_TRACE(testing::Message()
                    << "limit " << limit << ", initial '" << initial.toStdString() << "', "
                    << (deliverEachWrite ? "each write" : "all at once"));
                // The reference's cursor at the end, where nothing but appends would have left it; the
                // console's where setPlainText leaves it, at the start.
                auto reference = makeConsole(limit);
                reference->setPlainText(initial);
                reference->moveCursor(QTextCursor::End);
                editOneByOne(*reference, edit.writes);

                auto console = makeConsole(limit);
                console->setPlainText(initial);
                std::ostringstream out;
                std::string expectedBytes;
                {
                    Q_DebugStream stream(out, console.get());
                    connectConsole(stream, console.get());
                    for (const Write& write : edit.writes) {
                        if (write.put)
                            for (const char c : write.bytes)
                                out.put(c);
                        else
                            out.write(write.bytes.data(), std::streamsize(write.bytes.size()));
                        expectedBytes += write.bytes;
                        // Delivers the calls queued for the stream right away, so that each write
                        // is a delivery of its own. In the other setting the writes gather until
                        // waitUntil() runs events.
                        if (deliverEachWrite)
                            QCoreApplication::sendPostedEvents(&stream, QEvent::MetaCall);
                    }
                    // The result is not used, because after five seconds the comparisons below
                    // report the difference in full. The wait stands inside the scope because the
                    // stream must still exist to deliver.
                    waitUntil([&] { return blocks(*console) == blocks(*reference); }, 5000);
                }
                EXPECT_EQ(paragraphs(*console), paragraphs(*reference));
                EXPECT_EQ(console->toPlainText(), reference->toPlainText());
                EXPECT_EQ(out.str(), expectedBytes);
            }
}

// Some cases guard against joining neighbouring writes too simply. A carriage return ending one
// run and a line feed starting the next must not become a single pair, and two halves of a UTF-8
// character must not be decoded together. The lambda's result becomes part of the test's name, so
// case names have to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Writes, CoalescedEdits,
    ::testing::Values(EditCase { "HandlerLines", { run("first"), put("\n"), run("second"), put("\n") } },
        EditCase { "LineEndFirstOnEmptyConsole", { put("\n"), run("x"), put("\n\n") } },
        EditCase { "EmptyRuns", { run(""), put("\n"), run(""), put("\n"), run("") } },
        EditCase { "LineEndsInsideRuns", { run("one\ntwo\n"), run("three"), put("\n"), run("\nfour") } },
        EditCase { "CarriageReturnsAcrossWrites",
            { run("a\r"), run("\nb"), put("\r"), run("\n"), run("c\r"), put("\n"), run("\r\n"), run("\r"),
                put("\r"), put("\n"), run("d\r"), run("\r\n") } },
        EditCase { "BytesPutOneByOneAreLatin1", { put("gr\xc3\xbcn"), put("\n"), put("\xff") } },
        EditCase {
            "Utf8SplitAcrossRuns", { run("\xc3"), run("\xbc"), run("gr\xc3\xbc"), run("n"), put("\n") } },
        EditCase { "MoreLinesThanTheConsoleKeeps", manyLines() }),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

} // namespace
