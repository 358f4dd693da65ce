// The virtual clock, timers and the PC tick count.
#include <gtest/gtest.h>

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

}  // namespace
