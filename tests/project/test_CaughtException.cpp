/*
 * Checks how an exception caught by a catch-all block is turned into a logged warning. Each case
 * throws something different, and warnedFor catches it, calls the helper and returns the warnings
 * that were logged.
 */
#include "core/project/CaughtException.h"
#include "core/project/Logging.h"
#include "tests/common/TestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// What a catch (...) block that asks the helper writes for each kind of exception.
QStringList warnedFor(const std::function<void()>& fail)
{
    const MessageCatcher messages;
    try {
        fail();
    } catch (...) {
        // The helper isn't handed the exception, so it has to be called inside the catch block,
        // where the exception is still the current one.
        sorel::warnCaughtException(lcWorkflow, QStringLiteral("Processing error"));
    }
    QStringList warned;
    // Only warnings of the workflow category count, so a message logged at another level or
    // category fails the cases that expect text.
    for (const CaughtMessage& m : messages.caught())
        if (m.type == QtWarningMsg && m.category == QLatin1String("sorel.workflow"))
            warned << m.text;
    return warned;
}

} // namespace

TEST(CaughtException, TheTextOfTheCaughtExceptionIsWarnedAfterTheContext)
{
    const struct
    {
        const char* thrown;
        std::function<void()> fail;
        QStringList warned;
    } cases[] = {
        { "std::exception", [] { throw std::out_of_range("no dot at 3, 4"); },
            { QStringLiteral("Processing error: no dot at 3, 4") } },
        { "C string", [] { throw "grid not ready"; },
            { QStringLiteral("Processing error: grid not ready") } },
        // Nothing to say: the block's own message stands alone.
        { "anything else", [] { throw 42; }, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(warnedFor(c.fail), c.warned) << c.thrown;
}

TEST(CaughtException, OutsideACatchBlockThereIsNoText)
{
    EXPECT_TRUE(sorel::caughtExceptionText().isEmpty());
}
