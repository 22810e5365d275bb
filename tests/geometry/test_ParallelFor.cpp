#include "core/geometry/ParallelFor.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <vector>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Restores the global pool's size when a test ends, also on failure.
struct PoolSize
{
    explicit PoolSize(int threads)
        : previous(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~PoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(previous); }
    int previous;
};

} // namespace

TEST(ParallelFor, EveryIndexOnceAndNoMoreThreadsThanAllowed)
{
    struct Case
    {
        int pool;
        std::size_t maxThreads;
        std::size_t count;
    };
    for (const Case c : { Case { 1, 8, 100 }, Case { 4, 8, 1000 }, Case { 8, 2, 1000 }, Case { 8, 8, 3 },
             Case { 8, 8, 0 } }) {
        SCOPED_TRACE(testing::Message()
            << c.pool << " pool threads, " << c.maxThreads << " allowed, " << c.count << " indices");
        PoolSize size(c.pool);
        std::vector<std::atomic<int>> hits(c.count);
        std::atomic<int> running { 0 }, most { 0 };
        math::ParallelFor::run(c.count, c.maxThreads, [&](std::size_t i) {
            const int now = ++running;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) { }
            QThread::usleep(200);
            ++hits[i];
            --running;
        });
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(hits[i].load(), 1) << i;
        const std::size_t allowed = std::min({ c.maxThreads, std::size_t(c.pool), c.count });
        EXPECT_LE(std::size_t(most.load()), allowed);
        // With 200 µs per index helpers are up long before the work runs out (not necessarily all of
        // them: a pool thread still returning from an earlier run counts as busy).
        if (c.count >= 100 && allowed > 1) {
            EXPECT_GE(most.load(), 2);
        }
    }
}

TEST(ParallelFor, FinishesWhenCalledFromEveryThreadOfAFullPool)
{
    // Every pool thread runs a loop of its own at once: none may wait for a helper that cannot start.
    std::atomic<int> indices { 0 };
    EXPECT_TRUE(finishesOnAFullPool(
        [&indices](int) {
            math::ParallelFor::run(50, [&indices](std::size_t) {
                QThread::usleep(100);
                ++indices;
            });
        },
        3));
    EXPECT_EQ(indices.load(), 150);
}

#ifdef Q_OS_LINUX
TEST(ParallelFor, UsableCoresFollowTheAffinityMask)
{
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(sched_getaffinity(0, sizeof(own), &own), 0);
    EXPECT_EQ(math::usableCores(), CPU_COUNT(&own));
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &own))
            cpus.push_back(cpu);
    for (std::size_t allowed = 1; allowed <= cpus.size(); ++allowed) {
        SCOPED_TRACE(testing::Message() << allowed << " cores allowed");
        // The mask is narrowed in a child, so this process keeps its own; the child reports the count.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (std::size_t k = 0; k < allowed; ++k)
                CPU_SET(cpus[k], &narrow);
            if (sched_setaffinity(0, sizeof(narrow), &narrow) != 0)
                _exit(100);
            _exit(math::usableCores());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), int(allowed));
    }
}
#endif

TEST(ParallelFor, TheGlobalPoolIsSizedToTheUsableCores)
{
    PoolSize restore(1);
    math::sizeGlobalPoolToUsableCores();
    EXPECT_EQ(QThreadPool::globalInstance()->maxThreadCount(), math::usableCores());
}
