#include "core/geometry/ParallelFor.h"
#include "tests/geometry/GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <vector>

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
