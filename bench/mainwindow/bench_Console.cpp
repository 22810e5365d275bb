#include "bench/common/BenchApplication.h"
#include "ui/mainwindow/Q_DebugStream.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>

namespace {

constexpr int kLines = 100000;

// The console as the main window sets it up, shown on the offscreen platform.
std::unique_ptr<QPlainTextEdit> shownConsole()
{
    benchApplication();
    auto console = std::make_unique<QPlainTextEdit>();
    console->setReadOnly(true);
    console->setTextInteractionFlags(Qt::NoTextInteraction);
    console->setMaximumBlockCount(1024);
    console->resize(600, 400);
    console->show();
    QCoreApplication::processEvents();
    return console;
}

// Whether the console's last complete line is `line`; written lines end in a paragraph of their own.
bool holdsLastLine(const QPlainTextEdit& console, const QString& line)
{
    const QTextBlock last = console.document()->lastBlock();
    return last.previous().isValid() && last.previous().text().endsWith(line);
}

void BM_ConsoleFromWorker(benchmark::State& state)
{
    for (auto _ : state) {
        auto console = shownConsole();
        std::ostringstream standardOutput;
        auto stream = std::make_unique<Q_DebugStream>(standardOutput, console.get());
        QObject::connect(
            stream.get(), &Q_DebugStream::appendText, console.get(), &QPlainTextEdit::appendPlainText);
        QObject::connect(
            stream.get(), &Q_DebugStream::insertText, console.get(), &QPlainTextEdit::insertPlainText);
        const QString lastLine = QStringLiteral("line %1").arg(kLines - 1);
        // Wakes the wait below now and then, so a lost wake-up cannot stall it.
        QTimer wake;
        wake.start(100);

        const auto start = std::chrono::steady_clock::now();
        std::thread worker([&standardOutput] {
            char line[32];
            for (int i = 0; i < kLines; ++i) {
                const int length = std::snprintf(line, sizeof line, "line %d", i);
                // As the message handler writes a line: text, line end, flush.
                standardOutput.write(line, length);
                standardOutput.put('\n');
                standardOutput.flush();
            }
        });
        QElapsedTimer deadline;
        deadline.start();
        while (!holdsLastLine(*console, lastLine) && !deadline.hasExpired(300000))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        const auto end = std::chrono::steady_clock::now();
        worker.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (!holdsLastLine(*console, lastLine))
            state.SkipWithError("the console never showed the last line");
        stream.reset();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ConsoleFromWorker)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The peer: each line its own appendPlainText on the GUI thread.
void BM_PeerAppendPlainText(benchmark::State& state)
{
    for (auto _ : state) {
        auto console = shownConsole();
        const QString lastLine = QStringLiteral("line %1").arg(kLines - 1);

        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i)
            console->appendPlainText(QStringLiteral("line %1").arg(i));
        // Let the console catch up on its updates, as the other side does while it waits.
        QCoreApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (console->document()->lastBlock().text() != lastLine)
            state.SkipWithError("the console does not show the last line");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PeerAppendPlainText)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace
