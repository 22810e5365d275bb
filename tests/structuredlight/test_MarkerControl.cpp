/*
 * Checks MarkerControl without any device: types with nothing to switch report success at once,
 * unknown numbers report failure, and the wait between switches keeps events running.
 */
#include "core/structuredlight/MarkerControl.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

TEST(MarkerControl, TypesWithoutADevice)
{
    struct Case
    {
        int type;
        bool result;
    };
    // 9 and -1 must fail on both switches, whereas None and LaserPointer succeed although there is
    // nothing to switch.
    for (const Case c : { Case { MarkerControl::None, true }, Case { MarkerControl::LaserPointer, true },
             Case { 9, false }, Case { -1, false } }) {
        MarkerControl control;
        control.type = c.type;
        control.codeOSC.duration = 5000; // would show as a wait
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(control.switchOn(), c.result) << c.type;
        EXPECT_EQ(control.switchOff(), c.result) << c.type;
        EXPECT_LT(clock.elapsed(), 4000);
    }
    MarkerControl led;
    led.type = MarkerControl::LedController;
    EXPECT_FALSE(led.switchOn()) << "the default address 0.0.0.0 is this computer, not a controller";
}

TEST(MarkerControl, WaitKeepsTheEventLoopRunning)
{
    bool fired = false;
    QTimer::singleShot(10, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    MarkerControl::wait(100);
    // Only a running event loop can deliver the 10 ms timer; a plain sleep of 100 ms would leave
    // this false.
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.elapsed(), 90);
}
