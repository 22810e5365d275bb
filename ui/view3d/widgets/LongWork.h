#pragma once

#include <QString>
#include <Qt>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
template <typename T> class QFuture;

// Long editor work (region growing, imports, filters, normals, meshing, registration) runs on a worker
// thread on copies of the data, behind a window-modal progress dialog with Cancel; the caller applies the
// result on the GUI thread once the work has completed. A cancelled run gives no result, so what the
// editor holds stays as it was.
namespace longwork {

// Shared by the worker, which reports, and the dialog, which shows and cancels.
class Progress
{
public:
    // 0 (the default) shows a busy bar.
    void setMaximum(int maximum) { maximumValue = maximum; }
    void setValue(int value) { currentValue = value; }
    int maximum() const { return maximumValue; }
    int value() const { return currentValue; }
    // Work that can stop checks this between its blocks and returns early; its result is dropped.
    bool cancelled() const { return cancelFlag; }
    void cancel() { cancelFlag = true; }
    // Block-wise work reports (done, total) and asks whether to stop: shows both, answers Cancel.
    bool report(std::size_t done, std::size_t total)
    {
        setMaximum(int(std::min<std::size_t>(total, INT_MAX)));
        setValue(int(std::min<std::size_t>(done, INT_MAX)));
        return cancelled();
    }

private:
    std::atomic<int> maximumValue { 0 };
    std::atomic<int> currentValue { 0 };
    std::atomic<bool> cancelFlag { false };
};

// How a wait shows itself: a progress dialog with Cancel over `parent`, once the wait has taken `delayMs`.
struct Dialog
{
    QWidget* parent = nullptr;
    QString title;
    QString label;
    Qt::WindowModality modality = Qt::WindowModal;
    int delayMs = 0;
};

// Waits in a local event loop until `future` has finished. With a dialog the operator can cancel: false,
// and `progress` (when given; its maximum and value are shown) is cancelled too. Without one (an
// unattended run, no widgets) it waits to the end. An application quitting or a parent closed meanwhile
// cancels as well.
bool wait(const QFuture<void>& future, const std::optional<Dialog>& dialog, Progress* progress = nullptr);

// Runs `work` on the global thread pool and waits in a local event loop; false when the operator cancelled.
// Work that cannot stop runs on to its end after Cancel and is discarded then, so it must own what it reads
// and writes (capture copies, never the caller's locals or members).
bool runVoid(
    QWidget* parent, const QString& title, const QString& label, std::function<void(Progress&)> work);

// The work's result, or none when cancelled.
template <typename T>
std::optional<T> run(
    QWidget* parent, const QString& title, const QString& label, std::function<T(Progress&)> work)
{
    auto result = std::make_shared<std::optional<T>>();
    const bool done = runVoid(parent, title, label, [result, work = std::move(work)](Progress& progress) {
        T value = work(progress);
        if (!progress.cancelled())
            *result = std::move(value);
    });
    if (!done)
        return std::nullopt;
    return std::move(*result);
}

} // namespace longwork
