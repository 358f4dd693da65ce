// Kestro stations on the IPXNET server of a real DOS emulator (dosbox), run headless in a network
// namespace of this test's own so that nothing leaves the machine: registration, packets both
// ways through the server, and answers to the emulator's own ping.
#include <gtest/gtest.h>

#include "tests/support/dosbox_config.hpp"
#include "tests/support/private_network.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ipx/driver.hpp"
#include "ipx/ipxnet.hpp"
#include "ipx/packet.hpp"
#include "ipx/tests/ecb_helpers.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/headless.hpp"
#include "pc/host.hpp"
#include "tests/support/eventually.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace pk = ipx::packet;
using ipx_test::make_ecb;

constexpr std::uint16_t server_port = 19900;
constexpr std::uint16_t console_wire = 0x87EA, agent_wire = 0x87E9;

// A child process, killed and reaped when it goes out of scope.
class child {
public:
    explicit child(std::vector<std::string> argv, const fs::path& log) {
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ~child() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool exited() {
        int status = 0;
        if (!done_ && ::waitpid(pid_, &status, WNOHANG) == pid_) done_ = true;
        return done_;
    }

private:
    pid_t pid_ = -1;
    bool done_ = false;
};

bool port_taken(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class DosboxIpxnet : public ::testing::Test {
protected:
    void SetUp() override {
        if (!on_path("dosbox")) GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox)";
        std::string why;
        if (!test_support::enter_private_network({}, why)) GTEST_SKIP() << why;
        dir = fs::temp_directory_path() / ("kestro-dosbox-" + std::to_string(::getpid()));
        fs::create_directories(dir / "c");
        test_support::write_dosbox_config(dir);
        server = std::make_unique<child>(
            std::vector<std::string>{"dosbox", "-conf", (dir / "dosbox.conf").string(), "-c",
                                     "ipxnet startserver " + std::to_string(server_port)},
            dir / "server.log");
        ASSERT_TRUE(testsupport::eventually([&] { return port_taken(server_port); }, 30s, 20ms))
            << "the emulator's server did not start";

        ipx::unload_resident();
        pc::reset_headless();
        pc::install_host(real_clock);
    }
    void TearDown() override {
        stations.clear();
        server.reset();
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
    ipx::driver& station() {
        ipx::settings s;
        s.server_host = "127.0.0.1";
        s.server_port = server_port;
        std::string error;
        auto t = ipx::open_udp(s, error);
        EXPECT_TRUE(t) << error;
        if (!t) throw std::runtime_error(error);
        stations.push_back(std::make_unique<ipx::driver>(std::move(t), s.network));
        return *stations.back();
    }
    void serve_all() {
        for (auto& s : stations) s->relinquish_control();
    }
    bool wait_done(const ipx_test::test_ecb& e) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (e.inuse() != 0 && std::chrono::steady_clock::now() < end) serve_all();
        return e.inuse() == 0;
    }

    fs::path dir;
    std::unique_ptr<child> server;
    pc::realtime_host real_clock;
    std::vector<std::unique_ptr<ipx::driver>> stations;
    ipx_test::arena mem;
};

TEST_F(DosboxIpxnet, TwoStationsRegisterAndExchangeBothWays) {
    ipx::driver& console = station();
    ipx::driver& agent = station();
    EXPECT_EQ(console.node()[0], 0x7F) << "the server gives the address it saw";
    EXPECT_NE(console.node(), agent.node());

    std::uint16_t cs = ipx::held_socket(console_wire), as = ipx::held_socket(agent_wire);
    console.open_socket(cs);
    agent.open_socket(as);
    auto request_in = make_ecb(mem, as, {30, 10});
    agent.listen_for_packet(request_in.far);
    auto reply_in = make_ecb(mem, cs, {30, 10, 512});
    console.listen_for_packet(reply_in.far);

    auto request = make_ecb(mem, cs, {30, 10}, 0x33);
    ipx_test::address_header(request, agent.node(), agent_wire);
    console.send_packet(request.far);
    EXPECT_EQ(request.completion(), ipx::cc_success);
    ASSERT_TRUE(wait_done(request_in));
    EXPECT_EQ(request_in.completion(), ipx::cc_success);
    EXPECT_EQ(pk::get_node(request_in.fragments[0], pk::source_node), console.node());
    EXPECT_EQ(pk::get16(request_in.fragments[0], pk::source_socket), console_wire);
    EXPECT_EQ(request_in.fragments[1][0], 0x33);

    auto reply = make_ecb(mem, as, {30, 10, 512}, 0x5A);
    ipx_test::address_header(reply, request_in.record->immediateaddress, console_wire);
    agent.send_packet(reply.far);
    ASSERT_TRUE(wait_done(reply_in));
    EXPECT_EQ(reply_in.completion(), ipx::cc_success);
    EXPECT_EQ(pk::get_node(reply_in.fragments[0], pk::source_node), agent.node());
    EXPECT_EQ(pk::get16(reply_in.fragments[0], pk::length), 552);
    EXPECT_EQ(reply_in.fragments[2][511], 0x5A);
}

TEST_F(DosboxIpxnet, StationsAnswerTheEmulatorsPing) {
    ipx::driver& first = station();
    ipx::driver& second = station();
    // A second emulator joins the server and pings; its answers land in a file.
    child pinger({"dosbox", "-conf", (dir / "dosbox.conf").string(), "-c", "mount c " + (dir / "c").string(), "-c",
                  "c:", "-c", "ipxnet connect 127.0.0.1 " + std::to_string(server_port), "-c",
                  "ipxnet ping > ping.txt", "-c", "exit"},
                 dir / "pinger.log");
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!pinger.exited() && std::chrono::steady_clock::now() < end) serve_all();
    ASSERT_TRUE(pinger.exited()) << "the pinging emulator did not finish";

    std::ifstream in(dir / "c" / "PING.TXT");
    std::stringstream text;
    text << in.rdbuf();
    for (ipx::driver* d : {&first, &second}) {
        const ipx::node_address n = d->node();
        const std::string port = "port " + std::to_string(n[4] << 8 | n[5]);
        EXPECT_NE(text.str().find(port), std::string::npos) << "no answer from " << port << " in:\n" << text.str();
    }
}

TEST_F(DosboxIpxnet, EchoThroughTheServerIsAnsweredAndKeptFromPrograms) {
    ipx::driver& console = station();
    std::uint16_t echo = ipx::held_socket(pk::echo_socket_wire);
    console.open_socket(echo);
    auto on_echo = make_ecb(mem, echo, {30});
    console.listen_for_packet(on_echo.far);

    // A raw station registers by hand and pings everyone.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in srv{};
    srv.sin_family = AF_INET;
    srv.sin_port = htons(server_port);
    srv.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&srv), sizeof srv), 0);
    std::string error;
    const auto raw_node = ipx::ipxnet::register_station(fd, 2000ms, error);
    ASSERT_TRUE(raw_node) << error;
    const auto ping = ipx_test::make_packet(ipx::broadcast_node, pk::echo_socket_wire, *raw_node,
                                            pk::echo_socket_wire, {}, 0);
    ASSERT_EQ(::send(fd, ping.data(), ping.size(), 0), 30);

    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!answered && std::chrono::steady_clock::now() < end) {
        serve_all();
        std::array<std::uint8_t, 2048> b;
        const ssize_t n = ::recv(fd, b.data(), b.size(), MSG_DONTWAIT);
        if (n == 30 && pk::get_node(b, pk::source_node) == console.node()) {
            answered = true;
            EXPECT_EQ(pk::get_node(b, pk::destination_node), *raw_node);
            EXPECT_EQ(pk::get16(b, pk::destination_socket), pk::echo_socket_wire);
            EXPECT_EQ(pk::get16(b, pk::source_socket), pk::echo_socket_wire);
        }
    }
    ::close(fd);
    EXPECT_TRUE(answered);
    EXPECT_EQ(on_echo.inuse(), ipx::inuse_listening);
}

}  // namespace
