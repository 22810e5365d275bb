#include "core/geometry/ParallelFor.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <memory>

namespace math {

void ParallelFor::run(std::size_t count, const std::function<void(std::size_t)>& body)
{
    run(count, count, body);
}

void ParallelFor::run(std::size_t count, std::size_t maxThreads, const std::function<void(std::size_t)>& body)
{
    if (count == 0)
        return;
    QThreadPool* pool = QThreadPool::globalInstance();
    const std::size_t threads = std::min(
        { count, std::max<std::size_t>(1, maxThreads), std::size_t(std::max(1, pool->maxThreadCount())) });
    if (threads == 1) {
        for (std::size_t i = 0; i < count; ++i)
            body(i);
        return;
    }

    // Shared with the helpers, which may still be returning from their last release after the
    // caller has moved on.
    struct State
    {
        std::atomic<std::size_t> next { 0 };
        QSemaphore finished;
    };
    const auto state = std::make_shared<State>();
    const std::function<void(std::size_t)>* work = &body;
    const auto loop = [state, work, count] {
        for (std::size_t i = state->next.fetch_add(1); i < count; i = state->next.fetch_add(1))
            (*work)(i);
    };
    int started = 0;
    for (std::size_t k = 1; k < threads; ++k) {
        if (!pool->tryStart([loop, state] {
                loop();
                state->finished.release();
            }))
            break;
        ++started;
    }
    loop();
    // body outlives every helper: each one has left its loop before it releases.
    state->finished.acquire(started);
}

int usableCores()
{
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, QThread::idealThreadCount());
}

void sizeGlobalPoolToUsableCores()
{
    QThreadPool::globalInstance()->setMaxThreadCount(usableCores());
}

} // namespace math
