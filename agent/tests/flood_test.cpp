// A bounded soak: one station floods the agent with 10,000 block reads a second for three
// seconds while a console keeps asking for its status. What it holds whatever the machine's
// load: the console's view keeps going (a request the flood made the kernel drop is answered
// when the console asks again, as its live view does), and the agent's memory does not grow.
// UDP may lose a datagram on a loaded machine, so a single miss is not a failure; a miss that a
// retry does not mend is.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

#include "agent/tests/harness.hpp"

namespace agent_test {
namespace {

using clock = std::chrono::steady_clock;

constexpr auto flood_time = 3s;
constexpr int requests_per_ms = 10;
constexpr auto console_limit = 274ms;  // 5 ticks of the PC timer
constexpr long growth_bound_kib = 1024;
constexpr long flood_share = 20000;  // packets the flood sends at the least

TEST(Flood, AnAllowedConsoleIsServedThroughAFloodWithoutMemoryGrowth) {
    agent_process agent({"--demo", "--port", "0"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const node target = agent.address();

    std::atomic<bool> flooding{true};
    std::atomic<long> flood_sent{0};
    std::thread flooder([&] {
        console_client flood;
        const bytes block_read = request_packet(target, flood.self(), '1', 0xB800, 0, 512);
        const bytes garbage(40, 0x5A);
        const long queue_bound = flood_queue_bound();
        auto next = clock::now();
        while (flooding) {
            if (receive_queue_bytes(wire_port(target)) < queue_bound) {
                for (int i = 0; i < requests_per_ms; ++i) flood.send_raw(target, i % 5 == 4 ? garbage : block_read);
                flood_sent += requests_per_ms;
            }
            flood.drain();
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    });

    console_client console;
    int asked = 0, answered = 0, retries_unanswered = 0;
    long rss_warm = -1;
    const auto start = clock::now();
    // On past the flood's time until it has sent its share: a loaded machine may have descheduled
    // the flooder for much of it (a deadline bounds the wait).
    while (clock::now() - start < flood_time || (flood_sent < flood_share && clock::now() - start < 30s)) {
        ++asked;
        // The limit is the console's own: a reply later than that is as good as none.
        console.request(target, '3');
        if (console.receive(console_limit).has_value()) {
            ++answered;
        } else {
            console.drain();
            console.request(target, '3');
            if (!console.receive(console_limit)) ++retries_unanswered;
        }
        if (rss_warm < 0 && clock::now() - start > 500ms) rss_warm = agent.rss_kib();
        std::this_thread::sleep_for(20ms);
    }
    const long rss_end = agent.rss_kib();
    flooding = false;
    flooder.join();

    std::cout << "flood: " << flood_sent.load() << " packets; console answered " << answered << "/" << asked
              << " at once, " << retries_unanswered << " not even on a retry; RSS " << rss_warm << " KiB -> "
              << rss_end << " KiB\n";
    EXPECT_GE(flood_sent.load(), flood_share);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(retries_unanswered, 0) << "the view stopped: a request and its retry both went unanswered";
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so resident memory grows by design.
    (void)growth_bound_kib;
#else
    EXPECT_LT(rss_end - rss_warm, growth_bound_kib) << "from " << rss_warm << " KiB to " << rss_end << " KiB";
#endif
    EXPECT_EQ(agent.finish(SIGTERM), 0);
}

}  // namespace
}  // namespace agent_test
