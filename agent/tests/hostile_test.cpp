// The real kestro-agent under what a hostile or busy network sends it: bursts, floods of refused
// requests, a station asking faster than any console does, another station's packets kept in
// its memory. Stations other than loopback live in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <iostream>
#include <memory>
#include <thread>

#include "agent/tests/harness.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/private_network.hpp"

namespace agent_test {
namespace {

using clock = std::chrono::steady_clock;

// The agent's own address and a second one on the same machine, inside the namespace.
constexpr const char* agent_ip = "10.77.0.1";
constexpr const char* outsider_ip = "10.77.0.2";
constexpr auto console_limit = 274ms;  // 5 ticks: what the console waits for a block
// Refused requests a millisecond in the flood tests: 100,000 a second, a quarter of that under the
// sanitizers, which make the agent several times slower. bench/flood_bench measures the goals
// with a million packets.
#if defined(__SANITIZE_ADDRESS__)
constexpr int flood_per_ms = 25;
#else
constexpr int flood_per_ms = 100;
#endif

node at(const char* ip, std::uint16_t port_in_wire_order_of) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = port_in_wire_order_of;
    return node_of(a);
}

// Enters the namespace with both addresses; the reason when it cannot (the test skips).
std::optional<std::string> private_network() {
    std::string why;
    if (test_support::enter_private_network({std::string(agent_ip) + "/24", std::string(outsider_ip) + "/24"}, why))
        return std::nullopt;
    return why;
}

template <class Range>
bool holds(const bytes& haystack, const Range& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool eventually_contains(const agent_process& agent, const std::string& text) {
    return testsupport::eventually([&] { return agent.errors().find(text) != std::string::npos; }, 5s);
}

// Sends `per_ms` copies of `packet` every millisecond until stopped, in batches of one system call,
// while the agent's queue is shorter than flood_queue_bound().
class flooder {
public:
    flooder(const console_client& from, const node& to, bytes packet, int per_ms)
        : thread_([this, &from, to, packet = std::move(packet), per_ms] { run(from, to, packet, per_ms); }) {}
    ~flooder() { stop(); }
    long stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }
    long sent() const { return sent_; }

private:
    void run(const console_client& from, const node& to, const bytes& packet, int per_ms) {
        sockaddr_in a = address_of(to);
        std::vector<mmsghdr> messages(static_cast<std::size_t>(per_ms));
        iovec io{const_cast<std::uint8_t*>(packet.data()), packet.size()};
        for (mmsghdr& m : messages) {
            m.msg_hdr.msg_name = &a;
            m.msg_hdr.msg_namelen = sizeof a;
            m.msg_hdr.msg_iov = &io;
            m.msg_hdr.msg_iovlen = 1;
        }
        const long queue_bound = flood_queue_bound();
        auto next = clock::now();
        while (running_) {
            if (receive_queue_bytes(wire_port(to)) < queue_bound) {
                const int n = ::sendmmsg(from.fd(), messages.data(), static_cast<unsigned>(messages.size()), 0);
                if (n > 0) sent_ += n;
            }
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
    }
    std::atomic<bool> running_{true};
    std::atomic<long> sent_{0};
    std::thread thread_;
};

// One pass of the console's view of a colour text page: eight blocks, each within the limit.
bool view_pass(const console_client& console, const node& agent) {
    for (std::uint16_t offset = 0; offset < 4000; offset += 512) {
        console.request(agent, '1', 0xB800, offset, 512);
        const auto reply = console.receive(console_limit);
        if (!reply || reply->size() != 552) return false;
    }
    return true;
}

TEST(Hostile, ABurstOf150RequestsLosesNone) {
    agent_process agent({"--demo", "--port", "0"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    console_client console;
    constexpr int burst = 150;
    for (int i = 0; i < burst; ++i) console.request(agent.address(), '3');
    int answered = 0;
    while (answered < burst && console.receive(1000ms)) ++answered;
    std::cout << "burst: " << answered << " of " << burst << " answered\n";
    EXPECT_EQ(answered, burst);
}

TEST(Hostile, RefusedFloodsCostAnAllowedConsoleNothingWhateverTheSource) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    const bool have_console = ::access("/dev/vcsa1", R_OK) == 0;
    if (!have_console) std::cout << "no readable /dev/vcsa1: only --demo is flooded\n";
    // Both agents at once, each under its own flood, beside a twin of each that nobody floods, so
    // that all see the same load of the machine; the console takes turns with the four. What a
    // flooded agent keeps is measured against its twin: on a heavily loaded machine passes fail
    // for want of CPU alone.
    struct station {
        const char* source;
        bool flooded = true;
        std::unique_ptr<agent_process> agent;
        std::unique_ptr<console_client> outsider;
        std::unique_ptr<flooder> flood;
        node local{};
        long cpu = 0;
        int passes = 0, kept = 0;
    };
    std::vector<station> stations;
    auto start_station = [&](const char* source, std::vector<std::string> args, bool flooded) {
        args.insert(args.end(), {"--address", "0.0.0.0", "--port", "0"});
        station s;
        s.source = source;
        s.flooded = flooded;
        s.agent = std::make_unique<agent_process>(args);
        stations.push_back(std::move(s));
    };
    for (const bool flooded : {true, false}) {
        start_station("--demo", {"--demo"}, flooded);
        if (have_console) start_station("--vcsa", {"--vcsa", "/dev/vcsa1"}, flooded);
    }
    const std::size_t kinds = have_console ? 2 : 1;  // flooded ones first, then their twins
    for (station& s : stations) {
        ASSERT_TRUE(s.agent->started()) << s.source << ": " << s.agent->errors();
        s.local = at("127.0.0.1", wire_port(s.agent->address()));
        s.outsider = std::make_unique<console_client>(outsider_ip);
        ASSERT_TRUE(s.outsider->ok());
        s.cpu = -s.agent->cpu_ticks();
    }
    for (station& s : stations) {
        if (!s.flooded) continue;
        const node outward = at(agent_ip, wire_port(s.agent->address()));
        s.flood = std::make_unique<flooder>(*s.outsider, outward, request_packet(outward, s.outsider->self(), '3'),
                                            flood_per_ms);
    }
    // Two seconds of the console's view, a pass every 20 ms or so, as the live view goes, and
    // on until every flood has sent a quarter of its two seconds' worth: a loaded machine may
    // have descheduled a flooder for much of the two seconds (a deadline bounds the wait).
    console_client console;
    const auto flooded_enough = [&] {
        return std::all_of(stations.begin(), stations.end(),
                           [](const station& s) { return !s.flood || s.flood->sent() > 500L * flood_per_ms; });
    };
    for (const auto start = clock::now();
         clock::now() - start < 2s || (!flooded_enough() && clock::now() - start < 30s);) {
        for (station& s : stations) {
            ++s.passes;
            s.kept += view_pass(console, s.local);
        }
        std::this_thread::sleep_for(20ms);
    }
    for (std::size_t i = 0; i < kinds; ++i) {
        station& s = stations[i];
        const station& twin = stations[kinds + i];
        const long sent = s.flood->stop();
        s.cpu += s.agent->cpu_ticks();
        SCOPED_TRACE(s.source);
        std::cout << s.source << ": " << sent << " refused requests; the console kept " << s.kept << " of "
                  << s.passes << " passes (" << twin.kept << " of its twin's, unflooded); agent CPU " << s.cpu
                  << " ticks\n";
        // At least half: on a quiet machine it is all of them (bench/flood_bench: the 90% goal); on
        // one loaded to a load average of 50 a flooded agent descheduled for long enough loses
        // requests with the flood (10 of 14 against 14 seen); without the fix it keeps none.
        EXPECT_GE(s.kept * 2, twin.kept) << "at least half of what an agent nobody floods keeps";
        EXPECT_GT(sent, 500L * flood_per_ms) << "the flood ran (a quarter of its two seconds' worth, on a loaded machine)";
    }
    for (station& s : stations) EXPECT_EQ(s.agent->finish(SIGTERM), 0);
    if (kinds == 2) {
        EXPECT_LE(stations[1].cpu, 2 * stations[0].cpu + 10) << "a virtual console costs what the demo costs, within 2x";
    }
}

TEST(Hostile, BoundToEveryAddressItAnswersFromTheAddressItWasAskedAtAndNamesEach) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    agent_process agent({"--demo", "--address", "0.0.0.0", "--port", "0", "--allow", "any"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const std::uint16_t port = wire_port(agent.address());
    for (const char* from_ip : {"127.0.0.1", outsider_ip}) {
        console_client console(from_ip);
        ASSERT_TRUE(console.ok());
        for (const char* asked_ip : {"127.0.0.1", agent_ip, outsider_ip}) {
            SCOPED_TRACE(std::string(from_ip) + " asks " + asked_ip);
            const node asked = at(asked_ip, port);
            console.request(asked, '3');
            node sender{};
            const auto reply = console.receive_from(sender, 1000ms);
            ASSERT_TRUE(reply);
            EXPECT_EQ(hex(sender), hex(asked)) << "the reply comes from the address asked";
        }
    }
    // A menu item line for each address it answers on.
    const std::string out = agent.output();
    for (const char* ip : {"127.0.0.1", agent_ip, outsider_ip}) {
        const std::string item = std::string(" ") + ip + "{[00000000] [" + hex(at(ip, port)) + "]}\n";
        EXPECT_NE(out.find(item), std::string::npos) << item << " in\n" << out;
    }
}

TEST(Hostile, ARefusedStationsPacketsCannotBeReadBack) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    agent_process agent({"--demo", "--address", "0.0.0.0", "--port", "0"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const node local = at("127.0.0.1", wire_port(agent.address()));
    const node outward = at(agent_ip, wire_port(agent.address()));
    console_client outsider(outsider_ip);
    ASSERT_TRUE(outsider.ok());
    bytes secret = request_packet(outward, outsider.self(), '3');
    const std::string mark = "SECRET-OF-THE-OUTSIDER";
    secret.insert(secret.end(), mark.begin(), mark.end());
    secret[2] = 0, secret[3] = static_cast<std::uint8_t>(secret.size());
    for (int i = 0; i < 20; ++i) outsider.send_raw(outward, secret);
    console_client console;
    ASSERT_TRUE(console.ask(local, '3'));  // the outsider's packets have been through the agent

    // Everything an allowed console can read: the whole 1 MiB, block by block.
    const node outsider_node = outsider.self();
    bytes all;
    for (std::uint32_t linear = 0; linear < 0x100000; linear += 512) {
        // Paced to stay within what the agent answers one station.
        std::optional<bytes> block;
        for (int tries = 0; tries < 3 && !(block && block->size() == 552); ++tries) {
            std::this_thread::sleep_for(1ms);
            block = console.read_block(local, static_cast<std::uint16_t>(linear >> 4), linear & 0xF);
        }
        ASSERT_TRUE(block && block->size() == 552) << "at " << linear;
        all.insert(all.end(), block->begin() + 40, block->end());
    }
    EXPECT_FALSE(holds(all, mark)) << "the payload is readable";
    EXPECT_FALSE(holds(all, std::span(outsider_node).first(4))) << "the outsider's address is readable";
    EXPECT_FALSE(holds(all, console.self())) << "a console's address is readable";
}

// A station on the network (answers to loopback stay on this host, and have no budget).
TEST(Hostile, AnswersToOneStationAreBoundedAndTheRestCountedAsRefused) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    agent_process agent({"--demo", "--address", "0.0.0.0", "--port", "0", "--allow", outsider_ip});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const node outward = at(agent_ip, wire_port(agent.address()));
    console_client greedy(outsider_ip), console;
    // Far more than the budget of 1000 at once, sent faster than it refills (2000 a second).
    constexpr int asked = 6000;
    const auto start = clock::now();
    for (int i = 0; i < asked; ++i) greedy.request(outward, '3');
    int answered = 0;
    while (greedy.receive(300ms)) ++answered;
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    std::cout << "greedy station: " << answered << " of " << asked << " answered in " << seconds << " s\n";
    EXPECT_GT(answered, 0);
    // The burst, the steady rate, and the one request held for the budget.
    EXPECT_LE(answered, 1000 + static_cast<int>(2000 * seconds) + 1);
    EXPECT_TRUE(console.ask(agent.address(), '3')) << "another station is not held back";
    EXPECT_TRUE(eventually_contains(agent, "held back answers to [00000000] [" + hex(greedy.self()) + "]"));
}

// A reader that waits for each answer asks a station on the network far past the budget: it is
// slowed to the budget's rate once its burst is spent, and loses no answer.
TEST(Hostile, AReaderThatWaitsForEachAnswerLosesNoneToTheBudget) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    agent_process agent({"--demo", "--mode", "12", "--address", "0.0.0.0", "--port", "0", "--allow", outsider_ip});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const node outward = at(agent_ip, wire_port(agent.address()));
    console_client reader(outsider_ip);
    constexpr int pages = 40, blocks = 75;  // 3,000 block reads: the burst, and then a second and more
    int lost = 0;
    for (int page = 0; page < pages; ++page) {
        for (int block = 0; block < blocks; ++block) {
            const auto answer = reader.read_block(outward, 0xA000, static_cast<std::uint16_t>(block * 512));
            if (!answer || answer->size() != 552) ++lost;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << pages * blocks << " block reads";
    EXPECT_EQ(agent.errors().find("held back answers"), std::string::npos) << "none was dropped:\n" << agent.errors();
}

TEST(Hostile, RefusedStationsAreLoggedOnceASecondNamingTheOptionThatAllowsThem) {
    if (const auto why = private_network()) GTEST_SKIP() << *why;
    agent_process agent({"--demo", "--address", "0.0.0.0", "--port", "0"});
    ASSERT_TRUE(agent.started()) << agent.errors();
    const node outward = at(agent_ip, wire_port(agent.address()));
    console_client outsider(outsider_ip);
    const auto start = clock::now();
    for (int i = 0; i < 2000; ++i) outsider.request(outward, '3');
    const std::string line = "refused [00000000] [" + hex(outsider.self()) + "] (" + outsider_ip + ":";
    ASSERT_TRUE(eventually_contains(agent, line)) << agent.errors();
    EXPECT_NE(agent.errors().find(std::string("--allow ") + outsider_ip + " or --allow " + hex(outsider.self())),
              std::string::npos)
        << agent.errors();
    const double seconds = std::chrono::duration<double>(clock::now() - start).count();
    const std::string log = agent.errors();
    std::size_t lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_LE(lines, static_cast<std::size_t>(seconds) + 1) << log;
}

}  // namespace
}  // namespace agent_test
