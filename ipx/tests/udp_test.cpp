// Stations on real UDP sockets on 127.0.0.1: an exchange in direct mode, the sender's real address
// winning over the header's claim, and server mode against a scripted IPXNET server (registration
// bytes, relaying, a server that never answers, one that goes away).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "ipx/driver.hpp"
#include "ipx/ipxnet.hpp"
#include "ipx/packet.hpp"
#include "ipx/test_network.hpp"
#include "ipx/tests/ecb_helpers.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/headless.hpp"
#include "pc/host.hpp"

namespace {

using namespace std::chrono_literals;
using ipx_test::make_ecb;
namespace pk = ipx::packet;

constexpr std::uint16_t console_wire = 0x87EA, agent_wire = 0x87E9;

// A plain UDP socket on 127.0.0.1 for the test's own side of an exchange.
class raw_socket {
public:
    raw_socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a = loopback(0);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~raw_socket() { close(); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    std::uint16_t port() const { return port_; }
    ipx::node_address node() const { return ipx::loopback_node(port_); }
    void send_to(const ipx::node_address& n, std::span<const std::uint8_t> bytes) {
        sockaddr_in a = loopback(static_cast<std::uint16_t>(n[4] << 8 | n[5]));
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // The next datagram within `wait`, and who sent it.
    std::optional<std::pair<std::vector<std::uint8_t>, ipx::node_address>> receive(std::chrono::milliseconds wait = 2s) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        std::vector<std::uint8_t> b(2048);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        b.resize(static_cast<std::size_t>(n));
        return std::pair{b, ipx::loopback_node(ntohs(from.sin_port))};
    }

private:
    static sockaddr_in loopback(std::uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    }
    int fd_;
    std::uint16_t port_ = 0;
};

class UdpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ipx::unload_resident();
        pc::reset_headless();
        pc::install_host(real_clock);
    }
    std::unique_ptr<ipx::driver> station(ipx::settings s = {}) {
        s.address = "127.0.0.1";
        std::string error;
        auto t = ipx::open_udp(s, error);
        EXPECT_TRUE(t) << error;
        return t ? std::make_unique<ipx::driver>(std::move(t), s.network) : nullptr;
    }
    // Polls the flag and the marker as a DOS program would, until it clears or `limit` passes.
    static bool wait_done(ipx::driver& d, const ipx_test::test_ecb& e, std::chrono::milliseconds limit = 2s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (e.inuse() != 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            d.interval_marker();
        }
        return true;
    }

    pc::realtime_host real_clock;
    ipx_test::arena mem;
};

TEST_F(UdpTest, TwoStationsExchangeOnLoopback) {
    auto console = station();
    auto agent = station();
    ASSERT_TRUE(console && agent);
    EXPECT_EQ(console->node()[0], 0x7F);
    std::uint16_t cs = ipx::held_socket(console_wire), as = ipx::held_socket(agent_wire);
    ASSERT_EQ(console->open_socket(cs), 0);
    ASSERT_EQ(agent->open_socket(as), 0);

    auto request_in = make_ecb(mem, as, {30, 10});
    agent->listen_for_packet(request_in.far);
    auto reply_in = make_ecb(mem, cs, {30, 10, 512});
    console->listen_for_packet(reply_in.far);

    auto request = make_ecb(mem, cs, {30, 10}, 0x33);
    ipx_test::address_header(request, agent->node(), agent_wire);
    console->send_packet(request.far);
    EXPECT_EQ(request.completion(), ipx::cc_success);
    ASSERT_TRUE(wait_done(*agent, request_in));
    EXPECT_EQ(pk::get_node(request_in.fragments[0], pk::source_node), console->node());
    EXPECT_EQ(request_in.record->immediateaddress, console->node());

    auto reply = make_ecb(mem, as, {30, 10, 512}, 0x5A);
    ipx_test::address_header(reply, request_in.record->immediateaddress, console_wire);
    agent->send_packet(reply.far);
    ASSERT_TRUE(wait_done(*console, reply_in));
    EXPECT_EQ(reply_in.completion(), ipx::cc_success);
    EXPECT_EQ(pk::get16(reply_in.fragments[0], pk::length), 552);
    EXPECT_EQ(reply_in.fragments[2][511], 0x5A);
}

TEST_F(UdpTest, SenderIsWhoSentTheDatagramNotWhoTheHeaderSays) {
    auto console = station();
    ASSERT_TRUE(console);
    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    auto in = make_ecb(mem, cs, {30, 10});
    console->listen_for_packet(in.far);
    raw_socket peer;
    const ipx::node_address claimed{0x0A, 0x00, 0x00, 0x09, 0x12, 0x34};
    peer.send_to(console->node(), ipx_test::make_packet(console->node(), console_wire, claimed, agent_wire,
                                                        std::vector<std::uint8_t>(10, 7)));
    ASSERT_TRUE(wait_done(*console, in));
    EXPECT_EQ(pk::get_node(in.fragments[0], pk::source_node), peer.node());
    EXPECT_EQ(in.record->immediateaddress, peer.node());
}

TEST_F(UdpTest, DatagramThatCameBeforeTheListenIsNotDeliveredToIt) {
    auto console = station();
    ASSERT_TRUE(console);
    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    raw_socket peer;
    // On loopback a datagram is queued at the receiver before sendto returns.
    peer.send_to(console->node(), ipx_test::make_packet(console->node(), console_wire, peer.node(), agent_wire,
                                                        std::vector<std::uint8_t>{0x01}));
    auto in = make_ecb(mem, cs, {30, 1});
    console->listen_for_packet(in.far);
    peer.send_to(console->node(), ipx_test::make_packet(console->node(), console_wire, peer.node(), agent_wire,
                                                        std::vector<std::uint8_t>{0x02}));
    ASSERT_TRUE(wait_done(*console, in));
    EXPECT_EQ(in.fragments[1][0], 0x02);
}

TEST_F(UdpTest, ListenIsSeenWithoutBurningTheWait) {
    // A packet that comes while the program polls is taken through the host's idle wait.
    auto console = station();
    ASSERT_TRUE(console);
    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    auto in = make_ecb(mem, cs, {30});
    console->listen_for_packet(in.far);
    raw_socket peer;
    pc::call_at(real_clock.now() + 20ms, [&] {
        peer.send_to(console->node(), ipx_test::make_packet(console->node(), console_wire, peer.node(), agent_wire));
    });
    int polls = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (in.inuse() != 0 && std::chrono::steady_clock::now() < end) {
        console->interval_marker();
        ++polls;
    }
    EXPECT_EQ(in.inuse(), 0);
    EXPECT_LT(polls, 200) << "each poll idles about a millisecond";
}

TEST_F(UdpTest, AnAnswerThatComesWhileTheProgramPollsIsTakenInTheSocketItself) {
    // No timer is due: the poll waits in the socket, a millisecond at most at a time, and the
    // packet sent meanwhile from another thread completes the listen as it comes.
    auto console = station();
    ASSERT_TRUE(console);
    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    auto in = make_ecb(mem, cs, {30});
    console->listen_for_packet(in.far);
    raw_socket peer;
    const auto packet = ipx_test::make_packet(console->node(), console_wire, peer.node(), agent_wire);
    std::thread sender([&, to = console->node()] {
        std::this_thread::sleep_for(5ms);  // to come while the program polls; sooner passes too
        peer.send_to(to, packet);
    });
    int polls = 0;
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (in.inuse() != 0 && std::chrono::steady_clock::now() < end) {
        console->interval_marker();
        ++polls;
    }
    sender.join();
    EXPECT_EQ(in.inuse(), 0);
    EXPECT_LT(polls, 2000) << "each poll waits in the socket about a millisecond";
}

// Right after a send the answer is looked for without sleeping, and it completes the listen as
// it comes; an answer that does not come leaves the program sleeping again once the look is
// over (the thread's CPU stays well under the time it polls).
TEST_F(UdpTest, AnAnswerDueAfterASendIsLookedForAwakeOnlyBriefly) {
    auto console = station();
    ASSERT_TRUE(console);
    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    raw_socket peer;
    auto request = make_ecb(mem, cs, {30, 10}, 0x33);
    const auto ask = [&] {
        ipx_test::address_header(request, peer.node(), agent_wire);
        console->send_packet(request.far);
        ASSERT_EQ(request.completion(), ipx::cc_success);
    };

    auto in = make_ecb(mem, cs, {30});
    console->listen_for_packet(in.far);
    std::thread answerer([&, to = console->node()] {
        if (peer.receive()) peer.send_to(to, ipx_test::make_packet(to, console_wire, peer.node(), agent_wire));
    });
    ask();
    const bool answered = wait_done(*console, in);
    answerer.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(in.completion(), ipx::cc_success);

    console->listen_for_packet(in.far);
    ask();  // never answered
    const auto thread_cpu = [] {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto cpu_start = thread_cpu();
    const auto end = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < end) console->interval_marker();
    EXPECT_NE(in.inuse(), 0);
    EXPECT_LT(thread_cpu() - cpu_start, 50ms) << "the program went on looking without sleeping";
    console->cancel_event(in.far);
}

// A scripted IPXNET server: answers registrations with a node made from the sender's address.
struct fake_server {
    raw_socket socket;
    ipx::node_address answer_registration() {
        auto got = socket.receive();
        EXPECT_TRUE(got);
        if (!got) return {};
        EXPECT_EQ(got->first, ipx::ipxnet::registration_request());
        std::vector<std::uint8_t> answer(30, 0);
        pk::put16(answer, pk::checksum, 0xFFFF);
        pk::put16(answer, pk::length, 30);
        pk::put_node(answer, pk::destination_node, got->second);
        socket.send_to(got->second, answer);
        return got->second;
    }
};

TEST_F(UdpTest, RegistrationRequestIsTheHeaderAlone) {
    const std::vector<std::uint8_t> expected{0xFF, 0xFF, 0x00, 0x1E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02,
                                             0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0x00, 0x02};
    EXPECT_EQ(ipx::ipxnet::registration_request(), expected);
}

TEST_F(UdpTest, RegistrationAnswersThatGiveNoUsableNodeAreRefused) {
    auto answer_giving = [](const ipx::node_address& node) {
        auto a = ipx::ipxnet::registration_request();
        pk::put_node(a, pk::destination_node, node);
        return a;
    };
    const ipx::node_address good{0x7F, 0, 0, 1, 0x93, 0xB4};
    const std::vector<std::uint8_t> whole = answer_giving(good);
    const struct {
        const char* what;
        std::vector<std::uint8_t> answer;
        bool taken;
        const char* why;
    } cases[] = {
        {"a node", answer_giving(good), true, ""},
        {"29 bytes", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 29), false, "short answer"},
        {"empty", {}, false, "short answer"},
        {"all zeros", answer_giving({}), false, "000000000000"},
        {"all ones", answer_giving(ipx::broadcast_node), false, "broadcast"},
        {"broadcast address, any port", answer_giving({0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x34}), false, "broadcast"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        const auto node = ipx::ipxnet::assigned_node(c.answer, why);
        EXPECT_EQ(node.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(*node, good);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST_F(UdpTest, ServerModeRegistersAndSendsEverythingThroughTheServer) {
    fake_server server;
    ipx::settings s;
    s.server_host = "127.0.0.1";
    s.server_port = server.socket.port();
    std::unique_ptr<ipx::driver> console;
    std::thread registrar([&] { console = station(s); });  // it waits for the answer
    const ipx::node_address assigned = server.answer_registration();
    registrar.join();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->node(), assigned);

    std::uint16_t cs = ipx::held_socket(console_wire);
    console->open_socket(cs);
    auto request = make_ecb(mem, cs, {30, 10}, 0x33);
    const ipx::node_address elsewhere{0x7F, 0, 0, 1, 0x12, 0x34};
    ipx_test::address_header(request, elsewhere, agent_wire);
    console->send_packet(request.far);
    auto relayed = server.socket.receive();
    ASSERT_TRUE(relayed);
    EXPECT_EQ(pk::get_node(relayed->first, pk::destination_node), elsewhere);
    EXPECT_EQ(pk::get_node(relayed->first, pk::source_node), assigned);

    // What the server relays names its sender only in the header.
    auto in = make_ecb(mem, cs, {30, 10});
    console->listen_for_packet(in.far);
    server.socket.send_to(assigned, ipx_test::make_packet(assigned, console_wire, elsewhere, agent_wire,
                                                          std::vector<std::uint8_t>(10, 1)));
    ASSERT_TRUE(wait_done(*console, in));
    EXPECT_EQ(pk::get_node(in.fragments[0], pk::source_node), elsewhere);
    EXPECT_EQ(in.record->immediateaddress, elsewhere);

    // The server's echo is answered through it; socket 2 never reaches the program.
    server.socket.send_to(assigned, ipx_test::make_packet(ipx::broadcast_node, pk::echo_socket_wire, elsewhere,
                                                          pk::echo_socket_wire, {}, 0));
    const auto end = std::chrono::steady_clock::now() + 2s;
    std::optional<std::pair<std::vector<std::uint8_t>, ipx::node_address>> echo;
    while (!echo && std::chrono::steady_clock::now() < end) {
        console->interval_marker();
        echo = server.socket.receive(1ms);
    }
    ASSERT_TRUE(echo);
    EXPECT_EQ(pk::get_node(echo->first, pk::destination_node), elsewhere);
    EXPECT_EQ(pk::get16(echo->first, pk::destination_socket), pk::echo_socket_wire);
    EXPECT_EQ(pk::get_node(echo->first, pk::source_node), assigned);

    // Packets longer than the server relays are refused.
    auto too_long = make_ecb(mem, cs, {30, 1000, 394}, 0);
    ipx_test::address_header(too_long, elsewhere, agent_wire);
    console->send_packet(too_long.far);
    EXPECT_EQ(too_long.completion(), ipx::cc_malformed);

    // The server goes away: sends fail once the station learns of it, and nothing hangs.
    server.socket.close();
    std::uint8_t completion = ipx::cc_success;
    for (int i = 0; i < 10 && completion == ipx::cc_success; ++i) {
        console->send_packet(request.far);
        completion = request.completion();
        console->interval_marker();
    }
    EXPECT_EQ(completion, ipx::cc_failed);
}

TEST_F(UdpTest, ServerThatNeverAnswersFailsDetectionAfterTwoSeconds) {
    raw_socket silent;
    ipx::settings s;
    s.address = "127.0.0.1";
    s.server_host = "127.0.0.1";
    s.server_port = silent.port();
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ipx::load_resident(s, error));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_NE(error.find("2 seconds"), std::string::npos) << error;
    EXPECT_EQ(ipx::resident(), nullptr);
}

TEST_F(UdpTest, ServerPortWithNothingBehindItFailsDetectionAtOnce) {
    std::uint16_t port;
    {
        raw_socket gone;
        port = gone.port();
    }
    ipx::settings s;
    s.address = "127.0.0.1";
    s.server_host = "127.0.0.1";
    s.server_port = port;
    std::string error;
    EXPECT_FALSE(ipx::load_resident(s, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace

namespace {

// A station bound to every interface shows a loopback station the address it sends from there,
// whatever node it reports for itself; one bound to an address shows that address everywhere.
TEST_F(UdpTest, NodeSeenByADestinationIsTheAddressItSendsFrom) {
    ipx::settings any;
    any.address = "0.0.0.0";
    std::string error;
    auto wide = ipx::open_udp(any, error);
    ASSERT_TRUE(wide) << error;
    ipx::driver wide_station(std::move(wide), any.network);
    raw_socket peer;
    const ipx::node_address peer_node = peer.node();
    const ipx::node_address seen = wide_station.node_seen_by(peer_node);
    EXPECT_EQ(seen, (ipx::node_address{0x7F, 0, 0, 1, wide_station.node()[4], wide_station.node()[5]}));
    // The packet that arrives says the same.
    std::uint16_t cs = ipx::held_socket(console_wire);
    ASSERT_EQ(wide_station.open_socket(cs), 0);
    auto request = make_ecb(mem, cs, {30, 10}, 0x33);
    ipx_test::address_header(request, peer_node, agent_wire);
    wide_station.send_packet(request.far);
    const auto got = peer.receive(2s);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->second, seen);

    auto narrow = station();
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->node_seen_by(peer_node), narrow->node());
}

}  // namespace
