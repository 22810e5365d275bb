#pragma once

#include <cstddef>
#include <functional>

// Runs body in a forked child whose files may not grow beyond limitBytes (a full disk, as the writer
// sees it) and returns what body returned; INT_MIN when the child did not report. The limit never
// touches this process.
int inChildWithFileLimit(std::size_t limitBytes, const std::function<int()>& body);

// This process's files may not grow beyond limitBytes while it lives (writes fail with EFBIG instead
// of the signal); for writers that run on the global thread pool, which a forked child cannot use.
// Nothing else of the test may write files meanwhile.
class ScopedFileLimit
{
public:
    explicit ScopedFileLimit(std::size_t limitBytes);
    ~ScopedFileLimit();
    ScopedFileLimit(const ScopedFileLimit&) = delete;
    ScopedFileLimit& operator=(const ScopedFileLimit&) = delete;

private:
    unsigned long long before = 0;
    void (*handler)(int) = nullptr;
};
