// The virtual clock, timers and the PC tick count; idle waits on the real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "pc/clock.hpp"
#include "pc/headless.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Host, TimersRunInOrderAtTheirVirtualTime) {
    auto& h = pc::reset_headless();
    std::vector<int> fired;
    pc::call_at(30ms, [&] { fired.push_back(30); });
    pc::call_at(10ms, [&] { fired.push_back(10); });
    const auto cancelled = pc::call_at(20ms, [&] { fired.push_back(20); });
    pc::cancel_call(cancelled);
    h.advance(15ms);
    EXPECT_EQ(fired, (std::vector<int>{10}));
    h.idle(100ms);  // stops early at the next timer
    EXPECT_EQ(h.now(), 30ms);
    EXPECT_EQ(fired, (std::vector<int>{10, 30}));
}

TEST(Host, TicksFollowThePcTimerRate) {
    auto& h = pc::reset_headless();
    EXPECT_EQ(pc::ticks(), 0u);
    h.advance(1s);
    EXPECT_EQ(pc::ticks(), 18u);
    h.advance(pc::tick_time(100) - h.now());
    EXPECT_EQ(pc::ticks(), 100u);
}

TEST(Host, DelayLetsExactlyThatMuchVirtualTimePass) {
    auto& h = pc::reset_headless();
    pc::delay(250);
    EXPECT_EQ(h.now(), 250ms);
}

TEST(Host, WaitingForAKeyThatNeverComesStalls) {
    auto& h = pc::reset_headless();
    h.stall_limit = 1s;
    EXPECT_THROW(
        {
            for (;;) h.idle(10ms);
        },
        pc::headless_stall);
}

// Staying awake for an answer changes how a wait looks, never when it ends: at its own limit
// when nothing comes (however long the awake time), at once when a descriptor is readable.
TEST(Host, AWaitStayingAwakeEndsAtItsLimitOrAtTheFirstReadableDescriptor) {
    pc::reset_headless();
    pc::realtime_host real;
    pc::install_host(real);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    int served = 0;
    const pc::event_id id = pc::watch_descriptor(p[0], [&] {
        char c;
        if (::read(p[0], &c, 1) == 1) ++served;
    });
    using steady = std::chrono::steady_clock;

    pc::stay_awake_for(10s);
    const steady::time_point start = steady::now();
    pc::serve_events(20ms);
    const steady::duration waited = steady::now() - start;
    EXPECT_EQ(served, 0);
    EXPECT_GE(waited, 20ms);
    EXPECT_LT(waited, 10s);  // the wait's limit, not the awake time, ended it

    for (const bool awake : {true, false}) {
        if (awake) pc::stay_awake_for(10s);
        ASSERT_EQ(::write(p[1], "x", 1), 1);
        pc::serve_events(pc::forever);
        EXPECT_EQ(served, awake ? 1 : 2);
    }
    pc::unwatch_descriptor(id);
    ::close(p[0]);
    ::close(p[1]);
    pc::reset_headless();
}

}  // namespace
