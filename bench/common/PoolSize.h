#pragma once

#include <QThreadPool>

// The global pool's size for one run, so a figure names its thread count; restored afterwards.
class PoolSize
{
public:
    explicit PoolSize(int threads)
        : previous(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~PoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(previous); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;

private:
    int previous;
};
