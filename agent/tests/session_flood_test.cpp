// Forged handshakes against the real kestro-agent: from many sources and from the console's own
// socket, at tens of thousands a second. The console's established session keeps being served
// (measured against a twin agent nobody floods, asked in the same loop), a new handshake from
// it still succeeds through the cookie, and the log stays bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "agent/tests/session_console.hpp"
#include "auth/identity.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace agent_test;
namespace fs = std::filesystem;

TEST(AgentSessionFlood, ForgedHandshakesFromManySourcesAndTheConsolesOwnLeaveItServed) {
    ASSERT_TRUE(noise::start());
    const fs::path dir = fs::temp_directory_path() / ("kestro_session_flood_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    session_console console;
    console.keep_wiretap(false);
    std::ofstream((dir / "consoles").string()) << auth::public_key_line(console.identity().public_key, "") << "\n";
    auto start_agent = [&](const char* key) {
        return std::make_unique<agent_process>(std::vector<std::string>{
            "--port", "0", "--station-key", (dir / key).string(), "--authorised-consoles", (dir / "consoles").string(),
            "--demo"});
    };
    auto flooded = start_agent("flooded.key");
    auto twin = start_agent("twin.key");
    ASSERT_TRUE(flooded->started() && twin->started()) << flooded->errors() << twin->errors();
    session_console twin_console(console.identity());
    twin_console.keep_wiretap(false);
    ASSERT_TRUE(console.open(flooded->address())) << flooded->errors();
    ASSERT_TRUE(twin_console.open(twin->address())) << twin->errors();

    std::atomic<bool> stop{false};
    std::atomic<unsigned long> sent{0};
    const auto flood_start = std::chrono::steady_clock::now();
    std::thread flood([&] {
        std::vector<std::unique_ptr<console_client>> sources;
        for (int i = 0; i < 64; ++i) sources.push_back(std::make_unique<console_client>());
        session_console forger;
        bytes initiation = request_packet(flooded->address(), sources[0]->self(), 0);
        initiation.resize(30);
        const auto data = forger.initiator().start(now());
        initiation.insert(initiation.end(), data.begin(), data.end());
        ipx::packet::put16(initiation, ipx::packet::length, static_cast<std::uint16_t>(initiation.size()));
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + 60s;  // a bound should the test fail before it says stop
        while (!stop && std::chrono::steady_clock::now() < end) {
            for (int i = 0; i < 200; ++i) {
                // Every eighth from the console's own socket, the rest from 64 others.
                const console_client& from = i % 8 == 0 ? console.client() : *sources[i % 64];
                from.send_raw(flooded->address(), initiation);
            }
            sent += 200;
            std::this_thread::sleep_until(start + std::chrono::microseconds(40) * sent.load());  // 25,000 a second
        }
    });
    ASSERT_TRUE(testsupport::eventually([&] { return sent > 2000; })) << "the flood did not start";

    const bytes status{'3', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
    const bytes block{'1', 'A', 0, 0, 0, 0xB8, 0, 2, 0, 0};
    // A second of the console asking, and on until the flood has sent a second's worth and more
    // (20,000 of its 25,000 a second): a loaded machine may deschedule the flood thread for much
    // of a second. The deadline bounds the wait; the flood runs on meanwhile.
    constexpr unsigned long flood_enough = 20000;
    int flooded_answers = 0, twin_answers = 0, asked = 0;
    const auto asking = std::chrono::steady_clock::now();
    const auto ask_more = [&] {
        const auto elapsed = std::chrono::steady_clock::now() - asking;
        return elapsed < 1s || (sent <= flood_enough && elapsed < 30s);
    };
    while (ask_more()) {
        ++asked;
        flooded_answers += console.ask(flooded->address(), asked % 2 ? status : block).has_value();
        twin_answers += twin_console.ask(twin->address(), asked % 2 ? status : block).has_value();
    }
    // A new handshake from the console, under the flood: a cookie, then served.
    session_console again(console.identity());
    again.keep_wiretap(false);
    const bool reopened = again.open(flooded->address());
    stop = true;
    flood.join();
    const auto flood_seconds =
        std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - flood_start).count();

    std::printf("flooded agent answered %d of %d requests, its twin %d; %lu forged initiations sent\n",
                flooded_answers, asked, twin_answers, sent.load());
    EXPECT_EQ(flooded_answers, asked) << sent << " forged initiations sent";
    EXPECT_GE(flooded_answers * 2, twin_answers) << "at least half of what the unflooded twin answers";
    EXPECT_GT(sent.load(), flood_enough) << "a second of the flood at least";
    EXPECT_TRUE(reopened) << flooded->errors().substr(0, 2000);
    // The log: the station key's two lines, then one line a second for each of the four kinds
    // (sessions, refused consoles, cookies, dropped packets), whatever the sources.
    const std::string log = flooded->errors();
    const long lines = std::count(log.begin(), log.end(), '\n');
    std::printf("%ld log lines in the %ld seconds of the flood\n", lines, static_cast<long>(flood_seconds));
    EXPECT_LE(lines, 2 + 4 * (flood_seconds + 1)) << log;
    EXPECT_NE(log.find("under load"), std::string::npos) << log;
    fs::remove_all(dir);
}

}  // namespace
