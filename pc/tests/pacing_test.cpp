// How long an empty keyboard poll sleeps, from what the program did since its last look: each
// kind of polling loop on the virtual clock, with a key that a timer pushes at a known moment.
// The loop must see the key when it comes (never later) and look no more often than its
// kind of loop needs.
#include <gtest/gtest.h>

#include <functional>

#include "pc/clock.hpp"
#include "pc/headless.hpp"
#include "pc/interrupts.hpp"
#include "pc/keyboard_bios.hpp"

namespace {

using namespace std::chrono_literals;

struct looks {
    int count = 0;
    pc::duration key_seen_at{};
};

// Polls the keyboard, doing `between` after each empty look, until the key pushed at `key_at`
// is seen; at most `limit` looks.
looks poll_until_key(pc::duration key_at, const std::function<void()>& between, int limit = 100000) {
    auto& h = static_cast<pc::headless_host&>(pc::current_host());
    pc::call_at(key_at, [] { pc::push_key({0x1C, 0x0D}); });
    looks l;
    while (!pc::key_waiting() && l.count < limit) {
        ++l.count;
        between();
    }
    l.key_seen_at = h.now();
    return l;
}

TEST(Pacing, EachKindOfLoopSleepsAsLongAsNothingItSeesChanges) {
    struct loop_case {
        const char* name;
        std::function<void()> between;
        int most_looks;
        pc::duration seen_at;  // when the loop sees the key pushed at 5 s
    };
    const loop_case cases[] = {
        // Nothing but the keyboard: the second look sleeps until the key.
        {"keyboard only", [] {}, 2, 5s},
        // The clock read between looks: one look a tick (5 s is 91 ticks).
        {"clock reader", [] { pc::ticks(); }, 93, 5s},
        // A pause between looks: the looks do not sleep; the key is seen after the pause it
        // came in (5 s is the end of the 20th pause).
        {"paced by delay", [] { pc::delay(250); }, 20, 5s},
        // A driver called between looks: each look sleeps a short slice, as polls always did.
        {"calls a driver", [] { pc::registers r; pc::interrupt(0x2F, r); }, 1251, 5s},
    };
    for (const auto& c : cases) {
        pc::reset_headless();
        const looks l = poll_until_key(5s, c.between);
        EXPECT_LE(l.count, c.most_looks) << c.name;
        EXPECT_GE(l.count, 1) << c.name;
        EXPECT_EQ(l.key_seen_at, c.seen_at) << c.name;
    }
}

TEST(Pacing, ClockReaderSeesEveryTick) {
    pc::reset_headless();
    std::uint32_t last = pc::ticks();
    bool skipped = false;
    poll_until_key(2s, [&] {
        const std::uint32_t now = pc::ticks();
        skipped = skipped || now - last > 1;
        last = now;
    });
    EXPECT_FALSE(skipped);
    EXPECT_EQ(last, 36u);
}

TEST(Pacing, HorizonSleepsUntilItsTickAndNoLongerCounts) {
    pc::reset_headless();
    int looks = 0;
    std::uint32_t seen = 0;
    {
        const pc::clock_horizon until(18);
        while (seen < 18 && !pc::key_waiting()) {
            ++looks;
            seen = pc::ticks();
        }
    }
    // The loop wakes at tick 18 and not before.
    EXPECT_EQ(seen, 18u);
    EXPECT_LE(looks, 2);
    EXPECT_EQ(pc::current_host().now(), pc::tick_time(18));
    // Once the horizon is gone the clock steps a tick at a time again.
    for (std::uint32_t expected = 19; expected < 23; ++expected) {
        EXPECT_FALSE(pc::key_waiting());
        EXPECT_EQ(pc::ticks(), expected);
    }
}

TEST(Pacing, MarkerTickIsTheNextWithThoseLowBits) {
    auto& h = pc::reset_headless();
    h.advance(pc::tick_time(0x1FFF0) - h.now());
    EXPECT_EQ(pc::tick_of_marker(0xFFF5), 0x1FFF5u);
    EXPECT_EQ(pc::tick_of_marker(0x0003), 0x20003u) << "across the marker's wrap";
    EXPECT_EQ(pc::tick_of_marker(0xFFF0), 0x1FFF0u) << "now";
}

TEST(Pacing, KeysComeInOrderAndAtOnceWhateverTheLoopSleeps) {
    pc::reset_headless();
    pc::call_at(1s, [] {
        pc::push_key({0x1E, 'a'});
        pc::push_key({0x30, 'b'});
    });
    while (!pc::key_waiting()) {
    }
    EXPECT_EQ(pc::current_host().now(), 1s);
    EXPECT_EQ(pc::read_key().ascii, 'a');
    EXPECT_TRUE(pc::key_waiting());
    EXPECT_EQ(pc::read_key().ascii, 'b');
    // read_key itself sleeps until a key.
    pc::call_at(3s, [] { pc::push_key({0x2E, 'c'}); });
    EXPECT_EQ(pc::read_key().ascii, 'c');
    EXPECT_EQ(pc::current_host().now(), 3s);
}

}  // namespace
