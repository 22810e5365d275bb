/*
 * Makes file writes fail at a chosen size, either in a forked child or in this process for the
 * lifetime of an object. Both ways lower the soft RLIMIT_FSIZE and ignore SIGXFSZ.
 */
#include "tests/exporters/VWFWriterFileLimit.h"

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int inChildWithFileLimit(std::size_t limitBytes, const std::function<int()>& body)
{
    int channel[2];
    if (pipe(channel) != 0)
        return INT_MIN;
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return INT_MIN;
    }
    if (child == 0) {
        close(channel[0]);
        // EFBIG instead of the signal that would end the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = rlim_t(limitBytes);
        int result = INT_MIN;
        if (setrlimit(RLIMIT_FSIZE, &limit) == 0)
            result = body();
        const ssize_t sent = write(channel[1], &result, sizeof result);
        // _exit skips the exit handlers and static destructors the child inherited from the test
        // process.
        _exit(sent == sizeof result ? 0 : 1);
    }
    // The parent must close its write end first, or read would wait forever when the child dies
    // without reporting.
    close(channel[1]);
    int result = INT_MIN;
    if (read(channel[0], &result, sizeof result) != sizeof result)
        result = INT_MIN;
    close(channel[0]);
    int status = 0;
    // Reaps the child so that it does not stay behind as a zombie.
    waitpid(child, &status, 0);
    return result;
}

ScopedFileLimit::ScopedFileLimit(std::size_t limitBytes)
{
    handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    before = limit.rlim_cur;
    // Only the soft limit changes; the hard limit stays, which is what lets the destructor raise
    // the soft one again.
    limit.rlim_cur = rlim_t(limitBytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileLimit::~ScopedFileLimit()
{
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(before);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, handler);
}
